#pragma once
// A copy of the cafe's files that can be put back: record.txt, sales.db and
// the settings file, each as it was at one moment, with a manifest of their
// sizes and SHA-256 sums.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace backup {

inline const std::string manifest_file = "MANIFEST";

// A file to keep as it is: its name and its bytes.
struct kept_file {
  std::string name;
  std::string bytes;
};

// Copies the site's record.txt (read under its shared lock) and sales.db (by SQLite's
// online backup, its write-ahead log included, taken under that same lock so
// that no change falls between the two), and settings when given, into dir,
// then writes the manifest. dir is made (mode 0700) when missing; one that
// holds anything is refused, so that a backup never mixes with another. A
// file the working directory lacks is left out. A failure (not_saved, or
// unreadable for record.txt) says which step failed. Made, it is in the
// activity log as user's, or fails as the journal does.
store::result<> backup(const store::site& s, const std::string& dir, const std::optional<kept_file>& settings,
                       const std::string& user);

// What a restore did: the backup's files it put back, the suffix the live
// files it replaced were kept under, and the numbers it left as lost.
struct restored {
  std::vector<std::string> files;
  std::string kept_suffix;  // sales.db.before-restore-2027-01-04T10-30-00, its log beside it
  std::vector<journal::lost_range> lost;
};

// Puts the backup in dir back into the site, once its manifest's sizes and
// sums hold (unreadable: damaged), while no counter is at work (journal_refused):
// none has sales.db open, a bill open, or record.txt's lock. The journal put
// back carries the live one's series forward: what it issued after the backup
// is recorded as lost, so no number is issued again. A live journal that
// cannot be read is refused (unreadable) unless told says its last numbers;
// told is taken as at least the last issued whenever it is given. Each file is
// replaced in one step; the one it replaces is kept under kept_suffix.
// The suffix is named by the restore's time on the shop's clock, in its calendar;
// the journal put back logs the restore as user's.
store::result<restored> restore(const store::site& s, const std::string& dir, const std::optional<journal::issued>& told,
                                const text::zone& shop = {}, text::calendar calendar = text::calendar::ad,
                                const std::string& user = {});

// A stored time as a file's name gives it: on the shop's clock, its day in the
// shop's calendar, without the offset and with no colon (2026-12-25T18-30-02);
// a text that names no instant, its first 19 bytes so.
std::string name_time(std::string_view iso, const text::zone& shop, text::calendar calendar);
// The folder a close's backup goes into, named by the close's time and its
// number: 2026-12-25T18-30-02-z12, or 2083-09-10T18-30-02-z12 in BS.
std::string close_folder(const journal::close_record& z, const text::zone& shop, text::calendar calendar);

}  // namespace backup
