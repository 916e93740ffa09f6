/*
 * Capture window. On load it runs prepareCapture and disables REC, capture, stop and save when the
 * unit is not ready. A capture holds the guard for this window, sizes the picture box from the
 * frame's geometry, adds rows as they arrive and always ends with endCapture. REC records into the
 * first slot whose check box is clear and ticks it; the four image keys show stored slots and
 * enable 再生, which returns to the live picture. The frame belongs to the program's CaptureState,
 * and saving writes it as a bitmap file.
 */
#include "Form5.h"

#include "CapturePicture.h"
#include "CapturePictures.h"
#include "StatusTextBox.h"

#include "operations/BitmapFile.h"
#include "operations/Capture.h"
#include "ui/Fonts.h"
#include "ui/QtSequenceHost.h"
#include "ui/TickTimer.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

namespace kdmtool {

namespace operations = kdm::operations;

namespace {

// Left untranslated, unlike the texts below.
const QString Caption = QStringLiteral("KDM-9 Capture Tool");
const char *const ReadyText = QT_TRANSLATE_NOOP("kdmtool::Form5", "KDM-9 Capture 準備完了\r\n"
                                         "キャプチャー操作中は本体やリモコンのボタンを操作しないでください。");
const char *const FpgaText = QT_TRANSLATE_NOOP("kdmtool::Form5", "KDM-9 FPGA SELECTをB2にしてください。 \r\n"
                                        "KDM-9と本アプリを再スタートしてください。");
const char *const SaveFailedText = QT_TRANSLATE_NOOP("kdmtool::Form5", "BMPファイルを保存できませんでした。");
const char *const SaveDialogTitle = QT_TRANSLATE_NOOP("kdmtool::Form5", "ファイルを保存");
const char *const BitmapFilter = QT_TRANSLATE_NOOP("kdmtool::Form5", "24ﾋﾞｯﾄ ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)");

// Where the picture box sits at design, and the area a frame is centred over.
constexpr int PictureAreaLeft = 1440;
// The picture box's width and height at design, in twips; fitPicture centres a frame's scaled
// width within this width.
constexpr int PictureAreaWidth = 8000;
constexpr int PictureHeight = 4500;

// Used for push buttons and check boxes alike: a check box gets an empty caption and its slot
// number comes from its position.
template <typename Control> Control *control(QWidget *parent, const char *name, const QString &caption, QRect geometry)
{
    auto *made = new Control(parent);
    made->setObjectName(QLatin1String(name));
    made->setText(caption);
    made->setGeometry(geometry);
    return made;
}

// The picture sits above the caption at a fixed icon size, whatever the button's own size is.
QToolButton *pictureButton(QWidget *parent, const char *name, const QString &caption, QRect geometry,
                           const QPixmap &picture)
{
    auto *button = control<QToolButton>(parent, name, caption, geometry);
    button->setIcon(picture);
    button->setIconSize(QSize(ButtonPictureWidth, ButtonPictureHeight));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

} // namespace

using kdm::ui::twipsRect;

Form5::Form5(kdm::ui::ProgramServices &services, CaptureState &capture, QWidget *parent)
    : QWidget(parent), m_services(services), m_capture(capture)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(Caption);
    // The icon is a square of side ButtonPictureHeight, cut from the camera picture starting a
    // quarter of its width in from the left.
    setWindowIcon(cameraPicture().copy(ButtonPictureWidth / 4, 0, ButtonPictureHeight, ButtonPictureHeight));
    setFont(kdm::ui::msPGothic(9)); // a form's own font, which its controls take
    setFixedSize(kdm::ui::twipsSize(9540, 6240));

    // Keeps the whole design area until the first frame's geometry reaches fitPicture.
    Picture1 = new CapturePicture(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twipsRect(PictureAreaLeft, 0, PictureAreaWidth, PictureHeight));

    Command6 = control<QPushButton>(this, "Command6", tr("画像1"), twipsRect(120, 360, 855, 735));
    Command7 = control<QPushButton>(this, "Command7", tr("画像2"), twipsRect(120, 1320, 855, 735));
    Command8 = control<QPushButton>(this, "Command8", tr("画像3"), twipsRect(120, 2400, 855, 735));
    Command9 = control<QPushButton>(this, "Command9", tr("画像4"), twipsRect(120, 3480, 855, 735));
    Check1 = control<QCheckBox>(this, "Check1", QString(), twipsRect(1080, 600, 255, 255));
    Check2 = control<QCheckBox>(this, "Check2", QString(), twipsRect(1080, 1560, 255, 255));
    Check3 = control<QCheckBox>(this, "Check3", QString(), twipsRect(1080, 2640, 255, 255));
    Check4 = control<QCheckBox>(this, "Check4", QString(), twipsRect(1080, 3720, 255, 255));
    Command10 = control<QPushButton>(this, "Command10", tr("再生"), twipsRect(120, 4560, 855, 735));
    Command1 = control<QPushButton>(this, "Command1", QStringLiteral("REC"), twipsRect(1320, 4560, 1215, 855));
    Command2 = pictureButton(this, "Command2", tr("キャプチャー"), twipsRect(3000, 4560, 1215, 855),
                             cameraPicture());
    Command3 =
        pictureButton(this, "Command3", tr("停止"), twipsRect(4680, 4560, 1095, 855), blackCrossPicture());
    Command4 = pictureButton(this, "Command4", tr("BMP保存"), twipsRect(6240, 4560, 1095, 855),
                             floppyDiskPicture());
    Command5 = pictureButton(this, "Command5", tr("終了"), twipsRect(7800, 4560, 1095, 855), doorPicture());

