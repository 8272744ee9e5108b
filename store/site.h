#pragma once
// The site: the directory a cafe's files are in, with what the programs take
// from the world around them (the clock, how long they wait) and the seam
// where tests make a step of the file layer fail. Made once by each program
// for its working directory and passed to whatever needs it, so nothing of it
// is process-wide and a test makes one in a scratch directory.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace store {

enum class file_step { open, read, write, sync, rename, remove, link };

// Asked by the file layer before every step; a test answers true to make that
// step fail (EIO; EACCES for an open), as a disk that refuses it would.
class fault_seam {
 public:
  virtual bool fails(file_step step, const std::string& path) = 0;

 protected:
  ~fault_seam() = default;
};

struct site {
  // The working directory; "." gives the bare names, as the messages show them.
  std::string dir = ".";
  // When set, the clock times are stamped with (tests fix it).
  std::function<std::time_t()> clock{};
  // How long a write to sales.db waits for another process's transaction.
  int busy_timeout_ms = 5000;
  // How long a receipt command may take before it is given up and stopped.
  int print_timeout_ms = 10000;
  fault_seam* faults = nullptr;
  // Where a long step (an older journal's upgrade) tells what it does and how
  // far it is, in percent, each time that moves; unset, it goes in silence.
  std::function<void(const std::string& what, int percent)> progress{};

  // The path of the file of this name in the directory.
  std::string path(std::string_view name) const {
    return dir == "." ? std::string(name) : dir + "/" + std::string(name);
  }
  std::time_t now() const { return clock ? clock() : std::time(nullptr); }
};

}  // namespace store
