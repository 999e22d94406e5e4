// The compact index blob: IndexManager::serialize and IndexManager::deserialize.
#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/log.h"
#include "platform/memory.h"
#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"

namespace tablarium {

namespace {

using index_bytes::Order;

// The four types whose columns are kept in a RangeIndex. Writing and reading both ask this, so a
// type added here changes which entries deserialize accepts as ranges.
bool isRangeType(std::int32_t type) {
  return type == kIndexTypeNumber || type == kIndexTypeDate || type == kIndexTypeTime ||
         type == kIndexTypeDateTime;
}

// Smallest entry: column, type and kind.
constexpr std::size_t kMinEntryBytes = 6;

}  // namespace

// Layout: a version byte and a 4-byte big-endian entry count, then one entry per typed column. An
// entry is a 4-byte column, a type byte and a kind byte, followed by nothing (kind none), a 2-byte
// chunk count, or a 4-byte payload length and the payload. That makes heads of 6, 8 or 10 bytes,
// numbers that recur through the functions below.
IndexBytes IndexManager::serialize() const {
  // Every entry's size first, so the blob is allocated once at its final size; then each index
  // writes its payload straight into its place, columns side by side, with no copy between.
  struct Entry {
    std::uint32_t column;
    std::uint8_t type;
    std::uint8_t kind;
    std::uint16_t chunks = 0;
    // At most one of the three pointers is set. They point into this manager's own maps, which
    // must not change until the payloads are written.
    const RangeIndex* range = nullptr;
    const ARTIndex* text = nullptr;
    const BoolIndex* boolean = nullptr;
    std::size_t payloadSize = 0;
    std::size_t payloadAt = 0;
  };
  std::vector<Entry> entries;
  entries.reserve(types_.size());
  // Version byte plus the 4-byte count.
  std::size_t total = 5;
  for (const auto& [column, type] : types_) {
    Entry e{static_cast<std::uint32_t>(column), static_cast<std::uint8_t>(type), kKindNone};
    const auto range = range_.find(column);
    const auto text = text_.find(column);
    const auto chunks = chunks_.find(column);
    const auto boolean = bool_.find(column);
    if (type == kIndexTypeText && text != text_.end()) {
      e.kind = kKindText;
      e.text = &text->second;
      e.payloadSize = e.text->serializedSize();
    } else if (type == kIndexTypeText && chunks != chunks_.end() && !chunks->second.empty()) {
      // Chunk contents are rebuilt from the data; the count alone says the column had them.
      e.kind = kKindChunks;
      // Capped rather than cut: 65536 chunks would otherwise wrap to 0 in two bytes.
      e.chunks = static_cast<std::uint16_t>(std::min<std::size_t>(chunks->second.size(), 0xFFFF));
    } else if (isRangeType(type) && range != range_.end()) {
      e.kind = kKindRange;
      e.range = &range->second;
      e.payloadSize = e.range->serializedSize();
    } else if (type == kIndexTypeBoolean && boolean != bool_.end()) {
      e.kind = kKindBoolean;
      e.boolean = &boolean->second;
      e.payloadSize = e.boolean->serializedSize();
    }
    total += 6 + (e.kind == kKindChunks ? 2 : e.kind == kKindNone ? 0 : 4);
    // Taken after the head is added, so it marks the end of the head. A text column with a
    // 100-byte payload, coming first, moves total from 5 to 15, has its payload at 15 and leaves
    // total at 115. A column without an index then has its head at 115 and payloadAt 121, with no
    // payload there.
    e.payloadAt = total;
    total += e.payloadSize;
    entries.push_back(e);
  }
  IndexBytes out;
  platform::resizeZeroedSideBySide(out, total);
  std::uint8_t* blob = out.data();
  blob[0] = kBlobVersion;
  index_bytes::store<Order::Big>(blob + 1, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    // Steps back from the payload to the start of the head; the 8, 6 and 10 must match the sizes
    // added to total above.
    std::uint8_t* head = blob + e.payloadAt -
                         (e.kind == kKindChunks ? 8
                          : e.kind == kKindNone ? 6
                                                : 10);
    index_bytes::store<Order::Big>(head, e.column);
    head[4] = e.type;
    head[5] = e.kind;
    if (e.kind == kKindChunks) {
      index_bytes::store<Order::Big>(head + 6, e.chunks);
    } else if (e.kind != kKindNone) {
      index_bytes::store<Order::Big>(head + 6, static_cast<std::uint32_t>(e.payloadSize));
    }
  }
  // Each entry writes only to its own stretch of the blob, so the workers need no lock. The blob
  // must not be resized while they write, as they hold a raw pointer into it.
  const auto writePayloads = [&entries, blob](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      const Entry& e = entries[k];
      if (e.range != nullptr) e.range->serializeInto(blob + e.payloadAt);
      if (e.text != nullptr) e.text->serializeInto(blob + e.payloadAt);
      if (e.boolean != nullptr) e.boolean->serializeInto(blob + e.payloadAt);
    }
  };
  if (entries.size() > 1) {
    platform::TaskPool::shared().parallelFor(0, entries.size(), 1, writePayloads);
  } else {
    writePayloads(0, entries.size());
  }
  return out;
}

