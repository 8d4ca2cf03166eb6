#pragma once
// Touches: platform touch objects that follow one finger (or the left mouse button) from began
// to ended, and the batches in which they reach the main view's touch handler. The mouse is a
// direct touch (tap count = click count, force 1.0); each finger of a touch screen is a further
// touch of its own. Every touch carries the view that the hit test found where it began.
// Sources: the SDL backend (SdlApplication feeds its mouse and finger events to the tracker)
// and the test backend (ReplayTouchScript). Main thread only.
#include "platform/pal/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class View;
class Window;

enum TouchPhaseCode : int32_t
{
    kTouchPhaseBegan = 0,
    kTouchPhaseMoved = 1,
    kTouchPhaseStationary = 2,
    kTouchPhaseEnded = 3,
    kTouchPhaseCancelled = 4,
};

enum TouchTypeCode : int32_t
{
    kTouchTypeDirect = 0,
    kTouchTypeIndirect = 1,
    kTouchTypeStylus = 2,
};

class Touch
{
public:
    View* GetView() const { return m_View; }
    Window* GetWindow() const { return m_Window; }
    int32_t Phase() const { return m_Phase; }
    double Timestamp() const { return m_Timestamp; }
    int32_t TapCount() const { return m_TapCount; }
    int32_t Type() const { return m_Type; }
    double Force() const { return m_Force; }
    double MaximumPossibleForce() const { return m_MaximumForce; }
    double MajorRadius() const { return m_MajorRadius; }
    double MajorRadiusTolerance() const { return m_MajorRadiusTolerance; }
    double AltitudeAngle() const { return m_AltitudeAngle; }
    double AzimuthAngleInView(const View*) const { return m_Azimuth; }
    // Locations in the view's bounds (points); a view outside the touch's window (or none)
    // gives the window location.
    Point LocationInView(const View* view) const;
    Point PreviousLocationInView(const View* view) const;
    // Desktop pointers have no sub-point precision: the same locations.
    Point PreciseLocationInView(const View* view) const { return LocationInView(view); }
    Point PrecisePreviousLocationInView(const View* view) const { return PreviousLocationInView(view); }
    Point LocationInWindow() const { return m_Location; }

    // Set by the source that tracks the touch.
    void Begin(Window* window, View* view, const Point& inWindow, double time, int32_t tapCount, int32_t type,
               double force);
    void Update(int32_t phase, const Point& inWindow, double time, double force);

private:
    Window* m_Window = nullptr;
    View* m_View = nullptr;
    Point m_Location;
    Point m_PreviousLocation;
    int32_t m_Phase = kTouchPhaseBegan;
    double m_Timestamp = 0.0;
    int32_t m_TapCount = 0;
    int32_t m_Type = kTouchTypeDirect;
    double m_Force = 1.0;
    double m_MaximumForce = 1.0;
    double m_MajorRadius = 0.0;
    double m_MajorRadiusTolerance = 0.0;
    double m_AltitudeAngle = 0.0;
    double m_Azimuth = 0.0;
};

typedef std::shared_ptr<Touch> TouchRef;
typedef std::vector<TouchRef> TouchSet;

enum class TouchEventKind
{
    kBegan,
    kMoved,
    kEnded,
    kCancelled,
};

// The main view's touch methods: the touches of one event and all touches of the event.
typedef std::function<void(TouchEventKind kind, const TouchSet& touches, const TouchSet& allTouches)> TouchHandler;
void SetTouchHandler(TouchHandler handler);

// The deepest visible view under a point of the window (points); the window itself when no
// subview contains it; null when the point is outside the window.
View* HitTest(Window& window, const Point& inWindow);
// The inverse of ConvertToWindow; false when the view is not in a window.
bool ConvertFromWindow(const View& view, const Point& inWindow, Point* inBounds);

// Turns pointer and finger events (window points, seconds on the monotonic clock) into touch
// batches for the handler. Finger identities are the device's; the mouse has its own touch.
class TouchTracker
{
public:
    void PointerDown(Window& window, const Point& inWindow, int32_t clicks, double time);
    void PointerMoved(const Point& inWindow, double time);
    void PointerUp(const Point& inWindow, double time);
    void FingerDown(int64_t finger, Window& window, const Point& inWindow, double pressure, double time);
    void FingerMoved(int64_t finger, const Point& inWindow, double pressure, double time);
    void FingerUp(int64_t finger, const Point& inWindow, double time);
    // Every live touch cancelled (focus lost, window closed).
    void CancelAll(double time);
    size_t LiveTouchCount() const { return m_Live.size(); }

private:
    struct Live
    {
        int64_t key; // -1 the mouse, else the finger
        TouchRef touch;
    };
    void Deliver(TouchEventKind kind, const TouchRef& touch);
    Live* Find(int64_t key);
    void Remove(int64_t key);
    std::vector<Live> m_Live;
};
TouchTracker& GetTouchTracker();

// The test backend: replays a scripted touch file into the tracker, against the window. One
// event a line, blank lines and "#" comments skipped:
//   <time> down <x> <y> [clicks]      the mouse button
//   <time> move <x> <y>
//   <time> up <x> <y>
//   <time> finger-down <id> <x> <y> [pressure]
//   <time> finger-move <id> <x> <y> [pressure]
//   <time> finger-up <id> <x> <y>
//   <time> cancel
//   frame                             calls the frame callback (the test's per-frame step)
// Coordinates are window points. False (and the line in error) on the first bad line; the
// lines before it were replayed.
bool ReplayTouchScript(const std::string& script, Window& window, const std::function<void()>& frame,
                       std::string* error);
// The same from a file; false (error: "cannot read <path>") when it cannot be read.
bool ReplayTouchFile(const std::string& path, Window& window, const std::function<void()>& frame, std::string* error);
} // namespace pal
