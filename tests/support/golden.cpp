/*
 * Turns screens and grids into plain text and checks a whole screen against a stored golden file.
 * ScreenDump builds its character block from RowText and then adds the two colour blocks, one
 * hexadecimal digit a cell. MatchesGolden compares that dump with the file, or writes the file in
 * update mode. Glyphs, GridGlyphs and GridColours stand apart from the golden files and serve
 * direct comparisons with strings.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/cp437.h"

namespace tunelo::test {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// Binary mode here and in WriteFile keeps newlines untranslated, so the comparison is byte for
// byte.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // An ofstream does not create directories, so the parent, such as golden-actual on a first
  // failure, has to exist before the open.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Picks lines first to first + count - 1, counted from 0; a shorter dump just yields fewer. With 0
// and kScreenRows it gives the characters without the colour blocks.
std::string Lines(const std::string& dump, int first, int count) {
  std::istringstream in(dump);
  std::string line, out;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i >= first && i < first + count) out += line + "\n";
  }
  return out;
}

}  // namespace

std::string RowText(const ui::CellScreen& screen, int row) {
  std::string text;
  for (int c = 0; c < ui::kScreenColumns; ++c) {
    ui::AppendUtf8(text, ui::Cp437ToUnicode(screen.At(row, c).glyph));
  }
  return text;
}

std::string Glyphs(const ui::CellScreen& screen, int row, int column, int count) {
  std::string text;
  // Stops at the right edge, so the result can be shorter than count.
  for (int c = column; c < column + count && c < ui::kScreenColumns; ++c) {
    text += static_cast<char>(screen.At(row, c).glyph);
  }
  return text;
}

std::string GridGlyphs(const ui::CellGrid& grid) {
  std::string text;
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Columns(); ++c) text += static_cast<char>(grid.At(r, c).glyph);
    text += '\n';
  }
  return text;
}

std::string GridColours(const ui::CellGrid& grid) {
  std::string text;
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Columns(); ++c) {
      if (c > 0) text += ' ';
      // The mask keeps the index within the 16 digits. Fore 7 on back 1 gives "71".
      text += kHexLower[grid.At(r, c).fore & 15];
      text += kHexLower[grid.At(r, c).back & 15];
    }
    text += '\n';
  }
  return text;
}

std::string ScreenDump(const ui::CellScreen& screen) {
  std::string dump;
  for (int r = 0; r < ui::kScreenRows; ++r) dump += RowText(screen, r) + "\n";
  dump += "fore:\n";
  for (int r = 0; r < ui::kScreenRows; ++r) {
    for (int c = 0; c < ui::kScreenColumns; ++c) dump += kHex[screen.At(r, c).fore & 15];
    dump += "\n";
  }
  dump += "back:\n";
  for (int r = 0; r < ui::kScreenRows; ++r) {
    for (int c = 0; c < ui::kScreenColumns; ++c) dump += kHex[screen.At(r, c).back & 15];
    dump += "\n";
  }
  return dump;
}

::testing::AssertionResult MatchesGolden(const ui::CellScreen& screen, const std::string& name) {
  const std::filesystem::path golden = std::filesystem::path(TUNELO_GOLDEN_DIR) / (name + ".txt");
  const std::string actual = ScreenDump(screen);
  const char* update = std::getenv("TUNELO_UPDATE_GOLDEN");
  // Only the exact value "1" updates; the old file is then overwritten unread and the check
  // succeeds.
  if (update != nullptr && std::string(update) == "1") {
    WriteFile(golden, actual);
    return ::testing::AssertionSuccess() << "wrote " << golden;
  }
  if (!std::filesystem::exists(golden)) {
    WriteFile(std::filesystem::path("golden-actual") / (name + ".txt"), actual);
    return ::testing::AssertionFailure()
           << "no golden file " << golden << "; run with TUNELO_UPDATE_GOLDEN=1 to write it:\n"
           << Lines(actual, 0, ui::kScreenRows);
  }
  const std::string expected = ReadFile(golden);
  if (expected == actual) return ::testing::AssertionSuccess();
  WriteFile(std::filesystem::path("golden-actual") / (name + ".txt"), actual);
  std::istringstream want(expected), got(actual);
  std::string want_line, got_line;
  int line = 0;
  // Counts the equal leading lines, so line ends as the 0-based index of the first difference.
  while (std::getline(want, want_line) && std::getline(got, got_line) && want_line == got_line) {
    ++line;
  }
  const char* part = line < 25 ? "characters" : line < 51 ? "foreground" : "background";
  int row = line < 25 ? line : line < 51 ? line - 26 : line - 52;
  return ::testing::AssertionFailure()
         << "screen differs from " << golden << " in the " << part << " of row " << row
         << " (actual written to golden-actual/" << name << ".txt)\nexpected: " << want_line
         << "\nactual:   " << got_line << "\nactual screen:\n"
         << Lines(actual, 0, ui::kScreenRows);
}

}  // namespace tunelo::test
