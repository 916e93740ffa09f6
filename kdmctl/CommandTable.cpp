/*
 * Holds the fixed table of kdmctl's nine commands. Each row has a name, a synopsis, a description,
 * the option names it takes (space separated) and the function that runs it. commandTable exposes
 * the table to usage, which prints the synopses in row order. findCommand looks a row up by exact
 * name for the parser and for per-command help. The option names select help lines from
 * OptionTexts, while the rules optionsFit enforces are written apart, so both must change together
 * when a command gains an option.
 */
#include "CommandTable.h"

#include <algorithm>
#include <array>

namespace kdmctl {

namespace {

// The array size must equal the number of rows: a surplus row fails to compile, and a missing row
// would leave a value-initialized row with empty strings and a null run. Descriptions carry their
// own line breaks and are printed as they stand, and the options field picks the help lines;
// check's "truncate strict json quiet" shows --truncate, --strict, --json and --quiet, plus
// --help.
const std::array<Command, 9> Commands{{
    {"list", "kdmctl list [--json]",
     "Lists every HID interface with the unit's identity (17a7:0002, or the boot loader's 04d8:0001):\n"
     "its path, identity, product and serial strings, and whether it can be opened, or why not.",
     "json quiet", listCommand},
    {"update", "kdmctl update [--device PATH]... [--all] [--mcu-write] [--json] PACKAGE.v5b\n"
               "       kdmctl update --watch [--port PORT]... [--serial-prefix TEXT]... [--log FILE] PACKAGE.v5b",
     "Runs an update package as kdmupdate does: the unit's presence is checked, every image is\n"
     "checked before the unit is touched, then the records are written in order up to the first\n"
     "that fails. A download_hex_prog_write record's microcontroller write is sent with\n"
     "--mcu-write, asked for on a terminal, and otherwise skipped: the unit is then \"done, but\n"
     "the microcontroller write was not sent\". With --all or several --device the units are\n"
     "updated in parallel; the summary has a line for every unit. A package with no record of a\n"
     "known kind is refused; records that do nothing are named in warnings. An image over 1 MiB\n"
     "is refused unless --truncate writes its first 1 MiB, as kdmupdate does. A record whose\n"
     "erases would clear an earlier record's image is refused, and so is a hex-record image with\n"
     "no data within the bytes its record sends (4088 for download_hex_short). Bytes written into\n"
     "a sector the record does not erase, hex-record data beyond the bytes its record sends and\n"
     "unsound hex-record lines (a wrong checksum, characters that are no hexadecimal digits) are\n"
     "warned about, and refused with --strict.\n"
     "With --watch it waits for units instead, and runs the package on each one as it is plugged\n"
     "in, each on its own while others come and go, until interrupted: one line per unit\n"
     "and state. A unit that stays plugged in is updated once, and once done not again when it\n"
     "comes back with its serial; one pulled out during its update fails and starts from the\n"
     "first record when it comes back. --port and --serial-prefix limit the units taken; --log\n"
     "appends one JSON line per finished unit to FILE. Interrupted, it takes no new unit, lets the\n"
     "running ones reach a safe point, and sums up, counting each unit once by its last update,\n"
     "and the attempts: exit 0 only when every unit's last update is done.",
     "device all mcu-write truncate strict json quiet watch port serial-prefix log", updateCommand},
    {"check", "kdmctl check [--truncate] [--strict] [--json] PACKAGE.v5b",
     "Reads a package and every image it names as update would, without a unit, and shows what each\n"
     "record would send: kind, image, address range, length, erases and the checksum the unit must\n"
     "report; and what update would refuse or warn about. Exit 0 when there is nothing to say, 1\n"
     "when something was found, 5 when the package cannot be read.",
     "truncate strict json quiet", checkCommand},
    {"verify", "kdmctl verify [--device PATH]... [--all] [--json] PACKAGE.v5b",
     "Read-only: asks the unit for its checksum over each record's range and compares it with the\n"
     "image's. A difference is certain; a match is consistent with the package (a 16-bit sum cannot\n"
     "see bytes moved around), so verify never stands in for update. Sends no erase, no write and\n"
     "no microcontroller write. Exit 0 when every record is consistent, 1 otherwise.",
     "device all json quiet", verifyCommand},
    {"download", "kdmctl download [--device PATH]... [--all] [--truncate] [--json] FILE",
     "Writes FILE (at most 1 MiB) into the unit's flash at 0xE8000 and verifies it, as kdmtool's\n"
     "\"vomo cmd load\" does. A larger file is refused unless --truncate writes its first 1 MiB,\n"
     "as kdmtool does. With --all or several --device the units are written in parallel.",
     "device all truncate json quiet", downloadCommand},
    {"capture", "kdmctl capture [--device PATH] [--json] OUT.bmp|OUT.png",
     "Captures one frame of the unit's input picture, as kdmtool's capture window does, and saves\n"
     "it: a BMP byte for byte as kdmtool saves it, or a PNG.",
     "device json quiet", captureCommand},
    {"key", "kdmctl key [--device PATH] NAME... | kdmctl key --list",
     "Presses remote-control keys by name, one exchange each, as the remote control panel does.\n"
     "--list prints every name with its key code.",
     "device list quiet", keyCommand},
    {"timing", "kdmctl timing [--device PATH] get [--json] | set NAME VALUE | save FILE | load FILE",
     "Reads the unit's timing registers (get: the 14 parameters and their values), changes one\n"
     "(set), saves the register block to a timing data file or loads one into the unit, opening\n"
     "and closing timing access as the timing window does. Files are those the window saves\n"
     "and loads.",
     "device json quiet", timingCommand},
    {"image", "kdmctl image [--device PATH] rec N | show N | play",
     "Works the unit's four stored-image slots as the capture window does: REC records the\n"
     "live picture into slot N (1 to 4), show N shows it, play returns to the live picture.",
     "device quiet", imageCommand},
}};

} // namespace

// Returns a view over the static table, valid for the whole program, with the rows in the order
// usage prints them.
std::span<const Command> commandTable()
{
    return Commands;
}

// The comparison is exact and case-sensitive, so "List" is not found. A null result makes the
// parser report an unknown command and makes commandUsage fall back to the full help.
const Command *findCommand(std::string_view name)
{
    const auto found =
        std::find_if(Commands.begin(), Commands.end(), [name](const Command &c) { return c.name == name; });
    return found == Commands.end() ? nullptr : &*found;
}

} // namespace kdmctl
