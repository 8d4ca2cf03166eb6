// The controls walk: sliders, scrollbars and scroll rects as a game's scripts set them, held to
// small models of their documented rules written here on their own (clamping into the range,
// whole numbers with halves to even, scrollbar steps, handle and fill anchors along each
// direction, the scroll view's normalized position over a list of thousands of rows), and the
// hostile values a script or a damaged file hands them.
#include <gtest/gtest.h>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/Tweens.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace controlswalk
{
using controlstest::ControlsWorld;
using QuarnEngine::Vector2;
using UIControls::ScrollRect;
using UIControls::Scrollbar;
using UIControls::Slider;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

GameObject* StretchedChild(ControlsWorld& w, const char* name, GameObject* parent)
{
    GameObject* go = w.ui.MakeUIObject(name, parent);
    QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(go);
    r->set_anchorMin(Vector2(0, 0));
    r->set_anchorMax(Vector2(1, 1));
    r->set_sizeDelta(Vector2(0, 0));
    r->set_anchoredPosition(Vector2(0, 0));
    return go;
}

std::string Heard(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "value:%g", double(v));
    return text;
}

// The rules, in doubles. A value is clamped into [min, max]; with whole numbers it is rounded,
// halves to even. The normalized value is its place in the range (0 for an empty range).
struct SliderModel
{
    double min = 0, max = 1;
    bool whole = false;
    double value = 0;
    double Clamp(double v) const
    {
        if (v < min)
            v = min;
        if (v > max)
            v = max;
        return whole ? std::nearbyint(v) : v;
    }
    double Normalized() const
    {
        if (std::fabs(max - min) <= 1e-6 * std::max(1.0, std::fabs(max)))
            return 0;
        const double t = (value - min) / (max - min);
        return t < 0 ? 0 : (t > 1 ? 1 : t);
    }
};

bool Finite(Vector2 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

class ControlsWalk : public ::testing::Test
{
protected:
    // A 100 x 20 slider with a stretched fill and a 10-wide handle in stretched areas.
    Slider* MakeSlider(GameObject* canvas, float y)
    {
        GameObject* go = nullptr;
        Slider* s = w.MakeControl<Slider>("slider", canvas, 100, y, 100, 20, &go);
        GameObject* fillArea = StretchedChild(w, "fillArea", go);
        s->m_FillRect = uicoretest::UIWorld::RectOf(StretchedChild(w, "fill", fillArea));
        GameObject* handleArea = StretchedChild(w, "handleArea", go);
        GameObject* handle = StretchedChild(w, "handle", handleArea);
        uicoretest::UIWorld::RectOf(handle)->set_sizeDelta(Vector2(10, 0));
        s->m_HandleRect = uicoretest::UIWorld::RectOf(handle);
        return s;
    }
    Scrollbar* MakeBar(GameObject* canvas, float y)
    {
        GameObject* go = nullptr;
        Scrollbar* b = w.MakeControl<Scrollbar>("bar", canvas, 100, y, 100, 20, &go);
        GameObject* area = StretchedChild(w, "area", go);
        b->m_HandleRect = uicoretest::UIWorld::RectOf(StretchedChild(w, "handle", area));
        return b;
    }
    ControlsWorld w;
};

const float kSliderValues[] = {-1e30f, -10.5f, -10, -3.5f, -2.5f, -0.5f, 0, 0.25f, 0.5f, 1, 1.5f, 2.5f,
                               3.5f,   7.25f,  10,  10.5f, 999,   1000, 1e30f, -kInf, kInf, 0.5f};
} // namespace controlswalk

using namespace controlswalk;

