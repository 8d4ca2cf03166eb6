// The UI binding on real widgets: variables and their converting setters, the tables' lookups
// (repeated names kept to the first), the event binds raising table events, and the boolean
// and value binds following their variables.
#include <gtest/gtest.h>
#include <deque>
#include <limits>
#include <memory>
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/input/InputFieldServices.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/EventBinds.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/ui/UIBindTestSupport.h"

using namespace VelmoraRuntime;

namespace uibindtests
{
managed::Ref<managed::String> S(const char* text) { return managed::String::NewUTF8(text); }
std::string U8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string("<null>"); }

// Runs the call and answers the managed exception's class name ("" when none).
template <typename F>
std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return "";
}

class UIBindTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uibindtest::EnsureBindStarted(); }
    void SetUp() override { w = std::make_unique<uibindtest::BindWorld>(); }
    void TearDown() override { w.reset(); }
    managed::Ref<UIVariable> Var(UIVariableType type)
    {
        managed::Ref<UIVariable> v = managed::New<UIVariable>();
        v->type = type;
        v->OnValueChanged.Add([this] { ++changed; });
        v->OnValueInitialized.Add([this] { ++initialized; });
        return v;
    }
    std::unique_ptr<uibindtest::BindWorld> w;
    int changed = 0;
    int initialized = 0;
};
} // namespace uibindtests

using uibindtests::S;
using uibindtests::U8;
using uibindtests::UIBindTest;

TEST_F(UIBindTest, ConvertingSettersFollowTheConversionTable)
{
    auto b = Var(UIVariableType::Boolean);
    b->SetValue(S(" tRUe ").Get());
    EXPECT_TRUE(b->GetBoolean());
    EXPECT_EQ(uibindtests::Raised([&] { b->SetValue(S("yes").Get()); }), "FormatException");
    EXPECT_TRUE(b->GetBoolean());
    b->SetValue(0.0f);
    EXPECT_FALSE(b->GetBoolean());
    b->SetValue(0.5f);
    EXPECT_TRUE(b->GetBoolean());
    EXPECT_EQ(uibindtests::Raised([&] { b->SetValue(static_cast<managed::String*>(nullptr)); }), "ArgumentNullException");

    auto i = Var(UIVariableType::Integer);
    i->SetValue(2.9f);
    EXPECT_EQ(i->GetInteger64(), 2);
    i->SetValue(-2.9f);
    EXPECT_EQ(i->GetInteger64(), -2);
    // Floats beyond 64 bits and NaN stay defined.
    i->SetValue(1e30f);
    EXPECT_EQ(i->GetInteger64(), std::numeric_limits<int64_t>::max());
    i->SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(i->GetInteger64(), 0);
    i->SetValue(S(" -42 ").Get());
    EXPECT_EQ(i->GetInteger64(), -42);
    EXPECT_EQ(uibindtests::Raised([&] { i->SetValue(S("99999999999999999999").Get()); }), "OverflowException");
    EXPECT_EQ(uibindtests::Raised([&] { i->SetValue(S("4x").Get()); }), "FormatException");
    EXPECT_EQ(i->GetInteger64(), -42);
    i->SetInteger((int64_t(1) << 32) + 1);
    EXPECT_EQ(i->GetInteger(), 1);
    EXPECT_EQ(managed::Unbox<int64_t>(i->GetValue().Get()), (int64_t(1) << 32) + 1);

    auto f = Var(UIVariableType::Float);
    f->SetValue(S("1,234.5e1").Get());
    EXPECT_FLOAT_EQ(f->GetFloat(), 12345.0f);
    EXPECT_EQ(uibindtests::Raised([&] { f->SetValue(S("1e99").Get()); }), "OverflowException");
    initialized = 0;
    f->InitInteger(5);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(f->GetInteger64(), 5);
    EXPECT_FLOAT_EQ(f->GetFloat(), 12345.0f);

    auto s = Var(UIVariableType::String);
    changed = 0;
    s->SetValue(true);
    s->SetValue(true);
    EXPECT_EQ(U8(s->GetString().Get()), "True");
    EXPECT_EQ(changed, 1);
    s->SetValue(int64_t(-7));
    EXPECT_EQ(U8(s->GetString().Get()), "-7");
    s->SetValue(0.1f);
    EXPECT_EQ(U8(s->GetString().Get()), "0.1");

    auto a = Var(UIVariableType::Asset);
    changed = 0;
    a->ResetAsset();
    a->SetValue(true);
    a->SetValue(S("x").Get());
    EXPECT_EQ(changed, 0);
    a->SetAsset(S("ui").Get(), S("icon").Get());
    a->SetAsset(S("ui").Get(), S("icon").Get());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(U8(a->GetAsset().ToString().Get()), "ui:icon");
}

