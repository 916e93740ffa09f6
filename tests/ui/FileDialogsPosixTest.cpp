#include <QStringList>

namespace kdm::ui {

QStringList systemProgramFolderCases()
{
    return {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
            QStringLiteral("/bin"), // a link to /usr/bin on most systems
            QStringLiteral("/usr/libexec/kdm9-tools")};
}

} // namespace kdm::ui
