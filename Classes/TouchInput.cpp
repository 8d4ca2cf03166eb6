#include "Classes/TouchInput.h"
#include "Classes/ViewTouchResponders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeviceInfo.h"
#include "Classes/GameControllers.h"
#include "Classes/MotionSensors.h"
#include "Classes/ScreenManagerIOS.h"
#include "engine/core/log/Log.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/MouseEmulation.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/View.h"

namespace touchinput_detail
{
struct TouchSlot
{
    Touch record;
    pal::TouchRef touch; // null: the slot is free
    uint32_t eventStamp = 0;
    double timeStamp = 0.0;
    int32_t pendingPhase = 0;
};

TouchSlot g_Slots[kMaxTouchSlots];
uint32_t g_SlotsInUse = 0;
TouchSlot g_Frame[kMaxTouchSlots];
uint32_t g_TouchCount = 0;
// Read without a lock by the motion queue: a relaxed atomic, not a plain value.
std::atomic<uint32_t> g_EventStamp{0};
std::vector<pal::View*> g_IgnoredViews;
std::vector<pal::View*> g_MainViewMeasuredViews;
// Touches the engine cancelled itself (gone from the platform's list of all touches) that the
// platform has not lifted: their later events are ignored, so a finger the game saw cancelled
// does not come back as a new touch (a button pressed again, a drag restarted).
std::vector<pal::TouchRef> g_CancelledUnlifted;

// Capabilities, each computed on first use: -1 not yet.
int8_t g_ForceTouchCapable = -1;
int8_t g_StylusSupported = -1;
bool g_OrientationNotificationsRunning = false;

bool IsFinished(int32_t phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

void ResetSlot(TouchSlot& slot, int32_t index)
{
    slot.record = Touch();
    slot.record.touchId = index;
    slot.record.phase = kTouchCanceled;
    slot.pendingPhase = 0;
    slot.eventStamp = 0;
    slot.timeStamp = 0.0;
    slot.touch.reset();
}

void ResetSlots()
{
    for (int32_t i = 0; i < kMaxTouchSlots; ++i)
        ResetSlot(g_Slots[i], i);
    g_SlotsInUse = 0;
    for (int32_t i = 0; i < kMaxTouchSlots; ++i)
        g_Frame[i].touch.reset();
    g_TouchCount = 0;
    g_CancelledUnlifted.clear();
}

// Input starts (again) at event stamp `stamp`. A touch still down then (pressed during the
// splash, or in the frames before input was first delivered) begins for the engine now: the
// platform reports no second press for a button or finger it holds. Touches already let go
// are forgotten.
void KeepHeldTouches(uint32_t stamp)
{
    uint32_t highest = 0;
    for (int32_t i = 0; i < kMaxTouchSlots; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (!s.touch || IsFinished(s.record.phase) || IsFinished(s.pendingPhase))
        {
            ResetSlot(s, i);
            continue;
        }
        s.record.phase = kTouchBegan;
        s.record.positionDelta = Vector2f(0.0f, 0.0f);
        s.record.timeDelta = 0.0f;
        s.pendingPhase = 0;
        s.eventStamp = stamp;
        highest = uint32_t(i + 1);
    }
    g_SlotsInUse = highest;
    for (int32_t i = 0; i < kMaxTouchSlots; ++i)
        g_Frame[i].touch.reset();
    g_TouchCount = 0;
    g_CancelledUnlifted.clear();
}

bool Contains(const std::vector<pal::View*>& set, const pal::View* view)
{
    return std::find(set.begin(), set.end(), view) != set.end();
}

void RemoveFrom(std::vector<pal::View*>& set, const pal::View* view)
{
    set.erase(std::remove(set.begin(), set.end(), view), set.end());
}

// A point of view v in screen pixels, origin bottom-left.
Vector2f ToScreenPixels(const pal::Point& p, const pal::View* v)
{
    const ScreenState& screen = GetScreenState();
    double bw = v != nullptr ? v->Bounds().size.width : 0.0;
    double bh = v != nullptr ? v->Bounds().size.height : 0.0;
    // A view without size has no inside: the corner rather than a division by zero.
    double x = bw > 0.0 ? double(screen.currentWidth) * (p.x / bw) : 0.0;
    double y = bh > 0.0 ? double(screen.currentHeight) * (1.0 - p.y / bh) : 0.0;
    return Vector2f(float(x), float(y));
}

TouchSlot* FindOpenSlot(const pal::Touch* t, uint32_t stamp)
{
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (s.touch.get() != t)
            continue;
        bool open = s.eventStamp < stamp ? !IsFinished(s.pendingPhase)
                                         : !IsFinished(s.record.phase) && !IsFinished(s.pendingPhase);
        if (open)
            return &s;
    }
    return nullptr;
}

TouchSlot* TakeFreeSlot(const pal::TouchRef& t)
{
    for (int32_t i = 0; i < kMaxTouchSlots; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (s.touch)
            continue;
        s.touch = t;
        g_SlotsInUse = std::max(g_SlotsInUse, uint32_t(i + 1));
        return &s;
    }
    return nullptr;
}

void InitialiseSlot(TouchSlot& s, int32_t phase)
{
    s.record.positionDelta = Vector2f(0.0f, 0.0f);
    s.record.timeDelta = 0.0f;
    s.record.tapCount = 0;
    s.record.phase = phase;
    s.pendingPhase = 0;
    s.record.force = 1.0f;
    s.record.maximumPossibleForce = 1.0f;
    s.record.altitudeAngle = 0.0f;
    s.record.azimuth = 0.0f;
}

// True when the event of `t` (phase `p`) belongs to a touch the engine already cancelled: it
// is skipped. A lift or a cancel from the platform ends the wait; a began is a new touch.
bool SkipCancelledUnlifted(const pal::Touch* t, int32_t p)
{
    auto it = std::find_if(g_CancelledUnlifted.begin(), g_CancelledUnlifted.end(),
                           [t](const pal::TouchRef& c) { return c.get() == t; });
    if (it == g_CancelledUnlifted.end())
        return false;
    if (p == kTouchBegan || IsFinished(p))
        g_CancelledUnlifted.erase(it);
    return p != kTouchBegan;
}

void RememberCancelled(const pal::TouchRef& t)
{
    // A touch only this list still holds was let go by the platform (a final cancel) and can
    // never be delivered again: dropped, so a long session's cancels do not push out a finger
    // still held. Bounded: a platform that keeps them all holds at most a slot table's worth.
    std::erase_if(g_CancelledUnlifted, [](const pal::TouchRef& c) { return c.use_count() == 1; });
    if (g_CancelledUnlifted.size() >= size_t(kMaxTouchSlots))
        g_CancelledUnlifted.erase(g_CancelledUnlifted.begin());
    g_CancelledUnlifted.push_back(t);
}

void DefaultSimulateMouse()
{
    if (InputManager* input = GetInputManagerPtr())
        input->SimulateMouseWithTouches(0);
}

TouchInputHooks DefaultHooks()
{
    return TouchInputHooks{&ClearAccelerationEvents, &DefaultSimulateMouse, &PollGameControllers};
}
TouchInputHooks g_Hooks = DefaultHooks();

int32_t HookTouchCount()
{
    return int32_t(g_TouchCount);
}

bool HookGetTouch(int32_t index, Touch& out)
{
    return GetTouch(index, out);
}

int32_t HookActiveTouchCount()
{
    return GetActiveTouchCount();
}
} // namespace touchinput_detail