TEST_F(UIBindTest, RepeatedVariableNamesKeepTheFirstAndTheRestStayReachable)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto first = table->AddVariable("hp", UIVariableType::Integer);
    table->AddVariable("hp", UIVariableType::Float);
    auto after = table->AddVariable("mp", UIVariableType::Integer);
    EXPECT_EQ(table->FindVariable("hp").Get(), first.Get());
    EXPECT_EQ(table->FindVariable("mp").Get(), after.Get());
    EXPECT_EQ(table->FindVariable("none").Get(), nullptr);
    EXPECT_EQ(w->log->Count(LogLevel::Error, "\"hp\""), 1);
}

TEST_F(UIBindTest, TheTableWalkBindsInactiveBranchesAndLeavesNestedTables)
{
    GameObject* root = w->Object("Screen");
    GameObject* hidden = w->Object("Hidden", root);
    GameObject* label = w->Object("Label", hidden);
    GameObject* nested = w->Object("Nested", root);
    GameObject* inner = w->Object("Inner", nested);
    hidden->Deactivate(kNormalDeactivate);
    // Built asleep (an inactive root), as a loaded screen is: the tables' walks reach the binds.
    root->Deactivate(kNormalDeactivate);
    auto* text = w->Add<UICore::Text>(label);
    auto* bind = w->Add<VariableBindText>(label);
    auto* innerBind = w->Add<VariableBindText>(inner);
    auto* nestedTable = w->Add<UIVariableTable>(nested);
    auto* table = w->Add<UIVariableTable>(root);
    auto name = table->AddVariable("name", UIVariableType::String);
    bind->SetVariableNames({"name"});
    EXPECT_FALSE(bind->IsInitialized());
    nestedTable->Awake();
    EXPECT_TRUE(innerBind->IsInitialized());
    EXPECT_EQ(innerBind->GetVariableTable(), nestedTable);
    EXPECT_FALSE(bind->IsInitialized());
    table->Awake();
    EXPECT_TRUE(bind->IsInitialized());
    EXPECT_EQ(bind->GetVariableTable(), table);
    EXPECT_EQ(innerBind->GetVariableTable(), nestedTable);
    EXPECT_FALSE(label->IsActive());
    name->SetString(S("Ada").Get());
    EXPECT_EQ(text->GetContentUtf8(), "Ada");
}

