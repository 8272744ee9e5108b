// What reaches the terminal: the bytes go through a small model of an xterm-like
// terminal, and what it then shows is compared with the console's grid.
#include <clocale>
#include <cwchar>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "menus/login.h"
#include "menus/menus.h"
#include "screens/screens.h"
#include "tests/unit/support.h"

namespace {

// A terminal cell: a character and the marks drawn over it; empty for the
// right half of a wide character.
using model_cell = std::u32string;
const model_cell blank_model_cell = U" ";

// The cells and cursor of one of the terminal's two screens.
struct page {
  std::vector<std::vector<model_cell>> rows;
  int x = 0;
  int y = 0;
};

// What a code point is to the terminal: a control, format, separator,
// private-use or unassigned one must never be sent.
bool never_sent(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  for (auto [first, last] : std::vector<std::pair<char32_t, char32_t>>{
           {0xAD, 0xAD}, {0x600, 0x605}, {0x61C, 0x61C}, {0x6DD, 0x6DD}, {0x70F, 0x70F}, {0x890, 0x891},
           {0x8E2, 0x8E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
           {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
           {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}})
    if (c >= first && c <= last) return true;
  return wcwidth(static_cast<wchar_t>(c)) < 0;
}

// Understands the control sequences a terminal program may send to a VT100 /
// xterm, draws characters by their width as a UTF-8 xterm does, and records any
// other sequence as unknown and any character that must never be sent as bad.
class model_terminal final : public console::terminal, public cafe_test::key_script {
 public:
  explicit model_terminal(console::terminal_size size) : size_(size) {
    normal_.rows.assign(static_cast<size_t>(size.rows), blank_row());
  }

  // Scripted as memory_terminal is; each snap() records a mark of the output so far.
  console::input read_byte(int timeout_ms) override {
    return next_input(
        timeout_ms,
        [this] { marks.push_back({output.size(), alternate, alternate ? view_differs() : stream_differs(), top()}); },
        [this](console::terminal_size size) { resize_now(size); });
  }
  void write(std::string_view bytes) override {
    output.append(bytes);
    for (char c : bytes) take(static_cast<unsigned char>(c));
  }
  console::terminal_size size() override { return size_; }
  void set_restore_sequence(std::string_view bytes) override { restore_sequence.assign(bytes); }
  [[noreturn]] void input_ended() override { throw cafe_test::script_ended{}; }

  // The terminal's row, right-trimmed, as UTF-8.
  std::string shown(int y) const {
    std::string out;
    for (const model_cell& c : current().rows[static_cast<size_t>(y)])
      for (char32_t part : c) console::append_utf8(out, part);
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }

  // The grid's row as a terminal this wide shows it, right-trimmed.
  std::string grid_row(int y) const {
    const console::grid& cells = console::current_screen().cells();
    std::string out;
    for (int x = 0; x < size_.columns && x < console::columns; ++x) {
      bool cut = x + 1 == size_.columns && cells.at(x + 1, y).base() == console::continuation;
      console::append_utf8(out, cut ? console::blank_cell : cells.at(x, y));
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }

  // Empty when the terminal shows the grid's rows from some top row, with the
  // cursor where the grid has it; otherwise what differs.
  std::string view_differs() const {
    const console::screen& s = console::current_screen();
    int top = s.cursor().y - current().y;
    if (top < 0) return "the cursor is above the grid's";
    if (current().x != std::min(s.cursor().x, size_.columns - 1)) return "the cursor is in another column";
    for (int r = 0; r < size_.rows; ++r) {
      std::string want = grid_row(top + r);
      if (shown(r) != want) return "row " + std::to_string(r) + " shows \"" + shown(r) + "\" for \"" + want + "\"";
    }
    return {};
  }
  // Empty when the normal screen shows the shell's lines and then the grid from
  // its first row, scrolled up as a terminal scrolls; otherwise what differs.
  std::string stream_differs() const {
    for (int r = 0; r < size_.rows; ++r) {
      int g = r - stream_start_ + scrolled;
      std::string want = g < 0 ? shell_line_ : grid_row(g);
      if (shown(r) != want) return "row " + std::to_string(r) + " shows \"" + shown(r) + "\" for \"" + want + "\"";
    }
    return {};
  }
  int top() const { return console::current_screen().cursor().y - current().y; }

  struct mark_result {
    size_t output_size;
    bool alternate;
    std::string differs;
    int top;
  };
  std::vector<mark_result> marks;
  std::string output;
  std::string restore_sequence;
  std::vector<std::string> unknown;
  std::vector<char32_t> bad;  // characters that should never have been sent
  bool alternate = false;
  bool ever_alternate = false;
  bool cursor_visible = true;
  int scrolled = 0;  // lines the normal screen scrolled up

  page& current() { return alternate ? alt_ : normal_; }
  const page& current() const { return alternate ? alt_ : normal_; }
  // The shell's command line, on the screen before the program starts.
  void type_into_normal(const std::string& line) {
    for (char c : line) put(static_cast<unsigned char>(c));
    take('\r');
    take('\n');
    shell_line_ = line;
    stream_start_ = normal_.y;
  }

 private:
  std::vector<model_cell> blank_row() const { return std::vector<model_cell>(static_cast<size_t>(size_.columns), blank_model_cell); }

  void resize_now(console::terminal_size size) {
    // What a terminal keeps over a resize is its own affair: assume garbage.
    size_ = size;
    for (page* p : {&normal_, &alt_}) {
      p->rows.assign(static_cast<size_t>(size.rows), std::vector<model_cell>(static_cast<size_t>(size.columns), U"#"));
      p->x = std::min(p->x, size.columns - 1);
      p->y = std::min(p->y, size.rows - 1);
    }
    wrap_pending_ = false;
  }

  void line_feed() {
    page& p = current();
    if (p.y + 1 < size_.rows) {
      ++p.y;
      return;
    }
    p.rows.erase(p.rows.begin());
    p.rows.push_back(blank_row());
    if (!alternate) ++scrolled;
  }

  model_cell& at(int x) { return current().rows[static_cast<size_t>(current().y)][static_cast<size_t>(x)]; }

  // A wide character loses both halves when either is written over.
  void split(int x) {
    if (x < 0 || x >= size_.columns) return;
    if (at(x).empty()) {
      if (x > 0) at(x - 1) = blank_model_cell;
      at(x) = blank_model_cell;
    } else if (x + 1 < size_.columns && at(x + 1).empty()) {
      at(x + 1) = blank_model_cell;
    }
  }

  void erase(int from, int to) {
    for (int x = std::max(0, from); x < std::min(to, size_.columns); ++x) {
      split(x);
      at(x) = blank_model_cell;
    }
  }

  void put(char32_t c) {
    if (never_sent(c)) bad.push_back(c);
    page& p = current();
    int width = wcwidth(static_cast<wchar_t>(c));
    if (width == 0) {
      // Drawn over the character before the cursor.
      int x = wrap_pending_ ? p.x : p.x - 1;
      if (x >= 0 && at(x).empty() && x > 0) --x;
      if (x >= 0) at(x) += c;
      return;
    }
    if (width < 1) width = 1;
    if (wrap_pending_ || (width == 2 && p.x + 1 >= size_.columns)) {
      p.x = 0;
      line_feed();
      wrap_pending_ = false;
    }
    split(p.x);
    if (width == 2) split(p.x + 1);
    at(p.x) = model_cell(1, c);
    if (width == 2) at(p.x + 1) = model_cell();
    if (p.x + width < size_.columns) {
      p.x += width;
    } else {
      p.x = size_.columns - 1;
      wrap_pending_ = true;
    }
  }

  void take(unsigned char b) {
    if (!sequence_.empty()) {
      sequence_ += static_cast<char>(b);
      if (sequence_.size() == 2 && b == 'M') return reverse_index();
      if (sequence_.size() == 2 && b != '[') return unknown_sequence();
      if (sequence_.size() > 2 && b >= 0x40 && b <= 0x7E) control_sequence();
      return;
    }
    if (utf8_left_ > 0) {
      code_ = (code_ << 6) | (b & 0x3F);
      if (--utf8_left_ == 0) put(code_);
      return;
    }
    page& p = current();
    if (b == 0x1B) {
      sequence_ = "\x1b";
    } else if (b == '\r') {
      p.x = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      line_feed();
      wrap_pending_ = false;
    } else if (b == '\b') {
      p.x = std::max(0, p.x - 1);
      wrap_pending_ = false;
    } else if (b >= 0xF0) {
      code_ = b & 0x07, utf8_left_ = 3;
    } else if (b >= 0xE0) {
      code_ = b & 0x0F, utf8_left_ = 2;
    } else if (b >= 0xC0) {
      code_ = b & 0x1F, utf8_left_ = 1;
    } else if (b >= 0x20 && b < 0x7F) {
      put(b);
    } else {
      unknown.push_back("byte " + std::to_string(b));
    }
  }

  // Up a row; on the top row the screen would scroll down, which the display never asks for.
  void reverse_index() {
    sequence_.clear();
    wrap_pending_ = false;
    if (current().y == 0) {
      unknown.push_back("reverse index on the top row");
      return;
    }
    --current().y;
  }

  void unknown_sequence() {
    unknown.push_back(sequence_);
    sequence_.clear();
  }

  void control_sequence() {
    std::string body = sequence_.substr(2, sequence_.size() - 3);
    char final = sequence_.back();
    bool priv = !body.empty() && body[0] == '?';
    if (priv) body.erase(0, 1);
    std::vector<int> n;
    size_t at_ = 0;
    while (at_ <= body.size()) {
      size_t semi = body.find(';', at_);
      std::string part = body.substr(at_, semi == body.npos ? body.npos : semi - at_);
      n.push_back(part.empty() ? 0 : std::stoi(part));
      if (semi == body.npos) break;
      at_ = semi + 1;
    }
    auto arg = [&](size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
    int zero_arg = n.empty() ? 0 : n[0];
    page& p = current();
    wrap_pending_ = false;
    if (priv && body == "1049" && final == 'h') {
      saved_x_ = normal_.x, saved_y_ = normal_.y;
      alternate = true;
      ever_alternate = true;
      alt_.rows.assign(static_cast<size_t>(size_.rows), blank_row());
    } else if (priv && body == "1049" && final == 'l') {
      alternate = false;
      normal_.x = saved_x_, normal_.y = saved_y_;
    } else if (priv && body == "25" && (final == 'h' || final == 'l')) {
      cursor_visible = final == 'h';
    } else if (priv) {
      unknown.push_back(sequence_);
    } else if (final == 'H') {
      p.y = std::min(arg(0), size_.rows) - 1;
      p.x = std::min(arg(1), size_.columns) - 1;
    } else if (final == 'A') {
      p.y = std::max(0, p.y - arg(0));
    } else if (final == 'B') {
      p.y = std::min(size_.rows - 1, p.y + arg(0));
    } else if (final == 'C') {
      p.x = std::min(size_.columns - 1, p.x + arg(0));
    } else if (final == 'D') {
      p.x = std::max(0, p.x - arg(0));
    } else if (final == 'G') {
      p.x = std::min(arg(0), size_.columns) - 1;
    } else if (final == 'd') {
      p.y = std::min(arg(0), size_.rows) - 1;
    } else if (final == 'X') {
      erase(p.x, p.x + arg(0));
    } else if (final == 'K' && zero_arg <= 2) {
      erase(zero_arg == 0 ? p.x : 0, zero_arg == 1 ? p.x + 1 : size_.columns);
    } else if (final == 'J' && (zero_arg == 2 || zero_arg == 0)) {
      int keep_y = p.y;
      for (int y = zero_arg == 2 ? 0 : p.y; y < size_.rows; ++y) {
        p.y = y;
        erase(y == keep_y && zero_arg == 0 ? p.x : 0, size_.columns);
      }
      p.y = keep_y;
    } else if (final == 'm' && (body.empty() || body == "0")) {
      // attributes are not modelled; the program only resets them
    } else {
      unknown.push_back(sequence_);
    }
    sequence_.clear();
  }

  console::terminal_size size_;
  page normal_, alt_;
  int saved_x_ = 0, saved_y_ = 0;
  std::string shell_line_;
  int stream_start_ = 0;
  bool wrap_pending_ = false;
  std::string sequence_;
  char32_t code_ = 0;
  int utf8_left_ = 0;
};

// The shipped login: "pass" for user "user".
const config::settings shipped{"user", "$y$j9T$9UvUlP8IcMlAUbwSHx/lv.$WX6wFJYzlhSqyofNtZfL6qOdluzCWTBs9ldRWS6TSV/"};

class display_test : public ::testing::Test {
 protected:
  void attach(console::terminal_size size) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    term = std::make_unique<model_terminal>(size);
    console::attach(*term);
  }
  void TearDown() override {
    console::detach();
    if (term) {
      EXPECT_EQ(term->unknown, std::vector<std::string>{}) << "sequences the model does not know";
      EXPECT_EQ(term->bad, std::vector<char32_t>{}) << "characters that must never reach a terminal";
    }
  }
  // One key wait: the console flushes before it reads.
  void wait_for_key() {
    term->keys("k");
    EXPECT_EQ(console::getch(), 'k');
  }
  std::unique_ptr<model_terminal> term;
};

TEST_F(display_test, an_arrow_press_in_the_main_menu_sends_little) {
  for (console::terminal_size size : {console::terminal_size{100, 60}, console::terminal_size{80, 24}}) {
    attach(size);
    const std::string up = "\x1b[A", down = "\x1b[B";
    // Down through every entry and round to the first, then Up round to the first again.
    term->snap();
    for (int i = 0; i < 7; ++i) term->keys(down).snap();
    for (int i = 0; i < 7; ++i) term->keys(up).snap();
    term->keys("H").snap().keys("\r");
    EXPECT_EQ(menus::d_mainmenu(), 7);
    ASSERT_EQ(term->marks.size(), 16u);
    EXPECT_TRUE(term->alternate);
    EXPECT_TRUE(term->cursor_visible);
    for (size_t i = 0; i < term->marks.size(); ++i) {
      EXPECT_EQ(term->marks[i].differs, "") << "mark " << i << " at " << size.columns << "x" << size.rows;
      if (i == 0) continue;
      // On 24 rows too the view holds still, on the whole frame (rows 9 to 32).
      EXPECT_EQ(term->marks[i].top, size.rows == 24 ? 9 : 0) << "press " << i;
      size_t bytes = term->marks[i].output_size - term->marks[i - 1].output_size;
      EXPECT_LE(bytes, 48u) << "press " << i << " at " << size.columns << "x" << size.rows;
    }
    console::detach();
  }
}

TEST_F(display_test, a_key_that_changes_nothing_sends_nothing) {
  attach({100, 60});
  term->snap().keys("x").snap().keys("\r");
  EXPECT_EQ(menus::curser(menus::main_menu), 1);
  ASSERT_EQ(term->marks.size(), 2u);
  EXPECT_EQ(term->marks[1].output_size, term->marks[0].output_size);
}

TEST_F(display_test, the_view_follows_the_cursor_down_a_long_screen) {
  attach({80, 24});
  console::clear_screen();
  console::put(20, 10, "BILL");
  wait_for_key();
  EXPECT_EQ(term->view_differs(), "");
  EXPECT_EQ(term->top(), 0);
  // Two rows per line, on past row 47, as a long bill goes.
  for (int y = 20; y <= 70; y += 2) {
    console::put(5, y, "line " + std::to_string(y));
    console::put(30, y + 1, "Quantity:");
    wait_for_key();
    EXPECT_EQ(term->view_differs(), "") << "at row " << y;
    EXPECT_EQ(term->top(), std::max(0, y + 1 - 23)) << "scrolled no further than needed, at row " << y;
  }
  // Back up (as a refused entry asks again higher up): the row comes into view.
  console::gotoxy(0, 30);
  wait_for_key();
  EXPECT_EQ(term->top(), 30);
  console::gotoxy(0, 40);
  wait_for_key();
  EXPECT_EQ(term->top(), 30) << "a row already in view does not scroll";
  EXPECT_EQ(term->view_differs(), "");
  // A cleared screen is seen from its top again.
  screens::window(25, 50, 20, 32);
  wait_for_key();
  EXPECT_EQ(term->top(), 9);
  EXPECT_EQ(term->view_differs(), "");
}

TEST_F(display_test, a_resize_repaints_everything) {
  attach({100, 60});
  term->snap().resize({80, 24}).snap().keys("\x1b[B").snap().resize({90, 30}).snap().resize({100, 60}).snap();
  term->keys("\r");
  EXPECT_EQ(menus::d_mainmenu(), 2);
  ASSERT_EQ(term->marks.size(), 5u);
  for (size_t i = 0; i < term->marks.size(); ++i) EXPECT_EQ(term->marks[i].differs, "") << "mark " << i;
}

const std::string too_small = "Make the window at least 80 columns by 24 rows";

// Everything the terminal shows, its rows run together, as a wrapped message reads.
std::string shown_text(const model_terminal& t, int rows) {
  std::string out;
  for (int r = 0; r < rows; ++r) out += t.shown(r);
  return out;
}

TEST_F(display_test, a_window_too_small_shows_only_the_request_and_takes_no_keys) {
  const std::vector<console::terminal_size> small = {{79, 24}, {80, 23}, {60, 20}, {40, 10}};
  for (console::terminal_size size : small) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    attach({100, 60});
    std::string while_small;
    // Down while the menu is hidden does not move its marker; back at full size it is drawn whole.
    term->keys("\x1b[B").snap().resize(size).then([&] { while_small = shown_text(*term, size.rows); });
    term->keys("\x1b[B").keys("\x1b[B").resize({100, 60}).snap().keys("\r");
    EXPECT_EQ(menus::d_mainmenu(), 2);
    EXPECT_EQ(while_small, too_small);
    ASSERT_EQ(term->marks.size(), 2u);
    EXPECT_EQ(term->marks[1].differs, "");
    console::detach();
  }
}

TEST_F(display_test, a_prompt_keeps_what_was_typed_through_every_resize) {
  attach({100, 60});
  console::clear_screen();
  console::put(20, 10, "BILL");
  console::put(25, 40, "Enter Item Code:");
  std::string while_small;
  term->keys("te").snap().resize({80, 24}).snap().resize({60, 20}).then([&] { while_small = shown_text(*term, 20); });
  term->keys("x\x7f\x7f").resize({80, 24}).snap().keys("a\r");
  EXPECT_EQ(console::read_text(), "tea") << "keys typed while too small are dropped, not held";
  EXPECT_EQ(while_small, too_small);
  ASSERT_EQ(term->marks.size(), 3u);
  for (size_t i = 0; i < term->marks.size(); ++i) EXPECT_EQ(term->marks[i].differs, "") << "mark " << i;
  // On 24 rows the prompt's row, far down the screen, stays in view.
  EXPECT_EQ(term->marks[1].top, 17);
  EXPECT_EQ(term->marks[2].top, 17);
}

TEST_F(display_test, the_login_streams_and_the_first_clear_takes_the_alternate_screen) {
  attach({80, 24});
  term->type_into_normal("$ ./cafe");
  // Two failures and a success: more rows than the terminal has, so it scrolls.
  term->keys("user\rnope\r").snap().keys("x").keys("user\rnope\r").keys("x");
  term->keys("user\rpass\r").snap().keys("x");
  ASSERT_TRUE(menus::login(shipped));
  ASSERT_EQ(term->marks.size(), 2u);
  for (const auto& m : term->marks) {
    EXPECT_FALSE(m.alternate);
    EXPECT_EQ(m.differs, "");
  }
  EXPECT_GT(term->scrolled, 0);
  std::vector<std::string> dialogue;
  for (int r = 0; r < 24; ++r) dialogue.push_back(term->shown(r));

  term->keys("\x1b[A").snap().keys("\r");
  EXPECT_EQ(menus::d_mainmenu(), 7);
  ASSERT_EQ(term->marks.size(), 3u);
  EXPECT_TRUE(term->marks[2].alternate);
  EXPECT_EQ(term->marks[2].differs, "");
  console::detach();

  // Leaving: the user's screen again, as the dialogue left it, the cursor shown
  // on a fresh line under it.
  term->write(term->restore_sequence);
  EXPECT_FALSE(term->alternate);
  EXPECT_TRUE(term->cursor_visible);
  const page& p = term->current();
  EXPECT_EQ(p.x, 0);
  int shift = p.y == 23 ? 1 : 0;  // a fresh line at the bottom scrolls
  for (int r = 0; r + shift < 24; ++r) EXPECT_EQ(term->shown(r), dialogue[static_cast<size_t>(r + shift)]) << r;
  EXPECT_EQ(term->shown(p.y), "");
  EXPECT_NE(term->shown(p.y - 1).find("Press any key to continue..."), std::string::npos);
}

TEST_F(display_test, a_dialogue_that_ends_without_a_clear_leaves_the_cursor_on_a_fresh_line) {
  attach({80, 24});
  term->type_into_normal("$ ./cafe");
  console::write("\n  name:");
  wait_for_key();
  console::write("partial");
  console::detach();
  term->write(term->restore_sequence);
  EXPECT_FALSE(term->alternate);
  EXPECT_EQ(term->current().x, 0);
  EXPECT_EQ(term->shown(term->current().y - 1), "  name:partial");
}


TEST_F(display_test, three_failed_logins_end_on_the_users_screen_without_a_flash) {
  attach({80, 24});
  term->type_into_normal("$ ./cafe");
  for (int attempt = 0; attempt < 3; ++attempt) term->keys("user\rnope\r").keys("x");
  term->keys("x");
  ASSERT_FALSE(menus::login(shipped));
  console::detach();
  term->write(term->restore_sequence);
  EXPECT_FALSE(term->ever_alternate) << "a cleared screen is not put up only to be taken down";
  EXPECT_FALSE(term->alternate);
  EXPECT_EQ(term->current().x, 0);
  EXPECT_NE(term->shown(term->current().y - 1).find("four times!!!"), std::string::npos);
}


TEST_F(display_test, every_code_point_reaches_the_terminal_by_the_cell_rule) {
  // Each code point after a letter and before a space, as a name from the file
  // holds it: the terminal shows exactly the grid (so both count the same
  // cells), and nothing it must not see is ever sent.
  attach({100, 60});
  constexpr int per_row = 18;
  char32_t c = 0;
  while (c <= 0x10FFFF) {
    console::clear_screen();
    for (int y = 0; y < 60 && c <= 0x10FFFF; ++y) {
      console::gotoxy(0, y);
      for (int i = 0; i < per_row && c <= 0x10FFFF; ++i, ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character: UTF-8 cannot hold one
        std::string text = "a";
        console::append_utf8(text, c);
        console::write_data(text + " ");
      }
    }
    wait_for_key();
    ASSERT_EQ(term->view_differs(), "") << "up to U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(term->bad, std::vector<char32_t>{}) << "up to U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST_F(display_test, marks_join_their_cell_and_a_lone_mark_is_replaced) {
  attach({100, 60});
  console::clear_screen();
  // U+0902 is a combining mark; at the start of the text it has no cell to join.
  console::write_data("\u0902\u0939\u093f\u0902\u0926 \u8336\u0301x");
  wait_for_key();
  EXPECT_EQ(term->view_differs(), "");
  EXPECT_EQ(term->shown(0), "\uFFFD\u0939\u093f\u0902\u0926 \u8336\u0301x");
  EXPECT_EQ(console::current_screen().cursor().x, 8);
}


// Screens as the program draws them, and harder cases for the update: wide
// characters where narrow ones stood, marks, gaps and tails of blanks.
const std::vector<std::pair<const char*, std::function<void()>>> screens_drawn = {
    {"main menu", [] { screens::window(25, 50, 20, 32), console::put(33, 18, "CAFE MENU"), menus::highlight(menus::main_menu, 1); }},
    {"main menu, Exit marked", [] { screens::window(25, 50, 20, 32), console::put(33, 18, "CAFE MENU"), menus::highlight(menus::main_menu, 7); }},
    {"bill with lines",
     [] {
       console::clear_screen();
       screens::dbill();
       console::put(11, 29, "   1      Tea            3           2.50         7.50");
       console::put(11, 31, "   2     \u091a\u093f\u092f\u093e            1           2.50         2.50");
       console::put(25, 18, "Enter Item Code:");
     }},
    {"listing page",
     [] {
       screens::dis_con();
       for (int i = 0; i < 19; ++i)
         screens::display(cafe_test::make_record(i % 3 ? "Tea" : "\u8336\u8336", "T" + std::to_string(i), 2.5f, i), 26 + i, i + 1);
       console::put(27, 47, "Press Any Key To See More...........");
     }},
    {"add frame", [] { screens::window(20, 58, 23, 36), console::put(32, 18, " ADD ORDERS "), console::put(22, 25, "Enter New Code Of Item:"); }},
    {"gaps and tails",
     [] {
       console::clear_screen();
       console::put(0, 10, "left");
       console::put(40, 10, "right");
       console::put(0, 26, "a");
       console::write_data("\u0939\u093f\u0902 \u8336\u0301");
       console::put(79, 30, "z");
     }},
    {"wide everywhere",
     [] {
       console::clear_screen();
       for (int y = 0; y < 48; ++y) {
         console::gotoxy(y % 2, y);
         console::write_data(std::string(y % 2 ? "\u8336x" : "x\u8336") + "\u8336\u8336 \u8336");
       }
     }},
    {"main menu, cut",
     [] {
       screens::window(25, 50, 20, 32), console::put(33, 18, "CAFE MENU"), menus::highlight(menus::main_menu, 2);
       console::put(24, 10, std::string(20, ' '));  // a gap with the banner on both sides
       console::put(30, 11, std::string(50, ' '));  // a row's tail
       console::put(26, 25, std::string(9, ' '));
     }},
    {"one cell", [] { console::clear_screen(), console::put(0, 0, "x"); }},
    {"empty", [] { console::clear_screen(); }},
};

TEST_F(display_test, every_transition_shows_what_a_full_repaint_shows) {
  for (console::terminal_size size : {console::terminal_size{100, 60}, console::terminal_size{80, 24}}) {
    for (const auto& [from, draw_from] : screens_drawn) {
      for (const auto& [to, draw_to] : screens_drawn) {
        SCOPED_TRACE(std::string(from) + " to " + to + " at " + std::to_string(size.columns) + "x" +
                     std::to_string(size.rows));
        attach(size);
        draw_from();
        wait_for_key();
        draw_to();
        wait_for_key();
        EXPECT_EQ(term->view_differs(), "");
        std::vector<std::string> updated;
        for (int r = 0; r < size.rows; ++r) updated.push_back(term->shown(r));
        // The same size again: the terminal is taken for garbage and drawn whole.
        term->resize(size);
        wait_for_key();
        for (int r = 0; r < size.rows; ++r) EXPECT_EQ(term->shown(r), updated[static_cast<size_t>(r)]) << "row " << r;
        console::detach();
        EXPECT_EQ(term->unknown, std::vector<std::string>{});
        EXPECT_EQ(term->bad, std::vector<char32_t>{});
      }
    }
  }
}

}  // namespace
