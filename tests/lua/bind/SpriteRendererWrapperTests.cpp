// The sprite and billboard renderers as scripts use them: every listed member reaches its
// "QuarnEngine.SpriteRenderer::..." or "QuarnEngine.BillboardRenderer::..." internal call, over
// stand-in calls that keep what they are given (the sprite and billboard modules register the real
// ones).
#include <string>
#include "engine/graphics/billboards/BillboardBindings.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaspriterendererwrappertests
{
struct Stored
{
    QuarnEngine::Color color{1, 1, 1, 1};
    QuarnEngine::Vector2 size{1, 1};
    bool flipX = false, flipY = false;
    int32_t drawMode = 0, tileMode = 0, mask = 0;
    managed::Object* sprite = nullptr;
    managed::Object* billboard = nullptr;
};
Stored& S()
{
    static Stored s;
    return s;
}
managed::Object* GetSprite(managed::Object*) { return S().sprite; }
void SetSprite(managed::Object*, managed::Object* v) { S().sprite = v; }
void GetColor(managed::Object*, QuarnEngine::Color* out) { *out = S().color; }
void SetColor(managed::Object*, const QuarnEngine::Color* v) { S().color = *v; }
bool GetFlipX(managed::Object*) { return S().flipX; }
void SetFlipX(managed::Object*, bool v) { S().flipX = v; }
bool GetFlipY(managed::Object*) { return S().flipY; }
void SetFlipY(managed::Object*, bool v) { S().flipY = v; }
SpriteDrawMode GetDrawMode(managed::Object*) { return SpriteDrawMode(S().drawMode); }
void SetDrawMode(managed::Object*, SpriteDrawMode v) { S().drawMode = v; }
void GetSize(managed::Object*, QuarnEngine::Vector2* out) { *out = S().size; }
void SetSize(managed::Object*, const QuarnEngine::Vector2* v) { S().size = *v; }
SpriteTileMode GetTileMode(managed::Object*) { return SpriteTileMode(S().tileMode); }
void SetTileMode(managed::Object*, SpriteTileMode v) { S().tileMode = v; }
SpriteMaskInteraction GetMask(managed::Object*) { return SpriteMaskInteraction(S().mask); }
void SetMask(managed::Object*, SpriteMaskInteraction v) { S().mask = v; }
managed::Object* GetBillboard(managed::Object*) { return S().billboard; }
void SetBillboard(managed::Object*, managed::Object* v) { S().billboard = v; }

class SpriteRendererWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        S() = Stored();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        using managed::RegisterTypedInternalCall;
        const char* const p = "QuarnEngine.SpriteRenderer::";
        auto name = [p](const char* member) { return std::string(p) + member; };
        RegisterTypedInternalCall(name("get_sprite").c_str(), &GetSprite);
        RegisterTypedInternalCall(name("set_sprite").c_str(), &SetSprite);
        RegisterTypedInternalCall(name("INTERNAL_get_color").c_str(), &GetColor);
        RegisterTypedInternalCall(name("INTERNAL_set_color").c_str(), &SetColor);
        RegisterTypedInternalCall(name("get_flipX").c_str(), &GetFlipX);
        RegisterTypedInternalCall(name("set_flipX").c_str(), &SetFlipX);
        RegisterTypedInternalCall(name("get_flipY").c_str(), &GetFlipY);
        RegisterTypedInternalCall(name("set_flipY").c_str(), &SetFlipY);
        RegisterTypedInternalCall(name("get_drawMode").c_str(), &GetDrawMode);
        RegisterTypedInternalCall(name("set_drawMode").c_str(), &SetDrawMode);
        RegisterTypedInternalCall(name("INTERNAL_get_size").c_str(), &GetSize);
        RegisterTypedInternalCall(name("INTERNAL_set_size").c_str(), &SetSize);
        RegisterTypedInternalCall(name("get_tileMode").c_str(), &GetTileMode);
        RegisterTypedInternalCall(name("set_tileMode").c_str(), &SetTileMode);
        RegisterTypedInternalCall(name("get_maskInteraction").c_str(), &GetMask);
        RegisterTypedInternalCall(name("set_maskInteraction").c_str(), &SetMask);
        RegisterTypedInternalCall("QuarnEngine.BillboardRenderer::get_billboard", &GetBillboard);
        RegisterTypedInternalCall("QuarnEngine.BillboardRenderer::set_billboard", &SetBillboard);
        // The sprite module is not linked here: its renderer class is made as that module makes it.
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "SpriteRenderer") == nullptr)
            managed::ClassBuilder<QuarnEngine::SpriteRenderer>(*image, "QuarnEngine", "SpriteRenderer")
                .Parent(QuarnEngine::Renderer::StaticClass());
        QuarnEngine::RegisterBillboardScriptingClasses();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        renderer = managed::New<QuarnEngine::SpriteRenderer>();
        renderer->m_CachedPtr = &m_Native; // a live native object: engine objects without one read as nil
        VelmoraLua::LuaBind::PushObject(L, renderer.Get());
        lua_setglobal(L, "r");
        billboard = managed::New<QuarnEngine::BillboardRenderer>();
        billboard->m_CachedPtr = &m_Native;
        VelmoraLua::LuaBind::PushObject(L, billboard.Get());
        lua_setglobal(L, "b");
        asset = managed::New<QuarnEngine::BillboardAsset>();
        asset->m_CachedPtr = &m_Native;
        VelmoraLua::LuaBind::PushObject(L, asset.Get());
        lua_setglobal(L, "asset");
    }
    void TearDown() override
    {
        renderer = nullptr;
        billboard = nullptr;
        asset = nullptr;
        S() = Stored();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::SpriteRenderer> renderer;
    managed::Ref<QuarnEngine::BillboardRenderer> billboard;
    managed::Ref<QuarnEngine::BillboardAsset> asset;
    int m_Native = 0;
};
} // namespace luaspriterendererwrappertests

