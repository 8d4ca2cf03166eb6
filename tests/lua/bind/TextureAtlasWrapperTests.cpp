// Atlas packing as scripts call it: Texture2D.PackTextures hands the textures to the engine's
// call and answers the rectangles as tables; Texture2D.GenerateAtlas answers the places the
// engine's call put in its list, or nil when the sizes do not fit (stand-in calls registered
// under the engine's names).
#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luatextureatlaswrappertests
{
struct Recorded
{
    int64_t textures = -1;
    int32_t padding = -1;
    int32_t maximumSize = -1;
    bool unreadable = false;
    managed::Object* atlas = nullptr;
};
Recorded& R()
{
    static Recorded r;
    return r;
}
// Each texture gets a quarter-wide column; no textures: the packing fails.
managed::Array* PackTextures(managed::Object* self, managed::Array* textures, int32_t padding, int32_t maximumSize,
                             bool makeNoLongerReadable)
{
    R() = Recorded{int64_t(textures->GetLength()), padding, maximumSize, makeNoLongerReadable, self};
    if (textures->GetLength() == 0)
        return nullptr;
    managed::Ref<managed::Array> rects = managed::Array::New(managed::ClassOf<QuarnEngine::Rect>(), textures->GetLength());
    for (uint64_t i = 0; i < textures->GetLength(); ++i)
        rects->Data<QuarnEngine::Rect>()[i] = QuarnEngine::Rect(0.25f * float(i), 0.0f, 0.25f, 1.0f);
    return managed::KeepLocal(rects);
}
// Sizes side by side along x; more than the atlas holds: false.
bool GenerateAtlas(managed::Array* sizes, int32_t padding, int32_t atlasSize, managed::Object* results)
{
    auto* list = static_cast<managed::List<QuarnEngine::Rect>*>(results);
    float x = 0.0f;
    for (uint64_t i = 0; i < sizes->GetLength(); ++i)
    {
        const QuarnEngine::Vector2 s = sizes->Data<QuarnEngine::Vector2>()[i];
        if (x + s.x > float(atlasSize))
            return false;
        list->Add(QuarnEngine::Rect(x, 0.0f, s.x, s.y));
        x += s.x + float(padding);
    }
    return true;
}

class TextureAtlasWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        managed::RegisterTypedInternalCall("QuarnEngine.Texture2D::PackTextures", &PackTextures);
        managed::RegisterTypedInternalCall("QuarnEngine.Texture2D::GenerateAtlasInternal", &GenerateAtlas);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        for (int i = 0; i < 3; ++i)
        {
            textures[i] = managed::New<QuarnEngine::Texture2D>();
            textures[i]->m_CachedPtr = &m_Native; // live native objects: engine objects without one read as nil
            VelmoraLua::LuaBind::PushObject(L, textures[i].Get());
            lua_setglobal(L, ("t" + std::to_string(i)).c_str());
        }
    }
    void TearDown() override
    {
        for (auto& t : textures)
            t = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::Texture2D> textures[3];
    int m_Native = 0;
};
} // namespace luatextureatlaswrappertests

using luatextureatlaswrappertests::TextureAtlasWrapperTest;

TEST_F(TextureAtlasWrapperTest, PackTexturesAnswersTheirRectanglesAsTables)
{
    namespace d = luatextureatlaswrappertests;
    EXPECT_EQ(Eval("local r = t0:PackTextures({t1, t2}, 2) return #r .. ' ' .. r[2].x .. ' ' .. r[2].width .. ' ' .. r[1].height"),
              "2 0.25 0.25 1");
    EXPECT_EQ(d::R().textures, 2);
    EXPECT_EQ(d::R().padding, 2);
    EXPECT_EQ(d::R().maximumSize, 2048) << "the default maximum size";
    EXPECT_FALSE(d::R().unreadable);
    EXPECT_EQ(d::R().atlas, textures[0].Get());
    EXPECT_EQ(Eval("return t0:PackTextures({}, 0, 512, true) == nil"), "true");
    EXPECT_EQ(d::R().maximumSize, 512);
    EXPECT_TRUE(d::R().unreadable);
    EXPECT_EQ(Eval("return (pcall(function() return t0:PackTextures({1}, 0) end))"), "false");
}

TEST_F(TextureAtlasWrapperTest, GenerateAtlasAnswersThePlacesOrNil)
{
    EXPECT_EQ(Eval("local r = QuarnEngine.Texture2D.GenerateAtlas({Vector2.New(10, 4), Vector2.New(6, 8)}, 1, 64)\n"
                   "return #r .. ' ' .. r[2].x .. ' ' .. r[2].height"),
              "2 11 8");
    EXPECT_EQ(Eval("return QuarnEngine.Texture2D.GenerateAtlas({Vector2.New(50, 4), Vector2.New(50, 8)}, 0, 64) == nil"),
              "true");
}
