#include "Classes/ViewTouchResponders.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/pal/View.h"

namespace viewtouchresponders_detail
{
std::vector<std::pair<pal::View*, ViewTouchResponder*>>& Registry()
{
    static std::vector<std::pair<pal::View*, ViewTouchResponder*>> registry;
    return registry;
}

ViewTouchResponder* ResponderFor(const pal::View* view)
{
    for (const pal::View* v = view; v != nullptr; v = v->Superview())
        for (const auto& entry : Registry())
            if (entry.first == v)
                return entry.second;
    return nullptr;
}
} // namespace viewtouchresponders_detail

void SetViewTouchResponder(pal::View* view, ViewTouchResponder* responder)
{
    auto& registry = viewtouchresponders_detail::Registry();
    registry.erase(std::remove_if(registry.begin(), registry.end(), [view](const auto& e) { return e.first == view; }),
                   registry.end());
    if (view != nullptr && responder != nullptr)
        registry.emplace_back(view, responder);
}

void RouteTouchesToViewResponders(pal::TouchEventKind kind, const pal::TouchSet& touches,
                                  const pal::TouchSet& allTouches, pal::TouchSet* rest)
{
    rest->clear();
    if (viewtouchresponders_detail::Registry().empty())
    {
        *rest = touches;
        return;
    }
    std::vector<std::pair<ViewTouchResponder*, pal::TouchSet>> batches;
    for (const pal::TouchRef& touch : touches)
    {
        ViewTouchResponder* responder = viewtouchresponders_detail::ResponderFor(touch->GetView());
        if (responder == nullptr)
        {
            rest->push_back(touch);
            continue;
        }
        auto it =
            std::find_if(batches.begin(), batches.end(), [responder](const auto& b) { return b.first == responder; });
        if (it == batches.end())
            batches.emplace_back(responder, pal::TouchSet{touch});
        else
            it->second.push_back(touch);
    }
    for (const auto& batch : batches)
    {
        // A responder may unregister (even go) while answering: look it up again.
        bool live = false;
        for (const auto& entry : viewtouchresponders_detail::Registry())
            live = live || entry.second == batch.first;
        if (!live)
            continue;
        switch (kind)
        {
        case pal::TouchEventKind::kBegan:
            batch.first->touchesBegan(batch.second, allTouches);
            break;
        case pal::TouchEventKind::kMoved:
            batch.first->touchesMoved(batch.second, allTouches);
            break;
        case pal::TouchEventKind::kEnded:
            batch.first->touchesEnded(batch.second, allTouches);
            break;
        case pal::TouchEventKind::kCancelled:
            batch.first->touchesCancelled(batch.second, allTouches);
            break;
        }
    }
}
