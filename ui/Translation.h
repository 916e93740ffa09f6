// The language the programs speak. Japanese, the system's own, is the source
// and the default; English is used when the user's preferred UI languages put
// English before Japanese. Qt's own dialogs follow the same language.
#pragma once

#include "sequence/Texts.h"

#include <QString>
#include <QStringList>

namespace kdm::ui {

using texts::Language;

// The language for preferred UI languages as QLocale::uiLanguages() gives them
// ("en-GB", "ja-JP", ...; LANGUAGE and LC_MESSAGES are honoured there) and the
// system locale's name, as texts::preferredLanguage decides it.
Language preferredLanguage(const QStringList &uiLanguages, const QString &localeName);

// The user's language, from the system locale.
Language systemLanguage();

// Puts `language` in effect for the running application: the windows' and the
// sequences' texts, and Qt's own dialogs (from the translations Qt ships,
// where installed). May be called again to switch. Returns the language in
// effect: Japanese when the English translation cannot be found.
// `qtTexts` No leaves Qt's own texts (its dialogs, its file errors) in
// English: kdmctl, whose messages are English, has no dialogs.
enum class QtTexts { Translated, English };
Language useLanguage(Language language, QtTexts qtTexts = QtTexts::Translated);

} // namespace kdm::ui
