// A walk over the input manager's axes as a game's scripts use them, against small models written
// here from what a game expects: a key axis rises toward its key by its sensitivity, falls back to
// 0 by its gravity without crossing it, stays within -1 ... 1 and is a number whatever the stored
// settings; a stick's value is its travel past the dead zone, rescaled to 0 ... 1.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/player/input/InputManager.h"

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

// Mouse and scroll axes: the frame's movement times the rate, whatever the stored rate. A damaged
// settings file's infinite or largest-float rate (or a huge movement times a large rate) reads as
// the largest float of its sign, not an infinity a script's rotation turns into NaN; a NaN rate
// moves nothing.
TEST(InputWalk, MouseAxesAreTheMovementTimesTheRateAndStayFinite)
{
    const struct Row
    {
        const char* label;
        float sensitivity;
        int32_t axis; // 0, 1 the mouse, 2 the wheel's y
        float delta;
        bool invert;
        float expected; // GetAxis
    } kRows[] = {
        {"infinite rate, moved", kInf, 0, 3.0f, false, FLT_MAX},
        {"infinite rate, the wheel back", kInf, 2, -2.0f, false, -FLT_MAX},
        {"-infinite rate, inverted", -kInf, 0, 2.0f, true, FLT_MAX},
        {"largest-float rate", FLT_MAX, 1, 2.0f, false, FLT_MAX},
        {"a huge movement times a large rate", 1e10f, 2, -1e30f, false, -FLT_MAX},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        InputManager input(kMemDefault);
        input.GetAxes().clear();
        InputAxis& axis = input.GetAxes().emplace_back("Look");
        axis.type = InputAxis::kMouseMovement;
        axis.axis = row.axis;
        axis.sensitivity = row.sensitivity;
        axis.invert = row.invert;
        if (row.axis == 2)
            input.SetScrollDelta(0.0f, row.delta);
        else
            input.SetMouseDelta(row.axis == 0 ? row.delta : 0.0f, row.axis == 1 ? row.delta : 0.0f);
        input.ProcessInputWithDeltaTime(1.0f / 60.0f);
        EXPECT_EQ(input.GetAxis("Look"), row.expected);
        EXPECT_EQ(input.GetAxisRaw("Look"), row.expected);
    }
}

} // namespace
} // namespace input_walk_tests_ns
