/*
 * Reads JSON text into a tree, checks the type of values taken out of it, and turns a tree back
 * into text. Reading relies on nlohmann's parser with a callback that enforces the depth limit;
 * writing is a separate recursive walk appending to one string, so the output form is decided here
 * and not by the library's dump. Syntax errors pass through from the parser as its own exceptions.
 */
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/exceptions.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tablarium {

Json parseJsonText(std::string_view text, std::size_t maxDepth, std::size_t maxBytes) {
  if (text.size() > maxBytes)
    throw InvalidFormatException("JSON text longer than " + std::to_string(maxBytes) + " bytes");
  // The parser reports each opening bracket with the number of containers already open, so the
  // outermost arrives at depth 0. With maxDepth 2, [[1]] passes and [[[1]]] throws at its third
  // bracket, before that level is built.
  const Json::parser_callback_t limit = [maxDepth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= maxDepth)
      throw InvalidFormatException("JSON nesting deeper than " + std::to_string(maxDepth) +
                                   " levels");
    return true;
  };
  return Json::parse(text.begin(), text.end(), limit);
}

std::string jsonFloatText(double x) {
  if (std::isnan(x))
    throw InvalidValueException(
        "Cannot encode NaN. Consider passing the specialFloatLiterals flag.");
  if (std::isinf(x))
    throw InvalidValueException(
        "Cannot encode Infinity. Consider passing the specialFloatLiterals flag.");
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 18);
  std::string s(buf, r.ptr);
  // Without a point or exponent the text would read back as an integer, which jsonFloat refuses.
  // 2.0 leaves to_chars as "2" and becomes "2.0"; 1e20 gives "1e+20" and stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    // The unsigned cast keeps bytes from 0x80 up out of the control-character test where char is
    // signed, so UTF-8 sequences are copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void newline(std::string& out, JsonLayout layout, std::size_t level) {
  if (layout == JsonLayout::Compact) return;
  out += '\n';
  out.append(level * 4, ' ');
}

void writeValue(std::string& out, const Json& v, JsonLayout layout, std::size_t level) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      out += jsonFloatText(v.get<double>());
      break;
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      // The object type is an ordered map: members come in byte order of their keys.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(out, layout, level + 1);
        writeString(out, it.key());
        out += layout == JsonLayout::Compact ? ":" : ": ";
        writeValue(out, it.value(), layout, level + 1);
      }
      // The closing brace returns to the container's own level, one step left of its members;
      // empty objects left earlier and stay "{}" in both layouts.
      newline(out, layout, level);
      out += '}';
      break;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(out, layout, level + 1);
        writeValue(out, e, layout, level + 1);
      }
      newline(out, layout, level);
      out += ']';
      break;
    }
    // Binary and discarded values end up here, as JSON text has no form for them.
    default:
      throw InvalidValueException("JSON value of this kind cannot be written");
  }
}

}  // namespace

std::string writeJsonText(const Json& value, JsonLayout layout) {
  // The text is built in a local string, so when a nested value throws, the caller gets no partial
  // document.
  std::string out;
  writeValue(out, value, layout, 0);
  return out;
}

const Json& jsonRequire(const Json& object, std::string_view key) {
  // A value that is not an object fails with the same message as an absent key, while a key
  // holding null is found. The returned reference points into the caller's tree and must not
  // outlive it.
  if (object.is_object()) {
    const auto it = object.find(key);
    if (it != object.end()) return *it;
  }
  throw InvalidFormatException("Key not found: " + std::string(key));
}

const std::string& jsonString(const Json& v) {
  if (!v.is_string()) throw InvalidFormatException("JSONValue is not a string");
  return v.get_ref<const std::string&>();
}

double jsonFloat(const Json& v) {
  if (!v.is_number_float()) throw InvalidFormatException("JSONValue is not a floating type");
  return v.get<double>();
}

std::int64_t jsonInteger(const Json& v) {
  // True for signed and unsigned storage alike; the parser stores non-negative integers as
  // unsigned, hence the two reads below.
  if (!v.is_number_integer()) throw InvalidFormatException("JSONValue is not an integer");
  return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>())
                                : v.get<std::int64_t>();
}

bool jsonBool(const Json& v) {
  if (!v.is_boolean()) throw InvalidFormatException("JSONValue is not a boolean type");
  return v.get<bool>();
}

const Json& jsonObject(const Json& v) {
  if (!v.is_object()) throw InvalidFormatException("JSONValue is not an object");
  return v;
}

const Json& jsonArray(const Json& v) {
  if (!v.is_array()) throw InvalidFormatException("JSONValue is not an array");
  return v;
}

}  // namespace tablarium
