#include "ui/FileDialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kdm::ui {

// Folders of installed programs on this system, as a program finds itself
// there (FileDialogsPosixTest.cpp, FileDialogsWindowsTest.cpp).
QStringList systemProgramFolderCases();

namespace {

TEST(DialogStart, NeverOffersAFolderAsTheFileNameNorAPatternToSaveUnder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString missing = home.filePath(QStringLiteral("Dokumente")); // a documents folder never made
    const QString bmp = QStringLiteral("24ﾋﾞｯﾄ ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)");
    const QString timing = QStringLiteral("vomo5_syc*.bin");

    constexpr DialogKind Open = DialogKind::Open, Save = DialogKind::Save;
    struct Case {
        const char *what;
        DialogKind kind;
        FileDialogRequest request;
        DialogStart start;
    };
    const Case cases[] = {
        {"existing folder, no name", Save, {{}, documents, {}, bmp}, {documents, bmp}},
        // The save dialog would take "Dokumente" as the name to save under.
        {"missing folder: its parent", Save, {{}, missing, {}, bmp}, {home.path(), bmp}},
        {"missing folder two deep", Open, {{}, missing + QStringLiteral("/a/b"), {}, {}}, {home.path(), {}}},
        {"a name is preselected in the folder", Open, {{}, documents, QStringLiteral("last.bin"), {}},
         {documents + QStringLiteral("/last.bin"), {}}},
        {"a full path name", Save, {{}, documents, documents + QStringLiteral("/x.bin"), {}},
         {documents + QStringLiteral("/x.bin"), {}}},
        // The pattern lists the timing files and is never a name to save under.
        {"pattern becomes the filter", Save, {{}, documents, timing, {}}, {documents, timing}},
        {"pattern beside a filter", Save, {{}, documents, timing, bmp}, {documents, timing + QStringLiteral(";;") + bmp}},
        {"pattern already the filter", Save, {{}, documents, timing, timing}, {documents, timing}},
        // An open dialog shows it in its name box too, as the package dialog asks.
        {"open: pattern in the name box", Open, {{}, documents, timing, timing},
         {documents + QStringLiteral("/") + timing, timing}},
        {"open: pattern beside a filter", Open, {{}, documents, timing, bmp},
         {documents + QStringLiteral("/") + timing, timing + QStringLiteral(";;") + bmp}},
        {"no folder at all", Save, {{}, {}, {}, {}}, {{}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DialogStart start = dialogStart(c.request, c.kind);
        EXPECT_EQ(start.path, c.start.path);
        EXPECT_EQ(start.filter, c.start.filter);
    }
}

// An installed update tool starts its package dialog in the documents folder,
// not among the system's programs; run from a folder of the user's, in that
// folder. The system's folders for each platform: systemProgramFolderCases().
TEST(ProgramFolderOrDocuments, SystemProgramFoldersGiveWayToTheDocuments)
{
    QTemporaryDir own;
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    for (const QString &system : systemProgramFolderCases()) {
        EXPECT_EQ(programFolderOrDocuments(system, documents), documents) << system.toStdString();
        EXPECT_EQ(programFolderOrDocuments(system, QString()), system) << "no documents folder known";
    }
    EXPECT_EQ(programFolderOrDocuments(own.path(), documents), own.path()) << "a build or install folder of the user's";
    EXPECT_FALSE(isSystemProgramFolder(own.path()));
}

} // namespace
} // namespace kdm::ui
