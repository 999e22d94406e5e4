// Saving and loading workbook packages and CSV files through the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/c_api_host/index_hooks.h"

namespace {

namespace fs = std::filesystem;

// Quotes, commas, a line break, non-ASCII text and numbers whose own text is not the shortest.
const char* const kCsv =
    "name,amount,note\n"
    "apple,1.50,\"red, ripe\"\n"
    "banana,007,\"two\nlines\"\n"
    "cherry,-0,\"say \"\"hi\"\"\"\n"
    "Äpfel,1e3,ünïcode\n";

struct Cell {
  int32_t type = SS_VALUE_EMPTY;
  std::string text;
  std::uint64_t numberBits = 0;
  bool boolean = false;
  std::string formula;
  bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "{type " << c.type << ", \"" << c.text << "\", bits " << c.numberBits << ", "
            << c.boolean << ", \"" << c.formula << "\"}";
}

Cell cellAt(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  SS_CellValue v{};
  EXPECT_EQ(ss_get_cell(h, row, col, &v), 0) << ss_get_last_error(h);
  Cell c;
  c.type = v.type;
  c.text = v.text;
  if (v.type == SS_VALUE_NUMBER) std::memcpy(&c.numberBits, &v.number, sizeof v.number);
  c.boolean = v.type == SS_VALUE_BOOLEAN && v.boolean;
  if (v.has_formula) c.formula = v.formula;
  return c;
}

// A byte order mark and the text in UTF-16 of that byte order.
std::string utf16File(std::string_view utf8, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : tablarium::platform::utf8ToUtf16(utf8)) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    bytes += little ? lo : hi;
    bytes += little ? hi : lo;
  }
  return bytes;
}

// Every cell of the used range, row-major, with the range's size in front.
std::vector<Cell> allCells(SpreadsheetWrapper* h) {
  SS_Range used{};
  EXPECT_EQ(ss_get_used_range(h, &used), 0) << ss_get_last_error(h);
  std::vector<Cell> cells;
  Cell size;
  size.text = std::to_string(used.end_row) + "x" + std::to_string(used.end_col);
  cells.push_back(size);
  for (int32_t r = 0; r <= used.end_row; ++r)
    for (int32_t c = 0; c <= used.end_col; ++c) cells.push_back(cellAt(h, r, c));
  return cells;
}

std::string readBytes(const std::string& path) {
  return tablarium::platform::readWholeFile(tablarium::platform::pathFromUtf8(path));
}

// Lines end as a save on this system ends them.
#if defined(_WIN32)
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

class CApiFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    dir = fs::temp_directory_path() /
          ("tablarium_files_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    csv = path("table.csv");
    std::ofstream(csv, std::ios::binary) << kCsv;
    h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_load_file(h, csv.c_str()), 0) << ss_get_last_error(h);
  }
  void TearDown() override {
    ss_destroy(h);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Edits that a save must carry: a new text, a number without a short exact text, a formula.
  void edit() {
    ASSERT_EQ(ss_set_cell_text(h, 1, 2, "edited, \"quoted\""), 0);
    ASSERT_EQ(ss_set_cell_number(h, 2, 1, 0.1 + 0.2), 0);
    ASSERT_EQ(ss_set_cell_number(h, 5, 3, -1234.5e-7), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 6, 0, "=1+2"), 0);
  }

  fs::path dir;
  std::string csv;
  SpreadsheetWrapper* h = nullptr;
};

TEST_F(CApiFiles, PackageSaveLoadsBackEveryCell) {
  edit();
  const std::vector<Cell> before = allCells(h);
  ASSERT_EQ(ss_save_file(h, path("book").c_str()), 0) << ss_get_last_error(h);
  const std::string book = path("book.nxl");
  ASSERT_TRUE(fs::is_regular_file(book));

  SS_FileInfo info{};
  ASSERT_EQ(ss_get_file_info(h, book.c_str(), &info), 0) << ss_get_last_error(h);
  EXPECT_EQ(info.sheet_count, 1);
  EXPECT_STREQ(info.version, "1.0");

  // Into a new handle and over the table it was saved from: the same cells, nothing to undo.
  SpreadsheetWrapper* other = ss_create();
  for (SpreadsheetWrapper* target : {other, h}) {
    ASSERT_EQ(ss_load_file(target, book.c_str()), 0) << ss_get_last_error(target);
    EXPECT_STREQ(ss_get_last_error(target), "");
    EXPECT_EQ(allCells(target), before);
    EXPECT_EQ(ss_can_undo(target), 0);
  }
  // The loaded table is live: edits and undo work on it.
  ASSERT_EQ(ss_set_cell_text(other, 0, 0, "changed"), 0);
  EXPECT_EQ(cellAt(other, 0, 0).text, "changed");
  ASSERT_EQ(ss_undo(other), 0);
  EXPECT_EQ(allCells(other), before);
  ss_destroy(other);
}

