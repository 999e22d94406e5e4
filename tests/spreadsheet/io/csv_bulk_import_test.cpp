#include "spreadsheet/io/csv_bulk_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io_test_util.h"
#include "platform/log.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "tests/support/test_scale.h"

namespace tablarium {
namespace {

// Keeps every stored row and checks that batches arrive in order on one thread.
class RecordingSink : public ImportSink {
 public:
  void begin(std::uint64_t) override { ++begun; }
  void storeBatch(ConvertedBatch& batch) override {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    if (!rows.empty()) {
      EXPECT_EQ(batch.firstRow(), nextRow);
    }
    batch.forEachRow([&](std::uint64_t row, std::span<CellValue> values) {
      std::vector<CellValue>& out = rows[row];
      out.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
      nextRow = row + 1;
    });
    startColumn = batch.startColumn();
    ++batches;
    if (throwOnBatch == batches) throw std::runtime_error("disk full");
  }
  void finish() noexcept override { ++finished; }

  std::string text(std::uint64_t row, std::size_t col) const {
    const auto it = rows.find(row);
    if (it == rows.end() || col >= it->second.size()) return "<none>";
    return it->second[col].toString();
  }

  std::thread::id owner = std::this_thread::get_id();
  std::map<std::uint64_t, std::vector<CellValue>> rows;
  std::uint64_t nextRow = 0;
  std::uint64_t startColumn = 0;
  int batches = 0;
  int begun = 0;
  int finished = 0;
  int throwOnBatch = 0;
};

struct ProgressCall {
  std::int32_t processed, total;
  float fraction;
  std::string message;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << "(" << c.processed << ", " << c.total << ", " << c.fraction << ", " << c.message
            << ")";
}

struct ProgressLog {
  std::vector<ProgressCall> calls;
  std::atomic<std::uint8_t>* cancelOnFirstCall = nullptr;

  static void record(void* ctx, std::int32_t processed, std::int32_t total, float fraction,
                     std::string_view message) {
    auto* self = static_cast<ProgressLog*>(ctx);
    self->calls.push_back({processed, total, fraction, std::string(message)});
    if (self->cancelOnFirstCall) self->cancelOnFirstCall->store(1);
  }
  ImportProgressCallback callback() { return {&ProgressLog::record, this}; }
};

std::string numberedLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i) + ",row " + std::to_string(i) + "\n";
  return s;
}

TEST(CsvBulkImport, QuotingBlankLinesBomAndCrlf) {
  platform::ScopedLogCapture quiet;
  RecordingSink sink;
  const BulkImportStats stats =
      CsvBulkImporter::run(testing::fixturePath("quoting.csv"), sink, BulkImportOptions{});
  // Empty lines keep their rows, with nothing in them; a line of blanks is one empty field that
  // keeps its blanks; blanks inside quotes are kept.
  const std::vector<std::vector<std::string>> expected = {
      {},
      {""},
      {"name", "note", "qty"},
      {"Smith, John", "said \"hi\"", "3"},
      {},
      {"plain", "two\r\nlines", "4"},
      {"x", "", "5"},
      {"a", "b", "  c  "},
  };
  ASSERT_EQ(sink.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(sink.rows[r].size(), expected[r].size()) << "row " << r;
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_EQ(sink.text(r, c), expected[r][c]) << r << "," << c;
  }
  EXPECT_TRUE(sink.rows[3][2].isNumber());
  EXPECT_TRUE(sink.rows[6][1].isEmpty());  // an empty field is handed on as Empty
  EXPECT_TRUE(sink.rows[1][0].isEmpty());
  EXPECT_EQ(sink.rows[1][0].rawText(), "  ");
  EXPECT_TRUE(stats.byteOrderMark);
  EXPECT_EQ(stats.estimatedLines, 9u);
  EXPECT_EQ(stats.linesProcessed, 9u);
  EXPECT_EQ(stats.rowsStored, 8u);
  EXPECT_EQ(stats.cellsStored, 16u);  // the line of blanks is one field
  EXPECT_EQ(sink.begun, 1);
  EXPECT_EQ(sink.finished, 1);
}

