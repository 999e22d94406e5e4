/*
 * Exercises two logs that write timestamped lines: the general logger, which prints to the console
 * until a file is opened, and the test log, which writes only while its file is open. The file
 * tests write through the log, close it, and then read the whole file back to check the exact
 * layout. Both logs keep their state between calls, so each test closes what it opened before it
 * ends.
 */
#include "frontend/common/model/logger.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/common/model/test_log.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps a carriage return visible, so the comparisons with exact line ends would
  // catch one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

// "YYYY-MM-DD hh:mm:ss.mmm"
bool IsTimestamp(const std::string& s) {
  // Each 'd' stands for one digit and every other character must match itself.
  const std::string form = "dddd-dd-dd dd:dd:dd.ddd";
  if (s.size() != form.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast matters because isdigit is undefined for negative char values.
    const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    if (form[i] == 'd' ? !digit : s[i] != form[i]) return false;
  }
  return true;
}

TEST(Logger, LevelTagsAreSevenCharacters) {
  const struct {
    int level;
    const char* tag;
  } cases[] = {{0, "[DEBUG]"}, {1, "[INFO] "}, {2, "[WARN] "},
               {3, "[ERROR]"}, {7, "[?????]"}, {-1, "[?????]"}};
  // INFO and WARN carry a trailing space so that messages line up in a column.
  for (const auto& c : cases) EXPECT_STREQ(Logger_LevelName(c.level), c.tag);
}

TEST(Logger, TimestampFormAndCapacity) {
  char stamp[64];
  Logger_FormatTimestamp(stamp, sizeof stamp);
  EXPECT_TRUE(IsTimestamp(stamp)) << stamp;
  // Ten characters of date plus the terminator fill this buffer exactly.
  char small[11];
  Logger_FormatTimestamp(small, sizeof small);
  EXPECT_EQ(std::string(small).size(), 10u);  // the date, cut
}

TEST(Logger, ConsoleModeWritesTheMessageUnchanged) {
  testing::internal::CaptureStdout();
  Logger_Print(LOG_LEVEL_INFO, "value %d of %s", 3, "x");
  Logger_Print(LOG_LEVEL_DEBUG, "%s", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 3 of x");  // no line break added
}

TEST(Logger, FileModeTagsFiltersAndEndsEachLineOnce) {
  const std::filesystem::path path = TempFile("tablarium_logger_test.log");
  // A file left by an aborted run must not add lines to the count below.
  std::filesystem::remove(path);
  ASSERT_TRUE(Logger_Init(path.string().c_str(), LOG_LEVEL_INFO));
  Logger_Print(LOG_LEVEL_DEBUG, "dropped\n");
  Logger_Print(LOG_LEVEL_INFO, "first %d\n", 1);
  Logger_Print(LOG_LEVEL_ERROR, "second");
  // Closes the file before it is read and removed, and returns the logger to console mode.
  Logger_Shutdown();
  testing::internal::CaptureStdout();
  Logger_Print(LOG_LEVEL_ERROR, "after");  // console again
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");

  std::istringstream lines(ReadFile(path));
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Two lines prove three things: DEBUG was filtered, "first 1\n" got no second line break, and
  // "second" was given one. Stopping here on a mismatch also protects the indexing below.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0], '[');
  // The bracket is at index 0, the 23 timestamp characters at 1 to 23, and the closing bracket at
  // 24.
  EXPECT_TRUE(IsTimestamp(got[0].substr(1, 23))) << got[0];
  EXPECT_EQ(got[0].substr(24), "] [INFO]  first 1");
  EXPECT_EQ(got[1].substr(24), "] [ERROR] second");
  std::filesystem::remove(path);
  EXPECT_FALSE(Logger_Init(std::string(300, 'p').c_str(), 0));  // does not fit the field
}

TEST(TestLog, WritesTimedLinesOnlyWhileOpen) {
  const std::filesystem::path path = TempFile("tablarium_test_log_test.log");
  TestLog_Write("before %d", 1);
  ASSERT_TRUE(TestLog_OpenPath(path.string().c_str()));
  EXPECT_TRUE(TestLog_Enabled());
  TestLog_Write("READY table_origin %d %d", 10, 20);
  TestLog_Write("EXIT code %d", 0);
  TestLog_Close();
  TestLog_Write("after");
  EXPECT_FALSE(TestLog_Enabled());
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
  // Starting the search at the closing bracket skips the varying timestamp, while the final \n
  // checks that the line break was added.
  ASSERT_NE(text.find("] READY table_origin 10 20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] EXIT code 0\n"), std::string::npos);
  EXPECT_EQ(text[0], '[');
  std::filesystem::remove(path);
  EXPECT_FALSE(TestLog_OpenPath(""));
}

}  // namespace
