// The windows' fonts. "ＭＳ Ｐゴシック" is asked for first; where it is not
// installed, the same request falls back to a Japanese gothic of the system.
#pragma once

#include <QFont>

class QWidget;

namespace kdm::ui {

QFont msPGothic(double points);

// Room a button's frame and a few pixels each side take from its text, so
// that the text never touches the button's edges.
inline constexpr int ButtonTextRoom = 10;

// Gives each text button of `window` whose text would touch its edges a
// narrower font, and only then a smaller one, so that the text fits within
// the button's described size. Buttons whose texts fit keep their font.
void fitButtonTexts(QWidget *window);

} // namespace kdm::ui
