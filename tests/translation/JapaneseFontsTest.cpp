// Every window's texts are drawn in a font that has Japanese: the family each
// control's font resolves to on this system, as QFontInfo reports it, must
// list the Japanese writing system. A machine without such a font fails here
// instead of drawing boxes. Run on the system's own platform (on Windows,
// wine's fonts on a display), not on the offscreen one, whose fonts are the
// test's own.
#include "kdmtool/Form1.h"
#include "kdmtool/Form2.h"
#include "kdmtool/Form5.h"
#include "kdmtool/Form6.h"
#include "kdmupdate/Form1.h"
#include "kdmupdate/Form2.h"
#include "support/ProgramFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <set>

namespace {

// The families that `window` and its controls resolve to, and those of them
// without Japanese.
std::set<QString> familiesWithoutJapanese(QWidget &window, std::set<QString> &families)
{
    window.show();
    QApplication::processEvents();
    std::set<QString> without;
    QList<QWidget *> controls = window.findChildren<QWidget *>();
    controls.append(&window);
    for (QWidget *control : controls) {
        const QString family = QFontInfo(control->font()).family();
        families.insert(family);
        if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
            without.insert(window.objectName() + QLatin1Char('.') + control->objectName() + QStringLiteral(": ") + family);
    }
    return without;
}

TEST(JapaneseFonts, EveryWindowsTextsResolveToAFontWithJapanese)
{
    std::set<QString> families, without;
    const auto check = [&](QWidget &window) { without.merge(familiesWithoutJapanese(window, families)); };
    {
        kdm::test::ToolFixture fixture;
        kdmtool::Form1 form1(fixture.program);
        check(form1);
        kdmtool::Form2 remote(fixture.program.services);
        check(remote);
        kdmtool::Form6 timing(fixture.program.services, fixture.program.timing);
        check(timing);
        kdmtool::Form5 capture(fixture.program.services, fixture.program.capture);
        check(capture);
    }
    kdm::test::UpdateFixture fixture;
    kdmupdate::Form1 form1(fixture.program);
    check(form1);
    kdmupdate::Form2 write(fixture.program.services);
    check(write);

    QStringList seen;
    for (const QString &family : families)
        seen.append(family);
    EXPECT_TRUE(without.empty()) << "on " << QGuiApplication::platformName().toStdString() << ", families seen: "
                                 << seen.join(QStringLiteral(", ")).toStdString() << "\nwithout Japanese:\n"
                                 << QStringList(without.begin(), without.end()).join(QLatin1Char('\n')).toStdString();
}

} // namespace
