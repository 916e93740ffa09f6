#include "Form6.h"

#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/QtSequenceHost.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace kdmtool {

namespace {

Q_LOGGING_CATEGORY(timingLog, "kdm.timing", QtWarningMsg)

const char *const Caption = QT_TRANSLATE_NOOP("kdmtool::Form6", "入出力映像信号調整");
const std::array<const char *, 4> FrameCaptions{
    QT_TRANSLATE_NOOP("kdmtool::Form6", "入力信号タイミング"), QT_TRANSLATE_NOOP("kdmtool::Form6", "入力信号Clamp"),
    QT_TRANSLATE_NOOP("kdmtool::Form6", "出力同期タイミング"), QT_TRANSLATE_NOOP("kdmtool::Form6", "出力信号タイミング")};
const QString SaveCaption = QStringLiteral("data save");
const QString LoadCaption = QStringLiteral("data load");
const char *const SaveTitle = QT_TRANSLATE_NOOP("kdmtool::Form6", "VOMO-5 入出力映像タイミングDataを保存");
const char *const LoadTitle = QT_TRANSLATE_NOOP("kdmtool::Form6", "VOMO-5 入出力映像タイミングDataを読込");
const QString FileNamePattern = QStringLiteral("vomo5_syc*.bin");
const QString InitialValueText = QStringLiteral("000");

QString labelText(const TimingParameter &parameter)
{
    if (QLatin1String(parameter.name) == QLatin1String("clamp_width"))
        return QStringLiteral("clamp width");
    return QString::fromLatin1(parameter.name);
}

// Geometry in twips. Frames: left, top, width, height, in frame order.
constexpr std::array<std::array<int, 4>, 4> FrameGeometry{{
    {120, 120, 3855, 2295},
    {4320, 240, 3735, 1455},
    {4320, 1920, 3855, 2295},
    {120, 2520, 3855, 2295},
}};
constexpr std::array<int, 4> RowTops{360, 840, 1320, 1800};
constexpr std::array<int, 2> ClampRowTops{240, 720}; // Frame2
constexpr int RowHeight = 375;
constexpr int LabelLeft = 60;
constexpr int LabelGap = 15;
constexpr int TwoByteBarLeft = 720;
constexpr int TwoByteBarWidth = 2175;
constexpr int OneByteBarLeft = 1440;
constexpr int OneByteBarWidth = 1455;
constexpr int TextLeft = 3000;
constexpr int TextWidth = 615;

QGroupBox *frame(QWidget *parent, int number)
{
    const auto &g = FrameGeometry[static_cast<std::size_t>(number - 1)];
    auto *box = new QGroupBox(Form6::tr(FrameCaptions[static_cast<std::size_t>(number - 1)]), parent);
    box->setObjectName(QStringLiteral("Frame%1").arg(number));
    box->setGeometry(kdm::ui::twipsRect(g[0], g[1], g[2], g[3]));
    return box;
}

void reportFailure(const kdm::sequence::Error &error)
{
    // The window has no status line and shows no message box: the alert
    // sound says that nothing was done, the log says why.
    qCDebug(timingLog).noquote() << QString::fromStdString(error.text);
    QApplication::beep();
}

} // namespace

using kdm::ui::namedControl;
using kdm::ui::twipsRect;

