/*
 * Copies a site's files into an empty directory, then lists them in a manifest. One scan of the
 * records sets the order: its callback copies the journal first and gathers the records in memory,
 * and they are written out once the scan has ended. The names kept along the way decide both the
 * manifest's lines and whether the activity log gets an entry.
 */
#include "backup/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "backup/sum.h"
#include "store/file.h"
#include "store/items.h"
#include "store/record.h"

namespace backup {
namespace {

std::string reason() { return std::strerror(errno); }

// What failed at a file of the backup, with the system's reason.
store::failure failed_at(const std::string& dir, const std::string& name, const char* what) {
  return {store::cause::not_saved, dir + "/" + name + ": " + what + ": " + reason()};
}

bool write_copy(const store::site& s, const std::string& path, const std::string& bytes) {
  return store::replace_file(s, path, [&](store::file& out) { return out.write_at(0, bytes.data(), bytes.size()); });
}

// dir made, or there already as an empty directory.
bool empty_directory(const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) {
    error = dir + ": cannot be made: " + reason();
    return false;
  }
  // EEXIST says only that the name is taken, perhaps by a plain file, so what stands there is
  // looked at.
  std::error_code failed;
  bool is_dir = std::filesystem::is_directory(dir, failed);
  // Asked only of a directory: for a plain file is_empty would tell whether its size is zero.
  bool empty = is_dir && std::filesystem::is_empty(dir, failed);
  if (failed) error = dir + ": " + failed.message();
  else if (!is_dir) error = dir + ": not a directory";
  else if (!empty) error = dir + ": holds files already; a backup goes into a new or empty directory";
  // Holds only while error comes in empty, as backup passes it.
  return error.empty();
}

}  // namespace

store::result<> backup(const store::site& s, const std::string& dir, const std::optional<kept_file>& settings,
                       const std::string& user) {
  std::string error;
  if (!empty_directory(dir, error)) return store::failure{store::cause::not_saved, error};
  std::vector<std::string> kept;
  // sales.db is copied at the first record, while the scan holds record.txt's shared lock.
  bool journal_copied = false;
  store::result<> journal_kept;
  // False only when the copy failed, with the cause left in journal_kept; a site without a journal
  // counts as done. The flag is set first, so that the copy is tried once, not at every record.
  auto copy_journal = [&] {
    journal_copied = true;
    if (!store::file_exists(s.path(journal::journal_name))) return true;
    journal_kept = journal::copy_journal(s, dir + "/" + journal::journal_name);
    if (!journal_kept) return false;
    kept.push_back(journal::journal_name);
    return true;
  };
  bool has_items = store::file_exists(s.path(store::data_name));
  std::string records;
  store::result<store::scan_end> end = store::scan(s, 0, [&](const store::record& r) {
    if (!journal_copied && !copy_journal()) return false;
    store::record_bytes b = store::encode(r);
    records.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  });
  // Looked at before end: a failed copy is what stopped the scan, so its own cause is the one to
  // report.
  if (!journal_kept) return journal_kept;
  if (!end) return end.fault();
  // An empty data file has no change to keep in step with.
  if (!journal_copied && !copy_journal()) return journal_kept;
  std::vector<kept_file> files;
  if (has_items) files.push_back({store::data_name, std::move(records)});
  if (settings) files.push_back(*settings);
  for (const kept_file& f : files) {
    if (!write_copy(s, dir + "/" + f.name, f.bytes)) return failed_at(dir, f.name, "cannot be written");
    kept.push_back(f.name);
  }
  std::string manifest;
  // Summed from the copies on disk, not from the bytes in memory, so that the manifest describes
  // what can be read back.
  for (const std::string& name : kept) {
    std::optional<std::string> line = manifest_line(s, dir, name);
    if (!line) return failed_at(dir, name, "cannot be read back");
    manifest += *line;
  }
  // Written last, so that a backup cut short has no manifest, without which restore refuses it.
  if (!write_copy(s, dir + "/" + manifest_file, manifest)) return failed_at(dir, manifest_file, "cannot be written");
  // A shop without a journal has no log to keep it in.
  if (std::find(kept.begin(), kept.end(), journal::journal_name) == kept.end()) return {};
  return journal::record_activity(s, {0, {}, user, std::string(journal::kinds::backup), dir});
}

std::string name_time(std::string_view iso, const text::zone& shop, text::calendar calendar) {
  // Nineteen bytes reach to the seconds, as in 2026-12-25T18:30:02, and leave out the offset after
  // them.
  std::string at(iso.substr(0, 19));
  if (std::optional<std::int64_t> instant = text::instant_of(iso)) {
    text::civil_time t = text::civil(shop, *instant);
    // A day that bs_of gives nothing for keeps its AD date.
    std::optional<text::date> bs = calendar == text::calendar::bs ? text::bs_of(t.day) : std::nullopt;
    t.day = bs.value_or(t.day);
    at = text::iso_text(t).substr(0, 19);
  }
  // No colon, which some file systems refuse.
  for (char& c : at)
    if (c == ':') c = '-';
  return at;
}

std::string close_folder(const journal::close_record& z, const text::zone& shop, text::calendar calendar) {
  return name_time(z.at, shop, calendar) + "-z" + std::to_string(z.number);
}

}  // namespace backup
