#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/services/persistence/compression_handler.h"
#include "spreadsheet/services/persistence/package_metadata.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace {

namespace fs = std::filesystem;

// Holds serialized index bytes as a real manager would.
class BlobIndexManager : public NullIndexManager {
 public:
  // Reports an index for column 0 alone, and only once there are bytes. With empty bytes the
  // manager counts as having no index.
  bool hasIndex(std::uint64_t column) const override { return column == 0 && !bytes.empty(); }
  IndexBytes serialize() const override { return bytes; }
  // Refuses the bytes "refused", as a real manager refuses a damaged blob.
  bool deserialize(const IndexBytes& in) override {
    // A refusal returns before the assignment, so the bytes held earlier stay as they were.
    if (std::string(in.begin(), in.end()) == "refused") return false;
    bytes = in;
    return true;
  }
  IndexBytes bytes;
};

// Members are destroyed in reverse order: the service goes first, then the scratch folder, and the
// log capture last, so lines logged during the clean-up are still captured.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sheets made by a load get their manager from this factory. Tests can therefore cast a loaded
    // sheet's manager to BlobIndexManager and read the bytes that reached it.
    service_.setIndexManagerFactory([] { return std::make_shared<BlobIndexManager>(); });
  }
  void TearDown() override {
    // Runs after every test of the fixture, so a save or load that leaves its work folder behind
    // fails the test even when its own checks passed.
    EXPECT_FALSE(fs::exists(platform::pathFromUtf8(service_.workFolder())));
  }

  // A package file with the given members.
  std::string package(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string path = dir_.path(name);
    std::ofstream out(platform::pathFromUtf8(path), std::ios::binary);
    // The writer hands its output to the lambda, which holds the stream by reference; the stream
    // is declared first and so outlives the writer.
    platform::ZipWriter zip(
        [&](std::string_view b) { out.write(b.data(), static_cast<std::streamsize>(b.size())); });
    for (const auto& [n, bytes] : members) zip.add(n, platform::kZipDeflate, bytes);
    // The central directory of a ZIP file comes after its members, so finish must follow the last
    // add. The stream itself is flushed and closed when the function returns.
    zip.finish();
    return path;
  }

  platform::ScopedLogCapture quiet_;
  testing::ScratchDir dir_;
  PersistenceService service_;
};

CellRange range(const char* text) {
  return CellRange::parse(text);
}

