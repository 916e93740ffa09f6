// Qt's own open-file dialog, as the update tool shows it to a Japanese user:
// the package pattern in its name box, and every text of the dialog's own
// (labels, buttons, column titles, the list's sizes, types and dates) in
// Japanese and whole. File and folder names are the user's and may be anything.
#include "ui/FileDialogs.h"
#include "ui/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using kdm::ui::Language;

// A text of the dialog's own that has a word in Latin letters and nothing
// Japanese is one that Qt left in English. "*.v5b" has no word.
bool isEnglish(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression japanese(QStringLiteral("[\\p{Hiragana}\\p{Katakana}\\p{Han}]"));
    QString shown = text;
    shown.remove(QRegularExpression(QStringLiteral("&(?=\\S)"))); // mnemonics
    return shown.contains(word) && !shown.contains(japanese);
}

struct DialogSeen {
    QString title;
    QString fileName;
    int listed = 0;
    QStringList english;
    QStringList clipped;
};

// Waits, in bounded time, until the list shows every entry of `expected` with
// its type, then reads what the user sees.
DialogSeen readDialog(QFileDialog &dialog, int expected)
{
    DialogSeen seen;
    seen.title = dialog.windowTitle();
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (list == nullptr) {
        seen.english.append(QStringLiteral("(no list: not Qt's own dialog)"));
        return seen;
    }
    const auto typesShown = [&] {
        const QModelIndex root = list->rootIndex();
        if (list->model()->rowCount(root) < expected)
            return false;
        for (int row = 0; row < expected; ++row)
            if (list->model()->index(row, 2, root).data().toString().isEmpty())
                return false;
        return true;
    };
    static_cast<void>(QTest::qWaitFor(typesShown, 5000)); // what is shown by then is read
    QApplication::processEvents(); // the list's layout for what it shows

    seen.fileName = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    const auto own = [&](const QString &where, const QString &text) {
        if (isEnglish(text))
            seen.english.append(where + QStringLiteral(": ") + text);
    };
    for (QWidget *widget : dialog.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&dialog))
            continue;
        own(widget->objectName() + QStringLiteral(" tip"), widget->toolTip());
        if (auto *label = qobject_cast<QLabel *>(widget))
            own(label->objectName(), label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            own(button->objectName(), button->text());
    }
    // The folder path and the sidebar are the user's names; the type list is
    // the program's pattern.
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; i < types->count(); ++i)
        if (types->itemText(i) != QStringLiteral("*.v5b"))
            own(QStringLiteral("fileTypeCombo"), types->itemText(i));

    // Qt's own entry of the sidebar, the computer, comes first.
    auto *sidebar = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
    const QModelIndex computer = sidebar->model()->index(0, 0);
    if (sidebar->sizeHintForIndex(computer).width() > sidebar->viewport()->width())
        seen.clipped.append(QStringLiteral("sidebar \"%1\" in %2 px")
                                .arg(computer.data().toString())
                                .arg(sidebar->viewport()->width()));

    QHeaderView *header = list->header();
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const QModelIndex root = list->rootIndex();
    seen.listed = list->model()->rowCount(root);
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        own(QStringLiteral("column title"), list->model()->headerData(column, Qt::Horizontal).toString());
        if (column == 0) // the names
            continue;
        for (int row = 0; row < seen.listed; ++row) {
            const QModelIndex cell = list->model()->index(row, column, root);
            const QString text = cell.data().toString();
            own(QStringLiteral("column %1").arg(column), text);
            const int room = header->sectionSize(column) - 2 * margin;
            if (list->fontMetrics().horizontalAdvance(text) > room)
                seen.clipped.append(QStringLiteral("column %1 \"%2\" in %3 px").arg(column).arg(text).arg(room));
        }
    }
    return seen;
}

// Shows the dialog through the programs' own dialogs, reads it and closes it
// as a user who cancels.
DialogSeen openAndRead(const kdm::ui::FileDialogRequest &request, int expected, QString &answer)
{
    DialogSeen seen;
    bool read = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || read)
            return;
        read = true;
        seen = readDialog(*dialog, expected);
        dialog->reject();
    });
    poll.start(10);
    // Should it never be Qt's file dialog, the test still ends.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    fallback.start(10000);
    kdm::ui::QtFileDialogs dialogs;
    answer = dialogs.openFile(nullptr, request);
    EXPECT_TRUE(read) << "no file dialog was shown";
    return seen;
}

TEST(JapaneseFileDialog, ThePackageDialogShowsItsPatternAndSpeaksJapaneseWhole)
{
    // Qt keeps its dialogs' last folder and layout in the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    const auto settingsBack = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    qtSettings.remove(QStringLiteral("FileDialog"));
    qtSettings.sync();
    ASSERT_EQ(kdm::ui::useLanguage(Language::Japanese), Language::Japanese);
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("images")));
    for (const char *name : {"update.v5b", "notes.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("download_hex,main.hex,&h0\r\n");
    }

    QString answer;
    const QString pattern = QStringLiteral("*.v5b");
    const DialogSeen seen = openAndRead({QStringLiteral("ファイルを開く"), folder.path(), pattern, pattern}, 2, answer);
    EXPECT_TRUE(answer.isEmpty()) << "cancelled";
    EXPECT_EQ(seen.title.toStdString(), "ファイルを開く");
    EXPECT_EQ(seen.fileName.toStdString(), "*.v5b") << "the pattern in the name box";
    EXPECT_EQ(seen.listed, 2) << "the folder and the package; the pattern hides notes.txt";
    EXPECT_TRUE(seen.english.isEmpty()) << seen.english.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.clipped.isEmpty()) << seen.clipped.join(QLatin1Char('\n')).toStdString();

    // Qt's dialogs of the user's other programs find the list's columns as
    // they were: sized by hand, not by their contents.
    qtSettings.sync();
    QStandardItemModel columns(0, 4);
    QHeaderView header(Qt::Horizontal);
    header.setModel(&columns);
    ASSERT_TRUE(header.restoreState(qtSettings.value(QStringLiteral("FileDialog/treeViewHeader")).toByteArray()));
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(header.sectionResizeMode(column), QHeaderView::Interactive) << "column " << column;
}

} // namespace
