// Screen, Input, SystemInfo and the touch value as scripts see them: the generated wrappers call
// the managed forwarders, which reach internal calls registered here under the engine's names
// (the platform layer registers the real ones; its own tests drive those).
#include <cstring>
#include <string>
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Input.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luainputwrappertests
{
int32_t g_KeyQueries = 0;

bool KeyDownByCode(int32_t key)
{
    ++g_KeyQueries;
    if (key < 0 || key > 569)
        RaiseArgumentException("Invalid KeyCode enum.");
    return key == 32;
}
bool KeyDownByName(managed::String* name)
{
    core::string text = ScriptingStringToCoreString(name);
    return text == "space";
}
int32_t TouchCount()
{
    return 1;
}
void TouchAt(int32_t index, QuarnEngine::Touch* out)
{
    if (index != 0)
        RaiseArgumentException("Index out of bounds.");
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->m_FingerId = 7;
    out->m_Position = QuarnEngine::Vector2(12.5f, 40.0f);
    out->m_Phase = int32_t(QuarnEngine::TouchPhase::Moved);
    out->m_TapCount = 2;
}
int32_t ScreenWidth()
{
    return 1136;
}
managed::String* DeviceName()
{
    return ScriptingStringNew("Test GPU");
}
bool TextureFormat(int32_t format)
{
    if (format < 1 || format > 63)
        RaiseArgumentException("Failed SupportsTextureFormat; format is not a valid TextureFormat");
    return format == 4;
}

class InputWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Input::GetKeyDownInt", &KeyDownByCode);
        RegisterTypedInternalCall("QuarnEngine.Input::GetKeyDownString", &KeyDownByName);
        RegisterTypedInternalCall("QuarnEngine.Input::get_touchCount", &TouchCount);
        RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_CALL_GetTouch", &TouchAt);
        RegisterTypedInternalCall("QuarnEngine.Screen::get_width", &ScreenWidth);
        RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceName", &DeviceName);
        RegisterTypedInternalCall("QuarnEngine.SystemInfo::SupportsTextureFormat", &TextureFormat);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(InputWrapperTest, KeysByCodeAndByNameReachTheirOwnCalls)
{
    g_KeyQueries = 0;
    EXPECT_EQ(Eval("return QuarnEngine.Input.GetKeyDown(32)"), "true");
    EXPECT_EQ(Eval("return QuarnEngine.Input.GetKeyDown(33)"), "false");
    EXPECT_EQ(g_KeyQueries, 2);
    EXPECT_EQ(Eval("return QuarnEngine.Input.GetKeyDown('space')"), "true");
    EXPECT_EQ(Eval("return QuarnEngine.Input.GetKeyDown('tab')"), "false");
    EXPECT_EQ(g_KeyQueries, 2);
    std::string error = Eval("return QuarnEngine.Input.GetKeyDown(570)");
    EXPECT_NE(error.find("Invalid KeyCode enum."), std::string::npos) << error;
}

TEST_F(InputWrapperTest, TouchCrossesAsAValueWithItsFieldsAndPhase)
{
    EXPECT_EQ(Eval("return QuarnEngine.Input.touchCount"), "1");
    EXPECT_EQ(Eval("local t = QuarnEngine.Input.GetTouch(0) "
                   "return t.fingerId .. ' ' .. t.position.x .. ' ' .. t.position.y .. ' ' .. t.tapCount"),
              "7 12.5 40 2");
    EXPECT_EQ(Eval("return QuarnEngine.Input.GetTouch(0).phase == QuarnEngine.TouchPhase.Moved"), "true");
    std::string error = Eval("return QuarnEngine.Input.GetTouch(1)");
    EXPECT_NE(error.find("Index out of bounds."), std::string::npos) << error;
}

TEST_F(InputWrapperTest, ScreenAndSystemInfoProperties)
{
    EXPECT_EQ(Eval("return QuarnEngine.Screen.width"), "1136");
    EXPECT_EQ(Eval("return QuarnEngine.SystemInfo.graphicsDeviceName"), "Test GPU");
    EXPECT_EQ(Eval("return QuarnEngine.SystemInfo.SupportsTextureFormat(4)"), "true");
    std::string error = Eval("return QuarnEngine.SystemInfo.SupportsTextureFormat(64)");
    EXPECT_NE(error.find("Failed SupportsTextureFormat; format is not a valid TextureFormat"), std::string::npos)
        << error;
    // A call nobody registered is a script error naming it, not a crash.
    error = Eval("return QuarnEngine.SystemInfo.maxCubemapSize");
    EXPECT_NE(error.find("get_maxCubemapSize"), std::string::npos) << error;
}
} // namespace luainputwrappertests