TEST_F(UIBindTest, NameAndEventTablesBuildOnceAndKeepTheFirstOfARepeatedName)
{
    GameObject* root = w->Object("Screen");
    GameObject* a = w->Object("A", root);
    GameObject* b = w->Object("B", root);
    auto* names = w->Add<UINameTable>(root);
    names->AddBind("a", controlstest::ControlsWorld::Managed(a));
    names->AddBind("a", controlstest::ControlsWorld::Managed(b));
    names->AddBind("b", controlstest::ControlsWorld::Managed(b));
    EXPECT_EQ(names->Find("a").Get(), controlstest::ControlsWorld::Managed(a));
    EXPECT_EQ(names->Find("b").Get(), controlstest::ControlsWorld::Managed(b));
    EXPECT_EQ(names->binds.Get(), nullptr);
    EXPECT_EQ(names->Count(), 2);
    EXPECT_EQ(w->log->Count(LogLevel::Error, "\"a\""), 1);
    // Pairs added after the build go into the lookup, under the same rule.
    names->AddBind("late", controlstest::ControlsWorld::Managed(a));
    names->AddBind("a", controlstest::ControlsWorld::Managed(b));
    EXPECT_EQ(names->Find("late").Get(), controlstest::ControlsWorld::Managed(a));
    EXPECT_EQ(names->Find("a").Get(), controlstest::ControlsWorld::Managed(a));
    EXPECT_EQ(names->Count(), 3);
    EXPECT_EQ(w->log->Count(LogLevel::Error, "\"a\""), 2);

    auto* events = w->Add<UIEventTable>(root);
    events->AddEventName("go");
    events->AddEventName("go");
    events->AddEventName("stop");
    std::vector<std::string> heard;
    managed::Ref<LinkedListHandle> self;
    self = events->ListenEvent(S("go").Get(), [&](managed::Array*) {
        heard.push_back("first");
        self->ReleaseEntry();
    });
    events->ListenEvent(S("go").Get(), [&](managed::Array*) { heard.push_back("second"); });
    EXPECT_EQ(events->events.Get(), nullptr);
    events->FindEvent("go")->Invoke(nullptr);
    events->FindEvent("go")->Invoke(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "second"}));
    // A name added after the build is found; a known one keeps its listeners.
    events->AddEventName("late");
    events->AddEventName("go");
    EXPECT_NE(events->FindEvent("late").Get(), nullptr);
    EXPECT_EQ(events->FindEvent("go")->ListenerCount(), 1);

    managed::Ref<LinkedListHandle> none = events->ListenEvent(S("missing").Get(), [](managed::Array*) {});
    none->ReleaseEntry();
    events->ClearEvent(S("missing").Get());
    EXPECT_EQ(w->log->Count(LogLevel::Warning, "listen to the event \"missing\""), 1);
    EXPECT_EQ(w->log->Count(LogLevel::Warning, "clear the event \"missing\""), 1);

    events->ClearAllEvents();
    heard.clear();
    events->FindEvent("go")->Invoke(nullptr);
    EXPECT_TRUE(heard.empty());
    events->ListenEvent(S("go").Get(), [&](managed::Array*) { heard.push_back("again"); });
    events->FindEvent("go")->Invoke(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"again"}));
}

TEST_F(UIBindTest, EventBindsRaiseTheNearestTablesEventsWithTheWidgetsValues)
{
    GameObject* root = w->Object("Screen");
    auto* events = w->Add<UIEventTable>(root);
    for (const char* n : {"click", "toggled", "moved", "down", "up"})
        events->AddEventName(n);
    std::vector<std::string> heard;
    auto record = [&](const char* name) {
        events->ListenEvent(S(name).Get(), [&heard, name](managed::Array* args) {
            std::string line = name;
            line += ":" + std::to_string(args != nullptr ? args->GetLength() : 0);
            if (args != nullptr && args->GetLength() == 1)
            {
                managed::Ref<managed::String> text = args->GetRef(0)->ToString();
                line += ":" + U8(text.Get());
            }
            heard.push_back(line);
        });
    };
    for (const char* n : {"click", "toggled", "moved", "down", "up"})
        record(n);

    GameObject* buttonObject = nullptr;
    auto* button = w->controls.MakeControl<UIControls::Button>("Button", root, 50, 50, 40, 20, &buttonObject);
    auto* click = w->Add<EventBindClick>(buttonObject);
    click->eventName = S("click");
    button->OnPointerClick(w->controls.Pointer(buttonObject).Get());
    click->OnPointerClick(w->controls.Pointer(buttonObject).Get());
    button->SetInteractable(false);
    click->OnPointerClick(w->controls.Pointer(buttonObject).Get());
    EXPECT_EQ(heard, (std::vector<std::string>{"click:0"}));

    GameObject* plain = w->controls.MakeGraphic("Plain", root, 10, 10, 10, 10);
    auto* plainClick = w->Add<EventBindClick>(plain);
    plainClick->eventName = S("click");
    plainClick->OnPointerClick(w->controls.Pointer(plain).Get());
    auto* touch = w->Add<EventBindTouch>(plain);
    touch->eventName1 = S("down");
    touch->eventName2 = S("up");
    touch->OnPointerDown(w->controls.Pointer(plain).Get());
    touch->OnPointerUp(w->controls.Pointer(plain).Get());

    GameObject* toggleObject = nullptr;
    auto* toggle = w->controls.MakeControl<UIControls::Toggle>("Toggle", root, 100, 50, 20, 20, &toggleObject);
    auto* toggleBind = w->Add<EventBindToggle>(toggleObject);
    toggleBind->eventName = S("toggled");
    bool flipped = !toggle->GetIsOn();
    toggle->SetIsOn(flipped);

    GameObject* sliderObject = nullptr;
    auto* slider = w->controls.MakeControl<UIControls::Slider>("Slider", root, 150, 50, 40, 10, &sliderObject);
    auto* sliderBind = w->Add<EventBindSlider>(sliderObject);
    sliderBind->eventName = S("moved");
    slider->SetValue(0.25f);
    eventstest::SetEnabled(sliderBind, false);
    slider->SetValue(0.5f);
    eventstest::SetEnabled(sliderBind, true);
    slider->SetValue(0.75f);
    EXPECT_EQ(heard, (std::vector<std::string>{"click:0", "click:0", "down:0", "up:0", flipped ? "toggled:1:True" : "toggled:1:False", "moved:1:0.25",
                                               "moved:1:0.75"}));
}

