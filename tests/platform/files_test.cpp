#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/md5.h"
#include "platform/uuid.h"

namespace tablarium::platform {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDirectory() / pathFromUtf8("tablarium-files-" + randomUuid());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::vector<std::string> namesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(pathToUtf8(e.path().filename()));
    return names;
  }

  fs::path dir_;
};

TEST(FilesTemp, TempDirectoryIsAnExistingFolder) {
  EXPECT_TRUE(fs::is_directory(tempDirectory())) << pathToUtf8(tempDirectory());
}

// Names outside the ANSI code page (and one outside the BMP, which Windows stores as a surrogate
// pair) must reach the file system unchanged on both targets.
TEST_F(Files, NonAsciiNamesRoundTrip) {
  const std::string names[] = {
      "plain.csv",
      "данные_ü.csv",
      "日本語 ファイル.txt",
      "emoji_\xF0\x9F\x98\x80.bin",
  };
  // Binary content: a text-mode write or read would change CR LF, ^Z or NUL.
  const std::string content("a,b\r\n1,\"x\ny\"\r\n\x1a\0tail", 20);
  for (const auto& name : names) {
    EXPECT_EQ(pathToUtf8(pathFromUtf8(name)), name);
    const fs::path p = dir_ / pathFromUtf8(name);
    atomicReplace(p, content + name);
    EXPECT_TRUE(fs::exists(p)) << name;
    EXPECT_EQ(readWholeFile(p), content + name) << name;
  }
  auto listed = namesInDir();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);  // and no temporary files left behind
}

