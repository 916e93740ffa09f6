// On Linux a refused open is a permission: the advice installs the udev rule.
#include "devicelink/UnitAccess.h"

#include <gtest/gtest.h>

TEST(UnitAccess, APermissionIsGrantedByTheUdevRuleOrTheGroup)
{
    ASSERT_EQ(kdm::accessFix("Permission denied"), kdm::AccessFix::GrantAccess);
    const std::string advice = kdm::accessAdvice("Permission denied");
    for (const char *part : {"sudo udevadm control --reload-rules", "--subsystem-match=hidraw", "usermod -aG plugdev"})
        EXPECT_NE(advice.find(part), std::string::npos) << part;
}