TEST_F(UIBindTest, BooleanBindsCombineTheirConditions)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto level = table->AddVariable("level", UIVariableType::Integer);
    auto ratio = table->AddVariable("ratio", UIVariableType::Float);
    auto shown = table->AddVariable("shown", UIVariableType::Boolean);
    auto label = table->AddVariable("label", UIVariableType::String);

    GameObject* always = w->Object("Always", root);
    auto* empty = w->Add<VariableBindActive>(always);
    EXPECT_FALSE(empty->GetBoolean());
    empty->variables = managed::Array::New(UIVariableCondition::StaticClass(), 0);
    empty->UnbindVariables();
    empty->BindVariables();
    EXPECT_TRUE(empty->GetBoolean());

    GameObject* panel = w->Object("Panel", root);
    auto* active = w->Add<VariableBindActive>(panel);
    active->AddCondition("shown", CompareMode::Equal, 0, 0, true);
    active->UnbindVariables();
    active->BindVariables();
    EXPECT_TRUE(panel->IsActive());
    shown->SetBoolean(true);
    EXPECT_FALSE(panel->IsActive());

    GameObject* probe = nullptr;
    w->controls.MakeControl<UIControls::Button>("Probe", root, 20, 20, 10, 10, &probe);
    auto* logic = w->Add<VariableBindInteractable>(probe);
    logic->AddCondition("level", CompareMode::GreaterEqual, 3, 0, true);
    logic->UnbindVariables();
    logic->BindVariables();
    level->SetInteger(2);
    EXPECT_TRUE(logic->GetBoolean());
    level->SetInteger(3);
    EXPECT_FALSE(logic->GetBoolean());
    logic->variables = nullptr;
    logic->AddCondition("ratio", CompareMode::Equal, 0, 0.3f);
    logic->AddCondition("label");
    logic->logic = BooleanLogic::Or;
    logic->UnbindVariables();
    ratio->SetFloat(0.1f + 0.2f);
    logic->BindVariables();
    EXPECT_TRUE(logic->GetBoolean());
    EXPECT_EQ(w->log->Count(LogLevel::Error, "\"label\""), 0);
    logic->logic = BooleanLogic::And;
    EXPECT_FALSE(logic->GetBoolean());
    EXPECT_EQ(w->log->Count(LogLevel::Error, "\"label\""), 1);

    GameObject* buttonObject = nullptr;
    auto* button = w->controls.MakeControl<UIControls::Button>("Button", root, 50, 50, 40, 20, &buttonObject);
    auto* interactable = w->Add<VariableBindInteractable>(buttonObject);
    interactable->AddCondition("shown");
    interactable->UnbindVariables();
    interactable->BindVariables();
    EXPECT_TRUE(button->GetInteractable());
    shown->SetBoolean(false);
    EXPECT_FALSE(button->GetInteractable());

    GameObject* missingObject = w->Object("Missing", root);
    missingObject->Deactivate(kNormalDeactivate);
    auto* missing = w->Add<VariableBindToggle>(missingObject);
    missing->AddCondition("nothing");
    EXPECT_ANY_THROW(missing->BindVariables());
    EXPECT_EQ(w->log->Count(LogLevel::Warning, "\"nothing\""), 1);
}

