// The render helpers' and the material cache's generated wrappers driven from Lua: the framework
// renderer's queue, keyword bits, keyword names, culling boxes and editor-time members; the minimap camera's conversions both ways and its instance;
// the sorting order overrider's order; the shared material cache's release time.
#include "framework/pools/MaterialCache.h"
#include "framework/render/MinimapCamera.h"
#include "framework/render/SortingOrderOverrider.h"
#include "framework/render/VelmoraRenderer.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luarenderwrappertests
{
class RenderWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    // A component without an engine object behind it: marked live (no native call reads it).
    void Global(const char* name, QuarnEngine::Object* o)
    {
        o->m_CachedPtr = o;
        marked.push_back(o);
        VelmoraLua::LuaBind::PushObject(L, o);
        lua_setglobal(L, name);
    }

    void TearDown() override
    {
        for (QuarnEngine::Object* o : marked)
            o->m_CachedPtr = nullptr;
        LuaStateTest::TearDown();
    }

    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    std::vector<QuarnEngine::Object*> marked;
};
} // namespace luarenderwrappertests

using luarenderwrappertests::RenderWrapperTest;

TEST_F(RenderWrapperTest, TheFrameworkRendererMembersFromLua)
{
    managed::Ref<VelmoraRuntime::VelmoraRenderer> r = managed::New<VelmoraRuntime::VelmoraRenderer>();
    Global("r", r.Get());
    EXPECT_EQ(Eval("return r.RenderQueue"), "-1");
    EXPECT_EQ(Eval("r.RenderQueue = 3000 r.Cacheable = true return r.RenderQueue"), "3000");
    EXPECT_TRUE(r->GetCacheable());
    EXPECT_EQ(Eval("r:EnableKeyword(3) r:EnableKeyword(1) return r.Keywords"), "10");
    EXPECT_EQ(Eval("r:DisableKeyword(3) return r.Keywords"), "2");
    EXPECT_EQ(Eval("r.Keywords = 16 return r.Keywords"), "16");
    EXPECT_EQ(Eval("VelmoraRuntime.VelmoraRenderer.SetKeywordName(4, 'LUA_GLOW') "
                   "return VelmoraRuntime.VelmoraRenderer.GetKeywordName(4)"),
              "LUA_GLOW");
    EXPECT_EQ(Eval("return r.CullBounds == nil"), "true");
    EXPECT_EQ(Eval("return r:GetInspectorMaterials().Length"), "0");
    EXPECT_EQ(Eval("r:BeginInspectorEdit() r:EndInspectorEdit() r:ClearPropertyBlock() return r.OriginMaterials == nil"),
              "true");
    EXPECT_FALSE(r->HasPropertyBlock());
}

TEST_F(RenderWrapperTest, MinimapOverriderAndMaterialCacheFromLua)
{
    managed::Ref<VelmoraRuntime::MinimapCamera> m = managed::New<VelmoraRuntime::MinimapCamera>();
    m->OriginX = 100;
    m->OriginZ = 200;
    m->HalfSize = 50;
    Global("m", m.Get());
    EXPECT_EQ(Eval("local p = m:WorldToMap(Vector3.New(200, 0, 300)) return string.format('%.2f %.2f', p.x, p.y)"),
              "0.50 0.50");
    EXPECT_EQ(Eval("local w = m:MapToWorld(m:WorldToMap(Vector3.New(110, 7, 230))) "
                   "return string.format('%.1f %.1f', w.x, w.z)"),
              "110.0 230.0");
    EXPECT_EQ(Eval("return m.Width .. 'x' .. m.Height"), "512x512");
    EXPECT_EQ(Eval("return VelmoraRuntime.MinimapCamera.Instance() == nil"), "true");

    managed::Ref<VelmoraRuntime::SortingOrderOverrider> o = managed::New<VelmoraRuntime::SortingOrderOverrider>();
    Global("o", o.Get());
    EXPECT_EQ(Eval("o.SortingOrder = 7 o:Apply() return o.SortingOrder"), "7");

    EXPECT_EQ(Eval("return VelmoraRuntime.MaterialCache.Instance().ReleaseTime"), "30");
    EXPECT_EQ(Eval("local c = VelmoraRuntime.MaterialCache() c.ReleaseTime = 5 return c.ReleaseTime"), "5");
}