TEST_F(Files, ReplaceCreatesOverwritesAndStreams) {
  const fs::path p = dir_ / "target.txt";
  atomicReplace(p, std::string(100'000, 'x'));
  EXPECT_EQ(fs::file_size(p), 100'000u);
  atomicReplace(p, "short");  // no tail of the longer old file may remain
  EXPECT_EQ(readWholeFile(p), "short");
  atomicReplace(p, std::string_view{});
  EXPECT_EQ(readWholeFile(p), "");

  // Many small pieces and one large one, in order.
  std::string expected;
  atomicReplace(p, [&](const ChunkWriter& write) {
    for (int i = 0; i < 50'000; ++i) {
      const std::string piece = std::to_string(i) + ";";
      write(piece);
      expected += piece;
    }
    const std::string big(200'000, 'B');
    write(big);
    expected += big;
    write("end");
    expected += "end";
  });
  EXPECT_EQ(readWholeFile(p), expected);
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"target.txt"});

  // The same without the flush.
  replaceUnflushed(p, std::string(100'000, 'y'));
  EXPECT_EQ(readWholeFile(p), std::string(100'000, 'y'));
  replaceUnflushed(p, "short");
  EXPECT_EQ(readWholeFile(p), "short");
  replaceUnflushed(p, std::string_view{});
  EXPECT_EQ(readWholeFile(p), "");
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"target.txt"});
}

TEST_F(Files, FailedWriteKeepsTheOldFile) {
  const fs::path p = dir_ / pathFromUtf8("данные_ü.csv");
  atomicReplace(p, "old contents");
  struct WriterBroke : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // Enough bytes reach the temporary file before the failure to have been written to disk.
  EXPECT_THROW(atomicReplace(p,
                             [](const ChunkWriter& write) {
                               write(std::string(300'000, 'n'));
                               write("partial");
                               throw WriterBroke("disk full");
                             }),
               WriterBroke);
  EXPECT_EQ(readWholeFile(p), "old contents");
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"данные_ü.csv"});

  // A failing writer on a file that did not exist leaves nothing.
  const fs::path fresh = dir_ / "fresh.txt";
  EXPECT_THROW(atomicReplace(fresh,
                             [](const ChunkWriter& write) {
                               write("x");
                               throw WriterBroke("cancelled");
                             }),
               WriterBroke);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(namesInDir().size(), 1u);
}

// Reads at any offset give the file's bytes there, binary ones included, and stop at its end;
// several threads share one handle.
TEST_F(Files, InputFileReadsAtOffsets) {
  std::string content;
  for (int i = 0; i < 70000; ++i) content.push_back(static_cast<char>(i * 7 % 256));
  const fs::path p = dir_ / pathFromUtf8("данные.bin");
  atomicReplace(p, content);
  const InputFile file(p);
  ASSERT_EQ(file.size(), content.size());
  struct Case {
    std::uint64_t offset;
    std::size_t want;
    std::size_t got;
  };
  const Case cases[] = {{0, 10, 10},   {65535, 100, 100}, {69990, 100, 10},
                        {70000, 5, 0}, {90000, 5, 0},     {0, 70000, 70000}};
  for (const auto& c : cases) {
    std::string out(c.want, '?');
    ASSERT_EQ(file.readAt(c.offset, out.data(), c.want), c.got) << c.offset;
    const std::string expected =
        c.got > 0 ? content.substr(static_cast<std::size_t>(c.offset), c.got) : std::string();
    EXPECT_EQ(out.substr(0, c.got), expected) << c.offset;
  }
  std::vector<std::string> seen(4);
  {
    std::vector<std::jthread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      readers.emplace_back([&, t] {
        for (std::uint64_t at = t; at < content.size(); at += 4096) {
          char c = 0;
          file.readAt(at, &c, 1);
          seen[t].push_back(c);
        }
      });
    }
  }
  for (std::size_t t = 0; t < seen.size(); ++t) {
    std::string expected;
    for (std::size_t at = t; at < content.size(); at += 4096) expected.push_back(content[at]);
    EXPECT_EQ(seen[t], expected) << t;
  }
}

// The system's reason comes with the failure: its code, and its text after the file's name.
TEST_F(Files, ReadFailuresCarryTheSystemCode) {
  const fs::path missing = dir_ / "missing.csv";
  const std::function<void()> reads[] = {[&] { readWholeFile(missing); }, [&] { md5File(missing); },
                                         [&] { InputFile file(missing); }};
  for (const auto& read : reads) {
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file for reading: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("missing.csv: "), std::string::npos) << e.what();
    }
  }
}

TEST_F(Files, ErrorsNameTheFile) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string mustMention;
  };
  const std::string missingName = "нет_файла.csv";
  const Case cases[] = {
      {"read of a missing file", [&] { readWholeFile(dir_ / pathFromUtf8(missingName)); },
       missingName},
      {"read of a folder", [&] { readWholeFile(dir_); }, pathToUtf8(dir_.filename())},
      {"open of a folder", [&] { InputFile file(dir_); }, pathToUtf8(dir_.filename())},
      {"replace in a missing folder",
       [&] { atomicReplace(dir_ / "no_such_folder" / pathFromUtf8(missingName), "x"); },
       missingName},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mustMention), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "no_such_folder"));
}

// A read-only file is refused before anything beside it changes: no temporary file is made and
// the leftover of an earlier killed write stays. The file keeps its bytes and its mark.
TEST_F(Files, ReadOnlyFileIsNeverReplaced) {
  const fs::path p = dir_ / pathFromUtf8("только_чтение.csv");
  const std::string leftover = ".только_чтение.csv.0123abcd.tmp";
  atomicReplace(p, "kept");
  atomicReplace(dir_ / pathFromUtf8(leftover), "partial");
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::function<void()> writes[] = {
      [&] { atomicReplace(p, "new"); },
      [&] { atomicReplace(p, [](const ChunkWriter& write) { write("new"); }); },
      [&] { replaceUnflushed(p, "new"); }};
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("The file is read-only: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("только_чтение.csv"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readWholeFile(p), "kept");
  EXPECT_EQ((fs::status(p).permissions() & fs::perms::owner_write), fs::perms::none);
  std::vector<std::string> names = namesInDir();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{leftover, "только_чтение.csv"}));
  EXPECT_EQ(readWholeFile(dir_ / pathFromUtf8(leftover)), "partial");
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
  // Once writable, the next write tidies.
  atomicReplace(p, "new");
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"только_чтение.csv"});
}

