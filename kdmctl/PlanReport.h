// What kdmctl tells of a package's plan: its digests, its warnings and what
// update refuses of it.
#pragma once

#include "Commands.h"
#include "Json.h"

#include "operations/PackagePlan.h"
#include "sequence/Outcome.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kdmctl {

// The SHA-256 of `text`, in lower-case hexadecimal.
std::string sha256Text(std::string_view text);

// The digest of everything a plan writes: SHA-256 over, for the package text
// and then each record's bytes as sent (none for a record that sends none),
// the part's length as 8 bytes, most significant first, and the part's own
// SHA-256. Each part takes 40 bytes whatever its length, so no two sequences
// of parts give one message.
std::string planDigest(const kdm::operations::PackagePlan &plan);

// Every warning of a package's plan, the package's own first, each once.
Json planWarnings(const kdm::operations::PackagePlan &plan);

// Every warning of a package's plan on standard error, and as JSON.
Json warnAbout(Context &context, const std::filesystem::path &package, const kdm::operations::PackagePlan &plan);

// What update refuses of a plan, before anything is sent: the first record
// problem, a package with nothing to run, and with --strict what the first
// record's warnings say it refuses (unsound hex-record lines, bytes written
// into a sector the record does not erase).
std::optional<kdm::sequence::Error> refusalOf(const std::filesystem::path &package,
                                              const kdm::operations::PackagePlan &plan, bool strict);

} // namespace kdmctl
