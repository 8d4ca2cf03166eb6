#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace
{

const char kLoadFailureFormat[] = "Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or "
                                  "built with mismatching\r\neditor and platform support versions.";

std::string LoadFailure(const char* name, int slot)
{
    char buffer[512];
    snprintf(buffer, sizeof(buffer), kLoadFailureFormat, name, slot);
    return buffer;
}

Object* MakeByType(const Type* type, int32_t value)
{
    Object* o = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (GameManager* m = dynamic_cast<GameManager*>(o))
        static_cast<TestManagerBase*>(m)->m_Value = value;
    return o;
}

class ManagerLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn_managers_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        ClearManagerTable();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        GetPersistentManager().AddSearchRoot(m_Dir.c_str());
    }
    void TearDown() override
    {
        ManagerTable& table = GetGameManagerTable();
        for (int i = kManagerCount - 1; i >= 0; --i)
            if (table.managers[i] != nullptr)
                DeleteObject(table.managers[i]);
        for (int32_t id : m_Loaded)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
        CleanupPersistentManager();
        DestroyAsyncReadManager();
        DestroyFileSystem();
        for (const std::string& f : m_Files)
            unlink(f.c_str());
        rmdir(m_Dir.c_str());
    }

    // Writes a file with one object per (local identifier, class) pair; a manager's value is
    // 100 + its local identifier.
    void WriteFile(const char* name, std::initializer_list<std::pair<int64_t, const Type*>> objects,
                   TestPreloadData* preload = nullptr)
    {
        SerializedFileWriter writer;
        dynamic_array<Object*> made;
        for (const auto& entry : objects)
        {
            Object* o = preload != nullptr && entry.first == 1 ? preload : MakeByType(entry.second, int32_t(100 + entry.first));
            ASSERT_NE(o, nullptr);
            if (o != preload)
                made.push_back(o);
            writer.AddObject(entry.first, *o);
        }
        std::string path = m_Dir + "/" + name;
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        m_Files.push_back(path);
        for (Object* o : made)
            DeleteObject(o);
    }

    // The six essential managers at their local identifiers, optionally one replaced.
    void WriteEssentials(int replacedSlot = -1, const Type* replacement = nullptr)
    {
        const int slots[] = {0, 1, 6, 10, 11, 18};
        SerializedFileWriter writer;
        dynamic_array<Object*> made;
        for (int slot : slots)
        {
            const Type* type = slot == replacedSlot ? replacement : GetGameManagerTable().types[slot];
            if (type == nullptr)
                continue;
            Object* o = MakeByType(type, 100 + slot + 1);
            made.push_back(o);
            writer.AddObject(slot + 1, *o);
        }
        std::string path = m_Dir + "/globalgamemanagers";
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        m_Files.push_back(path);
        for (Object* o : made)
            DeleteObject(o);
    }

    std::string m_Dir;
    dynamic_array<std::string> m_Files;
    dynamic_array<int32_t> m_Loaded;
};
} // namespace

TEST(ManagerTable, SlotsResolveTheirClassesAndUnregisteredOnesStayNull)
{
    const ManagerTable& table = GetGameManagerTable();
    EXPECT_EQ(table.types[kPlayerSettingsSlot], &TypeStorage::PlayerSettings);
    EXPECT_EQ(table.types[kTimeManagerSlot], &TypeStorage::TimeManager);
    EXPECT_EQ(table.types[kTagManagerSlot], &TypeStorage::TagManager);
    EXPECT_EQ(table.types[kNavMeshSettingsSlot], &TypeStorage::NavMeshSettings);
    EXPECT_EQ(table.types[kClusterInputManagerSlot], nullptr);
    EXPECT_STREQ(GetManagerSlotClassName(kClusterInputManagerSlot), "ClusterInputManager");
    for (int i = 0; i < kManagerCount; ++i)
    {
        if (table.types[i] != nullptr)
        {
            EXPECT_STREQ(table.types[i]->GetName(), GetManagerSlotClassName(i)) << i;
        }
    }
}