// Every direction, whole numbers or not, four ranges (one empty), the values a script sets in
// turn: the stored value, the event (only on a change, carrying the new value), the normalized
// value and the fill and handle anchors along the direction's axis, as the model.
TEST_F(ControlsWalk, SliderValuesAreTheClampAndRoundModel)
{
    ASSERT_EQ(FE_TONEAREST, std::fegetround());
    GameObject* canvas = w.MakeOverlayCanvas();
    Slider* s = MakeSlider(canvas, 50);
    canvas->Activate();
    s->GetOnValueChanged()->AddListener(controlstest::FloatListener());
    w.Frame();
    struct Range
    {
        float min, max;
    } ranges[] = {{0, 1}, {-10, 10}, {0, 1000}, {2.5f, 2.5f}};
    int rows = 0, failures = 0;
    for (int32_t direction = 0; direction < 4; ++direction)
        for (bool whole : {false, true})
            for (const Range& r : ranges)
            {
                s->SetDirection(direction);
                s->SetWholeNumbers(false);
                s->SetMinValue(-kInf);
                s->SetMaxValue(kInf);
                s->SetValue(0);
                s->SetMinValue(r.min);
                s->SetMaxValue(r.max);
                s->SetWholeNumbers(whole);
                SliderModel m;
                m.min = r.min, m.max = r.max, m.whole = whole;
                m.value = m.Clamp(0);
                controlstest::Heard().clear();
                for (float v : kSliderValues)
                {
                    ++rows;
                    const double before = m.value;
                    m.value = m.Clamp(v);
                    s->SetValue(v);
                    const std::string expectHeard = m.value != before ? Heard(float(m.value)) : std::string();
                    const std::string heard = controlstest::HeardText();
                    controlstest::Heard().clear();
                    const int32_t axis = direction < 2 ? 0 : 1;
                    const bool reversed = direction == 1 || direction == 3;
                    const double n = m.Normalized();
                    const Vector2 fmin = s->m_FillRect->get_anchorMin(), fmax = s->m_FillRect->get_anchorMax();
                    const Vector2 hmin = s->m_HandleRect->get_anchorMin();
                    const float fillStart = axis == 0 ? fmin.x : fmin.y, fillEnd = axis == 0 ? fmax.x : fmax.y;
                    const float handleAt = axis == 0 ? hmin.x : hmin.y;
                    const bool ok = s->GetValue() == float(m.value) && heard == expectHeard &&
                                    std::fabs(s->GetNormalizedValue() - n) < 1e-6 &&
                                    std::fabs(fillStart - (reversed ? 1 - n : 0)) < 1e-6 &&
                                    std::fabs(fillEnd - (reversed ? 1 : n)) < 1e-6 &&
                                    std::fabs(handleAt - (reversed ? 1 - n : n)) < 1e-6;
                    if (!ok && ++failures <= 10)
                    {
                        ADD_FAILURE() << "direction " << direction << " whole " << whole << " range " << r.min
                                      << ".." << r.max << " set " << v << ": value " << s->GetValue() << " (model "
                                      << m.value << "), heard '" << heard << "' (model '" << expectHeard
                                      << "'), normalized " << s->GetNormalizedValue() << " (model " << n << ")";
                    }
                }
            }
    EXPECT_EQ(0, failures) << "of " << rows;
}

// Every direction, steps 0 (none), 1, 2, 5 and 11, sizes 0, 0.2 and 1, the same values in turn:
// the stored value clamped to 0..1, the reported value snapped to the steps (halves to even), the
// event when the raw stored value before differs from the snapped value after (so a value between
// steps tells its step again), the handle's anchors spanning the size at the snapped value.
TEST_F(ControlsWalk, ScrollbarValuesAreTheClampAndStepModel)
{
    GameObject* canvas = w.MakeOverlayCanvas();
    Scrollbar* b = MakeBar(canvas, 50);
    canvas->Activate();
    b->GetOnValueChanged()->AddListener(controlstest::FloatListener());
    w.Frame();
    const float values[] = {-1, 0, 0.1f, 0.125f, 0.3f, 0.5f, 0.62f, 0.875f, 1, 2, -kInf, kInf, 0.45f, 1e-7f};
    int rows = 0, failures = 0;
    for (int32_t direction = 0; direction < 4; ++direction)
        for (int32_t steps : {0, 1, 2, 5, 11})
            for (float size : {0.0f, 0.2f, 1.0f})
            {
                b->SetDirection(direction);
                b->SetNumberOfSteps(0);
                b->SetValue(0);
                b->SetSize(size);
                b->SetNumberOfSteps(steps);
                controlstest::Heard().clear();
                // In floats, as the control stores and snaps: the event compares them exactly.
                float stored = 0;
                auto reported = [&](float v) {
                    return steps > 1 ? std::nearbyint(v * float(steps - 1)) / float(steps - 1) : v;
                };
                for (float v : values)
                {
                    ++rows;
                    // The raw stored value before against the snapped one after.
                    const float before = stored;
                    stored = v < 0 ? 0 : (v > 1 ? 1 : v);
                    const float value = reported(stored);
                    b->SetValue(v);
                    const std::string expectHeard = value != before ? Heard(float(value)) : std::string();
                    const std::string heard = controlstest::HeardText();
                    controlstest::Heard().clear();
                    const int32_t axis = direction < 2 ? 0 : 1;
                    const bool reversed = direction == 1 || direction == 3;
                    const double movement = value * (1 - size);
                    const double lo = reversed ? 1 - movement - size : movement;
                    const double hi = reversed ? 1 - movement : movement + size;
                    const Vector2 hmin = b->m_HandleRect->get_anchorMin(), hmax = b->m_HandleRect->get_anchorMax();
                    const float gotLo = axis == 0 ? hmin.x : hmin.y, gotHi = axis == 0 ? hmax.x : hmax.y;
                    const bool ok = std::fabs(b->GetValue() - value) < 1e-6 && heard == expectHeard &&
                                    std::fabs(gotLo - lo) < 1e-6 && std::fabs(gotHi - hi) < 1e-6;
                    if (!ok && ++failures <= 10)
                    {
                        ADD_FAILURE() << "direction " << direction << " steps " << steps << " size " << size
                                      << " set " << v << ": value " << b->GetValue() << " (model " << value
                                      << "), heard '" << heard << "' (model '" << expectHeard << "'), handle "
                                      << gotLo << ".." << gotHi << " (model " << lo << ".." << hi << ")";
                    }
                }
            }
    EXPECT_EQ(0, failures) << "of " << rows;
}

