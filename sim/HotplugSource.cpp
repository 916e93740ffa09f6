/*
 * Turns the system-specific reads and waits into one blocking call: next() reads up to 4096 bytes,
 * and while nothing has come it waits and tries again until stop().
 */
#include "HotplugSource.h"

namespace kdm::sim {

namespace {

constexpr std::size_t ChunkBytes = 4096;

} // namespace

std::optional<std::string> HotplugSource::next(std::string &error)
{
    std::string text(ChunkBytes, '\0');
    while (!m_stopped) {
        const std::optional<std::size_t> count = readMore(text.data(), text.size(), error);
        if (!count)
            return std::nullopt;
        if (*count > 0) {
            text.resize(*count);
            return text;
        }
        if (!waitForMore(error))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace kdm::sim
