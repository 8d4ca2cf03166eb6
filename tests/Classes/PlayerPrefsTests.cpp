#include "Classes/PlayerPrefs.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include "platform/managed/Runtime.h"
#include "engine/core/containers/StringStd.h"
#include "platform/pal/Preferences.h"
#include "platform/pal/testing/MemoryPreferences.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
class Prefs : public ::testing::Test
{
protected:
    void SetUp() override { pal::SetPreferences(&m_Store); }
    void TearDown() override { pal::SetPreferences(nullptr); }
    pal::MemoryPreferences m_Store;
};
} // namespace

TEST_F(Prefs, StoresAndReadsEachKind)
{
    EXPECT_TRUE(PlayerPrefs::SetInt("score", -12));
    EXPECT_TRUE(PlayerPrefs::SetFloat("volume", 0.5f));
    EXPECT_TRUE(PlayerPrefs::SetString("name", "Ada"));
    EXPECT_EQ(-12, PlayerPrefs::GetInt("score", 3));
    EXPECT_EQ(0.5f, PlayerPrefs::GetFloat("volume", 1.0f));
    EXPECT_EQ("Ada", PlayerPrefs::GetString("name", "x"));
    EXPECT_TRUE(PlayerPrefs::SetInt("score", 40));
    EXPECT_EQ(40, PlayerPrefs::GetInt("score"));
}

TEST_F(Prefs, MissingKeysAndWrongKindsGiveTheDefault)
{
    PlayerPrefs::SetInt("i", 7);
    PlayerPrefs::SetFloat("f", 2.5f);
    PlayerPrefs::SetString("s", "12");
    EXPECT_EQ(99, PlayerPrefs::GetInt("missing", 99));
    EXPECT_EQ(1.5f, PlayerPrefs::GetFloat("missing", 1.5f));
    EXPECT_EQ("dflt", PlayerPrefs::GetString("missing", "dflt"));
    EXPECT_EQ(5, PlayerPrefs::GetInt("f", 5)) << "a float is not read as an integer";
    EXPECT_EQ(5, PlayerPrefs::GetInt("s", 5)) << "a string is not parsed";
    EXPECT_EQ(4.25f, PlayerPrefs::GetFloat("i", 4.25f)) << "an integer is not read as a float";
    EXPECT_EQ(4.25f, PlayerPrefs::GetFloat("s", 4.25f));
    EXPECT_EQ("dflt", PlayerPrefs::GetString("i", "dflt")) << "a number is not a string";
    EXPECT_EQ("dflt", PlayerPrefs::GetString("f", "dflt"));
}

TEST_F(Prefs, BooleansAndDoublesFromTheStore)
{
    pal::PreferenceValue flag;
    flag.kind = pal::PreferenceKind::kBoolean;
    flag.integer = 1;
    m_Store.Set("flag", flag);
    flag.integer = 0;
    m_Store.Set("off", flag);
    pal::PreferenceValue real;
    real.kind = pal::PreferenceKind::kDouble;
    real.real = 0.125;
    m_Store.Set("double", real);
    pal::PreferenceValue wide;
    wide.kind = pal::PreferenceKind::kInteger;
    wide.integer = 0x100000005ll;
    m_Store.Set("wide", wide);

    EXPECT_EQ(1, PlayerPrefs::GetInt("flag", 9));
    EXPECT_EQ(0, PlayerPrefs::GetInt("off", 9));
    EXPECT_EQ(9.0f, PlayerPrefs::GetFloat("flag", 9.0f));
    EXPECT_EQ(0.125f, PlayerPrefs::GetFloat("double", 9.0f));
    EXPECT_EQ(9, PlayerPrefs::GetInt("double", 9));
    EXPECT_EQ(5, PlayerPrefs::GetInt("wide", 9)) << "the low 32 bits, as a 32-bit read gives";
}

TEST_F(Prefs, AtSignsAreStoredAsUnderscores)
{
    PlayerPrefs::SetInt("user@example", 3);
    EXPECT_EQ(pal::PreferenceKind::kInteger, m_Store.Get("user_example").kind);
    EXPECT_EQ(pal::PreferenceKind::kNone, m_Store.Get("user@example").kind);
    EXPECT_EQ(3, PlayerPrefs::GetInt("user@example"));
    EXPECT_EQ(3, PlayerPrefs::GetInt("user_example"));
    EXPECT_TRUE(PlayerPrefs::HasKey("user_example"));
    PlayerPrefs::DeleteKey("user@example");
    EXPECT_FALSE(PlayerPrefs::HasKey("user_example"));
    EXPECT_EQ("a_b_c", PlayerPrefs::StoredKey("a@b@c"));
    EXPECT_EQ("settings_player_a-key-longer-than-inline", PlayerPrefs::StoredKey("settings@player@a-key-longer-than-inline"));
}