TEST(CsvBulkImport, TypedColumnsAndInferenceBeyondThem) {
  platform::ScopedLogCapture quiet;
  RecordingSink sink;
  BulkImportOptions opt;
  opt.columnTypes = {CellType::Number, CellType::Date, CellType::DateTime, CellType::Boolean};
  CsvBulkImporter::run(testing::fixturePath("typed_columns.csv"), sink, opt);
  ASSERT_EQ(sink.rows.size(), 5u);
  EXPECT_TRUE(sink.rows[0][0].isText());  // the header line is stored like any line
  EXPECT_EQ(sink.rows[1][1].asDate(), (Date{2024, 1, 5}));
  EXPECT_EQ(sink.rows[1][2].asDateTime(), (DateTime{{2024, 1, 5}, {10, 0, 0}}));
  EXPECT_TRUE(sink.rows[1][3].asBoolean());
  EXPECT_EQ(sink.text(1, 3), "yes");
  EXPECT_EQ(sink.text(1, 4), "multi\r\nline, quoted");
  EXPECT_EQ(sink.text(3, 4), "say \"hi\"");
  EXPECT_TRUE(sink.rows[4][4].isEmpty());
}

TEST(CsvBulkImport, LimitsAndStartPosition) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const std::string path = dir.write("grid.csv", "a,b,c,d\n\n1,2,3,4\n5,6,7,8\n9,10,11,12\n");
  RecordingSink sink;
  BulkImportOptions opt;
  opt.startRow = 10;
  opt.startColumn = 2;
  opt.maxColumns = 4;  // columns 2 and 3 only
  opt.maxRows = 13;    // rows 10, 11, 12
  const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
  EXPECT_EQ(stats.rowsStored, 3u);
  ASSERT_EQ(sink.rows.size(), 3u);
  EXPECT_EQ(sink.startColumn, 2u);
  EXPECT_EQ(sink.rows.begin()->first, 10u);
  EXPECT_EQ(sink.rows[10].size(), 2u);
  EXPECT_TRUE(sink.rows[11].empty());  // the blank line
  EXPECT_EQ(sink.text(12, 0), "1");
  EXPECT_EQ(sink.text(12, 1), "2");
}

// A line of more fields than the limit fails the import before its row is stored, wherever it
// lies; the limit counts the fields left after maxColumns.
TEST(CsvBulkImport, ALineOfTooManyFieldsIsRefused) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const auto fields = [](std::uint64_t n) {
    std::string line;
    for (std::uint64_t i = 0; i < n; ++i) line += (i > 0 ? "," : "") + std::to_string(i % 10);
    return line + "\n";
  };
  std::string narrow;
  for (int i = 0; i < 2000; ++i) narrow += "1,2,3\n";
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t widestLine, maxColumns;
    bool refused;
  };
  const Case cases[] = {
      {"at the limit", fields(50) + "x\n", 50, 0, false},
      {"first line", fields(51) + "x\n", 50, 0, true},
      {"after pieces of narrow lines", narrow + fields(51) + narrow, 50, 0, true},
      {"cut by maxColumns first", fields(60), 50, 50, false},
      {"the default limit", fields(kMaxImportedColumns + 1), kMaxImportedColumns, 0, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("wide.csv", c.text);
    RecordingSink sink;
    BulkImportOptions opt;
    opt.widestLine = c.widestLine;
    opt.maxColumns = c.maxColumns;
    opt.pieceBytes = 4096;
    if (!c.refused) {
      CsvBulkImporter::run(path, sink, opt);
      EXPECT_EQ(sink.rows[0].size(), c.widestLine) << c.name;
      continue;
    }
    try {
      CsvBulkImporter::run(path, sink, opt);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const OutOfRangeException& e) {
      EXPECT_EQ(std::string(e.what()), "The file has a line of " +
                                           std::to_string(c.widestLine + 1) + " fields; at most " +
                                           std::to_string(c.widestLine) + " columns can be loaded")
          << c.name;
    }
    for (const auto& [row, values] : sink.rows) {
      EXPECT_LE(values.size(), c.widestLine) << c.name << " row " << row;
    }
    EXPECT_EQ(sink.finished, sink.begun) << c.name;
  }
}

// Lines of ten bytes each, so that pieces of 10,000 bytes hold 1000 lines.
std::string fixedLines(int n) {
  std::string s;
  char line[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%05d,row\n", i);
    s += line;
  }
  return s;
}

