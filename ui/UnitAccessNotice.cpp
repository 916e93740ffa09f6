#include "UnitAccessNotice.h"

#include "devicelink/UnitAccess.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace kdm::ui {

void explainUnopenedUnits(QWidget *mainWindow, const DeviceLink &link)
{
    if (link.UnitFound() == -1 || link.unopenedUnits().empty())
        return;
    QString text;
    for (const DeviceLink::UnopenedUnit &unit : link.unopenedUnits()) {
        const std::string line = describeUnopenedUnit(unit);
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), line.c_str());
        text += QString::fromStdString(line) + QStringLiteral("\n\n");
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KDM-9"),
                                QStringLiteral("A KDM-9 is connected but cannot be opened.\n\n") + text.trimmed(),
                                QMessageBox::Ok, mainWindow);
    box->setObjectName(QStringLiteral("UnitAccessNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse); // the commands can be copied
    // Over the main window, once it is on screen.
    QTimer::singleShot(0, box, [box] { box->open(); });
}

} // namespace kdm::ui
