// A walk over the input manager's axes and the mouse it emulates from touches as a game's scripts
// use them, against small models written here from what a game expects: a key axis rises toward
// its key by its sensitivity, falls back to 0 by its gravity without crossing it, stays within
// -1 ... 1 and is a number whatever the stored settings; a stick's value is its travel past the
// dead zone, rescaled to 0 ... 1; a mouse button a touch pressed is let go when the touch ends.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/player/input/GUIEvent.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/MouseEmulation.h"
#include "engine/player/input/Touch.h"

namespace input_walk_tests_ns
{
namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const int32_t kRight = 275, kLeft = 276;

// The rule for a key axis, in doubles. A rate that is not a positive number moves nothing; an
// infinite one moves all the way in any frame that has time in it.
struct KeyAxisModel
{
    double gravity, sensitivity;
    bool snap, invert;
    double value = 0.0;

    static double Step(double dt, double rate)
    {
        if (!(rate > 0.0) || dt <= 0.0)
            return 0.0;
        return std::isinf(rate) ? std::numeric_limits<double>::infinity() : dt * rate;
    }
    // Answers the value a script reads (with the inversion applied).
    double Frame(bool positive, bool negative, double dt)
    {
        if (positive && !negative)
        {
            if (snap && value < 0.0)
                value = 0.0;
            else
            {
                value += Step(dt, sensitivity);
                if (value < 0.0)
                    value += Step(dt, gravity);
            }
            value = std::min(value, 1.0);
        }
        else if (negative && !positive)
        {
            if (snap && value > 0.0)
                value = 0.0;
            else
            {
                value -= Step(dt, sensitivity);
                if (value > 0.0)
                    value -= Step(dt, gravity);
            }
            value = std::max(value, -1.0);
        }
        else if (!positive && !negative)
        {
            const double fall = Step(dt, gravity);
            value = value > 0.0 ? std::max(value - fall, 0.0) : std::min(value + fall, 0.0);
        }
        return invert ? -value : value;
    }
};

struct KeyPhase
{
    bool right, left;
    float dt;
    int frames;
};

// What a game's frames give an axis: held at 60 fps, released, reversed (snap), both keys, a
// pause menu at time scale 0 with the key held and released, tiny frames, long frames.
const KeyPhase kKeyScript[] = {
    {true, false, 1.0f / 60.0f, 20}, {false, false, 1.0f / 60.0f, 40}, {false, true, 1.0f / 60.0f, 10},
    {true, false, 1.0f / 60.0f, 5},  {true, true, 1.0f / 60.0f, 3},    {false, false, 0.0f, 5},
    {true, false, 0.0f, 5},          {false, false, 1e-6f, 3},         {true, false, 1.0f / 3.0f, 2},
    {false, false, 1.0f / 3.0f, 3},  {false, true, 0.0f, 2},           {false, true, 1.0f / 60.0f, 90},
    {false, false, 1.0f / 60.0f, 150},
};

// Key axes: the stored settings of real axes (the defaults of "Horizontal" and "Fire1", a slow
// analog-feel axis, an inverted one) beside the ones a damaged or hand-edited settings file holds.
TEST(InputWalk, KeyAxesFollowTheModelAndStayNumbersWithinTheirRange)
{
    const struct Row
    {
        const char* label;
        float gravity, sensitivity;
        bool snap, invert;
    } kRows[] = {
        {"Horizontal defaults", 3.0f, 3.0f, true, false},
        {"Fire1 defaults", 1000.0f, 1000.0f, false, false},
        {"slow, no snap", 0.5f, 1.0f, false, false},
        {"inverted", 3.0f, 3.0f, true, true},
        {"no gravity", 0.0f, 2.0f, false, false},
        {"sensitivity NaN", 3.0f, kNaN, true, false},
        {"gravity NaN", kNaN, 3.0f, false, false},
        {"both NaN, inverted", kNaN, kNaN, false, true},
        {"sensitivity negative", 3.0f, -3.0f, false, false},
        {"sensitivity negative, gravity smaller", 1.0f, -3.0f, false, false},
        {"gravity negative", -3.0f, 3.0f, false, false},
        {"sensitivity infinite", 3.0f, kInf, false, false},
        {"gravity infinite", kInf, 3.0f, false, false},
        {"sensitivity -infinite", 3.0f, -kInf, true, false},
        {"largest floats", FLT_MAX, FLT_MAX, false, false},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        InputManager input(kMemDefault);
        input.GetAxes().clear();
        InputAxis& axis = input.GetAxes().emplace_back("Walk");
        axis.m_PositiveKey = kRight;
        axis.m_NegativeKey = kLeft;
        axis.gravity = row.gravity;
        axis.sensitivity = row.sensitivity;
        axis.snap = row.snap;
        axis.invert = row.invert;
        KeyAxisModel model{double(row.gravity), double(row.sensitivity), row.snap, row.invert};
        int frame = 0, wrong = 0;
        for (const KeyPhase& phase : kKeyScript)
            for (int f = 0; f < phase.frames; ++f, ++frame)
            {
                input.SetKeyState(kRight, phase.right);
                input.SetKeyState(kLeft, phase.left);
                input.ProcessInputWithDeltaTime(phase.dt);
                const double expected = model.Frame(phase.right, phase.left, double(phase.dt));
                const float got = input.GetAxis("Walk");
                const float raw = input.GetAxisRaw("Walk");
                const float expectedRaw = float(phase.right == phase.left ? 0 : phase.right ? 1 : -1) *
                                          (row.invert ? -1.0f : 1.0f);
                if (!(std::fabs(double(got) - expected) <= 1e-5) || raw != expectedRaw)
                {
                    if (++wrong <= 3)
                        ADD_FAILURE() << "frame " << frame << ": value " << got << " raw " << raw << ", model "
                                      << expected << " raw " << expectedRaw;
                }
                input.NewInputFrame();
            }
        EXPECT_EQ(wrong, 0) << "of " << frame << " frames";
        // The script ends released for 2.5 s: every axis with a gravity is back at rest.
        if (row.gravity > 0.0f)
        {
            EXPECT_EQ(input.GetAxis("Walk"), 0.0f);
        }
    }
}

// The stick's rule, in doubles: sensitivity NaN moves nothing; travel at or past full reads full;
// inside the dead zone (NaN or negative: none; 1 or more: all but full travel) reads 0.
double StickModel(double raw, double sensitivity, double dead, bool invert)
{
    if (std::isnan(sensitivity))
        sensitivity = 0.0;
    double d = raw * sensitivity;
    double v;
    if (std::isnan(d))
        v = 0.0;
    else if (d >= 1.0)
        v = 1.0;
    else if (d <= -1.0)
        v = -1.0;
    else
    {
        const double zone = dead > 0.0 ? dead : 0.0;
        if (zone >= 1.0 || std::fabs(d) < zone)
            v = 0.0;
        else
            v = (d < 0.0 ? -1.0 : 1.0) * (std::fabs(d) - zone) / (1.0 - zone);
    }
    return invert ? -v : v;
}

// Joystick axes: the default stick settings and a pad's travel across its range (also the NaN
// and infinities a driver or a sensor fusion hands over), beside damaged dead zones and rates.
TEST(InputWalk, JoystickAxesAreTheTravelPastTheDeadZone)
{
    const struct Row
    {
        const char* label;
        float dead, sensitivity;
        bool invert;
    } kRows[] = {
        {"Horizontal defaults", 0.19f, 1.0f, false}, {"Vertical defaults", 0.19f, 1.0f, true},
        {"no dead zone", 0.0f, 1.0f, false},         {"doubled rate", 0.19f, 2.0f, false},
        {"inverting rate", 0.19f, -1.0f, false},     {"dead zone 1", 1.0f, 1.0f, false},
        {"dead zone 1.5", 1.5f, 1.0f, false},        {"dead zone NaN", kNaN, 1.0f, false},
        {"dead zone negative", -0.5f, 1.0f, false},  {"dead zone infinite", kInf, 1.0f, false},
        {"sensitivity NaN", 0.19f, kNaN, false},     {"sensitivity infinite", 0.19f, kInf, false},
        {"sensitivity 0", 0.19f, 0.0f, true},
    };
    const float kTravel[] = {-2.0f, -1.0f,  -0.999f, -0.5f, -0.19f, -0.1f, 0.0f, 0.1f, 0.19f,
                             0.2f,  0.5f,   0.999f,  1.0f,  1.5f,   kNaN,  kInf, -kInf};
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        InputManager input(kMemDefault);
        input.GetAxes().clear();
        InputAxis& axis = input.GetAxes().emplace_back("Steer");
        axis.type = InputAxis::kJoystickAxis;
        axis.joyNum = 2;
        axis.axis = 3;
        axis.dead = row.dead;
        axis.sensitivity = row.sensitivity;
        axis.invert = row.invert;
        for (float raw : kTravel)
        {
            input.SetJoystickAxis(2, 3, raw);
            input.ProcessInputWithDeltaTime(1.0f / 60.0f);
            const double expected = StickModel(double(raw), double(row.sensitivity), double(row.dead), row.invert);
            const float got = input.GetAxis("Steer");
            EXPECT_NEAR(double(got), expected, 1e-6) << "travel " << raw;
            input.NewInputFrame();
        }
    }
}

