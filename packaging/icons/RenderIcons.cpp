// kdm-render-icons FOLDER: writes both programs' icons into FOLDER as the
// hicolor theme lays them out (FOLDER/<n>x<n>/apps/<name>.png), at build time.
#include "ui/ProgramIcons.h"

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kdm-render-icons FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const auto which : {kdm::ui::ProgramIcon::VideoTool, kdm::ui::ProgramIcon::UpdateTool}) {
        for (int size : kdm::ui::ProgramIconSizes) {
            const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
            const QString file = apps + QLatin1Char('/') + kdm::ui::programIconName(which) + QStringLiteral(".png");
            if (!QDir().mkpath(apps) || !kdm::ui::drawProgramIcon(which, size).save(file, "PNG")) {
                std::fprintf(stderr, "kdm-render-icons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