void ProcessTouchEvents(const pal::TouchSet& touches, const pal::TouchSet& allTouches)
{
    using namespace touchinput_detail;
    const uint32_t stamp = g_EventStamp.load(std::memory_order_relaxed);
    pal::View* mainView = GetAppMainView();
    for (const pal::TouchRef& t : touches)
    {
        if (!t)
            continue;
        pal::View* touchView = t->GetView();
        if (Contains(g_IgnoredViews, touchView))
            continue;
        if (SkipCancelledUnlifted(t.get(), t->Phase()))
            continue;
        TouchSlot* slot = FindOpenSlot(t.get(), stamp);
        if (slot == nullptr)
            slot = TakeFreeSlot(t);
        if (slot == nullptr)
        {
            WriteLogEntry("Out of free touches!", 0, __FILE__, __LINE__, kLogModeError, 0);
            continue;
        }
        TouchSlot& s = *slot;
        const int32_t p = t->Phase();
        if (p == kTouchBegan)
        {
            s.timeStamp = t->Timestamp();
            InitialiseSlot(s, p);
        }
        else if (s.eventStamp < stamp)
            InitialiseSlot(s, p);
        else if (IsFinished(p))
        {
            if (s.record.phase == kTouchBegan)
                s.pendingPhase = p; // the began stays visible this frame
            else
                s.record.phase = p;
        }
        else if (p == kTouchMoved && s.record.phase == kTouchStationary)
            s.record.phase = kTouchMoved;

        const pal::View* v = Contains(g_MainViewMeasuredViews, touchView) && mainView != nullptr ? mainView : touchView;
        if (pal::FeatureVersionAtLeast("9.0"))
            s.record.type = t->Type();
        pal::Point location, previous;
        if (QuarnStylusFeatureEnabled() && IsStylusTouchSupported() && s.record.type == kTouchStylus)
        {
            location = t->PreciseLocationInView(v);
            previous = t->PrecisePreviousLocationInView(v);
            s.record.azimuth = float(t->AzimuthAngleInView(v));
            s.record.altitudeAngle = float(t->AltitudeAngle());
        }
        else
        {
            location = t->LocationInView(v);
            previous = t->PreviousLocationInView(v);
        }
        s.record.position = ToScreenPixels(location, v);
        s.record.viewPosition = Vector2f(float(location.x), float(location.y));
        s.record.positionDelta += s.record.position - ToScreenPixels(previous, v);
        if (pal::FeatureVersionAtLeast("8.0"))
        {
            s.record.majorRadius = float(t->MajorRadius());
            s.record.majorRadiusTolerance = float(t->MajorRadiusTolerance());
        }
        s.record.tapCount = t->TapCount();
        s.record.timeDelta += float(std::max(0.0, t->Timestamp() - s.timeStamp));
        s.timeStamp = t->Timestamp();
        s.eventStamp = stamp;
        if (s.record.type == kTouchStylus || IsForceTouchCapable())
        {
            s.record.force = float(t->Force());
            s.record.maximumPossibleForce = float(t->MaximumPossibleForce());
        }
        s.record.timeDelta = std::max(s.record.timeDelta, 0.0f);
        s.timeStamp = std::max(s.timeStamp, 0.0);
        // A system cancel (a gesture took the finger): a platform that keeps listing the
        // finger must not start it again.
        if (p == kTouchCanceled)
            RememberCancelled(t);
    }

    // Open touches that the event no longer knows were taken away.
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (!s.touch || IsFinished(s.record.phase) || IsFinished(s.pendingPhase))
            continue;
        bool present = false;
        for (const pal::TouchRef& a : allTouches)
            present = present || a.get() == s.touch.get();
        if (!present)
        {
            s.record.phase = kTouchCanceled;
            RememberCancelled(s.touch);
        }
    }
}