// Size of the entry as appendBlobColumn writes it, head included. The monostate branch covers
// entries of kinds none and chunks, which carry no index object.
std::size_t IndexManager::BlobColumn::blobSize() const noexcept {
  const std::size_t head = 6 + (kind == kKindChunks ? 2 : kind == kKindNone ? 0 : 4);
  return head + std::visit(
                    [](const auto& i) -> std::size_t {
                      if constexpr (std::is_same_v<std::decay_t<decltype(i)>, std::monostate>) {
                        return 0;
                      } else {
                        return i.serializedSize();
                      }
                    },
                    index);
}

// Gives one column's entry on its own, for a blob put together with beginBlob, appendBlobColumn
// and endBlob. Only a column with no known type gives nullopt; a typed column without a usable
// index still gives an entry, with its kind left as BlobColumn starts it.
std::optional<IndexManager::BlobColumn> IndexManager::blobColumn(std::uint64_t column) const {
  const auto type = types_.find(column);
  if (type == types_.end()) return std::nullopt;
  BlobColumn b;
  b.column = static_cast<std::uint32_t>(column);
  b.type = static_cast<std::uint8_t>(type->second);
  const auto range = range_.find(column);
  const auto text = text_.find(column);
  const auto chunks = chunks_.find(column);
  const auto boolean = bool_.find(column);
  // The same choice as serialize() makes.
  if (type->second == kIndexTypeText && text != text_.end()) {
    b.kind = kKindText;
    b.index = text->second;
  } else if (type->second == kIndexTypeText && chunks != chunks_.end() && !chunks->second.empty()) {
    b.kind = kKindChunks;
    b.chunks = static_cast<std::uint16_t>(std::min<std::size_t>(chunks->second.size(), 0xFFFF));
  } else if (isRangeType(type->second) && range != range_.end()) {
    b.kind = kKindRange;
    b.index = range->second;
  } else if (type->second == kIndexTypeBoolean && boolean != bool_.end()) {
    b.kind = kKindBoolean;
    b.index = boolean->second;
  }
  return b;
}

// What the column adds to a blob, found without making a BlobColumn and so without assigning its
// index. The conditions and their order must stay those of serialize() and blobColumn(), or the
// size will not match what is written. 0 means an unknown column, while a typed column without an
// index still takes its 6 bytes.
std::size_t IndexManager::blobColumnSize(std::uint64_t column) const {
  const auto type = types_.find(column);
  if (type == types_.end()) return 0;
  const auto range = range_.find(column);
  const auto text = text_.find(column);
  const auto chunks = chunks_.find(column);
  const auto boolean = bool_.find(column);
  if (type->second == kIndexTypeText && text != text_.end())
    return 10 + text->second.serializedSize();
  if (type->second == kIndexTypeText && chunks != chunks_.end() && !chunks->second.empty())
    return 8;
  if (isRangeType(type->second) && range != range_.end())
    return 10 + range->second.serializedSize();
  if (type->second == kIndexTypeBoolean && boolean != bool_.end())
    return 10 + boolean->second.serializedSize();
  return 6;
}

