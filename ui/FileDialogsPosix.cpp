// The folders a Linux system installs programs in.
#include "FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kdm::ui {

bool isSystemProgramFolder(const QString &folder)
{
    static const QStringList SystemProgramFolders{
        QStringLiteral("/bin"),           QStringLiteral("/sbin"),       QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/sbin"),      QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/games"),     QStringLiteral("/usr/libexec")};
    // /bin is a link to /usr/bin on most systems: the folder as it really is.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = QDir::cleanPath(canonical.isEmpty() ? folder : canonical);
    for (const QString &system : SystemProgramFolders)
        if (path == system || path.startsWith(system + QLatin1Char('/')))
            return true;
    return false;
}

} // namespace kdm::ui
