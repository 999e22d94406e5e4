// A cell's whole text through the exported functions: the text its record carries, uncut, in a
// column of any type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c_api/tablarium.h"

namespace c_api_cell_text_test {
namespace {

struct Handle {
  Handle() : h(ss_initialize() == SS_OK ? ss_create() : nullptr) {}
  ~Handle() { ss_destroy(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SpreadsheetWrapper* h;
};

// `bytes` bytes of text that no column type takes for a value of its own, with two-byte
// characters so that a record's cut lands inside one.
std::string TextOfBytes(std::size_t bytes) {
  std::string text = "v";
  while (text.size() + 2 <= bytes) text += text.size() % 3 == 1 ? "\xC3\xA9" : "ab";
  if (text.size() < bytes) text += 'z';
  return text;
}

// The whole text, read into a buffer of exactly the size the first refusal names.
std::string WholeText(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  char probe[1];
  if (ss_get_cell_text(h, row, col, probe, 1) == SS_OK) return "";
  EXPECT_EQ(ss_get_last_error_code(h), SS_ERROR_BUFFER_TOO_SMALL);
  const std::string message = ss_get_last_error(h);
  const std::size_t at = message.find("Need ");
  if (at == std::string::npos) return "<no size named: " + message + ">";
  const std::size_t need = std::stoul(message.substr(at + 5));
  std::vector<char> buffer(need, '#');
  if (ss_get_cell_text(h, row, col, buffer.data(), static_cast<int32_t>(need)) != SS_OK)
    return "<error: " + std::string(ss_get_last_error(h)) + ">";
  EXPECT_EQ(buffer.back(), '\0');
  return std::string(buffer.data());
}

std::string RecordText(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  SS_CellValue value{};
  const SS_Range one{row, col, row, col};
  int32_t got = 0;
  EXPECT_EQ(ss_get_range_values(h, &one, &value, 1, &got), SS_OK);
  return value.text;
}

// Column 0 has no type; columns 1..6 are typed text, number, boolean, date, time, date-time.
TEST(CApiCellText, EveryLengthInEveryColumnTypeIsTheCellsOwnText) {
  Handle t;
  for (int32_t type = 1; type <= 6; ++type) ASSERT_EQ(ss_set_column_type(t.h, type, type), SS_OK);
  const std::size_t lengths[] = {1, 100, 254, 255, 256, 300, 70000};
  for (int32_t col = 0; col <= 6; ++col) {
    for (int32_t i = 0; i < 7; ++i) {
      const std::string text = TextOfBytes(lengths[i]);
      ASSERT_EQ(text.size(), lengths[i]);
      ASSERT_EQ(ss_set_cell_text(t.h, i, col, text.c_str()), SS_OK) << ss_get_last_error(t.h);
      EXPECT_EQ(WholeText(t.h, i, col), text) << "column type " << col << ", " << lengths[i];
      const std::string record = RecordText(t.h, i, col);
      EXPECT_EQ(text.compare(0, record.size(), record), 0) << col << ", " << lengths[i];
      if (lengths[i] < 256) {
        EXPECT_EQ(record, text) << col << ", " << lengths[i];
      }
    }
  }
}

// A number and a boolean come as their records give them, in a number column too; an empty
// cell is an empty text.
TEST(CApiCellText, ValuesAreTheRecordsTextAndTheBufferIsNeverCut) {
  Handle t;
  ASSERT_EQ(ss_set_column_number_format(t.h, 0, "currency", 2, "EUR"), SS_OK);
  ASSERT_EQ(ss_set_cell_number(t.h, 0, 0, 1234.5), SS_OK);
  ASSERT_EQ(ss_set_cell_text(t.h, 0, 1, "true"), SS_OK);
  ASSERT_EQ(ss_set_column_type(t.h, 1, 3), SS_OK);
  for (int32_t col : {0, 1}) {
    const std::string record = RecordText(t.h, 0, col);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(WholeText(t.h, 0, col), record) << col;
  }
  EXPECT_EQ(WholeText(t.h, 5, 5), "");

  const std::string text = TextOfBytes(300);
  ASSERT_EQ(ss_set_cell_text(t.h, 2, 0, text.c_str()), SS_OK);
  std::vector<char> buffer(300, '#');
  EXPECT_EQ(ss_get_cell_text(t.h, 2, 0, buffer.data(), 300), SS_ERROR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(ss_get_last_error(t.h), "Buffer too small. Need 301 bytes, have 300");
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(300, '#'));

  EXPECT_EQ(ss_get_cell_text(nullptr, 0, 0, buffer.data(), 300), SS_ERROR_NULL_POINTER);
  EXPECT_EQ(ss_get_cell_text(t.h, 0, 0, nullptr, 300), SS_ERROR_NULL_POINTER);
  EXPECT_EQ(ss_get_cell_text(t.h, -1, 0, buffer.data(), 300), SS_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(ss_get_cell_text(t.h, 0, 0, buffer.data(), 0), SS_ERROR_OUT_OF_BOUNDS);
}

}  // namespace
}  // namespace c_api_cell_text_test
