#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace playerprefstests
{
// A store that keeps each value with its type code, as the platform's does.
struct FakeStore
{
    struct Value
    {
        char code;
        double number;
        std::string text;
    };
    static inline std::map<std::string, Value> values;
    static inline std::vector<std::string> events;
    static void SetInt(const char* k, int32_t v) { values[k] = {'i', double(v), ""}; }
    static void SetFloat(const char* k, float v) { values[k] = {'f', double(v), ""}; }
    static void SetString(const char* k, const char* v) { values[k] = {'@', 0, v}; }
    static bool GetNumber(const char* k, char& code, double& v)
    {
        auto it = values.find(k);
        if (it == values.end() || it->second.code == '@')
            return false;
        code = it->second.code;
        v = it->second.number;
        return true;
    }
    static bool GetString(const char* k, core::string& v)
    {
        auto it = values.find(k);
        if (it == values.end() || it->second.code != '@')
            return false;
        v = it->second.text.c_str();
        return true;
    }
    static bool Has(const char* k) { return values.count(k) != 0; }
    static void Delete(const char* k) { values.erase(k); }
    static void DeleteAll()
    {
        events.push_back("clear:" + std::to_string(values.size()));
        values.clear();
    }
    static void Sync() { events.push_back("sync"); }
    static void Deleting(int32_t phase) { events.push_back("deleting:" + std::to_string(phase)); }
};

class PlayerPrefsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool registered = [] {
            RegisterPlayerPrefsBindings();
            return true;
        }();
        (void)registered;
        PlayerPrefsStoreHooks h;
        h.setInt = &FakeStore::SetInt;
        h.setFloat = &FakeStore::SetFloat;
        h.setString = &FakeStore::SetString;
        h.getNumber = &FakeStore::GetNumber;
        h.getString = &FakeStore::GetString;
        h.hasKey = &FakeStore::Has;
        h.deleteKey = &FakeStore::Delete;
        h.deleteAllKeys = &FakeStore::DeleteAll;
        h.sync = &FakeStore::Sync;
        h.deletingAll = &FakeStore::Deleting;
        SetPlayerPrefsStoreHooks(h);
        FakeStore::values.clear();
        FakeStore::events.clear();
    }
    void TearDown() override { SetPlayerPrefsStoreHooks(PlayerPrefsStoreHooks()); }
    behaviourtest::World world;
};

TEST_F(PlayerPrefsTest, TypedReadsFallBackToTheDefault)
{
    using bindingstest::NewString;
    static managed::InternalCall<bool (*)(managed::String*, int32_t)> setInt(
        "QuarnEngine.PlayerPrefs::TrySetInt(System.String,System.Int32)");
    static managed::InternalCall<bool (*)(managed::String*, float)> setFloat(
        "QuarnEngine.PlayerPrefs::TrySetFloat(System.String,System.Single)");
    static managed::InternalCall<bool (*)(managed::String*, managed::String*)> setString(
        "QuarnEngine.PlayerPrefs::TrySetSetString(System.String,System.String)");
    static managed::InternalCall<int32_t (*)(managed::String*, int32_t)> getInt(
        "QuarnEngine.PlayerPrefs::GetInt(System.String,System.Int32)");
    static managed::InternalCall<float (*)(managed::String*, float)> getFloat(
        "QuarnEngine.PlayerPrefs::GetFloat(System.String,System.Single)");
    static managed::InternalCall<managed::String* (*)(managed::String*, managed::String*)> getString(
        "QuarnEngine.PlayerPrefs::GetString(System.String,System.String)");
    EXPECT_TRUE(setInt(NewString("level"), 7));
    EXPECT_TRUE(setFloat(NewString("volume"), 0.5f));
    EXPECT_TRUE(setString(NewString("name"), NewString("Ada")));
    EXPECT_EQ(getInt(NewString("level"), -1), 7);
    EXPECT_EQ(getFloat(NewString("volume"), -1.0f), 0.5f);
    EXPECT_EQ(bindingstest::Utf8(getString(NewString("name"), NewString("?"))), "Ada");
    // Wrong kinds and missing keys answer the default.
    EXPECT_EQ(getInt(NewString("volume"), -1), -1);
    EXPECT_EQ(getFloat(NewString("level"), -1.0f), -1.0f);
    EXPECT_EQ(bindingstest::Utf8(getString(NewString("level"), NewString("?"))), "?");
    EXPECT_EQ(getInt(NewString("missing"), 3), 3);
}

