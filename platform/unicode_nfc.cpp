// Normalization Form C: canonical decomposition, canonical ordering, canonical composition.
#include <algorithm>
#include <vector>

#include "platform/unicode.h"
#include "platform/unicode_detail.h"
#include "platform/unicode_tables.h"

namespace tablarium::platform {

using unicode_detail::asciiPrefixLength;
using unicode_detail::decodeAt;
namespace tables = unicode_tables;

namespace {

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

struct Mark {
  char32_t cp;
  std::uint8_t ccc;
  bool joinsBack;  // may compose with an earlier starter
};

void pushMark(std::vector<Mark>& buf, char32_t cp) {
  const auto& r = tables::record(cp);
  buf.push_back({cp, r.combiningClass, (r.flags & tables::kNfcQcMaybe) != 0});
}

void decompose(std::vector<Mark>& buf, char32_t cp) {
  if (cp - kSBase < kSCount) {
    const char32_t index = cp - kSBase;
    pushMark(buf, kLBase + index / kNCount);
    pushMark(buf, kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) pushMark(buf, kTBase + index % kTCount);
    return;
  }
  if (!(tables::record(cp).flags & tables::kDecomposes)) {
    pushMark(buf, cp);
    return;
  }
  const auto* keys = tables::kDecompKeys;
  const auto i = std::lower_bound(keys, keys + tables::kDecompCount, cp) - keys;
  for (auto k = tables::kDecompStart[i]; k < tables::kDecompStart[i + 1]; ++k) {
    pushMark(buf, tables::kDecompData[k]);
  }
}

// Stable sort of every run of non-starters by combining class. Runs are nearly always short;
// long ones (hostile input) must not go quadratic.
void orderCanonically(std::vector<Mark>& buf) {
  const auto byClass = [](const Mark& a, const Mark& b) { return a.ccc < b.ccc; };
  std::size_t i = 0;
  while (i < buf.size()) {
    if (buf[i].ccc == 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < buf.size() && buf[j].ccc != 0) ++j;
    if (j - i > 32) {
      std::stable_sort(buf.begin() + static_cast<std::ptrdiff_t>(i),
                       buf.begin() + static_cast<std::ptrdiff_t>(j), byClass);
    } else {
      for (std::size_t k = i + 1; k < j; ++k) {
        const Mark m = buf[k];
        std::size_t p = k;
        for (; p > i && buf[p - 1].ccc > m.ccc; --p) buf[p] = buf[p - 1];
        buf[p] = m;
      }
    }
    i = j;
  }
}

char32_t composePair(char32_t first, char32_t second) {
  if (first - kLBase < kLCount && second - kVBase < kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 &&
      second - (kTBase + 1) < kTCount - 1) {
    return first + (second - kTBase);
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(first) << 21) | second;
  const auto* keys = tables::kCompositionKeys;
  const auto* end = keys + tables::kCompositionCount;
  const auto* it = std::lower_bound(keys, end, key);
  return it != end && *it == key ? tables::kCompositionValues[it - keys] : 0;
}

// Composes `buf` in place and returns the composed length.
std::size_t compose(std::vector<Mark>& buf) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t starter = kNone;
  int lastClass = -1;  // class of the last mark kept after the starter; -1: none
  std::size_t out = 0;
  for (std::size_t i = 0; i < buf.size(); ++i) {
    const Mark m = buf[i];
    if (starter != kNone && m.joinsBack && (lastClass < 0 || lastClass < m.ccc)) {
      if (const char32_t composite = composePair(buf[starter].cp, m.cp)) {
        buf[starter].cp = composite;
        continue;
      }
    }
    if (m.ccc == 0) {
      starter = out;
      lastClass = -1;
    } else {
      lastClass = m.ccc;
    }
    buf[out++] = m;
  }
  return out;
}

void flush(std::vector<Mark>& buf, std::string& out) {
  orderCanonically(buf);
  const std::size_t n = compose(buf);
  for (std::size_t i = 0; i < n; ++i) utf8Append(out, buf[i].cp);
  buf.clear();
}

// Normalises `s`, which starts at a point where NFC may split a text, segment by segment so
// that the buffer stays small.
void normalizeAppend(std::string& out, std::string_view s) {
  std::vector<Mark> buf;
  buf.reserve(32);
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t cp = utf8Next(s, pos);
    if (!buf.empty() && (tables::record(cp).flags & tables::kNfcBoundaryBefore)) flush(buf, out);
    decompose(buf, cp);
  }
  flush(buf, out);
}

}  // namespace

std::string toNfc(std::string_view s) {
  // Quick check: a text of NFC_QC=Yes code points in canonical order is already in NFC. On the
  // first doubt, the text from the last split point onwards is normalised.
  std::size_t pos = asciiPrefixLength(s);
  if (pos == s.size()) return std::string(s);
  std::size_t split = pos == 0 ? 0 : pos - 1;
  std::uint8_t lastClass = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      split = pos++;
      lastClass = 0;
      continue;
    }
    const auto d = decodeAt(s, pos);
    if (d.length == 0) break;  // invalid bytes are rewritten as U+FFFD
    const auto& r = tables::record(d.cp);
    if ((r.flags & (tables::kNfcQcNo | tables::kNfcQcMaybe)) ||
        (r.combiningClass != 0 && lastClass > r.combiningClass)) {
      break;
    }
    if (r.flags & tables::kNfcBoundaryBefore) split = pos;
    lastClass = r.combiningClass;
    pos += d.length;
  }
  if (pos == s.size()) return std::string(s);
  std::string out(s.substr(0, split));
  out.reserve(s.size() + 8);
  normalizeAppend(out, s.substr(split));
  return out;
}

}  // namespace tablarium::platform
