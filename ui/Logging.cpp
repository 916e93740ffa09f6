/*
 * Defines four diagnostic categories that show only warnings and above unless logging rules enable
 * debug, and turns a category into a text hook for plain C++ code.
 */
#include "Logging.h"

namespace kdm::ui {

Q_LOGGING_CATEGORY(linkLog, "kdm.link", QtWarningMsg)
Q_LOGGING_CATEGORY(simLog, "kdm.sim", QtWarningMsg)
Q_LOGGING_CATEGORY(flashLog, "kdm.flash", QtWarningMsg)
Q_LOGGING_CATEGORY(powerLog, "kdm.power", QtWarningMsg)

std::function<void(std::string_view)> debugLogTo(const QLoggingCategory &(*category)())
{
    return [category](std::string_view text) {
        // The explicit length means the text need not end in a null character.
        qCDebug(category).noquote() << QString::fromUtf8(text.data(), qsizetype(text.size()));
    };
}

} // namespace kdm::ui
