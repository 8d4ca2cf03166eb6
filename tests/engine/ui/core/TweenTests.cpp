// Tweens: the step sequence of a routine on a clock the test sets, channel masks, listeners, and
// the driver's immediate paths (no host, inactive host, zero duration).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/ui/core/Tweens.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace tweentests
{
std::vector<float>& Heard()
{
    static std::vector<float> heard;
    return heard;
}
std::vector<QuarnEngine::Color>& Colours()
{
    static std::vector<QuarnEngine::Color> colours;
    return colours;
}
void HearFloat(float v)
{
    Heard().push_back(v);
}
void HearColour(QuarnEngine::Color c)
{
    Colours().push_back(c);
}
float FrameOf40ms()
{
    return 0.4f;
}

template <typename F>
managed::Ref<managed::Delegate> Listener(F function, const char* name)
{
    managed::Image* image = managed::GetOrCreateImage("UICoreTests.dll");
    managed::Class* holder = image->FindClass("UITests", "TweenListeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "TweenListeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, name, 1);
    if (method == nullptr)
        method = managed::AddMethod(holder, name, function);
    return managed::Delegate::Create(nullptr, method);
}

class TweenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Heard().clear();
        Colours().clear();
        saved = UICore::TweenClock::deltaTime;
        UICore::TweenClock::deltaTime = &FrameOf40ms;
    }
    void TearDown() override { UICore::TweenClock::deltaTime = saved; }
    float (*saved)() = nullptr;
    uicoretest::UIWorld ui;
};
} // namespace tweentests

using tweentests::TweenTest;

TEST_F(TweenTest, ARoutineAppliesAccumulatedFractionsThenTheEndTwice)
{
    UICore::FloatTween tween;
    tween.m_From = 0;
    tween.m_To = 10;
    tween.m_Duration = 1.0f;
    tween.AddChangeListener(tweentests::Listener(&tweentests::HearFloat, "HearFloat").Get());
    managed::Ref<UICore::TweenRoutine<UICore::FloatTween>> routine =
        managed::New<UICore::TweenRoutine<UICore::FloatTween>>(tween);
    int steps = 0;
    while (routine->MoveNext())
        ++steps;
    EXPECT_EQ(3, steps);
    ASSERT_EQ(4u, tweentests::Heard().size());
    EXPECT_NEAR(4.0f, tweentests::Heard()[0], 1e-5f);
    EXPECT_NEAR(8.0f, tweentests::Heard()[1], 1e-5f);
    EXPECT_EQ(10.0f, tweentests::Heard()[2]);
    EXPECT_EQ(10.0f, tweentests::Heard()[3]);
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(4u, tweentests::Heard().size());

    // Without an event nothing is applied and the routine ends at once.
    UICore::FloatTween silent;
    silent.m_Duration = 1.0f;
    managed::Ref<UICore::TweenRoutine<UICore::FloatTween>> idle =
        managed::New<UICore::TweenRoutine<UICore::FloatTween>>(silent);
    EXPECT_FALSE(idle->MoveNext());
}

TEST_F(TweenTest, ChannelMasksKeepTheStartValuesAndListenersShareOneEvent)
{
    UICore::ColorTween tween;
    tween.m_FromColor = QuarnEngine::Color(0, 0, 0, 0.25f);
    tween.m_ToColor = QuarnEngine::Color(1, 1, 1, 1);
    tween.m_Channels = UICore::kColorTweenRGB;
    QuarnEngine::Color c = tween.ValueAt(0.5f);
    EXPECT_EQ(0.5f, c.r);
    EXPECT_EQ(0.25f, c.a);
    tween.m_Channels = UICore::kColorTweenAlpha;
    c = tween.ValueAt(2.0f);
    EXPECT_EQ(0.0f, c.g);
    EXPECT_EQ(1.0f, c.a);

    tween.AddChangeListener(tweentests::Listener(&tweentests::HearColour, "HearColour").Get());
    UICore::TweenValueEvent* event = tween.m_Target.Get();
    tween.AddChangeListener(tweentests::Listener(&tweentests::HearColour, "HearColour").Get());
    EXPECT_EQ(event, tween.m_Target.Get());
    EXPECT_EQ(2, event->ListenerCount());
    tween.ApplyProgress(1.0f);
    EXPECT_EQ(2u, tweentests::Colours().size());
}

TEST_F(TweenTest, TheDriverAppliesTheEndAtOnceWithoutAFrameToWaitFor)
{
    UICore::FloatTween tween;
    tween.m_From = 1;
    tween.m_To = 3;
    tween.m_Duration = 0.0f;
    tween.AddChangeListener(tweentests::Listener(&tweentests::HearFloat, "HearFloat").Get());

    // No host: a warning, nothing applied.
    UICore::TweenDriver<UICore::FloatTween> driver;
    behaviourtest::Logged().clear();
    driver.Play(tween);
    EXPECT_TRUE(tweentests::Heard().empty());
    EXPECT_TRUE(behaviourtest::LogContains("tween cannot run"));

    GameObject* go = ui.MakeUIObject("host");
    uicoretest::PlainGraphic* host = ui.Add<uicoretest::PlainGraphic>(go);
    driver.SetHost(host);
    // Inactive host object: the end value at once, no routine.
    tween.m_Duration = 5.0f;
    driver.Play(tween);
    ASSERT_EQ(1u, tweentests::Heard().size());
    EXPECT_EQ(3.0f, tweentests::Heard()[0]);
    EXPECT_EQ(nullptr, driver.GetRunning());

    // Active host, zero duration: applied within Play, the routine already over.
    go->Activate();
    tween.m_Duration = 0.0f;
    driver.Play(tween);
    ASSERT_EQ(2u, tweentests::Heard().size());
    EXPECT_EQ(3.0f, tweentests::Heard()[1]);
    ASSERT_NE(nullptr, driver.GetRunning());
    EXPECT_EQ(-1, driver.GetRunning()->m_State);

    // A running tween replaced by Play stops where it is.
    tween.m_Duration = 10.0f;
    driver.Play(tween);
    managed::Ref<UICore::TweenRoutine<UICore::FloatTween>> first(driver.GetRunning());
    driver.Play(tween);
    EXPECT_EQ(-1, first->m_State);
    EXPECT_NE(first.Get(), driver.GetRunning());
    driver.Stop();
}
