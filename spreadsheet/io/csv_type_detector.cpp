/*
 * Guesses from a sample of records whether a CSV file's first non-blank record names the columns,
 * and which cell type each column holds. detect reads the sample, lets detectHeader's weighted
 * scores or, failing them, wordsOverTypedColumn settle the header, then has detectColumnType take
 * a vote over the data rows. That vote rests on detectValueKind, while the scores sort values into
 * a coarser set of kinds numbered 0 to 4, with looser date shapes and other boolean words.
 * applyTypesToSheet then hands a finished result to an import target. The pattern tables are
 * function statics built on first use and shared by detectors.
 */
#include "spreadsheet/io/csv_type_detector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string>

#include "platform/log.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/sheet_import_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Both ends are anchored, so a value with text after the date is no match. Only the shape is
// tested: the digits are not checked against a calendar.
constexpr const char* kDatePatterns[] = {
    R"(^\d{4}-\d{2}-\d{2}$)",
    R"(^\d{4}/\d{2}/\d{2}$)",
    R"(^\d{2}/\d{2}/\d{4}$)",
    R"(^\d{2}-\d{2}-\d{4}$)",
    R"(^\d{2}\.\d{2}\.\d{4}$)",
    R"(^\d{1,2}\s+[A-Za-z]{3,9}\s+\d{4}$)",
    R"(^[A-Za-z]{3,9}\s+\d{1,2},?\s+\d{4}$)",
};
// Fractions of a second need patterns of their own because of the closing anchor: "10:20:30.123"
// fits only the entries that ask for exactly three digits after the point.
constexpr const char* kDateTimePatterns[] = {
    R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$)",
    R"(^\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}$)",
    R"(^\d{4}/\d{2}/\d{2}\s+\d{2}:\d{2}:\d{2}$)",
    R"(^\d{2}/\d{2}/\d{4}\s+\d{2}:\d{2}:\d{2}$)",
    R"(^\d{2}-\d{2}-\d{4}\s+\d{2}:\d{2}:\d{2}$)",
    R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}$)",
    R"(^\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}\.\d{3}$)",
};
// A one-digit hour is taken only with an AM or PM mark: "9:30 pm" matches the third pattern,
// "9:30" matches none, "09:30" matches the second.
constexpr const char* kTimePatterns[] = {
    R"(^\d{2}:\d{2}:\d{2}$)",
    R"(^\d{2}:\d{2}$)",
    R"(^\d{1,2}:\d{2}\s*[AaPp][Mm]$)",
    R"(^\d{1,2}:\d{2}:\d{2}\s*[AaPp][Mm]$)",
};

// Lists of these are searched from the front and the first match gives the name, so the order
// decides when a value fits two patterns.
struct NamedPattern {
  TextPattern pattern;
  const char* name;
};

