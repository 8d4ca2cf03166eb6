// The sample screen's script through the Lua bridge on real widgets: the script finds the
// screen's tables, sets the title text and the icon's sprite id, and listens to the button's
// click event; a click dispatched by the event system reaches the Lua listener, which toggles
// the panel and counts into the button's label, the widgets following their variables.
#include <gtest/gtest.h>
#include <algorithm>
#include "engine/ui/controls/Button.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/EventBinds.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "engine/scripting/api/GenericLookups.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/TextI18N.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/I18N.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIGradient.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "tests/framework/ui/UIBindTestSupport.h"
#include "tests/lua/bind/EventOperandRows.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

using namespace VelmoraRuntime;

namespace uibindluatests
{
managed::Ref<managed::String> S(const char* text) { return managed::String::NewUTF8(text); }

class UIBindLuaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uibindtest::EnsureBindStarted(); }
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        BuildScreen();
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(S(luastatetest::ScriptsFolder().c_str()).Get());
        state->AddScriptPath(S(QUARN_SAMPLE_SCRIPTS_DIR).Get());
        try
        {
            state->StartScripts();
            LuaBinder::Bind(state.Get());
            VelmoraLua::DelegateFactory::Init();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        L = state->GetNative();
        lua_settop(L, 0);
        Run("logged = {} "
            "function log(...) logged[#logged + 1] = table.concat({...}, ' ') end "
            "logWarning = log");
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        w.reset();
    }
    void Run(const char* chunk)
    {
        std::string r = luabindtest::Eval(L, (std::string(chunk) + " return 'ok'").c_str());
        ASSERT_EQ(r, "ok") << chunk;
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }

    // The sample screen's shape: the three tables on the root, a title, a button with a
    // counting label, an icon and a panel shown by a variable.
    void BuildScreen()
    {
        screen = w->Object("SampleScreen");
        auto* variables = w->Add<UIVariableTable>(screen);
        variables->AddVariable("Title", UIVariableType::String);
        variables->AddVariable("Icon", UIVariableType::Asset);
        variables->AddVariable("PanelShown", UIVariableType::Boolean);
        variables->AddVariable("Clicks", UIVariableType::Integer);
        auto* events = w->Add<UIEventTable>(screen);
        events->AddEventName("ButtonClicked");
        auto* names = w->Add<UINameTable>(screen);

        GameObject* titleObject = w->Object("Title", screen);
        titleObject->Deactivate();
        title = w->Add<UICore::Text>(titleObject);
        w->Add<VariableBindText>(titleObject)->SetVariableNames({"Title"});
        titleObject->Activate();

        w->controls.MakeControl<UIControls::Button>("Button", screen, 100, 50, 60, 20, &button);
        button->Deactivate();
        w->Add<EventBindClick>(button)->eventName = S("ButtonClicked");
        button->Activate();
        GameObject* labelObject = w->Object("Label", button);
        labelObject->Deactivate();
        label = w->Add<UICore::Text>(labelObject);
        auto* labelBind = w->Add<VariableBindText>(labelObject);
        labelBind->format = S("Clicks: {0}");
        labelBind->SetVariableNames({"Clicks"});
        labelObject->Activate();

        panel = w->Object("Panel", screen);
        panel->Deactivate();
        w->Add<VariableBindActive>(panel)->AddCondition("PanelShown");
        panel->Activate();
        names->AddBind("Panel", controlstest::ControlsWorld::Managed(panel));
        names->AddBind("Button", controlstest::ControlsWorld::Managed(button));
    }
    void Click()
    {
        UIEvents::EventDispatch::SendTo(controlstest::ControlsWorld::Managed(button), w->controls.Pointer(button).Get(),
                                        UIEvents::EventDispatch::GetPointerClickCall());
    }

    std::unique_ptr<uibindtest::BindWorld> w;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    GameObject* screen = nullptr;
    GameObject* button = nullptr;
    GameObject* panel = nullptr;
    UICore::Text* title = nullptr;
    UICore::Text* label = nullptr;
};
} // namespace uibindluatests

using uibindluatests::UIBindLuaTest;

