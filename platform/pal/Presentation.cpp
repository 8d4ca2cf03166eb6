#include "platform/pal/Presentation.h"

#include "platform/pal/PalLog.h"
#include "platform/pal/View.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pal
{
namespace presentation_detail
{
std::mutex g_Mutex;
std::vector<std::shared_ptr<ViewController>> g_Presented;
std::vector<std::pair<ViewController*, std::function<void()>>> g_CloseHandlers;

std::shared_ptr<ViewController> Release(ViewController* controller)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    auto it = std::find_if(g_Presented.begin(), g_Presented.end(),
                           [controller](const std::shared_ptr<ViewController>& c) { return c.get() == controller; });
    if (it == g_Presented.end())
        return nullptr;
    std::shared_ptr<ViewController> kept = std::move(*it);
    g_Presented.erase(it);
    g_CloseHandlers.erase(std::remove_if(g_CloseHandlers.begin(), g_CloseHandlers.end(),
                                         [controller](const auto& h) { return h.first == controller; }),
                          g_CloseHandlers.end());
    return kept;
}
} // namespace presentation_detail

bool PresentModally(ViewController& presenter, std::shared_ptr<ViewController> controller, bool animated)
{
    if (!controller || controller.get() == &presenter)
        return false;
    if (presenter.PresentedViewController())
    {
        Log(LogLevel::kWarning, "A view controller is already presented; the new one is not shown");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(presentation_detail::g_Mutex);
        presentation_detail::g_Presented.push_back(controller);
    }
    presenter.PresentViewController(controller.get());
    controller->ViewWillAppear(animated);
    controller->ViewDidAppear(animated);
    return true;
}

void DismissModally(ViewController& presenter, bool animated)
{
    ViewController* presented = presenter.PresentedViewController();
    if (!presented)
        return;
    // Kept until the end of this call: the controller may be dismissing itself.
    std::shared_ptr<ViewController> kept = presentation_detail::Release(presented);
    presented->ViewWillDisappear(animated);
    presenter.DismissViewController();
    presented->ViewDidDisappear(animated);
}

void DismissPresented(ViewController& presented, bool animated)
{
    if (ViewController* presenter = presented.PresentingViewController())
        DismissModally(*presenter, animated);
    else
        presentation_detail::Release(&presented);
}

size_t ModallyPresentedCount()
{
    std::lock_guard<std::mutex> lock(presentation_detail::g_Mutex);
    return presentation_detail::g_Presented.size();
}

void SetPresentedCloseHandler(ViewController& controller, std::function<void()> close)
{
    namespace d = presentation_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (std::none_of(d::g_Presented.begin(), d::g_Presented.end(),
                     [&controller](const std::shared_ptr<ViewController>& c) { return c.get() == &controller; }))
        return;
    for (auto& h : d::g_CloseHandlers)
        if (h.first == &controller)
        {
            h.second = std::move(close);
            return;
        }
    d::g_CloseHandlers.emplace_back(&controller, std::move(close));
}

bool ClosePresentedFromWindow()
{
    namespace d = presentation_detail;
    std::function<void()> close;
    std::shared_ptr<ViewController> kept;
    {
        std::lock_guard<std::mutex> lock(d::g_Mutex);
        if (d::g_Presented.empty())
            return false;
        kept = d::g_Presented.back();
        for (const auto& h : d::g_CloseHandlers)
            if (h.first == kept.get())
                close = h.second;
    }
    if (!close)
        return false;
    // Run unlocked and on a copy: closing dismisses the controller, which drops its handler.
    close();
    return true;
}

void DismissAllModally()
{
    namespace d = presentation_detail;
    for (;;)
    {
        std::shared_ptr<ViewController> top;
        {
            std::lock_guard<std::mutex> lock(d::g_Mutex);
            if (d::g_Presented.empty())
                return;
            top = d::g_Presented.back();
        }
        DismissPresented(*top, false);
        // A controller that no presenter holds any more is let go all the same.
        d::Release(top.get());
    }
}
} // namespace pal
