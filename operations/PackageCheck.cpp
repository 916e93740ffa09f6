/*
 * Reads an update package, capped in size, and splits it into records. Known kinds are counted,
 * and unknown kinds and trailing fields become warnings. shownField quotes package text inside
 * those warnings. checkPackage goes through planPackage, which calls readPackageRecords and checks
 * each image. checkPackage then turns the first record problem into a refusal of the whole
 * package.
 */
#include "PackageCheck.h"

#include "Files.h"
#include "PackagePlan.h"
#include "PackageText.h"

#include <system_error>

namespace kdm::operations {

namespace {
// Of a field, a warning quotes at most this many bytes.
constexpr std::size_t QuotedFieldBytes = 40;
} // namespace

// Control bytes (below 0x20, and 0x7F) become '?'. An empty field gives two quotes, and a 45-byte
// ASCII field gives its first 40 bytes and "...".
std::string shownField(std::string_view field)
{
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto byte = static_cast<unsigned char>(field[at]);
        const bool startsCharacter = (byte & 0xC0) != 0x80;
        // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut falls only before a
        // starting byte. The kept text may run up to three continuation bytes past 40 rather than
        // split a character.
        if (startsCharacter && text.size() >= QuotedFieldBytes)
            return "\"" + text + "...\"";
        text += byte < 0x20 || byte == 0x7F ? '?' : field[at];
    }
    return "\"" + text + "\"";
}

namespace {

using sequence::ErrorKind;
using sequence::failure;

sequence::Outcome<std::string> readPackage(const std::filesystem::path &package)
{
    const std::string shown = displayedPath(package);
    std::error_code error;
    // An error here is passed over: readFileStart below reports a package that cannot be read.
    const std::uintmax_t size = std::filesystem::file_size(package, error);
    if (!error && size > flash::MaxPackageBytes)
        return failure(ErrorKind::Refused,
                       "the package " + shown + " holds " + std::to_string(size) + " bytes, far more than any " +
                           "update package (at most " + std::to_string(flash::MaxPackageBytes) + ")",
                       sequence::Subject::ofPackage(shown));
    // One byte past the limit is read so that a file that grew after file_size is still caught
    // below.
    sequence::Outcome<std::vector<std::uint8_t>> bytes = readFileStart(package, flash::MaxPackageBytes + 1);
    if (!bytes) {
        sequence::Error reason = bytes.error();
        reason.text = "cannot read the package: " + reason.text;
        reason.subject = sequence::Subject::ofPackage(shown);
        return reason;
    }
    if (bytes->size() > flash::MaxPackageBytes) // it grew meanwhile
        return failure(ErrorKind::Refused, "the package " + shown + " is larger than any update package",
                       sequence::Subject::ofPackage(shown));
    return std::string(bytes->begin(), bytes->end());
}

// Warnings name at most this many records of unknown kinds; the rest are counted.
constexpr std::size_t NamedUnknownRecords = 5;

std::string quoted(const std::vector<std::string> &fields)
{
    std::string text;
    for (const std::string &field : fields)
        text += (text.empty() ? "" : ", ") + shownField(field);
    return text;
}

} // namespace

sequence::Outcome<CheckedPackage> readPackageRecords(const std::filesystem::path &package)
{
    const sequence::Outcome<std::string> bytes = readPackage(package);
    if (!bytes)
        return bytes.error();
    flash::SplitPackage split = flash::splitPackage(decodePackageText(*bytes));

    CheckedPackage checked;
    // absolute comes first, so a package given by a bare file name still yields its folder.
    checked.folder = std::filesystem::absolute(package).parent_path();
    checked.text = *bytes;
    std::size_t unknown = 0;
    for (std::size_t index = 0; index < split.records.size(); ++index) {
        const flash::PackageRecord &record = split.records[index];
        // With 8 unknown records, 5 are named by their number counting from 1 and one warning
        // counts the other 3.
        if (flash::recordKind(record.kind))
            ++checked.knownRecords;
        else if (++unknown <= NamedUnknownRecords)
            checked.warnings.push_back("record " + std::to_string(index + 1) + " is of no known kind (" +
                                       shownField(record.kind) + ") and does nothing");
    }
    if (unknown > NamedUnknownRecords)
        checked.warnings.push_back(std::to_string(unknown - NamedUnknownRecords) +
                                   " more records are of no known kind and do nothing");
    if (!split.leftover.empty())
        checked.warnings.push_back("the last " + std::to_string(split.leftover.size()) +
                                   (split.leftover.size() == 1 ? " field (" : " fields (") + quoted(split.leftover) +
                                   ") make no whole record and do nothing");
    checked.records = std::move(split.records);
    return checked;
}

sequence::Outcome<CheckedPackage> checkPackage(const std::filesystem::path &package, const PackageChecks &checks)
{
    sequence::Outcome<PackagePlan> plan = planPackage(package, checks);
    if (!plan)
        return plan.error();
    // Records are scanned in order, so the refusal names the earliest record with a problem and
    // quotes only its first problem.
    if (std::optional<sequence::Error> problem = firstProblem(*plan))
        return *problem;
    return std::move(plan).value().package;
}

} // namespace kdm::operations