// The values a script's arithmetic (0/0) or a damaged scene file hands a slider or scrollbar.
// Rule: a NaN value counts as the range's start (a NaN size as 0), so the stored value, the value
// a listener hears and the anchors stay numbers; a NaN bound leaves the value and anchors finite.
TEST_F(ControlsWalk, NaNValuesCountAsTheRangeStart)
{
    GameObject* canvas = w.MakeOverlayCanvas();
    Slider* s = MakeSlider(canvas, 30);
    Scrollbar* b = MakeBar(canvas, 70);
    canvas->Activate();
    s->GetOnValueChanged()->AddListener(controlstest::FloatListener());
    b->GetOnValueChanged()->AddListener(controlstest::FloatListener());
    w.Frame();
    struct Row
    {
        const char* name;
        void (*act)(Slider*, Scrollbar*);
        float sliderValue, barValue;
    } rows[] = {
        {"slider SetValue(NaN)", [](Slider* sl, Scrollbar*) { sl->SetValue(kNaN); }, -2, 0.5f},
        {"slider SetNormalizedValue(NaN)", [](Slider* sl, Scrollbar*) { sl->SetNormalizedValue(kNaN); }, -2, 0.5f},
        {"slider stored NaN, re-enabled",
         [](Slider* sl, Scrollbar*) {
             sl->m_Value = kNaN;
             sl->OnDisable();
             sl->OnEnable();
         },
         -2, 0.5f},
        {"slider SetMinValue(NaN)", [](Slider* sl, Scrollbar*) { sl->SetMinValue(kNaN); }, 3, 0.5f},
        {"slider SetMaxValue(NaN)", [](Slider* sl, Scrollbar*) { sl->SetMaxValue(kNaN); }, 3, 0.5f},
        {"slider SetMinValue(NaN) then SetValue(NaN)",
         [](Slider* sl, Scrollbar*) {
             sl->SetMinValue(kNaN);
             sl->SetValue(kNaN);
         },
         0, 0.5f},
        {"bar SetValue(NaN)", [](Slider*, Scrollbar* sb) { sb->SetValue(kNaN); }, 3, 0},
        {"bar SetSize(NaN)", [](Slider*, Scrollbar* sb) { sb->SetSize(kNaN); }, 3, 0.5f},
        {"bar stored NaN value and size, re-enabled",
         [](Slider*, Scrollbar* sb) {
             sb->m_Value = kNaN;
             sb->m_Size = kNaN;
             sb->OnDisable();
             sb->OnEnable();
         },
         3, 0},
    };
    for (const Row& row : rows)
    {
        s->SetMinValue(-2);
        s->SetMaxValue(8);
        s->SetValue(3);
        b->SetSize(0.2f);
        b->SetValue(0.5f);
        controlstest::Heard().clear();
        row.act(s, b);
        const bool sliderFinite = std::isfinite(s->GetValue()) && std::isfinite(s->GetNormalizedValue()) &&
                                  Finite(s->m_FillRect->get_anchorMin()) && Finite(s->m_FillRect->get_anchorMax()) &&
                                  Finite(s->m_HandleRect->get_anchorMin());
        const bool barFinite = std::isfinite(b->GetValue()) && std::isfinite(b->GetSize()) &&
                               Finite(b->m_HandleRect->get_anchorMin()) && Finite(b->m_HandleRect->get_anchorMax());
        EXPECT_TRUE(sliderFinite && barFinite) << row.name << ": slider " << s->GetValue() << " normalized "
                                               << s->GetNormalizedValue() << ", bar " << b->GetValue() << " size "
                                               << b->GetSize();
        EXPECT_EQ(row.sliderValue, s->GetValue()) << row.name;
        EXPECT_EQ(row.barValue, b->GetValue()) << row.name;
        EXPECT_EQ(std::string::npos, controlstest::HeardText().find("nan")) << row.name << ": "
                                                                             << controlstest::HeardText();
    }
}

