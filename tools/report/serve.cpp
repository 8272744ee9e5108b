// The owner's pages, from this outlet's journal or the central database.
#include "tools/report/subcommands.h"

#include <algorithm>
#include <memory>

#include "web/serve.h"

namespace tools::report {
namespace {

// The owner's pages' source in the central database, for the outlet the shop
// names (all of them when none); fills in the outlets there are.
store::result<web::owner::source> central_source(const context& c, web::owner::shop& shop) {
  // Failures met while the source is being set up, all given the cause unreadable.
  auto unread = [](const std::string& why) { return store::failure{store::cause::unreadable, why}; };
  if (c.central.empty()) return unread(config::settings_name + ": central is not set");
  chain::result<chain::link> opened = chain::link::open(c.central);
  if (!opened) return unread(opened.message);
  if (chain::result<> r = chain::check_schema(*opened); !r.done()) return unread(r.message);
  // The lambdas below each copy this pointer, so the one link stays open as long as any of them is
  // kept.
  auto l = std::make_shared<chain::link>(std::move(*opened));
  // Fills shop.outlets, which the check of the named outlet and the list of outlets to add up both
  // rely on, so it has to come first.
  if (chain::result<> listed = chain::outlets(*l, std::nullopt, shop.outlets); !listed)
    return unread("the central database cannot be read: " + listed.message);
  // Left empty it means every outlet, and the chain's reads below take it in that form.
  std::optional<std::string> only;
  if (!shop.outlet.empty()) {
    // A name the central database does not list is refused here, before any read is made with it.
    if (std::find(shop.outlets.begin(), shop.outlets.end(), shop.outlet) == shop.outlets.end())
      return store::failure{store::cause::not_found, "no such outlet"};
    only = shop.outlet;
  }
  // Each read's failure is the central database's, said the same way.
  auto read = [](const chain::result<>& r) -> store::result<> {
    // The chain's own cause is dropped: whatever went wrong, the pages get unreadable with the
    // message behind a common opening.
    if (r) return {};
    return store::failure{store::cause::unreadable, "the central database cannot be read: " + r.message};
  };
  // For the reads that go outlet by outlet. With A, B and C listed, naming B gives just B, and
  // naming none gives all three.
  const std::vector<std::string> outlets = only ? std::vector<std::string>{*only} : shop.outlets;
  web::owner::source s;
  // Captured by value, here and in the lambdas below: they run after this function has returned,
  // when its locals are gone.
  s.bill_totals = [=](std::int64_t from, std::int64_t to, const auto& each) {
    return read(chain::bill_totals(*l, only, from, to, each));
  };
  s.items_sold = [=](std::int64_t from, std::int64_t to) -> store::result<std::vector<journal::item_total>> {
    std::vector<journal::item_total> out;
    if (store::result<> r = read(chain::items_sold(*l, only, from, to, out)); !r) return r.fault();
    return out;
  };
  s.item_sales = [=](const std::string& code, std::int64_t from, std::int64_t to, const auto& each) {
    return read(chain::item_sales(*l, only, code, from, to, each));
  };
  // An item's stock is one outlet's: the chain's pages show none.
  s.item_moves = [=](const std::string& code, const auto& each, std::int64_t from, std::int64_t to) {
    // With no outlet named this succeeds without calling each, so the page gets an empty list and
    // not an error.
    return only ? read(chain::item_moves(*l, *only, code, from, to, each)) : store::result<>();
  };
  s.level_before = [=](const std::string& code, std::int64_t from) -> store::result<std::optional<std::int64_t>> {
    std::optional<std::int64_t> level;
    // With no outlet named the level stays empty, which is a success without a level, not a level
    // of 0.
    if (only) {
      if (store::result<> r = read(chain::level_before(*l, *only, code, from, level)); !r) return r.fault();
    }
    return level;
  };
  s.payments = [=](std::int64_t from, std::int64_t to) -> store::result<std::vector<journal::method_total>> {
    std::vector<journal::method_total> out;
    if (store::result<> r = read(chain::payments_by_method(*l, only, from, to, out)); !r) return r.fault();
    return out;
  };
  s.closes = [=](const auto& each) { return read(chain::recent_closes(*l, only, each)); };
  s.close = [=](std::optional<std::int64_t> n) -> store::result<journal::close_record> {
    journal::close_record z;
    bool found = false;
    // A close is looked up within one outlet, so without a name there is nothing to search and the
    // answer is not_found.
    if (!only) return store::failure{store::cause::not_found, "no outlet named"};
    // A read can succeed and still find no close; found tells that apart from a database that
    // could not be read.
    if (store::result<> r = read(chain::find_close(*l, *only, n, z, found)); !r) return r.fault();
    if (!found) return store::failure{store::cause::not_found, "no such close"};
    return z;
  };
  // The chain's open period is every outlet's added up, as cafe-report --central x gives it.
  s.open_period = [=]() -> store::result<journal::figures> {
    journal::figures total;
    // One outlet that cannot be read fails the whole sum, so a total that leaves an outlet out is
    // never returned.
    for (const std::string& o : outlets) {
      journal::figures f;
      if (store::result<> r = read(chain::open_period(*l, o, f)); !r) return r.fault();
      chain::add_figures(total, f);
    }
    return total;
  };
  s.low_stock = [=](std::int64_t level) -> store::result<std::vector<web::owner::low_item>> {
    std::vector<web::owner::low_item> out;
    for (const std::string& o : outlets) {
      std::vector<store::record> low;
      if (store::result<> r = read(chain::low_items(*l, o, level, low)); !r) return r.fault();
      // Each item is paired with its outlet, so one that is low in two outlets appears twice, once
      // for each.
      for (const store::record& item : low) out.push_back({o, item});
    }
    return out;
  };
  return s;
}

}  // namespace

subcommand serve_command(CLI::App& app) {
  auto* sub = app.add_subcommand("serve", "The owner's pages in a browser, read-only, at the address printed first");
  // These starting values are the defaults: an option not given leaves its value as it is here.
  auto port = std::make_shared<std::int64_t>(8080);
  auto listen = std::make_shared<std::string>("127.0.0.1");
  // The range also keeps the later cast of the port to int from losing anything.
  sub->add_option("--port", *port, "The port (default 8080; 0 takes a free one)")->transform(tools::whole_number(0, 65535));
  sub->add_option("--listen", *listen, "The address to listen on (default 127.0.0.1, this machine alone)");
  return {sub, [=](const context& c) {
            web::serve_options options;
            options.address = *listen;
            options.port = static_cast<int>(*port);
            options.shop.site = c.site;
            options.shop.name = c.style.shop_name;
            options.shop.low_stock = c.low_stock;
            options.shop.calendar = c.calendar;
            options.shop.zone = c.zone;
            options.shop.corrections_always = period_view_of(c).corrections_always;
            if (c.from_central) {
              // Said now rather than on every page: the pages would only repeat it.
              std::vector<std::string> outlets;
              // Only whether this succeeds matters: the link it returns is dropped at once and the
              // list is not used again.
              if (!central_outlets(c, outlets)) return exit_usage;
              // Each call opens a link of its own and fills in the outlets of the shop it is
              // handed. The context is copied into the lambda, so the opener does not lean on the
              // caller's reference.
              options.open = [c](web::owner::shop& shop) { return central_source(c, shop); };
            }
            return web::serve(options);
          }};
}

}  // namespace tools::report