TEST_F(UIBindTest, TextBindsFormatTheirVariables)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto count = table->AddVariable("count", UIVariableType::Integer);
    auto weight = table->AddVariable("weight", UIVariableType::Float);
    auto flag = table->AddVariable("flag", UIVariableType::Boolean);
    count->SetInteger(3);
    weight->SetFloat(7.5f);

    struct Case
    {
        const char* format;
        std::initializer_list<const char*> names;
        const char* shown;
    };
    const Case cases[] = {
        {"{0}/{1}", {"count", "weight"}, "3/7.5"},
        {"{0}/{1}", {"count", "absent"}, "3/"},
        {"", {"flag"}, "False"},
        {"[{0,4}]{{x}}", {"count"}, "[   3]{x}"},
        // Malformed and absurd formats leave the old text in place.
        {"{2}", {"count", "weight"}, "old"},
        {"{0", {"count"}, "old"},
        {"{0,999999999}", {"count"}, "old"},
        {"{0,-5000}{0,5000}", {"count"}, "old"},
        {"{0,4096}", {"count"}, nullptr},
        {"{0:}}", {"count"}, "old"},
    };
    for (const Case& c : cases)
    {
        GameObject* go = w->Object("Label", root);
        auto* text = w->Add<UICore::Text>(go);
        text->SetContentUtf8("old");
        auto* bind = w->Add<VariableBindText>(go);
        bind->format = S(c.format);
        bind->SetVariableNames(c.names);
        bind->UnbindVariables();
        bind->BindVariables();
        if (c.shown != nullptr)
            EXPECT_EQ(text->GetContentUtf8(), c.shown) << c.format;
        else
            EXPECT_EQ(text->GetContentUtf8().size(), 4096u) << c.format;
    }

    GameObject* go = w->Object("Live", root);
    auto* text = w->Add<UICore::Text>(go);
    auto* bind = w->Add<VariableBindText>(go);
    bind->SetVariableNames({"count"});
    bind->UnbindVariables();
    bind->BindVariables();
    EXPECT_EQ(text->GetContentUtf8(), "3");
    count->SetInteger(4);
    EXPECT_EQ(text->GetContentUtf8(), "4");
    text->SetContentUtf8("kept");
    bind->SetFormat(nullptr);
    EXPECT_EQ(text->GetContentUtf8(), "kept");
    bind->SetFormat(S("n={0}").Get());
    EXPECT_EQ(text->GetContentUtf8(), "n=4");
}

TEST_F(UIBindTest, SliderBindsJumpOnInitialisationAndAnimateChanges)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto progress = table->AddVariable("progress", UIVariableType::Float);
    GameObject* sliderObject = nullptr;
    auto* slider = w->controls.MakeControl<UIControls::Slider>("Slider", root, 100, 50, 100, 10, &sliderObject);
    auto* bind = w->Add<VariableBindSlider>(sliderObject);
    bind->variableName = S("progress");
    bind->UnbindVariables();
    bind->BindVariables();
    progress->SetFloat(0.5f);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);

    bind->speed = 0.5f;
    bind->mode = SliderBindMode::Direct;
    progress->InitFloat(0.0f);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.0f);
    progress->SetFloat(1.0f);
    if (!bind->IsAnimating())
        GTEST_SKIP() << "the world does not report play mode";
    int frames = 0;
    while (slider->GetValue() < 0.9999f && frames < 200)
    {
        w->Frame(0.05);
        ++frames;
    }
    EXPECT_NEAR(slider->GetValue(), 1.0f, 1e-4f);
    EXPECT_NEAR(frames, 40, 2);

    // Rising past the end wraps to the start and then approaches the target.
    bind->mode = SliderBindMode::RiseWrap;
    progress->InitFloat(0.8f);
    progress->SetFloat(0.3f);
    float lowest = 1;
    frames = 0;
    while (!(lowest < 0.05f && slider->GetValue() >= 0.2999f) && frames < 200)
    {
        w->Frame(0.05);
        lowest = std::min(lowest, slider->GetValue());
        ++frames;
    }
    w->Frame(0.05);
    EXPECT_NEAR(slider->GetValue(), 0.3f, 1e-4f);
    EXPECT_LT(lowest, 0.05f);
}