TEST_F(UIBindLuaTest, TheSampleScriptDrivesTheScreenThroughItsTables)
{
    // The panel starts hidden: its condition's variable is false.
    EXPECT_FALSE(panel->IsActive());
    EXPECT_EQ(label->GetContentUtf8(), "Clicks: 0");
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(screen));
    lua_setglobal(L, "screenObject");
    Run("SampleScreen = require('SampleScreen') screen = SampleScreen.Start(screenObject)");
    EXPECT_EQ(title->GetContentUtf8(), "Velmora sample screen");
    EXPECT_EQ(Eval("return screen.variables:FindVariable('Icon'):GetAsset():ToString()"), "samplesprites:SampleGem");

    Click();
    EXPECT_EQ(Eval("return screen.clicks"), "1");
    EXPECT_TRUE(panel->IsActive());
    EXPECT_EQ(label->GetContentUtf8(), "Clicks: 1");
    Click();
    EXPECT_FALSE(panel->IsActive());
    EXPECT_EQ(label->GetContentUtf8(), "Clicks: 2");
    EXPECT_EQ(Eval("return logged[#logged]"), "SampleScreen: clicked 2 panel shown false");

    // A switched-off button raises nothing; a released listener hears nothing.
    controlstest::ControlsWorld::GraphicOf(button);
    Run("screen.names:Find('Button'):GetComponent(vlua.typeof(QuarnEngine.UI.Button)).interactable = false");
    Click();
    EXPECT_EQ(Eval("return screen.clicks"), "2");
    Run("screen.names:Find('Button'):GetComponent(vlua.typeof(QuarnEngine.UI.Button)).interactable = true "
        "SampleScreen.Stop(screen)");
    Click();
    EXPECT_EQ(Eval("return screen.clicks"), "2");
}

TEST_F(UIBindLuaTest, VariablesTablesAndHandlesFromLua)
{
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(screen));
    lua_setglobal(L, "screenObject");
    Run("variables = screenObject:GetComponent(vlua.typeof(VelmoraRuntime.UIVariableTable)) "
        "events = screenObject:GetComponent(vlua.typeof(VelmoraRuntime.UIEventTable))");
    EXPECT_EQ(Eval("return variables:FindVariable('nothing')"), "nil");
    EXPECT_EQ(Eval("return variables:FindVariable('Clicks').Type"), "1");
    // A text that does not parse reaches Lua as an error and leaves the value.
    EXPECT_NE(Eval("local v = variables:FindVariable('Clicks') v:SetValue(5) v:SetValue('x5')").find("error"),
              std::string::npos);
    EXPECT_EQ(Eval("return variables:FindVariable('Clicks'):GetInteger()"), "5");
    EXPECT_EQ(label->GetContentUtf8(), "Clicks: 5");
    // A stand-alone variable with a Lua listener of its changes.
    Run("v = VelmoraRuntime.UIVariable() heard = 0 "
        "v.OnValueChanged = v.OnValueChanged + function() heard = heard + 1 end "
        "v:SetBoolean(true) v:SetBoolean(true) v:SetValue('False')");
    EXPECT_EQ(Eval("return heard"), "2");
    EXPECT_EQ(Eval("return tostring(v:GetValue())"), "false");
    // The caches scripts reach: an own texture cache's release time, the shared sprite cache.
    Run("textures = VelmoraRuntime.TextureCache() textures.ReleaseTime = 5 "
        "sprites = VelmoraRuntime.SpriteCache.Instance()");
    EXPECT_EQ(Eval("return textures.ReleaseTime"), "5");
    EXPECT_EQ(Eval("return sprites.ReleaseTime"), "30");
    // Retain takes sprites only: another engine object is refused with the member's name.
    EXPECT_NE(Eval("return sprites:Retain(screenObject)").find("'VelmoraRuntime.SpriteCache.Retain' (Sprite expected"),
              std::string::npos);
    // An unknown event answers a handle whose release does nothing.
    Run("h = events:ListenEvent('Nope', function() end) h:Release()");
    EXPECT_EQ(w->log->Count(LogLevel::Warning, "\"Nope\""), 1);
}