// The frame's touch list as the touch module publishes it.
std::vector<Touch> s_Touches;
std::vector<GUIEvent> s_Events;

int32_t TouchCount()
{
    return int32_t(s_Touches.size());
}
bool GetTouch(int32_t index, Touch& out)
{
    if (index < 0 || index >= int32_t(s_Touches.size()))
        return false;
    out = s_Touches[size_t(index)];
    return true;
}
int32_t ActiveCount()
{
    int32_t n = 0;
    for (const Touch& t : s_Touches)
        if (t.phase != kTouchEnded && t.phase != kTouchCanceled && t.type != kTouchIndirect)
            ++n;
    return n;
}

// One frame of a script: its touches (each finger's phase), then what the script sets before
// reading: the emulation switched on (1), off (0) or left (-1).
struct TouchFrame
{
    std::vector<int32_t> phases;
    int switchTo;
};

class InputWalkTouches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Touches.clear();
        s_Events.clear();
        ResetMouseEmulationState();
        MouseEmulationHooks hooks;
        hooks.getTouchCount = TouchCount;
        hooks.getTouch = GetTouch;
        hooks.getActiveTouchCount = ActiveCount;
        hooks.getScreenHeight = [] { return 800.0f; };
        hooks.queueGUIEvent = [](const GUIEvent& e) { s_Events.push_back(e); };
        SetMouseEmulationHooks(hooks);
    }
    void TearDown() override
    {
        SetMouseEmulationHooks(MouseEmulationHooks());
        ResetMouseEmulationState();
        s_Touches.clear();
    }
};

