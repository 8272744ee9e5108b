#pragma once
// What cafe-items' subcommands share: how they speak, and the working
// directory whose record.txt they export and import.
#include <string>
#include <vector>

#include "exchange/items_csv.h"
#include "store/site.h"
#include "tools/command_line.h"

namespace tools::items {

inline constexpr int exit_refused = 1;
// The data file or the journal is there but cannot be read.
inline constexpr int exit_damaged = 2;

inline const std::string command = "cafe-items";

// The file name that stands for standard input or output.
inline const std::string standard_stream = "-";

void say(const std::string& message);
// errno's text, for the message of what just failed.
std::string reason();
int data_file_unreadable();
// Each fault as path:line: what, as an editor jumps to it.
void say_faults(const std::vector<exchange::csv_fault>& faults, const std::string& shown);

using subcommand = tools::subcommand<store::site>;

}  // namespace tools::items