TEST_F(UIBindLuaTest, ScriptsTuneTheEffectsThroughTheirProperties)
{
    GameObject* titleObject = w->controls.ui.MakeUIObject("Effects", screen, true);
    auto* grey = w->Add<GrayScale>(titleObject);
    auto* gradient = w->Add<UIGradient>(titleObject);
    auto* spacing = w->Add<LetterSpacing>(titleObject);
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(titleObject));
    lua_setglobal(L, "effects");
    Run("g = effects:GetComponent(vlua.typeof(VelmoraRuntime.GrayScale)) g.GreyLevel = 255 "
        "gr = effects:GetComponent(vlua.typeof(VelmoraRuntime.UIGradient)) gr.Color1 = Color.New(1, 0, 0, 1) gr.Direction = 1 "
        "s = effects:GetComponent(vlua.typeof(VelmoraRuntime.LetterSpacing)) s.Spacing = 0.25");
    EXPECT_EQ(grey->GetGreyLevel(), 255);
    auto* material = QuarnEngine::ComponentLookups::GetComponent<UIEffectMaterial>(grey).Get();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetKey().Fade, 255) << "the script's level reached the shared key";
    EXPECT_FLOAT_EQ(gradient->GetColor1().g, 0.0f);
    EXPECT_EQ(gradient->GetDirection(), 1);
    EXPECT_FLOAT_EQ(spacing->GetSpacing(), 0.25f);
    EXPECT_EQ(Eval("return g.GreyLevel"), "255");
}

TEST_F(UIBindLuaTest, ScriptsListenThroughTheEventListenerAndDriveTheComponents)
{
    GameObject* target = w->controls.ui.MakeUIObject("Listened", screen, true);
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(target));
    lua_setglobal(L, "target");
    Run("clicks = {} "
        "VelmoraRuntime.EventListener.ListenPointerClick(target, function(p) clicks[#clicks + 1] = 'static' end) "
        "listener = VelmoraRuntime.EventListener.Get(target) "
        "f = function(p) clicks[#clicks + 1] = 'method' end "
        "listener:AddOnPointerClick(f)");
    auto* listener = QuarnEngine::GameObjectLookups::GetComponent<EventListener>(
                         controlstest::ControlsWorld::Managed(target)).Get();
    ASSERT_NE(listener, nullptr);
    listener->OnPointerClick(w->controls.Pointer(target).Get());
    EXPECT_EQ(Eval("return table.concat(clicks, ',')"), "static,method");

    // The rich text group's and the expandable toggle's script members reach the components.
    auto* flow = w->Add<FlowLayoutGroup>(target);
    flow->fitWidth = 1000;
    auto* rich = w->Add<RichTextGroup>(target);
    GameObject* templateObject = w->controls.ui.MakeUIObject("Template", target, true);
    rich->m_Template = w->Add<UICore::Text>(templateObject);
    templateObject->Deactivate();
    Run("rich = target:GetComponent(vlua.typeof(VelmoraRuntime.RichTextGroup)) rich:AddText('one') rich:AddLineBreak()");
    EXPECT_EQ(rich->created.size(), 2u);
    Run("rich:Clear()");
    EXPECT_TRUE(rich->created.empty());
    GameObject* toggleObject = w->controls.ui.MakeUIObject("Toggle", screen, true);
    toggleObject->Deactivate();
    auto* toggle = w->controls.Add<ExpandableToggle>(toggleObject);
    toggleObject->Activate();
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(toggleObject));
    lua_setglobal(L, "toggleObject");
    Run("toggleObject:GetComponent(vlua.typeof(VelmoraRuntime.ExpandableToggle)):Refresh()");
    EXPECT_TRUE(toggle->IsInert()) << "no content: the refresh does nothing";
}

TEST_F(UIBindLuaTest, TransformHelpersFromLua)
{
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(screen));
    lua_setglobal(L, "screenObject");
    Run("root = screenObject.transform "
        "label = VelmoraRuntime.TransformHelper.FindByPath(root, 'Button/Label') "
        "VelmoraRuntime.TransformHelper.SetLocalPosition(label, 3, 4, 0) "
        "VelmoraRuntime.TransformHelper.SetLocalScale(label, 2, 2, 2)");
    EXPECT_EQ(Eval("return label.name"), "Label");
    EXPECT_EQ(Eval("return label.localPosition.x + label.localPosition.y"), "7");
    EXPECT_EQ(Eval("return label.localScale.z"), "2");
    EXPECT_EQ(Eval("return VelmoraRuntime.TransformHelper.FindDeep(root, 'Label').name"), "Label");
    EXPECT_EQ(Eval("return VelmoraRuntime.TransformHelper.FindDeep(root, 'none', 'Panel').name"), "Panel");
    EXPECT_EQ(Eval("return VelmoraRuntime.TransformHelper.FindDeep(root, 'x', 'y', 'Title').name"), "Title");
    EXPECT_EQ(Eval("return tostring(VelmoraRuntime.TransformHelper.FindByPath(root, 'Panel/Label'))"), "nil");
}