namespace controlswalk
{
float g_WalkDt = 0.02f;
float WalkDelta()
{
    return g_WalkDt;
}

// A 200 x 100 scroll view over a content of `rows` rows of 20, pinned to the view's top-left.
class ScrollWalk : public ControlsWalk
{
protected:
    void TearDown() override { UICore::TweenClock::unscaledDeltaTime = saved; }
    void Build(int rows, int32_t mode)
    {
        canvas = w.MakeOverlayCanvas();
        GameObject* scrollGo = w.MakeGraphic("scroll", canvas, 100, 50, 200, 100);
        GameObject* viewport = StretchedChild(w, "viewport", scrollGo);
        content = w.ui.MakeUIObject("content", viewport);
        QuarnEngine::RectTransform* c = uicoretest::UIWorld::RectOf(content);
        c->set_anchorMin(Vector2(0, 1));
        c->set_anchorMax(Vector2(0, 1));
        c->set_pivot(Vector2(0, 1));
        c->set_sizeDelta(Vector2(400, 20.0f * float(rows)));
        c->set_anchoredPosition(Vector2(0, 0));
        scroll = w.Add<ScrollRect>(scrollGo);
        scroll->SetContent(c);
        scroll->m_ViewportRect = uicoretest::UIWorld::RectOf(viewport);
        scroll->SetBoundsMode(mode);
        canvas->Activate();
        w.Frame();
        if (!hooked)
            saved = UICore::TweenClock::unscaledDeltaTime;
        hooked = true;
        UICore::TweenClock::unscaledDeltaTime = &WalkDelta;
    }
    Vector2 Anchored() { return uicoretest::UIWorld::RectOf(content)->get_anchoredPosition(); }
    GameObject* canvas = nullptr;
    GameObject* content = nullptr;
    ScrollRect* scroll = nullptr;
    float (*saved)() = UICore::TweenClock::unscaledDeltaTime;
    bool hooked = false;
};
} // namespace controlswalk

// A list of 5000 rows (100 000 tall, 400 wide) in a 200 x 100 view: every normalized position a
// script sets on either axis lands the content where the model puts it (x = -t * 200 hidden,
// y = (1 - t) * 99 900 hidden from the top) and reads back as t after a frame of the clamped view.
TEST_F(ScrollWalk, NormalizedPositionsOverThousandsOfRowsAreTheModel)
{
    Build(5000, UIControls::kScrollClamped);
    const double hiddenX = 200, hiddenY = 20.0 * 5000 - 100;
    int failures = 0;
    for (int i = 0; i <= 200; ++i)
    {
        const float t = float(i) / 200.0f;
        scroll->SetNormalizedPosition(Vector2(t, 1 - t));
        w.Frame();
        const Vector2 at = Anchored();
        const bool ok = std::fabs(at.x - (-t * hiddenX)) < 0.02 && std::fabs(at.y - (t * hiddenY)) < 0.02 &&
                        std::fabs(scroll->GetNormalizedX() - t) < 1e-4 &&
                        std::fabs(scroll->GetNormalizedY() - (1 - t)) < 1e-4;
        if (!ok && ++failures <= 5)
        {
            ADD_FAILURE() << "t " << t << ": content at " << at.x << ", " << at.y << " (model " << -t * hiddenX
                          << ", " << t * hiddenY << "), normalized " << scroll->GetNormalizedX() << ", "
                          << scroll->GetNormalizedY();
        }
    }
    EXPECT_EQ(0, failures);
}

// The values a script hands a scroll view: a non-finite normalized position on either axis and a
// non-finite velocity, in each bounds mode, then frames. Rule: the content stays where it was (a
// NaN or infinite place is no place to scroll to) and finite, the velocity finite.
TEST_F(ScrollWalk, NonFinitePositionsAndVelocitiesLeaveTheContentInPlace)
{
    struct Row
    {
        const char* name;
        Vector2 normalized;
        Vector2 velocity;
        bool setVelocity;
    } rows[] = {
        {"normalized (NaN, 0.75)", {kNaN, 0.75f}, {0, 0}, false},
        {"normalized (0.25, NaN)", {0.25f, kNaN}, {0, 0}, false},
        {"normalized (inf, 0.75)", {kInf, 0.75f}, {0, 0}, false},
        {"normalized (0.25, -inf)", {0.25f, -kInf}, {0, 0}, false},
        {"velocity (NaN, 0)", {0, 0}, {kNaN, 0}, true},
        {"velocity (0, inf)", {0, 0}, {0, kInf}, true},
        {"velocity (-inf, NaN)", {0, 0}, {-kInf, kNaN}, true},
    };
    for (int32_t mode : {UIControls::kScrollFree, UIControls::kScrollElastic, UIControls::kScrollClamped})
        for (const Row& row : rows)
        {
            // Each row on a view of its own (the earlier ones stay still beside it).
            Build(50, mode);
            scroll->SetNormalizedPosition(Vector2(0.25f, 0.75f));
            w.Frame();
            const Vector2 before = Anchored();
            if (row.setVelocity)
                scroll->SetVelocity(row.velocity);
            else
                scroll->SetNormalizedPosition(row.normalized);
            for (int f = 0; f < 5; ++f)
                w.Frame();
            const Vector2 at = Anchored();
            EXPECT_TRUE(Finite(at) && Finite(scroll->GetVelocity()))
                << row.name << " mode " << mode << ": content at " << at.x << ", " << at.y << ", velocity "
                << scroll->GetVelocity().x << ", " << scroll->GetVelocity().y;
            EXPECT_TRUE(std::fabs(at.x - before.x) < 0.02f && std::fabs(at.y - before.y) < 0.02f)
                << row.name << " mode " << mode << ": moved from " << before.x << ", " << before.y << " to " << at.x
                << ", " << at.y;
        }
}

