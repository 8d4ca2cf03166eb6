// The sprite as scripts use it: its members and the sprite data utility reach the
// "QuarnEngine.Sprite::..." and "QuarnEngine.Sprites.DataUtility::..." internal calls, over
// stand-in calls registered under those names and a sprite class made here (the sprite module
// registers the real ones).
#include <string>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaspritewrappertests
{
void Rect(managed::Object*, QuarnEngine::Rect* out)
{
    *out = QuarnEngine::Rect{2, 3, 40, 50};
}
float PixelsPerUnit(managed::Object*)
{
    return 64.0f;
}
bool Packed(managed::Object*)
{
    return true;
}
void Border(managed::Object*, QuarnEngine::Vector4* out)
{
    out->x = 4;
    out->y = 6;
    out->z = 8;
    out->w = 10;
}
void InnerUV(managed::Object*, QuarnEngine::Vector4* out)
{
    out->x = 0.25f;
    out->y = 0.5f;
    out->z = 0.75f;
    out->w = 1.0f;
}
void MinSize(managed::Object*, QuarnEngine::Vector2* out)
{
    out->x = 12;
    out->y = 16;
}

class SpriteWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Sprite::INTERNAL_get_rect", &Rect);
        RegisterTypedInternalCall("QuarnEngine.Sprite::get_pixelsPerUnit", &PixelsPerUnit);
        RegisterTypedInternalCall("QuarnEngine.Sprite::get_packed", &Packed);
        RegisterTypedInternalCall("QuarnEngine.Sprite::INTERNAL_get_border", &Border);
        RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", &InnerUV);
        RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::Internal_GetMinSize", &MinSize);
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "Sprite") == nullptr)
            managed::ClassBuilder<QuarnEngine::Sprite>(*image, "QuarnEngine", "Sprite").Parent(QuarnEngine::RegisterObjectClass());
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        sprite = managed::New<QuarnEngine::Sprite>();
        sprite->m_CachedPtr = &m_Native; // a live native object: engine objects without one read as nil
        VelmoraLua::LuaBind::PushObject(L, sprite.Get());
        lua_setglobal(L, "sprite");
    }
    void TearDown() override
    {
        sprite = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::Sprite> sprite;
    int m_Native = 0;
};
} // namespace luaspritewrappertests

using luaspritewrappertests::SpriteWrapperTest;

TEST_F(SpriteWrapperTest, MembersAndTheDataUtilityReachTheSpriteCalls)
{
    EXPECT_EQ(Eval("return sprite.rect.width"), "40");
    EXPECT_EQ(Eval("return sprite.rect.y"), "3");
    EXPECT_EQ(Eval("return sprite.pixelsPerUnit"), "64");
    EXPECT_EQ(Eval("return sprite.packed"), "true");
    EXPECT_EQ(Eval("return sprite.border.w"), "10");
    EXPECT_EQ(Eval("return QuarnEngine.Sprites.DataUtility.GetInnerUV(sprite).z"), "0.75");
    EXPECT_EQ(Eval("return QuarnEngine.Sprites.DataUtility.GetMinSize(sprite).y"), "16");
}