TEST_F(UIBindLuaTest, TranslationFromLuaLoadsACatalogueSwitchesTheLanguageAndSetsAFontTable)
{
    VelmoraRuntime::I18N::ResetState();
    VelmoraRuntime::RegisterI18NClasses();
    // An MO file of one translation in context ("sample" + EOT + source), pushed as a binary string.
    const std::string source = std::string("sample\x04Lists and pages"), translated = "Listes et pages";
    std::string mo;
    auto word = [&mo](uint32_t v) { mo.append(reinterpret_cast<const char*>(&v), 4); };
    const uint32_t blob = 20 + 16;
    word(0x950412de), word(0), word(1), word(20), word(28);
    word(uint32_t(source.size())), word(blob);
    word(uint32_t(translated.size())), word(blob + uint32_t(source.size()) + 1);
    mo += source + '\0' + translated + '\0';
    lua_pushlstring(L, mo.data(), mo.size());
    lua_setglobal(L, "mo");
    Run("I18N = VelmoraRuntime.I18N "
        "before = I18N.TranslateInContext('sample', 'Lists and pages') "
        "I18N.LoadCatalog(mo)");
    EXPECT_EQ(Eval("return before"), "Lists and pages") << "no catalogue: the source text";
    EXPECT_EQ(Eval("return I18N.TranslateInContext('sample', 'Lists and pages')"), "Listes et pages");
    EXPECT_EQ(Eval("return I18N.Translate('Lists and pages')"), "Lists and pages") << "other context";
    EXPECT_EQ(Eval("return I18N.TranslatePlural('apple', 'apples', 1)"), "apple");
    EXPECT_EQ(Eval("return I18N.TranslatePlural('apple', 'apples', 3)"), "apples") << "untranslated: its own form";
    EXPECT_NE(Eval("return select(2, pcall(I18N.LoadCatalog, 'not a catalogue'))"), "nil") << "a bad file raises";
    EXPECT_EQ(Eval("return I18N.TranslateInContext('sample', 'Lists and pages')"), "Listes et pages")
        << "the catalogue before stays";
    // Without a table a language change logs and notifies; the language is kept.
    Run("I18N.Language = 14");
    EXPECT_EQ(Eval("return I18N.Language"), "14");
    EXPECT_EQ(Eval("return tostring(I18N.CatalogTable)"), "nil");

    // A font table given to a translated text from Lua, and read back.
    GameObject* label = w->Object("Translated");
    w->Add<UICore::Text>(label);
    TextI18N* translatedText = w->Add<TextI18N>(label);
    // A script asset with its native object, as one read from a bundle (a managed-only instance
    // is a destroyed object to scripts).
    managed::Ref<I18NFont> fonts = QuarnEngine::ScriptableObjectLookups::CreateInstance<I18NFont>();
    ASSERT_TRUE(fonts);
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(label));
    lua_setglobal(L, "labelObject");
    VelmoraLua::LuaStack::PushObject(L, fonts.Get());
    lua_setglobal(L, "fonts");
    Run("translated = labelObject:GetComponent(vlua.typeof(VelmoraRuntime.TextI18N)) "
        "translated.font = fonts");
    Run("translated.count = 7");
    EXPECT_EQ(7, translatedText->GetCount());
    EXPECT_EQ(fonts.Get(), translatedText->font.Get());
    EXPECT_EQ(Eval("return translated.font == fonts"), "true");
    EXPECT_NE(Eval("return select(2, pcall(function() translated.font = labelObject end))"), "nil")
        << "another kind of object is refused";
    Run("translated.font = nil");
    EXPECT_FALSE(translatedText->font);
    // The label stops listening before the translation state goes back to its start.
    label->Deactivate();
    VelmoraRuntime::I18N::ResetState();
}

