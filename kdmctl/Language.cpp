/*
 * Looks texts up in the sorted English table and, for English users, installs a translation that
 * falls back to the source text; otherwise it installs none.
 */
#include "Language.h"

#include "EnglishTexts.h"
#include "Platform.h"

#include "sequence/Texts.h"

#include <algorithm>
#include <string>

namespace kdmctl {

std::optional<std::string_view> englishText(std::string_view source)
{
    // lower_bound is valid only because the table is sorted byte for byte by source.
    const auto found = std::lower_bound(EnglishTexts.begin(), EnglishTexts.end(), source,
                                        [](const TextPair &pair, std::string_view text) { return pair.source < text; });
    if (found == EnglishTexts.end() || found->source != source)
        return std::nullopt;
    return found->english;
}

kdm::texts::Language useUserLanguage()
{
    const platform::UserLocale locale = platform::userLocale();
    const kdm::texts::Language language = kdm::texts::preferredLanguage(locale.uiLanguages, locale.localeName);
    if (language == kdm::texts::Language::English)
        kdm::texts::setTranslation([](const char *source) {
            return std::string(englishText(source).value_or(source));
        });
    else
        kdm::texts::setTranslation({});
    return language;
}

} // namespace kdmctl