    Text1 = new StatusTextBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(1200, 5520, 7455, 615));
    Text1->setFont(kdm::ui::msPGothic(12));

    // Paces REC: record() builds its host on this timer, not on the shared ticks.
    m_captureTicks = new kdm::ui::TickTimer(this, operations::CaptureTick);

    // Index order is slot order: Check1 is slot 0 and Check4 is slot 3.
    m_slotUsed = {Check1, Check2, Check3, Check4};
    // Stays off until a stored image is shown, since there is nothing to return from before that.
    Command10->setEnabled(false);

    QWidget *const tabOrder[] = {Picture1, Command2, Command3, Command4, Command1, Command5, Text1,  Command6,
                                 Command7, Command8, Command9, Check1,   Check2,   Check3,   Check4, Command10};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Command1, &QAbstractButton::clicked, this, &Form5::record);
    connect(Command2, &QAbstractButton::clicked, this, &Form5::capture);
    // Only raises the flag; capture's host reads it while events run between two lines.
    connect(Command3, &QAbstractButton::clicked, this, [this] { StopRequested = 1; });
    connect(Command4, &QAbstractButton::clicked, this, &Form5::saveBitmap);
    // Goes through closeEvent, so a close can still be put off by the guard.
    connect(Command5, &QAbstractButton::clicked, this, &QWidget::close);
    const std::array<QAbstractButton *, 4> slotButtons{Command6, Command7, Command8, Command9};
    for (int slot = 0; slot < int(slotButtons.size()); ++slot)
        connect(slotButtons[std::size_t(slot)], &QAbstractButton::clicked, this,
                [this, slot] { showStoredImage(slot); });
    connect(Command10, &QAbstractButton::clicked, this, &Form5::showLivePicture);

    m_services.guard.addSender(this);
    kdm::ui::fitButtonTexts(this);
    // Comes last because load() uses Command1 to Command4 and Text1, which must exist by then.
    load();
}

void Form5::load()
{
    // Reset on every load; capture() reads it but nothing in this window changes it afterwards.
    FreezeState = 0;
    Command4->setEnabled(false); // no frame yet
    // The window tells only B2 or not; kdmctl tells a unit that did not answer apart.
    if (operations::prepareCapture(m_services.link)) {
        Text1->setText(tr(ReadyText));
        return;
    }
    // The image keys and their check boxes stay enabled even when the unit is not ready.
    for (QAbstractButton *button : {Command1, Command2, Command3, Command4})
        button->setEnabled(false);
    Text1->setText(tr(FpgaText));
}

void Form5::closeEvent(QCloseEvent *event)
{
    // Closing sends nothing: no other window's sequence holds this close.
    if (m_services.guard.putOffClose(this, event, /*sendsOnClose=*/false, /*hideMeanwhile=*/true))
        return;
    // Reached only when the guard does not put the close off.
    event->accept();
}

void Form5::showEvent(QShowEvent *event)
{
    // Showing the window again cancels a close that the guard had put off.
    m_services.guard.withdrawClose(this);
    QWidget::showEvent(event);
}

void Form5::record()
{
    // The window hold lasts through every pause of the recording.
    const kdm::ui::SequenceGuard::Running run = m_services.guard.start(this, kdm::ui::SequenceGuard::Hold::Window);
    // When all four boxes are ticked, nothing is recorded and only Command10 goes off.
    const auto unused = std::find_if(m_slotUsed.begin(), m_slotUsed.end(),
                                     [](const QCheckBox *used) { return used->checkState() == Qt::Unchecked; });
    if (unused != m_slotUsed.end()) {
        (*unused)->setChecked(true);
        // Taken from the position in m_slotUsed: if Check3 is the first clear box, slot 2 is
        // recorded.
        const auto slot = static_cast<int>(unused - m_slotUsed.begin());
        // A window deleted during a wait (the program ending) leaves the
        // recording to its end on the unit and touches nothing of the window:
        // its timer goes with it, and the pauses left end at once.
        const QPointer<Form5> self(this);
        // No text targets, so REC writes nothing to the status box.
        kdm::ui::QtSequenceHost host(*m_captureTicks, nullptr, nullptr);
        static_cast<void>(operations::recordIntoSlot(m_services.link, host, slot));
        // Returns before Command10 is touched, because the window is gone.
        if (!self)
            return;
    }
    // Runs whether or not a slot was free.
    Command10->setEnabled(false);
}