namespace uibindtests
{
std::string ColourText(const QuarnEngine::Color& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
QuarnEngine::Object* g_GrayEffect = nullptr;
int32_t g_GrayLevel = -1;
QuarnEngine::Object* FindGray(managed::Object*) { return g_GrayEffect; }
void SetGray(QuarnEngine::Object*, int32_t level) { g_GrayLevel = level; }
} // namespace uibindtests

TEST_F(UIBindTest, ColourGreySpriteAndToggleBindsApplyTheirBoolean)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto on = table->AddVariable("on", UIVariableType::Boolean);
    auto* events = w->Add<UIEventTable>(root);
    events->AddEventName("flipped");
    std::vector<std::string> heard;
    events->ListenEvent(S("flipped").Get(), [&](managed::Array* args) {
        heard.push_back(U8(args->GetRef(0)->ToString().Get()));
    });

    // Colour: the graphic takes the matching colour, an outline its first colour or the false one.
    GameObject* label = w->controls.MakeGraphic("Label", root, 20, 20, 10, 10);
    label->Deactivate();
    auto* outline = w->Add<UICore::Outline>(label);
    const QuarnEngine::Color first = outline->GetEffectColor();
    auto* colour = w->Add<VariableBindColor>(label);
    colour->AddCondition("on");
    label->Activate();
    auto graphic = controlstest::ControlsWorld::GraphicOf(label);
    const QuarnEngine::Color grey(0.5f, 0.5f, 0.5f, 1);
    EXPECT_EQ(uibindtests::ColourText(graphic->GetColor()), uibindtests::ColourText(grey));
    EXPECT_EQ(uibindtests::ColourText(outline->GetEffectColor()), uibindtests::ColourText(grey));
    on->SetBoolean(true);
    EXPECT_EQ(uibindtests::ColourText(graphic->GetColor()), uibindtests::ColourText(QuarnEngine::Color(1, 1, 1, 1)));
    EXPECT_EQ(uibindtests::ColourText(outline->GetEffectColor()), uibindtests::ColourText(first));

    // Grey: through the effect's hooks (none: nothing is set).
    GrayScaleHooks saved = GetGrayScaleHooks();
    GetGrayScaleHooks().find = &uibindtests::FindGray;
    GetGrayScaleHooks().setGrayLevel = &uibindtests::SetGray;
    uibindtests::g_GrayEffect = controlstest::ControlsWorld::Managed(label);
    GameObject* greyObject = w->Object("Grey", root);
    greyObject->Deactivate();
    w->Add<VariableBindGray>(greyObject)->AddCondition("on");
    greyObject->Activate();
    EXPECT_EQ(uibindtests::g_GrayLevel, 0);
    on->SetBoolean(false);
    EXPECT_EQ(uibindtests::g_GrayLevel, 255);
    GetGrayScaleHooks() = saved;

    // Sprite: the image shows the matching sprite.
    GameObject* icon = w->Object("Icon", root);
    icon->Deactivate();
    auto* image = w->Add<UICore::Image>(icon);
    auto* sprites = w->Add<VariableBindImageBool>(icon);
    sprites->AddCondition("on");
    GameObject* a = w->Object("SpriteA", root);
    GameObject* b = w->Object("SpriteB", root);
    sprites->spriteWhenTrue = managed::Ref<QuarnEngine::Object>(controlstest::ControlsWorld::Managed(a));
    sprites->spriteWhenFalse = managed::Ref<QuarnEngine::Object>(controlstest::ControlsWorld::Managed(b));
    icon->Activate();
    EXPECT_EQ(image->GetSprite().Get(), controlstest::ControlsWorld::Managed(b));
    on->SetBoolean(true);
    EXPECT_EQ(image->GetSprite().Get(), controlstest::ControlsWorld::Managed(a));

