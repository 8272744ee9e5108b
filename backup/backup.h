#pragma once
// A copy of the cafe's files that can be put back: record.txt, sales.db and
// the settings file, each as it was at one moment, with a manifest of their
// sizes and SHA-256 sums.
#include <optional>
#include <string>

#include "journal/journal.h"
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
// unreadable for record.txt) says which step failed.
store::result<> backup(const store::site& s, const std::string& dir, const std::optional<kept_file>& settings);

// The folder a close's backup goes into, named by the close's time on the
// shop's clock, its day in the shop's calendar, and its number:
// 2026-12-25T18-30-02-z12, or 2083-09-10T18-30-02-z12 in BS.
std::string close_folder(const journal::close_record& z, const text::zone& shop, text::calendar calendar);

}  // namespace backup