// Fills one sheet with cells, types, formats, rules, merges and sizes, and a second with a moved
// column and index bytes, then saves both in one package. The loaded sheets are compared with the
// originals still in memory.
TEST_F(PackageTest, RoundTripKeepsEveryMetadataKind) {
  Sheet data("Data");
  const CellAddress a1(0, 0), b1(0, 1), a2(1, 0), b2(1, 1), b3(2, 1), c5(4, 2);
  ASSERT_TRUE(data.setCellValue(a1, CellValue("Name")).isOk());
  ASSERT_TRUE(data.setCellValue(b1, CellValue("Amount")).isOk());
  ASSERT_TRUE(data.setCellValue(a2, CellValue("x")).isOk());
  ASSERT_TRUE(data.setCellValue(b2, CellValue(12.5)).isOk());
  // The sum is 0.30000000000000004 as a double, not 0.3. A writer that kept only 15 significant
  // digits would store 0.3 and fail the exact comparison after the load.
  ASSERT_TRUE(data.setCellValue(b3, CellValue(0.1 + 0.2)).isOk());
  ASSERT_TRUE(data.setCellValue(c5, CellValue("merged")).isOk());
  data.setHeaderRow(true, 0);
  data.setColumnType(1, CellType::Number);
  data.setColumnFormatOption(1, "currencySymbol", "€");
  ConditionalCondition greater;
  greater.op = ConditionalCondition::Operator::GreaterThan;
  greater.values = {CellValue(10.0)};
  ConditionalStyle bold;
  bold.fontBold = bold.hasFontBold = true;
  bold.backgroundColor = Color(255, 0, 0, 255);
  bold.hasBackgroundColor = true;
  auto& cf = data.getConditionalFormatting();
  cf.addRule(range("B2:B3"), greater, bold, "big", 3);
  ConditionalCondition bar;  // bounds never set: NaN
  bar.type = ConditionalCondition::Type::DataBar;
  // JSON has no literal for NaN or infinity, so the unset minimum and this maximum check that both
  // survive being written as metadata.
  bar.dataBar.maxValue = std::numeric_limits<double>::infinity();
  const std::string barId = cf.addRule(range("B2:B3"), bar, ConditionalStyle{}, "bar", 1);
  // Rules start out enabled, as the check on the first rule shows, so the disabled state has to be
  // stored to come back.
  cf.setRuleEnabled(barId, false);
  ASSERT_TRUE(data.mergeCells(range("C5:D6")));
  data.setColumnWidth(0, 120.0f);
  // A NaN width must come back as NaN. It is read from the width map later and tested with isnan,
  // because NaN never equals itself.
  data.setColumnWidth(3, std::nanf(""));
  data.setRowHeight(2, 30.5f);

  Sheet sales("Sales 2024");  // a blank: the name goes through the index file whitelist
  ASSERT_TRUE(sales.setCellValue(a1, CellValue("a")).isOk());
  ASSERT_TRUE(sales.setCellValue(b1, CellValue("b")).isOk());
  ASSERT_TRUE(sales.moveColumn(0, 1));  // logical A now shows "b"
  auto blobs = std::make_shared<BlobIndexManager>();
  // The 0 would cut the data short if it were handled as a C string, and 255 cannot occur in UTF-8
  // text, so the bytes must travel as binary.
  blobs->bytes = {1, 2, 3, 0, 255};
  sales.setIndexManager(blobs);
  // Read after the move, so it holds what logical column A shows now. A load that lost the column
  // order would give the other text.
  const std::string salesA1 = sales.getCellValue(a1).toString();

  PackageWorkbook book{{&data, &sales}, {{"Totals", "Data!B2:B3"}, {"Names", "A2:A9"}}};
  // The path has no extension here but is loaded as book.nxl: the save appends it.
  ASSERT_TRUE(service_.save(book, dir_.path("book")).isOk());
  auto loaded = service_.load(dir_.path("book.nxl"));
  ASSERT_TRUE(loaded.isOk()) << loaded.error().message;
  const LoadedWorkbook& w = loaded.value();
  ASSERT_EQ(w.sheets.size(), 2u);
  Sheet& d = *w.sheets[0];
  Sheet& s = *w.sheets[1];
  EXPECT_EQ(d.getName(), "Data");
  EXPECT_EQ(s.getName(), "Sales 2024");

  for (const CellAddress& at : {a1, b1, a2, b2, b3, c5})
    EXPECT_EQ(d.getCellValue(at), data.getCellValue(at)) << at.toString();
  EXPECT_EQ(d.getCellValue(b3).asNumber(), 0.1 + 0.2);
  EXPECT_TRUE(d.hasHeaderRow());
  EXPECT_EQ(d.getHeaderRowIndex(), 0u);
  EXPECT_EQ(d.getColumnType(1), CellType::Number);
  EXPECT_EQ(d.getColumnFormat(1).currencySymbol, "€");

  const auto rules = d.getConditionalFormatting().getAllRules();
  // The rules cover B2:B3, in the column that was given a type. The message names the cause to
  // look for first when the count is wrong: the order in which a load restores types and rules.
  ASSERT_EQ(rules.size(), 2u) << "types restored after rules drop them";
  // The order in which getAllRules returns the rules is not assumed; the description tells which
  // one is which.
  const auto& r0 = rules[0].description == "big" ? rules[0] : rules[1];
  const auto& r1 = rules[0].description == "big" ? rules[1] : rules[0];
  EXPECT_EQ(r0.range, range("B2:B3"));
  EXPECT_EQ(r0.condition.op, ConditionalCondition::Operator::GreaterThan);
  EXPECT_EQ(r0.condition.values, greater.values);
  EXPECT_EQ(r0.style, bold);
  EXPECT_EQ(r0.priority, 3);
  EXPECT_TRUE(r0.enabled);
  EXPECT_EQ(r1.condition.type, ConditionalCondition::Type::DataBar);
  EXPECT_TRUE(std::isnan(r1.condition.dataBar.minValue));
  EXPECT_EQ(r1.condition.dataBar.maxValue, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(r1.enabled);

  ASSERT_EQ(d.getMergedRegions().size(), 1u);
  EXPECT_EQ(d.getMergedRegions()[0].range, range("C5:D6"));
  EXPECT_EQ(d.getCellValue(c5), CellValue("merged"));
  EXPECT_EQ(d.getColumnWidth(0), 120.0f);
  // Uses at on the map of set widths, so a width that was not restored throws here.
  EXPECT_TRUE(std::isnan(d.getColumnWidths().at(3)));
  EXPECT_EQ(d.getRowHeight(2), 30.5f);

  EXPECT_EQ(s.getCellValue(a1).toString(), salesA1);
  ASSERT_TRUE(s.hasIndexManager());
  EXPECT_EQ(s.getIndexManager()->serialize(), blobs->bytes);
  EXPECT_EQ(w.namedRanges, book.namedRanges);
}

// Compares whole texts, so key order, indentation and number format are all part of the check. The
// keys stand in alphabetical order in both the metadata and the manifest.
TEST_F(PackageTest, GoldenMetadataAndManifestText) {
  Sheet sheet("S 1");
  // Without an index manager the metadata has no "indexes" entry; the round trip covers that one.
  sheet.setIndexManager(nullptr);
  ASSERT_TRUE(sheet.setCellValue(CellAddress(0, 0), CellValue("a/b")).isOk());
  sheet.setColumnWidth(0, 120.0f);
  PackageWorkbook book{{&sheet}, {{"N", "A1"}}};
  // The width set as 120.0f must appear as 120.0, while the font size appears as the integer 11.
  // The column type Text is expected although the test sets no type, only a text value.
  const std::string text =
      writeJsonText(JSONMetadataHandler().buildMetadata(book, "", {}), JsonLayout::Indented);
  EXPECT_EQ(text, R"({
    "namedRanges": [
        {
            "name": "N",
            "value": "A1"
        }
    ],
    "sheets": [
        {
            "columnTypes": [
                {
                    "index": 0,
                    "type": "Text"
                }
            ],
            "dimensions": {
                "cols": 1,
                "rows": 1
            },
            "dimensions_detail": {
                "columnWidths": [
                    {
                        "index": 0,
                        "width": 120.0
                    }
                ]
            },
            "id": 1,
            "name": "S 1",
            "styles": [
                {
                    "alignment": {
                        "horizontal": "LEFT",
                        "vertical": "TOP"
                    },
                    "colors": {
                        "background": "#FFFFFF",
                        "text": "#000000"
                    },
                    "font": {
                        "bold": false,
                        "family": "Arial",
                        "size": 11
                    },
                    "id": 1
                }
            ]
        }
    ],
    "version": "1.0"
})");
  PackageManifest m;
  m.created = m.modified = "2024-03-05T14:07:09.25";
  m.sheetCount = 2;
  // The second name holds a quote and a slash. Both are escaped in the manifest, giving a\"b\/c,
  // and parseManifest has to undo both for the comparison at the end.
  m.sheetNames = {"Sheet1", "a\"b/c"};
  m.hasStyles = true;
  EXPECT_EQ(
      manifestText(m),
      R"({"application":"Cellforge","created":"2024-03-05T14:07:09.25","hasIndexes":false,)"
      R"("hasMergedCells":false,"hasNamedRanges":false,"hasStyles":true,)"
      R"("modified":"2024-03-05T14:07:09.25","sheetCount":2,"sheetNames":["Sheet1","a\"b\/c"],)"
      R"("version":"1.0"})");
  EXPECT_EQ(parseManifest(manifestText(m)), m);
}

