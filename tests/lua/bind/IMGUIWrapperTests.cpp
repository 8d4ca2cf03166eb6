// The immediate-mode GUI as scripts see it: the text field editor's members, GUILayout's option
// makers with the options checked on the way in, and the on-screen keyboard's support test.
#include <string>
#include "engine/imgui/bindings/IMGUIBindings.h"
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
} // namespace luaimguiwrappertests
