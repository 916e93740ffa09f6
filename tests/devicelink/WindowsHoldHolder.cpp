// Another program on the same interface, for the hold's tests: it takes the
// interface (a hold, or one exchange), signals `ready`, keeps it until `letGo`
// is signalled, lets go and ends.
//
//   windows_hold_holder hold|exchange <interface path> <ready event> <let-go event>
//
// Exit status: 0 after letting go; 2 when the interface was held elsewhere;
// 3 on a wrong command line or missing events; 4 when letGo never came.
#include "devicelink/WindowsHold.h"

#include <windows.h>

#include <chrono>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 5)
        return 3;
    const std::string mode = argv[1];
    kdm::WindowsHold hold(argv[2]);
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    const HANDLE letGo = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (!ready || !letGo || (mode != "hold" && mode != "exchange"))
        return 3;
    const auto refused = mode == "hold" ? hold.hold(std::chrono::milliseconds(0)) : hold.beginExchange();
    if (refused)
        return 2;
    SetEvent(ready);
    // Bounded, so that a test that failed leaves nothing running for long.
    if (WaitForSingleObject(letGo, 120000) != WAIT_OBJECT_0)
        return 4;
    hold.release();
    return 0;
}
