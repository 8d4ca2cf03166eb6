#pragma once
// A scripted input session for tests of the whole program ("-input-script FILE"): the touch
// replay's lines (Touches.h) and hardware keys, fed into the window one step per display-link
// tick, so a test drives the running client without a window system. Besides the touch lines:
//   frame                 ends the current tick's step
//   wait-file <path>      holds the script, a tick at a time, until the file exists (a latch on
//                         what the program writes, never on time)
//   key-down <key>        a hardware key pressed: one character ("a", "1"), up/down/left/right or
//                         f1 to f15
//   key-up <key>          released
//   accelerate <x> <y> <z> an accelerometer sample (units of gravity), handed to the handler the
//                         program started on its queue, as the device's sensor would (a script
//                         with such a line makes the program's motion managers have an
//                         accelerometer; a sample before the program started one is dropped)
// Blank lines and "#" comments are skipped. Main thread only.
#include <string>
#include <vector>

namespace pal
{
class Window;

class InputScriptPlayer
{
public:
    // False (error: "cannot read <path>") when the file cannot be read, or (error: the line) on
    // a key or wait line that does not parse.
    bool Load(const std::string& path, std::string* error);
    bool LoadText(const std::string& text, std::string* error);
    // The lines up to the next "frame", or until a wait holds; touches go to the window.
    // False (error: the line) when a touch line is malformed; the script then stops.
    bool Step(Window& window, std::string* error);
    bool Finished() const { return m_Next >= m_Lines.size(); }
    // True when a line of the script is an accelerometer sample.
    bool Accelerates() const;

private:
    std::vector<std::string> m_Lines;
    size_t m_Next = 0;
};
// Makes the motion managers the program creates from now on have an accelerometer fed by the
// input scripts' "accelerate" lines (and no gyroscope or device motion).
void InstallInputScriptMotion();
} // namespace pal
