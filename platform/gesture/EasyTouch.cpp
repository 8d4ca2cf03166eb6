#include "platform/gesture/EasyTouch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace gesture
{
namespace easytouch_detail
{
struct Subscription
{
    int32_t token;
    Event event;
    EasyTouch::Handler handler;
};

struct Finger
{
    int32_t id = 0;
    int32_t index = 0;
    float startX = 0;
    float startY = 0;
    float x = 0;
    float y = 0;
    float dx = 0;
    float dy = 0;
    double startTime = 0;
    bool swiping = false;
    bool movedFar = false;
    bool seen = false;
};

struct State
{
    std::vector<Subscription> subscriptions;
    std::vector<Finger> fingers;
    int32_t nextToken = 1;
    // The pair of finger ids the last frame's pinch distance was measured between.
    bool pinchKnown = false;
    int32_t pinchIds[2] = {0, 0};
    float pinchDistance = 0;
    // The kit's own clock: the fed times' forward steps added up, so a platform clock that goes
    // back (or is not a number) neither makes a long hold a tap nor gives a negative action time.
    bool clockKnown = false;
    double lastFed = 0;
    double clock = 0;
    // Feeds and cancels in progress (a handler may feed): the clock starts again only outside
    // them, where no frame holds a time of the old clock.
    int feeding = 0;
};


State& Kit()
{
    static State* state = new State();
    return *state;
}

struct FeedingScope
{
    FeedingScope() { ++Kit().feeding; }
    ~FeedingScope() { --Kit().feeding; }
    FeedingScope(const FeedingScope&) = delete;
    FeedingScope& operator=(const FeedingScope&) = delete;
};

double Advance(double time)
{
    State& kit = Kit();
    // Only differences against live fingers' starts matter: with none live the clock starts
    // again, so one wild forward time (1e300) cannot swallow every later step for good.
    if (kit.fingers.empty() && kit.feeding == 0)
        kit.clock = 0;
    if (!std::isfinite(time))
        return kit.clock;
    if (kit.clockKnown && time > kit.lastFed)
        kit.clock += time - kit.lastFed;
    kit.clockKnown = true;
    kit.lastFed = time;
    return kit.clock;
}

// A difference or distance of finite positions as float reckons it, or (past float's range, as
// positions near the largest float give) in double held inside float: records stay finite.
float HeldInFloat(float reckoned, double wide)
{
    if (std::isfinite(reckoned))
        return reckoned;
    constexpr double kMax = double(std::numeric_limits<float>::max());
    return float(std::max(-kMax, std::min(kMax, wide)));
}

Gesture Make(const Finger& f, double time)
{
    Gesture g;
    g.fingerIndex = f.index;
    g.startX = f.startX;
    g.startY = f.startY;
    g.x = f.x;
    g.y = f.y;
    g.actionTime = HeldInFloat(float(time - f.startTime), time - f.startTime);
    g.deltaX = f.dx;
    g.deltaY = f.dy;
    return g;
}

void Dispatch(Event event, const Gesture& g)
{
    // A copy: handlers may subscribe or unsubscribe while they run.
    const std::vector<Subscription> list = Kit().subscriptions;
    for (const Subscription& s : list)
    {
        if (s.event != event)
            continue;
        const bool live = std::any_of(Kit().subscriptions.begin(), Kit().subscriptions.end(),
                                      [&](const Subscription& o) { return o.token == s.token; });
        if (live && s.handler)
            s.handler(g);
    }
}

// The lowest index no live finger holds.
int32_t FreeIndex()
{
    int32_t i = 0;
    for (;;)
    {
        const bool taken = std::any_of(Kit().fingers.begin(), Kit().fingers.end(),
                                       [&](const Finger& f) { return f.index == i; });
        if (!taken)
            return i;
        ++i;
    }
}

void End(Finger f, double time, bool canceled)
{
    const Gesture g = Make(f, time);
    if (canceled)
    {
        Dispatch(Event::Cancel, g);
        return;
    }
    if (f.swiping)
        Dispatch(Event::SwipeEnd, g);
    Dispatch(Event::TouchUp, g);
    if (!f.movedFar && time - f.startTime <= EasyTouch::kTapTime)
        Dispatch(Event::SimpleTap, g);
}
// With two or more fingers: the distance between the first two (by finger index); a pinch when
// the same two were measured last frame and the distance changed.
void DispatchPinch(double time)
{
    State& kit = Kit();
    const Finger* first = nullptr;
    const Finger* second = nullptr;
    for (const Finger& f : kit.fingers)
    {
        if (first == nullptr || f.index < first->index)
        {
            second = first;
            first = &f;
        }
        else if (second == nullptr || f.index < second->index)
            second = &f;
    }
    if (first == nullptr || second == nullptr)
    {
        kit.pinchKnown = false;
        return;
    }
    const float dx = second->x - first->x;
    const float dy = second->y - first->y;
    const float distance = HeldInFloat(std::sqrt(dx * dx + dy * dy),
                                       std::hypot(double(second->x) - first->x, double(second->y) - first->y));
    const bool same = kit.pinchKnown && kit.pinchIds[0] == first->id && kit.pinchIds[1] == second->id;
    const float delta = distance - kit.pinchDistance;
    const Gesture g = [&] {
        Gesture made = Make(*first, time);
        made.deltaPinch = delta;
        return made;
    }();
    kit.pinchKnown = true;
    kit.pinchIds[0] = first->id;
    kit.pinchIds[1] = second->id;
    kit.pinchDistance = distance;
    if (same && delta != 0.0f)
        Dispatch(Event::Pinch, g);
}
} // namespace easytouch_detail

namespace etd = easytouch_detail;

int32_t EasyTouch::On(Event event, Handler handler)
{
    const int32_t token = etd::Kit().nextToken++;
    etd::Kit().subscriptions.push_back({token, event, std::move(handler)});
    return token;
}

void EasyTouch::Off(int32_t token)
{
    auto& list = etd::Kit().subscriptions;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const etd::Subscription& s) { return s.token == token; }),
               list.end());
}

