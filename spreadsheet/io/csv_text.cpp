#include "spreadsheet/io/csv_text.h"

#include <cstring>

#include "platform/unicode.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TABLARIUM_CSV_SSE2 1
#endif

namespace tablarium {

std::string_view trimCsvText(std::string_view s) {
  if (s.empty()) return s;
  // Indexes into the bytes and one view built at the end: taking substr and assigning it back
  // made the Windows build store the view and reload it whole on every call, a stall per field.
  const char* p = s.data();
  std::size_t b = 0;
  std::size_t e = s.size();
  if (static_cast<unsigned char>(p[0]) < 0x80 && static_cast<unsigned char>(p[e - 1]) < 0x80) {
    while (b < e && isAsciiWhiteSpace(static_cast<unsigned char>(p[b]))) ++b;
    while (e > b && isAsciiWhiteSpace(static_cast<unsigned char>(p[e - 1]))) --e;
    if (b == e ||
        (static_cast<unsigned char>(p[b]) < 0x80 && static_cast<unsigned char>(p[e - 1]) < 0x80))
      return std::string_view(p + b, e - b);
  }
  return platform::trimWhiteSpace(std::string_view(p + b, e - b));
}

namespace {

// Collects one field as a slice of the record while its bytes are contiguous, else in scratch.
struct FieldBuilder {
  std::string_view record;
  std::string& scratch;
  std::size_t segBegin = 0;
  std::size_t segEnd = 0;
  std::size_t scratchBegin = 0;
  bool inScratch = false;

  void start() {
    segBegin = segEnd = 0;
    inScratch = false;
  }
  void append(std::size_t i) {
    if (inScratch) {
      scratch.push_back(record[i]);
    } else if (segBegin == segEnd) {
      segBegin = i;
      segEnd = i + 1;
    } else if (segEnd == i) {
      ++segEnd;
    } else {
      scratchBegin = scratch.size();
      scratch.append(record.data() + segBegin, segEnd - segBegin);
      scratch.push_back(record[i]);
      inScratch = true;
    }
  }
  std::string_view finish() const {
    if (inScratch) return std::string_view(scratch).substr(scratchBegin);
    return record.substr(segBegin, segEnd - segBegin);
  }
};

// Splits a record that holds no quote at every delimiter, 16 bytes a step; false, with no field
// kept, when it holds a quote after all.
bool splitWithoutQuotes(const char* data, std::size_t n, char delimiter,
                        std::vector<std::string_view>& fields) {
  std::size_t start = 0;
  std::size_t i = 0;
#ifdef TABLARIUM_CSV_SSE2
  const __m128i delimiters = _mm_set1_epi8(delimiter);
  const __m128i quotes = _mm_set1_epi8('"');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quotes)) != 0) {
      fields.clear();
      return false;
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delimiters)));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      fields.emplace_back(data + start, at - start);
      start = at + 1;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (data[i] == '"') {
      fields.clear();
      return false;
    }
    if (data[i] == delimiter) {
      fields.emplace_back(data + start, i - start);
      start = i + 1;
    }
  }
  fields.emplace_back(data + start, n - start);
  return true;
}

}  // namespace

void splitCsvRecord(std::string_view record, char delimiter, std::vector<std::string_view>& fields,
                    std::string& scratch, std::vector<std::uint8_t>* quoted) {
  fields.clear();
  scratch.clear();
  if (quoted != nullptr) quoted->clear();
  const char* data = record.data();
  const std::size_t n = record.size();
  if (delimiter != '"' && splitWithoutQuotes(data, n, delimiter, fields)) {
    if (quoted != nullptr) quoted->assign(fields.size(), 0);
    return;
  }
  // Unquoted text is never longer than the record, so the views into scratch stay valid.
  scratch.reserve(n);
  FieldBuilder field{record, scratch};
  const auto blank = [&](std::size_t i) {
    return (data[i] == ' ' || data[i] == '\t') && data[i] != delimiter;
  };
  std::size_t i = 0;
  while (true) {
    std::size_t j = i;
    while (j < n && blank(j)) ++j;
    if (j < n && data[j] == '"') {
      field.start();
      bool closed = false;
      for (i = j + 1; i < n; ++i) {
        if (data[i] != '"') {
          field.append(i);
        } else if (i + 1 < n && data[i + 1] == '"') {
          field.append(i++);
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      if (closed) {
        // Whatever follows the closing quote up to the delimiter belongs to the field, less the
        // blanks before the delimiter.
        std::size_t k = i;
        while (k < n && data[k] != delimiter) ++k;
        std::size_t e = k;
        while (e > i && blank(e - 1)) --e;
        for (; i < e; ++i) field.append(i);
        i = k;
      }
      fields.push_back(field.finish());
      if (quoted != nullptr) quoted->push_back(1);
    } else {
      std::size_t k = i;
      while (k < n && data[k] != delimiter) ++k;
      fields.emplace_back(data + i, k - i);
      if (quoted != nullptr) quoted->push_back(0);
      i = k;
    }
    if (i >= n) break;
    ++i;  // the delimiter; a delimiter at the end leaves an empty last field
  }
}

std::vector<std::string> splitCsvRecord(std::string_view record, char delimiter) {
  std::vector<std::string_view> views;
  std::string scratch;
  splitCsvRecord(record, delimiter, views, scratch);
  return std::vector<std::string>(views.begin(), views.end());
}

bool csvFieldNeedsQuotes(std::string_view text, char separator) noexcept {
  for (const char c : text) {
    if (c == separator || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

bool csvValueNeedsQuotes(std::string_view text, char separator) {
  // Unquoted, blanks at either end would be trimmed away on reading.
  return csvFieldNeedsQuotes(text, separator) ||
         (!text.empty() && trimCsvText(text).size() != text.size());
}

void appendCsvField(std::string& out, std::string_view text, char separator) {
  if (!csvValueNeedsQuotes(text, separator)) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace tablarium