TEST_F(CApiFiles, CsvSaveLoadsBackEveryCell) {
  edit();
  const std::vector<Cell> before = allCells(h);
  const std::string out = path("out.csv");
  ASSERT_EQ(ss_save_csv(h, out.c_str()), 0) << ss_get_last_error(h);
  SpreadsheetWrapper* other = ss_create();
  ASSERT_EQ(ss_load_file(other, out.c_str()), 0) << ss_get_last_error(other);
  const std::vector<Cell> after = allCells(other);
  // A CSV keeps no formula: the cell comes back as the text of the formula's value.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].formula.empty()) {
      EXPECT_EQ(after[i], before[i]) << "cell " << i;
    } else {
      EXPECT_EQ(after[i].text, before[i].text) << "cell " << i;
      EXPECT_EQ(after[i].formula, "");
    }
  }
  ss_destroy(other);
}

// A saved row of empty fields stays a record, written as its fields, and not an empty line that
// many readers skip; blank lines above the header stay blank, so that the header is found where
// it was. Empty rows below the last row holding anything are not written.
TEST_F(CApiFiles, EmptyRowsAreSavedAsTheirFields) {
  const std::string& end = kLineEnd;
  const auto text = [&](std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) out += line + end;
    return out;
  };
  struct Case {
    const char* name;
    std::string file;
    SS_Range edit;  // the cell typed over with "E"
    std::string saved;
  };
  const Case cases[] = {
      {"a row of empty fields",
       text({"a,b,c", "1,,", ",,", "x,y,z"}),
       {3, 2, 3, 2},
       text({"a,b,c", "1,,", ",,", "x,y,E"})},
      {"an empty line inside",
       text({"a,b", "1,2", "", "3,4"}),
       {0, 0, 0, 0},
       text({"E,b", "1,2", ",", "3,4"})},
      {"blank lines above the header",
       text({"", "", "id,v", "1,x"}),
       {3, 1, 3, 1},
       text({"", "", "id,v", "1,E"})},
      {"rows of empty fields above the data",
       text({",,", ",,", "1,x,y"}),
       {2, 2, 2, 2},
       text({",,", ",,", "1,x,E"})},
      {"empty rows at the end", text({"a,b", "1,2", ",", ""}), {1, 0, 1, 0}, text({"a,b", "E,2"})},
      {"only empty rows", text({",,", ",,"}), {1, 1, 1, 1}, text({",", ",E"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadsheetWrapper* t = ss_create();
    const std::string source = path("empty_rows.csv");
    std::ofstream(source, std::ios::binary) << c.file;
    ASSERT_EQ(ss_load_file(t, source.c_str()), 0) << ss_get_last_error(t);
    ASSERT_EQ(ss_set_cell_text(t, c.edit.start_row, c.edit.start_col, "E"), 0);
    const std::string out = path("empty_rows_saved.csv");
    ASSERT_EQ(ss_save_csv(t, out.c_str()), 0) << ss_get_last_error(t);
    EXPECT_EQ(readBytes(out), c.saved);
    ss_destroy(t);
  }
}

// The rows a filter leaves are written as a whole save writes them: blanks around a field, its
// quotes and the platform's line end, also after a column was moved.
TEST_F(CApiFiles, VisibleRowsAreTheirLinesOfAWholeSave) {
  const std::string& end = kLineEnd;
  const std::string header = "id,name,city" + end;
  const std::string lines[] = {"1,Ann ,Paris " + end, "2, Bob,Rome" + end,
                               "3,\"  Cy  \",Oslo" + end};
  const std::string source = path("blanks.csv");
  std::ofstream(source, std::ios::binary) << header << lines[0] << lines[1] << lines[2];
  ASSERT_EQ(ss_load_file(h, source.c_str()), 0) << ss_get_last_error(h);
  const std::string whole = path("whole.csv");
  ASSERT_EQ(ss_save_csv(h, whole.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readBytes(whole), readBytes(source));
  const std::string shown = path("shown.csv");
  ASSERT_EQ(ss_save_csv_visible(h, shown.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readBytes(shown), readBytes(source));
  for (int k = 0; k < 3; ++k) {
    const char* pattern[] = {"Paris", "Rome", "Oslo"};
    ASSERT_EQ(ss_filter_apply_pattern(h, 2, pattern[k]), 0) << ss_get_last_error(h);
    ASSERT_EQ(ss_save_csv_visible(h, shown.c_str()), 0) << ss_get_last_error(h);
    EXPECT_EQ(readBytes(shown), header + lines[k]) << pattern[k];
  }
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  ASSERT_EQ(ss_move_column(h, 2, 0), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_save_csv_visible(h, shown.c_str()), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_save_csv(h, whole.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readBytes(shown), readBytes(whole));
  EXPECT_TRUE(readBytes(whole).starts_with("city,id,name" + end)) << readBytes(whole);
}

// A workbook of several sheets written by the engine itself: every sheet, its name and place,
// its cells and the named ranges survive a load and a save through the interface; the first
// sheet is the one the interface shows.
TEST_F(CApiFiles, EverySheetOfAPackageIsKept) {
  using namespace tablarium;
  const std::vector<std::string> names{"First", "Second_sheet", "Third"};
  const std::string written = path("three.nxl");
  {
    Spreadsheet book;
    ASSERT_TRUE(book.getSheetService().renameSheet(0, names[0]).isOk());
    ASSERT_TRUE(book.createSheet(names[1]).isOk());
    ASSERT_TRUE(book.createSheet(names[2]).isOk());
    for (std::size_t s = 0; s < names.size(); ++s) {
      Sheet* sheet = book.getSheet(s).value();
      for (std::uint64_t r = 0; r < 3; ++r)
        ASSERT_TRUE(
            sheet->setCellValue(CellAddress(r, s), CellValue(names[s] + std::to_string(r))).isOk());
    }
    ASSERT_TRUE(book.addNamedRange("Totals", "B1:B3"));
    ASSERT_TRUE(book.saveWorkbook(written).isOk());
  }

  ASSERT_EQ(ss_load_file(h, written.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(cellAt(h, 2, 0).text, "First2");
  EXPECT_EQ(cellAt(h, 0, 1).type, SS_VALUE_EMPTY);  // Second_sheet's cells stay on their sheet

  const std::string resaved = path("again.nxl");
  ASSERT_EQ(ss_save_file(h, resaved.c_str()), 0) << ss_get_last_error(h);
  PersistenceService reader;
  Result<LoadedWorkbook> back = reader.load(resaved);
  ASSERT_TRUE(back.isOk()) << back.error().message;
  ASSERT_EQ(back.value().sheets.size(), names.size());
  for (std::size_t s = 0; s < names.size(); ++s) {
    const Sheet& sheet = *back.value().sheets[s];
    EXPECT_EQ(sheet.getName(), names[s]);
    for (std::uint64_t r = 0; r < 3; ++r)
      EXPECT_EQ(sheet.getCellValue(CellAddress(r, s)).asText(), names[s] + std::to_string(r));
    EXPECT_EQ(sheet.getUsedRange().end.col.value(), s);
  }
  EXPECT_EQ(back.value().namedRanges, (std::vector<NamedRangeRecord>{{"Totals", "B1:B3"}}));
}

// The loaded table comes with its column index ready, not waiting for a rebuild; the typed
// columns the package holds no index for are indexed in the background after the load.
TEST_F(CApiFiles, ColumnIndexesComeBackFromThePackage) {
  ASSERT_EQ(ss_build_column_index(h, 0), 0) << ss_get_last_error(h);
  const std::string book = path("indexed.nxl");
  ASSERT_EQ(ss_save_file(h, book.c_str()), 0) << ss_get_last_error(h);

  SpreadsheetWrapper* other = ss_create();
  ASSERT_EQ(ss_load_file(other, book.c_str()), 0) << ss_get_last_error(other);
  EXPECT_EQ(ss_has_column_index(other, 0), 1);
  int32_t dirty = -1, fuzzy = -1;
  ASSERT_EQ(ss_test_index_state(other, 0, &dirty, &fuzzy), 0);
  EXPECT_EQ(dirty, 0);
  for (int i = 0; i < 2000 && ss_is_index_rebuilding(other) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ss_is_index_rebuilding(other), 0);
  for (int32_t c = 1; c < 3; ++c) EXPECT_EQ(ss_has_column_index(other, c), 1) << c;
  ss_destroy(other);
}

// What belonged to the table a package replaces goes with it: filtered rows and find-next hits.
TEST_F(CApiFiles, PackageLoadForgetsTheOldTablesViewAndHits) {
  SS_SearchOptions options{};
  options.start_row = options.start_col = options.end_row = options.end_col = -1;
  SS_SearchHit hit{};
  ASSERT_EQ(ss_find_next(h, "cherry", 0, 0, &options, &hit), 0) << ss_get_last_error(h);
  ASSERT_EQ(hit.row, 3);

  SpreadsheetWrapper* writer = ss_create();
  for (int32_t r = 0; r < 6; ++r)
    ASSERT_EQ(ss_set_cell_text(writer, r, 0, r == 5 ? "cherry" : "other"), 0);
  const std::string book = path("other.nxl");
  ASSERT_EQ(ss_save_file(writer, book.c_str()), 0) << ss_get_last_error(writer);
  ss_destroy(writer);

  ASSERT_EQ(ss_filter_apply_pattern(h, 0, "apple"), 0) << ss_get_last_error(h);
  SS_FilterStats stats{};
  ASSERT_EQ(ss_filter_get_stats(h, &stats), 0);
  ASSERT_LT(stats.visible_rows, stats.total_rows);

  ASSERT_EQ(ss_load_file(h, book.c_str()), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_filter_get_stats(h, &stats), 0);
  EXPECT_FALSE(stats.any_filter_active);
  EXPECT_EQ(ss_logical_to_physical_row(h, 5), 5);
  ASSERT_EQ(ss_find_next(h, "cherry", 0, 0, &options, &hit), 0) << ss_get_last_error(h);
  EXPECT_EQ(hit.row, 5);
  EXPECT_EQ(hit.column, 0);
}

// A load that fails leaves the table as it was and says why.
TEST_F(CApiFiles, FailedLoadKeepsTheTable) {
  const std::vector<Cell> before = allCells(h);
  {
    std::ofstream(path("text.nxl"), std::ios::binary) << "not an archive";
    // Two sheets of one name: the workbook could tell them apart by position only.
    tablarium::Sheet a("Twin"), b("Twin");
    ASSERT_TRUE(a.setCellValue(tablarium::CellAddress(0, 0), tablarium::CellValue(1.0)).isOk());
    tablarium::PersistenceService writer;
    ASSERT_TRUE(writer.save(tablarium::PackageWorkbook{{&a, &b}, {}}, path("twins.nxl")).isOk());
    // "a,b" and a line end in UTF-16, little and big endian, each after its byte order mark.
    std::ofstream(path("utf16le.csv"), std::ios::binary) << std::string(
        "\xFF\xFE"
        "a\0,\0b\0\n\0",
        10);
    std::ofstream(path("utf16be.csv"), std::ios::binary) << std::string(
        "\xFE\xFF"
        "\0a\0,\0b\0\n",
        10);
  }
  struct Case {
    std::string file;
    int32_t code;
    std::string messageStart;
  };
  const std::vector<Case> cases{
      {path("missing.nxl"), -5, "File not found: " + path("missing.nxl")},
      {path("text.nxl"), -5, "Invalid or corrupted NXL file. Not a valid ZIP archive: "},
      {path("twins.nxl"), -5, "Failed to add sheet: Twin"},
      {path("table.NXL"), -5, "Unsupported file format: .NXL. Supported: .csv, .nxl"},
      {path("missing.csv"), -4, "File not found: " + path("missing.csv")},
      {path("utf16le.csv"), SS_ERROR_PARSE_ERROR,
       "Failed to import CSV: utf16le.csv is UTF-16; save it as UTF-8 and open it again"},
      {path("utf16be.csv"), SS_ERROR_PARSE_ERROR,
       "Failed to import CSV: utf16be.csv is UTF-16; save it as UTF-8 and open it again"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ss_load_file(h, c.file.c_str()), c.code) << c.file;
    EXPECT_EQ(ss_get_last_error_code(h), c.code) << c.file;
    EXPECT_EQ(std::string(ss_get_last_error(h)).rfind(c.messageStart, 0), 0u)
        << c.file << ": " << ss_get_last_error(h);
    EXPECT_EQ(allCells(h), before) << c.file;
  }
}

// A background load that fails keeps its reason on the operation: calls on the handle after the
// failure (a host drawing the table it still shows) replace the handle's last error.
TEST_F(CApiFiles, FailedBackgroundLoadKeepsItsReason) {
  const std::string utf16 = path("utf16.csv");
  std::ofstream(utf16, std::ios::binary) << std::string(
      "\xFF\xFE"
      "a\0,\0b\0\n\0",
      10);
  const std::vector<Cell> before = allCells(h);
  SS_LoadParams params{};
  params.path = utf16.c_str();
  params.flags = SS_LOAD_BUILD_INDEXES;
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ss_async_get_result(op), SS_ERROR_PARSE_ERROR);
  EXPECT_EQ(allCells(h), before);
  EXPECT_STREQ(ss_get_last_error(h), "");
  char reason[512] = "unset";
  ASSERT_EQ(ss_async_get_error(op, reason, sizeof reason), 0);
  EXPECT_STREQ(reason,
               "Failed to import CSV: utf16.csv is UTF-16; save it as UTF-8 and open it again");
  // Cut to a small buffer, NUL-terminated.
  char small[8];
  ASSERT_EQ(ss_async_get_error(op, small, sizeof small), 0);
  EXPECT_STREQ(small, "Failed ");
  EXPECT_EQ(ss_async_get_error(op, nullptr, 8), SS_ERROR_NULL_POINTER);
  EXPECT_EQ(ss_async_get_error(op, small, 0), SS_ERROR_NULL_POINTER);
  ss_async_destroy(op);
  EXPECT_EQ(ss_async_get_error(nullptr, nullptr, 0), SS_ERROR_NULL_POINTER);

  // A load that works gives no reason.
  params.path = csv.c_str();
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ss_async_get_result(op), 0);
  ASSERT_EQ(ss_async_get_error(op, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "");
  ss_async_destroy(op);
}

// The stamps the saves and the background load give describe the file as they wrote or read
// it, the same stamp the file gives when read whole; a failed write or load gives none.
TEST_F(CApiFiles, SavesAndLoadsStampWhatTheyWroteAndRead) {
  edit();
  const std::string out = path("stamped.csv");
  SS_FileStamp read{};
  const auto same = [](const SS_FileStamp& a, const SS_FileStamp& b) {
    return a.exists == b.exists && a.crc32 == b.crc32 && a.size == b.size && a.time == b.time;
  };
  for (const bool visible : {false, true}) {
    SS_FileStamp written{};
    ASSERT_EQ(visible ? ss_save_csv_visible_stamped(h, out.c_str(), &written)
                      : ss_export_csv_stamped(h, out.c_str(), &written),
              0)
        << ss_get_last_error(h);
    ASSERT_EQ(ss_file_stamp(out.c_str(), &read), 0);
    EXPECT_EQ(written.exists, 1) << visible;
    EXPECT_EQ(written.size, readBytes(out).size()) << visible;
    EXPECT_TRUE(same(written, read)) << visible;
    EXPECT_EQ(ss_file_changed(out.c_str(), &written), 0) << visible;
    SS_FileStamp failed{1, 1, 1, 1};
    const std::string nowhere = path("no/such/dir/x.csv");
    EXPECT_NE(visible ? ss_save_csv_visible_stamped(h, nowhere.c_str(), &failed)
                      : ss_export_csv_stamped(h, nowhere.c_str(), &failed),
              0);
    EXPECT_EQ(failed.exists, 0) << visible;
  }

  const std::string utf16 = path("utf16.csv");
  std::ofstream(utf16, std::ios::binary) << std::string(
      "\xFF\xFE"
      "a\0\n\0",
      6);
  for (const std::string& file : {out, utf16}) {
    SS_LoadParams params{};
    params.path = file.c_str();
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
    while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SS_FileStamp loaded{};
    ASSERT_EQ(ss_load_file_stamp(op, &loaded), 0);
    ASSERT_EQ(ss_file_stamp(file.c_str(), &read), 0);
    if (file == out) {
      EXPECT_EQ(ss_async_get_result(op), 0);
      EXPECT_TRUE(same(loaded, read));
    } else {
      EXPECT_NE(ss_async_get_result(op), 0);
      EXPECT_EQ(loaded.exists, 0);
    }
    EXPECT_EQ(ss_load_file_stamp(op, nullptr), SS_ERROR_NULL_POINTER);
    ss_async_destroy(op);
  }
  EXPECT_EQ(ss_load_file_stamp(nullptr, &read), SS_ERROR_NULL_POINTER);
}

// A CSV write says how far it is to another thread while it runs, rising, and nothing once it
// ended; both writers, whole and visible rows.
TEST_F(CApiFiles, SaveProgressRisesWhileAWriteRunsAndIsGoneAfter) {
  const std::string big = path("big.csv");
  {
    std::ofstream file(big, std::ios::binary);
    file << "id,name,amount\n";
    for (int r = 0; r < 60000; ++r) file << r << ",name " << r << "," << r * 3 << ".25\n";
  }
  ASSERT_EQ(ss_load_file(h, big.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_save_progress(nullptr), -1);
  EXPECT_EQ(ss_save_progress(h), -1);
  const std::string out = path("progress.csv");
  for (const bool visible : {false, true}) {
    // The samples are taken as fast as the thread runs; a loaded machine may leave it no turn
    // during one write, so a few writes are tried before a running write counts as unseen.
    bool seenRunning = false;
    for (int attempt = 0; attempt < 5 && !seenRunning; ++attempt) {
      std::atomic<bool> writing{true};
      std::vector<double> samples;
      std::thread watcher([&] {
        while (writing.load()) samples.push_back(ss_save_progress(h));
      });
      const int rc = visible ? ss_save_csv_visible(h, out.c_str()) : ss_export_csv(h, out.c_str());
      writing = false;
      watcher.join();
      ASSERT_EQ(rc, 0) << ss_get_last_error(h);
      EXPECT_EQ(ss_save_progress(h), -1) << visible;
      double last = -1;
      for (const double p : samples) {
        if (p < 0) continue;  // before the write began or after it ended
        ASSERT_LE(p, 1.0);
        EXPECT_GE(p, last) << visible;
        last = p;
        seenRunning = seenRunning || p > 0;  // rows were counted as they went out
      }
    }
    EXPECT_TRUE(seenRunning) << visible;
  }
  // A failed write leaves none running either.
  EXPECT_NE(ss_export_csv(h, path("no/such/dir/x.csv").c_str()), 0);
  EXPECT_EQ(ss_save_progress(h), -1);
}

// A save that cannot write reports why through the last error, keeps the file that was there
// and changes nothing in the table.
TEST_F(CApiFiles, FailedSaveKeepsTheOldFile) {
  const std::string book = path("book.nxl");
  ASSERT_EQ(ss_save_file(h, book.c_str()), 0) << ss_get_last_error(h);
  const std::string saved = readBytes(book);
  edit();
  const std::vector<Cell> edited = allCells(h);

  // Below a file as if it were a folder, and into a folder that does not exist.
  for (const std::string& bad : {book + "/inner.nxl", path("no_folder/book.nxl")}) {
    EXPECT_EQ(ss_save_file(h, bad.c_str()), -5) << bad;
    EXPECT_EQ(ss_get_last_error_code(h), -5);
    EXPECT_STRNE(ss_get_last_error(h), "") << bad;
    EXPECT_EQ(readBytes(book), saved);
    EXPECT_EQ(allCells(h), edited);
  }
  EXPECT_FALSE(fs::exists(path("no_folder")));
  // Only the package is left in the folder: no temporary file stays behind.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"book.nxl", "table.csv"}));

  // The error clears with the next call that works, and the table saves as edited.
  ASSERT_EQ(ss_save_file(h, book.c_str()), 0) << ss_get_last_error(h);
  EXPECT_STREQ(ss_get_last_error(h), "");
  SpreadsheetWrapper* other = ss_create();
  ASSERT_EQ(ss_load_file(other, book.c_str()), 0) << ss_get_last_error(other);
  EXPECT_EQ(allCells(other), edited);
  ss_destroy(other);
}

// A save over a file marked read-only is refused before anything changes: the file keeps its
// bytes and its mark, and the temporary file an earlier killed write left beside it stays (a
// write that is allowed tidies it). Every save asks the same question the window asks.
TEST_F(CApiFiles, RefusedSaveOfAReadOnlyFileLeavesItAndItsLeftovers) {
  const std::string target = path("locked.csv");
  const std::string leftover = path(".locked.csv.0123abcd.tmp");
  std::ofstream(target, std::ios::binary) << "old\n";
  std::ofstream(leftover, std::ios::binary) << "partial";
  constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(target, kWrite, fs::perm_options::remove);
  edit();
  const std::pair<const char*, int32_t (*)(SpreadsheetWrapper*, const char*)> saves[] = {
      {"ss_export_csv", ss_export_csv},
      {"ss_save_csv", ss_save_csv},
      {"ss_save_csv_visible", ss_save_csv_visible},
  };
  for (const auto& [name, save] : saves) {
    EXPECT_EQ(save(h, target.c_str()), -5) << name;
    EXPECT_NE(std::string(ss_get_last_error(h)).find("read-only"), std::string::npos)
        << name << ": " << ss_get_last_error(h);
    EXPECT_EQ(readBytes(target), "old\n") << name;
    EXPECT_EQ(readBytes(leftover), "partial") << name;
  }
  EXPECT_EQ(ss_file_may_replace(target.c_str()), SS_REPLACE_READ_ONLY);
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(ss_file_may_replace(target.c_str()), SS_REPLACE_MAY);
  ASSERT_EQ(ss_export_csv(h, target.c_str()), 0) << ss_get_last_error(h);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_NE(readBytes(target), "old\n");

  fs::create_directories(dir / "folder");
  EXPECT_EQ(ss_file_may_replace(path("missing.csv").c_str()), SS_REPLACE_MAY);
  EXPECT_EQ(ss_file_may_replace(path("folder").c_str()), SS_REPLACE_FOLDER);
  EXPECT_EQ(ss_file_may_replace(nullptr), -1);
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// A file that is not UTF-8 keeps its bytes in the table (an unedited save writes them back
// unchanged), and every text the interface hands out is valid UTF-8, each invalid byte shown as
// U+FFFD.
TEST_F(CApiFiles, TextsOfAFileThatIsNotUtf8ComeOutValid) {
  const std::string& nl = kLineEnd;
  // A valid e-acute, a stray continuation, a cut sequence.
  const std::string bytes = "a,b" + nl + "\xff\xfe,caf\xe9" + nl + "\xc3\xa9\x80,x\xc3(y" + nl;
  const std::string file = path("latin.csv");
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(ss_load_file(h, file.c_str()), 0) << ss_get_last_error(h);
  const std::string rep = "\xEF\xBF\xBD";
  const std::vector<std::string> expected = {
      "a", "b", rep + rep, "caf" + rep, "\xC3\xA9" + rep, "x" + rep + "(y"};

  SS_Range all{0, 0, 2, 1};
  SS_CellValue values[6]{};
  int32_t n = 0;
  ASSERT_EQ(ss_get_range_values(h, &all, values, 6, &n), 0);
  ASSERT_EQ(n, 6);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_TRUE(isUtf8(values[i].text)) << i;
    EXPECT_EQ(values[i].text, expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(cellAt(h, i / 2, i % 2).text, expected[static_cast<std::size_t>(i)]) << i;
  }
  SS_SearchHit hits[4]{};
  ASSERT_EQ(ss_find_all(h, "caf", nullptr, hits, 4, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(hits[0].text), "caf" + rep);
  // The buffer a formatted text needs is that of its valid form.
  char formatted[8];
  EXPECT_EQ(ss_get_cell_formatted(h, 1, 1, formatted, 6), SS_ERROR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(ss_get_last_error(h), "Buffer too small. Need 7 bytes, have 6");
  ASSERT_EQ(ss_get_cell_formatted(h, 1, 1, formatted, 7), 0);
  EXPECT_EQ(std::string(formatted), "caf" + rep);
  // Text the caller sent, repeated in an error, is made valid too.
  EXPECT_NE(ss_load_file(h, path("gone\xff.csv").c_str()), 0);
  EXPECT_TRUE(isUtf8(ss_get_last_error(h))) << ss_get_last_error(h);

  const std::string out = path("latin_out.csv");
  ASSERT_EQ(ss_save_csv(h, out.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readBytes(out), bytes);
}

// A file is refused as UTF-16 only when the bytes after its mark read as UTF-16 text; every
// other file opens, and what a save writes of it opens again with the same cells: a first cell
// starting with a UTF-16 mark is quoted, by the whole-table and the shown-rows save alike.
TEST_F(CApiFiles, ASavedFileAlwaysOpensAgain) {
  using namespace std::string_literals;
  const std::string& nl = kLineEnd;
  struct Case {
    const char* name;
    std::string bytes;
    bool utf16;
    std::string saved;  // what the whole-table save writes, where checked
  };
  std::vector<Case> cases = {
      {"a quote before bytes not UTF-8", "\"\xFF\xFE\xFD", false, "\"\xFF\xFE\xFD\"" + nl},
      {"the file an earlier save wrote of it", "\xFF\xFE\xFD\n", false, "\"\xFF\xFE\xFD\"" + nl},
      {"one-byte code page",
       "\xFF\xFE"
       "ab,c\n",
       false,
       "\"\xFF\xFE"
       "ab\",c" +
           nl},
      {"blanks after a field starting with a mark",
       "\xFF\xFE"
       "ab  ,c\n",
       false, ""},
      {"one-byte code page, even length",
       "\xFF\xFE"
       "ab,cd\n",
       false, ""},
      {"big endian mark, then ASCII",
       "\xFE\xFF"
       "hello, x \n",
       false,
       "\"\xFE\xFF"
       "hello\", x " +
           nl},
      {"UTF-16LE with a pair", "\xFF\xFE\x2D\x4E,\0\x3D\xD8\x00\xDE\n\0"s, true, ""},
      {"the mark alone", "\xFF\xFE", true, ""},
      {"UTF-16LE with a stray last byte", utf16File("name,city\r\nÅsa,Malmö\r\n", true) + "\n",
       true, ""},
      {"UTF-16BE with a stray last byte", utf16File("name,city\r\nÅsa,Malmö\r\n", false) + "\n",
       true, ""},
      {"UTF-16LE without an ASCII unit", utf16File("Привет", true), true, ""},
      {"UTF-16BE without an ASCII unit, a stray last byte", utf16File("Москва", false) + "\x0A",
       true, ""},
      {"one-byte code page, the mark and a line end", "\xFF\xFE\n", false, ""},
      {"one-byte code page with an end-of-file byte",
       "\xFF\xFE"
       "abc\x1A,d\n",
       false, ""},
      // Code-page texts (Windows-1252, Windows-1251) that begin with the bytes of a mark.
      {"Latin code page",
       "\xFF\xFE"
       "caf\xE9,na\xEFve\r\n\xE9t\xE9,\xE0 la\r\n",
       false, ""},
      {"Latin code page, big endian mark", "\xFE\xFF\xE9t\xE9,\xE0\n", false, ""},
      {"Cyrillic code page", "\xFF\xFE\xEC\xE8\xF0,\xE4\xEE\xEC\n", false, ""},
      {"code page, one letter between tabs",
       "\xFF\xFE"
       "x\ty\tz\n",
       false, ""},
      {"UTF-16LE accented letters without an ASCII unit", utf16File("éàüößçñ", true), true, ""},
      {"UTF-16BE accented letters without an ASCII unit", utf16File("éàüößçñ", false), true, ""},
  };
  // Scripts whose high byte is a tab or a line end, without an ASCII unit, in both byte orders.
  for (const char* text : {"नमस्ते", "বাংলা", "ਪੰਜਾਬੀ", "ગુજરાતી", "മലയാളം", "ശ്രീ‍",
                           "ශ්‍රීලංකා"}) {
    cases.push_back({text, utf16File(text, true), true, ""});
    cases.push_back({text, utf16File(text, false), true, ""});
  }
  for (const Case& c : cases) {
    const std::string file = path("mark.csv");
    std::ofstream(file, std::ios::binary) << c.bytes;
    const int32_t code = ss_load_file(h, file.c_str());
    if (c.utf16) {
      EXPECT_EQ(code, SS_ERROR_PARSE_ERROR) << c.name;
      EXPECT_NE(std::string(ss_get_last_error(h)).find("mark.csv is UTF-16; save it as UTF-8"),
                std::string::npos)
          << c.name << ": " << ss_get_last_error(h);
      continue;
    }
    ASSERT_EQ(code, 0) << c.name << ": " << ss_get_last_error(h);
    const std::vector<Cell> opened = allCells(h);
    const std::string whole = path("whole.csv");
    const std::string shown = path("shown.csv");
    ASSERT_EQ(ss_save_csv(h, whole.c_str()), 0) << c.name << ": " << ss_get_last_error(h);
    ASSERT_EQ(ss_save_csv_visible(h, shown.c_str()), 0) << c.name << ": " << ss_get_last_error(h);
    const std::string saved = readBytes(whole);
    if (!c.saved.empty()) {
      EXPECT_EQ(saved, c.saved) << c.name;
    }
    EXPECT_EQ(readBytes(shown), saved) << c.name;
    // Reopened, the cells are those opened, to the byte: a second save writes the same file.
    SpreadsheetWrapper* other = ss_create();
    ASSERT_EQ(ss_load_file(other, whole.c_str()), 0) << c.name << ": " << ss_get_last_error(other);
    EXPECT_EQ(allCells(other), opened) << c.name;
    const std::string again = path("again.csv");
    ASSERT_EQ(ss_save_csv(other, again.c_str()), 0) << c.name;
    EXPECT_EQ(readBytes(again), saved) << c.name;
    ss_destroy(other);
  }

  // A formula's value in the first cell is quoted the same way.
  const std::string file = path("formula.csv");
  std::ofstream(file, std::ios::binary) << "x,\xFF\xFEq\n";
  ASSERT_EQ(ss_load_file(h, file.c_str()), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_set_cell_formula(h, 0, 0, "=B1"), 0) << ss_get_last_error(h);
  const std::string out = path("formula_out.csv");
  ASSERT_EQ(ss_save_csv(h, out.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readBytes(out), "\"\xFF\xFEq\",\xFF\xFEq" + nl);
  SpreadsheetWrapper* other = ss_create();
  ASSERT_EQ(ss_load_file(other, out.c_str()), 0) << ss_get_last_error(other);
  EXPECT_EQ(cellAt(other, 0, 0).text, cellAt(h, 0, 1).text);
  ss_destroy(other);
}

// The detected type of a column is that of its data rows: the header row holds texts.
TEST_F(CApiFiles, HeaderCellsAreTexts) {
  std::string bytes = "name,is_member,score\n";
  for (int i = 0; i < 4; ++i)
    bytes += "p" + std::to_string(i) + (i % 2 ? ",true," : ",false,") + std::to_string(i) + "\n";
  const std::string file = path("members.csv");
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(ss_load_file(h, file.c_str()), 0) << ss_get_last_error(h);
  SS_Range top{0, 1, 1, 1};
  SS_CellValue values[2]{};
  int32_t n = 0;
  ASSERT_EQ(ss_get_range_values(h, &top, values, 2, &n), 0);
  EXPECT_EQ(values[0].type, SS_VALUE_TEXT);
  EXPECT_STREQ(values[0].text, "is_member");
  EXPECT_EQ(values[1].type, SS_VALUE_BOOLEAN);
  EXPECT_FALSE(values[1].boolean);
}

}  // namespace