    // Toggle: switching it sends its own value event, which a toggle event bind raises.
    GameObject* toggleObject = nullptr;
    auto* toggle = w->controls.MakeControl<UIControls::Toggle>("Toggle", root, 100, 50, 20, 20, &toggleObject);
    toggleObject->Deactivate();
    w->Add<EventBindToggle>(toggleObject)->eventName = S("flipped");
    w->Add<VariableBindToggle>(toggleObject)->AddCondition("on", CompareMode::Equal, 0, 0, true);
    toggleObject->Activate();
    EXPECT_FALSE(toggle->GetIsOn());
    on->SetBoolean(false);
    EXPECT_TRUE(toggle->GetIsOn());
    EXPECT_EQ(heard.back(), "True");
}

TEST_F(UIBindTest, ActiveBindsFadeThroughTheirCanvasGroup)
{
    GameObject* root = w->Object("Screen");
    auto* table = w->Add<UIVariableTable>(root);
    auto shown = table->AddVariable("shown", UIVariableType::Boolean);
    shown->SetBoolean(true);
    GameObject* panel = w->Object("Panel", root);
    panel->Deactivate();
    UI::CanvasGroup* group = w->controls.ui.AddCanvasGroup(panel);
    (void)group;
    auto* active = w->Add<VariableBindActive>(panel);
    active->fade = true;
    active->fadeDuration = 0.2f;
    active->AddCondition("shown");
    panel->Activate();
    EXPECT_TRUE(panel->IsActive());
    shown->SetBoolean(false);
    // Still shown while the group fades out, then switched off.
    EXPECT_TRUE(panel->IsActive());
    for (int i = 0; i < 8 && panel->IsActive(); ++i)
        w->Frame(0.05);
    EXPECT_FALSE(panel->IsActive());
}

namespace uibindtests
{
// The input field's key hook and the engine's key-up query, steered by the tests.
std::deque<UICore::InputKeyEvent>& FieldKeys()
{
    static std::deque<UICore::InputKeyEvent> keys;
    return keys;
}
bool PopFieldKey(UICore::InputKeyEvent& out)
{
    if (FieldKeys().empty())
        return false;
    out = FieldKeys().front();
    FieldKeys().pop_front();
    return true;
}
int32_t g_KeyUp = 0;
bool KeyUp(int32_t key) { return key == g_KeyUp; }

UICore::InputKeyEvent KeyDown(int32_t keyCode)
{
    UICore::InputKeyEvent e;
    e.rawType = 4;
    e.type = 4;
    e.keyCode = keyCode;
    return e;
}

// Listens to each name on the table; every raise is "name:argument count[:the one argument]".
std::shared_ptr<std::vector<std::string>> Hear(UIEventTable* events, std::initializer_list<const char*> names)
{
    auto heard = std::make_shared<std::vector<std::string>>();
    for (const char* n : names)
        events->AddEventName(n);
    for (const char* n : names)
    {
        std::string name = n;
        events->ListenEvent(S(n).Get(), [heard, name](managed::Array* args) {
            std::string line = name + ":" + std::to_string(args != nullptr ? args->GetLength() : 0);
            if (args != nullptr && args->GetLength() == 1 && args->GetRef(0) != nullptr)
                line += ":" + U8(args->GetRef(0)->ToString().Get());
            heard->push_back(line);
        });
    }
    return heard;
}
} // namespace uibindtests

