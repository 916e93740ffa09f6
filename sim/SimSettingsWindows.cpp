#include "SimSettings.h"
#include "SimPlatform.h"

#include <list>
#include <string>

#include <process.h>
#include <windows.h>

namespace kdm::sim {

SimSettings settingsFromEnvironment()
{
    // Windows keeps the environment in UTF-16, and getenv gives it in the
    // ANSI code page: the values are read wide and kept as UTF-8, alive until
    // the settings are made.
    std::list<std::string> values;
    return settingsFromEnvironment([&values](const char *name) -> const char * {
        const std::wstring wideName(name, name + std::char_traits<char>::length(name)); // the names are ASCII
        const wchar_t *value = _wgetenv(wideName.c_str());
        if (!value)
            return nullptr;
        const int valueLength = static_cast<int>(std::char_traits<wchar_t>::length(value));
        std::string &text = values.emplace_back();
        const int length = WideCharToMultiByte(CP_UTF8, 0, value, valueLength, nullptr, 0, nullptr, nullptr);
        if (length > 0) {
            text.resize(static_cast<std::size_t>(length));
            WideCharToMultiByte(CP_UTF8, 0, value, valueLength, text.data(), length, nullptr, nullptr);
        }
        return text.c_str();
    });
}

int platform::processId()
{
    return _getpid();
}

} // namespace kdm::sim