// Mouse buttons from touches while a script turns the emulation off and on (a menu that reads
// touches itself, then hands back): a button the emulation pressed goes up when its finger
// lifts, whether or not the emulation is still on; one it never pressed is never touched.
TEST_F(InputWalkTouches, AButtonTheEmulationPressedIsLetGoWhenItsTouchEnds)
{
    const int32_t B = kTouchBegan, M = kTouchMoved, S = kTouchStationary, E = kTouchEnded, C = kTouchCanceled;
    const struct Row
    {
        const char* label;
        std::vector<TouchFrame> frames;
        // Per frame: buttons 0 and 1 held as a script reads them (GetMouseButton).
        std::vector<std::vector<bool>> held;
    } kRows[] = {
        {"on throughout: tap", {{{B}, -1}, {{S}, -1}, {{E}, -1}, {{}, -1}}, {{1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off before the touch", {{{}, 0}, {{B}, -1}, {{E}, -1}, {{}, -1}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"off during the touch", {{{B}, -1}, {{M}, 0}, {{M}, -1}, {{E}, -1}, {{}, -1}},
         {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during, cancelled", {{{B}, -1}, {{S}, 0}, {{C}, -1}, {{}, -1}}, {{1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during two fingers", {{{B, B}, -1}, {{S, S}, 0}, {{S, E}, -1}, {{E}, -1}, {{}, -1}},
         {{1, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0}}},
        {"off, then on again while held", {{{B}, -1}, {{S}, 0}, {{S}, 1}, {{E}, -1}, {{}, -1}},
         {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during, the touch ends in the same frame", {{{B}, -1}, {{E}, 0}, {{}, -1}}, {{1, 0}, {0, 0}, {0, 0}}},
        {"on during a touch", {{{}, 0}, {{B}, -1}, {{S}, 1}, {{S}, -1}, {{E}, -1}, {{}, -1}},
         {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        ResetMouseEmulationState();
        InputManager input(kMemDefault);
        ASSERT_EQ(row.frames.size(), row.held.size());
        for (size_t f = 0; f < row.frames.size(); ++f)
        {
            const TouchFrame& frame = row.frames[f];
            s_Touches.clear();
            for (size_t i = 0; i < frame.phases.size(); ++i)
            {
                Touch t{};
                t.touchId = int32_t(i);
                t.position = Vector2f(100.0f + 50.0f * float(i), 200.0f + float(f));
                t.phase = frame.phases[i];
                t.tapCount = 1;
                s_Touches.push_back(t);
            }
            // The platform's touch update runs before the player loop; the script then sets the
            // flag and reads; the next frame's emulation obeys it.
            input.SimulateMouseWithTouches(0);
            input.ProcessInputWithDeltaTime(1.0f / 60.0f);
            if (frame.switchTo >= 0)
                input.SetSimulateMouseWithTouches(frame.switchTo == 1);
            // A script that switched the emulation off reads on; the buttons answer next frame.
            for (int b = 0; b < 2; ++b)
            {
                EXPECT_EQ(input.GetMouseButton(b), bool(row.held[f][size_t(b)])) << "frame " << f << " button " << b;
            }
            input.NewInputFrame();
        }
        // Whatever happened, no finger is down at the end: nothing is held, "Fire1" is at rest.
        EXPECT_FALSE(input.GetAnyKey());
        EXPECT_FALSE(input.GetButton("Fire1"));
    }
}
} // namespace
} // namespace input_walk_tests_ns