// A package saved by an earlier build (tests/data/package/generated_orders.nxl, the orders fixture
// imported and saved) opens to the cells the CSV import gives, and a save, of what it opened or of
// the CSV import, writes the same cell list, deflated to the same bytes.
TEST_F(PackageTest, EarlierPackageOpensAndSavesTheSameCellList) {
  const std::string earlier = std::string(testing::testDataDir()) + "/package/generated_orders.nxl";
  const Result<LoadedWorkbook> loaded = service_.load(earlier);
  ASSERT_TRUE(loaded.isOk()) << loaded.errorText();
  // A plain pointer to a sheet that the loaded workbook owns, so the result must stay alive until
  // the saves below are done.
  Sheet* opened = loaded.value().sheets.front().get();
  Sheet imported("Sheet1");
  ASSERT_TRUE(service_
                  .importCSV(imported, testing::fixturePath("generated_orders.csv"), true, true,
                             nullptr, {})
                  .isOk());
  const CellRange used = imported.getUsedRange();
  // Equal used ranges come first: the loops walk only the range of the import, so an extra cell
  // outside it would otherwise go unnoticed. The end of the range is inclusive, hence the <= in
  // both loops.
  ASSERT_EQ(opened->getUsedRange(), used);
  for (std::int64_t r = 0; r <= used.end.row.asInt(); ++r) {
    for (std::int64_t c = 0; c <= used.end.col.asInt(); ++c) {
      const CellAddress at(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
      ASSERT_EQ(opened->getCellValue(at), imported.getCellValue(at)) << at.toString();
    }
  }

  const platform::ZipReader before(platform::pathFromUtf8(earlier));
  const platform::ZipMemberInfo* list = before.find("data/sheet0.csv");
  ASSERT_NE(list, nullptr);
  // Both passes write the same file. The reader is local to the loop body, so it is gone before
  // the second save replaces the file.
  for (Sheet* sheet : {opened, &imported}) {
    const std::string again = dir_.path("again.nxl");
    ASSERT_TRUE(service_.save(PackageWorkbook{{sheet}, {}}, again).isOk());
    const platform::ZipReader after(platform::pathFromUtf8(again));
    const platform::ZipMemberInfo* saved = after.find("data/sheet0.csv");
    ASSERT_NE(saved, nullptr);
    std::string text = after.expandToString(*saved);
    // The fixture was saved where rows end in LF; a Windows build ends them in CR LF, and its
    // bytes differ only there (a line break inside a quoted field stays as the cell holds it).
    if (kCsvLineEnd != "\n") {
      // After a replacement the position holds the new LF, and ++at steps past it. In "a\r\nb" the
      // match is at 1, the text becomes "a\nb", and the search goes on at 2.
      for (std::size_t at = 0; (at = text.find(kCsvLineEnd, at)) != std::string::npos; ++at) {
        text.replace(at, kCsvLineEnd.size(), "\n");
      }
    }
    EXPECT_EQ(text, before.expandToString(*list));
    // The CRC and the compressed sizes describe the bytes as saved, so they can match the fixture
    // only where the line ends do. Elsewhere the normalized text is the whole comparison.
    if (kCsvLineEnd == "\n") {
      EXPECT_EQ(saved->crc, list->crc);
      EXPECT_EQ(saved->compressedSize, list->compressedSize);
      EXPECT_EQ(saved->blockSizes, list->blockSizes);
    }
  }
}

// A blank or slash in the sheet name becomes an underscore, and an underscore with eight hex
// digits follows: "Q1/Q2 data" starts as Q1_Q2_data. These names are stored in packages, so the
// expected values are fixed.
TEST_F(PackageTest, IndexFileNames) {
  EXPECT_EQ(indexFileName("Sheet1"), "Sheet1_0C6B7A52.idx");
  EXPECT_EQ(indexFileName("Sales 2024"), "Sales_2024_1E5B0B4F.idx");
  EXPECT_EQ(indexFileName("Q1/Q2 data"), "Q1_Q2_data_D192825F.idx");
  // A colon, a NUL and a line break are refused instead of replaced. The explicit length 3 keeps
  // the NUL in the string; built from the literal alone it would end after "a".
  for (const std::string& bad : std::vector<std::string>{"a:b", std::string("a\0b", 3), "x\ny"})
    EXPECT_THROW(indexFileName(bad), std::runtime_error) << bad;
}

TEST_F(PackageTest, SaveExtensionsAndAFailedSaveKeepsTheOldFile) {
  Sheet sheet("Sheet1");
  ASSERT_TRUE(sheet.setCellValue(CellAddress(0, 0), CellValue(1.0)).isOk());
  PackageWorkbook book{{&sheet}, {}};
  ASSERT_TRUE(service_.save(book, dir_.path("report")).isOk());
  EXPECT_TRUE(fs::exists(platform::pathFromUtf8(dir_.path("report.nxl"))));
  // The extension is matched by case: .NXL does not count as .nxl, so a second one is appended.
  ASSERT_TRUE(service_.save(book, dir_.path("report.NXL")).isOk());
  EXPECT_TRUE(fs::exists(platform::pathFromUtf8(dir_.path("report.NXL.nxl"))));
  EXPECT_TRUE(service_.load(dir_.path("report.NXL.nxl")).isOk());

  // An index file cannot be named after this sheet: the save fails before the archive.
  const std::string before =
      platform::readWholeFile(platform::pathFromUtf8(dir_.path("report.nxl")));
  // The name is harmless without an index; the single byte set below gives the sheet one and so
  // makes an index file name necessary. It stands second, after a sheet that can be saved.
  Sheet con("a:b");
  auto blobs = std::make_shared<BlobIndexManager>();
  blobs->bytes = {9};
  con.setIndexManager(blobs);
  PackageWorkbook bad{{&sheet, &con}, {}};
  const auto r = service_.save(bad, dir_.path("report.nxl"));
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.error().message, "Sheet name cannot make an index file name: a:b");
  // Compares the whole file with its content before the failed save, so a partly written or
  // replaced package would show.
  EXPECT_EQ(platform::readWholeFile(platform::pathFromUtf8(dir_.path("report.nxl"))), before);
}

