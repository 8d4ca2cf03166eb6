#include "platform/pal/HardwareKeys.h"

#include <cstddef>
#include <deque>

namespace pal
{
namespace hardwarekeys_detail
{
constexpr size_t kCapacity = 256;
std::deque<HardwareKeyEvent>& Queue()
{
    static std::deque<HardwareKeyEvent> queue;
    return queue;
}
} // namespace hardwarekeys_detail

void PushHardwareKey(int32_t code, bool pressed)
{
    std::deque<HardwareKeyEvent>& queue = hardwarekeys_detail::Queue();
    if (queue.size() >= hardwarekeys_detail::kCapacity)
        queue.pop_front();
    queue.push_back(HardwareKeyEvent{code, pressed});
}

bool PopHardwareKey(HardwareKeyEvent& out)
{
    std::deque<HardwareKeyEvent>& queue = hardwarekeys_detail::Queue();
    if (queue.empty())
        return false;
    out = queue.front();
    queue.pop_front();
    return true;
}
} // namespace pal