// Progress goes by piece and by the bytes read, with the total rows scaled from the rows read so
// far; no pass over the file counts its lines first.
TEST(CsvBulkImport, ProgressCallsAndLines) {
  platform::ScopedLogCapture quiet;
  struct Case {
    int lines;
    std::vector<ProgressCall> calls;
  };
  const Case cases[] = {
      {0, {{0, 0, 1.0f, "Complete"}}},
      {999, {{999, 999, 1.0f, "Complete"}}},
      {2500,
       {{1000, 2500, 0.4f, "Importing data..."},
        {2000, 2500, 0.8f, "Importing data..."},
        {2500, 2500, 1.0f, "Complete"}}},
  };
  testing::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("lines.csv", fixedLines(c.lines));
    RecordingSink sink;
    ProgressLog progress;
    BulkImportOptions opt;
    opt.progress = progress.callback();
    opt.pieceBytes = 10000;
    platform::ScopedLogCapture capture;
    const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
    EXPECT_EQ(progress.calls, c.calls) << c.lines;
    EXPECT_EQ(stats.rowsStored, static_cast<std::uint64_t>(c.lines));
    EXPECT_EQ(sink.rows.size(), static_cast<std::size_t>(c.lines));
    if (c.lines > 0) {
      EXPECT_EQ(sink.text(static_cast<std::uint64_t>(c.lines - 1), 1), "row");
    }
    const std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "          Total rows to import: " + std::to_string(c.lines));
    EXPECT_EQ(lines[1].rfind("          Using OPTIMIZED batch import with parallel parsing on ", 0),
              0u);
    EXPECT_EQ(lines[2], "          Progress: 0%");
    EXPECT_EQ(lines.back(),
              "\r          Progress: 100% - Imported " + std::to_string(c.lines) + " rows");
    if (c.lines == 2500) {
      EXPECT_EQ(lines[3], "\r          Progress: 40%");
      EXPECT_EQ(lines[4], "\r          Progress: 80%");
    }
  }
}

// Records with line breaks inside quotes, cut into small pieces: a piece that guessed its first
// record's start inside a quoted field is parsed again from where the piece before it ended.
TEST(CsvBulkImport, MultiLineRecordsAcrossPieces) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  std::string text;
  for (int i = 0; i < 1250; ++i) {
    text += std::to_string(i) + ",\"a\n" + std::string(static_cast<std::size_t>(i % 37), 'x') +
            "\nb\"\n";  // 3 lines a record
  }
  const std::string path = dir.write("multi.csv", text);
  for (const std::uint64_t piece :
       {std::uint64_t{7}, std::uint64_t{100}, std::uint64_t{4096}, std::uint64_t{1} << 22}) {
    RecordingSink sink;
    BulkImportOptions opt;
    opt.pieceBytes = piece;
    const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
    EXPECT_EQ(stats.estimatedLines, 3750u);
    EXPECT_EQ(stats.linesProcessed, 3750u) << piece;
    ASSERT_EQ(sink.rows.size(), 1250u) << piece;
    for (int i = 0; i < 1250; ++i) {
      const auto r = static_cast<std::uint64_t>(i);
      ASSERT_EQ(sink.text(r, 0), std::to_string(i)) << piece;
      ASSERT_EQ(sink.text(r, 1), "a\n" + std::string(static_cast<std::size_t>(i % 37), 'x') + "\nb")
          << piece << " row " << i;
    }
  }
  // A quote left open at the start takes the rest of the file into one record.
  std::string open = "\"open";
  for (int i = 0; i < 2000; ++i) open += "\nline " + std::to_string(i) + ",x";
  RecordingSink sink;
  BulkImportOptions opt;
  opt.pieceBytes = 64;
  const BulkImportStats stats = CsvBulkImporter::run(dir.write("open.csv", open), sink, opt);
  EXPECT_EQ(stats.rowsStored, 1u);
  EXPECT_EQ(stats.linesProcessed, 2001u);
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].size(), 1u);
}

TEST(CsvBulkImport, CancelBeforeAndDuring) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  for (const int lines : {500, 5000}) {
    const std::string path = dir.write("cancel.csv", fixedLines(lines));
    std::atomic<std::uint8_t> cancel{1};
    RecordingSink sink;
    ProgressLog progress;
    BulkImportOptions opt;
    opt.cancel = &cancel;
    opt.progress = progress.callback();
    platform::ScopedLogCapture capture;
    const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
    EXPECT_TRUE(stats.cancelled);
    EXPECT_TRUE(sink.rows.empty()) << lines;
    EXPECT_TRUE(progress.calls.empty()) << lines;
    EXPECT_EQ(capture.lines().back(), "\r          Progress: Cancelled by user");
    EXPECT_EQ(sink.finished, 1);
  }
  // Set while importing: what was stored stays, nothing after it is stored.
  const std::string path = dir.write("cancel_late.csv", fixedLines(20000));
  std::atomic<std::uint8_t> cancel{0};
  RecordingSink sink;
  ProgressLog progress;
  progress.cancelOnFirstCall = &cancel;
  BulkImportOptions opt;
  opt.cancel = &cancel;
  opt.progress = progress.callback();
  opt.pieceBytes = 10000;
  const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
  EXPECT_TRUE(stats.cancelled);
  EXPECT_EQ(sink.rows.size(), 1000u);
  EXPECT_EQ(progress.calls.size(), 1u);
  // Only the lowest bit cancels.
  std::atomic<std::uint8_t> other{2};
  RecordingSink all;
  opt = BulkImportOptions{};
  opt.cancel = &other;
  EXPECT_FALSE(CsvBulkImporter::run(path, all, opt).cancelled);
  EXPECT_EQ(all.rows.size(), 20000u);
}

