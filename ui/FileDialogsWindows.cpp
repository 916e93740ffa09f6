// The folders Windows installs programs in: Program Files, its 32-bit twin,
// and the Windows folder itself, wherever the system has them.
#include "FileDialogs.h"

#include <QDir>
#include <QStringList>

namespace kdm::ui {

bool isSystemProgramFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    for (const char *variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString system = QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable(variable)));
        if (system.isEmpty() || system == QStringLiteral("."))
            continue;
        if (path.compare(system, Qt::CaseInsensitive) == 0 ||
            path.startsWith(system + QLatin1Char('/'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace kdm::ui