namespace controlswalk
{
// The group rules as written for the toggle, on plain flags: setting a toggle's value to what it
// holds does nothing; otherwise it takes the value, and when it is in an active group and is now
// on, or nothing in the group is on and switch-off is not allowed, it is on and every other
// member is set off (each telling its listeners in member order) before it tells its own.
struct GroupModel
{
    std::vector<bool> on;
    bool allowOff = false;
    std::vector<std::string> heard;
    bool AnyOn() const
    {
        for (bool b : on)
            if (b)
                return true;
        return false;
    }
    void Apply(size_t i, bool value)
    {
        if (on[i] == value)
            return;
        on[i] = value;
        if (on[i] || (!AnyOn() && !allowOff))
        {
            on[i] = true;
            for (size_t j = 0; j < on.size(); ++j)
                if (j != i)
                    Apply(j, false);
        }
        heard.push_back(std::string("toggle:") + char('a' + i) + ":" + (on[i] ? "1" : "0"));
    }
    void AllOff()
    {
        const bool saved = allowOff;
        allowOff = true;
        for (size_t j = 0; j < on.size(); ++j)
            Apply(j, false);
        allowOff = saved;
    }
};
} // namespace controlswalk

// Five toggles in a group, with and without switch-off: 400 operations a script and a player make
// in a hashed order (set on, set off, click, all off, switch-off flipped in between), each
// compared with the model: every member's value and the listeners' events in their order.
TEST_F(ControlsWalk, ToggleGroupsKeepTheExclusivityModel)
{
    for (bool allowOff : {false, true})
    {
        GameObject* canvas = w.MakeOverlayCanvas();
        GameObject* groupGo = w.ui.MakeUIObject("group", canvas);
        UIControls::ToggleGroup* group = w.Add<UIControls::ToggleGroup>(groupGo);
        group->SetAllowSwitchOff(allowOff);
        std::vector<UIControls::Toggle*> toggles;
        for (int i = 0; i < 5; ++i)
        {
            const char name[2] = {char('a' + i), 0};
            UIControls::Toggle* t = w.MakeControl<UIControls::Toggle>(name, canvas, 20.0f + 35.0f * float(i), 50, 20, 20);
            t->GetOnValueChanged()->AddListener(controlstest::BoolListener(name));
            t->m_Group = managed::Ref<UIControls::ToggleGroup>(group);
            toggles.push_back(t);
        }
        canvas->Activate();
        w.Frame();
        GroupModel m;
        m.allowOff = allowOff;
        for (UIControls::Toggle* t : toggles)
            m.on.push_back(t->GetIsOn());
        controlstest::Heard().clear();
        uint32_t h = 2166136261u;
        int failures = 0;
        for (int op = 0; op < 400; ++op)
        {
            h = (h ^ uint32_t(op)) * 16777619u;
            const size_t i = (h >> 8) % 5;
            const uint32_t kind = (h >> 16) % 10;
            std::string what;
            if (kind < 3)
            {
                what = "set on";
                toggles[i]->SetIsOn(true);
                m.Apply(i, true);
            }
            else if (kind < 6)
            {
                what = "set off";
                toggles[i]->SetIsOn(false);
                m.Apply(i, false);
            }
            else if (kind < 9)
            {
                what = "click";
                toggles[i]->OnPointerClick(w.Pointer().Get());
                m.Apply(i, !m.on[i]);
            }
            else if ((h >> 24) % 2 == 0)
            {
                what = "all off";
                group->SetAllTogglesOff();
                m.AllOff();
            }
            else
            {
                what = "switch-off flipped";
                m.allowOff = !m.allowOff;
                group->SetAllowSwitchOff(m.allowOff);
            }
            std::string model;
            for (const std::string& s : m.heard)
                model += (model.empty() ? "" : " ") + s;
            m.heard.clear();
            std::string values, modelValues;
            for (size_t j = 0; j < 5; ++j)
            {
                values += toggles[j]->GetIsOn() ? '1' : '0';
                modelValues += m.on[j] ? '1' : '0';
            }
            const std::string heard = controlstest::HeardText();
            controlstest::Heard().clear();
            if ((heard != model || values != modelValues) && ++failures <= 8)
            {
                ADD_FAILURE() << "switch-off " << allowOff << ", operation " << op << " (" << what << " " << char('a' + i)
                              << "): values " << values << " (model " << modelValues << "), heard '" << heard
                              << "' (model '" << model << "')";
            }
        }
        EXPECT_EQ(0, failures) << "switch-off " << allowOff;
    }
}

