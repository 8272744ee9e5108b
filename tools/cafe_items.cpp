// The items of the working directory's record.txt as CSV, out and back in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "journal/journal.h"
#include "posix/progress.h"
#include "exchange/items_csv.h"
#include "till/import.h"
#include "store/file.h"
#include "store/items.h"
#include "text/cells.h"
#include "tools/acting_user.h"
#include "tools/command_line.h"

namespace {

constexpr int exit_refused = 1;
// The data file or the journal is there but cannot be read.
constexpr int exit_damaged = 2;

constexpr const char* standard_stream = "-";

void say(const std::string& message) { std::cerr << "cafe-items: " << message << '\n'; }

std::string reason() { return std::strerror(errno); }

int data_file_unreadable() {
  say(store::data_name + " cannot be read: " + reason());
  return exit_damaged;
}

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

// Each fault as path:line: what, as an editor jumps to it.
void say_faults(const std::vector<exchange::csv_fault>& faults, const std::string& shown) {
  for (const exchange::csv_fault& f : faults) std::cerr << shown << ':' << f.line << ": " << f.what << '\n';
}

int export_items(const store::site& site, const std::string& path) {
  store::result<std::vector<store::record>> items = store::read_all(site);
  if (!items) return data_file_unreadable();
  std::string csv = exchange::items_csv(*items);
  // What an import would refuse is never written: an export always imports back.
  if (exchange::item_rows back = exchange::items_from_csv(csv); !back.faults.empty()) {
    std::string shown = path == standard_stream ? "(standard output)" : path;
    say_faults(back.faults, shown);
    say(std::to_string(back.faults.size()) + (back.faults.size() == 1 ? " fault" : " faults") + " in what " +
        store::data_name + " would export; nothing written");
    return exit_refused;
  }
  if (path == standard_stream) {
    // A terminal shows the items, it does not keep them: nothing in them may act on it.
    if (isatty(STDOUT_FILENO) == 1) csv = exchange::items_csv(*items, exchange::csv_bytes::escaped);
    std::cout.write(csv.data(), static_cast<std::streamsize>(csv.size())).flush();
    if (!std::cout) {
      say("cannot write the standard output");
      return exit_refused;
    }
    return 0;
  }
  // Only a regular file is replaced: a rename would put a file in the place of a device such as /dev/null.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    say("cannot write " + path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
    return exit_refused;
  }
  // Through a temporary file, so that a failed export never leaves half a price list.
  bool written = store::replace_file(site, path, [&](store::file& out) { return out.write_at(0, csv.data(), csv.size()); },
                                     0644);
  if (!written) {
    say("cannot write " + path + ": " + reason());
    return exit_refused;
  }
  return 0;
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
    return 0;
  }
  store::result<till::import_plan> done = till::import(site, who, rows.items, mode);
  switch (done.what) {
    case store::cause::done:
      std::cout << till::summary(*done) << '\n';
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

int run(const store::site& site, int argc, char** argv) {
  CLI::App app{"The items of record.txt in the working directory as CSV: export them, import them back."};
  tools::set_up(app, "cafe-items");
  app.require_subcommand(1);

  std::string out_path = standard_stream;
  CLI::App* exporting = app.add_subcommand("export", "Write the items as CSV to FILE, or to standard output");
  exporting->add_option("FILE", out_path, "the CSV file to write (- for standard output)");

  std::string in_path;
  bool dry_run = false;
  bool replace = false;
  CLI::App* importing = app.add_subcommand("import", "Read items from a CSV file into record.txt");
  importing->add_option("FILE", in_path, "the CSV file to read (- for standard input)")->required();
  importing->add_flag("--dry-run", dry_run, "check the file and say what would change, changing nothing");
  importing->add_flag("--replace", replace, "make record.txt exactly the file's items, in their order");
  std::optional<std::string> user;
  importing->add_option("--user", user, "the cafe's user importing, when cafe.conf has more than one (asks their password)")
      ->type_name("NAME");

  if (std::optional<int> status = tools::parse(app, argc, argv)) return *status;
  if (*exporting) return export_items(site, out_path);
  return import_items(site, in_path, dry_run, replace, user);
}

}  // namespace

int main(int argc, char** argv) {
  // The code rule and the escapes of messages ask wcwidth, which needs a UTF-8 locale.
  text::use_utf8_locale();
  try {
    // The items are the working directory's; an older journal's upgrade says how far it is.
    store::site site;
    site.progress = [](const std::string& what, int percent) { posix::progress_on_stderr("cafe-items", what, percent); };
    return run(site, argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, most likely, for a huge file; nothing was changed by then.
    std::fprintf(stderr, "cafe-items: %s\n", e.what());
    return exit_refused;
  }
}
