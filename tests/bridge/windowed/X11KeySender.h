#pragma once
#include <atomic>
#include <string>

namespace windoweddeviceviews
{
// Waits (up to 20 s) for a viewable top-level window titled `title`, sends it Return (press
// and release) and sets *sent.
void PressReturnIn(const std::string& title, std::atomic<bool>* sent);
// PressReturnIn in a child process; the pid, or -1.
int StartReturnPresser(const std::string& title);
// Waits for the child; true when it sent the key.
bool FinishReturnPresser(int pid);
} // namespace windoweddeviceviews
