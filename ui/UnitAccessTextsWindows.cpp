/*
 * Supplies the Windows permission advice for the unit-access notice, which is prose only and
 * contains no command lines.
 */
#include "UnitAccessTexts.h"

#include <QtGlobal>

namespace kdm::ui {

const char *const GrantAccessText = QT_TRANSLATE_NOOP(
    "kdm::ui::UnitAccessNotice",
    "Windowsがユニットを開くことを拒否しました。ユニットを使用している他のプログラムをすべて終了してから、"
    "ユニットを抜いて、もう一度差し込んでください。解決しない場合は、デバイス マネージャーの"
    "「ヒューマン インターフェイス デバイス」にユニットが警告マークなしで表示されていることを確認してください。");

} // namespace kdm::ui
