// On Windows a file that cannot be read is explained in Windows' own words,
// not in the C library's POSIX texts.
#include "devicelink/WindowsText.h"
#include "operations/Files.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(FileReasons, AreWindowsOwnMessages)
{
    const auto read = kdm::operations::readFileStart(L"Z:\\no\\such\\folder\\update.v5b", 16);
    ASSERT_FALSE(read);
    const std::string &text = read.error().text;
    EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_NE(text.find(kdm::systemMessage(ERROR_FILE_NOT_FOUND)), std::string::npos) << text;
}

} // namespace
