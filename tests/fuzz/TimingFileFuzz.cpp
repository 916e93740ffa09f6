// A timing data file's bytes through the timing window's load: the file read,
// then the block put into the mirror and written to the (simulated) unit.
#include "FuzzCheck.h"

#include "operations/TimingAdjustment.h"
#include "protocol/UnitProtocol.h"
#include "sequence/DirectHost.h"
#include "sim/SimTransport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using kdm::operations::TimingAdjustment;

// What lives for the whole fuzzing run: the folder of the file, and the unit
// on its link.
struct Session {
    Session()
    {
        std::filesystem::create_directories(folder);
        transport.setRecordTrace(false);
    }
    ~Session() { std::filesystem::remove_all(folder); }

    static kdm::sim::SimTransport::Options quickUnit()
    {
        kdm::sim::SimTransport::Options options;
        options.realTimeouts = false;
        return options;
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kdm-fuzz-timing-" + std::to_string(::getpid()));
    const std::filesystem::path path = folder / "vomo5_syc.bin";
    kdm::sim::SimTransport transport{quickUnit()};
    kdm::DeviceLink link{transport, kdm::KdmtoolIdentities};
};

Session *session = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static Session instance;
    session = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        std::ofstream file(session->path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        KDM_FUZZ_CHECK(file.good());
    }
    const auto read = TimingAdjustment::readFile(session->path);
    // A file shorter than the block gives nothing but the reason; a longer one its first 256 bytes.
    KDM_FUZZ_CHECK(read.ok() == (size >= TimingAdjustment::FileBytesUsed));
    if (!read) {
        KDM_FUZZ_CHECK(read.error().kind == kdm::sequence::ErrorKind::Refused && !read.error().text.empty());
        return 0;
    }
    KDM_FUZZ_CHECK(std::equal(read->begin(), read->end(), data));
    const std::optional<TimingAdjustment::FileBlock> block = *read;

    // The window opened (the block read from the unit), then the file loaded.
    kdm::operations::TimingState state;
    TimingAdjustment timing(session->link, state);
    kdm::sequence::DirectHost goOn;
    goOn.sleep = [](std::chrono::milliseconds) {};
    KDM_FUZZ_CHECK(timing.readFromUnit(goOn).ok());
    const auto opened = state.TimingMirror;
    const kdm::sim::SimulatedUnit &unit = session->transport.unit();
    const int writeEnds = unit.timingWriteEnds();

    KDM_FUZZ_CHECK(timing.writeFileBlock(block, goOn).ok());
    KDM_FUZZ_CHECK(timing.concludeWrites().ok());

    // The mirror holds the file's 256 bytes; its last byte is not the file's.
    KDM_FUZZ_CHECK(std::equal(block->begin(), block->end(), state.TimingMirror.begin()));
    KDM_FUZZ_CHECK(state.TimingMirror.back() == opened.back());
    // The unit holds the file's first 76 bytes, the block's rest as it was, and one conclusion.
    const int written = TimingAdjustment::WrittenGroups * TimingAdjustment::GroupBytes;
    for (int k = 0; k < TimingAdjustment::BlockBytes; ++k) {
        const auto offset = static_cast<std::size_t>(k);
        const std::uint8_t expected = k < written ? (*block)[offset] : opened[offset];
        KDM_FUZZ_CHECK(unit.timingRegister(static_cast<std::uint16_t>(state.TimingBase + k)) == expected);
    }
    KDM_FUZZ_CHECK(unit.timingWriteEnds() == writeEnds + 1);
    return 0;
}
