#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/uuid.h"

namespace tablarium::platform {
namespace {

namespace fs = std::filesystem;

std::string writeArchive(const std::vector<std::pair<std::string, std::string>>& members,
                         std::uint16_t method) {
  std::string out;
  ZipWriter zip([&](std::string_view b) { out.append(b); });
  for (const auto& [name, bytes] : members) zip.add(name, method, bytes);
  zip.finish();
  return out;
}

std::string sample(std::size_t n) {
  // The letters repeat every 338 bytes: copying the period keeps samples of tens of MB cheap in
  // the unoptimised sanitizer build.
  std::string period(338, ' ');
  for (std::size_t i = 0; i < period.size(); ++i)
    period[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  std::string s;
  s.reserve(n);
  while (s.size() < n) s.append(period, 0, std::min(period.size(), n - s.size()));
  return s;
}

// Large members are deflated in 1 MiB blocks: sizes around the block edges.
// The member read into room of exactly the sizes asked for, each held apart so that a write past
// one shows (under the address sanitizer), and filled a few rooms behind the asking.
std::string expandThroughRooms(const ZipReader& zip, const ZipMemberInfo& m) {
  std::deque<std::pair<std::unique_ptr<char[]>, std::size_t>> rooms;
  std::size_t filled = 0;
  std::string out;
  zip.expandInPlace(m, ZipRoom{[&](std::size_t n) {
                                 rooms.emplace_back(std::make_unique<char[]>(n), n);
                                 return rooms.back().first.get();
                               },
                               [&] {
                                 out.append(rooms[filled].first.get(), rooms[filled].second);
                                 ++filled;
                               }});
  EXPECT_EQ(filled, rooms.size());
  return out;
}

TEST(ZipArchive, RoundTripsStoredAndDeflatedMembers) {
  for (const std::uint16_t method : {kZipStored, kZipDeflate}) {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"manifest.json", "{}"},
        {"data/sheet0.csv", sample(300000)},
        {"empty.txt", ""},
        {"block.bin", sample(std::size_t{1} << 20)},
        {"block1.bin", sample((std::size_t{1} << 20) + 1)},
        {"blocks.bin", sample(2621441)}};
    const std::string bytes = writeArchive(members, method);
    const ZipReader zip = ZipReader::fromBytes(bytes);
    ASSERT_EQ(zip.members().size(), members.size());
    for (const auto& [name, content] : members) {
      const auto* m = zip.find(name);
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ(m->method, method);
      EXPECT_EQ(zip.expandToString(*m), content) << name;
      EXPECT_EQ(expandThroughRooms(zip, *m), content) << name;
    }
  }
}

// A member of more blocks than are deflated or inflated at a time, each block different and the
// last one short: block buffers are filled again on both sides, and none may carry bytes over.
TEST(ZipArchive, RoundTripsMembersOfManyBlocks) {
  std::string content = sample((std::size_t{40} << 20) + 12345);
  for (std::size_t block = 0; block * (std::size_t{1} << 20) < content.size(); ++block)
    content.replace(block << 20, 8, std::to_string(10000000 + block));
  const std::string bytes = writeArchive({{"data/sheet0.csv", content}}, kZipDeflate);
  const fs::path file = tempDirectory() / ("many_blocks_" + randomUuid() + ".zip");
  atomicReplace(file, bytes);
  const ZipReader inMemory = ZipReader::fromBytes(bytes);
  const ZipReader onDisk(file);
  for (const ZipReader* zip : {&inMemory, &onDisk}) {
    const auto* m = zip->find("data/sheet0.csv");
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->blockSizes.size(), 40u);
    EXPECT_TRUE(zip->expandToString(*m) == content);
    EXPECT_TRUE(expandThroughRooms(*zip, *m) == content);
  }
  fs::remove(file);
}

