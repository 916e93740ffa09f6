// Test main for window tests: one QApplication on the offscreen platform for
// the whole run (another with -platform NAME), then GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    // wine passes no QT_ variable to a program, hence also -platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the offscreen platform finds no fonts of the system's (Windows:
    // it reads a folder, QT_QPA_FONTDIR), the Japanese gothic the build
    // machine has, so that texts are measured as on Linux.
    if (const char *fonts = KDM_TEST_FONT_DIR; *fonts != '\0')
        qputenv("QT_QPA_FONTDIR", fonts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
