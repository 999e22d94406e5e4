#pragma once
// JSON documents: reading text with a nesting limit, typed access with the engine's messages,
// and writing the engine's text form (keys in byte order, floats always with "." or an exponent,
// NaN and infinities refused).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tablarium {

using Json = nlohmann::json;

// Deeper documents are refused rather than built.
inline constexpr std::size_t kJsonMaxDepth = 256;

// Parses a whole document. Syntax errors raise nlohmann's parse_error; nesting deeper than
// maxDepth raises InvalidFormatException "JSON nesting deeper than <maxDepth> levels", a text
// longer than maxBytes "JSON text longer than <maxBytes> bytes" before anything is read.
Json parseJsonText(std::string_view text, std::size_t maxDepth = kJsonMaxDepth,
                   std::size_t maxBytes = static_cast<std::size_t>(-1));

enum class JsonLayout { Compact, Indented };
// Compact: no white space. Indented: four spaces per level, ": " after keys. A NaN fails with
// "Cannot encode NaN. Consider passing the specialFloatLiterals flag.", an infinity with
// "Cannot encode Infinity. Consider passing the specialFloatLiterals flag.".
std::string writeJsonText(const Json& value, JsonLayout layout = JsonLayout::Compact);
// A floating number as written: "%.18g", with ".0" appended when there is neither "." nor "e".
std::string jsonFloatText(double x);

// Typed access; each fails with the JSON layer's message ("Key not found: <key>",
// "JSONValue is not a string", "... not a floating type", "... not an integer",
// "... not a boolean type", "... not an object", "... not an array").
const Json& jsonRequire(const Json& object, std::string_view key);
const std::string& jsonString(const Json& v);
double jsonFloat(const Json& v);          // a JSON number with a fraction or exponent only
std::int64_t jsonInteger(const Json& v);  // a JSON number without fraction or exponent only
bool jsonBool(const Json& v);
const Json& jsonObject(const Json& v);
const Json& jsonArray(const Json& v);

}  // namespace tablarium
