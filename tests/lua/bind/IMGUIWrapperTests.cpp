// The immediate-mode GUI as scripts see it: the text field editor's members, GUILayout's option
// makers with the options checked on the way in, the on-screen keyboard's support test, events
// from key descriptions, the utility's statics, a skin's settings, and the fixed-rectangle
// controls outside and inside a GUI pass.
#include <string>
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaimguiwrappertests
{
class IMGUIWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterIMGUIScriptingCalls();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(IMGUIWrapperTest, TextFieldEditorMovesEditsAndFlattensFromScripts)
{
    EXPECT_EQ(Eval("local e = QuarnEngine.TextFieldEditor() e.text = 'ab, cd' "
                   "e:Perform(13) local first = e.caretIndex e:Perform(13) "
                   "return first .. ' ' .. e.caretIndex"),
              "2 6");
    EXPECT_EQ(Eval("local e = QuarnEngine.TextFieldEditor() e.text = 'hello' e.caretIndex = 99 "
                   "e.anchorIndex = 1 local sel = e:HasSelection() e:DeleteSelected() "
                   "return tostring(sel) .. ' ' .. e.text .. ' ' .. e.caretIndex"),
              "true h 1");
    EXPECT_EQ(Eval("return QuarnEngine.TextFieldEditor.ReplaceNewlineWithSpace('a\\r\\nb\\nc')"), "a b c");
    EXPECT_EQ(Eval("return QuarnEngine.TextFieldEditor().altCursorIndex"), "-1");
}

TEST_F(IMGUIWrapperTest, LayoutOptionsAreCheckedAndControlsNeedAGUIPass)
{
    EXPECT_EQ(Eval("return QuarnEngine.GUILayout.Width(5) ~= nil"), "true");
    std::string error = Eval("QuarnEngine.GUILayout.Label('x', 5)");
    EXPECT_NE(error.find("GUILayout options must be GUILayoutOption objects"), std::string::npos) << error;
    error = Eval("QuarnEngine.GUILayout.Label('x', QuarnEngine.GUILayout.Height(3))");
    EXPECT_NE(error.find("You can only call GUI functions from inside OnGUI."), std::string::npos) << error;
    EXPECT_EQ(Eval("return QuarnEngine.TouchScreenKeyboard.isSupported"), "true");
}
TEST_F(IMGUIWrapperTest, EventsFromKeyDescriptionsAndTheCurrentEvent)
{
    // Modifier prefixes, a plain letter, a function key and an unknown name (logged, not raised).
    EXPECT_EQ(Eval("local e = QuarnEngine.Event.FromKeyString('#^a') "
                   "return e.type .. ' ' .. e.modifiers .. ' ' .. e.keyCode .. ' ' .. tostring(e.isKey) .. ' ' "
                   ".. tostring(e.shift) .. ' ' .. tostring(e.alt) .. ' ' .. tostring(e.isMouse)"),
              "4 3 97 true true false false");
    EXPECT_EQ(Eval("local e = QuarnEngine.Event.KeyboardEvent('f4') return e.keyCode .. ' ' .. e.modifiers"), "285 64");
    EXPECT_EQ(Eval("return QuarnEngine.Event.FromKeyString('no such key').keyCode"), "0");
    EXPECT_EQ(Eval("local a, b = QuarnEngine.Event.FromKeyString('a'), QuarnEngine.Event.FromKeyString('a') "
                   "return tostring(a:Equals(b)) .. ' ' .. tostring(a:GetHashCode() == b:GetHashCode()) .. ' ' "
                   ".. tostring(a:Equals(QuarnEngine.Event.FromKeyString('b')))"),
              "true true false");
    EXPECT_EQ(Eval("local e = QuarnEngine.Event() e.type = 5 e.keyCode = 13 e.modifiers = 1 "
                   "QuarnEngine.Event.current = e local c = QuarnEngine.Event.current "
                   "local r = c.type .. ' ' .. c.keyCode .. ' ' .. c.modifiers .. ' ' .. tostring(c == e) "
                   "QuarnEngine.Event.current = nil return r .. ' ' .. tostring(QuarnEngine.Event.current)"),
              "5 13 1 true nil");
}

TEST_F(IMGUIWrapperTest, UtilityStateSkinsAndTheFixedControlsOutsideAPass)
{
    EXPECT_EQ(Eval("local u = QuarnEngine.GUIUtility u.hotControl = 7 u.keyboardControl = 9 "
                   "local r = u.hotControl .. ' ' .. u.keyboardControl u.hotControl = 0 u.keyboardControl = 0 "
                   "return r .. ' ' .. u.hotControl"),
              "7 9 0");
    EXPECT_EQ(Eval("QuarnEngine.GUIUtility.systemCopyBuffer = 'copied' return QuarnEngine.GUIUtility.systemCopyBuffer"),
              "copied");
    // The error style is one shared style; the current skin is nil before any pass.
    EXPECT_EQ(Eval("local s = QuarnEngine.GUISkin.error return tostring(s ~= nil and s == QuarnEngine.GUISkin.error) "
                   ".. ' ' .. tostring(QuarnEngine.GUISkin.current)"),
              "true nil");
    for (const char* call : {"QuarnEngine.GUI.Label({x = 0, y = 0, width = 10, height = 10}, 'x')",
                             "QuarnEngine.GUI.Button({x = 0, y = 0, width = 10, height = 10}, 'x')",
                             "QuarnEngine.GUI.Box({x = 0, y = 0, width = 10, height = 10}, QuarnEngine.GUIContent('x'), "
                             "QuarnEngine.GUIStyle())"})
    {
        std::string error = Eval(call);
        EXPECT_NE(error.find("You can only call GUI functions from inside OnGUI."), std::string::npos) << call << ": " << error;
    }
}
TEST_F(IMGUIWrapperTest, SkinSettingsFromScripts)
{
    VelmoraLua::LuaBind::PushObject(L, managed::New<QuarnEngine::GUISettings>().Get());
    lua_setglobal(L, "settings");
    EXPECT_EQ(Eval("local s = settings return tostring(s.doubleClickSelectsWord) .. ' ' .. "
                   "tostring(s.tripleClickSelectsLine) .. ' ' .. s.selectionColor.r .. ',' .. s.selectionColor.b"),
              "true true 0.5,1");
    EXPECT_EQ(Eval("local s = settings s.doubleClickSelectsWord = false s.cursorColor = Color.New(0, 1, 0, 1) "
                   "s.selectionColor = Color.New(0.25, 0.25, 0.25, 1) "
                   "return tostring(s.doubleClickSelectsWord) .. ' ' .. s.cursorColor.r .. ',' .. s.cursorColor.g "
                   ".. ' ' .. s.selectionColor.g"),
              "false 0,1 0.25");
    // Unset (negative) reads the platform's rate; a set rate is kept.
    EXPECT_EQ(Eval("return settings.cursorFlashSpeed > 0"), "true");
    EXPECT_EQ(Eval("settings.cursorFlashSpeed = 0.5 return settings.cursorFlashSpeed"), "0.5");
}

// One layout pass of display 0, its master event current, with the Lua chunk run inside it.
TEST_F(IMGUIWrapperTest, ControlsAndStateInsideALayoutPass)
{
    QuarnEngine::InstallIMGUIManagedHooks();
    CreateGUIStates();
    QuarnEngine::Event::Internal_MakeMasterEventCurrent(0);
    DisplayGUIState& s = GetGUIState(0);
    s.currentEvent->type = 8;
    ASSERT_TRUE(PushGUIDisplay(0));
    ControlIdList list;
    s.clip.BeginClipFrame(s);
    BeginBehaviourGUI(s, &list);
    // Without a skin the controls take their styles as arguments.
    std::string result = Eval(
        "local G, U = QuarnEngine.GUI, QuarnEngine.GUIUtility "
        "local r = {QuarnEngine.Event.current.type} "
        "local a, b = U.GetControlID(2), U.GetControlID(2) r[#r + 1] = tostring(b == a + 1) "
        "G.changed = true r[#r + 1] = tostring(G.changed) G.changed = false r[#r + 1] = tostring(G.changed) "
        "r[#r + 1] = tostring(G.enabled) "
        "G.color = Color.New(1, 0, 0.5, 1) local c = G.color r[#r + 1] = c.r .. ',' .. c.g .. ',' .. c.b "
        "G.color = Color.New(1, 1, 1, 1) "
        "local rect, style = {x = 0, y = 0, width = 40, height = 20}, QuarnEngine.GUIStyle() "
        "local content = QuarnEngine.GUIContent('go') "
        "r[#r + 1] = tostring(G.Button(rect, content, style)) "
        "r[#r + 1] = tostring(G.Toggle(rect, true, content, style)) "
        "G.Label(rect, 'text', style) G.Box(rect, content, style) "
        "G.BeginGroup(rect, content, style) G.EndGroup() "
        "r[#r + 1] = tostring(G.skin) "
        "r[#r + 1] = tostring(pcall(G.Button, rect, content, nil)) "
        "return table.concat(r, ' ')");
    EndBehaviourGUI(s);
    s.clip.EndClipFrame(s);
    PopGUIDisplay();
    GetIMGUIManagedHooks() = IMGUIManagedHooks();
    QuarnEngine::GetGUILayoutHooks() = QuarnEngine::GUILayoutHooks();
    EXPECT_EQ(result, "8 true true false true 1,0,0.5 false true nil false");
}
} // namespace luaimguiwrappertests
