#include <QString>
#include <QStringList>

namespace kdm::ui {

// The installer's place, in the spellings Windows may hand a program.
QStringList systemProgramFolderCases()
{
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    return {programFiles + QStringLiteral("\\KDM-9 Tools\\bin"), programFiles.toLower() + QStringLiteral("/kdm-9 tools/bin"),
            qEnvironmentVariable("ProgramFiles(x86)") + QStringLiteral("\\KDM-9 Tools\\bin"),
            qEnvironmentVariable("SystemRoot")};
}

} // namespace kdm::ui
