// A plain-text table with columns as wide as their widest cell, for terminal output.
#ifndef SE_HOST_TEXT_TABLE_H
#define SE_HOST_TEXT_TABLE_H

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace se_host {

// Keeps every row until Print, because a column's width is known only once all its cells are. The
// header is simply the first row, and rows may differ in length.
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) { m_rows.push_back(std::move(header)); }
  void AddRow(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }

  void Print(std::ostream& out, const std::string& indent = "") const {
    std::vector<std::size_t> widths;
    for (const auto& row : m_rows) {
      // Grows to the longest row so far; new columns start at width 0.
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : m_rows) {
      std::string line = indent;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        // Pads to the column width plus a gap of 2, except after a row's last cell, so no padding
        // trails the line.
        if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
      }
      out << line << "\n";
    }
  }

 private:
  std::vector<std::vector<std::string>> m_rows;
};

}  // namespace se_host

#endif  // SE_HOST_TEXT_TABLE_H
