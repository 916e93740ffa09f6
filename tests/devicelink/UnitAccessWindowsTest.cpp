// On Windows a refused open ("Access is denied.") is another program's or the
// device's doing: the advice says so, in Windows' terms, with nothing of Linux.
#include "devicelink/UnitAccess.h"

#include <gtest/gtest.h>

TEST(UnitAccess, ARefusalIsExplainedInWindowsTerms)
{
    ASSERT_EQ(kdm::accessFix("Access is denied."), kdm::AccessFix::GrantAccess);
    const std::string advice = kdm::accessAdvice("Access is denied.");
    EXPECT_NE(advice.find("Device Manager"), std::string::npos) << advice;
    for (const char *linux : {"udev", "usermod", "sudo", "plugdev", "hidraw"})
        EXPECT_EQ(advice.find(linux), std::string::npos) << linux;
}
