// kdmctl's help on Windows speaks of Ctrl+C and the documentation installed
// with it, never of POSIX signals or manual pages.
#include "kdmctl/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(UsageOnThisSystem, SpeaksOfCtrlCAndTheInstalledDocumentation)
{
    const std::string help = kdmctl::usage();
    for (const char *said : {"Ctrl+C", "README.md"})
        EXPECT_NE(help.find(said), std::string::npos) << said << " missing from:\n" << help;
    for (const char *unsaid : {"SIGINT", "SIGTERM", "SIGHUP", "manual page", "man kdmctl"})
        EXPECT_EQ(help.find(unsaid), std::string::npos) << unsaid << " in:\n" << help;
}

} // namespace