// Each case is a package with one thing wrong and the beginning of the message it must give. The
// load has to return an error for it, not throw, and has to remove its work folder.
TEST_F(PackageTest, LoadRefusesBadPackagesClearly) {
  const std::string names = R"("sheetNames":["A"])";
  // The cell list is valid and empty, so whatever the load reports comes from the manifest or the
  // file name.
  const auto withManifest = [&](const std::string& file, const std::string& manifest) {
    return package(
        file, {{"manifest.json", manifest}, {"data/sheet0.csv", "ROW,COL,VALUE,FORMULA,TYPE\n"}});
  };
  // 400 opening brackets that are never closed. The parser must answer this nesting with the
  // ordinary invalid JSON error.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "[";
  const std::string empty = dir_.path("empty.nxl");
  { std::ofstream(platform::pathFromUtf8(empty)); }
  const std::string text = dir_.path("text.nxl");
  { std::ofstream(platform::pathFromUtf8(text)) << "not a zip"; }
  std::string slipBytes = "x";
  // A ZIP file keeps a member's name in its local header and again in the central directory, so
  // the loop below replaces every occurrence. The new name also has 8 bytes, which leaves all
  // offsets valid. The manifest lacks a sheet count, yet the expected error is about the name:
  // names are checked before the manifest is parsed.
  const std::string slip = package("slip.nxl", {{"manifest.json", "{}"}, {"ZZZZZZZZ", slipBytes}});
  {  // rename the member on disk to a zip-slip name of the same length
    std::string bytes = platform::readWholeFile(platform::pathFromUtf8(slip));
    for (std::size_t at = bytes.find("ZZZZZZZZ"); at != std::string::npos;
         at = bytes.find("ZZZZZZZZ"))
      bytes.replace(at, 8, "../evil1");
    platform::atomicReplace(platform::pathFromUtf8(slip), bytes);
  }
  // A member whose bytes do not match its CRC fails the load whole, whichever part reads it.
  const auto damaged = [&](const std::string& file, const std::string& memberName) {
    const std::string path = package(
        file, {{"manifest.json", R"({"sheetCount":1,"sheetNames":["A"]})"},
               {"metadata.json", R"({"sheets":[{"name":"A","indexes":{"indexFile":"A.idx"}}]})"},
               {"data/sheet0.csv", "ROW,COL,VALUE,FORMULA,TYPE\n0,0,hi,,TEXT\n"},
               {"data/A.idx", "index bytes"},
               {"extra.txt", "nobody reads this"}});
    std::string bytes = platform::readWholeFile(platform::pathFromUtf8(path));
    // The last occurrence of the name is in the central directory, where 46 bytes of fixed fields
    // precede it. Searching from 46 bytes earlier therefore finds the signature of this member's
    // own entry and not that of a neighbour.
    const std::size_t entry = bytes.find("PK\x01\x02", bytes.rfind(memberName) - 46);
    // The CRC starts at byte 16 of a central directory entry. The XOR with a nonzero value always
    // changes the byte, so the stored CRC no longer matches while the member's data stays intact.
    bytes[entry + 16] = static_cast<char>(bytes[entry + 16] ^ 0x5A);
    platform::atomicReplace(platform::pathFromUtf8(path), bytes);
    return path;
  };
  const std::string crcFault =
      "Invalid or corrupted NXL file. Not a valid ZIP archive: ZIP member fails its CRC check: ";

  struct Case {
    std::string path;
    std::string message;  // start of the error
  };
  // Some rows also fix the order of the checks: x.zip and noext hold a manifest without a sheet
  // count, but are refused for their extension. For noext nothing is expected after "got: ".
  const std::vector<Case> cases = {
      {damaged("cells.nxl", "data/sheet0.csv"), crcFault + "data/sheet0.csv"},
      {damaged("index.nxl", "data/A.idx"), crcFault + "data/A.idx"},
      {damaged("extra.nxl", "extra.txt"), crcFault + "extra.txt"},
      {dir_.path("missing.nxl"), "File not found: "},
      {withManifest("x.zip", "{}"), "Invalid file format. Expected .nxl file, got: .zip"},
      {withManifest("noext", "{}"), "Invalid file format. Expected .nxl file, got: "},
      {empty, "File is empty: " + empty},
      {text, "Invalid or corrupted NXL file. Not a valid ZIP archive: Not a ZIP archive"},
      {slip,
       "Invalid or corrupted NXL file. Not a valid ZIP archive: Unsafe member name: ../evil1"},
      {package("nomanifest.nxl", {{"data/sheet0.csv", ""}}),
       "Invalid NXL format: missing manifest.json"},
      {withManifest("zero.nxl", R"({"sheetCount":0,"sheetNames":[]})"),
       "Invalid manifest: no sheets defined"},
      {withManifest("many.nxl", R"({"sheetCount":1001,"sheetNames":[]})"),
       "Invalid manifest: too many sheets (1001)"},
      {withManifest("nocount.nxl", "{" + names + "}"),
       "Corrupted manifest.json: Missing required field 'sheetCount' in manifest"},
      {withManifest("neg.nxl", R"({"sheetCount":-1,)" + names + "}"),
       "Corrupted manifest.json: Invalid sheetCount in manifest: "},
      {withManifest("deep.nxl", deep), "Corrupted manifest.json: Invalid JSON in manifest: "},
      {withManifest("v11.nxl", R"({"sheetCount":1,"version":"1.1",)" + names + "}"),
       "Incompatible file version: 1.1 (expected 1.0)"},
  };
  for (const auto& c : cases) {
    const auto r = service_.load(c.path);
    ASSERT_FALSE(r.isOk()) << c.path;
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.path << ": " << r.error().message;
    // TearDown looks only once, after the last load. Checking here shows which package left a work
    // folder behind.
    EXPECT_FALSE(fs::exists(platform::pathFromUtf8(service_.workFolder())));
  }
  // "../evil1" points to the parent of whatever folder it is extracted into, so both the scratch
  // folder and the system's temporary folder are checked for it.
  EXPECT_FALSE(fs::exists(platform::pathFromUtf8(dir_.path("evil1"))));
  EXPECT_FALSE(fs::exists(platform::tempDirectory() / "evil1"));
}