// The one answer to "may a save replace this": for the write itself and for the window.
TEST_F(Files, MayReplaceAnswersForEachKindOfPath) {
  const fs::path writable = dir_ / "writable.csv";
  const fs::path readOnly = dir_ / pathFromUtf8("только.csv");
  atomicReplace(writable, "w");
  atomicReplace(readOnly, "r");
  fs::permissions(readOnly,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories(dir_ / "folder");
  const struct {
    fs::path path;
    ReplaceCheck expected;
  } cases[] = {
      {dir_ / "missing.csv", ReplaceCheck::kMay},
      {dir_ / "no_such_folder" / "x.csv", ReplaceCheck::kMay},
      {writable, ReplaceCheck::kMay},
      {readOnly, ReplaceCheck::kReadOnly},
      {dir_ / "folder", ReplaceCheck::kFolder},
  };
  for (const auto& c : cases) EXPECT_EQ(mayReplace(c.path), c.expected) << pathToUtf8(c.path);
  // The write refuses what the answer refuses, and writes what it allows.
  try {
    atomicReplace(dir_ / "folder", "x");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot replace a folder: ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  atomicReplace(dir_ / "missing.csv", "new");
  EXPECT_EQ(readWholeFile(dir_ / "missing.csv"), "new");
  fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
}

TEST(FilesTemp, TemporaryTargetReadsOnlyTheTemporaryNameForm) {
  const struct {
    const char* name;
    const char* target;
  } cases[] = {
      {".data.csv.0123abcd.tmp", "data.csv"},
      {".a.DEADBEEF.tmp", "a"},
      {".data.csv.0123abc.tmp", ""},
      {".data.csv.0123abcg.tmp", ""},
      {"data.csv.0123abcd.tmp", ""},
      {".data.csv.0123abcd.tmp.bak", ""},
      {"..0123abcd.tmp", ""},
      {".0123abcd.tmp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(temporaryTarget(c.name), c.target) << c.name;
}

// What a killed write of a file left beside it goes with the next write of that file; other
// names stay, and so does a temporary file a write still running holds.
TEST_F(Files, NextWriteRemovesLeftoversOfItsOwnFile) {
  const std::string target = "data.csv";
  const std::vector<std::string> leftovers = {".data.csv.0123abcd.tmp", ".data.csv.DEADBEEF.tmp"};
  const std::vector<std::string> others = {".data.csv.0123abc.tmp",    // too few digits
                                           ".data.csv.0123abcg.tmp",   // not a hex digit
                                           ".other.csv.0123abcd.tmp",  // another file's
                                           "data.csv.0123abcd.tmp",    // not hidden
                                           ".data.csv.0123abcd.tmp.bak"};
  for (const auto& name : leftovers) atomicReplace(dir_ / name, std::string(1000, 'x'));
  for (const auto& name : others) atomicReplace(dir_ / name, "y");
  std::vector<std::string> seen;
  atomicReplace(dir_ / target, [&](const ChunkWriter& write) {
    seen = namesInDir();
    write("new");
  });
  // Gone before the write began: its own temporary file is the only new name then.
  for (const auto& name : leftovers)
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
  std::vector<std::string> expected = others;
  expected.push_back(target);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed = namesInDir();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(readWholeFile(dir_ / target), "new");

  // Two writes of one file at once: each keeps its own temporary file and both finish.
  std::vector<std::string> inner;
  atomicReplace(dir_ / target, [&](const ChunkWriter& write) {
    atomicReplace(dir_ / target, "inner");
    inner = namesInDir();
    write("outer");
  });
  EXPECT_EQ(readWholeFile(dir_ / target), "outer");
  // The outer write's own temporary file was there while the inner one ran, and is still there.
  for (const auto& name : expected) std::erase(inner, name);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_TRUE(inner[0].starts_with(".data.csv.") && inner[0].ends_with(".tmp")) << inner[0];
}

}  // namespace
}  // namespace tablarium::platform
