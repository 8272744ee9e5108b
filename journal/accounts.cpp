// Credit customers' accounts: their credit from bills less what they paid on account.
#include <map>

#include "journal/internal.h"
#include "journal/journal.h"
#include "text/cells.h"
#include "text/numbers.h"

namespace journal {
namespace {

// Each customer's credit payments, oldest bill first: when and how much.
struct credit_sale {
  std::string closed;
  std::int64_t amount = 0;
};

// Every credit a customer was given (all customers when customer is empty) and what they paid back.
bool read_accounts(sql::connection& c, const std::string& customer, std::map<std::string, std::vector<credit_sale>>& sales,
                   std::map<std::string, std::int64_t>& repaid) {
  // Ordered by bill id within the whole result, so each customer's vector comes out oldest first,
  // which account_of relies on.
  sql::statement given(c,
                       "SELECT p.customer, b.closed, p.amount FROM payments p JOIN bills b ON b.id = p.bill "
                       "WHERE p.customer IS NOT NULL AND (?1 = '' OR p.customer = ?1) ORDER BY b.id, p.serial");
  given.bind(1, customer);
  while (given.row()) sales[given.bytes(0)].push_back({given.bytes(1), given.integer(2)});
  if (given.failed()) return false;
  sql::statement paid(c,
                      "SELECT customer, sum(amount) FROM account_payments WHERE (?1 = '' OR customer = ?1) "
                      "GROUP BY customer");
  paid.bind(1, customer);
  while (paid.row()) repaid[paid.bytes(0)] = paid.integer(1);
  return !paid.failed();
}

// Repayments are not tied to bills: they are laid against the oldest first, and the first bill
// they do not cover in full gives oldest. With bills of 500 and 300 and 600 repaid, the first is
// covered, 100 is left for the second, so oldest is the second's time and owed is 200.
account account_of(const std::string& customer, const std::vector<credit_sale>& sales, std::int64_t repaid) {
  account out{customer, 0, {}};
  std::int64_t covered = repaid;
  for (const credit_sale& s : sales) {
    out.owed += s.amount;
    if (out.oldest.empty() && covered < s.amount) out.oldest = s.closed;
    // Once a bill is only partly covered nothing is left for the later ones.
    covered = covered < s.amount ? 0 : covered - s.amount;
  }
  out.owed -= repaid;
  // A balance evened out by a later negative amount would otherwise still name an uncovered bill.
  if (out.owed <= 0) out.oldest.clear();
  return out;
}

}  // namespace

result<std::vector<account>> owing(db& d) {
  std::map<std::string, std::vector<credit_sale>> sales;
  std::map<std::string, std::int64_t> repaid;
  if (!read_accounts(detail::connection_of(d), {}, sales, repaid)) return detail::refused(d);
  std::vector<account> out;
  // The walk is over credit sales, so a customer with repayments alone is not listed.
  for (const auto& [customer, given] : sales) {
    // A customer who never paid back has no entry yet; the lookup makes one of 0.
    account a = account_of(customer, given, repaid[customer]);
    if (a.owed > 0) out.push_back(std::move(a));
  }
  return out;
}

result<> pay_on_account(db& d, const account_payment& p) {
  if (!d.still_sales_db()) return detail::refused(d);
  sql::connection& c = detail::connection_of(d);
  // Read under the write's lock, so that two payments at once cannot both take the same balance.
  sql::transaction t(c);
  std::map<std::string, std::vector<credit_sale>> sales;
  std::map<std::string, std::int64_t> repaid;
  if (!t.ok() || !read_accounts(c, p.customer, sales, repaid)) return detail::refused(d);
  // Only a credit sale makes a credit customer; repayments on record do not.
  if (sales.empty()) return failure{cause::not_found, "no credit customer " + text::quoted(p.customer)};
  const account a = account_of(p.customer, sales[p.customer], repaid[p.customer]);
  // Paying exactly the balance passes; anything above it returns before the insert.
  if (p.amount > a.owed)
    return failure{cause::out_of_range, text::quoted(p.customer) + " owes NRs. " + text::cents_text(a.owed)};
  // One reading of the clock, so the payment and its log entry carry the same time.
  const std::string at = now(d.site());
  sql::statement st(c,
                    "INSERT INTO account_payments (at, customer, method, amount, operator) VALUES (?1, ?2, ?3, ?4, ?5)");
  st.bind(1, at).bind(2, p.customer).bind(3, p.method).bind(4, p.amount).bind(5, p.operator_name);
  const activity logged{0, {}, p.operator_name, std::string(kinds::on_account),
                        text::quoted(p.customer) + " paid " + text::cents_text(p.amount) + " by " +
                            text::method_label(p.method)};
  // The payment and its log entry share one commit, and a failure of either stops before it.
  return detail::checked(d, st.run().done() && detail::log_activity(c, at, logged) && t.commit());
}

}  // namespace journal