// The manifest promises three sheets but names two and has cells for one, and the metadata is
// broken JSON. The load still gives three sheets: the unnamed one becomes Sheet3, and the one
// without a cell file is empty.
TEST_F(PackageTest, LoadIsTolerantOfMissingPartsAndDeepMetadata) {
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "{\"a\":";
  const std::string path =
      package("partial.nxl", {{"manifest.json", R"({"sheetCount":3,"sheetNames":["A","B"]})"},
                              {"metadata.json", deep},
                              {"data/sheet0.csv", "ROW,COL,VALUE,FORMULA,TYPE\n0,0,hi,,TEXT\n"}});
  auto r = service_.load(path);
  ASSERT_TRUE(r.isOk()) << r.error().message;
  const auto& w = r.value();
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_EQ(w.sheets[2]->getName(), "Sheet3");
  EXPECT_EQ(w.sheets[0]->getCellValue(CellAddress(0, 0)).toString(), "hi");
  EXPECT_FALSE(w.sheets[1]->hasValue(CellAddress(0, 0)));
  // The broken metadata does not show in the result, which is a success; the log is the only place
  // where it is reported.
  bool sawJsonWarning = false;
  for (const auto& line : quiet_.lines())
    if (line.find("Failed to load some metadata: Invalid JSON in metadata file") !=
        std::string::npos)
      sawJsonWarning = true;
  EXPECT_TRUE(sawJsonWarning);
}