// Fourteen buttons at hashed places and sizes over the 200 x 100 screen (overlapping, one not
// interactable, one with navigation off, one placed at NaN), each with a hashed navigation mode
// (off, horizontal, vertical, all axes), asked for its neighbour in each of the four directions.
// The model of the documented search: from the point on the asker's edge in the direction, among
// the other interactable selectables whose navigation is on, those whose centre lies ahead (a
// positive dot product) score the dot over the squared distance; the highest score wins, the
// first in the list on a tie; an axis the mode leaves out answers none. A NaN-placed one is never
// chosen and hides no other.
TEST_F(ControlsWalk, NavigationChoosesTheNeighbourTheModelScoresHighest)
{
    GameObject* canvas = w.MakeOverlayCanvas();
    struct Placed
    {
        float x, y, w, h;
        int32_t mode;
        bool interactable;
    };
    std::vector<Placed> placed;
    uint32_t h = 2166136261u;
    auto next = [&](uint32_t n) {
        h = (h ^ 0x9e37u) * 16777619u;
        return (h >> 7) % n;
    };
    for (int i = 0; i < 14; ++i)
    {
        Placed p{float(10 + next(180)), float(8 + next(84)), float(6 + next(30)), float(6 + next(20)),
                 int32_t(next(4)), true};
        if (i == 3)
            p.interactable = false;
        if (i == 5)
            p.mode = UIControls::kNavigationOff;
        if (i == 9)
            p.x = kNaN;
        placed.push_back(p);
    }
    placed[0].mode = UIControls::kNavigationAllAxes;
    std::vector<UIControls::Button*> buttons;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const std::string name = "b" + std::to_string(i);
        UIControls::Button* b =
            w.MakeControl<UIControls::Button>(name.c_str(), canvas, placed[i].x, placed[i].y, placed[i].w, placed[i].h);
        UIControls::Navigation nav = b->GetNavigation();
        nav.m_Mode = placed[i].mode;
        b->SetNavigation(nav);
        b->SetInteractable(placed[i].interactable);
        buttons.push_back(b);
    }
    canvas->Activate();
    w.Frame();
    // The list order the search walks is the order of enabling: the order made here.
    auto modelFind = [&](size_t from, float dx, float dy) -> int {
        const Placed& a = placed[from];
        const bool horizontal = dx != 0;
        if ((a.mode & (horizontal ? UIControls::kNavigationHorizontal : UIControls::kNavigationVertical)) == 0)
            return -1;
        const double ox = a.x + a.w * 0.5 * dx, oy = a.y + a.h * 0.5 * dy;
        int best = -1;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (size_t c = 0; c < placed.size(); ++c)
        {
            const Placed& p = placed[c];
            if (c == from || !p.interactable || p.mode == UIControls::kNavigationOff)
                continue;
            const double vx = p.x - ox, vy = p.y - oy;
            const double dot = dx * vx + dy * vy;
            if (!(dot > 0))
                continue;
            const double score = dot / (vx * vx + vy * vy);
            if (score > bestScore)
            {
                best = int(c);
                bestScore = score;
            }
        }
        return best;
    };
    int failures = 0, asked = 0, found = 0;
    const struct
    {
        const char* name;
        float dx, dy;
    } dirs[] = {{"left", -1, 0}, {"right", 1, 0}, {"up", 0, 1}, {"down", 0, -1}};
    for (size_t i = 0; i < buttons.size(); ++i)
        for (const auto& d : dirs)
        {
            managed::Ref<UIControls::Selectable> got = d.dx < 0   ? buttons[i]->FindLeftNeighbour()
                                                       : d.dx > 0 ? buttons[i]->FindRightNeighbour()
                                                       : d.dy > 0 ? buttons[i]->FindUpNeighbour()
                                                                  : buttons[i]->FindDownNeighbour();
            int gotIndex = -1;
            for (size_t j = 0; j < buttons.size(); ++j)
                if (got.Get() == buttons[j])
                    gotIndex = int(j);
            const int want = modelFind(i, d.dx, d.dy);
            ++asked;
            found += want >= 0 ? 1 : 0;
            if (gotIndex != want && ++failures <= 8)
            {
                ADD_FAILURE() << "b" << i << " (mode " << placed[i].mode << ") " << d.name << ": b" << gotIndex
                              << " (model b" << want << ")";
            }
        }
    EXPECT_EQ(0, failures) << "of " << asked << " (" << found << " with a neighbour in the model)";
    EXPECT_GT(found, 10);
}

