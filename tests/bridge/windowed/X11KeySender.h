#pragma once
#include <atomic>
#include <string>

namespace windoweddeviceviews
{
// Waits (up to 20 s) for a viewable top-level window titled `title`, sends it Return (press
// and release) and sets *sent.
void PressReturnIn(const std::string& title, std::atomic<bool>* sent);
} // namespace windoweddeviceviews
