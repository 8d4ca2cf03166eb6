// The process the end-signal tests signal: it starts the watcher as the client does, tells its
// parent on descriptor 3 when it is ready ("r") and when the interrupt hook ran ("i"), then does
// what its argument says:
//   busy      the main thread never looks (a script that never returns, a wedged call);
//   answers   the main thread ends by itself once the request is seen: status 7;
//   hung      the main thread begins the end when the request is seen and never finishes it;
//   begun     the end began before any signal and never finishes (a hung Escape).
#include "platform/pal/EndSignals.h"

#include <cstring>
#include <unistd.h>

namespace
{
void Tell(const char* what)
{
    const ssize_t written = ::write(3, what, std::strlen(what));
    (void)written;
}

volatile unsigned long g_Spin = 0;
void SpinForever()
{
    for (;;)
        g_Spin = g_Spin + 1;
}
} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "busy";
    pal::StartEndSignalWatcher();
    pal::SetEndInterruptHooks([] { Tell("i"); }, [] { Tell("w"); });
    if (std::strcmp(mode, "begun") == 0)
        pal::NoteEndBegun();
    Tell("r");
    if (std::strcmp(mode, "busy") == 0 || std::strcmp(mode, "begun") == 0)
        SpinForever();
    while (!pal::EndSignalRequested())
        usleep(1000);
    if (std::strcmp(mode, "answers") == 0)
    {
        pal::NoteEndBegun();
        return 7;
    }
    pal::NoteEndBegun();
    Tell("b");
    SpinForever();
}
