#pragma once
// Samples the first records of a CSV file and decides whether the first one is a header and
// which type each column has.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/data_types/text_pattern.h"
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

class Sheet;

struct DetectionResult {
  bool hasHeader = false;
  std::uint64_t headerRow = 0;     // the first non-blank record's row: the header when there is one
  std::uint64_t headerOffset = 0;  // the byte of the file where that record starts
  std::vector<CellType> columnTypes;
  std::vector<std::string> columnFormats;  // date format name of Date/DateTime columns
  std::vector<std::string> columnNames;
  std::vector<std::string> warnings;
};

class CSVTypeDetector {
 public:
  using Row = std::vector<std::string>;

  CSVTypeDetector();
  virtual ~CSVTypeDetector() = default;

  // Never fails: every failure becomes a warning.
  virtual DetectionResult detect(const std::string& path, char delimiter,
                                 std::uint64_t sampleLines);
  // Marks the header row when there is one and gives every column whose type is neither
  // Empty nor Error a type specification of that type.
  virtual void applyTypesToSheet(CsvImportTarget& sheet, const DetectionResult& result);
  void applyTypesToSheet(Sheet& sheet, const DetectionResult& result);

  // The record split with every field trimmed.
  static Row splitLine(std::string_view line, char delimiter);
  // Rows of equal length; the first is the candidate header.
  bool detectHeader(const std::vector<Row>& rows) const;
  // A first row of words above at least one column whose other values all read as one kind
  // other than text: such a row names the columns, however few rows follow.
  bool wordsOverTypedColumn(const std::vector<Row>& rows) const;
  struct ColumnType {
    CellType type = CellType::Empty;
    std::string format;
  };
  ColumnType detectColumnType(const std::vector<std::string>& values) const;
  CellType detectValueKind(std::string_view value) const;
  std::string detectDateFormat(std::string_view value) const;

  // The header tests, each between 0 and 1.
  static double headerUniquenessScore(const std::vector<Row>& rows);
  static double rowNumberScore(const std::vector<Row>& rows);
  static double kindMismatchScore(const std::vector<Row>& rows);
  static double lengthOutlierScore(const std::vector<Row>& rows);
  static double blankCellsScore(const std::vector<Row>& rows);
  static double numericHeaderScore(const std::vector<Row>& rows);

  // 1 integers, 2 decimals (or integers and decimals together), 3 dates, 4 booleans, 0 mixed.
  static int dominantKind(const std::vector<std::string_view>& values);
  static bool isNonIntegerNumber(std::string_view text);
  static bool looksLikeDate(std::string_view text);
  static bool isBooleanWord(std::string_view text);

 private:
  const std::vector<TextPattern>* datePatterns_;
  const std::vector<TextPattern>* dateTimePatterns_;
  const std::vector<TextPattern>* timePatterns_;
};

}  // namespace tablarium
