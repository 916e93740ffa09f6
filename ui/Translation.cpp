#include "Translation.h"

#include "sequence/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kdm::ui {

namespace {

// Where the programs' translations are, installed or in the build tree: the
// share folder beside the program's folder.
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

bool loadProgramTranslation(QTranslator &translator)
{
    return translator.load(QStringLiteral("kdm9-tools_en"), translationFolder());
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
    if (language == Language::English && !loadProgramTranslation(programTranslator()))
        language = Language::Japanese;
    if (language == Language::English) {
        QCoreApplication::installTranslator(&programTranslator());
    } else if (qtTexts == QtTexts::Translated &&
               qtTranslator().load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Qt's dialogs speak English by themselves; a Japanese program gets
        // Japanese buttons in them.
        QCoreApplication::installTranslator(&qtTranslator());
    }
    texts::setTranslation([](const char *source) {
        return QCoreApplication::translate(texts::Context, source).toStdString();
    });
    return language;
}

} // namespace kdm::ui
