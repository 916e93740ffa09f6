/*
 * Builds a fixed-size remote-control panel from five group boxes, two labels and the Keys table.
 * Each of its 32 rows becomes a picture button placed in the window or in one of the boxes, and a
 * click sends that row's key code through pressRemoteKey with the result ignored. The background
 * picture is painted under everything in paintEvent. The window registers itself as a whole with
 * the guard instead of registering each button.
 */
#include "Form2.h"

#include "RemotePictures.h"

#include "operations/RemoteKey.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>

#include <array>
#include <cstdint>

namespace kdmtool {

namespace {

const char *const Caption = QT_TRANSLATE_NOOP("kdmtool::Form2", "KDM-9\u3000リモコン");
const char *const ModeSelectTitle = QT_TRANSLATE_NOOP("kdmtool::Form2", "モードセレクト");
const char *const HomeTitle = QT_TRANSLATE_NOOP("kdmtool::Form2", "ホーム");
// Two lines high: Japanese would break the word anywhere, so it breaks
// between its two halves.
const char *const OverscanText = QT_TRANSLATE_NOOP("kdmtool::Form2", "オーバー\nスキャン");
const char *const BrightnessText = QT_TRANSLATE_NOOP("kdmtool::Form2", "明るさ");

// Seen only where the background picture does not reach.
const QColor WindowColour{100, 106, 149}; // under the background picture
// Used only for Frame3, the direction-pad box; every other box takes PanelFieldColour.
const QColor LightFrameColour{215, 215, 204};
// Set as each box's WindowText colour, so the box titles are drawn in white.
const QColor LabelTextColour{255, 255, 255};

// Where a key sits: the window itself or one of its group boxes.
enum class Holder { Window, Frame1, Frame3, Frame5, Frame4, Frame2 };

using Key = kdm::protocol::RemoteKeyCode;

// Every key of the panel. Positions in twips, relative to the holder.
struct RemoteKeyControl {
    // Becomes the button's object name; all 32 names in the table differ.
    const char *name;
    const char *label; // drawn in the key's picture
    // Chooses the button's parent; left and top are measured from that parent, not from the
    // window.
    Holder holder;
    int left;
    int top;
    int width;
    int height;
    // Sent as one byte: the click handler casts it to uint8_t.
    Key code;
};

// The 32 in the type must equal the number of rows, because surplus elements would be zero-filled
// with null names and labels. Sizes are in twips at 15 per pixel, so a 615 x 255 key becomes 41 x
// 17 pixels.
constexpr std::array<RemoteKeyControl, 32> Keys{{
    {"Command18", QT_TRANSLATE_NOOP("kdmtool::Form2", "自動調整"), Holder::Window, 120, 120, 735, 615, Key::AutoAdjust},
    {"Command17", "VIDEO/S", Holder::Window, 1080, 360, 615, 255, Key::VideoS},
    {"Command29", "D", Holder::Window, 1800, 360, 615, 255, Key::D},
    {"Command19", "RGB", Holder::Window, 2520, 360, 615, 255, Key::Rgb},
    {"Command30", QT_TRANSLATE_NOOP("kdmtool::Form2", "ステータス"), Holder::Window, 240, 1080, 615, 255, Key::Status},
    {"Command35", "−", Holder::Frame1, 120, 240, 615, 255, Key::ModeMinus},
    {"Command36", "+", Holder::Frame1, 840, 240, 615, 255, Key::ModePlus},
    {"Command20", "↖", Holder::Frame3, 180, 240, 375, 375, Key::UpLeft},
    {"Command21", "▲", Holder::Frame3, 1380, 240, 615, 495, Key::Up},
    {"Command27", "↗", Holder::Frame3, 2820, 240, 375, 375, Key::UpRight},
    {"Command24", "◀", Holder::Frame3, 540, 840, 615, 495, Key::Left},
    {"Command22", QT_TRANSLATE_NOOP("kdmtool::Form2", "ズーム"), Holder::Frame3, 1380, 840, 615, 495, Key::Zoom},
    {"Command25", "▶", Holder::Frame3, 2220, 840, 615, 495, Key::Right},
    {"Command23", "▼", Holder::Frame3, 1380, 1440, 615, 495, Key::Down},
    {"Command26", "↙", Holder::Frame3, 180, 1560, 375, 375, Key::DownLeft},
    {"Command28", "↘", Holder::Frame3, 2820, 1560, 375, 375, Key::DownRight},
    {"Command5", QT_TRANSLATE_NOOP("kdmtool::Form2", "小"), Holder::Frame3, 960, 2160, 615, 255, Key::Small},
    {"Command6", QT_TRANSLATE_NOOP("kdmtool::Form2", "大"), Holder::Frame3, 1680, 2160, 615, 255, Key::Large},
    {"Command31", "A", Holder::Frame5, 120, 240, 615, 255, Key::HomeA},
    {"Command32", "B", Holder::Frame5, 960, 240, 615, 255, Key::HomeB},
    {"Command33", "C", Holder::Frame5, 1800, 240, 615, 255, Key::HomeC},
    {"Command8", QT_TRANSLATE_NOOP("kdmtool::Form2", "ホームREC"), Holder::Window, 2640, 5040, 615, 255, Key::HomeRec},
    {"Command1", QT_TRANSLATE_NOOP("kdmtool::Form2", "メニュー"), Holder::Window, 120, 5520, 615, 495, Key::Menu},
    {"Command2", "▲/◀", Holder::Window, 960, 5520, 615, 495, Key::MenuUpLeft},
    {"Command3", "▼/▶", Holder::Window, 1800, 5520, 615, 495, Key::MenuDownRight},
    {"Command4", "OK", Holder::Window, 2640, 5520, 615, 495, Key::Ok},
    {"Command16", QT_TRANSLATE_NOOP("kdmtool::Form2", "静止"), Holder::Window, 120, 7440, 615, 255, Key::Freeze},
    {"Command10", "+", Holder::Frame4, 120, 240, 615, 255, Key::OverscanPlus},
    {"Command9", "−", Holder::Frame4, 120, 840, 615, 255, Key::OverscanMinus},
    {"Command11", "+", Holder::Frame2, 120, 240, 615, 255, Key::BrightnessPlus},
    {"Command13", "−", Holder::Frame2, 120, 840, 615, 255, Key::BrightnessMinus},
    {"Command12", QT_TRANSLATE_NOOP("kdmtool::Form2", "アスペクト"), Holder::Window, 2640, 7440, 615, 255, Key::Aspect},
}};

// A group box title stands in from the box's edge, as a frame's caption does
// on Windows; Fusion draws it at the very edge, which for a box at the
// window's edge is the window's.
class IndentedTitle final : public QProxyStyle {
public:
    // Changes only the group-box label rectangle; every other sub-control keeps the rectangle the
    // base style gives it.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        // A label the base style places at x 0 is shifted right by 6 pixels, while one already at
        // x 8 stays where it is.
        if (control == CC_GroupBox && part == SC_GroupBoxLabel && rect.left() < TitleIndent)
            rect.translate(TitleIndent - rect.left(), 0);
        return rect;
    }

private:
    static constexpr int TitleIndent = 6; // 90 twips
};

// Each box gets its own IndentedTitle, parented to the box so that the style is deleted with it,
// because setStyle does not take ownership.
QGroupBox *frame(QWidget *parent, const char *name, const QString &title, QRect geometry, const QColor &background)
{
    auto *box = new QGroupBox(title, parent);
    auto *style = new IndentedTitle;
    style->setParent(box);
    box->setStyle(style);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    QPalette palette = box->palette();
    // Window colours the box's filled area, and WindowText colours its title.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, LabelTextColour);
    box->setPalette(palette);
    // Without this, the box would not fill itself and the window's background picture would show
    // through it.
    box->setAutoFillBackground(true);
    return box;
}

// Word wrap plus the explicit line break in OverscanText keep the two halves of that word on
// separate lines.
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *control = new QLabel(text, parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setFont(kdm::ui::msPGothic(7.5));
    control->setWordWrap(true);
    return control;
}

} // namespace