// A member of several blocks lists them in an extra field of its own and is read block by block
// side by side; a list that does not add up is passed over and the member read as one stream,
// and a list that adds up but lies fails clearly, read into the reader's buffers or in place.
TEST(ZipArchive, BlockListsAreCheckedBeforeUse) {
  const std::string content = sample(2621441);
  const std::string bytes = writeArchive({{"blocks.bin", content}}, kZipDeflate);
  const ZipReader reader = ZipReader::fromBytes(bytes);
  const auto* listed = reader.find("blocks.bin");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->blockBytes, 1u << 20);
  ASSERT_EQ(listed->blockSizes.size(), 3u);
  // The list sits after the member's name in the central directory: id, length, block bytes, sizes.
  const std::size_t table = bytes.find("TB", bytes.rfind("blocks.bin"));
  ASSERT_NE(table, std::string::npos);
  const auto sizeAt = [&](std::string& b, int k) -> unsigned char& {
    return reinterpret_cast<unsigned char&>(b[table + 8 + 4 * static_cast<std::size_t>(k)]);
  };
  std::string offSum = bytes;
  ++sizeAt(offSum, 0);
  std::string shifted = bytes;
  ++sizeAt(shifted, 0);
  --sizeAt(shifted, 1);
  std::string damaged = bytes;
  damaged[30 + std::string("blocks.bin").size() + listed->blockSizes[0] + 100] ^= 0x55;
  // Blocks said to hold one byte less than they inflate to: each gives one byte too many.
  std::string shortBlocks = bytes;
  reinterpret_cast<unsigned char&>(shortBlocks[table + 4]) = 0xFF;
  reinterpret_cast<unsigned char&>(shortBlocks[table + 5]) = 0xFF;
  reinterpret_cast<unsigned char&>(shortBlocks[table + 6]) = 0x0F;
  struct Case {
    const char* name;
    const std::string* archive;
    const char* error;  // nullptr: reads back whole
  };
  const Case cases[] = {{"as written", &bytes, nullptr},
                        {"sizes that do not add up", &offSum, nullptr},
                        {"sizes shifted between blocks", &shifted, "ZIP member does not inflate"},
                        {"blocks that give too much", &shortBlocks, "ZIP member does not inflate"},
                        {"a damaged block", &damaged, "ZIP member"}};
  for (const Case& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ""));
      const ZipReader zip = ZipReader::fromBytes(*c.archive);
      const ZipMemberInfo& m = *zip.find("blocks.bin");
      const auto read = [&] {
        return inPlace ? expandThroughRooms(zip, m) : zip.expandToString(m);
      };
      if (c.error == nullptr) {
        EXPECT_EQ(read(), content);
        continue;
      }
      try {
        (void)read();
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
    }
  }
}

TEST(ZipArchive, MemberNamesAreChecked) {
  EXPECT_EQ(checkedMemberName("data\\sheet0.csv"), "data/sheet0.csv");
  EXPECT_EQ(checkedMemberName("data/"), "data/");
  for (const std::string& bad :
       std::vector<std::string>{"", "/etc/passwd", "\\x", "C:x", "a:b", std::string("a\0b", 3),
                                "..", "../x", "a/../../x", "a\\..\\x", "a//b", "./a", "CON",
                                "nul.txt", "data/com1", "LPT9.csv", "conin$"}) {
    EXPECT_THROW(checkedMemberName(bad), std::runtime_error) << bad;
  }
  for (const std::string& fine :
       std::vector<std::string>{"CONSOLE", "com10", "a..b", "...x", "Sales_2024_1E5B0B4F.idx"})
    EXPECT_NO_THROW(checkedMemberName(fine)) << fine;
}

TEST(ZipArchive, WriterRefusesUnknownMethods) {
  std::string out;
  ZipWriter zip([&](std::string_view b) { out.append(b); });
  try {
    zip.add("a", 12, "x");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unsupported compression method");
  }
}

// Patches a 32-bit field of the first central directory entry.
void patchCentral(std::string& zip, std::size_t field, std::uint32_t v) {
  const std::size_t at = zip.find(std::string("PK\x01\x02", 4));
  for (int i = 0; i < 4; ++i)
    zip[at + field + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string renamed(std::string zip, const std::string& to) {
  const std::string from = "ZZZZZZZZ";
  for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1))
    zip.replace(at, from.size(), to);
  return zip;
}

