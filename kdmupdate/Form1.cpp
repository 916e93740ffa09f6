/*
 * Builds the update tool's main window from twip-based geometry and runs the presence check while
 * it is constructed. On Update it lets the user pick a .v5b package and runs it through UpdateRun,
 * with the two status lines and Shape1 inside Picture1 handed to the host. The microcontroller
 * write window is created on the run's offer whenever none exists, and it reports back through its
 * signals. Ending goes through the sequence guard, so a run finishes its current record first.
 * After the main window has closed, the program keeps going until the write window is off screen;
 * endNow then closes the link's handles and ends.
 */
#include "Form1.h"

#include "Backgrounds.h"
#include "Form2.h"

#include "operations/UpdateRun.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/QtSequenceHost.h"
#include "ui/StatusLine.h"
#include "ui/Twips.h"
#include "ui/UnitAccessNotice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

namespace kdmupdate {

namespace {

const char *const Caption = QT_TRANSLATE_NOOP("kdmupdate::Form1", "KDM-9 アップデート\u3000ツール\u3000Ver1.01");
const char *const OpenFileTitle = QT_TRANSLATE_NOOP("kdmupdate::Form1", "ファイルを開く");
const QString PackagePattern = QStringLiteral("*.v5b");

// Each status line gets its name, geometry and the 11.25 font, and is parented to the form, which
// therefore deletes it.
kdm::ui::StatusLine *textLine(QWidget *parent, const char *name, QRect geometry)
{
    auto *control = new kdm::ui::StatusLine(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setFont(kdm::ui::msPGothic(11.25));
    return control;
}

} // namespace

using kdm::ui::namedControl;
using kdm::ui::twipsRect;

// The initialisers follow the members' declaration order, which is also the order in which the
// children are created; Shape1 needs Picture1 to exist first.
Form1::Form1(Program &program, QWidget *parent)
    : QWidget(parent), m_program(program), Text1(textLine(this, "Text1", twipsRect(120, 240, 8175, 375))),
      Command21(namedControl<QPushButton>(this, "Command21", twipsRect(1680, 2520, 2895, 375),
                                          tr("アップデート"))),
      Picture1(new QFrame(this)), Shape1(new QWidget(Picture1)),
      Text2(textLine(this, "Text2", twipsRect(120, 960, 8175, 375))),
      Command1(namedControl<QPushButton>(this, "Command1", twipsRect(6840, 2520, 1095, 375), tr("終了")))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr(Caption));
    setFont(kdm::ui::msPGothic(9)); // a form's own font, which its controls take
    // The fixed size is set before the background is drawn, because frontPanelBackground paints a
    // picture of exactly size().
    setFixedSize(kdm::ui::twipsSize(8415, 3240));
    m_background = frontPanelBackground(size());

    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twipsRect(120, 1680, 5000, 500));
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setAutoFillBackground(true);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(twipsRect(0, 0, 15, 495));
    Shape1->setAutoFillBackground(true);
    QPalette bar = Shape1->palette();
    bar.setColor(QPalette::Window, QColor(0, 0, 160));
    Shape1->setPalette(bar);

    setTabOrder(Text1, Command21);
    setTabOrder(Command21, Text2);
    setTabOrder(Text2, Command1);

    QObject::connect(Command21, &QPushButton::clicked, this, &Form1::runUpdate);
    QObject::connect(Command1, &QPushButton::clicked, this, &Form1::requestEnd);
    kdm::ui::fitButtonTexts(this);

    // This runs during construction, before show(), so Update is already disabled when the unit
    // did not answer.
    presenceCheck();
}

Form1::~Form1()
{
    // Form2 has no parent, so it is deleted here if it still exists; after it has deleted itself
    // on close, data() is null and delete does nothing.
    delete m_form2.data();
}

void Form1::presenceCheck()
{
    kdm::ui::ProgramServices &services = m_program.services;
    kdm::ui::QtSequenceHost host(services.ticks, kdm::ui::QtSequenceHost::lineOf(Text1),
                                 kdm::ui::QtSequenceHost::lineOf(Text2));
    if (!kdm::operations::presenceCheck(services.link, host))
        Command21->setEnabled(false);
    kdm::ui::explainUnopenedUnits(this, services.link);
}