void TouchesBegan(const pal::TouchSet& touches, const pal::TouchSet& allTouches)
{
    ProcessTouchEvents(touches, allTouches);
}

void TouchesMoved(const pal::TouchSet& touches, const pal::TouchSet& allTouches)
{
    ProcessTouchEvents(touches, allTouches);
}

void TouchesEnded(const pal::TouchSet& touches, const pal::TouchSet& allTouches)
{
    ProcessTouchEvents(touches, allTouches);
}

void TouchesCancelled(const pal::TouchSet& touches, const pal::TouchSet& allTouches)
{
    ProcessTouchEvents(touches, allTouches);
}

void InstallTouchHandler()
{
    pal::SetTouchHandler([](pal::TouchEventKind kind, const pal::TouchSet& given, const pal::TouchSet& all) {
        // Touches of views that answer them themselves (a movie's cancel view) skip the engine.
        pal::TouchSet touches;
        RouteTouchesToViewResponders(kind, given, all, &touches);
        if (touches.empty())
            return;
        switch (kind)
        {
        case pal::TouchEventKind::kBegan:
            TouchesBegan(touches, all);
            break;
        case pal::TouchEventKind::kMoved:
            TouchesMoved(touches, all);
            break;
        case pal::TouchEventKind::kEnded:
            TouchesEnded(touches, all);
            break;
        case pal::TouchEventKind::kCancelled:
            TouchesCancelled(touches, all);
            break;
        }
    });
}

void UpdateTouchesForFrame()
{
    using namespace touchinput_detail;
    const uint32_t e = g_EventStamp.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (!s.touch || s.eventStamp >= e || IsFinished(s.record.phase) || !IsFinished(s.pendingPhase))
            continue;
        s.record.phase = s.pendingPhase;
        s.pendingPhase = 0;
        s.record.positionDelta = Vector2f(0.0f, 0.0f);
        s.eventStamp = e;
    }
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (!s.touch || s.eventStamp >= e || IsFinished(s.record.phase))
            continue;
        s.record.phase = kTouchStationary;
        s.record.positionDelta = Vector2f(0.0f, 0.0f);
        s.eventStamp = e;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
        if (g_Slots[i].touch)
            g_Frame[count++] = g_Slots[i];
    for (uint32_t i = count; i < g_TouchCount; ++i)
        g_Frame[i].touch.reset(); // the previous frame's references
    g_TouchCount = count;
    g_EventStamp.store(e + 1, std::memory_order_relaxed);

    uint32_t highest = 0;
    for (uint32_t i = 0; i < g_SlotsInUse; ++i)
    {
        TouchSlot& s = g_Slots[i];
        if (!s.touch || IsFinished(s.record.phase))
            s.touch.reset();
        else
            highest = i + 1;
    }
    g_SlotsInUse = highest;

    g_Hooks.simulateMouse();
    g_Hooks.pollGameControllers();
}

