/*
 * Turns a package plan into what kdmctl reports: hex SHA-256 digests of a text and of the whole
 * plan, the package's and its records' warnings as one JSON list, and the refusal update makes
 * before sending anything. Every digest goes through the platform's sha256 and then hexText.
 * warnAbout builds on planWarnings and prints each item to the console besides returning the list.
 * refusalOf checks in a fixed order: a record problem wins over a package with no known record,
 * and both win over --strict refusals.
 */
#include "PlanReport.h"

#include "Platform.h"

#include "operations/Files.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace kdmctl {

namespace operations = kdm::operations;
using kdm::sequence::Error;
using kdm::sequence::ErrorKind;

namespace {

// Each byte becomes two lower-case hex digits, so a 32-byte digest gives 64 characters; pair has
// room for the two digits and snprintf's terminating zero.
std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    return text;
}

// A view of the string's own bytes, not a copy: the span is usable only while the viewed text
// lives.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

} // namespace

std::string sha256Text(std::string_view text)
{
    return hexText(platform::sha256(bytesOf(text)));
}

std::string planDigest(const operations::PackagePlan &plan)
{
    std::vector<std::uint8_t> message;
    // Appends one part: its length as 8 bytes, then its 32-byte SHA-256. A part of 300 bytes adds
    // 00 00 00 00 00 00 01 2c and then its digest.
    const auto part = [&message](std::span<const std::uint8_t> bytes) {
        // Shifts 56, 48, … 0 take the most significant byte first.
        for (int shift = 56; shift >= 0; shift -= 8)
            message.push_back(static_cast<std::uint8_t>(std::uint64_t(bytes.size()) >> shift));
        const std::array<std::uint8_t, 32> digest = platform::sha256(bytes);
        message.insert(message.end(), digest.begin(), digest.end());
    };
    // The package text goes first, then the records in plan order, so records in another order
    // give another digest.
    part(bytesOf(plan.package.text));
    for (const operations::RecordPlan &record : plan.records)
        part(record.sent());
    // The message is (records + 1) × 40 bytes, hashed once more.
    return hexText(platform::sha256(message));
}

Json planWarnings(const operations::PackagePlan &plan)
{
    Json warnings = jsonStrings(plan.package.warnings);
    for (const operations::RecordPlan &record : plan.records)
        for (const std::string &warning : record.warnings)
            warnings.push_back("record " + std::to_string(record.number) + ": " + warning);
    return warnings;
}

Json warnAbout(Context &context, const std::filesystem::path &package, const operations::PackagePlan &plan)
{
    Json warnings = planWarnings(plan);
    // Each item is a JSON string, read back with get; the console line puts the package's
    // displayed path before it.
    for (const Json &warning : warnings)
        context.console.warning(operations::displayedPath(package) + ": " + warning.get<std::string>());
    return warnings;
}

std::optional<Error> refusalOf(const std::filesystem::path &package, const operations::PackagePlan &plan, bool strict)
{
    // A record problem found by operations is returned as it is, ahead of every other refusal.
    if (std::optional<Error> problem = operations::firstProblem(plan))
        return problem;
    if (plan.package.knownRecords == 0)
        return kdm::sequence::failure(ErrorKind::Refused, "the package " + operations::displayedPath(package) +
                                                              " is refused, nothing was sent: it holds no record "
                                                              "of a known kind");
    // Only the first record with strict refusals is reported, and only its first refusal, with
    // record.image passed as the failure's third argument.
    if (strict)
        for (const operations::RecordPlan &record : plan.records)
            if (!record.strictRefusals.empty())
                return kdm::sequence::failure(ErrorKind::Refused,
                                              "the package is refused, nothing was sent (--strict): record " +
                                                  std::to_string(record.number) + ", " + record.image + ", " +
                                                  record.strictRefusals.front(),
                                              record.image);
    // No refusal: the plan may be sent.
    return std::nullopt;
}

} // namespace kdmctl
