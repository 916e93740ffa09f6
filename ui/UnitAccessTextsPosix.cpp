/*
 * Supplies the advice that the unit-access notice gives on POSIX systems when permission to open
 * the unit is missing.
 */
#include "UnitAccessTexts.h"

#include <QtGlobal>

namespace kdm::ui {

// Each line starting with four spaces is a command that the notice shows whole on its own line, so
// it can be copied as shown.
const char *const GrantAccessText = QT_TRANSLATE_NOOP(
    "kdm::ui::UnitAccessNotice",
    "ユニットへのアクセスを許可するudevルールをインストールしてください（パッケージはインストール済みです）。"
    "ソースからは:\n"
    "    sudo cmake --install build/default\n"
    "続けて:\n"
    "    sudo udevadm control --reload-rules\n"
    "    sudo udevadm trigger --subsystem-match=hidraw\n"
    "SSH経由やローカルシートのない場合は、plugdevグループに参加してから、ログインし直してください:\n"
    "    sudo usermod -aG plugdev $USER");

} // namespace kdm::ui