void StartTouchInput()
{
    using namespace touchinput_detail;
    g_EventStamp.store(1, std::memory_order_relaxed);
    KeepHeldTouches(1);
    g_Hooks.clearAccelerationBuffer();
}

void ResetTouchInput()
{
    using namespace touchinput_detail;
    ResetSlots();
    g_Hooks.clearAccelerationBuffer();
    StopOrientationNotifications();
}

uint32_t GetTouchCount()
{
    return touchinput_detail::g_TouchCount;
}

bool GetTouch(int32_t index, Touch& out)
{
    using namespace touchinput_detail;
    if (index < 0 || uint32_t(index) >= g_TouchCount)
        return false;
    std::memcpy(&out, &g_Frame[index].record, sizeof(Touch));
    return true;
}

int32_t GetActiveTouchCount()
{
    using namespace touchinput_detail;
    int32_t n = 0;
    for (uint32_t i = 0; i < g_TouchCount; ++i)
    {
        const TouchSlot& f = g_Frame[i];
        if (f.touch && !IsFinished(f.record.phase) && f.record.type != kTouchIndirect)
            ++n;
    }
    return n;
}

uint32_t GetTouchEventStamp()
{
    return touchinput_detail::g_EventStamp.load(std::memory_order_relaxed);
}

void SetViewTouchProcessing(pal::View* view, int32_t mode)
{
    using namespace touchinput_detail;
    RemoveFrom(g_IgnoredViews, view);
    RemoveFrom(g_MainViewMeasuredViews, view);
    if (view == nullptr)
        return;
    if (mode == 0)
        g_IgnoredViews.push_back(view);
    else if (mode == 1)
        g_MainViewMeasuredViews.push_back(view);
}

bool IsForceTouchCapable()
{
    using namespace touchinput_detail;
    // The desktop's screens report no force touch (the trait's capability is never 2).
    if (g_ForceTouchCapable < 0)
        g_ForceTouchCapable = 0;
    return g_ForceTouchCapable != 0;
}

bool IsStylusTouchSupported()
{
    using namespace touchinput_detail;
    if (g_StylusSupported < 0)
        g_StylusSupported = pal::FeatureVersionAtLeast("9.1") && QuarnDeviceSupportsStylus() ? 1 : 0;
    return g_StylusSupported != 0;
}

bool IsTouchPressureSupported()
{
    return IsForceTouchCapable() || IsStylusTouchSupported();
}

bool IsMultiTouchEnabled()
{
    pal::View* view = GetAppMainView();
    return view != nullptr && view->MultipleTouchEnabled();
}

void SetMultiTouchEnabled(bool enabled)
{
    if (pal::View* view = GetAppMainView())
        view->SetMultipleTouchEnabled(enabled);
}

int32_t GetDeviceOrientation()
{
    using namespace touchinput_detail;
    if (!g_OrientationNotificationsRunning)
    {
        pal::BeginGeneratingDeviceOrientationNotifications();
        g_OrientationNotificationsRunning = true;
    }
    return int32_t(pal::GetDeviceOrientation());
}

void StopOrientationNotifications()
{
    using namespace touchinput_detail;
    if (!g_OrientationNotificationsRunning)
        return;
    pal::EndGeneratingDeviceOrientationNotifications();
    g_OrientationNotificationsRunning = false;
}

void InstallTouchMouseEmulationHooks()
{
    MouseEmulationHooks hooks = GetMouseEmulationHooks();
    hooks.getTouchCount = &touchinput_detail::HookTouchCount;
    hooks.getTouch = &touchinput_detail::HookGetTouch;
    hooks.getActiveTouchCount = &touchinput_detail::HookActiveTouchCount;
    hooks.getScreenHeight = [] { return float(GetScreenState().currentHeight); };
    // The GUI event queue's hook stays as its module set it.
    SetMouseEmulationHooks(hooks);
}

TouchInputHooks& GetTouchInputHooks()
{
    return touchinput_detail::g_Hooks;
}

void ResetTouchInputHooks()
{
    touchinput_detail::g_Hooks = touchinput_detail::DefaultHooks();
}
