// File names in the settings are UTF-8. Through std::u8string they reach the
// file system as they are: on Windows as UTF-16, where a std::string would
// go through the ANSI code page; on Linux byte for byte. Internal to sim/.
#pragma once

#include <filesystem>
#include <string>

namespace kdm::sim {

inline std::filesystem::path pathOf(const std::string &name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace kdm::sim
