// The "HMT1" file: a 56-byte header, the string pool, the nodes, and a CRC-32 of all of it.
// Little-endian throughout. Also the reader, which trusts nothing in the bytes, and validate.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <shared_mutex>

#include "platform/crc32.h"
#include "platform/files.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {

namespace {

constexpr std::size_t kHeaderSize = 56;
constexpr std::uint32_t kFormatVersion = 1;

// Appends numbers byte by byte, lowest first, so the output does not depend on the machine's own
// byte order.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void bytes(std::string_view b) { out_.append(b); }
  // Overwrites bytes that are already there and does not grow the string, so `at + n` must lie
  // within it.
  void putAt(std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      out_[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  }

 private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  std::string& out_;
};

// Reads pass through need(), which throws before the position moves past the end. The views that
// bytes() returns point into the input and live only as long as it does.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::size_t left() const { return in_.size() - pos_; }
  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  // Rows are kept in 32 bits.
  std::uint32_t row() {
    const std::uint64_t v = get(8);
    if (v > UINT32_MAX) throw CorruptedIndexException("Index file has a row out of range");
    return static_cast<std::uint32_t>(v);
  }
  std::string_view bytes(std::size_t n) {
    need(n);
    const std::string_view v = in_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // A count of records of at least `minSize` bytes each, checked against what is left.
  std::size_t count(std::size_t minSize) {
    const std::uint32_t n = u32();
    // Dividing what is left avoids an overflow and refuses a false count before the caller
    // allocates for it: with 100 bytes left and records of 8, a count of 13 is rejected since 100
    // / 8 = 12.
    if (n > left() / minSize) throw CorruptedIndexException("Index file is truncated");
    return n;
  }

 private:
  void need(std::size_t n) const {
    if (n > left()) throw CorruptedIndexException("Index file is truncated");
  }
  std::uint64_t get(int n) {
    need(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= std::uint64_t{static_cast<unsigned char>(in_[pos_ + static_cast<std::size_t>(i)])}
           << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return v;
  }
  std::string_view in_;
  std::size_t pos_ = 0;
};

// Does not check bounds; callers must know that `at + n` is within `b`.
std::uint64_t readLe(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])} << (8 * i);
  return v;
}

}  // namespace

