// The canvas and RectTransformUtility as scripts use them: their members reach the
// "QuarnEngine.Canvas::..." and "QuarnEngine.RectTransformUtility::..." internal calls, over
// stand-in calls registered under those names.
#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luacanvaswrappertests
{
int32_t g_Order = 0;
int32_t g_Mode = 0;

int32_t GetOrder(managed::Object*)
{
    return g_Order;
}
void SetOrder(managed::Object*, int32_t v)
{
    g_Order = int32_t(int16_t(v));
}
int32_t GetMode(managed::Object*)
{
    return g_Mode;
}
void SetMode(managed::Object*, int32_t v)
{
    g_Mode = v;
}
void PixelRect(managed::Object*, QuarnEngine::Rect* out)
{
    *out = QuarnEngine::Rect(1, 2, 30, 40);
}
void AdjustRect(managed::Object*, managed::Object*, QuarnEngine::Rect* out)
{
    *out = QuarnEngine::Rect(0.5f, 1.5f, 10, 20);
}
class CanvasWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Canvas::get_sortingOrder", &GetOrder);
        RegisterTypedInternalCall("QuarnEngine.Canvas::set_sortingOrder", &SetOrder);
        RegisterTypedInternalCall("QuarnEngine.Canvas::get_renderMode", &GetMode);
        RegisterTypedInternalCall("QuarnEngine.Canvas::set_renderMode", &SetMode);
        RegisterTypedInternalCall("QuarnEngine.Canvas::INTERNAL_get_pixelRect", &PixelRect);
        RegisterTypedInternalCall("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", &AdjustRect);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        canvas = managed::New<QuarnEngine::Canvas>();
        canvas->m_CachedPtr = &g_Order;
        VelmoraLua::LuaBind::PushObject(L, canvas.Get());
        lua_setglobal(L, "canvas");
    }
    void TearDown() override
    {
        canvas = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::Canvas> canvas;
};
} // namespace luacanvaswrappertests

using luacanvaswrappertests::CanvasWrapperTest;

TEST_F(CanvasWrapperTest, PropertiesAndUtilityReachTheirCalls)
{
    Run(L, "canvas.sortingOrder = 70000");
    EXPECT_EQ(Eval("return canvas.sortingOrder"), std::to_string(int16_t(70000)));
    Run(L, "canvas.renderMode = 2");
    EXPECT_EQ(Eval("return canvas.renderMode"), "2");
    EXPECT_EQ(Eval("local r = canvas.pixelRect return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"), "1,2,30,40");
    EXPECT_EQ(Eval("local r = QuarnEngine.RectTransformUtility.PixelAdjustRect(nil, canvas) return r.x .. ',' .. r.height"),
              "0.5,20");
}