// Malformed input of every kind (stray and open quotes, lone carriage returns, NUL bytes,
// invalid UTF-8, huge fields) is read to its end: no failure, and exactly one row per record.
TEST(CsvBulkImport, MalformedInputNeverAborts) {
  platform::ScopedLogCapture quiet;
  std::mt19937 rng(17);
  const std::string pieces[] = {"a",
                                "1",
                                "-2.5",
                                ",",
                                ",",
                                "\n",
                                "\r\n",
                                "\r",
                                "\"",
                                "\"\"",
                                " ",
                                std::string("\0", 1),
                                "\xFF",
                                "\xC3",
                                "\xEF\xBB\xBF",
                                "2024-01-05",
                                "yes",
                                "#N/A",
                                std::string(5000, 'x')};
  testing::ScratchDir dir;
  // Each piece is a task on the pool, which costs most under a sanitizer or Wine: there the
  // first third of the rounds.
  const int rounds = testing::sizeFor(30, 10);
  for (int round = 0; round < rounds; ++round) {
    std::string bytes;
    const int n = 50 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < n; ++i) bytes += pieces[rng() % std::size(pieces)];
    const std::string path = dir.write("garbage.csv", bytes);
    std::uint64_t expectedRows = 0;
    {
      CsvFileReader reader(path, ',');
      CsvRecord r;
      while (reader.next(r)) ++expectedRows;
    }
    RecordingSink sink;
    BulkImportOptions opt;
    opt.pieceBytes = 61;  // many pieces
    if (round % 2)
      opt.columnTypes = {CellType::Number, CellType::Date, CellType::Boolean, CellType::Error};
    const BulkImportStats stats = CsvBulkImporter::run(path, sink, opt);
    EXPECT_EQ(stats.rowsStored, expectedRows) << round;
    EXPECT_EQ(sink.rows.size(), expectedRows) << round;
    if (detectCsvLineEnd(bytes, ',', true) == '\n') {
      EXPECT_EQ(stats.linesProcessed, stats.estimatedLines) << round;
    }
  }
}

// One very wide record among narrow ones: the rows handed on are laid out by column in runs whose
// width times rows stays near their cell count, so memory follows the file's size.
TEST(CsvBulkImport, WideRecordKeepsRunsNearTheirCells) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  std::string bytes = "1,2\n" + std::string(200000, ',') + "\n";
  for (int i = 0; i < 3000; ++i) bytes += "3,4\n";
  class RunSink : public ImportSink {
   public:
    void storeBatch(ConvertedBatch& batch) override {
      batch.forEachRun([&](std::uint64_t first, const ConvertedRows& run) {
        EXPECT_LE(std::uint64_t{run.width} * run.rowCount(), 2 * run.cellCount() + 4096) << first;
        for (std::size_t r = 0; r < run.rowCount(); ++r) widths.push_back(run.rowWidth(r));
      });
    }
    std::vector<std::uint32_t> widths;
  } sink;
  BulkImportOptions opt;
  opt.widestLine = 0;  // wider than a file may be: the runs are what is looked at here
  CsvBulkImporter::run(dir.write("wide.csv", bytes), sink, opt);
  ASSERT_EQ(sink.widths.size(), 3002u);
  EXPECT_EQ(sink.widths[0], 2u);
  EXPECT_EQ(sink.widths[1], 200001u);
  EXPECT_EQ(sink.widths[2], 2u);
  EXPECT_EQ(sink.widths[3001], 2u);
}

TEST(CsvBulkImport, FailuresReachTheCaller) {
  platform::ScopedLogCapture quiet;
  RecordingSink sink;
  EXPECT_THROW(CsvBulkImporter::run("/no/such/file.csv", sink, {}), std::runtime_error);
  EXPECT_EQ(sink.begun, 0);

  testing::ScratchDir dir;
  RecordingSink failing;
  failing.throwOnBatch = 2;
  try {
    BulkImportOptions opt;
    opt.pieceBytes = 1000;
    CsvBulkImporter::run(dir.write("fail.csv", numberedLines(5000)), failing, opt);
    FAIL() << "expected the sink's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "disk full");
  }
  EXPECT_EQ(failing.finished, 1);
}

}  // namespace
}  // namespace tablarium