TEST_F(UIBindTest, DropdownAndInputFieldBindsRaiseWhileEnabled)
{
    GameObject* root = w->Object("Screen");
    auto* events = w->Add<UIEventTable>(root);
    auto heard = uibindtests::Hear(events, {"picked", "typed", "ended"});

    GameObject* dropdownObject = w->Object("Dropdown", root);
    auto* dropdown = w->Add<UICore::Dropdown>(dropdownObject);
    std::vector<managed::Ref<UICore::DropdownOption>> options;
    for (const char* text : {"Low", "Medium", "High"})
        options.push_back(managed::New<UICore::DropdownOption>(S(text).Get(), nullptr));
    dropdown->AddOptions(options);
    auto* picked = w->Add<EventBindDropdown>(dropdownObject);
    picked->eventName = S("picked");
    dropdown->SetValue(2);
    eventstest::SetEnabled(picked, false);
    dropdown->SetValue(1);
    eventstest::SetEnabled(picked, true);
    dropdown->SetValue(0);
    EXPECT_EQ(*heard, (std::vector<std::string>{"picked:1:2", "picked:1:0"}));

    heard->clear();
    UICore::InputFieldServices& services = UICore::GetInputFieldServices();
    services.popEvent = &uibindtests::PopFieldKey;
    GameObject* fieldObject = w->Object("Field", root);
    auto* field = w->Add<UICore::InputField>(fieldObject);
    // The field ends an edit with its event only when it shows its text.
    field->SetTextGraphic(w->Add<UICore::Text>(w->Object("Field Text", fieldObject)));
    auto* typed = w->Add<EventBindInputField>(fieldObject);
    typed->eventName1 = S("typed");
    typed->eventName2 = S("ended");
    field->SetValueUtf8("abc");
    // Editing in place (no event system): Return ends the edit with the value.
    field->m_IsEditing = true;
    field->m_TextAtFocus = field->GetValue();
    uibindtests::FieldKeys().push_back(uibindtests::KeyDown(13));
    field->OnSelectedUpdate(nullptr);
    EXPECT_FALSE(field->IsEditing());
    eventstest::SetEnabled(typed, false);
    field->SetValueUtf8("unheard");
    EXPECT_EQ(*heard, (std::vector<std::string>{"typed:1:abc", "ended:1:abc"}));
    UICore::GetInputFieldServices() = UICore::InputFieldServices();
}

TEST_F(UIBindTest, InputFieldKeyBindsRaiseOnKeyUpWhileTheFieldEdits)
{
    if (managed::FindInternalCall("QuarnEngine.Input::GetKeyUpInt") == nullptr)
        managed::RegisterTypedInternalCall("QuarnEngine.Input::GetKeyUpInt", &uibindtests::KeyUp);
    else if (managed::FindInternalCall("QuarnEngine.Input::GetKeyUpInt") != reinterpret_cast<const void*>(&uibindtests::KeyUp))
        GTEST_SKIP() << "the key query is another module's here";
    GameObject* root = w->Object("Screen");
    auto* events = w->Add<UIEventTable>(root);
    auto heard = uibindtests::Hear(events, {"submit", "cancel"});
    GameObject* fieldObject = w->Object("Field", root);
    auto* field = w->Add<UICore::InputField>(fieldObject);
    // The keys are added before the bind wakes, as a loaded bind has them.
    fieldObject->Deactivate();
    auto* keys = w->Add<EventBindInputFieldKey>(fieldObject);
    keys->AddKey("submit", 13);
    keys->AddKey("cancel", 27);
    keys->AddKey("nowhere", 9);
    fieldObject->Activate();
    EXPECT_EQ(uibindtest::ConsoleCount(std::string(EventBindInputFieldKey::kMissingEventPrefix) + "nowhere"), 1);

    struct Case
    {
        bool editing;
        int32_t keyUp;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, 13, {}},            // not editing: keys are not the field's
        {true, 13, {"submit:0"}},   // the key's own event, no arguments
        {true, 27, {"cancel:0"}},
        {true, 65, {}},             // a key no binding names
        {true, 9, {}},              // a binding whose event is missing stays silent
    };
    for (const Case& c : cases)
    {
        heard->clear();
        field->m_IsEditing = c.editing;
        uibindtests::g_KeyUp = c.keyUp;
        keys->Update();
        EXPECT_EQ(*heard, c.expected) << "editing " << c.editing << " key " << c.keyUp;
    }
    field->m_IsEditing = false;
    uibindtests::g_KeyUp = 0;
}