int32_t EasyTouch::LiveFingers()
{
    return int32_t(etd::Kit().fingers.size());
}

void EasyTouch::Feed(const FingerSample* samples, int32_t count, double fedTime)
{
    const double time = etd::Advance(fedTime);
    const etd::FeedingScope feeding;
    auto& fingers = etd::Kit().fingers;
    for (etd::Finger& f : fingers)
        f.seen = false;
    // Ids whose sample this frame was an end: a later sample of theirs other than a begin is the
    // same finger listed again, not a new touch.
    std::vector<int32_t> endedNow;
    const auto endedThisFrame = [&endedNow](int32_t id) {
        return std::find(endedNow.begin(), endedNow.end(), id) != endedNow.end();
    };
    for (int32_t i = 0; i < count; ++i)
    {
        FingerSample s = samples[i];
        auto it = std::find_if(fingers.begin(), fingers.end(), [&](const etd::Finger& f) { return f.id == s.fingerId; });
        // A finger listed again in the same frame: its first sample is the frame's.
        if (it != fingers.end() && it->seen)
            continue;
        if (it == fingers.end() && s.phase != Phase::Began && endedThisFrame(s.fingerId))
            continue;
        if (!std::isfinite(s.x) || !std::isfinite(s.y))
        {
            // A position that is not a number: the finger stays where it was last seen, and one
            // not yet seen anywhere has not begun (nor has a new touch begun there).
            if (it == fingers.end())
                continue;
            if (s.phase == Phase::Began)
            {
                const etd::Finger old = *it;
                fingers.erase(it);
                endedNow.push_back(old.id);
                etd::End(old, time, false);
                continue;
            }
            s.x = it->x;
            s.y = it->y;
        }
        if (s.phase == Phase::Began || it == fingers.end())
        {
            if (it != fingers.end())
            {
                // A finger id that begins again: the old touch ended unseen.
                const etd::Finger old = *it;
                fingers.erase(it);
                etd::End(old, time, false);
            }
            if (s.phase == Phase::Ended || s.phase == Phase::Canceled)
            {
                endedNow.push_back(s.fingerId);
                continue; // an end of a finger never seen begin
            }
            etd::Finger f;
            f.id = s.fingerId;
            f.index = etd::FreeIndex();
            f.startX = f.x = s.x;
            f.startY = f.y = s.y;
            f.startTime = time;
            f.seen = true;
            fingers.push_back(f);
            etd::Dispatch(Event::TouchStart, etd::Make(f, time));
            continue;
        }
        it->seen = true;
        const bool moved = s.x != it->x || s.y != it->y;
        it->dx = etd::HeldInFloat(s.x - it->x, double(s.x) - it->x);
        it->dy = etd::HeldInFloat(s.y - it->y, double(s.y) - it->y);
        it->x = s.x;
        it->y = s.y;
        if (s.phase == Phase::Ended || s.phase == Phase::Canceled)
        {
            const etd::Finger f = *it;
            fingers.erase(it);
            endedNow.push_back(f.id);
            etd::End(f, time, s.phase == Phase::Canceled);
            continue;
        }
        const etd::Finger snapshot = *it;
        etd::Dispatch(Event::TouchDown, etd::Make(snapshot, time));
        it = std::find_if(fingers.begin(), fingers.end(), [&](const etd::Finger& f) { return f.id == s.fingerId; });
        if (it == fingers.end())
            continue;
        const float dx = it->x - it->startX;
        const float dy = it->y - it->startY;
        if (!it->swiping && std::sqrt(dx * dx + dy * dy) > kSwipeDistance)
        {
            it->swiping = true;
            it->movedFar = true;
            etd::Dispatch(Event::SwipeStart, etd::Make(*it, time));
        }
        else if (it->swiping && moved)
            etd::Dispatch(Event::Swipe, etd::Make(*it, time));
    }
    // Fingers the platform no longer lists have ended.
    for (size_t i = 0; i < fingers.size();)
    {
        if (fingers[i].seen)
        {
            ++i;
            continue;
        }
        const etd::Finger f = fingers[i];
        fingers.erase(fingers.begin() + std::ptrdiff_t(i));
        etd::End(f, time, false);
    }
    etd::DispatchPinch(time);
}

void EasyTouch::CancelAll(double fedTime)
{
    const double time = etd::Advance(fedTime);
    const etd::FeedingScope feeding;
    std::vector<etd::Finger> fingers;
    fingers.swap(etd::Kit().fingers);
    etd::Kit().pinchKnown = false;
    for (const etd::Finger& f : fingers)
        etd::End(f, time, true);
}

void EasyTouch::Reset()
{
    etd::Kit().fingers.clear();
    etd::Kit().subscriptions.clear();
    etd::Kit().pinchKnown = false;
    etd::Kit().clockKnown = false;
    etd::Kit().clock = 0;
}
} // namespace gesture