Form6::Form6(kdm::ui::ProgramServices &services, TimingState &timing, QWidget *parent)
    : QWidget(parent), m_services(services), m_timing(services.link, timing), Frame1(frame(this, 1)), Frame2(frame(this, 2)),
      Frame3(frame(this, 3)), Frame4(frame(this, 4)),
      Command1(namedControl<QPushButton>(this, "Command1", twipsRect(4440, 4440, 1695, 495), SaveCaption)),
      Command2(namedControl<QPushButton>(this, "Command2", twipsRect(6480, 4440, 1695, 495), LoadCaption))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(tr(Caption));
    setFont(kdm::ui::msPGothic(9));
    setFixedSize(kdm::ui::twipsSize(8280, 5100));

    const std::array<QGroupBox *, 4> frames{Frame1, Frame2, Frame3, Frame4};
    for (std::size_t index = 0; index < TimingParameters.size(); ++index) {
        const TimingParameter &parameter = TimingParameters[index];
        QGroupBox *box = frames[static_cast<std::size_t>(parameter.frame - 1)];
        const auto row = static_cast<std::size_t>(parameter.row);
        const int top = parameter.frame == 2 ? ClampRowTops[row] : RowTops[row];
        const bool twoBytes = parameter.highOffset >= 0;
        const int barLeft = twoBytes ? TwoByteBarLeft : OneByteBarLeft;
        const QString name = QString::fromLatin1(parameter.name);

        auto *label = new QLabel(labelText(parameter), box);
        label->setGeometry(twipsRect(LabelLeft, top, barLeft - LabelLeft - LabelGap, RowHeight));

        auto *bar = new QScrollBar(Qt::Horizontal, box);
        bar->setObjectName(name);
        bar->setGeometry(twipsRect(barLeft, top, twoBytes ? TwoByteBarWidth : OneByteBarWidth, RowHeight));
        bar->setRange(0, parameter.maximum);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        // Positions passed while the thumb is dragged are not committed; the
        // release is.
        bar->setTracking(false);
        // A scroll bar inverts its keys by default (Left would raise the value).
        bar->setInvertedControls(false);
        bar->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(bar, &QScrollBar::valueChanged, this,
                         [this, index](int value) { valueChanged(index, value); });
        m_bars[index] = bar;

        auto *text = new QLineEdit(InitialValueText, box);
        text->setObjectName(name + QStringLiteral("_txt"));
        text->setGeometry(twipsRect(TextLeft, top, TextWidth, RowHeight));
        m_texts[index] = text;
    }

    QObject::connect(Command1, &QPushButton::clicked, this, &Form6::saveData);
    QObject::connect(Command2, &QPushButton::clicked, this, &Form6::loadData);
    setLoading(true);
    m_services.guard.addSender(this);
    kdm::ui::fitButtonTexts(this);
}

void Form6::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The opening runs once the window is up, so that it can be closed while
    // the opening pauses.
    if (!m_openingStarted) {
        m_openingStarted = true;
        QTimer::singleShot(0, this, &Form6::loadFromUnit);
    }
}

void Form6::closeEvent(QCloseEvent *event)
{
    if (m_services.guard.putOffClose(this, event, /*sendsOnClose=*/true, /*hideMeanwhile=*/true))
        return;
    if (!m_closed) {
        m_closed = true;
        static_cast<void>(m_timing.concludeWrites());
        static_cast<void>(m_timing.closeAccess());
    }
    QWidget::closeEvent(event);
}

kdm::ui::QtSequenceHost Form6::sequenceHost(const kdm::ui::SequenceGuard::Running &run)
{
    // A window deleted while its sequence pauses (the program ending) stops
    // it too; the sequence then touches nothing of the window.
    return kdm::ui::QtSequenceHost(m_services.ticks, nullptr, nullptr, nullptr,
                                   [&run, self = QPointer<Form6>(this)] { return !self || run.stopRequested(); });
}

void Form6::setLoading(bool loading)
{
    m_loading = loading;
    // Nothing is offered that would write to a block the unit cannot address
    // or that the opening did not read in full; a block with lost reads is not
    // saved either, since its file would bring the zeros back to the unit.
    const bool writable = !loading && m_block == Block::Read;
    for (QWidget *control : std::initializer_list<QWidget *>{Frame1, Frame2, Frame3, Frame4, Command2})
        control->setEnabled(writable);
    Command1->setEnabled(!loading && m_block != Block::Incomplete);
}

