#include "spreadsheet/io/csv_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tablarium {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvSplit, FieldsOfOneRecord) {
  struct Case {
    std::string record;
    char delimiter;
    Fields fields;
  };
  const Case cases[] = {
      {"", ',', {""}},
      {"a", ',', {"a"}},
      {"a,,b", ',', {"a", "", "b"}},
      {"a,b,", ',', {"a", "b", ""}},
      {" a , b ", ',', {" a ", " b "}},  // fields are not trimmed
      {"\"x,y\",z", ',', {"x,y", "z"}},
      {"\"say \"\"hi\"\"\",2", ',', {"say \"hi\"", "2"}},
      {"\"\"", ',', {""}},
      {"\"\"\"\"", ',', {"\""}},
      {"ab\"c,d\"e,f", ',', {"abc,de", "f"}},     // a quote inside a field switches quoting
      {"a,\"open, to the end", ',', {"a", "open, to the end"}},
      {"\"line1\nline2\",x", ',', {"line1\nline2", "x"}},
      {"\"cr\r\nlf\",x", ',', {"cr\r\nlf", "x"}},
      {"a;b,c;\"d;e\"", ';', {"a", "b,c", "d;e"}},
      {"\"a\"\"b\"\"c\",\"d\"\"\"", ',', {"a\"b\"c", "d\""}},
      {"\xFF\xFE,\"\xC3(\"", ',', {"\xFF\xFE", "\xC3("}},  // bytes pass through unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitCsvRecord(c.record, c.delimiter), c.fields) << c.record;
  }
}

TEST(CsvSplit, ViewsStayValidAcrossManyQuotedFields) {
  std::string record;
  Fields expected;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    record.append("\"v").append(n).append("\"\"q\",");
    expected.push_back(std::string("v").append(n).append("\"q"));
  }
  record += "end";
  expected.push_back("end");
  std::vector<std::string_view> views;
  std::string scratch;
  splitCsvRecord(record, ',', views, scratch);
  EXPECT_EQ(Fields(views.begin(), views.end()), expected);
}

TEST(CsvTrim, UnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimCsvText("  a b \r"), "a b");
  EXPECT_EQ(trimCsvText("\xC2\xA0" "x" "\xE3\x80\x80"), "x");  // NBSP, ideographic space
  EXPECT_EQ(trimCsvText(" \t\r\n"), "");
  EXPECT_EQ(trimCsvText("\xEF\xBB\xBFid"), "\xEF\xBB\xBFid");  // a BOM is not white space
  EXPECT_EQ(trimCsvText("\xFF "), "\xFF");
}

TEST(CsvQuoting, WriterQuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    char sep;
    const char* written;
  };
  const Case cases[] = {
      {"plain", ',', "plain"},
      {"a,b", ',', "\"a,b\""},
      {"a;b", ',', "a;b"},
      {"a;b", ';', "\"a;b\""},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"two\nlines", ',', "\"two\nlines\""},
      {"cr\r", ',', "\"cr\r\""},
      {"", ',', ""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCsvField(out, c.text, c.sep);
    EXPECT_EQ(out, c.written) << c.text;
    // What the writer quotes, the splitter reads back.
    EXPECT_EQ(splitCsvRecord(out, c.sep), Fields{c.text}) << c.text;
  }
}

}  // namespace
}  // namespace tablarium