namespace controlswalk
{
// Listeners that act on their own control, as a game's scripts do: a click that destroys the
// button's object at once, a toggle that turns another member on, one that leaves its group.
GameObject* g_DestroyOnClick = nullptr;
UIControls::Toggle* g_TurnOnFromListener = nullptr;
UIControls::Toggle* g_LeaveGroupFromListener = nullptr;
void DestroyTheButton()
{
    controlstest::Heard().push_back("destroying");
    if (g_DestroyOnClick != nullptr)
        DestroyObjectImmediate(g_DestroyOnClick, true);
    g_DestroyOnClick = nullptr;
}
void TurnAnotherOn(bool on)
{
    if (on && g_TurnOnFromListener != nullptr)
    {
        UIControls::Toggle* t = g_TurnOnFromListener;
        g_TurnOnFromListener = nullptr;
        t->SetIsOn(true);
    }
}
void LeaveTheGroup(bool)
{
    if (g_LeaveGroupFromListener != nullptr)
    {
        UIControls::Toggle* t = g_LeaveGroupFromListener;
        g_LeaveGroupFromListener = nullptr;
        t->SetGroup(nullptr);
    }
}
managed::Class* ActingListeners()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("UIControlsWalkTests.dll");
        managed::Class* k = managed::CreateClass(image, "UIControlsWalkTests", "ActingListeners");
        k->parent = managed::Corlib().object;
        managed::AddMethod(k, "DestroyTheButton", &DestroyTheButton);
        managed::AddMethod(k, "TurnAnotherOn", &TurnAnotherOn);
        managed::AddMethod(k, "LeaveTheGroup", &LeaveTheGroup);
        return k;
    }();
    return klass;
}
} // namespace controlswalk

// A button destroyed by its own click listener, pressed and released through the event system,
// a second listener after it, then the pointer moved away and more frames; toggles of a group
// whose listener turns another member on, or takes itself out of the group, while the group is
// turning members off. Rule: no crash and no call on the dead button; the click's later
// listener still runs once; the group ends with exactly one member on.
TEST_F(ControlsWalk, ControlsDestroyedOrRegroupedInTheirOwnCallbacks)
{
    GameObject* canvas = w.MakeOverlayCanvas();
    GameObject* go = nullptr;
    UIControls::Button* button = w.MakeControl<UIControls::Button>("button", canvas, 150, 50, 60, 40, &go);
    canvas->Activate();
    button->GetOnClick()->AddListener(managed::Delegate::Create(
        nullptr, managed::FindMethod(ActingListeners(), "DestroyTheButton", 0), QuarnEngine::EventActionClass()));
    button->GetOnClick()->AddListener(controlstest::ClickListener());
    g_DestroyOnClick = go;
    w.MakeSystem();
    auto step = [&](double s) {
        w.Frame(s);
        w.input->NextFrame();
    };
    w.input->mouse = Vector2(5, 95);
    step(0.05);
    w.input->mouse = Vector2(150, 50);
    step(0.05);
    w.input->down[0] = w.input->held[0] = true;
    step(0.05);
    w.input->up[0] = true;
    w.input->held[0] = false;
    step(0.05);
    EXPECT_EQ("destroying click", controlstest::HeardText());
    w.input->mouse = Vector2(20, 20);
    step(0.05);
    step(0.05);
    EXPECT_EQ(nullptr, g_DestroyOnClick);
    controlstest::Heard().clear();

    // Three toggles in a group without switch-off; a's listener turns c on when a goes on.
    for (int variant = 0; variant < 2; ++variant)
    {
        GameObject* groupGo = w.ui.MakeUIObject("group", canvas);
        UIControls::ToggleGroup* group = w.Add<UIControls::ToggleGroup>(groupGo);
        std::vector<UIControls::Toggle*> t;
        for (int i = 0; i < 3; ++i)
        {
            const char name[2] = {char('a' + i), 0};
            t.push_back(w.MakeControl<UIControls::Toggle>(name, canvas, 20.0f + 30.0f * float(i), 20, 20, 20));
            t.back()->SetGroup(group);
        }
        t[0]->GetOnValueChanged()->AddListener(managed::Delegate::Create(
            nullptr, managed::FindMethod(ActingListeners(), variant == 0 ? "TurnAnotherOn" : "LeaveTheGroup", 1)));
        t[1]->SetIsOn(true);
        if (variant == 0)
        {
            // a on: the group turns b off, a's listener turns c on (turning a off), then a tells
            // its own event last, with the value it holds by then.
            g_TurnOnFromListener = t[2];
            t[0]->SetIsOn(true);
        }
        else
        {
            // b on, then a on: while the group turns b off a's listener is not called; when a is
            // turned off by c, its listener takes it out of the group mid-walk.
            t[0]->SetIsOn(true);
            g_LeaveGroupFromListener = t[0];
            t[2]->SetIsOn(true);
        }
        int on = 0;
        for (UIControls::Toggle* x : t)
            on += x->GetIsOn() && x->m_Group.Get() == group ? 1 : 0;
        EXPECT_EQ(1, on) << "variant " << variant << ": " << t[0]->GetIsOn() << t[1]->GetIsOn() << t[2]->GetIsOn();
        EXPECT_TRUE(t[2]->GetIsOn()) << "variant " << variant;
        EXPECT_EQ(variant == 0 ? 3 : 2, group->ToggleCount()) << "variant " << variant;
    }
}