// The shared lock is held throughout, so the texts and nodes written belong to the same state.
// Sizes are checked before anything is written, because the format has 32 bits for text offsets
// and 16 for lengths.
std::string HMTIndex::serialize() {
  std::shared_lock reader(lock_);
  const auto& refs = pool_.references();
  if (pool_.data().size() > std::numeric_limits<std::uint32_t>::max())
    throw HMTException("Cannot save the fuzzy index: its texts exceed 4 GiB");
  for (const StringRef& r : refs)
    if (r.length > 0xFFFF)
      throw HMTException("Cannot save the fuzzy index: it holds a text longer than 65,535 bytes");

  std::string out;
  out.reserve(memoryUsage() + 1024);
  // Reserves the header with zeros; its offsets and sizes are known only once both sections have
  // been written.
  out.assign(kHeaderSize, '\0');
  Writer w(out);
  w.u32(static_cast<std::uint32_t>(refs.size()));
  for (const StringRef& r : refs) {
    w.u32(static_cast<std::uint32_t>(r.offset));
    w.u16(static_cast<std::uint16_t>(r.length));
    w.u16(r.flags);
  }
  w.u32(static_cast<std::uint32_t>(pool_.data().size()));
  w.bytes(pool_.data());
  const std::size_t nodeOffset = out.size();
  w.u32(static_cast<std::uint32_t>(nodes_.size()));
  for (const Node& n : nodes_) {
    w.u8(n.kind);
    if (n.kind == kInternalNode) {
      w.u32(n.pivot);
      w.u8(n.radius);
      w.u8(n.parentDistance);
      w.u32(static_cast<std::uint32_t>(n.children.size()));
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        w.u32(n.children[i]);
        // A child without a recorded distance is written with 0, so that the two arrays come back
        // with equal lengths.
        w.u8(i < n.childDistances.size() ? n.childDistances[i] : 0);
      }
    } else if (n.kind == kLeafNode) {
      w.u32(n.pivot);
      w.u8(n.radius);
      w.u8(n.parentDistance);
      w.u8(n.leafMode);
      // A leaf in BK mode writes only its root's number: the entries are in BK nodes, which are
      // written as nodes of their own.
      if (n.leafMode == kBKMode) {
        w.u32(n.bkRoot);
      } else {
        w.u32(static_cast<std::uint32_t>(n.entries.size()));
        for (const Entry& e : n.entries) {
          w.u32(e.stringId);
          w.u64(e.externalId);
        }
      }
    } else {
      w.u32(n.pivot);
      w.u64(n.externalId);
      for (std::uint32_t s : n.slots) w.u32(s);
      w.u32(static_cast<std::uint32_t>(n.farChildren.size()));
      for (const auto& [d, c] : n.farChildren) {
        w.u8(d);
        w.u32(c);
      }
    }
  }
  // Bytes 8 to 15 are not set here and stay zero. The fields must be in place before the checksum
  // below, which covers the header too.
  std::memcpy(out.data(), "HMT1", 4);
  w.putAt(4, kFormatVersion, 4);
  w.putAt(16, kHeaderSize, 8);
  w.putAt(24, nodeOffset - kHeaderSize, 8);
  w.putAt(32, nodeOffset, 8);
  w.putAt(40, out.size() - nodeOffset, 8);
  w.putAt(48, root_, 4);
  // Only the low 32 bits of the count are stored.
  w.putAt(52, entryCount_ & 0xFFFFFFFFu, 4);
  // Computed before its own four bytes are appended, so it covers everything but itself; the
  // reader leaves the same four bytes out.
  w.u32(platform::crc32(out));
  return out;
}

void HMTIndex::saveToFile(const std::filesystem::path& path) {
  // Built before the file is opened, since opening truncates it: if serialising throws, an
  // existing file stays as it was.
  const std::string bytes = serialize();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileException("Cannot open the index file " + platform::pathToUtf8(path));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test after it also catches a write that fails
  // only at that point.
  file.close();
  if (!file) throw FileException("Cannot write the index file " + platform::pathToUtf8(path));
}

