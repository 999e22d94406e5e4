/*
 * Stores texts back to back in one byte string and resolves identifiers to views of it. Additions
 * end in addNormalized, which takes an identifier from the free list or extends the reference
 * table. Temporary ones are also listed, so that one release call can free their identifiers.
 */
#include "spreadsheet/services/indexing/fuzzy/string_pool.h"

#include <stdexcept>

#include "platform/unicode.h"

namespace tablarium::hmt {

std::uint32_t StringPool::add(std::string_view text) {
  if (platform::isAscii(text)) return addNormalized(text);  // no copy on the way in
  return addNormalized(platform::toNfc(text));
}

std::uint32_t StringPool::addNormalized(std::string_view nfcText) {
  std::uint32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    // kNoId stays reserved as "no text", so the highest identifier handed out is one below it.
    if (refs_.size() >= kNoId) throw std::length_error("The fuzzy index holds too many texts");
    id = static_cast<std::uint32_t>(refs_.size());
    refs_.emplace_back();
  }
  // Taken before the append, while the size of the data is still this text's start; the zero flags
  // also clear kFreed on a reused identifier.
  refs_[id] = StringRef{data_.size(), static_cast<std::uint32_t>(nfcText.size()), 0};
  data_.append(nfcText);
  return id;
}

std::uint32_t StringPool::addTemporary(std::string_view text) {
  const std::uint32_t id = add(text);
  refs_[id].flags |= StringRef::kTemporary;
  temporaries_.push_back(id);
  return id;
}

std::string_view StringPool::get(std::uint32_t id) const noexcept {
  if (id >= refs_.size()) return {};
  const StringRef& r = refs_[id];
  if (r.flags & StringRef::kFreed) return {};
  return std::string_view(data_).substr(r.offset, r.length);
}

void StringPool::releaseTemporaries() {
  for (std::uint32_t id : temporaries_) {
    // An identifier put on the free list twice would later name two different texts.
    if (id >= refs_.size() || (refs_[id].flags & StringRef::kFreed)) continue;
    refs_[id].flags |= StringRef::kFreed;
    free_.push_back(id);
  }
  temporaries_.clear();
}

std::uint64_t StringPool::memoryUsage() const noexcept {
  return refs_.size() * 8 + data_.size() + (free_.size() + temporaries_.size()) * 4;
}

void StringPool::assign(std::string data, std::vector<StringRef> refs) {
  data_ = std::move(data);
  refs_ = std::move(refs);
  free_.clear();
  temporaries_.clear();
  for (std::size_t i = 0; i < refs_.size(); ++i)
    if (refs_[i].flags & StringRef::kFreed) free_.push_back(static_cast<std::uint32_t>(i));
}

}  // namespace tablarium::hmt
