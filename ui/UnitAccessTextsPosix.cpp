#include "UnitAccessTexts.h"

#include <QtGlobal>

namespace kdm::ui {

const char *const GrantAccessText = QT_TRANSLATE_NOOP(
    "kdm::ui::UnitAccessNotice",
    "ユニットへのアクセスを許可するudevルールをインストールしてください（パッケージはインストール済みです。"
    "ソースからは sudo cmake --install build/default）。続けて: sudo udevadm control --reload-rules && "
    "sudo udevadm trigger --subsystem-match=hidraw。SSH経由やローカルシートのない場合は、plugdevグループに"
    "参加して（sudo usermod -aG plugdev $USER）ログインし直してください。");

} // namespace kdm::ui
