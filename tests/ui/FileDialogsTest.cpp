#include "ui/FileDialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kdm::ui {

// Folders of installed programs on this system, as a program finds itself
// there (FileDialogsPosixTest.cpp, FileDialogsWindowsTest.cpp).
QStringList systemProgramFolderCases();

namespace {

TEST(DialogStart, NeverOffersAFolderOrAPatternAsTheFileName)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString missing = home.filePath(QStringLiteral("Dokumente")); // a documents folder never made
    const QString bmp = QStringLiteral("24ﾋﾞｯﾄ ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)");
    const QString timing = QStringLiteral("vomo5_syc*.bin");

    struct Case {
        const char *what;
        FileDialogRequest request;
        DialogStart start;
    };
    const Case cases[] = {
        {"existing folder, no name", {{}, documents, {}, bmp}, {documents, bmp}},
        // The save dialog would take "Dokumente" as the name to save under.
        {"missing folder: its parent", {{}, missing, {}, bmp}, {home.path(), bmp}},
        {"missing folder two deep", {{}, missing + QStringLiteral("/a/b"), {}, {}}, {home.path(), {}}},
        {"a name is preselected in the folder", {{}, documents, QStringLiteral("last.bin"), {}},
         {documents + QStringLiteral("/last.bin"), {}}},
        {"a full path name", {{}, documents, documents + QStringLiteral("/x.bin"), {}},
         {documents + QStringLiteral("/x.bin"), {}}},
        // The pattern lists the timing files and is never a name to save under.
        {"pattern becomes the filter", {{}, documents, timing, {}}, {documents, timing}},
        {"pattern beside a filter", {{}, documents, timing, bmp}, {documents, timing + QStringLiteral(";;") + bmp}},
        {"pattern already the filter", {{}, documents, timing, timing}, {documents, timing}},
        {"no folder at all", {{}, {}, {}, {}}, {{}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DialogStart start = dialogStart(c.request);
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