TEST_F(PlayerPrefsTest, DeleteAllRunsTheCallbacksAroundTheClearThenFlushes)
{
    using bindingstest::NewString;
    static managed::InternalCall<void (*)()> deleteAll("QuarnEngine.PlayerPrefs::DeleteAll()");
    static managed::InternalCall<bool (*)(managed::String*)> hasKey("QuarnEngine.PlayerPrefs::HasKey(System.String)");
    static managed::InternalCall<void (*)(managed::String*)> deleteKey("QuarnEngine.PlayerPrefs::DeleteKey(System.String)");
    FakeStore::SetInt("a", 1);
    FakeStore::SetInt("b", 2);
    deleteKey(NewString("a"));
    EXPECT_FALSE(hasKey(NewString("a")));
    EXPECT_TRUE(hasKey(NewString("b")));
    deleteAll();
    EXPECT_FALSE(hasKey(NewString("b")));
    std::string joined;
    for (const std::string& e : FakeStore::events)
        joined += e + " ";
    EXPECT_EQ(joined, "deleting:0 clear:1 deleting:1 sync ");
}
// A script's key or string that UTF-8 cannot carry whole (U+0000 cuts the store's C string; a
// lone surrogate converted to nothing) is refused: cut, "a\0b" wrote, read and deleted "a", and
// a value came back as its first part or empty, each reported stored.
TEST_F(PlayerPrefsTest, KeysAndStringsNotCarriedWholeAreRefused)
{
    using bindingstest::NewString;
    static managed::InternalCall<bool (*)(managed::String*, int32_t)> setInt(
        "QuarnEngine.PlayerPrefs::TrySetInt(System.String,System.Int32)");
    static managed::InternalCall<bool (*)(managed::String*, float)> setFloat(
        "QuarnEngine.PlayerPrefs::TrySetFloat(System.String,System.Single)");
    static managed::InternalCall<bool (*)(managed::String*, managed::String*)> setString(
        "QuarnEngine.PlayerPrefs::TrySetSetString(System.String,System.String)");
    static managed::InternalCall<int32_t (*)(managed::String*, int32_t)> getInt(
        "QuarnEngine.PlayerPrefs::GetInt(System.String,System.Int32)");
    static managed::InternalCall<float (*)(managed::String*, float)> getFloat(
        "QuarnEngine.PlayerPrefs::GetFloat(System.String,System.Single)");
    static managed::InternalCall<managed::String* (*)(managed::String*, managed::String*)> getString(
        "QuarnEngine.PlayerPrefs::GetString(System.String,System.String)");
    static managed::InternalCall<bool (*)(managed::String*)> hasKey("QuarnEngine.PlayerPrefs::HasKey(System.String)");
    static managed::InternalCall<void (*)(managed::String*)> deleteKey("QuarnEngine.PlayerPrefs::DeleteKey(System.String)");
    auto utf16 = [](std::u16string units) {
        return managed::KeepLocal(managed::String::NewUTF16(units.data(), int32_t(units.size())));
    };
    struct Row
    {
        const char* what;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {"U+0000 inside", std::u16string(u"a\0b", 3)},
        {"U+0000 last", std::u16string(u"a\0", 2)},
        {"U+0000 alone", std::u16string(u"\0", 1)},
        {"a lone high surrogate", u"a\xD800"},
        {"a lone low surrogate", u"\xDC00" u"a"},
        {"surrogates in the wrong order", u"\xDC00\xD800"},
    };
    FakeStore::SetInt("a", 1);
    FakeStore::SetString("", "");
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(setInt(utf16(r.text), 5));
        EXPECT_FALSE(setFloat(utf16(r.text), 5.0f));
        EXPECT_FALSE(setString(utf16(r.text), NewString("v")));
        EXPECT_FALSE(setString(NewString("s"), utf16(r.text)));
        EXPECT_FALSE(hasKey(utf16(r.text)));
        EXPECT_EQ(getInt(utf16(r.text), -1), -1);
        EXPECT_EQ(getFloat(utf16(r.text), -1.0f), -1.0f);
        EXPECT_EQ(bindingstest::Utf8(getString(utf16(r.text), NewString("?"))), "?");
        deleteKey(utf16(r.text));
        EXPECT_EQ(FakeStore::values.size(), 2u) << "nothing stored, nothing deleted";
        EXPECT_EQ(FakeStore::values["a"].number, 1.0);
        EXPECT_EQ(FakeStore::values.count("s"), 0u);
    }
    // What UTF-8 carries whole still goes through: a pair, the last plane, U+FFFD.
    EXPECT_TRUE(setString(utf16(u"k\xD83D\xDE00"), utf16(u"\xDBFF\xDFFF\xFFFD")));
    EXPECT_EQ(FakeStore::values["k\xF0\x9F\x98\x80"].text, "\xF4\x8F\xBF\xBF\xEF\xBF\xBD");
}

} // namespace playerprefstests
