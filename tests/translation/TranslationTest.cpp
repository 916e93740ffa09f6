#include "ui/Translation.h"

#include "flash/FlashDownload.h"
#include "operations/UpdateRun.h"
#include "sequence/Texts.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kdm::ui {
namespace {

TEST(PreferredLanguage, EnglishOnlyWhenItComesBeforeJapanese)
{
    struct Case {
        QStringList uiLanguages;
        QString locale;
        Language language;
    };
    const Case cases[] = {
        {{QStringLiteral("en-US"), QStringLiteral("en")}, QStringLiteral("en_US"), Language::English},
        {{QStringLiteral("ja-JP"), QStringLiteral("ja")}, QStringLiteral("ja_JP"), Language::Japanese},
        // LANGUAGE=en:ja on a Japanese desktop, and the other way round
        {{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ja-JP")}, QStringLiteral("en_US"),
         Language::English},
        {{QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("en-US")}, QStringLiteral("ja_JP"),
         Language::Japanese},
        // a German user who reads English next
        {{QStringLiteral("de-DE"), QStringLiteral("en")}, QStringLiteral("de_DE"), Language::English},
        {{QStringLiteral("de-DE"), QStringLiteral("de")}, QStringLiteral("de_DE"), Language::Japanese},
        {{QStringLiteral("en_GB")}, QStringLiteral("en_GB"), Language::English},
        // C and POSIX are no preference, whatever LANGUAGE says
        {{QStringLiteral("C")}, QStringLiteral("C"), Language::Japanese},
        {{QStringLiteral("en"), QStringLiteral("en-US")}, QStringLiteral("C"), Language::Japanese},
        {{}, QStringLiteral("POSIX"), Language::Japanese},
    };
    for (const Case &c : cases)
        EXPECT_EQ(preferredLanguage(c.uiLanguages, c.locale), c.language)
            << c.uiLanguages.join(QLatin1Char(',')).toStdString() << " / " << c.locale.toStdString();
}

// The sequences' texts follow the language in effect; switching back gives
// the system's own texts again.
TEST(UseLanguage, SequenceTextsAndQtsOwnFollowTheLanguage)
{
    ASSERT_EQ(useLanguage(Language::English), Language::English);
    EXPECT_EQ(texts::shown(kdm::operations::UpdateFinishedText), "Update finished normally");
    EXPECT_EQ(kdm::operations::writeErrorText("/tmp/a.bin"), "A write error occurred. (/tmp/a.bin)");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    EXPECT_EQ(useLanguage(Language::Japanese), Language::Japanese);
    EXPECT_EQ(texts::shown(kdm::operations::UpdateFinishedText), "アップデート\u3000正常終了");
    // Qt's own dialogs speak Japanese with the program.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));

    // kdmctl's messages are English: Qt's own texts stay English in it.
    EXPECT_EQ(useLanguage(Language::Japanese, QtTexts::English), Language::Japanese);
    EXPECT_EQ(texts::shown(kdm::operations::UpdateFinishedText), "アップデート\u3000正常終了");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(useLanguage(Language::Japanese), Language::Japanese);
}

// The notice about a unit that cannot be opened speaks the windows' language.
TEST(UseLanguage, TheUnopenedUnitNoticeFollowsTheLanguage)
{
    const char *context = "kdm::ui::UnitAccessNotice";
    ASSERT_EQ(useLanguage(Language::English), Language::English);
    EXPECT_EQ(QCoreApplication::translate(context, "KDM-9が接続されていますが、開くことができません。"),
              QStringLiteral("A KDM-9 is connected but cannot be opened."));
    EXPECT_EQ(useLanguage(Language::Japanese), Language::Japanese);
    EXPECT_EQ(QCoreApplication::translate(context, "KDM-9が接続されていますが、開くことができません。"),
              QStringLiteral("KDM-9が接続されていますが、開くことができません。"));
}

} // namespace
} // namespace kdm::ui
