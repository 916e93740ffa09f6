// kdm-render-icons FOLDER: writes both programs' icons into FOLDER as the
// hicolor theme lays them out (FOLDER/<n>x<n>/apps/<name>.png), at build time.
// kdm-render-icons --ico FOLDER: writes FOLDER/kdmtool.ico and
// FOLDER/kdmupdate.ico, for the Windows programs' resources.
#include "ui/ProgramIcons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

using kdm::ui::ProgramIcon;

constexpr ProgramIcon Programs[] = {ProgramIcon::VideoTool, ProgramIcon::UpdateTool};

bool writeTheme(const QString &folder)
{
    for (const auto which : Programs) {
        for (int size : kdm::ui::ProgramIconSizes) {
            const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
            const QString file = apps + QLatin1Char('/') + kdm::ui::programIconName(which) + QStringLiteral(".png");
            if (!QDir().mkpath(apps) || !kdm::ui::drawProgramIcon(which, size).save(file, "PNG")) {
                std::fprintf(stderr, "kdm-render-icons: cannot write %s\n", qPrintable(file));
                return false;
            }
        }
    }
    return true;
}

// An icon file whose entries are PNG images, one per size: the ICONDIR
// header, one 16-byte ICONDIRENTRY per image, then the images. A width or
// height of 256 is written as 0.
QByteArray iconFile(ProgramIcon which)
{
    QList<QByteArray> images;
    for (int size : kdm::ui::ProgramIconSizes) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        kdm::ui::drawProgramIcon(which, size).save(&png, "PNG");
        images.append(png.data());
    }
    QByteArray out;
    const auto append = [&out](auto value) {
        char bytes[sizeof value];
        qToLittleEndian(value, bytes);
        out.append(bytes, sizeof value);
    };
    append(quint16(0)); // reserved
    append(quint16(1)); // an icon, not a cursor
    append(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = kdm::ui::ProgramIconSizes[size_t(i)];
        out.append(char(size >= 256 ? 0 : size)); // width
        out.append(char(size >= 256 ? 0 : size)); // height
        out.append(char(0));                       // no palette
        out.append(char(0));                       // reserved
        append(quint16(1));  // colour planes
        append(quint16(32)); // bits per pixel
        append(quint32(images[i].size()));
        append(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        out.append(image);
    return out;
}

bool writeIconFiles(const QString &folder)
{
    for (const auto which : Programs) {
        const QString file =
            folder + (which == ProgramIcon::VideoTool ? QStringLiteral("/kdmtool.ico") : QStringLiteral("/kdmupdate.ico"));
        QFile out(file);
        const QByteArray bytes = iconFile(which);
        if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
            !out.flush()) {
            std::fprintf(stderr, "kdm-render-icons: cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2)
        return writeTheme(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--ico") == 0)
        return writeIconFiles(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    std::fprintf(stderr, "usage: kdm-render-icons FOLDER | kdm-render-icons --ico FOLDER\n");
    return 2;
}
