// Arbitrary byte streams, with timeouts anywhere, must only ever yield the codes a
// screen can act on: an arrow is never split into stray letters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::key_decoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFF marks a pause long enough for a lone ESC.
    if (data[i] == 0xFF) {
      decoder.timeout();
    } else {
      decoder.feed(data[i]);
    }
    while (auto k = decoder.next()) {
      if (k->kind == console::key::byte && k->value == '\n') std::abort();  // Enter is always 13
    }
  }
  decoder.timeout();
  while (decoder.next()) {
  }
  if (decoder.in_sequence()) std::abort();
  return 0;
}