// Index bytes kept inside metadata.json as Base64, zlib-packed or not, alone or in an array;
// what does not decode leaves the sheet's indexes to be rebuilt and the load goes on.
TEST_F(PackageTest, OlderIndexLayoutsAreRead) {
  // An empty string for the bytes means that the sheet's manager must have received nothing.
  struct Case {
    const char* sheet;
    const char* indexes;
    const char* bytes;
  };
  const Case cases[] = {
      {"Plain", R"({"data": "YmxvYi1vbmU="})", "blob-one"},
      {"Packed", R"({"data": "eJxLyslP0i0pzwcADf0DJw==", "compressed": true})", "blob-two"},
      {"Listed", R"([{"data": "YmxvYi10aHJlZQ=="}])", "blob-three"},
      {"NotBase64", R"({"data": "blob?"})", ""},
      {"CutShort", R"({"data": "eJxLyslP0k3LLy0=", "compressed": true})", ""},
  };
  std::string names;
  std::string sheets;
  // Builds the manifest names and the metadata entries from the same table. The sheet count of 5
  // below and the 2 failures at the end are written out, so a new row must change them too.
  for (const Case& c : cases) {
    names += std::string(names.empty() ? "" : ",") + "\"" + c.sheet + "\"";
    sheets += std::string(sheets.empty() ? "" : ",") + "{\"name\": \"" + c.sheet +
              "\", \"indexes\": " + c.indexes + "}";
  }
  const std::string path = package(
      "legacy.nxl", {{"manifest.json", "{\"sheetCount\":5,\"sheetNames\":[" + names + "]}"},
                     {"metadata.json", "{\"version\": \"1.0\", \"sheets\": [" + sheets + "]}"}});
  auto r = service_.load(path);
  ASSERT_TRUE(r.isOk()) << r.error().message;
  for (const Case& c : cases) {
    const Sheet* sheet = r.value().findSheet(c.sheet);
    ASSERT_NE(sheet, nullptr) << c.sheet;
    // The cast succeeds because SetUp installed the factory; a null result would mean that the
    // load gave the sheet another manager.
    const auto* manager = dynamic_cast<const BlobIndexManager*>(sheet->getIndexManager().get());
    ASSERT_NE(manager, nullptr) << c.sheet;
    EXPECT_EQ(std::string(manager->bytes.begin(), manager->bytes.end()), c.bytes) << c.sheet;
  }
  std::size_t failures = 0;
  for (const auto& line : quiet_.lines())
    if (line.find("Failed to deserialize indexes: ") != std::string::npos) ++failures;
  // One line each for NotBase64 and CutShort. The three readable layouts must not log a failure.
  EXPECT_EQ(failures, 2u);
}

