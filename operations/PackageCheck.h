// An update package read and checked before anything is sent: its records,
// what in it runs nothing (records of unknown kinds, a trailing partial
// record), and every image it names read once and found sound. The package run
// and kdmctl share it, so both refuse and warn alike.
#pragma once

#include "flash/UpdatePackage.h"
#include "sequence/Outcome.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kdm::operations {

struct CheckedPackage {
    std::filesystem::path folder; // where its images are looked for
    std::string text;             // the package file's bytes as read
    std::vector<flash::PackageRecord> records;
    std::size_t knownRecords = 0;      // records of a kind the tools run
    std::vector<std::string> warnings; // what runs nothing, one sentence each
};

struct PackageChecks {
    // A plain image over 1 MiB is taken by its first MiB (the windows);
    // false refuses it (kdmctl without --truncate).
    bool truncateLargeImages = true;
    // Asked between two records; true ends the check as Interrupted.
    std::function<bool()> stopRequested;
};

// Text from a package or an image as a warning quotes it: in double quotes,
// control characters as "?", cut short at a character boundary.
std::string shownField(std::string_view field);

// The package's records and what of them runs nothing, its images not yet
// looked at. FileError when the package cannot be read, Refused (the package
// as subject) when it is larger than any real one.
[[nodiscard]] sequence::Outcome<CheckedPackage> readPackageRecords(const std::filesystem::path &package);

// FileError when the package cannot be read; Refused, with the package as
// subject, when it is larger than any real one (flash::MaxPackageBytes), and
// with the record and its image as subject when an image fails its check (see planPackage);
// Interrupted on a stop request. Reads at most MaxPackageBytes of the package
// and one image at a time.
[[nodiscard]] sequence::Outcome<CheckedPackage> checkPackage(const std::filesystem::path &package,
                                                            const PackageChecks &checks = {});

} // namespace kdm::operations
