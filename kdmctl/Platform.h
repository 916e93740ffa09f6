// What kdmctl asks of the operating system: one implementation file per
// system (PlatformPosix.cpp, PlatformWindows.cpp), nothing of either here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kdmctl::platform {

// The program's arguments after its name, in UTF-8 whatever the system's
// code page.
std::vector<std::string> arguments(int argc, char *argv[]);

// Standard output and error take UTF-8 and the terminal controls the
// progress line uses; a write to a closed pipe fails instead of ending the
// program.
void prepareConsole();

enum class Stream { Input, Error };
bool isTerminal(Stream stream);

// From now on an interrupt (Ctrl-C, SIGTERM, a terminal, SSH session or
// console that is closed) sets `stop`; the first one also writes `note` to
// standard error. `note` must outlive the program.
void stopOnInterrupt(std::atomic<bool> &stop, const char *note);

// In the system's own words: what interrupts a run ("SIGINT, SIGTERM or
// SIGHUP"; "Ctrl+C ...") and where kdmctl's full documentation is.
const char *interruptsText();
const char *documentationText();

// The user's preferred UI languages, most preferred first, and the name of
// the locale in effect for messages.
struct UserLocale {
    std::vector<std::string> uiLanguages;
    std::string localeName;
};
UserLocale userLocale();

// The SHA-256 digest of `bytes`, from the system's cryptography (libcrypto,
// Windows' CNG).
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

} // namespace kdmctl::platform
