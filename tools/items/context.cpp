/*
 * Turns failures into messages on standard error for the item subcommands, with one helper that
 * also gives the exit status to return.
 */
#include "tools/items/context.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "store/items.h"

namespace tools::items {

void say(const std::string& message) { tools::say(command, message); }

// Call it before anything else that may change errno.
std::string reason() { return std::strerror(errno); }

int data_file_unreadable() {
  say(store::data_name + " cannot be read: " + reason());
  return exit_damaged;
}

void say_faults(const std::vector<exchange::csv_fault>& faults, const std::string& shown) {
  for (const exchange::csv_fault& f : faults) std::cerr << shown << ':' << f.line << ": " << f.what << '\n';
}

}  // namespace tools::items