void Form1::runUpdate()
{
    kdm::ui::ProgramServices &services = m_program.services;
    // Returns at once while any sequence holds the guard.
    if (services.guard.running())
        return;
    const QString folder =
        kdm::ui::programFolderOrDocuments(QCoreApplication::applicationDirPath(), services.dialogs.documentsFolder());
    const QString chosen = services.dialogs.openFile(this, {tr(OpenFileTitle), folder, PackagePattern, PackagePattern});
    // An empty choice ends here, with nothing sent to the unit.
    if (chosen.isEmpty())
        return;

    // Nothing else reaches the unit until the run has ended, whatever the
    // microcontroller write window does meanwhile: Update and Exit stay
    // disabled, that window's write button too.
    const kdm::ui::SequenceGuard::Running run = services.guard.start(this, kdm::ui::SequenceGuard::Hold::Unit);
    Command21->setEnabled(false);
    Command1->setEnabled(false);
    kdm::ui::QtSequenceHost host(services.ticks, kdm::ui::QtSequenceHost::lineOf(Text1),
                                 kdm::ui::QtSequenceHost::lineOf(Text2), Shape1,
                                 [&run] { return run.stopRequested(); });
    host.onWritingFlash = services.keepAwake;
    kdm::operations::UpdateRun update(services.link, host, m_program.update, services.checksumWait);
    // The offer opens or re-shows Form2 in the middle of the run; show() returns at once, so the
    // run goes on.
    update.microcontrollerWriteOffered = [this] { showMicrocontrollerWindow(); };
    // The status and verdict lines say how it went.
    static_cast<void>(update.run(std::filesystem::path(chosen.toStdU16String())));
    // Exit and Update come back together once run has returned, whatever the outcome.
    Command1->setEnabled(true);
    Command21->setEnabled(true);
}

void Form1::showMicrocontrollerWindow()
{
    // The QPointer turns null once Form2 deletes itself on close, so a closed window is rebuilt
    // with fresh connections, while a window hidden by Cancel is only shown again.
    if (!m_form2) {
        m_form2 = new Form2(m_program.services);
        m_form2->setAttribute(Qt::WA_DeleteOnClose);
        // Command21 is the context object, so these connections drop if the button goes first;
        // loaded fires on the window's first showing.
        QObject::connect(m_form2, &Form2::loaded, Command21, [this] { Command21->setEnabled(false); });
        QObject::connect(m_form2, &Form2::cancelled, Command21, [this] {
            // During a run Update comes back with the run's end, not before.
            if (!m_program.services.guard.running())
                Command21->setEnabled(true);
            // Queued, so the check runs after Form2's cancel handler has called hide() and the
            // window is no longer visible.
            QMetaObject::invokeMethod(this, &Form1::endWhenNoWindowIsLeft, Qt::QueuedConnection);
        });
        QObject::connect(m_form2, &Form2::exitRequested, this, &Form1::requestEnd);
        // Also queued, so endWhenNoWindowIsLeft runs from the event loop after the window's
        // deletion has completed.
        QObject::connect(m_form2, &QObject::destroyed, this, &Form1::endWhenNoWindowIsLeft, Qt::QueuedConnection);
    }
    m_form2->show();
}

void Form1::requestEnd()
{
    // The unit is never left inside a download: a run stops after its
    // current record and the program ends then.
    m_program.services.guard.endProgram([this] { endNow(); });
}

void Form1::endNow()
{
    // The handles are closed before the program ends.
    m_program.services.link.CloseHandles();
    m_program.services.endProgram();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // While a run holds the guard, the close is refused and turned into an end request, so the
    // window stays until the run stops after its current record.
    if (m_program.services.guard.running()) {
        event->ignore();
        requestEnd();
        return;
    }
    event->accept();
    // m_closed lets endWhenNoWindowIsLeft end the program later, once Form2 is hidden or deleted.
    m_closed = true;
    if (!microcontrollerWindowOnScreen())
        endNow();
}

bool Form1::microcontrollerWindowOnScreen() const
{
    // False when Form2 was never made, has been deleted, or is only hidden after Cancel.
    return m_form2 && m_form2->isVisible();
}

// The program goes on while the microcontroller write window is on screen,
// so that its write button still reaches the unit after the main window has
// closed; it ends when that window goes too.
void Form1::endWhenNoWindowIsLeft()
{
    if (m_closed && !microcontrollerWindowOnScreen())
        endNow();
}

void Form1::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The pixmap was drawn once at the fixed size, so painting only copies it.
    painter.drawPixmap(0, 0, m_background);
}

} // namespace kdmupdate
