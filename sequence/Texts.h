// The texts the sequences show are the system's own, in Japanese; a program
// may show them in another language. Each is marked where it is defined with
// QT_TRANSLATE_NOOP("kdm", ...), so that lupdate finds it, and passes through
// shown() where it is put into what the user reads. The bytes sent to the unit
// never come from here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The marker lupdate looks for; Qt's own definition is the same.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace kdm::texts {

// The context every text of the sequences is translated in.
inline constexpr const char *Context = "kdm";

enum class Language { Japanese, English };

// The language for the user's preferred UI languages, most preferred first
// ("en-GB", "ja_JP", ...), and the name of the locale in effect. The C and
// POSIX locales count as no preference, as gettext has it: Japanese, the
// system's own, is also what no preference and no known language give.
Language preferredLanguage(const std::vector<std::string> &uiLanguages, std::string_view localeName);

// Looks a source text up in the user's language; set once at start-up,
// before any sequence runs. Without one the source text is shown.
using Translation = std::function<std::string(const char *source)>;
void setTranslation(Translation translation);

// `source` as the user reads it. `source` must be one of the marked texts
// (a string literal, so it ends in a NUL).
std::string shown(std::string_view source);

} // namespace kdm::texts
