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

// A typed byte, or an extended key (arrows, Home, F1 ...) whose value is the
// code that follows key_prefix.
// A typed character's bytes after the first (UTF-8) are its tail: one key.
struct key {
  enum kind_t { byte, extended } kind = byte;
  unsigned char value = 0;
  unsigned char tail[3] = {};
  unsigned char tail_length = 0;
  bool operator==(const key&) const = default;
};

class key_decoder {
 public:
  void feed(unsigned char b);
  // No byte followed an ESC in time: it was the Escape key itself.
  void timeout();
  // True after an ESC that may begin a sequence, or within a character: the
  // reader should wait with a timeout. Once a control sequence has begun its
  // rest is awaited however late.
  bool in_sequence() const { return state_ == state::escape || state_ == state::character; }
  std::optional<key> next();

 private:
  enum class state { ground, escape, csi, ss3, console_function, character };
  // A character cut short: its bytes as separate keys.
  void emit_partial();
  void emit(key k) { ready_.push_back(k); }
  void emit_extended(int code);
  state state_ = state::ground;
  int parameter_ = 0;  // the first number of a control sequence
  key partial_;        // a character still waiting for its tail
  int tail_missing_ = 0;
  bool first_parameter_ = true;
  bool after_cr_ = false;
  std::deque<key> ready_;
};

}  // namespace console
