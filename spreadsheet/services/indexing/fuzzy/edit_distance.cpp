/*
 * Computes the bounded distance with three kernels under one contract: the exact value up to the
 * cut-off, otherwise the cut-off plus one. The pair function decodes both texts into per-thread
 * buffers and fills either a full table or a diagonal band. A prepared query builds one bit mask
 * per distinct character in its constructor, then handles a text one character at a time on whole
 * words, or by the band when it is longer than 64 code points. Cheap tests on length and equality
 * come first, and the kernels rely on them.
 */
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"

#include <algorithm>

#include "platform/thread_scratch.h"
#include "platform/unicode.h"

namespace tablarium::hmt {

namespace {

using platform::utf8Next;

// Far above any real distance, and still far from overflow after adding 1.
constexpr std::uint32_t kInfinite = 0x3FFFFFFFu;

void decodeInto(std::string_view s, std::u32string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(utf8Next(s, pos));
}

// Reused by later calls on the same thread, so nothing may keep a view into it past the call that
// filled it.
struct Scratch {
  std::u32string a, b;
  std::vector<std::uint32_t> rows;
};

Scratch& scratch() {
  return platform::threadScratch<Scratch>();
}

// Full rows; stops as soon as a whole row exceeds k (row minima never decrease, also across a
// transposition, which costs at least what the diagonal cell before it did).
std::uint32_t osaRows(std::u32string_view row, std::u32string_view col, std::uint32_t k,
                      std::vector<std::uint32_t>& buf) {
  const std::size_t w = col.size() + 1;
  buf.assign(3 * w, 0);
  std::uint32_t* two = buf.data();
  std::uint32_t* prev = two + w;
  std::uint32_t* cur = prev + w;
  for (std::size_t j = 0; j < w; ++j) prev[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= row.size(); ++i) {
    cur[0] = static_cast<std::uint32_t>(i);
    std::uint32_t rowMin = cur[0];
    for (std::size_t j = 1; j < w; ++j) {
      const std::uint32_t cost = row[i - 1] == col[j - 1] ? 0 : 1;
      // In order: drop a row character, insert a column character, or match or substitute. The
      // swap below needs the row before last: for "ab" and "ba" the last cell gets 2 from these
      // three, but two[0] + 1 = 1 from the swap.
      std::uint32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i >= 2 && j >= 2 && row[i - 1] == col[j - 2] && row[i - 2] == col[j - 1])
        v = std::min(v, two[j - 2] + cost);
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    if (rowMin > k) return k + 1;
    // The two swaps rotate the rows: the finished row becomes `prev`, the one before it `two`, and
    // the oldest is overwritten next. The result is therefore read from `prev` after the loop.
    std::swap(two, prev);
    std::swap(prev, cur);
  }
  const std::uint32_t d = prev[w - 1];
  return d <= k ? d : k + 1;
}

// Only cells with |i - j| <= k; `rowText` must be the shorter text.
std::uint32_t osaBanded(std::u32string_view rowText, std::u32string_view col, std::uint32_t k,
                        std::vector<std::uint32_t>& buf) {
  const std::size_t m = rowText.size(), n = col.size(), w = n + 1;
  buf.assign(3 * w, kInfinite);
  std::uint32_t* two = buf.data();
  std::uint32_t* prev = two + w;
  std::uint32_t* cur = prev + w;
  for (std::size_t j = 0; j <= std::min<std::size_t>(n, k); ++j)
    prev[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= m; ++i) {
    // With k = 1 and n = 5, row 3 covers columns 2 to 4. The cell left of the band must be set as
    // well, since the rows are reused and the first cell of the band reads it.
    const std::size_t lo = i > k ? i - k : 1;
    const std::size_t hi = std::min(n, i + k);
    cur[lo - 1] = lo == 1 ? static_cast<std::uint32_t>(i) : kInfinite;
    // The cell right of the band may hold a value from three rows back.
    if (hi + 1 < w) cur[hi + 1] = kInfinite;
    std::uint32_t rowMin = kInfinite;
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::uint32_t cost = rowText[i - 1] == col[j - 1] ? 0 : 1;
      std::uint32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i >= 2 && j >= 2 && rowText[i - 1] == col[j - 2] && rowText[i - 2] == col[j - 1])
        v = std::min(v, two[j - 2] + cost);
      cur[j] = std::min(v, kInfinite);
      rowMin = std::min(rowMin, cur[j]);
    }
    if (rowMin > k) return k + 1;
    std::swap(two, prev);
    std::swap(prev, cur);
  }
  // This cell lies in the last row's band only if the lengths differ by at most k, which callers
  // check first.
  const std::uint32_t d = prev[n];
  return d <= k ? d : k + 1;
}

}  // namespace

std::size_t codePointCount(std::string_view text) {
  return platform::utf8Length(text);
}

// Code points 64 apart share a bit: "a" (97) and "!" (33) both set bit 33. Such a clash can only
// hide a difference.
std::uint64_t letterClasses(std::string_view text) {
  std::uint64_t set = 0;
  std::size_t pos = 0;
  while (pos < text.size()) set |= std::uint64_t{1} << (utf8Next(text, pos) & 63);
  return set;
}

