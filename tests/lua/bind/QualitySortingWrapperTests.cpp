// QualitySettings' queued frames and colour spaces, SortingLayer's values and the graphics
// instancing limit from Lua, over recording internal calls.
#include <string>
#include "lua/bind/LuaBindSupport.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luaqualitysortingwrappertests
{
int32_t g_Frames = 0;
int32_t g_AskedLayer = 0;
int32_t GetFrames()
{
    return g_Frames;
}
void SetFrames(int32_t frames)
{
    g_Frames = frames;
}
int32_t ColorSpace()
{
    return 1;
}
int32_t MaxInstances()
{
    return 1023;
}
int32_t LayerValue(int32_t id)
{
    g_AskedLayer = id;
    return id == 9 ? 2 : 0;
}

class QualitySortingWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_maxQueuedFrames", &GetFrames);
        RegisterTypedInternalCall("QuarnEngine.QualitySettings::set_maxQueuedFrames", &SetFrames);
        RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_desiredColorSpace", &ColorSpace);
        RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_activeColorSpace", &ColorSpace);
        RegisterTypedInternalCall("QuarnEngine.SortingLayer::GetLayerValueFromID", &LayerValue);
        RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount", &MaxInstances);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luaqualitysortingwrappertests

using luaqualitysortingwrappertests::QualitySortingWrapperTest;

TEST_F(QualitySortingWrapperTest, QueuedFramesColourSpacesAndSortingLayerValues)
{
    namespace d = luaqualitysortingwrappertests;
    d::g_Frames = 2;
    EXPECT_EQ(Eval("return QuarnEngine.QualitySettings.maxQueuedFrames"), "2");
    EXPECT_EQ(Eval("QuarnEngine.QualitySettings.maxQueuedFrames = 7 return 0"), "0");
    EXPECT_EQ(d::g_Frames, 7);
    EXPECT_EQ(Eval("return QuarnEngine.QualitySettings.activeColorSpace + QuarnEngine.QualitySettings.desiredColorSpace"),
              "2");
    EXPECT_EQ(Eval("return QuarnEngine.SortingLayer.GetLayerValueFromID(9)"), "2");
    EXPECT_EQ(d::g_AskedLayer, 9);
    EXPECT_EQ(Eval("return QuarnEngine.Graphics.maxDrawMeshInstanceCount"), "1023");
    // The colour spaces have no setter.
    EXPECT_EQ(Eval("QuarnEngine.QualitySettings.activeColorSpace = 0 return 0").rfind("error:", 0), 0u);
}