TEST(ZipArchive, CraftedArchivesAreRefusedWithClearErrors) {
  const std::string good = writeArchive({{"ZZZZZZZZ", sample(5000)}}, kZipDeflate);
  std::string badCrc = writeArchive({{"a.csv", sample(100)}}, kZipStored);
  patchCentral(badCrc, 16, 0x12345678);
  std::string bomb = writeArchive({{"a.csv", std::string(1 << 20, '\0')}}, kZipDeflate);
  patchCentral(bomb, 24, 1000);
  std::string cutDirectory = good;
  cutDirectory.erase(cutDirectory.find(std::string("PK\x01\x02", 4)) + 10, 10);
  std::string shortData = writeArchive({{"a.csv", sample(100)}}, kZipStored);
  patchCentral(shortData, 24, 200);  // stored sizes disagree
  patchCentral(shortData, 20, 200);

  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // start of the error
  };
  const std::vector<Case> cases = {
      {"zip slip", renamed(good, "../evil1"), "Unsafe member name: ../evil1"},
      {"absolute", renamed(good, "/abs/xyz"), "Unsafe member name: /abs/xyz"},
      {"drive", renamed(good, "C:xyzabc"), "Unsafe member name: C:xyzabc"},
      {"backslash slip", renamed(good, "a\\..\\xyz"), "Unsafe member name: a\\..\\xyz"},
      {"device", renamed(good, "CON.txt1"), "Unsafe member name: CON.txt1"},
      {"NUL byte", renamed(good, std::string("ab\0cdefg", 8)), "Unsafe member name: ab"},
      {"bad CRC", badCrc, "ZIP member fails its CRC check: a.csv"},
      {"bomb", bomb, "ZIP member expands past its declared size: a.csv"},
      {"truncated directory", cutDirectory, "ZIP central directory is truncated"},
      {"past the data", shortData, "ZIP member lies outside the archive"},
      {"not a zip", "hello, world\n", "Not a ZIP archive"},
      {"duplicate", writeArchive({{"a.csv", "1"}, {"b.csv", "2"}, {"a.csv", "3"}}, kZipStored),
       "Duplicate ZIP member: a.csv"},
      {"truncated end", good.substr(0, good.size() - 5), "Not a ZIP archive"},
  };
  for (const auto& c : cases) {
    try {
      const ZipReader zip = ZipReader::fromBytes(c.bytes);
      for (const auto& m : zip.members()) zip.expand(m, [](std::string_view) {});
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// Python's zipfile reads our archives and we read its archives (stored and deflated).
// A damaged archive is a system error of its own code whose text is the reader's message alone.
TEST(ZipArchive, RefusalsAreArchiveErrorsWithTheMessageAlone) {
  try {
    ZipReader::fromBytes("hello, world\n");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::illegal_byte_sequence);
    EXPECT_STREQ(e.what(), "Not a ZIP archive: no end of central directory");
  }
  EXPECT_THROW(inflateZlib("not zlib", 100), ArchiveError);
}

TEST(ZipArchive, InteroperatesWithPythonZipfile) {
#ifdef _WIN32
  GTEST_SKIP() << "python3 is not reachable from the Windows build (Wine)";
#else
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with zipfile is not installed";
  const fs::path dir = tempDirectory() / ("zip-py-" + randomUuid());
  fs::create_directories(dir);
  const std::string big = sample(3000001);
  {
    std::ofstream(dir / "ours.zip", std::ios::binary)
        << writeArchive({{"data/sheet0.csv", big}, {"manifest.json", "{\"a\":1}"}}, kZipDeflate);
  }
  const std::string script =
      "import zipfile,sys\n"
      "d=sys.argv[1]\n"
      "z=zipfile.ZipFile(d+'/ours.zip')\n"
      "assert z.testzip() is None\n"
      "a=z.read('data/sheet0.csv')\n"
      "assert len(a)==" +
      std::to_string(big.size()) + " and a[:5]==b'" + big.substr(0, 5) +
      "'\n"
      "assert z.read('manifest.json')==b'{\"a\":1}'\n"
      "w=zipfile.ZipFile(d+'/theirs.zip','w')\n"
      "w.writestr(zipfile.ZipInfo('s.txt'),'stored text')\n"
      "w.writestr('x/d.txt','deflated '*1000,compress_type=zipfile.ZIP_DEFLATED)\n"
      "w.close()\n";
  { std::ofstream(dir / "check.py") << script; }
  const std::string cmd = "python3 '" + (dir / "check.py").string() + "' '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "python could not read our archive";
  const ZipReader theirs(dir / "theirs.zip");
  ASSERT_NE(theirs.find("s.txt"), nullptr);
  EXPECT_EQ(theirs.find("s.txt")->method, kZipStored);
  EXPECT_EQ(theirs.expandToString(*theirs.find("s.txt")), "stored text");
  ASSERT_NE(theirs.find("x/d.txt"), nullptr);
  EXPECT_EQ(theirs.find("x/d.txt")->method, kZipDeflate);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "deflated ";
  EXPECT_EQ(theirs.expandToString(*theirs.find("x/d.txt")), expected);
  fs::remove_all(dir);
#endif
}

}  // namespace
}  // namespace tablarium::platform
