/*
 * Implements the platform interface on Windows. Arguments come from the wide command line
 * converted to UTF-8, and the console is switched to UTF-8 output with virtual-terminal processing
 * where a stream is a console. Interrupts arrive through a console control handler that reads two
 * file-scope values; stopOnInterrupt sets both before registering the handler. The locale comes
 * from the user's preferred UI languages, and SHA-256 from CNG.
 */
#include "Platform.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

namespace kdmctl::platform {

namespace {

// Shared with onConsoleEvent, which runs on a thread the system starts for each console event.
std::atomic<bool> *stopFlag = nullptr;
const char *stopNote = "";

// The first call asks for the size including the terminating zero. A result of 0 (failed
// conversion) or 1 (empty text) gives an empty string. The second call's final zero lands on the
// string's own terminator.
std::string utf8(const wchar_t *text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Other events, such as logoff or shutdown, return FALSE and go on to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // exchange makes only the first interrupt write the note; later ones find the flag already
    // set.
    if (!stopFlag->exchange(true)) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), stopNote, static_cast<DWORD>(std::strlen(stopNote)), &written,
                    nullptr);
    }
    // A closed console ends the process when this returns; the system allows
    // a few seconds, which the units' threads use to reach a safe point.
    if (event == CTRL_CLOSE_EVENT)
        ::Sleep(4500);
    // TRUE marks the event handled, so Ctrl+C and Ctrl+Break do not end the process.
    return TRUE;
}

} // namespace

std::vector<std::string> arguments(int, char *[])
{
    // argv is in the ANSI code page, which cannot hold every file name.
    int count = 0;
    // Entry 0 is the program itself, skipped by starting at 1; a null result gives no arguments.
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int index = 1; wide && index < count; ++index)
        out.push_back(utf8(wide[index]));
    ::LocalFree(wide);
    return out;
}

void prepareConsole()
{
    ::SetConsoleOutputCP(CP_UTF8);
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(stream);
        DWORD mode = 0;
        // GetConsoleMode fails for a stream redirected to a file or pipe, so only a real console
        // gets ENABLE_VIRTUAL_TERMINAL_PROCESSING.
        if (::GetConsoleMode(handle, &mode))
            ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool isTerminal(Stream stream)
{
    DWORD mode = 0;
    // A handle counts as a terminal when GetConsoleMode succeeds on it; a pipe or file makes it
    // fail.
    return ::GetConsoleMode(::GetStdHandle(stream == Stream::Input ? STD_INPUT_HANDLE : STD_ERROR_HANDLE), &mode) != 0;
}

const char *interruptsText()
{
    return "Ctrl+C, Ctrl+Break or a closed console window";
}

const char *documentationText()
{
    return "README.md in the folder \"doc\" beside the folder \"bin\" of kdmctl.exe";
}

void stopOnInterrupt(std::atomic<bool> &stop, const char *note)
{
    stopFlag = &stop;
    stopNote = note;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

UserLocale userLocale()
{
    UserLocale locale;
    ULONG count = 0;
    ULONG length = 0;
    // With a null buffer the first call reports the length in wide characters of a list of
    // zero-separated names ended by an extra zero; the second call fills the list, which the loop
    // walks name by name.
    if (::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) && length > 0) {
        std::wstring names(length, L'\0');
        if (::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length))
            for (const wchar_t *name = names.c_str(); *name; name += std::wcslen(name) + 1)
                locale.uiLanguages.push_back(utf8(name));
    }
    // The most preferred language doubles as the locale name; with no language, both stay empty.
    if (!locale.uiLanguages.empty())
        locale.localeName = locale.uiLanguages.front();
    return locale;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // The provider is opened and closed for each digest, and BCryptHash computes it in one call.
    if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        ::BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()),
                     digest.data(), static_cast<ULONG>(digest.size()));
        ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    return digest;
}

} // namespace kdmctl::platform
