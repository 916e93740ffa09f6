/*
 * Checks the drawn program icons and their names in three ways. drawProgramIcon must give, at each
 * size in ProgramIconSizes, a square image that is mostly opaque, has a transparent corner and
 * differs between the two programs. programIconName must match the Icon key of the desktop entry
 * and the ids in the metainfo file under the packaging folder. presentProgram must set the
 * application's desktop file name and a window icon with one drawing per size.
 */
#include "ui/ProgramIcons.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace kdm::ui {
namespace {

// Resolved from the test data folder, two levels up, so the test reads the packaging files as
// shipped.
const QString Packaging = QStringLiteral(KDM_TEST_DATA_DIR "/../../packaging/");

QString packagingFile(const QString &name)
{
    QFile file(Packaging + name);
    // A missing or unreadable file gives an empty string, so the contains checks below fail rather
    // than the test stopping.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each icon covers a good part of its square at every size, leaves its
// corners clear, and the two programs' icons can be told apart.
TEST(ProgramIcons, DrawnAtEverySizeAndDistinct)
{
    for (int size : ProgramIconSizes) {
        SCOPED_TRACE(size);
        const QImage video = drawProgramIcon(ProgramIcon::VideoTool, size);
        const QImage update = drawProgramIcon(ProgramIcon::UpdateTool, size);
        ASSERT_EQ(video.size(), QSize(size, size));
        int covered = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                covered += qAlpha(video.pixel(x, y)) > 128;
        // More than a third of the pixels must be over half opaque; at size 48 that is more than
        // 768 of 2304 pixels.
        EXPECT_GT(covered, size * size / 3);
        EXPECT_EQ(qAlpha(video.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(update.pixel(size - 1, 0)), 0);
        EXPECT_NE(video, update);
    }
}

// The desktop entry, the metainfo and the theme know each program by one name.
TEST(ProgramIcons, TheNameIsTheDesktopEntrysAndTheMetainfos)
{
    for (const auto which : {ProgramIcon::VideoTool, ProgramIcon::UpdateTool}) {
        const QString id = programIconName(which);
        SCOPED_TRACE(id.toStdString());
        // The newlines on both sides make the whole line equal Icon=<id>, so a longer icon name
        // that only starts with the id does not pass.
        EXPECT_TRUE(packagingFile(QStringLiteral("desktop/%1.desktop").arg(id))
                        .contains(QStringLiteral("\nIcon=") + id + QLatin1Char('\n')));
        const QString metainfo = packagingFile(QStringLiteral("metainfo/%1.metainfo.xml").arg(id));
        EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>%1</id>").arg(id)));
        EXPECT_TRUE(
            metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(id)));
    }
}

TEST(ProgramIcons, TheProgramsWindowsGetTheIcon)
{
    presentProgram(ProgramIcon::UpdateTool);
    EXPECT_EQ(QGuiApplication::desktopFileName(), programIconName(ProgramIcon::UpdateTool));
    const QIcon icon = QGuiApplication::windowIcon();
    // The window icon holds exactly one entry for each size the icons are drawn at.
    EXPECT_EQ(icon.availableSizes().size(), static_cast<qsizetype>(ProgramIconSizes.size()));
    // Brought to premultiplied ARGB32 before the comparison, so the 48 pixel entry must be the
    // very drawing drawProgramIcon makes at 48.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              drawProgramIcon(ProgramIcon::UpdateTool, 48));
}

} // namespace
} // namespace kdm::ui
