/*
 * Reads and writes ZIP archives through zlib, with member names checked in both directions. A
 * reader loads and checks the central directory before a member can be expanded; expansion then
 * runs as one sequential stream or, when a usable block table is present, as independent blocks
 * inflated on the shared pool. The writer deflates in such blocks and records their sizes in the
 * central directory, which ties the two halves together. It tracks its running output offset, so
 * members go in one after another, and finish comes last because the directory follows the data.
 */
#include "platform/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>

#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/task_pool.h"
#include "platform/thread_scratch.h"

namespace tablarium::platform {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::size_t kChunk = 1 << 16;
// The extra field that lists the blocks of a member deflated in independent blocks.
constexpr std::uint16_t kBlockTableId = 0x4254;

[[noreturn]] void fail(const std::string& what) {
  throw ArchiveError(what);
}

// The casts to unsigned char keep a byte of 0x80 or more from sign-extending into the high bits.
// Bytes 50 4B read as 0x4B50, low byte first. Nothing is checked here, so callers must first make
// sure that at + 1 lies inside b.
std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) |
         (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}
void put16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

// Windows takes these names as devices whatever the extension or letter case, so only the part
// before the first dot counts. "nul.txt" gives NUL and matches, as does "com1.log"; "COM10" has
// five characters and passes.
bool isDeviceName(std::string_view part) {
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// Takes the block table from a central directory entry's extra fields; a table that does not add
// up is ignored (the member is then read as one stream).
void readBlockTable(std::string_view extra, ZipMemberInfo& m) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = get16(extra, at);
    const std::size_t length = get16(extra, at + 2);
    if (at + 4 + length > extra.size()) return;
    // The length counts blockBytes and one 4-byte size per block, so 12 means two blocks, the
    // fewest the writer records. With 12, k takes the values 8 and 12, just after blockBytes at
    // offset 4.
    if (id == kBlockTableId && length >= 12 && length % 4 == 0) {
      m.blockBytes = get32(extra, at + 4);
      m.blockSizes.clear();
      for (std::size_t k = 8; k < 4 + length; k += 4) m.blockSizes.push_back(get32(extra, at + k));
      return;
    }
    at += 4 + length;
  }
}

}  // namespace

// Turns backslashes into slashes first, so the checks see each part whichever separator was used.
// Reader and writer both pass names through here, and the returned form is the one stored.
std::string checkedMemberName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  const auto refuse = [&] { fail("Unsafe member name: " + std::string(name)); };
  if (out.empty() || out.front() == '/' || out.find(':') != std::string::npos ||
      out.find('\0') != std::string::npos)
    refuse();
  std::string_view rest(out);
  // One trailing slash, as in "dir/", is set aside for the checks but stays in the result;
  // otherwise the last part would be empty and refused, as the middle of "a//b" is.
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || isDeviceName(part)) refuse();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Inflates a zlib stream piece by piece. maxBytes is inclusive: with a limit of 100, a piece that
// brings the total to 100 is kept and one that brings it to 101 throws before being appended.
// Empty input is reported as a stream cut short.
std::string inflateZlib(std::string_view bytes, std::uint64_t maxBytes) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) fail("zlib inflate could not start");
  std::string out;
  std::string buf(kChunk, '\0');
  int rc = Z_OK;
  try {
    while (rc != Z_STREAM_END) {
      // Input may run out while output is still pending: only a call that could make no
      // progress without more input means the stream is cut short.
      if (z.avail_in == 0 && !bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), kChunk);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(n);
        bytes.remove_prefix(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR && z.avail_in == 0 && bytes.empty()) fail("zlib stream is cut short");
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) fail("zlib stream is damaged");
      const std::size_t n = buf.size() - z.avail_out;
      if (out.size() + n > maxBytes) fail("zlib stream inflates past its limit");
      out.append(buf, 0, n);
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  return out;
}

// ---------------------------------------------------------------- reader

ZipReader::ZipReader(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) fail("Cannot open archive: " + ec.message());
  size_ = size;
  readDirectory();
}

ZipReader ZipReader::fromBytes(std::string_view bytes) {
  ZipReader r;
  r.memory_ = bytes;
  r.inMemory_ = true;
  r.size_ = bytes.size();
  r.readDirectory();
  return r;
}

