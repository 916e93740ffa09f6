#include "Platform.h"

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include <openssl/evp.h>

#include <unistd.h>

namespace kdmctl::platform {

namespace {

std::atomic<bool> *stopFlag = nullptr;
const char *stopNote = "";

extern "C" void onStopSignal(int)
{
    if (stopFlag->exchange(true))
        return;
    [[maybe_unused]] const ssize_t written = ::write(2, stopNote, std::char_traits<char>::length(stopNote));
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> arguments(int argc, char *argv[])
{
    return {argv + 1, argv + argc};
}

void prepareConsole()
{
    // A reader that goes away (a closed pipe) is a write error to see, never
    // the end of the program in the middle of a flash stream.
    std::signal(SIGPIPE, SIG_IGN);
}

bool isTerminal(Stream stream)
{
    return ::isatty(stream == Stream::Input ? 0 : 2) == 1;
}

const char *interruptsText()
{
    return "SIGINT (Ctrl-C), SIGTERM or SIGHUP (a closed terminal or SSH session)";
}

const char *documentationText()
{
    return "the manual page: man kdmctl";
}

void stopOnInterrupt(std::atomic<bool> &stop, const char *note)
{
    stopFlag = &stop;
    stopNote = note;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP: the terminal or the SSH session closed; the work still reaches a safe point.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// As gettext reads them: LC_ALL, LC_MESSAGES, LANG name the locale; LANGUAGE,
// a colon-separated list, comes first unless that locale is C.
UserLocale userLocale()
{
    UserLocale locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale.localeName = environment(name);
        if (!locale.localeName.empty())
            break;
    }
    locale.localeName = locale.localeName.substr(0, locale.localeName.find_first_of(".@"));
    const std::string languages = environment("LANGUAGE");
    for (std::size_t start = 0; start < languages.size();) {
        const std::size_t end = std::min(languages.find(':', start), languages.size());
        if (end > start)
            locale.uiLanguages.push_back(languages.substr(start, end - start));
        start = end + 1;
    }
    if (!locale.localeName.empty())
        locale.uiLanguages.push_back(locale.localeName);
    return locale;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

} // namespace kdmctl::platform