TEST_F(PackageTest, RefusedIndexFileIsLoggedAsRefused) {
  // An ASSERT macro leaves only the function it stands in, here the lambda, which therefore
  // returns void. After a failed load the test goes on to the log checks.
  const auto load = [&](const std::string& file, const std::string& indexBytes) {
    const std::string path = package(
        file, {{"manifest.json", R"({"sheetCount":1,"sheetNames":["A"]})"},
               {"metadata.json", R"({"sheets":[{"name":"A","indexes":{"indexFile":"A.idx"}}]})"},
               {"data/sheet0.csv", "ROW,COL,VALUE,FORMULA,TYPE\n0,0,hi,,TEXT\n"},
               {"data/A.idx", indexBytes}});
    // Clears the lines of the previous load; otherwise "Loaded indexes" from the first package
    // would still be found after the second.
    quiet_.clear();
    ASSERT_TRUE(service_.load(path).isOk());
  };
  const auto logged = [&](const std::string& text) {
    for (const auto& line : quiet_.lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  load("taken.nxl", "blob");
  EXPECT_TRUE(logged("Loaded indexes from A.idx (4 bytes)"));
  // BlobIndexManager refuses exactly this content. The message must then give the member's full
  // path and its 7 bytes, and must not claim that indexes were loaded.
  load("refused.nxl", "refused");
  EXPECT_FALSE(logged("Loaded indexes"));
  EXPECT_TRUE(logged("Index file data/A.idx was rejected (7 bytes). Indexes will be rebuilt."));
}

// A merge over the whole sheet in the metadata is one region, restored without visiting its cells.
TEST_F(PackageTest, WholeSheetMergeInTheMetadataLoadsAsOneRegion) {
  // The range spans 16384 columns by 1048576 rows, about 17 billion addresses, so any step that
  // visited each of them would hang the test. Only A1 and D3 hold a value.
  const std::string path = package(
      "whole.nxl",
      {{"manifest.json", R"({"sheetCount":1,"sheetNames":["A"]})"},
       {"metadata.json", R"({"sheets":[{"name":"A","mergedCells":[{"range":"A1:XFD1048576"}]}]})"},
       {"data/sheet0.csv", "ROW,COL,VALUE,FORMULA,TYPE\n0,0,hi,,TEXT\n2,3,lo,,TEXT\n"}});
  const auto r = service_.load(path);
  ASSERT_TRUE(r.isOk()) << r.error().message;
  const Sheet& sheet = *r.value().sheets.at(0);
  ASSERT_EQ(sheet.getMergedRegions().size(), 1u);
  EXPECT_EQ(sheet.getMergedRegions()[0].range, range("A1:XFD1048576"));
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 0)), CellValue("hi"));
  EXPECT_TRUE(sheet.getCellValue(CellAddress(2, 3)).isEmpty());  // kept by the region
  // Two cells are preserved: the top-left one counts as well, although it stays readable through
  // the merge.
  EXPECT_EQ(sheet.getMergedRegions()[0].preservedData.size(), 2u);
}