namespace uibindluatests
{
// The UI binding's events (bound in this program only) written wrong each way a script may: each
// error names the event and what was given, on either side of the operator.
TEST_F(UIBindLuaTest, TheUIBindingsEventsOperatorErrorsNameTheEvent)
{
    namespace r = eventoperandrows;
    std::vector<r::Event> events;
    r::CollectEvents(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api", events);
    Run("other = QuarnEngine.TextGenerationSettings()");
    const std::vector<std::string> ran = r::RunRows(
        events, [&](const r::Event& e) { return Eval(("return type(" + e.owner + ")").c_str()) == "table"; },
        [&](const std::string& chunk) { return Eval(chunk.c_str()); }, "other", "QuarnEngine.TextGenerationSettings");
    for (const char* event : {"VelmoraRuntime.UIVariable.OnValueChanged", "VelmoraRuntime.UIVariable.OnValueInitialized"})
    {
        SCOPED_TRACE(event);
        EXPECT_NE(std::find(ran.begin(), ran.end(), event), ran.end());
    }
}
} // namespace uibindluatests

// A rect moved from a script in each form of the move: SetParent(p) keeps its place and size on
// the screen (its anchored position is recomputed for the new parent), SetParent(p, false) keeps
// its anchored position and size delta (it follows the new parent). The panel stands apart from
// the screen's centre, so the two differ.
TEST_F(UIBindLuaTest, ARectMovedFromLuaKeepsWhatItsFormSays)
{
    uicoretest::UIWorld::RectOf(panel)->set_anchoredPosition(QuarnEngine::Vector2(-40, 25));
    uicoretest::UIWorld::RectOf(panel)->set_sizeDelta(QuarnEngine::Vector2(300, 200));
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(screen));
    lua_setglobal(L, "screenObject");
    Run("root = screenObject.transform "
        "panel = root:Find('Panel') button = root:Find('Button') "
        "local p, a, s = button.position, button.anchoredPosition, button.sizeDelta "
        "px, py, ax, ay, sx, sy = p.x, p.y, a.x, a.y, s.x, s.y "
        "button:SetParent(panel) "
        "kept = button.position keptAnchored = button.anchoredPosition "
        "button:SetParent(root) button:SetParent(panel, false) "
        "local moved = button.anchoredPosition "
        "movedX, movedY = moved.x, moved.y "
        "shift = button.position.x - px");
    EXPECT_EQ(Eval("return math.abs(kept.x - px) < 1e-3 and math.abs(kept.y - py) < 1e-3"), "true");
    EXPECT_EQ(Eval("return math.abs(keptAnchored.x - (ax + 40)) < 1e-3 and math.abs(keptAnchored.y - (ay - 25)) < 1e-3"),
              "true");
    EXPECT_EQ(Eval("return math.abs(movedX - ax) < 1e-3 and math.abs(movedY - ay) < 1e-3"), "true");
    EXPECT_EQ(Eval("return button.sizeDelta.x == sx and button.sizeDelta.y == sy"), "true");
    EXPECT_EQ(Eval("return math.abs(shift + 40) < 1e-3"), "true") << Eval("return shift");
}