TEST_F(Prefs, HasKeyDeleteKeyAndDeleteAll)
{
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    PlayerPrefs::SetString("a", "");
    EXPECT_TRUE(PlayerPrefs::HasKey("a")) << "an empty string is still a value";
    PlayerPrefs::SetInt("b", 1);
    PlayerPrefs::SetFloat("c", 1);
    PlayerPrefs::DeleteKey("a");
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    PlayerPrefs::DeleteKey("never");
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    EXPECT_FALSE(PlayerPrefs::HasKey("c"));
    EXPECT_EQ(-1, PlayerPrefs::GetInt("b", -1));
    EXPECT_TRUE(m_Store.Keys().empty());
}

TEST_F(Prefs, SyncFlushesTheStore)
{
    PlayerPrefsSync();
    PlayerPrefsSync();
    EXPECT_EQ(2, m_Store.synchronizeCalls);
}

TEST(PrefsOnDisk, SurviveARestartOnlyAfterSync)
{
    pal::TemporaryFolders temp;
    std::string path = temp.Root() + "/Library/Preferences/com.example.game.plist";
    {
        pal::FilePreferences store(path);
        pal::SetPreferences(&store);
        PlayerPrefs::SetInt("level", 12);
        PlayerPrefs::SetFloat("volume", 0.8f);
        PlayerPrefs::SetString("player@name", "R\xC3\xA9my");
        PlayerPrefsSync();
        PlayerPrefs::SetInt("unsaved", 1);
        pal::SetPreferences(nullptr);
    }
    pal::FilePreferences reopened(path);
    pal::SetPreferences(&reopened);
    EXPECT_EQ(12, PlayerPrefs::GetInt("level"));
    EXPECT_EQ(0.8f, PlayerPrefs::GetFloat("volume"));
    EXPECT_EQ(0, PlayerPrefs::GetInt("volume")) << "the float is still a float after the round trip";
    EXPECT_EQ("R\xC3\xA9my", PlayerPrefs::GetString("player@name"));
    EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
    pal::SetPreferences(nullptr);
}

TEST(PrefsOnDisk, ThreadsSetReadAndFlushTogether)
{
    pal::TemporaryFolders temp;
    pal::FilePreferences store(temp.Root() + "/Library/Preferences/threads.plist");
    pal::SetPreferences(&store);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
            {
                core::string key = core::string("t") + core::string(std::to_string(t).c_str());
                PlayerPrefs::SetInt(key, i);
                EXPECT_EQ(i, PlayerPrefs::GetInt(key, -1));
                if (i % 10 == 0)
                    PlayerPrefsSync();
            }
        });
    for (std::thread& t : threads)
        t.join();
    PlayerPrefsSync();
    pal::FilePreferences reopened(temp.Root() + "/Library/Preferences/threads.plist");
    EXPECT_EQ(4u, reopened.Keys().size());
    EXPECT_EQ(49, reopened.Get("t3").integer);
    pal::SetPreferences(nullptr);
}

// Scripts' PlayerPrefs reach this store through the bindings' hooks: values keep their kind,
// keys are stored as this store stores them, and deleting everything empties it.
TEST_F(Prefs, ScriptBindingsUseThisStore)
{
    managed::Initialize("Quarn Domain");
    RegisterPlayerPrefsBindings();
    InstallPlayerPrefsStoreHooks();
    auto resolve = [](const char* name, auto typed) {
        return reinterpret_cast<decltype(typed)>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<decltype(typed)>()));
    };
    auto setInt = resolve("QuarnEngine.PlayerPrefs::TrySetInt", (bool (*)(managed::String*, int32_t))nullptr);
    auto setFloat = resolve("QuarnEngine.PlayerPrefs::TrySetFloat", (bool (*)(managed::String*, float))nullptr);
    auto getInt = resolve("QuarnEngine.PlayerPrefs::GetInt", (int32_t (*)(managed::String*, int32_t))nullptr);
    auto getFloat = resolve("QuarnEngine.PlayerPrefs::GetFloat", (float (*)(managed::String*, float))nullptr);
    auto hasKey = resolve("QuarnEngine.PlayerPrefs::HasKey", (bool (*)(managed::String*))nullptr);
    auto deleteAll = resolve("QuarnEngine.PlayerPrefs::DeleteAll", (void (*)())nullptr);
    auto text = [](const char* s) { return managed::String::NewUTF8(s); };

    EXPECT_TRUE(setInt(text("level@1").Get(), -7));
    EXPECT_TRUE(setFloat(text("volume").Get(), 0.25f));
    EXPECT_EQ(PlayerPrefs::GetInt("level_1"), -7) << "the script's key is stored as this store stores it";
    EXPECT_EQ(getInt(text("level@1").Get(), 3), -7);
    EXPECT_EQ(getInt(text("volume").Get(), 3), 3) << "a real is not an integer";
    EXPECT_FLOAT_EQ(getFloat(text("volume").Get(), 1.0f), 0.25f);
    PlayerPrefs::SetString("name", "x");
    EXPECT_EQ(getInt(text("name").Get(), 5), 5);
    EXPECT_TRUE(hasKey(text("name").Get()));
    deleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("name"));
    EXPECT_FALSE(hasKey(text("volume").Get()));
    SetPlayerPrefsStoreHooks(PlayerPrefsStoreHooks());
}
