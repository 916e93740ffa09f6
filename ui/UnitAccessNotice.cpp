#include "UnitAccessNotice.h"

#include "UnitAccessTexts.h"

#include "devicelink/UnitAccess.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace kdm::ui {

namespace {

// The notice's texts, in the user's language like the windows'.
const char *const Context = "kdm::ui::UnitAccessNotice";
const char *const ConnectedButUnopenedText =
    QT_TRANSLATE_NOOP("kdm::ui::UnitAccessNotice", "KDM-9が接続されていますが、開くことができません。");
// %1 the node, %2 its identity, %3 the system's reason
const char *const UnitUnopenedText = QT_TRANSLATE_NOOP("kdm::ui::UnitAccessNotice", "%1 (%2) を開けません: %3。");
const char *const EndOtherProgramText = QT_TRANSLATE_NOOP(
    "kdm::ui::UnitAccessNotice", "別のプログラムがユニットを使用しています。終了させてから、もう一度お試しください。");
const char *const ReplugText =
    QT_TRANSLATE_NOOP("kdm::ui::UnitAccessNotice", "ユニットを抜いて、もう一度差し込んでください。");

QString translated(const char *source)
{
    return QCoreApplication::translate(Context, source);
}

QString noticeLine(const DeviceLink::UnopenedUnit &unit)
{
    char identity[16];
    std::snprintf(identity, sizeof identity, "%04x:%04x", unit.identity.vendorId, unit.identity.productId);
    const char *advice = nullptr;
    switch (accessFix(unit.error)) {
    case AccessFix::GrantAccess:
        advice = GrantAccessText;
        break;
    case AccessFix::EndOtherProgram:
        advice = EndOtherProgramText;
        break;
    case AccessFix::Replug:
        advice = ReplugText;
        break;
    }
    return translated(UnitUnopenedText)
               .arg(QString::fromStdString(unit.path), QLatin1String(identity), QString::fromStdString(unit.error)) +
           QLatin1Char(' ') + translated(advice);
}

// The notice as rich text: its paragraphs wrap; each command line (four
// spaces ahead of it) stays whole on a line of its own, so that it can be
// selected and copied as shown.
QString noticeHtml(const QString &text)
{
    const QLatin1String commandIndent("    ");
    QString html;
    for (const QString &paragraph : text.split(QStringLiteral("\n\n"))) {
        QStringList prose;
        const auto endProse = [&] {
            if (!prose.isEmpty())
                html += QStringLiteral("<p>") + prose.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
            prose.clear();
        };
        for (const QString &line : paragraph.split(QLatin1Char('\n'))) {
            if (line.startsWith(commandIndent)) {
                endProse();
                html +=
                    QStringLiteral("<pre>") + line.mid(commandIndent.size()).toHtmlEscaped() + QStringLiteral("</pre>");
            } else {
                prose.append(line.toHtmlEscaped());
            }
        }
        endProse();
    }
    return html;
}

} // namespace

void explainUnopenedUnits(QWidget *mainWindow, const DeviceLink &link)
{
    if (link.UnitFound() == -1 || link.unopenedUnits().empty())
        return;
    QString text;
    for (const DeviceLink::UnopenedUnit &unit : link.unopenedUnits()) {
        // Standard error speaks English, as the system's logs do.
        const std::string line = describeUnopenedUnit(unit);
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), line.c_str());
        text += noticeLine(unit) + QStringLiteral("\n\n");
    }
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("KDM-9"),
                        noticeHtml(translated(ConnectedButUnopenedText) + QStringLiteral("\n\n") + text.trimmed()),
                        QMessageBox::Ok, mainWindow);
    box->setObjectName(QStringLiteral("UnitAccessNotice"));
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The commands can be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Over the main window, once it is on screen.
    QTimer::singleShot(0, box, [box] { box->open(); });
}

} // namespace kdm::ui
