// kdmctl's dispatch: a command it does not have is a usage error, and no
// unit is looked for.
#include "Commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// A system whose interfaces nobody should ask for.
class UntouchedTransport final : public kdm::Transport {
public:
    std::vector<kdm::InterfaceInfo> enumerate() override
    {
        ++asked;
        return {};
    }
    kdm::OpenResult open(const std::string &) override
    {
        ++asked;
        return {};
    }
    int asked = 0;
};

TEST(Commands, AnUnknownCommandIsAUsageErrorAndTouchesNoUnit)
{
    // "image" stands last in the table: a name that is none must not end there.
    for (const std::string name : {"frob", "", "imagE"}) {
        SCOPED_TRACE(name);
        kdmctl::Invocation invocation{name, {"play"}, {}};
        invocation.options.json = true;
        kdmctl::Console console(true, true);
        UntouchedTransport transport;
        const std::atomic<bool> stop{false};
        kdmctl::Context context{invocation, console, transport, stop, {}, {}};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const kdmctl::ExitCode code = kdmctl::runCommand(context);
        const std::string document = testing::internal::GetCapturedStdout();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, kdmctl::ExitCode::Usage);
        EXPECT_EQ(transport.asked, 0);
        EXPECT_NE(said.find("unknown command " + name), std::string::npos) << said;
        EXPECT_NE(document.find("\"kind\": \"usage\""), std::string::npos) << document;
    }
}

} // namespace