void Form6::loadFromUnit()
{
    if (m_closed)
        return;
    // Opened while a flash download holds the unit: every read would come
    // back as zeros. Read once the download has let go.
    if (m_services.guard.holdsUnit()) {
        QObject::connect(&m_services.guard, &kdm::ui::SequenceGuard::idle, this, &Form6::loadFromUnit,
                         Qt::SingleShotConnection);
        return;
    }
    const kdm::ui::SequenceGuard::Running run = m_services.guard.start(this, kdm::ui::SequenceGuard::Hold::Window);
    kdm::ui::QtSequenceHost host = sequenceHost(run);
    const TimingAdjustment::Finished opening = m_timing.readFromUnit(host);
    using kdm::sequence::ErrorKind;
    if (opening.failedWith(ErrorKind::Interrupted))
        return; // the window is closing (it sends its closing commands once this has ended) or gone
    m_block = opening.ok()                                 ? Block::Read
              : opening.failedWith(ErrorKind::WrongAnswer) ? Block::Unaddressable
                                                           : Block::Incomplete;
    showMirror();
    setLoading(false);
}

void Form6::saveData()
{
    const QString folder = m_services.dialogs.documentsFolder();
    if (folder.isEmpty())
        return;
    m_dialogFileName = FileNamePattern;
    // The pattern lists the timing files in both dialogs.
    const QString path = m_services.dialogs.saveFile(this, {tr(SaveTitle), folder, FileNamePattern, FileNamePattern});
    if (path.isEmpty())
        return;
    m_dialogFileName = path;
    if (const TimingAdjustment::Finished saved = m_timing.saveFile(path.toStdU16String()); !saved)
        reportFailure(saved.error());
}

void Form6::loadData()
{
    const QString folder = m_services.dialogs.documentsFolder();
    if (folder.isEmpty())
        return;
    const QString path = m_services.dialogs.openFile(this, {tr(LoadTitle), folder, m_dialogFileName, FileNamePattern});
    // No file chosen: the mirror as it stands is written back.
    std::optional<TimingAdjustment::FileBlock> block;
    if (!path.isEmpty()) {
        m_dialogFileName = path;
        const kdm::sequence::Outcome<TimingAdjustment::FileBlock> file =
            TimingAdjustment::readFile(path.toStdU16String());
        if (!file) {
            reportFailure(file.error());
            return;
        }
        block = *file;
    }

    setLoading(true);
    const kdm::ui::SequenceGuard::Running run = m_services.guard.start(this, kdm::ui::SequenceGuard::Hold::Window);
    kdm::ui::QtSequenceHost host = sequenceHost(run);
    const TimingAdjustment::Finished loaded = m_timing.writeFileBlock(block, host);
    if (loaded.failedWith(kdm::sequence::ErrorKind::Interrupted))
        return; // the window is closing (it concludes the writes once this has ended) or gone
    if (loaded) {
        showMirror();
        static_cast<void>(m_timing.concludeWrites());
    } else {
        reportFailure(loaded.error());
    }
    setLoading(false);
}

void Form6::valueChanged(std::size_t index, int value)
{
    m_texts[index]->setText(QString::number(value));
    const TimingParameter &parameter = TimingParameters[index];
    if (!m_timing.change(parameter, value))
        showValue(index, m_timing.value(parameter)); // back to what the unit holds
}

void Form6::showMirror()
{
    for (std::size_t index = 0; index < TimingParameters.size(); ++index)
        showValue(index, m_timing.value(TimingParameters[index]));
}

void Form6::showValue(std::size_t index, int value)
{
    QScrollBar *bar = m_bars[index];
    // Widen first when the value lies above the range, narrow again after
    // it is set: a bar never clamps a value (which would write the clamped
    // value to the unit).
    if (value > bar->maximum())
        bar->setMaximum(value);
    bar->setValue(value);
    bar->setMaximum(std::max(TimingParameters[index].maximum, value));
}

} // namespace kdmtool
