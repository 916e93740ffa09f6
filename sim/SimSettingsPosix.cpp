/*
 * On POSIX systems, serves settingsFromEnvironment through getenv and processId through getpid.
 */
#include "SimSettings.h"
#include "SimPlatform.h"

#include <cstdlib>

#include <unistd.h>

namespace kdm::sim {

SimSettings settingsFromEnvironment()
{
    return settingsFromEnvironment([](const char *name) { return std::getenv(name); });
}

int platform::processId()
{
    return static_cast<int>(::getpid());
}

} // namespace kdm::sim