// Leaves the five header bytes to endBlob, since the count is not known yet. A larger buffer is
// not shrunk, so one from an earlier blob can be passed again and written over.
void IndexManager::beginBlob(IndexBytes& blob, std::size_t& at) {
  if (blob.size() < 5) blob.resize(5);
  at = 5;
}

// `at` is where the last entry ended, or 5 after beginBlob. The blob grows only when the entry
// does not fit.
void IndexManager::appendBlobColumn(IndexBytes& blob, std::size_t& at, const BlobColumn& entry) {
  const std::size_t size = entry.blobSize();
  if (blob.size() < at + size) blob.resize(at + size);
  // Taken after the resize, which may move the bytes.
  std::uint8_t* head = blob.data() + at;
  index_bytes::store<Order::Big>(head, entry.column);
  head[4] = entry.type;
  head[5] = entry.kind;
  if (entry.kind == kKindChunks) {
    index_bytes::store<Order::Big>(head + 6, entry.chunks);
  } else if (entry.kind != kKindNone) {
    // The whole entry less its 10-byte head: an entry of 110 bytes stores a length of 100.
    index_bytes::store<Order::Big>(head + 6, static_cast<std::uint32_t>(size - 10));
    std::visit(
        [head](const auto& i) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(i)>, std::monostate>)
            i.serializeInto(head + 10);
        },
        entry.index);
  }
  at += size;
}

// Cuts off whatever a reused buffer still holds past the last entry, since deserialize refuses
// trailing bytes. `count` must be the number of entries appended; deserialize fails on a larger or
// a smaller one.
void IndexManager::endBlob(IndexBytes& blob, std::size_t at, std::uint32_t count) {
  blob.resize(at);
  blob[0] = kBlobVersion;
  index_bytes::store<Order::Big>(blob.data() + 1, count);
}

