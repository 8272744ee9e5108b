/*
 * Wraps one libpq connection to the head office's PostgreSQL and makes or upgrades the schema
 * there. link::open vets the connection string, connects and quiets the server's notices; exec,
 * query, each_row and copy then run statements on that connection, and their failures pass through
 * outcome, which tells a lost connection from a refused statement. init brings the schema up to
 * central_version in one transaction under a lock, while check_schema compares versions and writes
 * nothing. bytea_text and bytes_of carry raw bytes through the text form that parameters and
 * results use.
 */
#include "sync/central.h"

#include <iterator>

#include "config/settings.h"

namespace chain {
namespace {

// Version 1: what every outlet sends, keyed by (outlet, its own number or
// id), so that two outlets never collide and a row sent twice is one row.
// Codes and names keep their bytes beside a text form for people.
constexpr const char* version_1 = R"(
CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version VALUES (0);
CREATE TABLE outlets (
  code text PRIMARY KEY,
  first_push timestamptz NOT NULL DEFAULT now(),
  last_push timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE bills (
  outlet text NOT NULL REFERENCES outlets (code),
  number bigint NOT NULL,
  invoice text,
  opened timestamptz NOT NULL,
  closed timestamptz,
  operator text NOT NULL,
  status text NOT NULL CHECK (status IN ('closed', 'interrupted')),
  lines bigint NOT NULL,
  total bigint NOT NULL,
  PRIMARY KEY (outlet, number)
);
CREATE TABLE lines (
  outlet text NOT NULL,
  bill bigint NOT NULL,
  serial bigint NOT NULL,
  code bytea NOT NULL,
  code_text text NOT NULL,
  name bytea NOT NULL,
  name_text text NOT NULL,
  rate bigint NOT NULL,
  quantity bigint NOT NULL,
  amount bigint NOT NULL,
  PRIMARY KEY (outlet, bill, serial),
  FOREIGN KEY (outlet, bill) REFERENCES bills (outlet, number)
);
CREATE TABLE moves (
  outlet text NOT NULL REFERENCES outlets (code),
  id bigint NOT NULL,
  at timestamptz NOT NULL,
  operator text NOT NULL,
  code bytea NOT NULL,
  code_text text NOT NULL,
  reason text NOT NULL,
  before bigint,
  after bigint,
  bill bigint,
  PRIMARY KEY (outlet, id)
);
CREATE TABLE closes (
  outlet text NOT NULL REFERENCES outlets (code),
  number bigint NOT NULL,
  at timestamptz NOT NULL,
  operator text NOT NULL,
  bills bigint NOT NULL,
  first_bill bigint NOT NULL,
  last_bill bigint NOT NULL,
  lines bigint NOT NULL,
  returns bigint NOT NULL,
  total bigint NOT NULL,
  text text NOT NULL,
  PRIMARY KEY (outlet, number)
);
-- The head office's price list: a row without an outlet is every outlet's,
-- one with an outlet overrides it there.
CREATE TABLE prices (
  code bytea NOT NULL,
  code_text text NOT NULL,
  name bytea NOT NULL,
  name_text text NOT NULL,
  rate bigint NOT NULL CHECK (rate >= 0),
  outlet text,
  version bigint NOT NULL
);
CREATE UNIQUE INDEX prices_code ON prices (code, coalesce(outlet, ''));
)";

// Version 2: each movement names its item, so the chain's low stock can be
// told from the movements; and each close says which lines it holds, since a
// bill still open at a close belongs to the next one whatever its number.
// Older movements take the name their outlet billed the code under last, else
// the price list's; older closes hold every line of their bills up to their
// last, as the open period was counted before.
constexpr const char* version_2 = R"(
ALTER TABLE moves ADD COLUMN name bytea, ADD COLUMN name_text text, ADD COLUMN renamed_to bytea,
  ADD COLUMN renamed_to_text text;
UPDATE moves m SET name = l.name, name_text = l.name_text
  FROM (SELECT DISTINCT ON (outlet, code) outlet, code, name, name_text FROM lines
        ORDER BY outlet, code, bill DESC, serial DESC) l
  WHERE l.outlet = m.outlet AND l.code = m.code;
UPDATE moves m SET name = p.name, name_text = p.name_text
  FROM prices p WHERE m.name IS NULL AND p.code = m.code AND p.outlet IS NULL;
CREATE TABLE closed_lines (
  outlet text NOT NULL,
  close bigint NOT NULL,
  bill bigint NOT NULL,
  serial bigint NOT NULL,
  PRIMARY KEY (outlet, bill, serial),
  FOREIGN KEY (outlet, close) REFERENCES closes (outlet, number)
);
-- The first close whose last bill reaches a line's bill holds it: each close
-- takes the bills after the highest last bill before it, on the lines' key.
INSERT INTO closed_lines
  SELECT l.outlet, z.number, l.bill, l.serial
  FROM (SELECT outlet, number, last_bill,
               coalesce(max(last_bill) OVER (PARTITION BY outlet ORDER BY number
                                             ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS after
        FROM closes) z
  JOIN lines l ON l.outlet = z.outlet AND l.bill > z.after AND l.bill <= z.last_bill;
CREATE INDEX closed_lines_close ON closed_lines (outlet, close);
)";

// Version 3: credit notes, each sent once finished, with its lines; the close
// that holds a credit line comes as a bill line's does. None was sent before.
constexpr const char* version_3 = R"(
CREATE TABLE credit_notes (
  outlet text NOT NULL REFERENCES outlets (code),
  id bigint NOT NULL,
  number text NOT NULL,
  bill bigint NOT NULL,
  invoice text NOT NULL,
  at timestamptz NOT NULL,
  operator text NOT NULL,
  reason text NOT NULL,
  lines bigint NOT NULL,
  total bigint NOT NULL,
  PRIMARY KEY (outlet, id)
);
CREATE TABLE credit_lines (
  outlet text NOT NULL,
  note bigint NOT NULL,
  serial bigint NOT NULL,
  code bytea NOT NULL,
  code_text text NOT NULL,
  name bytea NOT NULL,
  name_text text NOT NULL,
  rate bigint NOT NULL,
  quantity bigint NOT NULL,
  amount bigint NOT NULL,
  PRIMARY KEY (outlet, note, serial),
  FOREIGN KEY (outlet, note) REFERENCES credit_notes (outlet, id)
);
CREATE TABLE closed_credit_lines (
  outlet text NOT NULL,
  close bigint NOT NULL,
  note bigint NOT NULL,
  serial bigint NOT NULL,
  PRIMARY KEY (outlet, note, serial),
  FOREIGN KEY (outlet, close) REFERENCES closes (outlet, number)
);
CREATE INDEX closed_credit_lines_close ON closed_credit_lines (outlet, close);
)";

// Version 4: how each bill was paid, sent with the bill; a bill sent before
// its outlet took payments has none, and none can be derived.
constexpr const char* version_4 = R"(
CREATE TABLE payments (
  outlet text NOT NULL,
  bill bigint NOT NULL,
  serial bigint NOT NULL,
  method text NOT NULL,
  amount bigint NOT NULL,
  tendered bigint,
  change bigint,
  customer text,
  PRIMARY KEY (outlet, bill, serial),
  FOREIGN KEY (outlet, bill) REFERENCES bills (outlet, number)
);
)";

// The step at index n takes a schema from version n to n + 1, so the order matters and a new step
// goes at the end. A database already past a step does not run it again, so a later edit to that
// step would not reach it.
constexpr const char* all_steps[] = {version_1, version_2, version_3, version_4};
static_assert(std::size(all_steps) == central_version, "one step for every version");

// One number for every cafe-sync's schema lock: two inits never interleave.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(hashtext('cafe-sync schema'))";

std::string newer_message(std::int64_t version) {
  return "the central schema (version " + std::to_string(version) + ") is newer than this program knows (version " +
         std::to_string(central_version) + "); it is left as it is";
}

// Parameters as libpq takes them: NULL for none.
std::vector<const char*> values_of(const std::vector<std::optional<std::string>>& params) {
  // The pointers lead into the caller's strings, so params must outlive the libpq call. libpq
  // reads a text value up to its first NUL, so bytes that may hold one have to go in bytea_text's
  // form.
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

}  // namespace

failure fault(cause what, std::string message) { return {what, std::move(message)}; }

// Puts the step that failed before the message but keeps the cause, so a lost connection still
// reads as unreachable after init or version_of has wrapped it.
failure failed(const std::string& what, const failure& f) { return {f.what, what + ": " + f.message}; }

std::span<const char* const> central_steps() { return all_steps; }

std::string central_unset() {
  return config::settings_name + ": central is not set: name the head office's PostgreSQL there";
}

// Parses the string without connecting, so it says nothing about whether the server answers. A
// string such as "host=db password=x" is refused; "host=db" passes.
result<> check_central(const std::string& conninfo) {
  auto refuse = [](const std::string& why) { return fault(cause::bad_central, config::settings_name + ": central " + why); };
  text::result<const postgres::client*> loaded = postgres::load();
  if (!loaded) return refuse("cannot be read: " + loaded.message);
  const postgres::client* client = *loaded;
  // libpq allocates this message, so it is given back through libpq's own free function; it stays
  // null when the parse succeeds. The refusal uses fixed words and so does not repeat any of the
  // string.
  char* ignored_error = nullptr;
  PQconninfoOption* options = client->conninfo_parse(conninfo.c_str(), &ignored_error);
  client->free_memory(ignored_error);
  if (!options) return refuse("is not a PostgreSQL connection string or URI");
  bool password = false;
  // The array has an entry for each keyword libpq knows, set or not, and ends at a null keyword.
  // An unset option has a null val, and "password=" an empty one; neither counts as a password.
  // The parse fills in no defaults, so a password from the environment is not seen here.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) password = true;
  // Freed before the verdict so that both returns below are covered; the flag is a copy and does
  // not point into the array.
  client->conninfo_free(options);
  if (password)
    return refuse("holds a password, which cafe.conf must not: put it in ~/.pgpass (mode 0600) or use a "
                  "client certificate");
  return {};
}

result<link> link::open(const std::string& conninfo) {
  auto unreachable = [](const std::string& why) { return fault(cause::unreachable, "cannot reach the central database: " + why); };
  // Ours first: whatever conninfo says overrides them. A dead link is found in
  // about half a minute (keepalives, and unacknowledged data for the kernel).
  const char* keys[] = {"connect_timeout", "keepalives",       "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "application_name", "dbname", nullptr};
  // Matched to keys by position, both lists ending in null. An idle link is probed after 10 s and
  // then every 5 s, and 3 lost probes end it: 10 + 3 * 5 = 25 s. Unacknowledged data ends it after
  // 30000 ms.
  const char* values[] = {"10", "1", "10", "5", "3", "30000", "cafe-sync", conninfo.c_str(), nullptr};
  // Tested ahead of check_central, which would report the same load failure as bad_central instead
  // of unreachable.
  if (text::result<const postgres::client*> loaded = postgres::load(); !loaded) return unreachable(loaded.message);
  if (result<> checked = check_central(conninfo); !checked) return checked.fault();
  // The final 1 makes libpq expand dbname as a whole connection string; with 0 the conninfo would
  // be taken for a database's name.
  PGconn* c = pq().connectdb_params(keys, values, 1);
  if (!c) return unreachable("out of memory");
  // From here the link owns the connection, so the early returns below finish it too. libpq wants
  // that even for a connection that failed, and its error text must be read before then.
  link l(c);
  if (pq().status(c) != CONNECTION_OK) return unreachable(l.error());
  // The server's notices (a staging table made again) are not the owner's business.
  if (result<> quiet = l.exec("SET client_min_messages = warning"); !quiet) return unreachable(quiet.message);
  return l;
}

link::~link() {
  // A link that holds no connection has nothing to finish.
  if (c_) pq().finish(c_);
}

// Cuts libpq's message down to its first line: "FATAL: x\nDETAIL: y\n" becomes "FATAL: x". With
// nothing left it gives a fixed text, so a fault's message is not empty.
std::string link::error() const {
  std::string e = pq().error_message(c_);
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  // libpq's lines after the first repeat what the first says.
  if (size_t end = e.find('\n'); end != e.npos) e.erase(end);
  return e.empty() ? "the connection failed" : e;
}

// Reads the connection's latest error, so call it before another command on the link replaces that
// text.
result<> link::outcome(bool ok) const {
  if (ok) return {};
  return fault(broken() ? cause::unreachable : cause::refused, error());
}

// Takes several statements in one string, as the schema steps need; the status is the last one's,
// or that of the first to fail. It has no parameters, so values belong in query.
result<> link::exec(const std::string& sql) {
  rows r(pq().exec(c_, sql.c_str()), pq().clear);
  // libpq gives no result at all when it is out of memory or cannot send; that counts as a
  // failure.
  ExecStatusType s = r ? pq().result_status(r.get()) : PGRES_FATAL_ERROR;
  return outcome(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

// Runs a single statement, since libpq's parameter form takes no more. The null types leave the
// server to infer them, and the last 0 asks for results as text, which bytes_of and version_of
// rely on.
result<rows> link::query(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values = values_of(params);
  rows r(pq().exec_params(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
         pq().clear);
  ExecStatusType s = r ? pq().result_status(r.get()) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) return outcome(false).fault();
  return r;
}

// Streams the result instead of holding it whole in memory. A failure can come after some rows
// have been handed over, so the caller must not take those for the full answer. each must not run
// anything on this link, which is still busy.
result<> link::each_row(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::function<void(const PGresult* row)>& each) {
  std::vector<const char*> values = values_of(params);
  if (!pq().send_query_params(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                         0) ||
      !pq().set_single_row_mode(c_))
    return outcome(false);
  bool ok = true;
  // Runs until libpq returns null even after a failure, since the connection takes no new command
  // before that. Three rows come as three PGRES_SINGLE_TUPLE results, then an empty
  // PGRES_TUPLES_OK, then null.
  while (PGresult* r = pq().get_result(c_)) {
    ExecStatusType s = pq().result_status(r);
    if (s == PGRES_SINGLE_TUPLE) each(r);
    else if (s != PGRES_TUPLES_OK) ok = false;
    // The row dies here, so each must copy what it wants to keep.
    pq().clear(r);
  }
  return outcome(ok);
}

// sql must be a COPY ... FROM STDIN, and data the complete input in the format it names; a
// statement that does not enter copy mode is reported as a failure.
result<> link::copy(const std::string& sql, std::string_view data) {
  rows start(pq().exec(c_, sql.c_str()), pq().clear);
  if (!start || pq().result_status(start.get()) != PGRES_COPY_IN) return outcome(false);
  bool sent = pq().put_copy_data(c_, data.data(), static_cast<int>(data.size())) == 1;
  // A null message ends the copy normally; a text makes the server fail it, so a part of the data
  // is not kept as if it were the whole.
  if (pq().put_copy_end(c_, sent ? nullptr : "not sent whole") != 1) return outcome(false);
  bool ok = sent;
  // The server's verdict on the rows, such as a duplicate key, arrives here and not from the
  // sending calls. Reading to null also frees the link for its next command.
  while (PGresult* r = pq().get_result(c_)) {
    if (pq().result_status(r) != PGRES_COMMAND_OK) ok = false;
    pq().clear(r);
  }
  return outcome(ok);
}

// Writes PostgreSQL's hex form, two digits a byte: "A1" becomes \x4131. There is one backslash, as
// a parameter wants it; COPY's text format needs it doubled.
std::string bytea_text(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside digits;
    // unsigned, it gives 'e' and '9'.
    auto u = static_cast<unsigned char>(c);
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out;
}

// Undoes bytea_text for a column in hex form, the server's default output; the digits are not
// checked. A NULL column reads as empty text and so gives the same empty string as a zero-length
// value.
std::string bytes_of(const PGresult* r, int row, int column) {
  std::string_view text = pq().get_value(r, row, column);
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  // Starts past the "\x" and takes digits in pairs: '4' and '1' give 4 << 4 | 1 = 65, which is
  // 'A'.
  for (std::size_t i = 2; i + 1 < text.size(); i += 2)
    out += static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1]));
  return out;
}

// Gives 0 for a database without the schema_version table, which makes init start from the first
// step.
result<std::int64_t> version_of(link& l) {
  const std::string unread = "the central schema cannot be read";
  // to_regclass gives NULL for a missing table where a plain SELECT would fail, and a failed
  // statement would abort the transaction init calls this in.
  result<rows> made = l.query("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!made) return failed(unread, made.fault());
  if (std::string_view(pq().get_value(made->get(), 0, 0)) != "t") return 0;
  result<rows> r = l.query("SELECT max(version) FROM schema_version");
  if (!r) return failed(unread, r.fault());
  std::string_view value = pq().get_value(r->get(), 0, 0);
  // max over an empty table is NULL, which arrives as empty text; stoll would throw on that.
  return value.empty() ? 0 : std::stoll(std::string(value));
}

// Can be run again at will: at the current version no step runs and the version is written back
// unchanged.
result<> init(link& l) {
  const std::string unmade = "the central schema cannot be made";
  // The lock lasts as long as its transaction, so BEGIN comes first; outside one it would be gone
  // as soon as its own statement ended. The steps and the new version number appear together at
  // COMMIT.
  result<> begun = l.exec("BEGIN");
  if (begun) begun = l.exec(schema_lock);
  if (!begun) return failed(unmade, begun.fault());
  // Read after the lock is held, so an init that waited for another sees the version that one
  // committed and does not repeat its steps.
  result<std::int64_t> version = version_of(l);
  if (!version) return version.fault();
  if (*version > central_version) {
    // Ends the transaction and lets the lock go, leaving the link usable; nothing has been written
    // by then.
    l.exec("ROLLBACK");
    return fault(cause::newer, newer_message(*version));
  }
  std::span<const char* const> steps = central_steps();
  // From version 2 this runs steps[2] and steps[3], which are version_3 and version_4. The check
  // above keeps the start within the array for a newer schema.
  for (auto step = steps.begin() + *version; step != steps.end(); ++step)
    if (result<> made = l.exec(*step); !made) return failed(unmade, made.fault());
  // Changes the row version_1 inserted with 0; without that row the UPDATE would succeed and
  // record nothing.
  result<> ended = l.exec("UPDATE schema_version SET version = " + std::to_string(central_version));
  if (ended) ended = l.exec("COMMIT");
  if (!ended) return failed(unmade, ended.fault());
  return {};
}

// Takes no lock and changes nothing. A newer schema gives newer; an absent or older one gives
// no_schema, with a message that tells the two apart.
result<> check_schema(link& l) {
  result<std::int64_t> version = version_of(l);
  if (!version) return version.fault();
  if (*version > central_version) return fault(cause::newer, newer_message(*version));
  if (*version < central_version)
    return fault(cause::no_schema, *version == 0 ? "the central schema is not made yet; run cafe-sync init"
                                                 : "the central schema is older than this program; run cafe-sync init");
  return {};
}

}  // namespace chain
