#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>
#include <QTreeView>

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

// Qt's file model writes sizes and dates in the system's locale, whatever
// language the program speaks; the dialog's list writes them in the
// program's (QLocale's default), as the rest of the dialog speaks it.
class ProgramLocaleFiles final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case SizeColumn:
            return files->isDir(file) ? QString() : QLocale().formattedDataSize(files->size(file));
        case DateColumn:
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    // QFileSystemModel's columns: name, size, type, date modified.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

// Qt's dialog sizes its list's columns for short English sizes, types and
// dates; while it is open, each column but the names takes the width of what
// it shows. Qt keeps the list's layout for the dialogs of every program of
// the user's: it is handed back as it was found.
class ColumnsFitted {
public:
    explicit ColumnsFitted(QFileDialog &dialog)
    {
        if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView")))
            m_columns = list->header();
        if (m_columns == nullptr) // a system's dialog
            return;
        for (int column = 1; column < m_columns->count(); ++column) {
            m_modes.append(m_columns->sectionResizeMode(column));
            m_columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    ~ColumnsFitted()
    {
        for (int column = 1; column <= m_modes.size(); ++column)
            m_columns->setSectionResizeMode(column, m_modes[column - 1]);
    }
    ColumnsFitted(const ColumnsFitted &) = delete;
    ColumnsFitted &operator=(const ColumnsFitted &) = delete;

private:
    QHeaderView *m_columns = nullptr;
    QList<QHeaderView::ResizeMode> m_modes;
};

QString runDialog(QWidget *parent, const FileDialogRequest &request, DialogKind kind)
{
    const DialogStart start = dialogStart(request, kind);
    QFileDialog dialog(parent, request.title, start.path, start.filter);
    if (kind == DialogKind::Open)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own dialog only: a system's dialog has its own list.
    dialog.setProxyModel(new ProgramLocaleFiles(&dialog));
    const ColumnsFitted fitted(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

DialogStart dialogStart(const FileDialogRequest &request, DialogKind kind)
{
    DialogStart start{existingFolder(request.folder), request.filter};
    const bool pattern = isPattern(request.fileName);
    if (pattern) {
        if (start.filter.isEmpty())
            start.filter = request.fileName;
        else if (!start.filter.contains(request.fileName))
            start.filter = request.fileName + QStringLiteral(";;") + start.filter;
    }
    // The dialog takes a start path's last part for its name box.
    if (!request.fileName.isEmpty() && (!pattern || kind == DialogKind::Open))
        start.path = start.path.isEmpty() ? request.fileName : QDir(start.path).filePath(request.fileName);
    return start;
}

QString QtFileDialogs::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QtFileDialogs::openFile(QWidget *parent, const FileDialogRequest &request)
{
    return runDialog(parent, request, DialogKind::Open);
}

QString QtFileDialogs::saveFile(QWidget *parent, const FileDialogRequest &request)
{
    return runDialog(parent, request, DialogKind::Save);
}

QString programFolderOrDocuments(const QString &programFolder, const QString &documents)
{
    const QFileInfo folder(programFolder);
    if ((isSystemProgramFolder(programFolder) || !folder.isWritable()) && !documents.isEmpty())
        return documents;
    return programFolder;
}

} // namespace kdm::ui
