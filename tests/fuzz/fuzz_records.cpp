// The record reader over arbitrary data files: names and codes without their
// NUL, torn tails and control bytes are read, looked up, listed and rewritten
// without reading past a field or sending a control byte to the screen.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "screens/screens.h"
#include "store/items.h"

namespace {

class quiet_terminal final : public console::terminal {
 public:
  console::input read_byte(int) override { return console::input::ended(); }
  void write(std::string_view) override {}
  console::terminal_size size() override { return {80, 24}; }
  void set_restore_sequence(std::string_view) override {}
  [[noreturn]] void input_ended() override { std::abort(); }
};

// The fuzzer's site is a scratch directory of its own, removed when it ends.
struct scratch_dir {
  scratch_dir() {
    char pattern[] = "/tmp/cafe-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    site.dir = pattern;
  }
  ~scratch_dir() { std::filesystem::remove_all(site.dir); }
  store::site site;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scratch_dir dir;
  const store::site& site = dir.site;
  {
    std::ofstream out(site.path(store::data_name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quiet_terminal term;
  console::attach(term);
  screens::dis_con();
  std::size_t whole = size / store::record_size;
  std::size_t seen = 0;
  std::string first_code;
  store::scan(site, 0, [&](const store::record& r) {
    if (store::name_of(r).size() > store::max_name + 1) std::abort();
    if (store::code_of(r).size() > store::max_code + 1) std::abort();
    if (seen == 0) first_code = store::code_of(r);
    screens::display(r, 26 + static_cast<int>(seen % 20), static_cast<int>(seen + 1));
    ++seen;
    return true;
  });
  if (seen != whole) std::abort();
  const console::grid& cells = console::current_screen().cells();
  for (int y = 0; y < cells.rows(); ++y)
    for (int x = 0; x < console::columns; ++x)
      for (char32_t c : cells.at(x, y).c)
        if ((c != 0 && c < 0x20) || (c >= 0x7F && c < 0xA0)) std::abort();
  // A code that fills its field without a NUL is longer than any code typed, so no lookup finds it.
  if (seen > 0 && first_code.size() <= store::max_code) {
    if (!store::find(site, first_code)) std::abort();
    if (store::remove(site, first_code) != store::cause::done) std::abort();
    if (store::find(site, first_code) != store::cause::not_found) std::abort();
  }
  console::detach();
  return 0;
}