// Prefix patterns, tried when the value holds a "T" or a blank.
const std::vector<NamedPattern>& dateTimeFormats() {
  // With no closing anchor, a value with milliseconds still gets a name: "2024-03-05 10:20:30.123"
  // matches the second entry up to the seconds and is named "yyyy-MM-dd HH:mm:ss".
  static const std::vector<NamedPattern> formats = {
      {TextPattern(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"), "yyyy-MM-ddTHH:mm:ss"},
      {TextPattern(R"(^\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2})"), "yyyy-MM-dd HH:mm:ss"},
      {TextPattern(R"(^\d{4}/\d{2}/\d{2}\s+\d{2}:\d{2}:\d{2})"), "yyyy/MM/dd HH:mm:ss"},
      {TextPattern(R"(^\d{2}/\d{2}/\d{4}\s+\d{2}:\d{2}:\d{2})"), "dd/MM/yyyy HH:mm:ss"},
  };
  return formats;
}

const std::vector<NamedPattern>& dateFormats() {
  // Anchored at the end, unlike the date-time list, so a date with a time after it finds no name
  // here. Slashed and dashed dates that end in the year are named day first: "03/04/2024" gives
  // "dd/MM/yyyy".
  static const std::vector<NamedPattern> formats = {
      {TextPattern(R"(^\d{4}-\d{2}-\d{2}$)"), "yyyy-MM-dd"},
      {TextPattern(R"(^\d{4}/\d{2}/\d{2}$)"), "yyyy/MM/dd"},
      {TextPattern(R"(^\d{2}/\d{2}/\d{4}$)"), "dd/MM/yyyy"},
      {TextPattern(R"(^\d{2}-\d{2}-\d{4}$)"), "dd-MM-yyyy"},
      {TextPattern(R"(^\d{2}\.\d{2}\.\d{4}$)"), "dd.MM.yyyy"},
  };
  return formats;
}

// Longer than any date, time or date-time the patterns take ("September 30, 2024", a date-time
// with milliseconds) with room for extra blanks: the patterns are not run on longer values, so a
// sampled text of a megabyte costs nothing.
constexpr std::size_t kMaxDateTimeLength = 40;

bool anyMatches(const std::vector<TextPattern>& patterns, std::string_view v) {
  for (const TextPattern& p : patterns) {
    if (p.search(v)) return true;
  }
  return false;
}

// lowerWord must already be in lower case, since only t is folded. Only ASCII capitals are folded;
// other bytes must be equal as they stand.
bool equalsWordIgnoreCase(std::string_view t, std::string_view lowerWord) {
  if (t.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = (t[i] >= 'A' && t[i] <= 'Z') ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// "^(true|false|yes|no|y|n|on|off)$", case-insensitive.
bool matchesBooleanPattern(std::string_view v) {
  // "1" and "0" are left out, unlike in isBooleanWord, so that detectValueKind passes them on to
  // its number test.
  for (const std::string_view w : {"true", "false", "yes", "no", "y", "n", "on", "off"}) {
    if (equalsWordIgnoreCase(v, w)) return true;
  }
  return false;
}

bool isInt64(std::string_view t) {
  std::int64_t v = 0;
  return parseStrictInt64(t, v);
}

// Converts to a double once every "," is read as ".".
bool isNumericWithComma(std::string_view t) {
  // The change is made in a copy, as the view's text belongs to the caller. "1,5" becomes "1.5",
  // and "1,234" becomes "1.234": a comma is read as a decimal point, not as a thousands separator.
  std::string s(t);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  double x = 0;
  return parseStrictDouble(s, x);
}

// The trimmed non-empty values of column j of the data rows (every row after the first).
std::vector<std::string_view> columnValues(const std::vector<CSVTypeDetector::Row>& rows,
                                           std::size_t j) {
  // The views point into the strings of `rows`, which must outlive the result unchanged. Short
  // rows and blank cells add nothing, so the result's indices are not row numbers.
  std::vector<std::string_view> out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (j >= rows[r].size()) continue;
    const std::string_view v = trimCsvText(rows[r][j]);
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

// The numbers are those of dominantKind, and the tests run in the same order, so kindMismatchScore
// can compare the two results directly. Testing integers first makes "1" kind 1 although
// isBooleanWord would take it too. A blank header is kind 0.
int headerKind(std::string_view h) {
  const std::string_view t = trimCsvText(h);
  if (!t.empty() && isInt64(t)) return 1;
  if (CSVTypeDetector::isNonIntegerNumber(t)) return 2;
  if (CSVTypeDetector::looksLikeDate(t)) return 3;
  if (CSVTypeDetector::isBooleanWord(t)) return 4;
  return 0;
}

// N is deduced from the array itself, so a pattern added to a table needs no count changed.
template <std::size_t N>
std::vector<TextPattern> compiled(const char* const (&sources)[N]) {
  std::vector<TextPattern> patterns;
  patterns.reserve(N);
  for (const char* p : sources) patterns.emplace_back(p);
  return patterns;
}

}  // namespace

// The patterns are compiled once for the process: an import of a few bytes made a detector
// and paid for compiling them every time. Matching does not change them.
CSVTypeDetector::CSVTypeDetector() {
  static const std::vector<TextPattern> dates = compiled(kDatePatterns);
  static const std::vector<TextPattern> dateTimes = compiled(kDateTimePatterns);
  static const std::vector<TextPattern> times = compiled(kTimePatterns);
  // The members point at the statics, which last until the process ends. A copied detector
  // therefore shares the same tables, and nothing here is to be freed.
  datePatterns_ = &dates;
  dateTimePatterns_ = &dateTimes;
  timePatterns_ = &times;
}

// The split gives views into `line` or the local `scratch`, so the fields are copied into owned
// strings before `scratch` goes. Trimming reaches quoted fields as well: the record a, "b " gives
// "a" and "b".
CSVTypeDetector::Row CSVTypeDetector::splitLine(std::string_view line, char delimiter) {
  std::vector<std::string_view> views;
  std::string scratch;
  splitCsvRecord(line, delimiter, views, scratch);
  Row row;
  row.reserve(views.size());
  for (const std::string_view v : views) row.emplace_back(trimCsvText(v));
  return row;
}

DetectionResult CSVTypeDetector::detect(const std::string& path, char delimiter,
                                        std::uint64_t sampleLines) {
  DetectionResult result;
  try {
    // The sample has a floor of 10 data rows: a request for 5 gives 10, a request for 50 gives 50.
    // The loop below gathers one record more than that, so the full number remains when the first
    // turns out to be the header.
    const std::uint64_t maxLines = sampleLines >= 11 ? sampleLines : 10;
    std::vector<std::string> lines;
    CsvFileReader reader(path, delimiter, std::size_t{64} << 10);
    CsvRecord record;
    std::uint64_t records = 0;
    // The reader tells only how far it has read, so the position after one record is kept as the
    // start of the next. `records` counts blank records too: with two of them in front, headerRow
    // is 2.
    std::uint64_t recordStart = 0;
    while (lines.size() < maxLines + 1 && reader.next(record)) {
      const std::string_view t = trimCsvText(record.text);
      if (!t.empty()) {
        if (lines.empty()) {
          result.headerRow = records;
          // Before the first read nothing is consumed, not even the byte order mark.
          result.headerOffset =
              std::max<std::uint64_t>(recordStart, reader.hadByteOrderMark() ? 3 : 0);
        }
        lines.emplace_back(t);
      }
      ++records;
      recordStart = reader.consumed();
    }
    // Returning here leaves the column lists empty, but headerRow and headerOffset are already set
    // if one non-blank record was found.
    if (lines.size() < 2) {
      result.warnings.push_back("CSV file has less than 2 rows, cannot determine types");
      return result;
    }
    const Row headerFields = splitLine(lines[0], delimiter);
    std::vector<Row> consistent;
    // The header is judged on at most the first 11 records, however large the sample is. Rows with
    // another field count are left out because the scores compare columns by index. The first
    // record always fits its own count, so consistent[0] is the candidate header.
    for (std::size_t i = 0; i < lines.size() && i < 11; ++i) {
      Row row = splitLine(lines[i], delimiter);
      if (row.size() == headerFields.size()) consistent.push_back(std::move(row));
    }
    if (consistent.size() < 2) {
      result.warnings.push_back("CSV file has less than 2 valid rows");
      return result;
    }
    // The scores miss short files, whose header would then make every column text.
    result.hasHeader = detectHeader(consistent) || wordsOverTypedColumn(consistent);
    // The first record alone fixes the number of columns. Without a header the names count from
    // one: "Column1", "Column2".
    for (std::size_t j = 0; j < headerFields.size(); ++j) {
      result.columnNames.push_back(result.hasHeader ? headerFields[j]
                                                    : "Column" + std::to_string(j + 1));
    }
    std::vector<Row> data;
    for (std::size_t i = result.hasHeader ? 1 : 0; i < lines.size() && data.size() < maxLines;
         ++i) {
      Row row = splitLine(lines[i], delimiter);
      // Padding a short row with empty strings keeps row[j] in range below, and detectColumnType
      // skips those blanks. Fields beyond the header's width are kept in the row but not read.
      if (row.size() < headerFields.size()) row.resize(headerFields.size());
      data.push_back(std::move(row));
    }
    for (std::size_t j = 0; j < headerFields.size(); ++j) {
      std::vector<std::string> values;
      values.reserve(data.size());
      for (const Row& row : data) values.push_back(row[j]);
      ColumnType ct = detectColumnType(values);
      // Empty comes back only when the column's sampled cells are all blank. It is replaced before
      // being stored, since applyTypesToSheet would skip such a column.
      if (ct.type == CellType::Empty) {
        ct.type = CellType::Text;
        result.warnings.push_back("Column " + std::to_string(j + 1) + " (" + result.columnNames[j] +
                                  "): Could not determine type, defaulting to Text");
      }
      // Type and format are added together, so index j means the same column in columnTypes,
      // columnFormats and columnNames.
      result.columnTypes.push_back(ct.type);
      result.columnFormats.push_back(std::move(ct.format));
    }
  } catch (const std::exception& e) {
    // Whatever was filled in before the exception is returned along with the warning, so the
    // column lists may then be empty or of unequal length.
    result.warnings.push_back(std::string("Failed to read CSV file: ") + e.what());
    TBL_ERRLOG("[CSVTypeDetector] ", "ERROR: ", e.what());
  }
  return result;
}

void CSVTypeDetector::applyTypesToSheet(CsvImportTarget& sheet, const DetectionResult& result) {
  constexpr const char* kTag = "[applyTypesToSheet] ";
  TBL_LOG(kTag, "Starting...");
  TBL_LOG(kTag, "Has header: ", result.hasHeader ? "true" : "false");
  TBL_LOG(kTag, "Column types count: ", result.columnTypes.size());
  if (result.hasHeader) {
    TBL_LOG(kTag, "Setting header row...");
    sheet.setHeaderRow(true, result.headerRow);
    TBL_LOG(kTag, "Header row set.");
  }
  TBL_LOG(kTag, "Applying column types...");
  // No line per column: a file can be tens of thousands of columns wide, and under Wine each
  // line costs a round trip per character.
  std::size_t applied = 0;
  for (std::size_t j = 0; j < result.columnTypes.size(); ++j) {
    const CellType type = result.columnTypes[j];
    // detect stores neither of these types itself, so this guards results filled in some other
    // way. `applied` can then be less than the number of columns.
    if (type == CellType::Empty || type == CellType::Error) continue;
    sheet.setColumnTypeSpec(j, ColumnTypeSpec(type));
    ++applied;
  }
  TBL_LOG(kTag, "Column types set: ", applied);
  TBL_LOG(kTag, "Completed successfully.");
}

// The adapter lives only for this call. The cast names the other overload, which is virtual, so a
// subclass that overrides it changes what happens for a Sheet too.
void CSVTypeDetector::applyTypesToSheet(Sheet& sheet, const DetectionResult& result) {
  SheetImportAdapter target(sheet);
  applyTypesToSheet(static_cast<CsvImportTarget&>(target), result);
}

// Blank cells have no vote. The most frequent kind wins if it holds at least 0.8 of the rest,
// otherwise the column is Text: of 10 values, 8 numbers give 40 >= 40 and Number, while 7 give 35
// < 40 and Text.
CSVTypeDetector::ColumnType CSVTypeDetector::detectColumnType(
    const std::vector<std::string>& values) const {
  // Kinds are used as indices into kindCount, so this must stay greater than the highest CellType
  // value that detectValueKind can return.
  constexpr int kKinds = 10;
  std::size_t kindCount[kKinds] = {};
  std::vector<std::pair<std::string, std::size_t>> formatCount;  // in order of first sight
  std::size_t nonEmpty = 0;
  for (const std::string& raw : values) {
    const std::string_view v = trimCsvText(raw);
    if (v.empty()) continue;
    ++nonEmpty;
    const CellType kind = detectValueKind(v);
    ++kindCount[static_cast<int>(kind)];
    if (kind == CellType::Date || kind == CellType::DateTime) {
      std::string format = detectDateFormat(v);
      // A date without a named format, such as "5 March 2024", still counts towards the column's
      // kind but not towards its format.
      if (format.empty()) continue;
      bool found = false;
      for (auto& [name, count] : formatCount) {
        if (name == format) {
          ++count;
          found = true;
          break;
        }
      }
      if (!found) formatCount.emplace_back(std::move(format), 1);
    }
  }
  ColumnType out;
  if (nonEmpty == 0) return out;
  int best = 0;
  for (int k = 1; k < kKinds; ++k) {
    // On a tie the lower enum value stays, which has no effect on the outcome: two kinds with
    // equal counts hold at most half each, and the 0.8 test turns that into Text.
    if (kindCount[k] > kindCount[best]) best = k;
  }
  // count >= 0.8 * n, in integers.
  out.type = kindCount[best] * 5 >= nonEmpty * 4 ? static_cast<CellType>(best) : CellType::Text;
  if (out.type == CellType::Date || out.type == CellType::DateTime) {
    std::size_t bestCount = 0;
    for (const auto& [name, count] : formatCount) {
      // The strict comparison keeps the format seen first when counts are equal. If no value had a
      // named format, the string stays empty.
      if (count > bestCount) {
        bestCount = count;
        out.format = name;
      }
    }
  }
  return out;
}

// The tests run from narrow to broad, and the first hit decides. Booleans and numbers are settled
// before the length limit, so a long number is still a Number; only the date and time patterns are
// kept from long values.
CellType CSVTypeDetector::detectValueKind(std::string_view value) const {
  const std::string_view v = trimCsvText(value);
  if (v.empty()) return CellType::Empty;
  if (matchesBooleanPattern(v)) return CellType::Boolean;
  if (matchesInferredNumber(v)) return CellType::Number;
  if (v.size() > kMaxDateTimeLength) return CellType::Text;
  if (anyMatches(*dateTimePatterns_, v)) return CellType::DateTime;
  if (anyMatches(*datePatterns_, v)) return CellType::Date;
  if (anyMatches(*timePatterns_, v)) return CellType::Time;
  return CellType::Text;
}

std::string CSVTypeDetector::detectDateFormat(std::string_view value) const {
  const std::string_view v = trimCsvText(value);
  if (v.size() > kMaxDateTimeLength) return {};
  // The date-time patterns all need a "T" or white space, so this spares plain dates that search.
  // A value such as "5 March 2024" enters the loop, matches nothing and falls through to the date
  // formats.
  if (v.find('T') != std::string_view::npos || v.find(' ') != std::string_view::npos) {
    for (const NamedPattern& f : dateTimeFormats()) {
      if (f.pattern.search(v)) return f.name;
    }
  }
  for (const NamedPattern& f : dateFormats()) {
    if (f.pattern.search(v)) return f.name;
  }
  return {};
}

// The weights add up to 40, so the score lies between 0 and 1, and a header needs 20 points. Full
// marks for uniqueness, kind mismatch and numeric header give 10 + 7 + 6 = 23, or 0.575. With two
// rows or fewer it answers no, and detect turns to wordsOverTypedColumn.
bool CSVTypeDetector::detectHeader(const std::vector<Row>& rows) const {
  if (rows.size() <= 2) return false;
  const double score =
      (10 * headerUniquenessScore(rows) + 8 * rowNumberScore(rows) + 7 * kindMismatchScore(rows) +
       5 * lengthOutlierScore(rows) + 4 * blankCellsScore(rows) + 6 * numericHeaderScore(rows)) /
      40.0;
  return score >= 0.5;
}

// One data row is enough: "item,active" over "pear,yes" is a header, because the second column
// reads as Boolean under a Text word. One cell in the first row that is neither text nor a boolean
// word rules the row out.
bool CSVTypeDetector::wordsOverTypedColumn(const std::vector<Row>& rows) const {
  if (rows.size() < 2) return false;
  const Row& head = rows[0];
  std::vector<CellType> headKinds;
  headKinds.reserve(head.size());
  for (const std::string& h : head) {
    const CellType k = detectValueKind(h);
    // A blank could be a missing value; a number, date or time is data.
    if (k != CellType::Text && k != CellType::Boolean) return false;
    headKinds.push_back(k);
  }
  for (std::size_t j = 0; j < head.size(); ++j) {
    CellType kind = CellType::Empty;
    bool one = true;
    for (std::size_t i = 1; i < rows.size() && one; ++i) {
      const CellType k = j < rows[i].size() ? detectValueKind(rows[i][j]) : CellType::Empty;
      if (k == CellType::Empty) continue;
      if (kind == CellType::Empty) kind = k;
      one = k == kind;
    }
    // The last test keeps data from passing as names: "yes" over a column of "no" and "yes" is the
    // same kind as its values. A column with only blanks below stays Empty and proves nothing.
    if (one && kind != CellType::Empty && kind != CellType::Text && kind != headKinds[j])
      return true;
  }
  return false;
}

double CSVTypeDetector::headerUniquenessScore(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  const Row& header = rows[0];
  // Repeated header texts end the test at 0, and two blank header cells count as repeats. Texts
  // are compared exactly, case included.
  if (std::set<std::string>(header.begin(), header.end()).size() != header.size()) return 0.0;
  if (header.empty()) return 1.0;
  double sum = 0.0;
  for (std::size_t j = 0; j < header.size(); ++j) {
    std::set<std::string_view> distinct;
    std::size_t count = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      if (j >= rows[r].size()) continue;
      distinct.insert(rows[r][j]);
      ++count;
    }
    if (count > 0) sum += static_cast<double>(distinct.size()) / static_cast<double>(count);
  }
  // Values that repeat under distinct names speak for a header. Ten rows with 3 distinct values in
  // one column and 10 in another give (0.3 + 1.0) / 2 = 0.65, hence 1.0; if the values hardly
  // repeat, the score is 0.5.
  return sum / static_cast<double>(header.size()) < 0.7 ? 1.0 : 0.5;
}

// Looks for a first column that counts 1, 2, 3 from the row after the candidate header; one break
// in the count gives 0. The top cell must then not belong to the count: with 4 rows, "No" or 2024
// scores 1 and 2 scores 0.
double CSVTypeDetector::rowNumberScore(const std::vector<Row>& rows) {
  if (rows.size() < 2) return 0.0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::int64_t v = 0;
    if (rows[r].empty() || !parseStrictInt64(rows[r][0], v) || v != static_cast<std::int64_t>(r))
      return 0.0;
  }
  std::int64_t h = 0;
  if (rows[0].empty() || !parseStrictInt64(rows[0][0], h)) return 1.0;
  const auto n = static_cast<std::int64_t>(rows.size());
  return (h <= 0 || h > n - 1) ? 1.0 : 0.0;
}

// Gives the share of columns whose values are of another kind than their header cell. "item,price"
// over words and decimals gives 0.5: the first column is kind 0 in both places, the second is 2
// against 0. Columns with fewer than two values are not counted.
double CSVTypeDetector::kindMismatchScore(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  std::size_t compared = 0;
  std::size_t differ = 0;
  for (std::size_t j = 0; j < rows[0].size(); ++j) {
    const std::vector<std::string_view> values = columnValues(rows, j);
    if (values.size() < 2) continue;
    ++compared;
    if (dominantKind(values) != headerKind(rows[0][j])) ++differ;
  }
  return compared == 0 ? 0.0 : static_cast<double>(differ) / static_cast<double>(compared);
}

// Lengths are in bytes. A column scores 1 when its header lies more than two standard deviations
// from the mean length and the values vary little. Over values of 4 bytes each, the deviation is
// 0, so a header of 10 bytes scores 1 and one of 4 bytes scores 0.5.
double CSVTypeDetector::lengthOutlierScore(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  std::size_t compared = 0;
  double sum = 0.0;
  for (std::size_t j = 0; j < rows[0].size(); ++j) {
    const std::vector<std::string_view> values = columnValues(rows, j);
    if (values.size() < 2) continue;
    ++compared;
    double mean = 0.0;
    for (const std::string_view v : values) mean += static_cast<double>(v.size());
    mean /= static_cast<double>(values.size());
    double var = 0.0;
    for (const std::string_view v : values) {
      const double d = static_cast<double>(v.size()) - mean;
      var += d * d;
    }
    const double s = std::sqrt(var / static_cast<double>(values.size()));
    const double cv = mean == 0.0 ? 0.0 : s / mean;
    const double d = std::fabs(static_cast<double>(rows[0][j].size()) - mean);
    if (d > 2 * s && cv < 0.3) {
      sum += 1.0;
    } else if (cv < 0.1) {
      sum += 0.5;
    }
  }
  return compared == 0 ? 0.0 : sum / static_cast<double>(compared);
}

// A header without gaps over data with gaps scores. Of 20 data cells, one blank gives 20 > 20,
// which is false, so 0.5; two give 40 > 20 and 1.0. A blank header cell, or data without blanks,
// gives 0.
double CSVTypeDetector::blankCellsScore(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  const Row& header = rows[0];
  bool headerFull = true;
  for (const std::string& h : header) {
    if (trimCsvText(h).empty()) headerFull = false;
  }
  std::size_t empty = 0;
  std::size_t total = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (std::size_t j = 0; j < header.size(); ++j) {
      ++total;
      if (j >= rows[r].size() || trimCsvText(rows[r][j]).empty()) ++empty;
    }
  }
  if (!headerFull || total == 0 || empty == 0) return 0.0;
  // ratio > 0.05, in integers.
  return empty * 20 > total ? 1.0 : 0.5;
}

// Only columns with more than 0.8 numeric values are judged; 4 of 5 is not enough. A header that
// is no number scores 1. A numeric one scores 0.5 if it lacks a separator or minus sign found
// among the values, as "2024" over "1.5" and "2.5" does.
double CSVTypeDetector::numericHeaderScore(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  std::size_t checked = 0;
  double sum = 0.0;
  for (std::size_t j = 0; j < rows[0].size(); ++j) {
    const std::vector<std::string_view> values = columnValues(rows, j);
    if (values.size() < 2) continue;
    std::size_t numeric = 0;
    bool separator = false;
    bool minus = false;
    for (const std::string_view v : values) {
      if (!isNumericWithComma(v)) continue;
      ++numeric;
      if (v.find_first_of(".,") != std::string_view::npos) separator = true;
      if (v.front() == '-') minus = true;
    }
    if (numeric * 5 <= values.size() * 4) continue;  // not more than 0.8
    ++checked;
    const std::string_view h = trimCsvText(rows[0][j]);
    if (h.empty() || !isNumericWithComma(h)) {
      sum += 1.0;
    } else if (separator && h.find_first_of(".,") == std::string_view::npos) {
      sum += 0.5;
    } else if (minus && h.front() != '-') {
      sum += 0.5;
    }
  }
  return checked == 0 ? 0.0 : sum / static_cast<double>(checked);
}

// The shares must exceed 0.8, whereas detectColumnType accepts exactly 0.8. Each value is counted
// once, under the first test it passes. Five integers and five decimals fail alone, with 25
// against 40, but together make 50 and give 2. An empty list gives 0.
int CSVTypeDetector::dominantKind(const std::vector<std::string_view>& values) {
  std::size_t integers = 0, decimals = 0, dates = 0, booleans = 0;
  for (const std::string_view v : values) {
    if (isInt64(v)) {
      ++integers;
    } else if (isNonIntegerNumber(v)) {
      ++decimals;
    } else if (looksLikeDate(v)) {
      ++dates;
    } else if (isBooleanWord(v)) {
      ++booleans;
    }
  }
  // "more than 0.8 of n" as 5x > 4n.
  const std::size_t n4 = values.size() * 4;
  if (integers * 5 > n4) return 1;
  if (decimals * 5 > n4) return 2;
  if (dates * 5 > n4) return 3;
  if (booleans * 5 > n4) return 4;
  if ((integers + decimals) * 5 > n4) return 2;
  return 0;
}

// A decimal here is a number that isInt64 refuses, so one written with a comma counts as well as
// one with a point.
bool CSVTypeDetector::isNonIntegerNumber(std::string_view text) {
  const std::string_view t = trimCsvText(text);
  return !t.empty() && isNumericWithComma(t) && !isInt64(t);
}

// The text is not trimmed here, unlike in the neighbouring tests, so callers pass it trimmed. The
// shapes differ from kDatePatterns: "5/3/24" passes only here, while dates with dots or month
// names pass only there.
bool CSVTypeDetector::looksLikeDate(std::string_view text) {
  if (text.size() > kMaxDateTimeLength) return false;
  static const TextPattern patterns[] = {
      TextPattern(R"(^\d{4}[-/]\d{1,2}[-/]\d{1,2}$)"),
      TextPattern(R"(^\d{1,2}[-/]\d{1,2}[-/]\d{4}$)"),
      TextPattern(R"(^\d{1,2}[-/]\d{1,2}[-/]\d{2}$)"),
  };
  for (const TextPattern& p : patterns) {
    if (p.search(text)) return true;
  }
  return false;
}

// "1" and "0" count here, yet headerKind and dominantKind test for integers first, so in those two
// only the words reach this test.
bool CSVTypeDetector::isBooleanWord(std::string_view text) {
  const std::string_view t = trimCsvText(text);
  for (const std::string_view w : {"true", "false", "yes", "no", "1", "0"}) {
    if (equalsWordIgnoreCase(t, w)) return true;
  }
  return false;
}

}  // namespace tablarium
