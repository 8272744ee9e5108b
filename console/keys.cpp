#include "console/keys.h"

#include <algorithm>

namespace console {
namespace {

// The codes that follow key_prefix for the extended keys, as the screens know them.
constexpr int key_left = 75;
constexpr int key_right = 77;
constexpr int key_home = 71;
constexpr int key_end = 79;
constexpr int key_page_up = 73;
constexpr int key_page_down = 81;
constexpr int key_insert = 82;
constexpr int key_delete = 83;
constexpr int key_f1 = 59;  // F1 to F10 run on from here
constexpr int key_f11 = 133;
constexpr int key_f12 = 134;
constexpr int no_key = -1;

// The final byte of ESC [ ... or ESC O ...
int letter_key(unsigned char final) {
  switch (final) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home;
    case 'F': return key_end;
    default: return no_key;
  }
}

// ESC [ n ~
int numbered_key(int n) {
  switch (n) {
    case 1: case 7: return key_home;
    case 2: return key_insert;
    case 3: return key_delete;
    case 4: case 8: return key_end;
    case 5: return key_page_up;
    case 6: return key_page_down;
    case 11: case 12: case 13: case 14: case 15: return key_f1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return key_f1 + 5 + n - 17;
    case 23: return key_f11;
    case 24: return key_f12;
    default: return no_key;
  }
}

}  // namespace

void key_decoder::emit_extended(int code) {
  if (code != no_key) emit({key::extended, static_cast<unsigned char>(code)});
}

void key_decoder::emit_partial() {
  emit({key::byte, partial_.value});
  for (int i = 0; i < partial_.tail_length; ++i) emit({key::byte, partial_.tail[i]});
}

void key_decoder::feed(unsigned char b) {
  bool was_cr = after_cr_;
  after_cr_ = false;
  switch (state_) {
    case state::ground:
      if (b == '\r') {
        after_cr_ = true;
        emit({key::byte, key_enter});
      } else if (b == '\n') {
        if (!was_cr) emit({key::byte, key_enter});  // CR LF is one Enter
      } else if (b == 0x1B) {
        state_ = state::escape;
      } else if (b >= 0xC2 && b <= 0xF4) {
        partial_ = {key::byte, b};
        tail_missing_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        state_ = state::character;
      } else {
        emit({key::byte, b});
      }
      return;
    case state::character:
      if ((b & 0xC0) != 0x80) {
        state_ = state::ground;
        emit_partial();
        feed(b);
      } else {
        partial_.tail[partial_.tail_length++] = b;
        if (--tail_missing_ == 0) {
          state_ = state::ground;
          emit(partial_);
        }
      }
      return;
    case state::escape:
      if (b == '[') {
        state_ = state::csi;
        parameter_ = 0;
        first_parameter_ = true;
      } else if (b == 'O') {
        state_ = state::ss3;
      } else if (b == 0x1B) {
        emit({key::byte, key_escape});  // the first of two ESC presses
      } else if (b < 0x20) {
        state_ = state::ground;  // Alt with a control key: the control key
        feed(b);
      } else {
        state_ = state::ground;  // an Alt chord: not a key of ours
      }
      return;
    case state::ss3:
      state_ = state::ground;
      if (b >= 'P' && b <= 'S') {
        emit_extended(key_f1 + (b - 'P'));
      } else if (b < 0x20) {
        feed(b);  // not part of the sequence: a key of its own
      } else {
        emit_extended(letter_key(b));
      }
      return;
    case state::console_function:
      // The Linux console's F1 to F5: ESC [ [ A to E.
      state_ = state::ground;
      if (b >= 'A' && b <= 'E') emit_extended(key_f1 + (b - 'A'));
      return;
    case state::csi:
      if (b == '[' && first_parameter_ && parameter_ == 0) {
        state_ = state::console_function;
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = state::ground;
        emit_extended(b == '~' ? numbered_key(parameter_) : letter_key(b));
      } else if (b >= '0' && b <= '9') {
        if (first_parameter_) parameter_ = std::min(parameter_ * 10 + (b - '0'), 1000);
      } else if (b >= 0x20 && b <= 0x3F) {
        first_parameter_ = false;  // ';', a private marker or an intermediate byte
      } else {
        // Not part of a control sequence: drop what came so far, keep the byte.
        state_ = state::ground;
        feed(b);
      }
      return;
  }
}
void key_decoder::timeout() {
  if (state_ == state::escape) emit({key::byte, key_escape});
  if (state_ == state::character) emit_partial();
  if (state_ == state::escape || state_ == state::character) state_ = state::ground;
}

std::optional<key> key_decoder::next() {
  if (ready_.empty()) return std::nullopt;
  key k = ready_.front();
  ready_.pop_front();
  return k;
}

}  // namespace console