std::uint8_t boundedEditDistance(std::string_view a, std::string_view b, std::uint8_t k) {
  if (a == b) return 0;
  // `k` may be at most 254, as k + 1 has to fit the 8-bit result.
  const std::uint32_t limit = std::uint32_t{k} + 1;
  if (a.empty()) return static_cast<std::uint8_t>(std::min<std::size_t>(codePointCount(b), limit));
  if (b.empty()) return static_cast<std::uint8_t>(std::min<std::size_t>(codePointCount(a), limit));
  Scratch& s = scratch();
  decodeInto(a, s.a);
  decodeInto(b, s.b);
  const std::size_t la = s.a.size(), lb = s.b.size();
  // One edit changes the length by at most one, so a larger gap already settles the answer.
  if ((la > lb ? la - lb : lb - la) > k) return static_cast<std::uint8_t>(limit);
  std::uint32_t d;
  if (k <= 3 && la * lb >= 101) {
    d = la <= lb ? osaBanded(s.a, s.b, k, s.rows) : osaBanded(s.b, s.a, k, s.rows);
  } else {
    d = osaRows(s.a, s.b, k, s.rows);
  }
  return static_cast<std::uint8_t>(d);
}

// Bit i of a character's mask is set where the query has it at position i: for "aba", "a" gets
// binary 101 and "b" 010. Queries above 64 code points get no masks, and distance() sends them to
// the band.
OsaQuery::OsaQuery(std::string_view query) : text_(query), classes_(letterClasses(query)) {
  decodeInto(query, cps_);
  if (cps_.size() > 64) return;
  for (std::size_t i = 0; i < cps_.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char32_t c = cps_[i];
    if (c < 128) {
      byteMask_[c] |= bit;
      continue;
    }
    auto it =
        std::find_if(other_.begin(), other_.end(), [c](const auto& p) { return p.first == c; });
    if (it == other_.end())
      other_.emplace_back(c, bit);
    else
      it->second |= bit;
  }
  // Looked up after the loop, because the query itself may contain U+FFFD and its mask is complete
  // only now.
  const std::uint64_t replacement = matchMask(platform::kReplacementCharacter);
  for (std::size_t b = 128; b < 256; ++b) byteMask_[b] = replacement;
}

// `textLength` must be the true count: it bounds the kernel's loop and, when equal to the byte
// count, lets bytes index the masks without decoding.
std::uint32_t OsaQuery::distance(std::string_view text, std::size_t textLength,
                                 std::uint32_t cutoff) const {
  const std::size_t m = cps_.size();
  const std::size_t diff = m > textLength ? m - textLength : textLength - m;
  if (diff > cutoff) return cutoff + 1;
  if (m == 0) return static_cast<std::uint32_t>(textLength);  // diff <= cutoff
  if (textLength == 0) return static_cast<std::uint32_t>(m);
  if (text.size() == text_.size() && text == text_) return 0;
  if (m > 64) return banded(text, textLength, cutoff);
  return bitParallel(text, textLength, text.size() == textLength, cutoff);
}

std::uint32_t OsaQuery::bitParallel(std::string_view text, std::size_t textLength, bool ascii,
                                    std::uint32_t cutoff) const {
  const std::size_t m = cps_.size();
  const std::uint64_t last = std::uint64_t{1} << (m - 1);
  // All ones in `vp` says that the first column rises by one per query character, which is why
  // `dist` starts at m.
  std::uint64_t vp = ~std::uint64_t{0}, vn = 0, d0 = 0, pmOld = 0;
  std::size_t dist = m;
  std::size_t pos = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t j = 0; j < textLength; ++j) {
    std::uint64_t pm;
    if (ascii) {
      pm = byteMask_[bytes[j]];
    } else {
      pm = matchMask(utf8Next(text, pos));
    }
    // Marks swaps: the query's previous character matches this text character, its current one
    // matched the text character before, and the diagonal had not been free already.
    const std::uint64_t tr = (((~d0) & pm) << 1) & pmOld;
    d0 = ((((pm & vp) + vp) ^ vp) | pm | vn) | tr;
    std::uint64_t hp = vn | ~(d0 | vp);
    const std::uint64_t hn = d0 & vp;
    if (hp & last) ++dist;
    if (hn & last) --dist;
    // The 1 shifted in makes the top row grow by one per text character, so the whole text is
    // compared and not just its best-matching part.
    hp = (hp << 1) | 1;
    vp = (hn << 1) | ~(d0 | hp);
    vn = hp & d0;
    pmOld = pm;
    // Each remaining text character lowers the last row's value by at most 1.
    const std::size_t left = textLength - j - 1;
    if (dist > left + cutoff) return cutoff + 1;
  }
  return dist <= cutoff ? static_cast<std::uint32_t>(dist) : cutoff + 1;
}

std::uint32_t OsaQuery::banded(std::string_view text, std::size_t, std::uint32_t cutoff) const {
  Scratch& s = scratch();
  decodeInto(text, s.b);
  return cps_.size() <= s.b.size() ? osaBanded(cps_, s.b, cutoff, s.rows)
                                   : osaBanded(s.b, cps_, cutoff, s.rows);
}

}  // namespace tablarium::hmt
