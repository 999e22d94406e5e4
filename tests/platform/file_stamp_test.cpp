#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/uuid.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace tablarium::platform {
namespace file_stamp_test {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's last write time to a stamp's, in the file system's own units: another program
// that rewrites a file within the time's resolution leaves it so.
void setWriteTime(const fs::path& file, std::int64_t time) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time) >> 32);
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
  ::CloseHandle(h);
#else
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time / 1000000000, time % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
#endif
}

class FileStamps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDirectory() / pathFromUtf8("tablarium-stamp-" + randomUuid());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

// A change by another program is seen however little the time tells: a rewrite of the same size
// with the time set back to the stamp's is told by the bytes.
TEST_F(FileStamps, EveryChangeSinceTheStampIsSeen) {
  const fs::path file = dir_ / "three.csv";
  struct Case {
    const char* name;
    const char* bytes;  // written after the stamp; nothing for none
    bool keepTime;      // the write time set back to the stamp's
    bool changed;
  };
  const Case cases[] = {
      {"untouched", nullptr, false, false},
      {"the same bytes written again, the time kept", "one,two\nthree\n", true, false},
      {"the same size, the time kept", "one,two\nTHREE\n", true, true},
      {"the same size", "one,two\nTHREE\n", false, true},
      {"longer", "one,two\nthree\nfour\n", false, true},
      {"shorter, the time kept", "one\n", true, true},
      {"emptied, the time kept", "", true, true},
  };
  for (const Case& c : cases) {
    write(file, "one,two\nthree\n");
    const FileStamp stamp = fileStamp(file);
    ASSERT_TRUE(stamp.exists) << c.name;
    EXPECT_EQ(stamp.size, 14u) << c.name;
    EXPECT_EQ(stamp.crc32, crc32("one,two\nthree\n")) << c.name;
    if (c.bytes != nullptr) write(file, c.bytes);
    if (c.keepTime) {
      setWriteTime(file, stamp.time);
      EXPECT_EQ(fileStamp(file).time, stamp.time) << c.name;
    }
    EXPECT_EQ(fileChangedSince(file, stamp), c.changed) << c.name;
    EXPECT_EQ(fileStamp(file) != stamp, c.changed) << c.name;
  }
}

// A write's stamp is that of the bytes it wrote, taken as they went out: the file's own stamp
// while nothing else touched it. Another program that rewrote the file before the stamp was
// taken leaves a stamp that does not describe the file, however little the size and time tell.
TEST_F(FileStamps, AWritesStampDescribesTheBytesItWrote) {
  const fs::path file = dir_ / "written.csv";
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t{1} << 18); ++i)
    bytes += "row" + std::to_string(i) + ",some text,12.5\n";
  FileStamp written;
  atomicReplace(
      file,
      [&](const ChunkWriter& put) {
        for (std::size_t at = 0; at < bytes.size(); at += 1000)
          put(std::string_view(bytes).substr(at, 1000));
      },
      &written);
  EXPECT_TRUE(written.exists);
  EXPECT_EQ(written.size, bytes.size());
  EXPECT_EQ(written.crc32, crc32(bytes));
  EXPECT_EQ(written, fileStamp(file));
  EXPECT_FALSE(fileChangedSince(file, written));

  struct Case {
    const char* name;
    std::string other;  // what another program wrote after ours
    bool keepTime;      // its write time set back to ours
  };
  std::string sameSize = bytes;
  sameSize[100] = '#';
  const Case cases[] = {
      {"the same size, the time kept", sameSize, true},
      {"the same size", sameSize, false},
      {"shorter, the time kept", bytes.substr(10), true},
      {"longer", bytes + "x\n", false},
  };
  for (const Case& c : cases) {
    atomicReplace(file, bytes);
    const FileStamp ours = fileStamp(file);
    write(file, c.other);
    if (c.keepTime) setWriteTime(file, ours.time);
    const FileStamp stamp = writtenFileStamp(file, bytes.size(), crc32(bytes));
    EXPECT_TRUE(stamp.exists) << c.name;
    EXPECT_NE(stamp, fileStamp(file)) << c.name;
    EXPECT_TRUE(fileChangedSince(file, stamp)) << c.name;
  }
  // Gone before the stamp: the stamp describes no file, and whatever comes there is a change.
  fs::remove(file);
  const FileStamp none = writtenFileStamp(file, bytes.size(), crc32(bytes));
  EXPECT_FALSE(none.exists);
  write(file, bytes);
  EXPECT_TRUE(fileChangedSince(file, none));
}

// No file there is no change and stamps as none; a void stamp describes no file.
TEST_F(FileStamps, MissingFilesFoldersAndVoidStamps) {
  const fs::path file = dir_ / "a.csv";
  write(file, "a\n");
  const FileStamp stamp = fileStamp(file);
  ASSERT_TRUE(stamp.exists);
  EXPECT_TRUE(fileChangedSince(file, FileStamp{}));
  fs::remove(file);
  EXPECT_FALSE(fileStamp(file).exists);
  EXPECT_FALSE(fileChangedSince(file, stamp));
  EXPECT_FALSE(fileStamp(dir_).exists);
  EXPECT_FALSE(fileChangedSince(dir_, stamp));
}

}  // namespace file_stamp_test
}  // namespace tablarium::platform
