#include "spreadsheet/io/csv_text.h"

#include <gtest/gtest.h>

#include <random>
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
      {"ab\"c,d\"e,f", ',', {"abc,de", "f"}},  // a quote inside a field switches quoting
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

// The splitting rule byte by byte, as a reference for the quicker splitter.
Fields referenceSplit(const std::string& record, char delimiter) {
  Fields out;
  std::string field;
  bool quoting = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (c == '"' && quoting && i + 1 < record.size() && record[i + 1] == '"') {
      field.push_back('"');
      ++i;
    } else if (c == '"') {
      quoting = !quoting;
    } else if (c == delimiter && !quoting) {
      out.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  out.push_back(field);
  return out;
}

// Long records, with and without quotes, delimiters on both sides of every 16-byte step.
TEST(CsvSplit, AgreesWithTheRuleOnLongRecords) {
  std::mt19937 rng(3);
  const char alphabet[] = {'a', 'b', ',', ',', ';', ' ', '"', '\n'};
  for (int round = 0; round < 3000; ++round) {
    std::string record(rng() % 80, 'x');
    const bool quotes = round % 2 == 0;
    for (char& c : record) {
      c = alphabet[rng() % (quotes ? 8 : 6)];
    }
    for (const char delimiter : {',', ';'}) {
      ASSERT_EQ(splitCsvRecord(record, delimiter), referenceSplit(record, delimiter)) << record;
    }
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
  EXPECT_EQ(trimCsvText("\xC2\xA0"
                        "x"
                        "\xE3\x80\x80"),
            "x");  // NBSP, ideographic space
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
