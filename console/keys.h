#pragma once
// Turns the terminal's input bytes into keys, one byte at a time.
#include <deque>
#include <optional>

namespace console {

// Key codes as the screens see them.
inline constexpr int key_enter = 13;
inline constexpr int key_escape = 27;
inline constexpr int key_prefix = 224;  // comes before the code of an arrow key
inline constexpr int key_up = 72;
inline constexpr int key_down = 80;

// How long a lone ESC waits for the rest of a sequence before it counts as a key.
inline constexpr int escape_timeout_ms = 50;

struct key {
  enum kind_t { byte, up, down } kind = byte;
  unsigned char value = 0;
  bool operator==(const key&) const = default;
};

class key_decoder {
 public:
  void feed(unsigned char b);
  // No byte followed an ESC in time: it was the Escape key itself.
  void timeout();
  // True after an ESC that may begin a sequence: the reader should wait with a
  // timeout. Once a sequence has begun its rest is awaited however late.
  bool in_sequence() const { return state_ == state::escape; }
  std::optional<key> next();

 private:
  enum class state { ground, escape, csi, ss3 };
  void emit(key k) { ready_.push_back(k); }
  state state_ = state::ground;
  bool after_cr_ = false;
  std::deque<key> ready_;
};

}  // namespace console
