#pragma once
// The touch-gesture kit: per-finger touch start, held, up and cancel events, swipes past 10
// pixels, the single tap (up within 0.3 s without passing them) and the two-finger pinch (the
// change of the distance between the first two fingers since the last frame), from one frame of
// finger samples at a time. Main thread only.
#include <cstdint>
#include <functional>

namespace gesture
{
struct Gesture
{
    int32_t fingerIndex = 0;
    float startX = 0;
    float startY = 0;
    float x = 0;
    float y = 0;
    // Seconds since the finger began.
    float actionTime = 0;
    // The finger's movement since its previous frame.
    float deltaX = 0;
    float deltaY = 0;
    // Pinch only: the change of the two fingers' distance since the previous frame (apart: > 0).
    float deltaPinch = 0;
};

enum class Event : int32_t
{
    TouchStart = 0,
    TouchDown,
    TouchUp,
    SwipeStart,
    Swipe,
    SwipeEnd,
    Cancel,
    SimpleTap,
    Pinch,
    Count,
};

enum class Phase : int32_t
{
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4,
};

struct FingerSample
{
    int32_t fingerId = 0;
    float x = 0;
    float y = 0;
    Phase phase = Phase::Began;
};

class EasyTouch
{
public:
    typedef std::function<void(const Gesture&)> Handler;
    static constexpr float kSwipeDistance = 10.0f;
    static constexpr double kTapTime = 0.3;

    // Subscribes a handler to one event; the token removes it.
    static int32_t On(Event event, Handler handler);
    static void Off(int32_t token);
    // One frame of the platform's fingers at the time given (seconds).
    static void Feed(const FingerSample* samples, int32_t count, double time);
    // Forgets every finger (a cancel for each live one) and keeps the handlers.
    static void CancelAll(double time);
    // Forgets fingers and handlers (tests).
    static void Reset();
    static int32_t LiveFingers();
};
} // namespace gesture