using kdm::ui::twipsRect;

// Members are built in declaration order, so Label2 and Label1 must stay declared after Frame4 and
// Frame2, their parents; otherwise they would get uninitialised pointers.
Form2::Form2(kdm::ui::ProgramServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_background(panelBackground()),
      Frame1(frame(this, "Frame1", tr(ModeSelectTitle), twipsRect(1680, 840, 1545, 615), PanelFieldColour)),
      Frame3(frame(this, "Frame3", QString(), twipsRect(40, 2040, 3260, 2535), LightFrameColour)),
      Frame5(frame(this, "Frame5", tr(HomeTitle), twipsRect(0, 4800, 2535, 615), PanelFieldColour)),
      Frame4(frame(this, "Frame4", QString(), twipsRect(720, 7200, 855, 1215), PanelFieldColour)),
      Frame2(frame(this, "Frame2", QString(), twipsRect(1680, 7200, 855, 1215), PanelFieldColour)),
      Label2(label(Frame4, "Label2", tr(OverscanText), twipsRect(120, 480, 735, 375))),
      Label1(label(Frame2, "Label1", tr(BrightnessText), twipsRect(120, 555, 495, 255)))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr(Caption));
    setFont(kdm::ui::msPGothic(9));
    setFixedSize(kdm::ui::twipsSize(3360, 8685));
    // The window's own fill colour sits behind the picture drawn in paintEvent.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, WindowColour);
    setPalette(palette);
    setAutoFillBackground(true);

    // Turns a table row's Holder into the widget that will own the button.
    const auto holder = [this](Holder where) -> QWidget * {
        switch (where) {
        case Holder::Window:
            return this;
        case Holder::Frame1:
            return Frame1;
        case Holder::Frame3:
            return Frame3;
        case Holder::Frame5:
            return Frame5;
        case Holder::Frame4:
            return Frame4;
        case Holder::Frame2:
            return Frame2;
        }
        // Reached only for a value outside the enum; such a key then goes into the window itself.
        return this;
    };
    for (const RemoteKeyControl &key : Keys) {
        // Each picture is as large as its key: 41 x 17, 41 x 33, 25 x 25 or 49 x 41 pixels.
        const QRect geometry = twipsRect(key.left, key.top, key.width, key.height);
        const QString text = tr(key.label); // a key without a word keeps its sign
        // The picture is drawn at the key's own pixel size, and the button is parented to its
        // holder, which owns it from then on.
        auto *button = new PictureButton(keyPicture(geometry.size(), text), holder(key.holder));
        button->setObjectName(QLatin1String(key.name));
        button->setGeometry(geometry);
        // Screen readers get the same text the picture shows, a word or a sign.
        button->setAccessibleName(text);
        // The lambda captures the code by value, not the table row, and the panel keeps nothing
        // between clicks.
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, code = static_cast<std::uint8_t>(key.code)] {
                             static_cast<void>(kdm::operations::pressRemoteKey(m_services.link, code));
                         });
    }
    m_services.guard.addSender(this);
}

void Form2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn at the origin without scaling; boxes that fill their own background cover it in their
    // areas.
    painter.drawImage(0, 0, m_background);
}

} // namespace kdmtool
