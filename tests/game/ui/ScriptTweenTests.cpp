// The script tween helpers on the UI core's world with the tween kit stepped by hand: the input
// width budget (one-byte characters 0.65, others 1, a surrogate pair 2), a slider's value tweened
// from its current value, a number counted in a text, and the value listener.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "game/world/interaction/SlowMotion.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace scripttweentests
{
class FloatSink : public managed::Object
{
    MANAGED_OBJECT(FloatSink)
public:
    std::vector<float> values;
    void Take(float v) { values.push_back(v); }
};

class ScriptTweenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterSlowMotionClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            managed::ClassBuilder<FloatSink>(*managed::GetOrCreateImage("ScriptTweenTests.dll"), "ScriptTweenTests",
                                             "FloatSink")
                .Method("Take", &FloatSink::Take);
            CreateManagedScriptForClass(VelmoraGame::InputWidthLimiter::StaticClass());
            CreateManagedScriptForClass(UICore::InputField::StaticClass());
            CreateManagedScriptForClass(UIControls::Slider::StaticClass());
            CreateManagedScriptForClass(UICore::Text::StaticClass());
            return true;
        }();
        (void)registered;
        DG::Tweening::DOTween::KillAll();
    }
    void TearDown() override { DG::Tweening::DOTween::KillAll(); }
    static void Tick(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            DG::Tweening::DOTween::Tick(dt, dt);
    }
    uicoretest::UIWorld ui;
};
} // namespace scripttweentests

using scripttweentests::ScriptTweenTest;

TEST_F(ScriptTweenTest, InputWidthBudgetCountsOneByteCharactersAsPointSixFive)
{
    GameObject* go = ui.MakeUIObject("Field");
    auto* field = ui.Add<UICore::InputField>(go);
    auto* limiter = ui.Add<VelmoraGame::InputWidthLimiter>(go);
    ui.Frame();
    limiter->Start(); // the UI core's world has no start step
    ASSERT_EQ(field, limiter->input.Get());
    EXPECT_EQ(12, field->GetMaxLength());
    const struct
    {
        std::u16string text;
        std::u16string kept;
    } cases[] = {
        {u"abcdefghi", u"abcdefghi"},             // 5.85
        {u"abcdefghij", u"abcdefghi"},            // 6.5: the tenth is cut
        {u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05", u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05"},
        {u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06", u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05"},
        {u"\U0001F600\U0001F600\U0001F600\u4e00", u"\U0001F600\U0001F600\U0001F600"}, // a pair counts 2
        {u"ab\u00e9", u"ab\u00e9"},
    };
    for (const auto& c : cases)
    {
        field->SetValueText(c.text);
        limiter->Enforce();
        EXPECT_EQ(c.kept, field->GetValueText()) << std::string(c.text.begin(), c.text.end());
    }
    // The field's own change event runs the budget.
    field->SetValueText(u"abcdefghijkl");
    EXPECT_EQ(std::u16string(u"abcdefghi"), field->GetValueText());
}

TEST_F(ScriptTweenTest, SliderTweensFromItsCurrentValueTextCountsAndListenersHearChanges)
{
    GameObject* go = ui.MakeUIObject("Slider");
    auto* slider = ui.Add<UIControls::Slider>(go);
    ui.Frame();
    slider->SetValue(0.25f);
    managed::Ref<scripttweentests::FloatSink> sink = managed::New<scripttweentests::FloatSink>();
    VelmoraGame::SliderExtensions::AddValueListener(
        slider, managed::Delegate::Create(managed::Ref<managed::Object>(sink.Get()),
                                          managed::FindMethod(sink->GetClass(), "Take", 1))
                    .Get());
    int done = 0;
    VelmoraGame::SliderExtensions::TweenValue(slider, 0.9f, 0.75f, 1.0f, [&] { ++done; }, true);
    Tick(5, 0.1f); // linear from 0.25, not 0.9
    EXPECT_NEAR(0.5f, slider->GetValue(), 1e-4f);
    ASSERT_FALSE(sink->values.empty());
    EXPECT_NEAR(0.5f, sink->values.back(), 1e-4f);
    Tick(6, 0.1f);
    EXPECT_NEAR(0.75f, slider->GetValue(), 1e-4f);
    EXPECT_EQ(1, done);

    GameObject* textGo = ui.MakeUIObject("Count", nullptr, true);
    auto* text = ui.Add<UICore::Text>(textGo);
    int counted = 0;
    VelmoraGame::TextNumberTween::TweenNumber(text, 10, 20, 1.0f, [&] { ++counted; });
    Tick(11, 0.1f);
    EXPECT_EQ("20", text->GetContentUtf8());
    EXPECT_EQ(1, counted);
    // A text destroyed while counting: the count goes on to its callback.
    VelmoraGame::TextNumberTween::TweenNumber(text, 0, 5, 0.5f, [&] { ++counted; });
    // The text component goes (its object stays: the world destroys the objects it made).
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(text)));
    Tick(6, 0.1f);
    EXPECT_EQ(2, counted);
}