// Reads the manifest's facts about a package without asking for its sheets. Failures come back as
// an error that starts with the method's own prefix.
TEST_F(PackageTest, ReadFileInfo) {
  Sheet sheet("Only");
  PackageWorkbook book{{&sheet}, {}};
  ASSERT_TRUE(service_.save(book, dir_.path("info.nxl")).isOk());
  const auto info = service_.readFileInfo(dir_.path("info.nxl"));
  ASSERT_TRUE(info.isOk());
  EXPECT_EQ(info.value().sheetNames, std::vector<std::string>{"Only"});
  EXPECT_EQ(info.value().application, "Cellforge");
  const std::string text = dir_.path("plain.nxl");
  { std::ofstream(platform::pathFromUtf8(text)) << "plain"; }
  const auto bad = service_.readFileInfo(text);
  ASSERT_FALSE(bad.isOk());
  EXPECT_EQ(bad.error().message.rfind("Failed to read file info: ", 0), 0u);

  // A manifest declaring more than the load's member limit is refused before it is inflated.
  const std::string huge = package("huge.nxl", {{"manifest.json", "{}"}});
  std::string bytes = platform::readWholeFile(platform::pathFromUtf8(huge));
  // The archive has a single member, so the first central directory signature belongs to
  // manifest.json.
  const std::size_t entry = bytes.find("PK\x01\x02");
  ASSERT_NE(entry, std::string::npos);
  // Bytes 24 to 27 of the entry hold the uncompressed size, lowest byte first: 01 00 00 80 is
  // 0x80000001, or 2147483649. The data is still the two bytes "{}", so only the declared size can
  // cause the refusal.
  bytes.replace(entry + 24, 4, std::string("\x01\x00\x00\x80", 4));  // 2 GiB + 1
  platform::atomicReplace(platform::pathFromUtf8(huge), bytes);
  const auto refused = service_.readFileInfo(huge);
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error().message,
            "Failed to read file info: ZIP member is larger than the load limit: manifest.json");
}

TEST(CompressionHandlerTest, FoldersStatisticsAndSingleMembers) {
  testing::ScratchDir dir;
  const fs::path src = platform::pathFromUtf8(dir.path("src"));
  fs::create_directories(src / "data");
  // An archive lists files only, so this folder appears neither among the names nor after
  // extraction.
  fs::create_directories(src / "empty");
  { std::ofstream(src / "manifest.json") << "{}"; }
  { std::ofstream(src / "data" / "sheet0.csv", std::ios::binary) << "ROW,COL\n"; }
#ifndef _WIN32
  fs::create_symlink("/etc", src / "link");  // never followed
#endif
  CompressionHandler h;
  const std::string zip = dir.path("a.zip");
  h.compressDirectory(platform::pathToUtf8(src), zip, 0);
  auto names = h.listFiles(zip);
  // Sorted first, because the order in which a folder is walked differs between file systems.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data/sheet0.csv", "manifest.json"}));
  h.extractAll(zip, dir.path("out"));
  EXPECT_EQ(
      platform::readWholeFile(platform::pathFromUtf8(dir.path("out")) / "data" / "sheet0.csv"),
      "ROW,COL\n");
  EXPECT_FALSE(fs::exists(platform::pathFromUtf8(dir.path("out")) / "empty"));
  // The limit of 4 is the one exceeded: sheet0.csv has 8 bytes, and the two files together stay
  // below 100. manifest.json would fit with its 2 bytes, but must not be left on disk either.
  EXPECT_THROW(h.extractAll(zip, dir.path("limited"), ExtractLimits{4, 100}), std::runtime_error);
  EXPECT_FALSE(fs::exists(platform::pathFromUtf8(dir.path("limited")) / "manifest.json"));

  // Written as try and catch because the text is checked as well as the type. ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    h.setCompressionLevel(10);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Compression level must be between 0 and 9");
  }
  // Method 0 stores a member without compression, so "hello" takes 5 bytes both ways and the ratio
  // is exactly 1.0.
  h.setCompressionMethod(0);
  const std::string stored = dir.path("s.zip");
  h.addFile(stored, "only.txt", "hello");
  EXPECT_EQ(h.getStatistics(stored).ratio, 1.0);
  EXPECT_EQ(h.getFileInfo(stored, "only.txt"), 5u);
  // Taking out the only member leaves an archive with none, not a missing file. Its ratio is
  // defined as 0.0, where a plain division would be 0 by 0, and it still verifies.
  h.removeFile(stored, "only.txt");
  const auto none = h.getStatistics(stored);
  EXPECT_EQ(none.memberCount, 0u);
  EXPECT_EQ(none.ratio, 0.0);
  EXPECT_TRUE(h.verifyArchive(stored));
  // For a missing file and for one that is no archive, verifyArchive answers false, while
  // listFiles below throws for the missing one.
  EXPECT_FALSE(h.verifyArchive(dir.path("missing.zip")));
  EXPECT_FALSE(h.verifyArchive(platform::pathToUtf8(src / "manifest.json")));
  try {
    h.listFiles(dir.path("missing.zip"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Archive file does not exist: " + dir.path("missing.zip"));
  }
}

}  // namespace
}  // namespace tablarium