using luaspriterendererwrappertests::SpriteRendererWrapperTest;

TEST_F(SpriteRendererWrapperTest, SpriteRendererMembersReachTheirCalls)
{
    namespace t = luaspriterendererwrappertests;
    EXPECT_EQ(Eval("r.color = Color.New(0.25, 0.5, 0.75, 1); return r.color.b"), "0.75");
    EXPECT_FLOAT_EQ(t::S().color.g, 0.5f);
    EXPECT_EQ(Eval("r.flipX = true; return r.flipX"), "true");
    EXPECT_EQ(Eval("return r.flipY"), "false");
    EXPECT_EQ(Eval("r.flipY = true; return r.flipY"), "true");
    EXPECT_TRUE(t::S().flipX && t::S().flipY);
    EXPECT_EQ(Eval("r.drawMode = QuarnEngine.SpriteDrawMode.Tiled; return r.drawMode == QuarnEngine.SpriteDrawMode.Tiled"),
              "true");
    EXPECT_EQ(t::S().drawMode, 2);
    EXPECT_EQ(Eval("r.size = Vector2.New(3, 4.5); return r.size.y"), "4.5");
    EXPECT_FLOAT_EQ(t::S().size.x, 3.0f);
    EXPECT_EQ(Eval("r.tileMode = QuarnEngine.SpriteTileMode.Adaptive; return r.tileMode == QuarnEngine.SpriteTileMode.Adaptive"),
              "true");
    EXPECT_EQ(t::S().tileMode, 1);
    EXPECT_EQ(Eval("r.maskInteraction = QuarnEngine.SpriteMaskInteraction.VisibleOutsideMask; "
                   "return r.maskInteraction == QuarnEngine.SpriteMaskInteraction.VisibleOutsideMask"),
              "true");
    EXPECT_EQ(t::S().mask, 2);
    EXPECT_EQ(Eval("return r.sprite"), "nil");
    // The renderer's base members and its class's place under the renderer.
    EXPECT_EQ(Eval("return QuarnEngine.SpriteRenderer ~= nil"), "true");
}

TEST_F(SpriteRendererWrapperTest, BillboardRendererCarriesItsAsset)
{
    namespace t = luaspriterendererwrappertests;
    EXPECT_EQ(Eval("return b.billboard"), "nil");
    EXPECT_EQ(Eval("b.billboard = asset; return rawequal(b.billboard, asset)"), "true");
    EXPECT_EQ(t::S().billboard, asset.Get());
    EXPECT_EQ(Eval("b.billboard = nil; return b.billboard"), "nil");
    EXPECT_EQ(t::S().billboard, nullptr);
}
