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
// The layout's records: two characters and a line a populate.
void CharacterRecords(managed::Object*, managed::Object* list)
{
    auto* records = static_cast<managed::List<QuarnEngine::UICharInfo>*>(list);
    records->Clear();
    records->Add(QuarnEngine::UICharInfo{QuarnEngine::Vector2(1.0f, -2.0f), 7.5f});
    records->Add(QuarnEngine::UICharInfo{QuarnEngine::Vector2(8.5f, -2.0f), 6.0f + float(g_Populates)});
}
void LineRecords(managed::Object*, managed::Object* list)
{
    auto* records = static_cast<managed::List<QuarnEngine::UILineInfo>*>(list);
    records->Clear();
    records->Add(QuarnEngine::UILineInfo{0, 18, -1.0f, 2.0f + float(g_Populates)});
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
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetCharactersInternal", &CharacterRecords);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetLinesInternal", &LineRecords);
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

// The records of the last layout as arrays a script indexes (the characters and lines
// properties are lists a script cannot read): each record's fields, the bounds, and the arrays
// of a new layout once the text changed.
TEST_F(TextGeneratorWrapperTest, TheLayoutsRecordsAreArraysAScriptReads)
{
    Run(L, "gen = QuarnEngine.TextGenerator() s = QuarnEngine.TextGenerationSettings() s.font = font "
           "s.fontSize = 14 s.scaleFactor = 1 s.generationExtents = Vector2.New(200, 40) gen:Populate('ab', s)");
    struct Row
    {
        const char* chunk;
        const char* expected;
    };
    const Row rows[] = {
        {"return gen:GetCharactersArray().Length", "2"},
        {"local c = gen:GetCharactersArray()[0] return c.position.x .. ' ' .. c.position.y .. ' ' .. c.advance",
         "1 -2 7.5"},
        {"return gen:GetCharactersArray()[1].position.x .. ' ' .. gen:GetCharactersArray()[1].advance", "8.5 7"},
        {"return gen:GetLinesArray().Length", "1"},
        {"local l = gen:GetLinesArray()[0] return l.startCharIndex .. ' ' .. l.height .. ' ' .. l.topY .. ' ' .. "
         "l.leading",
         "0 18 -1 3"},
        {"return select(2, pcall(function() return gen:GetCharactersArray()[2] end)):find('outside the bounds') ~= "
         "nil",
         "true"},
        // A record is a copy: a field set on it leaves the layout's as it was.
        {"local c = gen:GetCharactersArray()[0] c.advance = 99 return gen:GetCharactersArray()[0].advance", "7.5"},
        // A new text lays out again: the arrays are the new layout's.
        {"gen:Populate('abc', s) return gen:GetCharactersArray()[1].advance .. ' ' .. gen:GetLinesArray()[0].leading",
         "8 4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Eval(row.chunk), row.expected) << row.chunk;
}
} // namespace luatextgeneratorwrappertests