std::string ZipReader::readAt(std::uint64_t offset, std::uint64_t size) const {
  // Written as a subtraction so that a huge size cannot wrap offset + size past the test; the
  // first half keeps size_ - offset from going below zero.
  if (offset > size_ || size > size_ - offset) fail("ZIP archive is truncated");
  if (inMemory_) return std::string(memory_.substr(offset, size));
  std::ifstream in(path_, std::ios::binary);
  if (!in) fail("Cannot open archive");
  std::string buf(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(buf.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) fail("ZIP archive is truncated");
  return buf;
}

// Finds the end record, then turns each central entry into a ZipMemberInfo, throwing at the first
// one that breaks a rule. directoryOffset_ must be set before the loop because member bounds are
// tested against it.
void ZipReader::readDirectory() {
  if (size_ < 22) fail("Not a ZIP archive: no end of central directory");
  const std::uint64_t tailSize = std::min<std::uint64_t>(size_, 22 + 0xFFFF);
  const std::string tail = readAt(size_ - tailSize, tailSize);
  std::size_t at = std::string::npos;
  // Goes backwards to find the last signature. The count starts one above the first index tested
  // because i-- compares before it lowers: a 22-byte tail tests just i = 0.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (get32(tail, i) == kEndSig) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) fail("Not a ZIP archive: no end of central directory");
  const std::string_view end(tail.data() + at, tail.size() - at);
  const std::uint16_t disk = get16(end, 4), cdDisk = get16(end, 6);
  const std::uint16_t here = get16(end, 8), total = get16(end, 10);
  const std::uint32_t cdSize = get32(end, 12), cdOffset = get32(end, 16);
  if (disk != 0 || cdDisk != 0 || here != total)
    fail("Multi-volume ZIP archives are not supported");
  if (total == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
    fail("ZIP64 archives (over 4 GB or 65,535 members) are not supported");
  // Turns the position in the tail into one in the archive: with 100,000 bytes the tail starts at
  // 34,443, and at = 65,535 gives 99,978. The directory has to end at or before that point.
  const std::uint64_t endOffset = size_ - tailSize + at;
  if (static_cast<std::uint64_t>(cdOffset) + cdSize > endOffset)
    fail("ZIP central directory is truncated or out of place");
  directoryOffset_ = cdOffset;
  const std::string dir = readAt(cdOffset, cdSize);
  std::size_t p = 0;
  members_.reserve(total);
  byName_.reserve(total);
  for (std::uint32_t k = 0; k < total; ++k) {
    if (p + 46 > dir.size() || get32(dir, p) != kCentralSig)
      fail("ZIP central directory is truncated or damaged");
    ZipMemberInfo m;
    const std::uint16_t flags = get16(dir, p + 8);
    m.method = get16(dir, p + 10);
    m.crc = get32(dir, p + 16);
    m.compressedSize = get32(dir, p + 20);
    m.uncompressedSize = get32(dir, p + 24);
    const std::size_t nameLen = get16(dir, p + 28), extraLen = get16(dir, p + 30),
                      commentLen = get16(dir, p + 32);
    m.localHeaderOffset = get32(dir, p + 42);
    if (p + 46 + nameLen + extraLen + commentLen > dir.size())
      fail("ZIP central directory is truncated or damaged");
    const std::string rawName = dir.substr(p + 46, nameLen);
    readBlockTable(std::string_view(dir).substr(p + 46 + nameLen, extraLen), m);
    p += 46 + nameLen + extraLen + commentLen;
    if (m.compressedSize == 0xFFFFFFFF || m.uncompressedSize == 0xFFFFFFFF ||
        m.localHeaderOffset == 0xFFFFFFFF)
      fail("ZIP64 archives (over 4 GB or 65,535 members) are not supported");
    if ((flags & 1u) != 0) fail("Encrypted ZIP member: " + rawName);
    if (m.method != kZipStored && m.method != kZipDeflate)
      fail("Unsupported compression method in member: " + rawName);
    // expandStream reads compressedSize bytes of a stored member and hands them on unchanged, so
    // the two sizes must agree.
    if (m.method == kZipStored && m.compressedSize != m.uncompressedSize)
      fail("Stored member sizes disagree: " + rawName);
    m.name = checkedMemberName(rawName);
    // Counts just the 30 fixed bytes of the local header, as its own name and extra lengths have
    // not been read; dataStartOf repeats the test with them.
    if (m.localHeaderOffset + 30 + m.compressedSize > directoryOffset_)
      fail("ZIP member lies outside the archive: " + rawName);
    // The index is the place that push_back fills next, so this comes first, while m.name still
    // holds its text. Names are compared after conversion, so "a\b" and "a/b" count as duplicates.
    if (!byName_.emplace(m.name, members_.size()).second) fail("Duplicate ZIP member: " + m.name);
    members_.push_back(std::move(m));
  }
}

// Names are stored as checkedMemberName returned them, so a query must use forward slashes. An
// unknown name gives null; otherwise the pointer leads into members_ and is good only while that
// vector stays in place.
const ZipMemberInfo* ZipReader::find(std::string_view name) const {
  const auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : &members_[it->second];
}

// The local header has its own name and extra lengths, which may differ from the central ones, so
// the start of the data is worked out from it. A header at 100 with a 5-byte name and no extra
// field gives 100 + 30 + 5 = 135.
std::uint64_t ZipReader::dataStartOf(const ZipMemberInfo& m) const {
  const std::string local = readAt(m.localHeaderOffset, 30);
  if (get32(local, 0) != kLocalSig) fail("ZIP local header is damaged: " + m.name);
  const std::uint64_t dataStart =
      m.localHeaderOffset + 30 + get16(local, 26) + static_cast<std::uint64_t>(get16(local, 28));
  if (dataStart + m.compressedSize > directoryOffset_)
    fail("ZIP member lies outside the archive: " + m.name);
  return dataStart;
}

// The sink gets the bytes in order, in pieces, before the final length and CRC checks. A caller
// must therefore drop what it received if this throws.
void ZipReader::expand(const ZipMemberInfo& m, const ZipSink& sink) const {
  const std::uint64_t dataStart = dataStartOf(m);
  if (m.method == kZipDeflate && hasUsableBlocks(m)) {
    // The blocks are inflated into buffers that go round, handed on in order.
    std::vector<std::string> spare;
    std::deque<std::string> pending;  // a deque keeps each string, and so its bytes, in place
    expandBlocks(m, dataStart,
                 ZipRoom{[&](std::size_t n) {
                           pending.push_back(takeSpare(spare));
                           pending.back().resize(n);
                           return pending.back().data();
                         },
                         [&] {
                           // The view is good only during this call, since the buffer is then
                           // recycled for a later block.
                           sink(pending.front());
                           spare.push_back(std::move(pending.front()));
                           pending.pop_front();
                         }});
    return;
  }
  expandStream(m, dataStart, sink);
}

// With blocks, several takes can be open at once, so each pointer must stay valid until its own
// filled call; those calls come in the order of the takes. The stream path opens and fills one
// piece at a time.
void ZipReader::expandInPlace(const ZipMemberInfo& m, const ZipRoom& room) const {
  const std::uint64_t dataStart = dataStartOf(m);
  if (m.method == kZipDeflate && hasUsableBlocks(m)) {
    expandBlocks(m, dataStart, room);
    return;
  }
  expandStream(m, dataStart, [&](std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room.take(bytes.size()), bytes.data(), bytes.size());
    room.filled();
  });
}

void ZipReader::expandStream(const ZipMemberInfo& m, std::uint64_t dataStart,
                             const ZipSink& sink) const {
  std::ifstream in;
  if (!inMemory_) {
    in.open(path_, std::ios::binary);
    if (!in) fail("Cannot open archive");
    in.seekg(static_cast<std::streamoff>(dataStart));
  }
  std::uint64_t left = m.compressedSize;
  std::string buf;
  const auto nextChunk = [&]() -> std::string_view {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    // Computed before the next piece is counted off. For 100,000 compressed bytes the first piece
    // starts at dataStart with 65,536 bytes and the second 65,536 later with 34,464.
    const std::uint64_t from = dataStart + (m.compressedSize - left);
    left -= n;
    if (inMemory_) return memory_.substr(from, n);
    buf.resize(n);
    in.read(buf.data(), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n) fail("ZIP archive is truncated");
    return buf;
  };

  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  const auto deliver = [&](std::string_view bytes) {
    produced += bytes.size();
    // Tested before the sink sees the piece, so it never gets more than uncompressedSize bytes in
    // total.
    if (produced > m.uncompressedSize) fail("ZIP member expands past its declared size: " + m.name);
    crc = crc32(bytes, crc);
    sink(bytes);
  };

  if (m.method == kZipStored) {
    while (left > 0) deliver(nextChunk());
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("zlib inflate could not start");
    std::string out(kChunk, '\0');
    int rc = Z_OK;
    try {
      while (rc != Z_STREAM_END) {
        // Input may run out while output is still pending: only a call that could make no
        // progress without more input means the data is cut short.
        if (z.avail_in == 0 && left > 0) {
          // A chunk read from a file lives in buf, which the next call overwrites, so a new one is
          // fetched only once zlib has used up the last.
          const std::string_view chunk = nextChunk();
          z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
          z.avail_in = static_cast<uInt>(chunk.size());
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
          fail("ZIP member data is cut short: " + m.name);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
          fail("ZIP member does not inflate: " + m.name);
        deliver(std::string_view(out.data(), out.size() - z.avail_out));
      }
    } catch (...) {
      inflateEnd(&z);
      throw;
    }
    inflateEnd(&z);
  }
  if (produced != m.uncompressedSize) fail("ZIP member is shorter than declared: " + m.name);
  if (crc != m.crc) fail("ZIP member fails its CRC check: " + m.name);
}

namespace {

struct InflatedBlock {
  std::uint32_t crc = 0;
  std::size_t size = 0;
  std::string input;  // handed back to be filled again
};

// One block of a member deflated in independent blocks, inflated into `out`: it must take exactly
// its input and give exactly `expected` bytes; only the last one ends the stream. A byte past
// `expected` goes to a probe of its own, so a block that gives too much shows without writing
// outside its room.
InflatedBlock inflateBlock(std::string input, char* out, std::size_t expected, bool last,
                           const std::string& name) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("zlib inflate could not start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(expected);
  unsigned char probe = 0;
  bool probing = false;
  int rc = Z_OK;
  // When the room is exactly full, one more byte is offered, because the end marker or trailing
  // flush bytes may still be unread. With expected = 3, a correct block leaves the probe
  // untouched, while a fourth byte lands in it and sets tooMuch.
  while (true) {
    if (z.avail_out == 0) {
      if (probing) break;
      probing = true;
      z.next_out = &probe;
      z.avail_out = 1;
    }
    // Z_OK: progress was made; anything else ends the block (Z_BUF_ERROR: no progress is left).
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  const bool tooMuch = probing && z.avail_out == 0;
  const std::size_t produced = probing ? expected : expected - z.avail_out;
  const bool ended = rc == Z_STREAM_END;
  if (tooMuch || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || z.avail_in != 0 ||
      produced != expected || ended != last)
    fail("ZIP member does not inflate: " + name);
  InflatedBlock done;
  done.crc = crc32(std::string_view(out, expected));
  done.size = expected;
  done.input = std::move(input);
  return done;
}

}  // namespace

// Decides whether the table matches the member's sizes; if not, the caller reads one stream. With
// blocks of 1 MiB and three entries, uncompressedSize must lie above 2 MiB and at most at 3 MiB.
// The count test also keeps count - 1 from wrapping at zero.
bool ZipReader::hasUsableBlocks(const ZipMemberInfo& m) const {
  const std::size_t count = m.blockSizes.size();
  if (m.blockBytes == 0 || count < 2) return false;
  std::uint64_t sum = 0;
  for (const std::uint32_t size : m.blockSizes) sum += size;
  const std::uint64_t full = std::uint64_t{m.blockBytes} * (count - 1);
  return sum == m.compressedSize && m.uncompressedSize > full &&
         m.uncompressedSize - full <= m.blockBytes;
}

// The blocks are inflated on the shared pool straight into the room given for them, a few per
// worker ahead, and reported filled in order.
void ZipReader::expandBlocks(const ZipMemberInfo& m, std::uint64_t dataStart,
                             const ZipRoom& room) const {
  TaskPool& pool = TaskPool::shared();
  // Bounds how many blocks, and so how much room and input, are held at once: four workers give
  // 10.
  const std::size_t window = 2 * (pool.threadCount() + 1);
  std::deque<TaskHandle<InflatedBlock>> inFlight;
  // The tasks write into the caller's room: every one has ended before this returns or throws.
  struct Drain {
    std::deque<TaskHandle<InflatedBlock>>& tasks;
    // Waits without rethrowing: this may run while another exception is unwinding, and a second
    // one leaving a destructor would end the program. drain is declared after inFlight, so it is
    // destroyed first and the handles still exist.
    ~Drain() {
      for (const auto& task : tasks) {
        try {
          task.wait();
        } catch (...) {
        }
      }
    }
  } drain{inFlight};
  std::ifstream in;
  if (!inMemory_) {
    in.open(path_, std::ios::binary);
    if (!in) fail("Cannot open archive");
    in.seekg(static_cast<std::streamoff>(dataStart));
  }
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  // Input buffers go round: fresh ones per block would be filled and faulted in afresh each time.
  std::vector<std::string> spareInputs;
  const auto deliverOldest = [&] {
    // get rethrows a failure from the block's task. Taking the oldest first keeps the order that
    // crc32_combine and room.filled depend on, whichever worker ends first.
    InflatedBlock block = inFlight.front().get();
    inFlight.pop_front();
    crc =
        static_cast<std::uint32_t>(crc32_combine(crc, block.crc, static_cast<z_off_t>(block.size)));
    produced += block.size;
    room.filled();
    spareInputs.push_back(std::move(block.input));
  };
  std::uint64_t offset = dataStart;
  const std::size_t count = m.blockSizes.size();
  for (std::size_t k = 0; k < count; ++k) {
    while (inFlight.size() >= window) deliverOldest();
    const std::size_t size = m.blockSizes[k];
    std::string input = takeSpare(spareInputs);
    if (inMemory_) {
      input.assign(memory_.substr(offset, size));
    } else {
      input.resize(size);
      in.read(input.data(), static_cast<std::streamsize>(size));
      if (static_cast<std::size_t>(in.gcount()) != size) fail("ZIP archive is truncated");
    }
    offset += size;
    const bool last = k + 1 == count;
    // The last block holds the remainder: 2.5 MiB in three blocks of 1 MiB leaves 0.5 MiB.
    // hasUsableBlocks has made sure that this subtraction does not wrap.
    const auto expected = static_cast<std::size_t>(
        last ? m.uncompressedSize - std::uint64_t{m.blockBytes} * (count - 1) : m.blockBytes);
    char* out = room.take(expected);
    inFlight.push_back(
        pool.submit([input = std::move(input), out, expected, last, name = m.name]() mutable {
          return inflateBlock(std::move(input), out, expected, last, name);
        }));
  }
  while (!inFlight.empty()) deliverOldest();
  if (produced != m.uncompressedSize) fail("ZIP member is shorter than declared: " + m.name);
  if (crc != m.crc) fail("ZIP member fails its CRC check: " + m.name);
}

// Returns only after expand has confirmed the length and CRC, so a failure gives an exception and
// no partial string.
std::string ZipReader::expandToString(const ZipMemberInfo& member) const {
  std::string out;
  out.reserve(static_cast<std::size_t>(member.uncompressedSize));
  expand(member, [&](std::string_view b) { out.append(b); });
  return out;
}

// ---------------------------------------------------------------- writer

namespace {

// A member is deflated in blocks of this size on the shared pool. Each block is a deflate stream
// of its own that ends on a byte boundary (a sync flush), so the blocks' outputs joined are one
// ordinary deflate stream, and each block inflates without the ones before it.
constexpr std::size_t kDeflateBlock = std::size_t{1} << 20;

struct DeflatedBlock {
  std::string bytes;
  std::uint32_t crc = 0;
  std::size_t inputSize = 0;
  std::string input;  // handed back to be filled again
};

DeflatedBlock deflateBlock(std::string input, bool last, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fail("zlib deflate could not start");
  DeflatedBlock out;
  const std::string_view data = input;
  out.inputSize = data.size();
  out.crc = crc32(data);
  // Each worker deflates into room of its own that it keeps, and only what came out is copied:
  // fresh room per block costs a fill and page faults for bytes mostly never used.
  struct DeflateRoom;
  std::string& room = threadScratch<std::string, DeflateRoom>();
  try {
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(data.size())) + 64;
    if (room.size() < bound) room.resize(bound);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(room.data());
    z.avail_out = static_cast<uInt>(room.size());
    // Z_FINISH marks the end of the stream, so just the last block may use it; in an earlier one
    // it would stop a reader before the blocks that follow.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) fail("zlib deflate failed");
      // A sync flush is complete only when all input is taken and some room is left over; a full
      // buffer may mean that output is still waiting in zlib.
      if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
      if (z.avail_out == 0) {
        // Growing can move the buffer, so next_out is set again, past the bytes already there. The
        // final count still works out: 1,000 filled, doubled to 2,000 with 900 unused gives 1,100.
        const std::size_t done = room.size();
        room.resize(done * 2);
        z.next_out = reinterpret_cast<Bytef*>(room.data() + done);
        z.avail_out = static_cast<uInt>(room.size() - done);
      }
    }
    out.bytes.assign(room.data(), room.size() - z.avail_out);
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
  out.input = std::move(input);
  return out;
}

}  // namespace

// Cuts whatever produce writes into blocks, deflates them on the pool and emits them in order,
// adding up the CRC and sizes in m as it goes.
void ZipWriter::deflateMember(ZipMemberInfo& m,
                              const std::function<void(const ZipSink& write)>& produce) {
  TaskPool& pool = TaskPool::shared();
  const std::size_t window = 2 * (pool.threadCount() + 1);
  std::deque<TaskHandle<DeflatedBlock>> inFlight;
  // Input buffers go round: a block's is filled again once it has been deflated.
  std::vector<std::string> spare;
  const auto emitOldest = [&] {
    DeflatedBlock block = inFlight.front().get();
    inFlight.pop_front();
    m.crc = static_cast<std::uint32_t>(
        crc32_combine(m.crc, block.crc, static_cast<z_off_t>(block.inputSize)));
    m.uncompressedSize += block.inputSize;
    m.compressedSize += block.bytes.size();
    m.blockSizes.push_back(static_cast<std::uint32_t>(block.bytes.size()));
    emit(block.bytes);
    block.input.clear();
    spare.push_back(std::move(block.input));
  };
  std::string pending;
  // Emits before it submits, which bounds the blocks in flight and yields spare buffers. The move
  // leaves pending unspecified, so it is replaced at once. The task copies the level and refers to
  // nothing in the writer.
  const auto submit = [&](bool last) {
    while (inFlight.size() >= window) emitOldest();
    inFlight.push_back(pool.submit([input = std::move(pending), last, level = level_]() mutable {
      return deflateBlock(std::move(input), last, level);
    }));
    pending = takeSpare(spare);
    pending.reserve(kDeflateBlock);
  };
  pending.reserve(kDeflateBlock);
  // On a failure the tasks still queued own their bytes and simply run out.
  produce([&](std::string_view bytes) {
    while (!bytes.empty()) {
      // With 10 bytes of space left and 25 offered, 10 complete the block and 15 begin the next
      // one.
      const std::size_t n = std::min(kDeflateBlock - pending.size(), bytes.size());
      pending.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (pending.size() == kDeflateBlock) submit(false);
    }
  });
  // Sent even when pending is empty, because only this block carries the end of the stream; a
  // member with no data still needs one.
  submit(true);
  while (!inFlight.empty()) emitOldest();
  m.blockBytes = static_cast<std::uint32_t>(kDeflateBlock);
  // The table fits an extra field up to 16,381 blocks, past the 4 GB a member may hold.
  if (m.blockSizes.size() < 2 || 8 + 4 * m.blockSizes.size() > 0xFFFF) {
    m.blockBytes = 0;
    m.blockSizes.clear();
  }
}

ZipWriter::ZipWriter(std::function<void(std::string_view)> out, int level)
    : out_(std::move(out)), level_(level) {
  if (level < 1 || level > 9) fail("ZIP deflate level must be between 1 and 9");
}

// All output passes through here, since offset_ has to equal the number of bytes handed out: the
// local header and directory positions are taken from it.
void ZipWriter::emit(std::string_view bytes) {
  offset_ += bytes.size();
  out_(bytes);
}

void ZipWriter::add(std::string_view name, std::uint16_t method, std::string_view bytes) {
  add(name, method, [&](const ZipSink& write) { write(bytes); });
}

// Emits header, data and descriptor in that order, and lists the member only once all three are
// out. produce is called once and may write in many pieces.
void ZipWriter::add(std::string_view name, std::uint16_t method,
                    const std::function<void(const ZipSink& write)>& produce) {
  if (finished_) fail("ZIP archive is already finished");
  if (method != kZipStored && method != kZipDeflate) fail("unsupported compression method");
  if (members_.size() >= kZipMaxMembers)
    fail("ZIP archive would hold more than 65,535 members; not supported");
  ZipMemberInfo m;
  m.name = checkedMemberName(name);
  m.method = method;
  m.localHeaderOffset = offset_;
  if (m.name.size() > 0xFFFF) fail("ZIP member name is too long");

  std::string header;
  put32(header, kLocalSig);
  put16(header, 20);
  put16(header, 0x0008 | 0x0800);  // sizes follow the data; names are UTF-8
  put16(header, method);
  put16(header, 0);
  put16(header, 0x21);  // 1980-01-01
  put32(header, 0);
  put32(header, 0);
  put32(header, 0);
  put16(header, m.name.size());
  put16(header, 0);
  header += m.name;
  emit(header);

  if (method == kZipStored) {
    produce([&](std::string_view bytes) {
      m.crc = crc32(bytes, m.crc);
      m.uncompressedSize += bytes.size();
      m.compressedSize += bytes.size();
      emit(bytes);
    });
  } else {
    deflateMember(m, produce);
  }
  if (m.uncompressedSize >= kZipMaxBytes || m.compressedSize >= kZipMaxBytes ||
      offset_ >= kZipMaxBytes)
    fail("ZIP archive would pass 4 GB; not supported: " + m.name);
  std::string desc;
  put32(desc, kDescriptorSig);
  put32(desc, m.crc);
  put32(desc, m.compressedSize);
  put32(desc, m.uncompressedSize);
  emit(desc);
  members_.push_back(std::move(m));
}

// Does nothing on a second call. finished_ is set after the emit, and from then on add refuses.
void ZipWriter::finish() {
  if (finished_) return;
  const std::uint64_t cdOffset = offset_;
  std::string dir;
  for (const auto& m : members_) {
    put32(dir, kCentralSig);
    put16(dir, 20);
    put16(dir, 20);
    put16(dir, 0x0008 | 0x0800);
    put16(dir, m.method);
    put16(dir, 0);
    put16(dir, 0x21);
    put32(dir, m.crc);
    put32(dir, m.compressedSize);
    put32(dir, m.uncompressedSize);
    std::string extra;
    // The table goes into the central entry alone; the local header states no extra field. Two
    // blocks give a length of 12, as the 4 bytes of id and length are not counted.
    if (!m.blockSizes.empty()) {
      put16(extra, kBlockTableId);
      put16(extra, 4 + 4 * m.blockSizes.size());
      put32(extra, m.blockBytes);
      for (const std::uint32_t size : m.blockSizes) put32(extra, size);
    }
    put16(dir, m.name.size());
    put16(dir, extra.size());
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0);
    put32(dir, m.localHeaderOffset);
    dir += m.name;
    dir += extra;
  }
  if (cdOffset + dir.size() + 22 >= kZipMaxBytes)
    fail("ZIP archive would pass 4 GB; not supported");
  put32(dir, kEndSig);
  put16(dir, 0);
  put16(dir, 0);
  put16(dir, members_.size());
  put16(dir, members_.size());
  put32(dir, dir.size() - 0);  // patched below
  put32(dir, cdOffset);
  put16(dir, 0);
  // The end record is the last 22 bytes, and its size field lies 12 bytes in, thus 10 from the
  // end. One member named "a.txt" without a table has an entry of 51 bytes: dir is 73 long and
  // bytes 63 to 66 receive 51.
  const std::size_t cdSize = dir.size() - 22;
  std::string sizeField;
  put32(sizeField, cdSize);
  dir.replace(dir.size() - 10, 4, sizeField);
  emit(dir);
  finished_ = true;
}

}  // namespace tablarium::platform
