// What an update package sends to a unit, record by record, worked out from
// the package and its images alone: where each image goes, the erases, the
// bytes announced, the exact bytes sent and the sum the unit must report.
// `kdmctl check` shows it without a unit; `kdmctl verify` asks a unit for
// those sums; a package run sends its bytes, never reading a file again.
#pragma once

#include "PackageCheck.h"

#include "devicelink/DeviceLink.h"
#include "flash/ErasePlan.h"
#include "flash/FlashDownload.h"
#include "flash/HexRecords.h"
#include "sequence/SequenceHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kdm::operations {

struct RecordPlan {
    std::size_t number = 0; // the record's place in the package, from 1
    std::string kind;       // as the package writes it
    std::string image;      // the image's path as shown
    bool known = false;     // a kind the tools run; the rest below is for those only
    std::uint32_t address = 0;       // the first flash address written
    std::uint32_t checkedBytes = 0;  // bytes the unit sums to verify the write
    std::uint32_t announcedBytes = 0; // bytes the stream announces: rounded up to a data report
    std::vector<flash::Erase> erases;
    std::uint16_t checksum = 0;        // the sum the unit must report over the checked bytes
    // What a plain image's record sends: the image's first MiB at most, read
    // once and shared by the records that name the image.
    std::shared_ptr<const std::vector<std::uint8_t>> imageBytes;
    // What a hex-record image leaves in the image buffer, over what earlier
    // ones left: the record sends its first checkedBytes.
    std::shared_ptr<const flash::ImageBuffer> imageBuffer;
    std::vector<std::string> problems; // what update refuses (nothing of the package is sent then)
    std::vector<std::string> warnings; // what update sends all the same, and warns about
    // Of what the warnings are about, what --strict refuses: one reason each,
    // worded to follow the image's name.
    std::vector<std::string> strictRefusals;

    // The bytes the record sends before any filler, checkedBytes of them;
    // none when its image could not be read.
    std::span<const std::uint8_t> sent() const;
};

struct PackagePlan {
    CheckedPackage package;
    std::vector<RecordPlan> records;
    // Problems anywhere; warnings anywhere, the package's own included.
    bool refused() const;
    bool warned() const;
};

// Reads the package and every image once, in record order, as a run would (a
// hex image fills the image buffer over what earlier ones left; `imageBuffer`
// is what it holds before the first, zero when none is given). FileError or
// Refused when the package itself cannot be had, Interrupted on a stop;
// everything wrong with a record is in the plan, none of it an error.
[[nodiscard]] sequence::Outcome<PackagePlan> planPackage(const std::filesystem::path &package,
                                                        const PackageChecks &checks = {},
                                                        const flash::ImageBuffer *imageBuffer = nullptr);

// What any run refuses of a plan before anything is sent: the first problem
// of a record, told with its image; nullopt when no record has one.
std::optional<sequence::Error> firstProblem(const PackagePlan &plan);

// The first later record of the plan whose range overlaps `record`'s: after
// the package has run the unit holds that one's bytes there. nullopt when none.
std::optional<std::size_t> overwrittenBy(const PackagePlan &plan, const RecordPlan &record);

// Read-only: asks the unit for its sum over the record's checked bytes and
// compares it with the record's. A difference is certain (WrongAnswer); a
// match says only that the flash is consistent with the package, for a 16-bit
// byte sum cannot see bytes moved around. Sends FlashChecksum and status
// polls only: no erase, no write, no microcontroller write. NoAnswer when the
// unit never reports its sum, HeldElsewhere when another program held it.
[[nodiscard]] sequence::Outcome<sequence::Done> verifyRecord(DeviceLink &link, sequence::SequenceHost &host,
                                                           const RecordPlan &record,
                                                           const flash::ChecksumWait &wait = {});

} // namespace kdm::operations