// Checks from the outside in: size, magic, checksum, version, section bounds, then the records,
// and last the links between nodes. A failure at any stage throws, and the partly built index is
// released with its unique_ptr.
std::unique_ptr<HMTIndex> HMTIndex::fromBytes(std::string_view bytes, const HMTConfig& config,
                                              platform::TaskPool* pool) {
  // Guarantees a full header and checksum, which the unchecked fixed-offset reads below depend on.
  if (bytes.size() < kHeaderSize + 4) throw InvalidFormatException("Not an HMT1 index file");
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  // Tested before the checksum, so that a file of another kind is reported as such and not as a
  // damaged index.
  if (body.substr(0, 4) != "HMT1") throw InvalidFormatException("Not an HMT1 index file");
  if (platform::crc32(body) != readLe(bytes, body.size(), 4))
    throw CorruptedIndexException("Index file checksum mismatch");
  const std::uint64_t version = readLe(body, 4, 4);
  if (version != kFormatVersion)
    throw IncompatibleVersionException("Unsupported index file version " + std::to_string(version));
  const std::uint64_t stringOffset = readLe(body, 16, 8), stringSize = readLe(body, 24, 8);
  const std::uint64_t nodeOffset = readLe(body, 32, 8), nodeSize = readLe(body, 40, 8);
  // The order matters: once `stringSize` is known to fit, neither the sum nor the last subtraction
  // can wrap. For a body of 100 bytes with 30 bytes of strings, the nodes must start at 86 and
  // take 14.
  if (stringOffset != kHeaderSize || stringSize > body.size() - kHeaderSize ||
      nodeOffset != kHeaderSize + stringSize || nodeSize != body.size() - nodeOffset)
    throw CorruptedIndexException("Index file sections do not match its size");

  auto index = std::make_unique<HMTIndex>(config, pool);
  Reader s(body.substr(kHeaderSize, static_cast<std::size_t>(stringSize)));
  // A reference takes 4 + 2 + 2 = 8 bytes.
  std::vector<StringRef> refs(s.count(8));
  for (StringRef& r : refs) {
    r.offset = s.u32();
    r.length = s.u16();
    r.flags = s.u16();
  }
  const std::uint32_t dataSize = s.u32();
  // Copied out of the input, so the index does not depend on `bytes` after the call.
  std::string data(s.bytes(dataSize));
  if (s.left() != 0) throw CorruptedIndexException("Index file string section has extra bytes");
  for (const StringRef& r : refs)
    if (r.offset + r.length > data.size())
      throw CorruptedIndexException("Index file string reference lies outside the texts");

  Reader nr(body.substr(static_cast<std::size_t>(nodeOffset)));
  // The shortest record is an internal node without children: 1 + 4 + 1 + 1 + 4 = 11 bytes. A
  // smaller minimum would only allow larger allocations for a false count; a larger one could
  // reject valid files.
  NodeArray nodes(nr.count(11));
  for (Node& n : nodes) {
    n.kind = nr.u8();
    if (n.kind == kInternalNode) {
      n.pivot = nr.u32();
      n.radius = nr.u8();
      n.parentDistance = nr.u8();
      // A child takes five bytes, four for its number and one for its distance. The number is not
      // checked here, since it may name a node that is read later.
      const std::size_t c = nr.count(5);
      n.children.resize(c);
      n.childDistances.resize(c);
      for (std::size_t i = 0; i < c; ++i) {
        n.children[i] = nr.u32();
        n.childDistances[i] = nr.u8();
      }
    } else if (n.kind == kLeafNode) {
      n.pivot = nr.u32();
      n.radius = nr.u8();
      n.parentDistance = nr.u8();
      n.leafMode = nr.u8();
      if (n.leafMode == kBKMode) {
        n.bkRoot = nr.u32();
      } else if (n.leafMode == kListMode) {
        // An entry takes 4 bytes for the string and 8 for the row.
        const std::size_t count = nr.count(12);
        n.entries.reserve(count,
                          static_cast<std::uint32_t>(std::min<std::size_t>(refs.size(), kNoId)));
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t id = nr.u32();
          n.entries.push_back({id, nr.row()});
        }
      } else {
        throw CorruptedIndexException("Index file has a leaf of unknown mode");
      }
    } else if (n.kind == kBKNode) {
      n.pivot = nr.u32();
      n.externalId = nr.row();
      for (std::uint32_t& slot : n.slots) slot = nr.u32();
      n.farChildren.resize(nr.count(5));
      for (auto& [d, c] : n.farChildren) {
        d = nr.u8();
        c = nr.u32();
      }
    } else {
      throw CorruptedIndexException("Index file has a node of unknown kind");
    }
  }
  if (nr.left() != 0) throw CorruptedIndexException("Index file node section has extra bytes");

  // The pool has to be filled before the leaf texts are rebuilt, as they are made from it. `refs`
  // is moved from here, so its size must be used earlier.
  index->pool_.assign(std::move(data), std::move(refs));
  for (Node& n : nodes)
    if (n.kind == kLeafNode && n.leafMode == kListMode) rebuildLeafTexts(n, index->pool_);
  index->nodes_ = std::move(nodes);
  index->root_ = static_cast<std::uint32_t>(readLe(body, 48, 4));
  index->entryCount_ = readLe(body, 52, 4);
  // Called without the lock because no one else can have this index yet. It is also where node and
  // string numbers from the file are first compared with what was loaded.
  index->validateLocked();
  return index;
}

void HMTIndex::validate() {
  std::shared_lock reader(lock_);
  validateLocked();
}

