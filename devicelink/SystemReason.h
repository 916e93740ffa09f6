// Why a system call failed, in the words of the system the program runs on:
// POSIX's texts, or Windows' own messages (in the user's language). The C
// library and std::filesystem report POSIX numbers on every system.
#pragma once

#include <string>
#include <system_error>

namespace kdm {

// For a C library error number (errno).
std::string systemReason(int error);

// For a std::filesystem error: its POSIX number told as above, any other
// category by its own message.
std::string systemReason(const std::error_code &error);

} // namespace kdm
