// The items written as CSV, to a file or to standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "exchange/items_csv.h"
#include "journal/journal.h"
#include "store/file.h"
#include "store/items.h"
#include "tools/items/subcommands.h"

namespace tools::items {
namespace {

// Each record's station and full name from sales.db, or nothing when no item
// has one, so that a shop without them exports the four columns it always did.
store::result<std::vector<exchange::item_paper>> paper_of(const store::site& site,
                                                          const std::vector<store::record>& items) {
  std::vector<exchange::item_paper> out;
  store::result<std::vector<journal::item_details>> details = journal::stored_details(site);
  if (!details) return details.fault();
  if (details->empty()) return out;
  std::map<std::string, exchange::item_paper, std::less<>> by_code;
  for (journal::item_details& i : *details) by_code[i.code] = {std::move(i.station), std::move(i.full_name)};
  bool any = false;
  out.reserve(items.size());
  for (const store::record& r : items) {
    auto found = by_code.find(store::code_of(r));
    any = any || found != by_code.end();
    out.push_back(found == by_code.end() ? exchange::item_paper{} : found->second);
  }
  if (!any) out.clear();
  return out;
}

int export_items(const store::site& site, const std::string& path) {
  store::result<std::vector<store::record>> items = store::read_all(site);
  if (!items) return data_file_unreadable();
  store::result<std::vector<exchange::item_paper>> paper = paper_of(site, *items);
  if (!paper) {
    say(paper.message + "; nothing written");
    return paper.what == store::cause::unreadable ? exit_damaged : exit_refused;
  }
  std::string csv = exchange::items_csv(*items, exchange::csv_bytes::exact, *paper);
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
    if (isatty(STDOUT_FILENO) == 1) csv = exchange::items_csv(*items, exchange::csv_bytes::escaped, *paper);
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

}  // namespace

subcommand export_command(CLI::App& app) {
  auto* sub = app.add_subcommand("export", "Write the items as CSV to FILE, or to standard output");
  auto path = std::make_shared<std::string>(standard_stream);
  sub->add_option("FILE", *path, "the CSV file to write (- for standard output)");
  return {sub, [=](const store::site& site) { return export_items(site, *path); }};
}

}  // namespace tools::items