// Reads in three steps: walk the entry heads, read the payloads in parallel, then move the results
// into `next`. This manager is replaced only after every check has passed, so a false return
// leaves it as it was.
bool IndexManager::deserialize(const std::uint8_t* data, std::size_t size) {
  const auto fail = [](const auto&... why) {
    TBL_LOG("[DEBUG] ", why...);
    return false;
  };
  if (size < 5) return fail("Not enough data for header (", size, " < 5)");
  const std::uint8_t version = data[0];
  if (version != 1 && version != kBlobVersion) return fail("Unsupported version: ", int{version});
  index_bytes::Reader r(data + 1, size - 1);
  std::uint32_t count = 0;
  // The result need not be looked at: the size check above guarantees these four bytes.
  r.get<Order::Big>(count);
  // Stops a damaged count before the loop starts: 12 bytes after the header can hold at most two
  // entries.
  if (!r.fits(count, kMinEntryBytes)) return fail("Entry count ", count, " exceeds the data");

  IndexManager next;
  // Payloads are read after the walk, side by side: ranges sort their values again and text keys
  // are checked in order, which is most of the time a restore takes.
  struct Pending {
    std::uint32_t column;
    std::uint8_t type;
    std::uint8_t kind;
    // Points into the caller's data, which must stay in place until the payloads are read.
    const std::uint8_t* payload;
    std::uint32_t length;
    // Only the index that `kind` names is filled; the other two stay empty.
    RangeIndex range;
    ARTIndex text;
    BoolIndex boolean;
    std::string error;  // empty when the payload was read
  };
  std::vector<Pending> pending;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t column = 0;
    std::uint8_t type = 0, kind = 0;
    if (!r.get<Order::Big>(column) || !r.get<Order::Big>(type) || !r.get<Order::Big>(kind)) {
      // The reader starts after the version byte, so 1 is added to give the offset in the whole
      // blob.
      return fail("Not enough data for entry ", i, " at offset ", r.offset() + 1);
    }
    if (type > kIndexTypeDateTime) return fail("Unknown column type ", int{type});
    if (!next.types_.emplace(column, type).second) return fail("Column ", column, " repeated");
    // Set to true further down where the blob brings no usable index and the column has to be
    // built from the data again.
    next.dirty_[column] = false;

    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    // Only these kinds carry a length. The payload is just located here, and the reader moves past
    // it to the next head.
    if (kind == kKindRange || kind == kKindText || kind == kKindBoolean) {
      if (!r.get<Order::Big>(length) || !r.take(length, payload)) {
        return fail("Not enough data for the payload of column ", column);
      }
    }
    switch (kind) {
      case kKindRange:
        if (!isRangeType(type)) return fail("Range entry for column type ", int{type});
        pending.push_back({column, type, kind, payload, length, {}, {}, {}, {}});
        break;
      case kKindText:
      case kKindBoolean:
        if (type != (kind == kKindText ? kIndexTypeText : kIndexTypeBoolean)) {
          return fail("Entry kind ", int{kind}, " for column type ", int{type});
        }
        pending.push_back({column, type, kind, payload, length, {}, {}, {}, {}});
        break;
      case kKindChunks: {
        std::uint16_t chunks = 0;
        if (type != kIndexTypeText) return fail("Chunk entry for column type ", int{type});
        if (!r.get<Order::Big>(chunks)) return fail("Not enough data for chunk count");
        // The count is read only to get past its two bytes.
        next.dirty_[column] = true;
        break;
      }
      case kKindNone:
        break;
      default:
        return fail("Unknown index kind ", int{kind}, " for column ", column);
    }
  }
  if (!r.atEnd()) return fail(r.remaining(), " bytes after the last entry");

  // Each worker touches only its own elements of `pending`, which no longer grows at this point.
  // Exceptions become text in `error`, so a bad payload is reported below, on the calling thread,
  // with its column number.
  const auto readPayloads = [&pending](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      Pending& p = pending[k];
      try {
        if (p.kind == kKindRange) {
          if (!p.range.deserialize(p.payload, p.length)) p.error = "Bad range payload";
        } else if (p.kind == kKindText) {
          p.text.deserialize(p.payload, p.length);
        } else {
          p.boolean.deserialize(p.payload, p.length);
        }
      } catch (const std::exception& e) {
        p.error = e.what();
      }
    }
  };
  if (pending.size() > 1) {
    platform::TaskPool::shared().parallelFor(0, pending.size(), 1, readPayloads);
  } else {
    readPayloads(0, pending.size());
  }
  // One thread fills the maps, as the columns share them. The first error in entry order ends the
  // restore, even if other columns were read well.
  for (Pending& p : pending) {
    if (!p.error.empty()) return fail(p.error, " (column ", p.column, ")");
    if (p.kind == kKindText) {
      next.text_.emplace(p.column, std::move(p.text));
    } else if (p.kind == kKindBoolean) {
      next.bool_.emplace(p.column, std::move(p.boolean));
    } else {
      // Only the date types of version 1 are affected: a Number or Time range from such a blob is
      // kept.
      const bool stale = version == 1 && (p.type == kIndexTypeDate || p.type == kIndexTypeDateTime);
      // Tested before the type comparison, so an empty range is marked for building again rather
      // than failing the whole blob over its type.
      if (p.range.empty() || stale) {
        // Older blobs: no values, or dates counted with 28-day Februaries.
        next.dirty_[p.column] = true;
      } else if (p.range.columnType() != p.type) {
        return fail("Range payload of type ", p.range.columnType(), " for type ", int{p.type});
      } else {
        next.range_.emplace(p.column, std::move(p.range));
      }
    }
  }
  *this = std::move(next);
  return true;
}

}  // namespace tablarium
