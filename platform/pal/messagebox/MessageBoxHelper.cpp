// The message box's own program: started by the client (StartMessageBoxProcess) in a process
// group of its own, tied to it by the parent-death signal, it shows one SDL message box and
// writes the answer to descriptor 3 as "SHOWN CHOSEN\n" (SHOWN 1 when the box was shown, CHOSEN
// the button's index or -1 for a box closed without one).
//   quarn_message_box TITLE MESSAGE RETURN_KEY ESCAPE_KEY WARNING BUTTON...
// SDL shows the box from a process it forks itself: the end signal ends this whole group, so
// that no box outlives the client; a box whose X server goes ends (Xlib exits it), and so does
// this process then.
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void EndGroup(int)
{
    kill(0, SIGKILL);
    _exit(1);
}

void Answer(int shown, int chosen)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d %d\n", shown, chosen);
    const ssize_t written = ::write(3, text, size_t(length));
    (void)written;
}
} // namespace

int main(int argc, char** argv)
{
    struct sigaction gone{};
    gone.sa_handler = &EndGroup;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &gone, nullptr);
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s TITLE MESSAGE RETURN_KEY ESCAPE_KEY WARNING BUTTON...\n", argv[0]);
        Answer(0, -1);
        return 2;
    }
    const int returnKey = std::atoi(argv[3]);
    const int escapeKey = std::atoi(argv[4]);
    const bool warning = std::atoi(argv[5]) != 0;
    std::vector<SDL_MessageBoxButtonData> buttons(size_t(argc - 6));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].buttonid = int(i);
        buttons[i].text = argv[6 + i];
        buttons[i].flags = 0;
        if (int(i) == returnKey)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (int(i) == escapeKey)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data{};
    data.flags = (warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = argv[1];
    data.message = argv[2];
    data.numbuttons = int(buttons.size());
    data.buttons = buttons.data();
    data.colorScheme = nullptr;
    int id = -1;
    if (SDL_ShowMessageBox(&data, &id) != 0)
    {
        std::fprintf(stderr, "quarn_message_box: SDL: %s\n", SDL_GetError());
        Answer(0, -1);
        _exit(1);
    }
    Answer(1, id);
    _exit(0);
}