// A game's script that turns the UI input off while the button is held (its module or event
// system switched off, or its object hidden), from inside its own handler of the press or from
// a chunk run between frames, and once more inside the release that the stop sends: the script
// hears the press's release once, at the stop, no error reaches the console, and with the input
// on again a press and release are heard whole.
TEST_F(UIBindLuaTest, AScriptTurningTheInputOffWhileHeldHearsTheReleaseOnce)
{
    const char* const stops[] = {"module.enabled = false", "system.enabled = false", "systemObject:SetActive(false)"};
    const char* const starts = "module.enabled = true system.enabled = true systemObject:SetActive(true)";
    auto* events = QuarnEngine::GameObjectLookups::GetComponent<UIEventTable>(controlstest::ControlsWorld::Managed(screen)).Get();
    ASSERT_NE(events, nullptr);
    events->AddEventName("Pressed");
    events->AddEventName("Released");
    // A held button on an overlay canvas (the raycast finds it), raising into the screen's table.
    GameObject* canvas = w->controls.MakeOverlayCanvas();
    GameObject* held = nullptr;
    w->controls.MakeControl<UIControls::Button>("Held", canvas, 100, 50, 60, 20, &held);
    held->Deactivate();
    auto* touch = w->controls.Add<EventBindTouch>(held);
    touch->eventTable = events;
    touch->eventName1 = uibindluatests::S("Pressed");
    touch->eventName2 = uibindluatests::S("Released");
    held->Activate();
    canvas->Activate();
    GameObject* systemGo = w->controls.MakeSystem();
    eventstest::ScriptedInput* in = w->controls.input;
    VelmoraLua::LuaStack::PushObject(L, w->controls.module);
    lua_setglobal(L, "module");
    VelmoraLua::LuaStack::PushObject(L, w->controls.system);
    lua_setglobal(L, "system");
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(systemGo));
    lua_setglobal(L, "systemObject");
    VelmoraLua::LuaStack::PushObject(L, controlstest::ControlsWorld::Managed(screen));
    lua_setglobal(L, "screenObject");
    Run("events = screenObject:GetComponent(vlua.typeof(VelmoraRuntime.UIEventTable)) heard = {} "
        "onPress = nil onRelease = nil "
        "events:ListenEvent('Pressed', function() heard[#heard + 1] = 'pressed' if onPress then onPress() end end) "
        "events:ListenEvent('Released', function() heard[#heard + 1] = 'released' if onRelease then onRelease() end end)");
    auto step = [&](bool touchInput, QuarnEngine::TouchPhase phase) {
        if (touchInput)
            in->touches = {eventstest::ScriptedInput::MakeTouch(0, 100, 50, phase)};
        w->Frame();
        in->NextFrame();
        in->touches.clear();
    };
    for (const char* stop : stops)
        for (int when = 0; when < 3; ++when) // inside the press, between frames, between frames and again in the release
            for (bool touchInput : {false, true})
            {
                const std::string row = std::string(stop) + " when " + std::to_string(when) + (touchInput ? " finger" : " mouse");
                uibindtest::ConsoleLines().clear();
                Run(starts);
                Run("heard = {} onPress = nil onRelease = nil");
                if (when == 0)
                    Run((std::string("onPress = function() ") + stop + " end").c_str());
                if (when == 2)
                    Run("onRelease = function() system.enabled = false end");
                in->touchSupported = touchInput;
                in->mouse = QuarnEngine::Vector2(100, 50);
                step(false, QuarnEngine::TouchPhase::Stationary);
                in->down[0] = in->held[0] = !touchInput;
                step(touchInput, QuarnEngine::TouchPhase::Began);
                if (when > 0)
                    Run(stop);
                // The release comes with the stop, while still held.
                EXPECT_EQ(Eval("return table.concat(heard, ',')"), "pressed,released") << row << ", at the stop";
                // Held on while the input is off, then let up: nothing more.
                step(touchInput, QuarnEngine::TouchPhase::Stationary);
                in->held[0] = false;
                in->up[0] = !touchInput;
                step(touchInput, QuarnEngine::TouchPhase::Ended);
                EXPECT_EQ(Eval("return table.concat(heard, ',')"), "pressed,released") << row;
                // On again: a press and release are heard whole.
                Run("heard = {} onPress = nil onRelease = nil");
                Run(starts);
                in->touchSupported = false;
                step(false, QuarnEngine::TouchPhase::Stationary);
                in->down[0] = in->held[0] = true;
                step(false, QuarnEngine::TouchPhase::Stationary);
                in->held[0] = false;
                in->up[0] = true;
                step(false, QuarnEngine::TouchPhase::Stationary);
                EXPECT_EQ(Eval("return table.concat(heard, ',')"), "pressed,released") << row << ", on again";
                int errors = 0;
                for (const std::string& line : uibindtest::ConsoleLines())
                    errors += line.find("Exception") != std::string::npos || line.find("rror") != std::string::npos;
                EXPECT_EQ(0, errors) << row << ": " << (uibindtest::ConsoleLines().empty() ? "" : uibindtest::ConsoleLines()[0]);
            }
}
