// A backup put back: its sums checked first, the counters stopped, the live
// files kept under a suffix, and the journal's series carried forward.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "backup/backup.h"
#include "backup/sum.h"
#include "store/file.h"
#include "store/items.h"
#include "store/record.h"

namespace backup {
namespace {

const std::string nothing_changed = "; nothing was changed";

std::string joined(const std::string& head, const char* between, const std::string& tail) {
  std::string out = head;
  out += between;
  out += tail;
  return out;
}

std::string in_dir(const std::string& dir, const std::string& name) { return joined(dir, "/", name); }

store::failure damaged(const std::string& what) {
  return {store::cause::unreadable, what + ": the backup is damaged" + nothing_changed};
}

// A file of the site a manifest may name: a plain name, never the journal's log.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name != manifest_file &&
         name.find('/') == std::string::npos && name != journal::journal_name + "-wal" &&
         name != journal::journal_name + "-shm";
}

// The names the manifest in dir lists, each file as it says (size and sum).
store::result<std::vector<std::string>> checked_files(const store::site& s, const std::string& dir) {
  const std::string manifest_path = in_dir(dir, manifest_file);
  std::optional<store::file> f = store::file::open(s, manifest_path, store::file::access::read);
  if (!f) return store::failure{store::cause::unreadable, manifest_path + ": " + std::strerror(errno) + nothing_changed};
  std::string text(std::size_t{64} * 1024, '\0');
  long long got = f->read_at(0, text.data(), text.size());
  if (got < 0) return damaged(manifest_path);
  text.resize(static_cast<std::size_t>(got));
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(0, line.find(' '));
    if (!plain_name(name) || std::find(names.begin(), names.end(), name) != names.end())
      return damaged(joined(manifest_path, ": ", name));
    std::optional<std::string> now = manifest_line(s, dir, name);
    if (!now || *now != line + "\n") return damaged(in_dir(dir, name) + ": not the size and sum its manifest gives");
    names.push_back(name);
  }
  if (names.empty() || text.back() != '\n') return damaged(manifest_path);
  return names;
}


// The greater of each series' last numbers.
journal::issued at_least(journal::issued a, const journal::issued& b) {
  a.bill = std::max(a.bill, b.bill);
  auto merge = [](std::vector<journal::series_last>& into, const std::vector<journal::series_last>& from) {
    for (const journal::series_last& f : from) {
      auto same = std::find_if(into.begin(), into.end(), [&](const journal::series_last& i) {
        return i.outlet == f.outlet && i.fiscal_year == f.fiscal_year;
      });
      if (same == into.end()) into.push_back(f);
      else same->serial = std::max(same->serial, f.serial);
    }
  };
  merge(a.invoices, b.invoices);
  merge(a.credit_notes, b.credit_notes);
  return a;
}

// The live journal's last numbers: read, or told when it cannot be read.
store::result<journal::issued> live_numbers(const store::site& s, const std::optional<journal::issued>& told) {
  const std::string path = s.path(journal::journal_name);
  if (!store::file_exists(path)) return told.value_or(journal::issued{});
  store::result<> usable = journal::usable(s);
  store::result<journal::issued> read = usable ? journal::issued_in(s, path) : store::result<journal::issued>(usable.fault());
  if (read) return told ? at_least(*read, *told) : *read;
  if (told) return *told;
  return store::failure{store::cause::unreadable,
                        read.message + "; its last numbers are unknown: give them with --last-bill, --last-invoice and "
                                       "--last-credit-note" + nothing_changed};
}

// The live file at path kept under its suffix, when there is one.
bool keep(const store::site& s, const std::string& path, const std::string& suffix) {
  return !store::file_exists(path) || store::link_file(s, path, path + suffix);
}

bool copy_into(const store::site& s, const std::string& from, store::file& to) {
  std::optional<store::file> in = store::file::open(s, from, store::file::access::read);
  if (!in) return false;
  std::string piece(1 << 16, '\0');
  for (std::int64_t at = 0;;) {
    long long got = in->read_at(at, piece.data(), piece.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!to.write_at(at, piece.data(), static_cast<std::size_t>(got))) return false;
    at += got;
  }
}

