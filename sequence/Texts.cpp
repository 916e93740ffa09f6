/*
 * Picks the display language from the user's preferences and holds the one translation function
 * that shown() passes every marked text through.
 */
#include "Texts.h"

#include <algorithm>
#include <utility>

namespace kdm::texts {

namespace {

Translation &installed()
{
    // A function-local static is built on first use, so setTranslation and shown depend on no
    // order of static initialisation.
    static Translation translation;
    return translation;
}

} // namespace

Language preferredLanguage(const std::vector<std::string> &uiLanguages, std::string_view localeName)
{
    if (localeName == "C" || localeName == "POSIX")
        return Language::Japanese;
    for (const std::string &language : uiLanguages) {
        // Only the language part counts: "en-GB" and "ja_JP.UTF-8" become "en" and "ja", and the
        // first known one decides.
        std::string code = language.substr(0, language.find_first_of("-_.@"));
        std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (code == "ja")
            return Language::Japanese;
        if (code == "en")
            return Language::English;
    }
    return Language::Japanese;
}

void setTranslation(Translation translation)
{
    installed() = std::move(translation);
}

std::string shown(std::string_view source)
{
    const Translation &translation = installed();
    return translation ? translation(source.data()) : std::string(source);
}

} // namespace kdm::texts
