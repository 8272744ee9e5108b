// Items read from a CSV file, checked whole, then merged into record.txt or put in its place.
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "exchange/items_csv.h"
#include "journal/journal.h"
#include "store/file.h"
#include "store/items.h"
#include "till/import.h"
#include "tools/acting_user.h"
#include "tools/items/subcommands.h"

namespace tools::items {
namespace {

// The items of a regular file, or of standard input for "-", read a piece at
// a time; nullopt when it cannot be read.
std::optional<exchange::item_rows> read_items(const store::site& site, const std::string& path) {
  exchange::items_reader reader;
  constexpr std::size_t chunk = 1 << 16;
  std::string piece(chunk, '\0');
  if (path == standard_stream) {
    while (std::cin.read(piece.data(), chunk) || std::cin.gcount() > 0)
      if (!reader.feed({piece.data(), static_cast<std::size_t>(std::cin.gcount())})) break;
    if (std::cin.bad()) return std::nullopt;
    return reader.finish();
  }
  std::optional<store::file> f = store::file::open(site, path, store::file::access::read);
  if (!f) return std::nullopt;
  for (std::int64_t at = 0;;) {
    long long got = f->read_at(at, piece.data(), chunk);
    if (got < 0) return std::nullopt;
    if (got == 0 || !reader.feed({piece.data(), static_cast<std::size_t>(got)})) break;
    at += got;
  }
  return reader.finish();
}

// The cafe's users, for who an import is done as; none without a cafe.conf.
std::optional<std::vector<config::user>> users_of(const store::site& site) {
  if (!store::file_exists(site.path(config::settings_name))) return std::vector<config::user>{};
  store::result<config::settings> loaded = config::load_settings(site);
  if (!loaded) {
    say(loaded.message + "; nothing changed");
    return std::nullopt;
  }
  return config::users(*loaded);
}

// The file's stations and full names by code, for only the columns it has.
journal::details_change details_of(const exchange::item_rows& rows) {
  journal::details_change out{rows.station, rows.full_name, {}};
  out.items.reserve(rows.paper.size());
  for (std::size_t i = 0; i < rows.paper.size(); ++i)
    out.items.push_back({std::string(store::code_of(rows.items[i])), rows.paper[i].station, rows.paper[i].full_name});
  return out;
}

// How many of the file's items get a station or full name other than the one
// kept, since the records' counts say nothing of them; 0 when none can be read.
std::int64_t details_changed(const store::site& site, const exchange::item_rows& rows) {
  if (!rows.station && !rows.full_name) return 0;
  store::result<std::vector<journal::item_details>> kept = journal::stored_details(site);
  if (!kept) return 0;
  std::map<std::string, journal::item_details, std::less<>> by_code;
  for (journal::item_details& i : *kept) by_code[i.code] = std::move(i);
  std::int64_t changed = 0;
  const journal::item_details none{};
  for (std::size_t i = 0; i < rows.paper.size(); ++i) {
    auto found = by_code.find(store::code_of(rows.items[i]));
    const journal::item_details& was = found == by_code.end() ? none : found->second;
    if ((rows.station && rows.paper[i].station != was.station) ||
        (rows.full_name && rows.paper[i].full_name != was.full_name))
      ++changed;
  }
  return changed;
}

std::string details_line(std::int64_t changed) {
  return std::to_string(changed) + (changed == 1 ? " item" : " items") + " with a new station or full name";
}

int import_items(const store::site& site, const std::string& path, bool dry_run, bool replace,
                 const std::optional<std::string>& user) {
  std::string shown = path == standard_stream ? "(standard input)" : path;
  // Asked before the file is read, so that from standard input the password is the first line.
  std::string who;
  if (!dry_run) {
    std::optional<std::vector<config::user>> users = users_of(site);
    if (!users) return exit_damaged;
    tools::acting a = tools::act_as(*users, user, tools::needs::manager, "an import");
    if (!a.who) {
      say(a.why);
      return a.status;
    }
    who = a.who->name;
  }
  // The file is read and checked whole before the data file is locked.
  std::optional<exchange::item_rows> read = read_items(site, path);
  if (!read) {
    say("cannot read " + shown + ": " + reason());
    return exit_refused;
  }
  const exchange::item_rows& rows = *read;
  if (!rows.faults.empty()) {
    say_faults(rows.faults, shown);
    std::string counted = std::to_string(rows.faults.size()) + (rows.faults.size() == 1 ? " fault" : " faults");
    say(counted + " in " + shown + (rows.more ? " and more; fix these first" : "") + "; nothing changed");
    return exit_refused;
  }
  till::import_mode mode = replace ? till::import_mode::replace : till::import_mode::merge;
  // A sales.db this program must not write would refuse the import's movements: say so before anything.
  store::result<> usable = journal::usable(site);
  if (usable && dry_run) {
    if (store::result<journal::db> d = journal::open_for_read(site); !d) usable = d.fault();
  }
  if (!usable) {
    say(usable.message + "; nothing changed");
    return usable.what == store::cause::unreadable ? exit_damaged : exit_refused;
  }
  if (dry_run) {
    store::result<std::vector<store::record>> now = store::read_all(site);
    if (!now) return data_file_unreadable();
    std::cout << till::summary(till::plan_import(*now, rows.items, mode)) << " (dry run: nothing changed)\n";
    if (std::int64_t changed = details_changed(site, rows))
      std::cout << details_line(changed) << " (dry run: nothing changed)\n";
    return 0;
  }
  const std::int64_t changed = details_changed(site, rows);
  store::result<till::import_plan> done = till::import(site, who, rows.items, mode, details_of(rows));
  switch (done.what) {
    case store::cause::done:
      std::cout << till::summary(*done) << '\n';
      if (changed) std::cout << details_line(changed) << '\n';
      return 0;
    case store::cause::unreadable: return data_file_unreadable();
    case store::cause::journal_refused:
      say(done.message + "; nothing changed");
      return exit_refused;
    default:
      say("cannot write " + store::data_name + ": " + reason() + "; nothing changed");
      return exit_refused;
  }
}

}  // namespace

subcommand import_command(CLI::App& app) {
  auto* sub = app.add_subcommand("import", "Read items from a CSV file into record.txt");
  auto path = std::make_shared<std::string>();
  auto dry_run = std::make_shared<bool>(false);
  auto replace = std::make_shared<bool>(false);
  sub->add_option("FILE", *path, "the CSV file to read (- for standard input)")->required();
  sub->add_flag("--dry-run", *dry_run, "check the file and say what would change, changing nothing");
  sub->add_flag("--replace", *replace, "make record.txt exactly the file's items, in their order");
  auto user = std::make_shared<std::optional<std::string>>();
  sub->add_option("--user", *user, "the cafe's user importing, when cafe.conf has more than one (asks their password)")
      ->type_name("NAME");
  return {sub, [=](const store::site& site) { return import_items(site, *path, *dry_run, *replace, *user); }};
}

}  // namespace tools::items
