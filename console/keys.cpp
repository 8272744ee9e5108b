#include "console/keys.h"

namespace console {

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
      } else {
        emit({key::byte, b});
      }
      return;
    case state::escape:
      if (b == '[') {
        state_ = state::csi;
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
      if (b == 'A') emit({key::up, key_up});
      if (b == 'B') emit({key::down, key_down});
      if (b < 0x20) feed(b);  // not part of the sequence: a key of its own
      return;
    case state::csi:
      if (b >= 0x40 && b <= 0x7E) {
        state_ = state::ground;
        if (b == 'A') emit({key::up, key_up});
        if (b == 'B') emit({key::down, key_down});
      } else if (b < 0x20 || b > 0x3F) {
        // Not part of a control sequence: drop what came so far, keep the byte.
        state_ = state::ground;
        feed(b);
      }
      return;
  }
}

void key_decoder::timeout() {
  if (state_ != state::escape) return;
  emit({key::byte, key_escape});
  state_ = state::ground;
}

std::optional<key> key_decoder::next() {
  if (ready_.empty()) return std::nullopt;
  key k = ready_.front();
  ready_.pop_front();
  return k;
}

}  // namespace console
