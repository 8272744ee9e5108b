/*
 * Lays a sheet out as the single worksheet of a libxlsxwriter workbook, the head in bold and then
 * each cell by its kind. The first write that fails clears written, which ends both loops, yet
 * control still goes on to the close, the one way out once the workbook exists.
 */
#include "exchange/spreadsheet.h"

#include <xlsxwriter.h>

namespace exchange {

store::result<> write_xlsx(const std::string& path, const text::sheet& s) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) return store::failure{store::cause::not_saved, path + ": the spreadsheet cannot be started"};
  // A null name lets the library pick its default, Sheet1.
  lxw_worksheet* page = workbook_add_worksheet(book, s.name.empty() ? nullptr : s.name.c_str());
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* rupees = workbook_add_format(book);
  format_set_num_format(rupees, "0.00");
  bool written = page != nullptr;
  for (std::size_t col = 0; written && col < s.head.size(); ++col)
    written = worksheet_write_string(page, 0, static_cast<lxw_col_t>(col), s.head[col].c_str(), bold) == LXW_NO_ERROR;
  for (std::size_t r = 0; written && r < s.rows.size(); ++r) {
    // The head has row 0, so s.rows[0] goes to row 1.
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (std::size_t col = 0; written && col < s.rows[r].size(); ++col) {
      const text::sheet_cell& c = s.rows[r][col];
      const auto at = static_cast<lxw_col_t>(col);
      lxw_error e = LXW_NO_ERROR;
      switch (c.is) {
        // An empty cell stays blank rather than an empty string.
        case text::sheet_cell::kind::text:
          if (!c.text.empty()) e = worksheet_write_string(page, row, at, c.text.c_str(), nullptr);
          break;
        case text::sheet_cell::kind::whole: e = worksheet_write_number(page, row, at, static_cast<double>(c.number), nullptr); break;
        case text::sheet_cell::kind::money:
          // The number counts hundredths: 12350 is stored as 123.5, and the format shows it as
          // 123.50.
          e = worksheet_write_number(page, row, at, static_cast<double>(c.number) / 100.0, rupees);
          break;
      }
      written = e == LXW_NO_ERROR;
    }
  }
  // Closing writes the file, and frees the workbook whatever became of the rows.
  lxw_error closed = workbook_close(book);
  // A failed cell is reported ahead of a failed close, as it came first.
  if (!written) return store::failure{store::cause::not_saved, path + ": a cell cannot be written"};
  if (closed != LXW_NO_ERROR) return store::failure{store::cause::not_saved, path + ": " + lxw_strerror(closed)};
  return {};
}

}  // namespace exchange