void Form5::showStoredImage(int slot)
{
    // Command10 is enabled even though the result of the call is discarded.
    static_cast<void>(operations::showStoredImage(m_services.link, slot));
    Command10->setEnabled(true);
}

void Form5::showLivePicture()
{
    // The result is discarded, and Command10 goes off in any case.
    static_cast<void>(operations::showLivePicture(m_services.link));
    Command10->setEnabled(false);
}

void Form5::capture()
{
    const kdm::ui::SequenceGuard::Running run = m_services.guard.start(this, kdm::ui::SequenceGuard::Hold::Window);
    kdm::DeviceLink &link = m_services.link; // outlives the window
    const auto freezeState = static_cast<std::uint8_t>(FreezeState); // set at load only
    // Stop (Command3) stays enabled so that it can be clicked while events run between lines.
    for (QAbstractButton *button : {Command1, Command2, Command4, Command5})
        button->setEnabled(false);
    // Cleared on every capture, so a stop clicked earlier does not end this one.
    StopRequested = 0;

    // A window deleted between two lines (the program ending) stops the
    // capture there; FreezeSet still goes out.
    const QPointer<Form5> self(this);
    // The stop check is true once the window is gone, the stop button was clicked, or the guard
    // asks the sequence to stop.
    kdm::ui::QtSequenceHost host(m_services.ticks, kdm::ui::QtSequenceHost::lineOf(Text1), nullptr, nullptr,
                                 [self, &run] { return !self || self->StopRequested == 1 || run.stopRequested(); });
    // The first callback sizes the picture box before any row arrives; the second appends rows in
    // the order they arrive and ignores the line number.
    const operations::CaptureView view{[this](const CaptureGeometry &geometry) { fitPicture(geometry); },
                           [this](int, std::span<const std::uint8_t> row) { Picture1->addLine(row); }};
    // The status line says how it went.
    static_cast<void>(operations::captureFrame(link, host, m_capture, view));
    // Only the link and freezeState copied above are used here, because the window's members no
    // longer exist.
    if (!self) {
        static_cast<void>(operations::endCapture(link, freezeState));
        return;
    }

    // Save is left out here and set on the next line by whether a frame is held.
    for (QAbstractButton *button : {Command1, Command2, Command5})
        button->setEnabled(true);
    // A refused first capture leaves nothing to save.
    Command4->setEnabled(!m_capture.FrameBuffer.empty());
    // Sent on every path, refused, stopped or completed.
    static_cast<void>(operations::endCapture(link, freezeState));
}

void Form5::fitPicture(const CaptureGeometry &geometry)
{
    // Keeps the frame's aspect at the box's fixed height: a 640 x 480 frame is 640 * 4500 / 480 =
    // 6000 twips wide, and (8000 - 6000) / 2 + 1440 puts its left edge at 2440 twips.
    const double width = double(geometry.CaptureWidth) * PictureHeight / geometry.CaptureHeight;
    const double left = (PictureAreaWidth - width) / 2 + PictureAreaLeft;
    Picture1->setGeometry(qRound(left / kdm::ui::TwipsPerPixel), 0, qRound(width / kdm::ui::TwipsPerPixel),
                          kdm::ui::twips(PictureHeight));
    // Called after the resize, so rows added later land in a picture that already has the frame's
    // size.
    Picture1->startFrame(geometry.CaptureWidth, geometry.CaptureHeight);
}

void Form5::saveBitmap()
{
    // The dialog runs an event loop of its own: the window stays until it is answered.
    const kdm::ui::SequenceGuard::Running run = m_services.guard.start(this, kdm::ui::SequenceGuard::Hold::Window);
    // The dialog opens in the documents folder with no default name and only the bitmap filter.
    const kdm::ui::FileDialogRequest request{tr(SaveDialogTitle), m_services.dialogs.documentsFolder(), QString(),
                                             tr(BitmapFilter)};
    const QPointer<Form5> self(this);
    const QString chosen = m_services.dialogs.saveFile(this, request);
    // An empty answer means nothing was chosen; a null self means the window was deleted while the
    // dialog ran.
    if (chosen.isEmpty() || !self)
        return;
    // The UTF-16 form keeps non-ASCII file names intact in the filesystem path.
    const std::filesystem::path file =
        operations::withBitmapExtension(std::filesystem::path(chosen.toStdU16String()));
    // This geometry and FrameBuffer are replaced together only after a size check has passed, so
    // the width and height describe the buffer being written.
    const CaptureGeometry &geometry = m_capture.captureGeometry;
    // Only a failure changes the status box; a successful save leaves the last capture text in
    // place.
    if (!operations::WriteBitmapFile(file, geometry.CaptureWidth, geometry.CaptureHeight, m_capture.FrameBuffer))
        Text1->setText(tr(SaveFailedText));
}

} // namespace kdmtool
