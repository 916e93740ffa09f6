/*
 * Main window of kdmtool. Its constructor locates the unit once, shows the outcome in Text1 and
 * enables the four buttons only when the unit was found. Three buttons open single tool windows
 * held by QPointer members; Command10 runs download() under the guard's unit hold. A close is put
 * off while the guard still runs a sequence, and the destructor deletes every tool window still
 * alive.
 */
#include "Form1.h"

#include "Form2.h"
#include "Form5.h"
#include "Form6.h"

#include "operations/CommandFileDownload.h"

#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/QtSequenceHost.h"
#include "ui/StatusLine.h"
#include "ui/Twips.h"
#include "ui/UnitAccessNotice.h"

#include <QCloseEvent>
#include <QFile>
#include <QPushButton>

namespace kdmtool {

namespace {

const char *const Caption = QT_TRANSLATE_NOOP("kdmtool::Form1", "KDM-9 映像信号調整TOOL Ver 0.80");
const char *const UnitFoundText = QT_TRANSLATE_NOOP("kdmtool::Form1", "ＫＤＭ－９  Ｃｏｎｎｅｃｔ");
const char *const UnitNotFoundText = QT_TRANSLATE_NOOP("kdmtool::Form1", "ＫＤＭ－９\u3000No\u3000Ｃｏｎｎｅｃｔ");
const char *const OpenFileTitle = QT_TRANSLATE_NOOP("kdmtool::Form1", "ファイルを開く");

} // namespace

using kdm::ui::namedControl;
using kdm::ui::twipsRect;

// Geometry is given in twips and converted by twipsRect; the button texts are fitted afterwards by
// fitButtonTexts.
Form1::Form1(Program &program, QWidget *parent)
    : QWidget(parent), m_program(program), Text1(new kdm::ui::StatusLine(this)),
      Command1(namedControl<QPushButton>(this, "Command1", twipsRect(240, 1200, 1815, 495),
                                         tr("入出力映像信号調整"))),
      Command2(namedControl<QPushButton>(this, "Command2", twipsRect(2160, 1200, 1815, 495),
                                         tr("リモートコントロール"))),
      Command10(namedControl<QPushButton>(this, "Command10", twipsRect(4080, 1200, 1575, 495),
                                          QStringLiteral("vomo cmd\u3000load"))),
      Command3(
          namedControl<QPushButton>(this, "Command3", twipsRect(5760, 1200, 1575, 495), tr("キャプチャー")))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr(Caption));
    setFont(kdm::ui::msPGothic(9)); // a form's own font, which its controls take
    setFixedSize(kdm::ui::twipsSize(7395, 1890));

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(360, 360, 6135, 495));
    Text1->setFont(kdm::ui::msPGothic(11.25));

    // The tab chain runs Text1, Command10, Command1, Command2, Command3, which is not the order
    // the members are declared in.
    setTabOrder(Text1, Command10);
    setTabOrder(Command10, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);

    // The capture window gets the Program's CaptureState by reference, so a frame captured before
    // the window was closed is still there when it is loaded afresh.
    QObject::connect(Command3, &QPushButton::clicked, this, [this] { showToolWindow(m_form5, m_program.capture); });
    QObject::connect(Command1, &QPushButton::clicked, this, [this] { showToolWindow(m_form6, m_program.timing); });
    QObject::connect(Command2, &QPushButton::clicked, this, [this] { showToolWindow(m_form2); });
    QObject::connect(Command10, &QPushButton::clicked, this, [this] {
        // Set on every click, so download() writes to the command-file address whatever
        // DownloadAddress held before.
        m_program.DownloadAddress = kdm::operations::CommandFileAddress;
        download();
    });

    // Runs before the buttons are registered with the guard, so when no unit is found all four
    // start out disabled.
    connect();
    // Each of the four buttons sends to the unit or opens a window that does.
    for (QPushButton *control : {Command1, Command2, Command3, Command10})
        m_program.services.guard.addSender(control);
    kdm::ui::fitButtonTexts(this);
}

Form1::~Form1()
{
    // A tool window already closed was deleted through WA_DeleteOnClose, so its QPointer yields
    // null here, and deleting null does nothing.
    for (const QPointer<QWidget> &window : std::as_const(m_toolWindows))
        delete window.data();
}

void Form1::connect()
{
    // Only a LocateDevice result of -1 counts as found; any other value leaves the four buttons
    // disabled.
    const bool found = m_program.services.link.LocateDevice() == -1;
    kdm::ui::explainUnopenedUnits(this, m_program.services.link);
    Text1->setText(found ? tr(UnitFoundText) : tr(UnitNotFoundText));
    for (QPushButton *control : {Command1, Command2, Command3, Command10})
        control->setEnabled(found);
}

void Form1::download()
{
    kdm::ui::ProgramServices &services = m_program.services;
    // Returns before the file dialog opens, so the user is not asked for a file while another
    // sequence holds the unit.
    if (services.guard.holdsUnit())
        return;
    const QString path = services.dialogs.openFile(this, {tr(OpenFileTitle), {}, {}, {}});
    // An empty path (no file chosen) returns here before the guard is taken, so nothing is sent
    // and no window is disabled.
    if (path.isEmpty())
        return;

    // The Running value holds the unit until this function returns, which covers the whole
    // download.
    const kdm::ui::SequenceGuard::Running run = services.guard.start(this, kdm::ui::SequenceGuard::Hold::Unit);
    // One status line serves as both of the host's text targets, so every step and the verdict
    // overwrite the same box.
    const auto text1 = kdm::ui::QtSequenceHost::lineOf(Text1);
    kdm::ui::QtSequenceHost host(services.ticks, text1, text1);
    // Runs while flash is being written; after this the chosen path is converted with
    // QFile::encodeName before it becomes a filesystem path.
    host.onWritingFlash = services.keepAwake;
    // The verdict in Text1 is the only outcome this window has.
    static_cast<void>(kdm::operations::downloadCommandFile(services.link, host, QFile::encodeName(path).toStdString(),
                                          m_program.DownloadAddress, services.checksumWait));
}

void Form1::closeEvent(QCloseEvent *event)
{
    // The program ends once every running sequence has come to a safe end:
    // a download to its verdict, a capture after its line. Ending at once
    // would leave the unit inside a flash stream, taking the next program's
    // first commands as image data.
    kdm::ui::ProgramServices &services = m_program.services;
    // The close is ignored for now, and the guard runs the callback once the running sequence has
    // ended.
    if (services.guard.running()) {
        event->ignore();
        services.guard.endProgram([this, &services] {
            services.link.CloseHandles();
            // The callback hides the window instead of closing it, because a second close would
            // come back here.
            hide();
            services.endProgram();
        });
        return;
    }
    // Without a running sequence, the handles are closed before the window accepts the close and
    // the program ends.
    services.link.CloseHandles();
    event->accept();
    services.endProgram();
}

} // namespace kdmtool