// The caller must hold the lock or be the sole owner. Only nodes reachable from the root are
// examined, and an index without a root passes at once.
void HMTIndex::validateLocked() const {
  const std::size_t count = nodes_.size();
  const std::size_t strings = pool_.size();
  if (root_ != kNoId && root_ >= count) throw ValidationException(root_, "Invalid root node ID");
  if (root_ == kNoId) return;

  // Depth-first with an explicit stack (BK chains of equal texts can be long), checking in the
  // order a recursive walk would.
  struct Frame {
    std::uint32_t id;
    std::size_t next;
  };
  std::vector<Frame> stack;
  std::vector<bool> visited(count, false);
  // Checks a node and pushes it. A node reached a second time is refused even without a true loop,
  // for instance when two parents share it, so what passes is a tree.
  auto enter = [&](std::uint32_t id, std::uint32_t parent) {
    if (id == kNoId) return;
    if (id >= count) throw ValidationException(id, "Invalid node ID");
    if (visited[id]) throw ValidationException(id, "Cycle detected");
    visited[id] = true;
    const Node& n = nodes_[id];
    if (n.kind == kInternalNode || n.kind == kLeafNode) {
      if (n.pivot >= strings) throw ValidationException(id, "Invalid pivot string ID");
      if (parent != kNoId) {
        // Measured with the same cut-off as the stored value, so a pair three edits apart gives 3
        // and anything farther gives 4.
        const std::uint8_t expected =
            boundedEditDistance(pool_.get(n.pivot), pool_.get(nodes_[parent].pivot), kTreeCutoff);
        if (expected != n.parentDistance)
          throw ValidationException(id, "Invalid distanceToParent: expected " +
                                            std::to_string(expected) + ", got " +
                                            std::to_string(n.parentDistance));
      }
    }
    if (n.kind == kInternalNode && n.children.size() != n.childDistances.size())
      throw ValidationException(id, "Child arrays length mismatch");
    if (n.kind == kLeafNode) {
      if (n.leafMode == kBKMode) {
        if (n.bkRoot >= count) throw ValidationException(id, "Invalid BK root ID");
      } else {
        for (const Entry& e : n.entries)
          if (e.stringId >= strings) throw ValidationException(id, "Invalid entry string ID");
      }
    }
    if (n.kind == kBKNode && n.pivot >= strings)
      throw ValidationException(id, "Invalid string ID in BK node");
    stack.push_back({id, 0});
  };

  enter(root_, kNoId);
  while (!stack.empty()) {
    // Copied rather than held by reference, because enter() may push and so move the stack's
    // storage.
    const std::uint32_t id = stack.back().id;
    const std::size_t i = stack.back().next++;
    const Node& n = nodes_[id];
    if (n.kind == kInternalNode && i < n.children.size()) {
      const std::uint32_t c = n.children[i];
      if (c >= count) throw ValidationException(id, "Invalid child ID");
      if (n.childDistances[i] > n.radius)
        throw ValidationException(
            id, "Child " + std::to_string(c) +
                    " outside covering radius (dist=" + std::to_string(n.childDistances[i]) +
                    ", radius=" + std::to_string(n.radius) + ")");
      enter(c, id);
    } else if (n.kind == kLeafNode && n.leafMode == kBKMode && i == 0) {
      // A BK leaf has a single child, its root, so later visits fall through to the pop.
      enter(n.bkRoot, id);
    } else if (n.kind == kBKNode && i < 4 + n.farChildren.size()) {
      // Positions 0 to 3 are the fixed slots and the rest the far children: 5 means
      // farChildren[1]. An empty slot is normal and skipped, while the far list may hold only
      // existing nodes.
      const std::uint32_t c = i < 4 ? n.slots[i] : n.farChildren[i - 4].second;
      if (c == kNoId && i < 4) continue;
      if (c >= count) throw ValidationException(id, "Invalid BK child ID");
      enter(c, kNoId);
    } else {
      stack.pop_back();
    }
  }
}

}  // namespace tablarium::hmt
