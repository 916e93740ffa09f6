#include "Translation.h"

#include "sequence/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kdm::ui {

namespace {

// Where the programs' translations are: inside the program where the build
// put them there (Windows: the .exe is the whole program), else installed or
// in the build tree, the share folder beside the program's folder.
const QString EmbeddedTranslations = QStringLiteral(":/kdm9-tools/translations");

QString translationFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kdm9-tools/translations");
}

QTranslator &programTranslator()
{
    static QTranslator translator;
    return translator;
}

QTranslator &qtTranslator()
{
    static QTranslator translator;
    return translator;
}

// Texts of Qt's own that its Japanese translation lacks (the types in the
// file dialog's list), kept with the programs' translations.
QTranslator &qtSupplementTranslator()
{
    static QTranslator translator;
    return translator;
}

bool loadProgramTranslation(QTranslator &translator, const QString &name)
{
    return translator.load(name, EmbeddedTranslations) || translator.load(name, translationFolder());
}

bool loadQtJapanese(QTranslator &translator)
{
    const QLocale japanese(QLocale::Japanese);
    const QString name = QStringLiteral("qtbase"), prefix = QStringLiteral("_");
    return translator.load(japanese, name, prefix, EmbeddedTranslations) ||
           translator.load(japanese, name, prefix, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

} // namespace

Language preferredLanguage(const QStringList &uiLanguages, const QString &localeName)
{
    std::vector<std::string> languages;
    for (const QString &language : uiLanguages)
        languages.push_back(language.toStdString());
    return texts::preferredLanguage(languages, localeName.toStdString());
}

Language systemLanguage()
{
    const QLocale system = QLocale::system();
    return preferredLanguage(system.uiLanguages(), system.name());
}

Language useLanguage(Language language, QtTexts qtTexts)
{
    QCoreApplication::removeTranslator(&programTranslator());
    QCoreApplication::removeTranslator(&qtTranslator());
    QCoreApplication::removeTranslator(&qtSupplementTranslator());
    if (language == Language::English && !loadProgramTranslation(programTranslator(), QStringLiteral("kdm9-tools_en")))
        language = Language::Japanese;
    const bool qtJapanese = language == Language::Japanese && qtTexts == QtTexts::Translated;
    if (language == Language::English) {
        QCoreApplication::installTranslator(&programTranslator());
    } else if (qtJapanese && loadQtJapanese(qtTranslator())) {
        // Qt's dialogs speak English by themselves; a Japanese program gets
        // Japanese buttons in them.
        QCoreApplication::installTranslator(&qtTranslator());
        if (loadProgramTranslation(qtSupplementTranslator(), QStringLiteral("kdm9-tools-qt_ja")))
            QCoreApplication::installTranslator(&qtSupplementTranslator());
    }
    // Dates, sizes and numbers in Qt's dialogs as the language in effect
    // writes them, not as a system locale of another language would.
    QLocale::setDefault(qtJapanese ? QLocale(QLocale::Japanese, QLocale::Japan) : QLocale::system());
    texts::setTranslation([](const char *source) {
        return QCoreApplication::translate(texts::Context, source).toStdString();
    });
    return language;
}

} // namespace kdm::ui