store::failure not_put_back(const std::string& path, const std::string& why) {
  return {store::cause::not_saved, path + ": cannot be put back: " + why};
}

// sales.db put back from the backup's copy (none: an empty one), carried forward past live, the
// live one (its log written into it first, so that it is whole) kept.
store::result<std::vector<journal::lost_range>> put_journal_back(const store::site& s, const std::string& copy,
                                                                 const journal::issued& live, const std::string& at,
                                                                 const std::string& suffix,
                                                                 const journal::activity& entry) {
  const std::string path = s.path(journal::journal_name);
  const std::string log = path + "-wal";
  // A live journal that cannot be read keeps its log beside its kept copy, by the name SQLite looks for.
  if (store::file_exists(path)) (void)journal::fold_log(s);
  store::result<std::vector<journal::lost_range>> lost = std::vector<journal::lost_range>{};
  bool put = store::replace_file(s, path, [&](store::file& temp) {
    if (!copy.empty() && !copy_into(s, copy, temp)) return false;
    lost = journal::carry_forward(s, temp.path(), live, at, entry);
    if (!lost) return false;
    // Kept before the new file takes the name: at any moment there is one whole journal under it.
    return keep(s, path, suffix) && keep(s, log, suffix) &&
           (!store::file_exists(log) || store::remove_file(s, log)) &&
           (!store::file_exists(path + "-shm") || store::remove_file(s, path + "-shm"));
  });
  if (!lost) return lost.fault();
  if (!put) return not_put_back(path, std::strerror(errno));
  return lost;
}

}  // namespace

store::result<restored> restore(const store::site& s, const std::string& dir, const std::optional<journal::issued>& told,
                                const text::zone& shop, text::calendar calendar, const std::string& user) {
  store::result<std::vector<std::string>> files = checked_files(s, dir);
  if (!files) return files.fault();
  if (journal::in_use(s))
    return store::failure{store::cause::journal_refused,
                          journal::journal_name + " is in use: a counter or command has it or a bill open; stop every "
                          "cafe first" + nothing_changed};
  std::optional<store::file> items = store::file::open(s, s.path(store::data_name), store::file::access::update);
  if (items && items->locked_elsewhere())
    return store::failure{store::cause::journal_refused,
                          store::data_name + " is locked by a counter or command at work; stop every cafe first" +
                              nothing_changed};
  // Held to the end, so that no change starts in the middle of the restore.
  if (items && !items->lock(true)) return not_put_back(s.path(store::data_name), std::strerror(errno));
  store::result<journal::issued> live = live_numbers(s, told);
  if (!live) return live.fault();
  const std::string at = journal::now(s);
  restored out{{}, ".before-restore-" + name_time(at, shop, calendar), {}};
  // The journal first: it carries the series, the rest only follows it. A
  // backup without one puts back an empty one, which still goes on after the live numbers.
  const bool has_journal = std::find(files->begin(), files->end(), journal::journal_name) != files->end();
  if (has_journal || live->bill > 0 || !live->invoices.empty() || !live->credit_notes.empty()) {
    store::result<std::vector<journal::lost_range>> lost =
        put_journal_back(s, has_journal ? in_dir(dir, journal::journal_name) : "", *live, at, out.kept_suffix,
                         {0, {}, user, std::string(journal::kinds::restore), "from " + dir});
    if (!lost) return lost.fault();
    out.lost = std::move(*lost);
    if (has_journal) out.files.push_back(journal::journal_name);
  }
  for (const std::string& name : *files) {
    if (name == journal::journal_name) continue;
    const std::string path = s.path(name);
    bool put = keep(s, path, out.kept_suffix) &&
               store::replace_file(s, path, [&](store::file& temp) { return copy_into(s, in_dir(dir, name), temp); });
    if (!put) return not_put_back(path, std::strerror(errno));
    out.files.push_back(name);
  }
  return out;
}

}  // namespace backup
