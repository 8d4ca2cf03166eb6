// The font as scripts use it: its members reach the "QuarnEngine.Font::..." internal calls with
// the script's arguments, over stand-in calls registered under those names.
#include <string>
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/TextGenerator.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Format.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luafontwrappertests
{
std::string g_Requested;
int32_t g_RequestedSize = -1;
int32_t g_RequestedStyle = -1;

bool HasCharacter(managed::Object*, char16_t c)
{
    return c >= 32;
}
void Request(managed::Object*, managed::String* text, int32_t size, QuarnEngine::FontStyle style)
{
    g_Requested = text != nullptr ? managed::Utf8Of(managed::ViewOf(text)) : std::string("<null>");
    g_RequestedSize = size;
    g_RequestedStyle = int32_t(style);
}
int32_t FontSize(managed::Object*)
{
    return 21;
}
bool Dynamic(managed::Object*)
{
    return true;
}
managed::Array* Names(managed::Object*)
{
    managed::Ref<managed::Array> names = managed::Array::New(managed::Corlib().string, 2);
    names->SetRef(0, managed::String::NewUTF8("DejaVu Sans").Get());
    names->SetRef(1, managed::String::NewUTF8("Fallback").Get());
    return managed::KeepLocal(names);
}
// Glyphs of 'A' and 'g' at size 16 (any style); the record carries what was asked for.
bool CharacterInfoCall(managed::Object*, char16_t c, QuarnEngine::CharacterInfo* info, int32_t size,
                       QuarnEngine::FontStyle style)
{
    if ((c != u'A' && c != u'g') || size != 16)
        return false;
    info->index = int32_t(c);
    info->uv = QuarnEngine::Rect(0.25f, 0.5f, 0.125f, 0.0625f);
    info->vert = QuarnEngine::Rect(1.0f, -2.0f, 9.0f, 12.0f);
    info->advance = c == u'A' ? 10.5f : 8.0f;
    info->size = size;
    info->style = int32_t(style);
    info->flipped = c == u'g';
    return true;
}
managed::Object* NoMaterial(managed::Object*)
{
    return nullptr;
}

class FontWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Font::HasCharacter", &HasCharacter);
        RegisterTypedInternalCall("QuarnEngine.Font::RequestCharactersInTexture", &Request);
        RegisterTypedInternalCall("QuarnEngine.Font::get_fontSize", &FontSize);
        RegisterTypedInternalCall("QuarnEngine.Font::get_dynamic", &Dynamic);
        RegisterTypedInternalCall("QuarnEngine.Font::get_fontNames", &Names);
        RegisterTypedInternalCall("QuarnEngine.Font::get_material", &NoMaterial);
        RegisterTypedInternalCall("QuarnEngine.Font::GetCharacterInfo", &CharacterInfoCall);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        font = managed::New<QuarnEngine::Font>();
        font->m_CachedPtr = &g_RequestedSize;
        VelmoraLua::LuaBind::PushObject(L, font.Get());
        lua_setglobal(L, "font");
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
} // namespace luafontwrappertests

using luafontwrappertests::FontWrapperTest;

TEST_F(FontWrapperTest, MembersReachTheFontCalls)
{
    namespace d = luafontwrappertests;
    EXPECT_EQ(Eval("return font.fontSize"), "21");
    EXPECT_EQ(Eval("return font.dynamic"), "true");
    EXPECT_EQ(Eval("return font.material == nil"), "true");
    EXPECT_EQ(Eval("return font.fontNames[1]"), "Fallback");
    EXPECT_EQ(Eval("return font:HasCharacter(65)"), "true");
    EXPECT_EQ(Eval("return font:HasCharacter(9)"), "false");
    Run(L, "font:RequestCharactersInTexture('Ag')");
    EXPECT_EQ(d::g_Requested, "Ag");
    EXPECT_EQ(d::g_RequestedSize, 0);
    EXPECT_EQ(d::g_RequestedStyle, 0);
    Run(L, "font:RequestCharactersInTexture('xy', 30, QuarnEngine.FontStyle.Bold)");
    EXPECT_EQ(d::g_Requested, "xy");
    EXPECT_EQ(d::g_RequestedSize, 30);
    EXPECT_EQ(d::g_RequestedStyle, 1);
}

// The glyph record comes back as the second result, a copy of the record the font wrote; a glyph
// the font lacks answers false.
TEST_F(FontWrapperTest, GetCharacterInfoAnswersTheGlyphRecord)
{
    Run(L, R"(
        has, info = font:GetCharacterInfo(65, nil, 16, QuarnEngine.FontStyle.Italic)
        hasG, infoG = font:GetCharacterInfo(103, nil, 16)
        missing = font:GetCharacterInfo(66, nil, 16)
        wrongSize = font:GetCharacterInfo(65, nil)
    )");
    EXPECT_EQ(Eval("return has"), "true");
    EXPECT_EQ(Eval("return info.index"), "65");
    EXPECT_EQ(Eval("return info.advance"), "10.5");
    EXPECT_EQ(Eval("return info.size"), "16");
    EXPECT_EQ(Eval("return info.style == QuarnEngine.FontStyle.Italic"), "true");
    EXPECT_EQ(Eval("return info.flipped"), "false");
    EXPECT_EQ(Eval("return info.uv.x .. ' ' .. info.uv.y .. ' ' .. info.uv.width .. ' ' .. info.uv.height"),
              "0.25 0.5 0.125 0.0625");
    EXPECT_EQ(Eval("return info.vert.y .. ' ' .. info.vert.height"), "-2 12");
    EXPECT_EQ(Eval("return hasG and infoG.flipped and infoG.advance"), "8");
    EXPECT_EQ(Eval("return missing"), "false");
    EXPECT_EQ(Eval("return wrongSize"), "false");
}