// Input turned off while a scrollbar is held beside its handle or a scroll view is dragged past
// its edge (a pause menu disabling the module or the event system, or hiding its object, from a
// script between frames): the scrollbar stops paging and the scroll view stops dragging, so its
// content springs back inside the edge.
TEST(ControlsWalkInput, ControlsHeldWhenInputIsTurnedOffLetGo)
{
    enum Off
    {
        kModule,
        kSystem,
        kSystemObject
    };
    int failures = 0, rows = 0;
    for (bool scrollView : {false, true})
        for (Off off : {kModule, kSystem, kSystemObject})
            for (bool touch : {false, true})
            {
                ++rows;
                ControlsWorld w;
                GameObject* canvas = w.MakeOverlayCanvas();
                Scrollbar* bar = nullptr;
                ScrollRect* scroll = nullptr;
                QuarnEngine::RectTransform* content = nullptr;
                if (scrollView)
                {
                    // A view 100 x 40 at (100, 50); its content as wide, 400 tall, at the top.
                    GameObject* view = w.MakeGraphic("scroll", canvas, 100, 50, 100, 40);
                    GameObject* viewport = StretchedChild(w, "viewport", view);
                    GameObject* c = w.ui.MakeUIObject("content", viewport);
                    content = uicoretest::UIWorld::RectOf(c);
                    content->set_anchorMin(Vector2(0, 1));
                    content->set_anchorMax(Vector2(0, 1));
                    content->set_pivot(Vector2(0, 1));
                    content->set_sizeDelta(Vector2(100, 400));
                    content->set_anchoredPosition(Vector2(0, 0));
                    scroll = w.Add<ScrollRect>(view);
                    scroll->SetContent(content);
                    scroll->m_ViewportRect = uicoretest::UIWorld::RectOf(viewport);
                    scroll->SetScrollHorizontally(false);
                }
                else
                {
                    // A 100 x 20 bar at (100, 50) with a handle a fifth of its length at the start.
                    GameObject* go = nullptr;
                    bar = w.MakeControl<Scrollbar>("bar", canvas, 100, 50, 100, 20, &go);
                    GameObject* area = StretchedChild(w, "area", go);
                    bar->m_HandleRect = uicoretest::UIWorld::RectOf(StretchedChild(w, "handle", area));
                    bar->SetSize(0.2f);
                }
                canvas->Activate();
                GameObject* systemGo = w.MakeSystem();
                eventstest::ScriptedInput* in = w.input;
                in->touchSupported = touch;
                auto step = [&](float x, float y, QuarnEngine::TouchPhase phase) {
                    in->mouse = Vector2(x, y);
                    if (touch)
                        in->touches = {eventstest::ScriptedInput::MakeTouch(0, x, y, phase)};
                    w.Frame();
                    in->NextFrame();
                    in->touches.clear();
                };
                auto turnOff = [&] {
                    if (off == kModule)
                        eventstest::SetEnabled(w.module, false);
                    else if (off == kSystem)
                        eventstest::SetEnabled(w.system, false);
                    else
                        systemGo->Deactivate();
                };
                in->mouse = Vector2(2, 98);
                w.Frame();
                w.Frame();
                // Press beside the handle (or inside the view), and for the view drag it down
                // 60 past its top edge.
                const float x = scrollView ? 100.0f : 140.0f;
                in->down[0] = in->held[0] = true;
                step(x, 50, QuarnEngine::TouchPhase::Began);
                if (scrollView)
                    for (float y : {40.0f, 25.0f, 10.0f, -10.0f})
                        step(x, y, QuarnEngine::TouchPhase::Moved);
                const bool dragging = scrollView && scroll->IsDragging();
                const float pulled = scrollView ? content->get_anchoredPosition().y : 0.0f;
                turnOff();
                // The button or finger stays down while input is off.
                for (int i = 0; i < 40; ++i)
                    step(x, -10, QuarnEngine::TouchPhase::Stationary);
                std::string breach;
                if (scrollView)
                {
                    const float y = content->get_anchoredPosition().y;
                    if (!dragging || std::fabs(pulled) < 10.0f)
                        breach = "the drag never pulled the content: " + std::to_string(pulled);
                    else if (scroll->IsDragging())
                        breach = "still dragging";
                    else if (std::fabs(y) > 1.0f)
                        breach = "the content stays pulled to " + std::to_string(y);
                }
                else if (bar->GetValue() > 0.5f)
                    breach = "the bar pages on to " + std::to_string(bar->GetValue());
                if (!breach.empty())
                {
                    ++failures;
                    ADD_FAILURE() << (scrollView ? "scroll view" : "scrollbar") << " off " << off
                                  << (touch ? " touch" : " mouse") << ": " << breach;
                }
            }
    EXPECT_EQ(0, failures) << "of " << rows;
}
