/*
 * Checks how CSV text becomes field values and back: splitting a record, trimming white space and
 * quoting a value for output. Hand-written cases fix the splitting rule, referenceSplit spells it
 * out one byte at a time, and random records hold the real splitter to it. The splitter is called
 * in two forms, one returning strings and one filling views with the help of a scratch string. The
 * quoting test closes the circle by splitting what was just written.
 */
#include "spreadsheet/io/csv_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tablarium {
namespace csv_text_test {

using Fields = std::vector<std::string>;

TEST(CsvSplit, FieldsOfOneRecord) {
  struct Case {
    std::string record;
    char delimiter;
    Fields fields;
  };
  // An empty record is one empty field, not none. In the case that starts with a quoted a followed
  // by b, the quoted part ends after a, the rest is taken literally with its inner quotes, and
  // only the blank before the comma is dropped.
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
      {"ab\"c,d\"e,f", ',', {"ab\"c", "d\"e", "f"}},  // a quote inside a field is a character
      {"x\"y,2", ',', {"x\"y", "2"}},
      {" \"a b\" ,c", ',', {"a b", "c"}},  // blanks outside the quotes are not the value's
      {"\"a\"b \"c\" ,d", ',', {"ab \"c\"", "d"}},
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
  // Start lasts while a field has only blanks, so a quote can still open it. In Plain a quote is
  // data. AfterQuote collects what follows the closing quote and does not return to Quoted before
  // the next delimiter.
  enum class State { Start, Plain, Quoted, AfterQuote };
  const auto isBlank = [&](char c) { return (c == ' ' || c == '\t') && c != delimiter; };
  const auto rtrimBlanks = [&](std::string s) {
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    return s;
  };
  Fields out;
  std::string field;
  // Kept apart from field so that trimming touches only the text behind the closing quote; blanks
  // inside the quotes survive.
  std::string after;
  State state = State::Start;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    switch (state) {
      case State::Start:
        if (c == delimiter) {
          out.push_back(field);
          field.clear();
        } else if (c == '"') {
          // Drops the blanks collected before the opening quote.
          field.clear();
          state = State::Quoted;
        } else {
          field.push_back(c);
          // Blanks are stored but leave the state at Start, so an unquoted " a " keeps its leading
          // blank.
          if (!isBlank(c)) state = State::Plain;
        }
        break;
      case State::Plain:
        if (c == delimiter) {
          out.push_back(field);
          field.clear();
          state = State::Start;
        } else {
          field.push_back(c);
        }
        break;
      case State::Quoted:
        if (c != '"') {
          field.push_back(c);
        } else if (i + 1 < record.size() && record[i + 1] == '"') {
          field.push_back('"');
          // Steps over the second quote of the pair, which would otherwise be taken as the closing
          // one.
          ++i;
        } else {
          state = State::AfterQuote;
        }
        break;
      case State::AfterQuote:
        if (c == delimiter) {
          out.push_back(field + rtrimBlanks(after));
          field.clear();
          after.clear();
          state = State::Start;
        } else {
          after.push_back(c);
        }
        break;
    }
  }
  // The last field has no delimiter behind it and is added here. That gives "a,b," its empty third
  // field, and an unclosed quote the text collected so far.
  out.push_back(state == State::AfterQuote ? field + rtrimBlanks(after) : field);
  return out;
}

// Long records, with and without quotes, delimiters on both sides of every 16-byte step.
TEST(CsvSplit, AgreesWithTheRuleOnLongRecords) {
  std::mt19937 rng(3);
  // The comma is listed twice to make it more frequent. Quote and line feed come last, so that
  // taking the index modulo 7 leaves them out.
  const char alphabet[] = {'a', 'b', ',', ',', ';', ' ', '\t', '"', '\n'};
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 79, from the empty record to several 16-byte steps; the filler is
    // overwritten below.
    std::string record(rng() % 80, 'x');
    const bool quotes = round % 2 == 0;
    for (char& c : record) {
      c = alphabet[rng() % (quotes ? 9 : 7)];
    }
    // Each record is split both ways, so the other separator also appears as plain data.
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
    // Field 0 is written "v0""q" and has the value v0"q, which is no contiguous slice of the
    // record, so its view needs storage elsewhere.
    record.append("\"v").append(n).append("\"\"q\",");
    expected.push_back(std::string("v").append(n).append("\"q"));
  }
  record += "end";
  expected.push_back("end");
  std::vector<std::string_view> views;
  std::string scratch;
  splitCsvRecord(record, ',', views, scratch);
  // Read only after the whole split: had scratch moved its buffer while growing, the earlier views
  // would dangle. Both record and scratch must outlive the views.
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
  // A byte that is not valid UTF-8 stays, and the blank behind it still goes.
  EXPECT_EQ(trimCsvText("\xFF "), "\xFF");
}

TEST(CsvQuoting, WriterQuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    char sep;
    const char* written;
  };
  // The separator in use decides: a;b stays bare with a comma and is quoted with a semicolon. A
  // lone CR needs quotes too, since it can end a record.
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
    // Fresh for each case, because the field is appended to whatever out already holds.
    std::string out;
    appendCsvField(out, c.text, c.sep);
    EXPECT_EQ(out, c.written) << c.text;
    // What the writer quotes, the splitter reads back.
    EXPECT_EQ(splitCsvRecord(out, c.sep), Fields{c.text}) << c.text;
  }
}

}  // namespace csv_text_test
}  // namespace tablarium
