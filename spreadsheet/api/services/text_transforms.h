#pragma once
// The text rules of the text service as small matchers: they run over cell texts, where a
// regular expression engine would be slow and recurse per character. White space is the Unicode
// White_Space property, control characters the bytes 0x00-0x1F and 0x7F, digits ASCII 0-9.
// Pure; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tablarium::text_rules {

// Leading and trailing white space removed.
std::string_view strip(std::string_view s);
// Every run of white space becomes one blank.
std::string collapseWhiteSpace(std::string_view s);
// Control bytes removed.
std::string removeControl(std::string_view s);
// strip, then collapseWhiteSpace.
std::string normalizeWhiteSpace(std::string_view s);
// removeControl, then collapseWhiteSpace, then strip.
std::string cleanText(std::string_view s);
// The first run of digits, with "." and more digits when they follow; nullopt when none.
std::optional<std::string_view> firstNumber(std::string_view s);

}  // namespace tablarium::text_rules
