// The text generator as scripts use it: settings made and edited in Lua (a value that crosses
// as a copy), populate with and without a font, the cache, the extents and the counts, over
// stand-in native calls registered under the text layout module's names.
#include <string>
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/TextGenerator.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luatextgeneratorwrappertests
{
int g_Populates = 0;
int32_t g_LastFontSize = -1;
int32_t g_LastAnchor = -1;
int g_Handle = 0;

void Init(managed::Object* self)
{
    dynamic_cast<QuarnEngine::TextGenerator*>(self)->nativeGenerator = reinterpret_cast<intptr_t>(&g_Handle);
}
void Dispose(managed::Object*) {}
bool Populate(managed::Object*, managed::String*, managed::Object*, const QuarnEngine::Color*, int32_t fontSize, float,
              float, int32_t, bool, bool, int32_t, int32_t, int32_t, int32_t, bool, int32_t anchor, float, float,
              float, float, bool, bool, uint32_t* error)
{
    ++g_Populates;
    g_LastFontSize = fontSize;
    g_LastAnchor = anchor;
    *error = 0;
    return true;
}
void Extents(managed::Object*, QuarnEngine::Rect* out)
{
    *out = QuarnEngine::Rect(0.0f, 0.0f, 64.0f, 16.0f);
}
int32_t Characters(managed::Object*)
{
    return 6;
}
bool Dynamic(managed::Object*)
{
    return true;
}

class TextGeneratorWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::Init", &Init);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::Dispose_cpp", &Dispose);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", &Populate);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_get_rectExtents", &Extents);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::get_characterCount", &Characters);
        RegisterTypedInternalCall("QuarnEngine.Font::get_dynamic", &Dynamic);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        font = managed::New<QuarnEngine::Font>();
        font->m_CachedPtr = &g_Handle;
        VelmoraLua::LuaBind::PushObject(L, font.Get());
        lua_setglobal(L, "font");
        g_Populates = 0;
    }
    void TearDown() override
    {
        font = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::Font> font;
};

TEST_F(TextGeneratorWrapperTest, SettingsMadeInLuaDriveACachedLayout)
{
    Run(L, "gen = QuarnEngine.TextGenerator() "
           "s = QuarnEngine.TextGenerationSettings() "
           "s.fontSize = 18 s.scaleFactor = 1 s.textAnchor = QuarnEngine.TextAnchor.MiddleCenter "
           "s.generationExtents = Vector2.New(200, 40)");
    // No font yet: error 4, the layout never runs.
    EXPECT_EQ(Eval("return gen:Populate('Hello', s)"), "false");
    EXPECT_EQ(g_Populates, 0);
    Run(L, "s.font = font");
    EXPECT_EQ(Eval("return gen:Populate('Hello', s)"), "true");
    EXPECT_EQ(Eval("return gen:Populate('Hello', s)"), "true");
    EXPECT_EQ(g_Populates, 1);
    EXPECT_EQ(g_LastFontSize, 18);
    EXPECT_EQ(g_LastAnchor, 4);
    EXPECT_EQ(Eval("return s.textAnchor == QuarnEngine.TextAnchor.MiddleCenter"), "true");
    EXPECT_EQ(Eval("return gen.rectExtents.width .. 'x' .. gen.rectExtents.height"), "64x16");
    EXPECT_EQ(Eval("return gen.characterCountVisible"), "5");
    EXPECT_EQ(Eval("return gen:GetPreferredWidth('Hello', s)"), "64");
    // The preferred width overflowed a copy: the script's settings keep their wrap mode.
    EXPECT_EQ(Eval("return s.horizontalOverflow == QuarnEngine.HorizontalWrapMode.Wrap"), "true");
}
} // namespace luatextgeneratorwrappertests
