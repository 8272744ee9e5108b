// The receipt for a thermal printer: its lines' looks, ESC/POS in the printer's
// code page, lines the page lacks shaped and drawn as dots, the QR block, the image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printer/escpos.h"
#include "printer/raster.h"
#include "receipt/receipt.h"
#include "printer/receipt_image.h"

namespace {

using namespace std::string_literals;

// The same syllable twice, four characters of three UTF-8 bytes each; the width test relies on it
// being mo doubled.
const std::string momo = "\xe0\xa4\xae\xe0\xa5\x8b\xe0\xa4\xae\xe0\xa5\x8b";  // मोमो
const std::string mo = "\xe0\xa4\xae\xe0\xa5\x8b";                          // मो
const std::string ksha = "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7";            // क्ष: ka, virama, ssa
const std::string chiya_ghar = "\xe0\xa4\x9a\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe \xe0\xa4\x98\xe0\xa4\xb0";  // चिया घर

std::unique_ptr<printer::typefaces> script_faces() {
  store::result<std::unique_ptr<printer::typefaces>> faces = printer::typefaces::open(printer::script_fonts(""));
  EXPECT_TRUE(faces) << faces.message << " (fonts-noto-core installs the Devanagari font)";
  return faces ? std::move(*faces) : nullptr;
}

// The first and last columns that hold ink; {-1, -1} when none does.
std::pair<int, int> ink_columns(const printer::dots& d) {
  std::pair<int, int> out{-1, -1};
  for (int x = 0; x < d.width; ++x)
    for (int y = 0; y < d.height; ++y)
      if (d.at(x, y)) {
        if (out.first < 0) out.first = x;
        out.second = x;
        break;
      }
  return out;
}

TEST(escpos_test, devanagari_is_shaped_into_joined_glyphs_and_drawn_with_ink_at_font_a_size) {
  auto faces = script_faces();
  ASSERT_TRUE(faces);
  printer::drawn_line word = printer::draw(*faces, momo, printer::script_em, printer::script_em, printer::line_dots, false);
  EXPECT_TRUE(word.image.inked());
  EXPECT_EQ(word.image.height, printer::line_dots);
  // Two syllables, each a consonant with its vowel sign: two to six of font A's 12-dot columns.
  EXPECT_GE(word.image.width, 24);
  EXPECT_LE(word.image.width, 72);
  printer::drawn_line half = printer::draw(*faces, mo, printer::script_em, printer::script_em, printer::line_dots, false);
  EXPECT_EQ(word.image.width, 2 * half.image.width);
  // Ka, virama and ssa join into one conjunct: fewer glyphs than characters.
  printer::drawn_line conjunct = printer::draw(*faces, ksha, printer::script_em, printer::script_em, printer::line_dots, false);
  EXPECT_LT(conjunct.glyphs, 3);
  EXPECT_TRUE(conjunct.image.inked());
  // Latin after Devanagari is drawn too, by whichever face has it.
  printer::drawn_line mixed = printer::draw(*faces, momo + " 2 x", printer::script_em, printer::script_em, printer::line_dots, false);
  EXPECT_GT(mixed.image.width, word.image.width);
}

TEST(escpos_test, a_drawn_line_spans_the_paper_with_a_title_centred_and_shrunk_to_fit) {
  auto faces = script_faces();
  ASSERT_TRUE(faces);
  for (int mm : {58, 80}) {
    SCOPED_TRACE(mm);
    printer::printer p{mm};
    const int dots = mm == 58 ? 384 : 576;
    EXPECT_EQ(printer::printer_dots(p), dots);
    EXPECT_EQ(printer::printer_columns(p), dots / 12);
    printer::dots name = printer::line_image(*faces, {receipt::look::plain, momo}, p, printer::script_em);
    EXPECT_EQ(name.width, dots);
    EXPECT_LT(ink_columns(name).first, 4) << "a name starts at the left edge";
    printer::dots title = printer::line_image(*faces, {receipt::look::title, chiya_ghar}, p, printer::script_em);
    EXPECT_EQ(title.height, 2 * printer::line_dots);
    auto [first, last] = ink_columns(title);
    EXPECT_NEAR(first + last, dots, 8) << "centred";
    std::string long_name;
    for (int i = 0; i < 6; ++i) long_name += chiya_ghar + " ";
    printer::dots wide = printer::line_image(*faces, {receipt::look::title, long_name}, p, printer::script_em);
    auto [wide_first, wide_last] = ink_columns(wide);
    EXPECT_GE(wide_first, 0);
    EXPECT_GT(wide_last - wide_first, dots / 2) << "shrunk to the paper, not cut to a corner of it";
  }
}

// Where needle starts in hay, or npos.
std::size_t at(const std::string& hay, const std::string& needle) { return hay.find(needle); }

TEST(escpos_test, escpos_sends_code_page_text_with_its_looks_rasters_the_rest_and_ends_with_a_cut) {
  receipt::receipt_layout r;
  r.width = 48;
  r.lines = {{receipt::look::title, "ZEM CAFE"},
             {receipt::look::plain, "Caf\xc3\xa9 \xe2\x82\xac"},
             {receipt::look::bold, "COPY OF ORIGINAL"},
             {receipt::look::plain, momo},
             {receipt::look::total, "TOTAL  NRs. 307.50"}};
  const std::string payload = "PAN 301234567|INV 12|2026-12-25|307.50";
  r.qr = payload;
  for (int mm : {58, 80}) {
    SCOPED_TRACE(mm);
    printer::printer p{mm};
    store::result<std::string> sent = printer::escpos(r, p);
    ASSERT_TRUE(sent) << sent.message;
    const std::string& b = *sent;
    EXPECT_EQ(b.substr(0, 8), "\x1b@\x1bM\x00\x1bt\x10"s) << "initialised, font A, WPC1252";
    EXPECT_EQ(at(b, "\x1bp"), std::string::npos) << "no drawer unless it is asked for";
    EXPECT_NE(at(b, "\x1b" "a\x01\x1b" "E\x01\x1d!\x11ZEM CAFE\n"s), std::string::npos) << "a centred double-size bold title";
    EXPECT_NE(at(b, "Caf\xe9 \x80\n"), std::string::npos) << "é and € in the code page";
    EXPECT_NE(at(b, "\x1b" "E\x01" "COPY OF ORIGINAL\n\x1b" "E\x00"s), std::string::npos);
    EXPECT_NE(at(b, "\x1d!\x01TOTAL  NRs. 307.50\n"s), std::string::npos) << "the total in double height";
    // The name is one raster block across the paper, a text line high.
    const char row_bytes = static_cast<char>(printer::printer_dots(p) / 8);
    EXPECT_NE(at(b, "\x1dv0\x00"s + row_bytes + "\x00"s + static_cast<char>(printer::line_dots) + "\x00"s), std::string::npos);
    EXPECT_EQ(at(b, momo), std::string::npos);
    // The QR code: model 2, its text stored with its length (the text, 3 more bytes), then printed.
    EXPECT_NE(at(b, "\x1d(k\x04\x00" "1A2\x00"s), std::string::npos);
    EXPECT_NE(at(b, "\x1d(k"s + static_cast<char>(payload.size() + 3) + "\x00" "1P0"s + payload), std::string::npos);
    EXPECT_LT(at(b, "1P0"), at(b, "\x1d(k\x03\x00" "1Q0"s));
    EXPECT_EQ(b.substr(b.size() - 7), "\x1b" "d\x03\x1dV\x42\x00"s) << "three lines fed, then the partial cut";
  }
  printer::printer with_drawer{80, "", true};
  EXPECT_EQ(printer::escpos(r, with_drawer)->substr(8, 5), "\x1bp\x00\x19\xfa"s) << "the drawer's pulse after the set-up";
}

// Whatever a caller cleaned or forgot to: a command byte in a line's text is
// never sent as text, so a name cannot open the drawer, cut or reset the printer.
TEST(escpos_test, escape_and_group_separator_bytes_in_text_never_reach_the_printer_as_commands) {
  struct hostile {
    std::string text;
    std::string command;  // what the printer would obey if the text got through
  };
  const std::vector<hostile> cases = {
      {"Tea \x1bp\x00\x19\xfa"s, "\x1bp"s},        // ESC p: the drawer's pulse
      {"\x1dV\x41\x00 Coffee"s, "\x1dV\x41"s},    // GS V: a full cut mid-receipt
      {"\x1b@"s, "\x1b@"s},                          // ESC @: a reset
      {"Milk \x1d!\x77 tea"s, "\x1d!\x77"s},       // GS !: eight times the size
      {"\x1b" "E\x01Free"s, "\x1b" "E\x01" "Free"s}, // ESC E: bold the word
  };
  for (const hostile& h : cases) {
    SCOPED_TRACE(::testing::PrintToString(h.text));
    EXPECT_FALSE(printer::encoded(h.text)) << "no control byte is in the code page";
    receipt::receipt_layout r;
    r.lines = {{receipt::look::plain, h.text}};
    for (bool drawer : {false, true}) {
      store::result<std::string> sent = printer::escpos(r, printer::printer{80, "", drawer});
      ASSERT_TRUE(sent) << sent.message;
      EXPECT_EQ(at(sent->substr(std::min<std::size_t>(sent->size(), drawer ? 13 : 8)), h.command), std::string::npos)
          << "past the set-up, the line's bytes are no command";
    }
  }
}

TEST(escpos_test, a_font_that_does_not_open_refuses_only_a_receipt_that_needs_it) {
  printer::printer p{80, "/no/such/font.ttf"};
  receipt::receipt_layout ascii;
  ascii.lines = {{receipt::look::plain, "Tea"}};
  store::result<std::string> sent = printer::escpos(ascii, p);
  EXPECT_TRUE(sent) << sent.message;
  receipt::receipt_layout nepali = ascii;
  nepali.lines.push_back({receipt::look::plain, momo});
  sent = printer::escpos(nepali, p);
  EXPECT_EQ(sent, store::cause::unreadable);
  EXPECT_NE(sent.message.find("/no/such/font.ttf"), std::string::npos) << sent.message;
}

TEST(escpos_test, the_image_is_the_paper_as_printed_with_its_qr_code_and_writes_as_png) {
  receipt::receipt_layout r;
  r.width = 48;
  r.lines = {{receipt::look::title, "ZEM CAFE"}, {receipt::look::plain, momo}, {receipt::look::total, "TOTAL"}};
  printer::printer p{80};
  store::result<printer::dots> plain = printer::printed(r, p);
  ASSERT_TRUE(plain) << plain.message;
  EXPECT_EQ(plain->width, 576);
  EXPECT_EQ(plain->height, (2 + 1 + 2 + 3) * printer::line_dots) << "title, name, total, the margin before the cut";
  r.qr = "PAN 301234567|INV 12|2026-12-25|307.50";
  store::result<printer::dots> with_qr = printer::printed(r, p);
  ASSERT_TRUE(with_qr) << with_qr.message;
  const int qr_band = with_qr->height - plain->height;
  EXPECT_GT(qr_band, 21 * 6) << "at least a version 1 code of 6-dot modules";
  // The code's band holds ink, centred on the paper.
  printer::dots band(576, qr_band);
  band.put(*with_qr, 0, -5 * printer::line_dots);
  auto [first, last] = ink_columns(band);
  EXPECT_NEAR(first + last, 576, 8);
  const std::string path = testing::TempDir() + "escpos_test_receipt.png";
  store::result<> written = printer::write_png(*with_qr, path);
  ASSERT_TRUE(written) << written.message;
  std::ifstream in(path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The header's width and height, big-endian.
  const std::string size = {0, 0, 2, 0x40, 0, 0, static_cast<char>(with_qr->height >> 8), static_cast<char>(with_qr->height & 0xFF)};
  EXPECT_EQ(png.substr(16, 8), size);
  unlink(path.c_str());
  EXPECT_EQ(printer::write_png(*with_qr, "/no/such/dir/r.png"), store::cause::not_saved);
}

}  // namespace
