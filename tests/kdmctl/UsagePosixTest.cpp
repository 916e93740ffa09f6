// kdmctl's help on a POSIX system names the signals that interrupt it and
// its manual page.
#include "kdmctl/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(UsageOnThisSystem, NamesTheSignalsAndTheManualPage)
{
    const std::string help = kdmctl::usage();
    for (const char *said : {"SIGINT", "SIGTERM", "SIGHUP", "man kdmctl"})
        EXPECT_NE(help.find(said), std::string::npos) << said << " missing from:\n" << help;
}

} // namespace
