#pragma once
// The cell scroller's enumerations and the easing curves of its jumps (light: the Lua wrappers
// include it for the enumerations).
#include <cstdint>

namespace VelmoraGame
{
enum class ScrollDirection : int32_t
{
    Vertical = 0,
    Horizontal = 1,
};

enum class ScrollbarMode : int32_t
{
    AutoHide = 0,
    Always = 1,
    Never = 2,
};

enum class CellEdge : int32_t
{
    Before = 0,
    After = 1,
};

enum class ListEnd : int32_t
{
    First = 0,
    Last = 1,
};

enum class TweenType : int32_t
{
    Immediate = 0,
    Linear,
    Spring,
    EaseInQuad,
    EaseOutQuad,
    EaseInOutQuad,
    EaseInCubic,
    EaseOutCubic,
    EaseInOutCubic,
    EaseInQuart,
    EaseOutQuart,
    EaseInOutQuart,
    EaseInQuint,
    EaseOutQuint,
    EaseInOutQuint,
    EaseInSine,
    EaseOutSine,
    EaseInOutSine,
    EaseInExpo,
    EaseOutExpo,
    EaseInOutExpo,
    EaseInCirc,
    EaseOutCirc,
    EaseInOutCirc,
    EaseInBounce,
    EaseOutBounce,
    EaseInOutBounce,
    EaseInBack,
    EaseOutBack,
    EaseInOutBack,
    EaseInElastic,
    EaseOutElastic,
    EaseInOutElastic,
};
constexpr int32_t kTweenTypeCount = 33;

// The value of the curve between s (t = 0) and e (t = 1), single precision. Immediate and types
// outside the table answer s.
float Ease(TweenType type, float s, float e, float t);

} // namespace VelmoraGame
