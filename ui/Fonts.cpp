#include "Fonts.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QWidget>

#include <QStringList>

namespace kdm::ui {

QFont msPGothic(double points)
{
    QFont font;
    // Windows' own Japanese gothics first (MS PGothic is an optional font on a
    // Windows that is not Japanese; Yu Gothic and Meiryo come with every
    // Windows 10 and 11), then those of Linux and macOS.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Yu Gothic UI"),
                      QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic"), QStringLiteral("Meiryo"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Hiragino Kaku Gothic Pro")});
    font.setPointSizeF(points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void fitButtonTexts(QWidget *window)
{
    constexpr int Stretches[] = {90, 80, 70};
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        const QString text = button->text();
        if (text.isEmpty())
            continue;
        const int room = button->width() - ButtonTextRoom;
        QFont font = button->font();
        const auto fits = [&] { return QFontMetrics(font).boundingRect(text).width() <= room; };
        if (fits())
            continue;
        for (int stretch : Stretches) {
            font.setStretch(stretch);
            if (fits())
                break;
        }
        while (!fits() && font.pixelSize() != 6) {
            const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
            font.setPixelSize(pixels - 1);
        }
        button->setFont(font);
    }
}

} // namespace kdm::ui
