#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace kdm::ui {

namespace {

bool isPattern(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// The folder itself when it exists, else its nearest existing parent; empty
// when none exists.
QString existingFolder(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    QFileInfo info(folder);
    while (!info.isDir()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return {};
        info.setFile(parent);
    }
    return info.absoluteFilePath();
}

} // namespace

DialogStart dialogStart(const FileDialogRequest &request)
{
    DialogStart start{existingFolder(request.folder), request.filter};
    if (isPattern(request.fileName)) {
        if (start.filter.isEmpty())
            start.filter = request.fileName;
        else if (!start.filter.contains(request.fileName))
            start.filter = request.fileName + QStringLiteral(";;") + start.filter;
    } else if (!request.fileName.isEmpty()) {
        start.path = start.path.isEmpty() ? request.fileName : QDir(start.path).filePath(request.fileName);
    }
    return start;
}

QString QtFileDialogs::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QtFileDialogs::openFile(QWidget *parent, const FileDialogRequest &request)
{
    const DialogStart start = dialogStart(request);
    return QFileDialog::getOpenFileName(parent, request.title, start.path, start.filter);
}

QString QtFileDialogs::saveFile(QWidget *parent, const FileDialogRequest &request)
{
    const DialogStart start = dialogStart(request);
    return QFileDialog::getSaveFileName(parent, request.title, start.path, start.filter);
}

QString programFolderOrDocuments(const QString &programFolder, const QString &documents)
{
    const QFileInfo folder(programFolder);
    if ((isSystemProgramFolder(programFolder) || !folder.isWritable()) && !documents.isEmpty())
        return documents;
    return programFolder;
}

} // namespace kdm::ui
