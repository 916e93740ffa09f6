// The sequences' texts in English, for users who read English: made at build
// time from the same Linguist file the windows' translation is made from.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kdmctl {

struct TextPair {
    std::string_view source; // the system's own text
    std::string_view english;
};

// Sorted by source, byte for byte.
extern const std::span<const TextPair> EnglishTexts;

// `source` in English; nullopt for a text with no translation.
std::optional<std::string_view> englishText(std::string_view source);

} // namespace kdmctl