TEST(ManagerTable, DestroyingAManagerClearsEverySlotHoldingIt)
{
    ClearManagerTable();
    Object* time = Object::Produce(&TypeStorage::TimeManager, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(time, nullptr);
    GameManager* manager = static_cast<GameManager*>(time);
    SetManagerPtr(kTimeManagerSlot, manager);
    SetManagerPtr(kAudioManagerSlot, manager);
    EXPECT_TRUE(HasGameManager(kTimeManagerSlot));
    EXPECT_EQ(GetGameManager(kTimeManagerSlot), manager);
    EXPECT_STREQ(manager->GetName(), "TimeManager");
    EXPECT_TRUE(manager->ManagerQuery());
    DeleteObject(time);
    EXPECT_EQ(GetGameManager(kTimeManagerSlot), nullptr);
    EXPECT_FALSE(HasGameManager(kAudioManagerSlot));
}

TEST(ManagerTable, BaseClassesAreAbstract)
{
    for (const Type* t : {&TypeStorage::GameManager, &TypeStorage::GlobalGameManager, &TypeStorage::LevelGameManager})
    {
        EXPECT_TRUE(t->IsAbstract());
        EXPECT_EQ(Object::Produce(t, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    }
    EXPECT_TRUE(TypeStorage::TimeManager.IsDerivedFrom(&TypeStorage::GlobalGameManager));
    EXPECT_TRUE(TypeStorage::RenderSettings.IsDerivedFrom(&TypeStorage::LevelGameManager));
}

TEST_F(ManagerLoadingTest, WithoutGraphicsLoadsTheSixEssentialManagers)
{
    WriteEssentials();
    EXPECT_EQ(LoadGlobalManagersWithoutGraphics("globalgamemanagers"), "");
    for (int slot : {0, 1, 10, 6, 11, 18})
    {
        GameManager* m = GetGameManager(slot);
        ASSERT_NE(m, nullptr) << slot;
        EXPECT_TRUE(m->IsDerivedFrom(GetGameManagerTable().types[slot]));
        EXPECT_EQ(static_cast<TestManagerBase*>(m)->m_Value, 100 + slot + 1);
        EXPECT_TRUE(m->IsPersistent());
    }
    EXPECT_EQ(GetGameManager(kTimeManagerSlot), nullptr);
}

TEST_F(ManagerLoadingTest, WithoutGraphicsNamesTheFirstMistypedManagerAndDoesNotUseIt)
{
    WriteEssentials(kInputManagerSlot, &TypeStorage::AudioManager);
    core::string result;
    std::string log = CaptureConsoleOf([&] { result = LoadGlobalManagersWithoutGraphics("globalgamemanagers"); });
    EXPECT_EQ(std::string(result.c_str()), LoadFailure("InputManager", 1));
    EXPECT_NE(GetGameManager(kPlayerSettingsSlot), nullptr);
    // The audio manager sits at the input manager's place: it must not be taken for one.
    EXPECT_EQ(GetGameManager(kInputManagerSlot), nullptr);
    EXPECT_NE(log.find("The global manager in slot 1 is a AudioManager, not a InputManager; it is not used."),
              std::string::npos)
        << log;
    EXPECT_EQ(GetGameManager(kBuildSettingsSlot), nullptr);
    m_Loaded.push_back(GetPersistentManager().GetInstanceIDFromPathAndLocalID("globalgamemanagers", 2));
}

TEST_F(ManagerLoadingTest, WithoutGraphicsFailsOnAMissingManager)
{
    WriteEssentials(kBuildSettingsSlot, nullptr);
    EXPECT_EQ(std::string(LoadGlobalManagersWithoutGraphics("globalgamemanagers").c_str()),
              LoadFailure("BuildSettings", 10));
    EXPECT_EQ(GetGameManager(kBuildSettingsSlot), nullptr);
    EXPECT_NE(GetGameManager(kInputManagerSlot), nullptr);
    // A missing file fails at the first slot.
    ClearManagerTable();
    EXPECT_EQ(std::string(LoadGlobalManagersWithoutGraphics("nothing-here").c_str()), LoadFailure("PlayerSettings", 0));
}

TEST_F(ManagerLoadingTest, PlayerStepsPrintTheirMessages)
{
    std::string log = CaptureConsoleOf([&] { EXPECT_FALSE(PlayerLoadGlobalManagersWithoutGraphics(m_Dir.c_str())); });
    EXPECT_NE(log.find("No GlobalGameManagers file was found at " + m_Dir + ", quitting player!\n"), std::string::npos)
        << log;

    WriteEssentials(kQualitySettingsSlot, nullptr);
    log = CaptureConsoleOf([&] { EXPECT_FALSE(PlayerLoadGlobalManagersWithoutGraphics(m_Dir.c_str())); });
    EXPECT_NE(log.find("PlayerInitEngineNoGraphics settings: " + LoadFailure("QualitySettings", 11) + "\n"),
              std::string::npos)
        << log;

    log = CaptureConsoleOf([&] { EXPECT_FALSE(PlayerLoadGlobalManagersWithGraphics()); });
    EXPECT_NE(log.find("PlayerInitEngineGraphics: PreloadData is missing. It should always be there.\n"),
              std::string::npos)
        << log;
}

TEST_F(ManagerLoadingTest, WithGraphicsLoadsRegisteredManagersPreloadDataAndAssets)
{
    // Slot 7 (time) and 3 (audio) are present; slot 6 holds a text asset, which is refused.
    WriteFile("globalgamemanagers", {{1, &TypeStorage::PlayerSettings},
                                     {4, &TypeStorage::AudioManager},
                                     {7, &TypeStorage::TextAsset},
                                     {8, &TypeStorage::TimeManager},
                                     {18, &TypeStorage::AudioManager}});
    PersistentManager& pm = GetPersistentManager();
    TestPreloadData* preload = static_cast<TestPreloadData*>(
        Object::Produce(&TypeStorage::PreloadData, 0, kMemBaseObject, kCreateObjectDefault));
    int32_t assetID = pm.GetInstanceIDFromPathAndLocalID("globalgamemanagers.assets", 2);
    preload->m_Assets.push_back(PPtr<Object>(assetID));
    WriteFile("globalgamemanagers.assets",
              {{1, &TypeStorage::PreloadData}, {2, &TypeStorage::TextAsset}, {3, &TypeStorage::TextAsset}}, preload);
    DeleteObject(preload);

    // Only bits 0, 3, 6 and 7 are asked for; slot 17 (bit set) has no registered class.
    uint32_t mask = (1u << 0) | (1u << 3) | (1u << 6) | (1u << 7) | (1u << 17);
    core::string result;
    std::string log = CaptureConsoleOf(
        [&] { result = LoadGlobalManagersWithGraphics("globalgamemanagers", "globalgamemanagers.assets", mask); });
    EXPECT_EQ(std::string(result.c_str()), "");
    ASSERT_NE(GetGameManager(kPlayerSettingsSlot), nullptr);
    ASSERT_NE(GetGameManager(kAudioManagerSlot), nullptr);
    ASSERT_NE(GetGameManager(kTimeManagerSlot), nullptr);
    EXPECT_EQ(static_cast<TestManagerBase*>(GetGameManager(kTimeManagerSlot))->m_Value, 108);
    EXPECT_EQ(GetGameManager(kGraphicsSettingsSlot), nullptr);
    EXPECT_NE(log.find("is a TextAsset, not a GraphicsSettings"), std::string::npos) << log;
    EXPECT_EQ(GetGameManager(kInputManagerSlot), nullptr);
    EXPECT_EQ(GetGameManager(kClusterInputManagerSlot), nullptr);
    // The slot-18 object at local identifier 19 is not asked for by the mask.
    EXPECT_EQ(GetGameManager(kRuntimeInitializeOnLoadManagerSlot), nullptr);

    for (int64_t l : {1, 2, 3})
    {
        int32_t id = pm.GetInstanceIDFromPathAndLocalID("globalgamemanagers.assets", l);
        EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr) << l;
        m_Loaded.push_back(id);
    }
    m_Loaded.push_back(pm.GetInstanceIDFromPathAndLocalID("globalgamemanagers", 7));
}

TEST_F(ManagerLoadingTest, WithGraphicsRequiresPreloadDataAsObjectOne)
{
    WriteFile("globalgamemanagers", {{1, &TypeStorage::PlayerSettings}});
    WriteFile("globalgamemanagers.assets", {{1, &TypeStorage::TextAsset}});
    EXPECT_EQ(std::string(LoadGlobalManagersWithGraphics("globalgamemanagers", "globalgamemanagers.assets", 0xFFFFFFFFu)
                              .c_str()),
              "PreloadData is missing. It should always be there.");
    // Every other asked slot accepts a null.
    EXPECT_NE(GetGameManager(kPlayerSettingsSlot), nullptr);
    EXPECT_EQ(GetGameManager(kTimeManagerSlot), nullptr);
    m_Loaded.push_back(GetPersistentManager().GetInstanceIDFromPathAndLocalID("globalgamemanagers.assets", 1));
}
