// The file dialogs and the documents folder, behind an interface so that
// tests can answer them. The Qt implementation uses QFileDialog and
// QStandardPaths.
#pragma once

#include <QString>

class QWidget;

namespace kdm::ui {

struct FileDialogRequest {
    QString title;
    QString folder;   // start folder; empty leaves it to the dialog
    QString fileName; // initial name in the name box; may be a pattern such as "vomo5_syc*.bin"
    QString filter;   // "description (*.ext)" or a bare pattern; empty lists every file
};

// Where a Qt file dialog starts for a request: the start path (a folder, or a
// name in it for the name box) and the filter. A name with wildcards is a
// filter too, and never a name to save under: an open dialog shows it in its
// name box (it can only hand back a file that exists), a save dialog does
// not. A start folder that does not exist gives way to its nearest existing
// parent, so that its own name is never offered as the file name.
enum class DialogKind { Open, Save };
struct DialogStart {
    QString path;
    QString filter;
    friend bool operator==(const DialogStart &, const DialogStart &) = default;
};
DialogStart dialogStart(const FileDialogRequest &request, DialogKind kind);

// Where a dialog that starts in the program's own folder starts: that folder,
// unless it is a system folder for programs or one the user cannot write,
// where no file of the user's is; then `documents`.
QString programFolderOrDocuments(const QString &programFolder, const QString &documents);

// Whether `folder` is, or lies in, a folder where the system keeps installed
// programs: /usr/bin and its like on Linux; Program Files (either) and the
// Windows folder on Windows, in any letter case.
bool isSystemProgramFolder(const QString &folder);

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The user's documents folder; empty when it cannot be determined.
    virtual QString documentsFolder() = 0;

    // The chosen file's full path; empty when the user cancelled.
    virtual QString openFile(QWidget *parent, const FileDialogRequest &request) = 0;
    virtual QString saveFile(QWidget *parent, const FileDialogRequest &request) = 0;
};

class QtFileDialogs final : public FileDialogs {
public:
    QString documentsFolder() override;
    QString openFile(QWidget *parent, const FileDialogRequest &request) override;
    QString saveFile(QWidget *parent, const FileDialogRequest &request) override;
};

} // namespace kdm::ui
