// QuarnEngine.Hash128 as scripts see it: a value type crossing as a boxed userdata, made from
// four words or parsed from its text, validity, the engine's text form, equality by the four
// words, the hash code, and the errors for malformed text and other values.
#include <string>
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/Hash128.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Format.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luahash128wrappertests
{
// The engine's own text of the words, for a program that did not register the engine's
// internal calls.
managed::String* WordsText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    core::string text = Hash128ToStringFromWords(w0, w1, w2, w3);
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str());
    return static_cast<managed::String*>(managed::KeepLocal(s.Get()));
}

class Hash128WrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        if (QuarnEngine::LogCallbackClass() == nullptr)
            QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
        if (managed::FindInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString", &WordsText);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        Run(L, "H = QuarnEngine.Hash128");
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    std::string Eval(const std::string& chunk) { return Eval(chunk.c_str()); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(Hash128WrapperTest, MadeFromFourWordsWithTheEnginesTextAndValidity)
{
    // Each word prints its lowest byte first, the words in order.
    EXPECT_EQ(Eval("return tostring(H(1, 0, 0, 0))"), "01" + std::string(30, '0'));
    EXPECT_EQ(Eval("return H(0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d):ToString()"),
              "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(Eval("return tostring(H(0xFFFFFFFF, 0, 0x80000000, 7))"),
              std::string(Hash128ToStringFromWords(0xFFFFFFFFu, 0, 0x80000000u, 7).c_str()));
    // Valid when any bit of any word is set.
    EXPECT_EQ(Eval("return tostring(H(0, 0, 0, 0).isValid) .. tostring(H(0, 0, 0, 0x80000000).isValid) .. "
                   "tostring(H(0, 1, 0, 0).isValid)"),
              "falsetruetrue");
    // The value reaches C++ as the same four words.
    Run(L, "kept = H(11, 22, 33, 0xFFFFFFFF)");
    lua_getglobal(L, "kept");
    managed::Object* box = VelmoraLua::LuaStack::ToObject(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetClass(), managed::ClassOf<QuarnEngine::Hash128>());
    const auto* words = static_cast<const QuarnEngine::Hash128*>(managed::ValueAddress(box));
    EXPECT_TRUE(QuarnEngine::Hash128::Equal(*words, QuarnEngine::Hash128(11, 22, 33, 0xFFFFFFFFu)));
    // The hash code is the words' exclusive-or as a signed 32-bit number.
    EXPECT_EQ(Eval("return H(0x80000000, 0, 0, 1):GetHashCode()"), "-2147483647");
    EXPECT_EQ(Eval("return H(5, 3, 0, 0):GetHashCode()"), "6");
}

TEST_F(Hash128WrapperTest, ParseReadsTheTextBackAndRefusesAnythingElse)
{
    // Round trips through the text, for small, large and mixed words.
    for (const char* words : {"1, 0, 0, 0", "0, 0, 0, 0", "0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF",
                              "0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d", "0xDEADBEEF, 17, 0, 0x80000000"})
    {
        std::string chunk = std::string("local h = H(") + words + "); local p = H.Parse(tostring(h)); "
                            "return tostring(p == h) .. ' ' .. tostring(tostring(p) == tostring(h))";
        EXPECT_EQ(Eval(chunk), "true true") << words;
    }
    // The text's bytes become the words little-endian; capitals read as the same digits and
    // print lowercase again.
    EXPECT_EQ(Eval("return H.Parse('0102030405060708090a0b0c0d0e0f10') == H(0x04030201, 0x08070605, 0x0c0b0a09, "
                   "0x100f0e0d)"),
              "true");
    EXPECT_EQ(Eval("return tostring(H.Parse('ABCDEF0123456789ABCDEF0123456789'))"), "abcdef0123456789abcdef0123456789");
    EXPECT_EQ(Eval("return H.Parse(string.rep('0', 32)).isValid"), "false");

    // Anything but 32 hexadecimal digits raises the format error quoting the text; nil the
    // null-argument error. No partial hash comes back.
    const std::string digits31(31, 'a');
    for (const std::string& text : {std::string(""), digits31, digits31 + "aa", digits31 + "g", " " + digits31,
                                    digits31 + " ", "0x" + std::string(30, '1'), std::string("not a hash")})
    {
        std::string e = Eval("return H.Parse('" + text + "')");
        EXPECT_EQ(e.rfind("error:", 0), 0u) << "[" << text << "] -> " << e;
        EXPECT_NE(e.find("\"" + text + "\" is not 32 hexadecimal digits"), std::string::npos) << e;
    }
    std::string missing = Eval("return H.Parse(nil)");
    EXPECT_EQ(missing.rfind("error:", 0), 0u) << missing;
    EXPECT_NE(missing.find("cannot be null"), std::string::npos) << missing;
    // pcall sees the error as a Lua error, so a script can test text before using it.
    EXPECT_EQ(Eval("return (pcall(H.Parse, 'zz'))"), "false");
}

TEST_F(Hash128WrapperTest, EqualityByTheFourWordsAndCopiesStayApart)
{
    EXPECT_EQ(Eval("return H(1, 2, 3, 4) == H(1, 2, 3, 4)"), "true");
    EXPECT_EQ(Eval("return H(1, 2, 3, 4) ~= H(1, 2, 3, 5)"), "true");
    EXPECT_EQ(Eval("return H(1, 2, 3, 4) == H(4, 3, 2, 1)"), "false");
    EXPECT_EQ(Eval("return H(1, 2, 3, 4):Equals(H(1, 2, 3, 4))"), "true");
    EXPECT_EQ(Eval("return H(1, 2, 3, 4):Equals(H(1, 2, 3, 0))"), "false");
    // Equals takes any value and is false for everything but a hash.
    for (const char* other : {"nil", "tostring(H(1, 2, 3, 4))", "1", "{1, 2, 3, 4}", "VelmoraRuntime.AssetID('a', 'b')"})
    {
        std::string chunk = std::string("return H(1, 2, 3, 4):Equals(") + other + ")";
        EXPECT_EQ(Eval(chunk), "false") << other;
    }
    EXPECT_EQ(Eval("return H(1, 2, 3, 4) == VelmoraRuntime.AssetID('a', 'b')"), "false");
    EXPECT_EQ(Eval("return H(7, 7, 7, 7):GetHashCode() == H.Parse(tostring(H(7, 7, 7, 7))):GetHashCode()"), "true");
    // Two reads are two userdata: tables are keyed by the text.
    EXPECT_EQ(Eval("local t = {}; t[tostring(H(9, 0, 0, 0))] = 'x'; return t[tostring(H.Parse(tostring(H(9, 0, 0, 0))))]"),
              "x");
    EXPECT_EQ(Eval("return rawequal(H(1, 0, 0, 0), H(1, 0, 0, 0))"), "false");
}

TEST_F(Hash128WrapperTest, OtherValuesWhereAHashIsExpectedAreErrors)
{
    for (const char* chunk : {"return H('a', 0, 0, 0)", "return H(1, 2, 3)", "return H(1, 2, 3, 4, 5)",
                              "return H.ToString(VelmoraRuntime.AssetID('a', 'b'))", "return H.Parse(H(1, 0, 0, 0))",
                              "return H.ToString(nil)"})
    {
        std::string e = Eval(chunk);
        EXPECT_EQ(e.rfind("error:", 0), 0u) << chunk << " -> " << e;
    }
    std::string e = Eval("return H.ToString(VelmoraRuntime.AssetID('a', 'b'))");
    EXPECT_NE(e.find("QuarnEngine.Hash128"), std::string::npos) << e;
}
} // namespace luahash128wrappertests
