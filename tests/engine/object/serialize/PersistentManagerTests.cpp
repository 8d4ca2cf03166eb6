#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tools/content/SerializedFileWriter.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
class PersistentManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn_pm_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        GetPersistentManager().AddSearchRoot(m_Dir.c_str());
    }
    void TearDown() override
    {
        for (int32_t id : m_Created)
            DestroyObjectFromInstanceID(id);
        CleanupPersistentManager();
        DestroyAsyncReadManager();
        DestroyFileSystem();
        for (const std::string& f : m_Files)
            unlink(f.c_str());
        rmdir(m_Dir.c_str());
    }
    // Writes holders with the given local identifiers (value = 10 * identifier).
    void WriteFile(const char* name, std::initializer_list<int64_t> ids, const char* external = nullptr)
    {
        SerializedFileWriter writer;
        dynamic_array<RefHolder*> holders;
        for (int64_t id : ids)
        {
            RefHolder* h = QUARN_NEW(RefHolder, kMemBaseObject)(kMemBaseObject);
            h->m_Value = int32_t(id * 10);
            holders.push_back(h);
            writer.AddObject(id, *h);
        }
        if (external != nullptr)
        {
            uint32_t guid[4] = {0, 0, 0, 0};
            writer.AddExternal(external, guid, 0);
        }
        std::string path = m_Dir + "/" + name;
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        m_Files.push_back(path);
        for (RefHolder* h : holders)
            QUARN_DELETE(h, kMemBaseObject);
    }
    std::string m_Dir;
    dynamic_array<std::string> m_Files;
    dynamic_array<int32_t> m_Created;
};
} // namespace

TEST_F(PersistentManagerTest, InstanceIdsAndPathNames)
{
    PersistentManager& pm = GetPersistentManager();
    EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID("a.assets", 1), 2);
    EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID("a.assets", 7), 4);
    EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID("A.Assets", 1), 2);
    int32_t index = pm.InsertPathName("A.ASSETS", false);
    EXPECT_EQ(pm.PathNameAt(index), "a.assets");
    EXPECT_EQ(pm.InsertPathName("b.assets", false), -1);
    ObjectIdentifier id = pm.InstanceIDToIdentifier(4);
    EXPECT_EQ(id.serializedFileIndex, index);
    EXPECT_EQ(id.localIdentifierInFile, 7);
    EXPECT_EQ(pm.InstanceIDToIdentifier(6).serializedFileIndex, -1);
    EXPECT_TRUE(pm.ForgetStreamInstanceIDs("a.assets"));
    EXPECT_EQ(pm.InstanceIDToIdentifier(2).serializedFileIndex, -1);
}

TEST_F(PersistentManagerTest, LoadFileAndIntegrateRegistersEveryObject)
{
    WriteFile("level.assets", {1, 2, 5});
    PersistentManager& pm = GetPersistentManager();
    ASSERT_EQ(pm.LoadFileAndIntegrate("level.assets"), 0);
    EXPECT_EQ(pm.GetThreadLoadedCount(), 0u);
    for (int64_t l : {1, 2, 5})
    {
        int32_t id = pm.GetInstanceIDFromPathAndLocalID("level.assets", l);
        RefHolder* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(o, nullptr) << l;
        m_Created.push_back(id);
        EXPECT_EQ(o->m_Value, l * 10);
        EXPECT_EQ(o->postLoadMode, kDidLoadFromDisk);
        EXPECT_TRUE(o->IsPersistent());
    }
    EXPECT_EQ(pm.LoadFileAndIntegrate("missing.assets"), 1);
}

TEST_F(PersistentManagerTest, ReadObjectLoadsOneOnDemand)
{
    WriteFile("one.assets", {3, 4});
    PersistentManager& pm = GetPersistentManager();
    int32_t id = pm.GetInstanceIDFromPathAndLocalID("one.assets", 4);
    EXPECT_TRUE(pm.IsObjectAvailable(id));
    RefHolder* o = static_cast<RefHolder*>(pm.ReadObject(id));
    ASSERT_NE(o, nullptr);
    m_Created.push_back(id);
    EXPECT_EQ(o->m_Value, 40);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), o);
    EXPECT_EQ(pm.ReadObject(pm.GetInstanceIDFromPathAndLocalID("one.assets", 99)), nullptr);
    EXPECT_FALSE(pm.IsObjectAvailable(pm.GetInstanceIDFromPathAndLocalID("one.assets", 99)));

    EXPECT_EQ(pm.GetSerializedClass(id), RefHolder::GetTypeStatic());
    o->m_Value = 1;
    o->postLoadMode = -1;
    EXPECT_TRUE(pm.ReloadFromDisk(*o));
    EXPECT_EQ(o->m_Value, 40);
    EXPECT_EQ(o->postLoadMode, kDidLoadFromDisk);
    RefHolder* loose = QUARN_NEW(RefHolder, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(loose);
    std::string log = CaptureLogOf([&] { EXPECT_FALSE(pm.ReloadFromDisk(*loose)); });
    EXPECT_NE(log.find("Trying to reload asset from disk that is not stored on disk"), std::string::npos);
    DestroyObjectFromInstanceID(loose->GetInstanceID());

    // A destroyed object is not listed again.
    int32_t other = pm.GetInstanceIDFromPathAndLocalID("one.assets", 3);
    pm.MakeObjectUnpersistent(other, 1);
    EXPECT_FALSE(pm.IsObjectAvailable(other));
}

TEST_F(PersistentManagerTest, RangeModeIds)
{
    WriteFile("range.assets", {1, 5, 9});
    PersistentManager& pm = GetPersistentManager();
    pm.SetHighestInstanceID(10);
    int64_t locals[] = {1, 5, 9};
    int32_t ids[3];
    ASSERT_EQ(pm.LoadFileCompletely("range.assets", locals, ids, 3, true), 0);
    EXPECT_EQ(ids[0], 14);
    EXPECT_EQ(ids[1], 22);
    EXPECT_EQ(ids[2], 30);
    EXPECT_EQ(pm.GetHighestInstanceID(), 30);
    dynamic_array<int32_t> pending;
    pm.CollectThreadLoadedIDs(pending);
    EXPECT_EQ(pending.size(), 3u);
    pm.IntegrateAllThreadedObjects();
    for (int32_t id : ids)
    {
        RefHolder* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(o, nullptr);
        m_Created.push_back(id);
        EXPECT_FALSE(o->IsPersistent());
    }
}

TEST_F(PersistentManagerTest, RangeThatWouldOverflowFallsBackToMapEntries)
{
    WriteFile("huge.assets", {1, int64_t(1) << 40});
    PersistentManager& pm = GetPersistentManager();
    int64_t locals[] = {1, int64_t(1) << 40};
    int32_t ids[2];
    ASSERT_EQ(pm.LoadFileCompletely("huge.assets", locals, ids, 2, true), 0);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 4);
    pm.IntegrateAllThreadedObjects();
    for (int32_t id : ids)
        if (FindObjectInInstanceIDMap(id) != nullptr)
            m_Created.push_back(id);
    EXPECT_EQ(m_Created.size(), 2u);
}

TEST_F(PersistentManagerTest, ExternalPathsStayUnderRoots)
{
    WriteFile("outside.assets", {1});
    std::string escaping = "../" + m_Dir.substr(m_Dir.rfind('/') + 1) + "/outside.assets";
    WriteFile("refs.assets", {1}, escaping.c_str());
    PersistentManager& pm = GetPersistentManager();
    ASSERT_NE(pm.GetSerializedFile("refs.assets"), nullptr);
    EXPECT_EQ(pm.GetSerializedFile(escaping.c_str()), nullptr);
    std::string absolute = m_Dir + "/outside.assets";
    EXPECT_EQ(pm.GetSerializedFile(absolute.c_str()), nullptr);
    EXPECT_NE(pm.GetSerializedFile("outside.assets"), nullptr);
}

TEST_F(PersistentManagerTest, StreamsLoadAndUnload)
{
    WriteFile("bundle.assets", {1});
    WriteFile("shared.assets", {1, 2});
    PersistentManager& pm = GetPersistentManager();
    std::string path = m_Dir + "/bundle.assets";
    EXPECT_TRUE(pm.LoadStream("archive:/bundle", path.c_str()));
    EXPECT_TRUE(pm.IsStreamLoadedExplicitly("archive:/bundle"));
    std::string log = CaptureLogOf([&] { EXPECT_FALSE(pm.LoadStream("archive:/bundle", path.c_str())); });
    EXPECT_NE(log.find("Tryng to load a stream which is already loaded."), std::string::npos);

    ASSERT_NE(pm.GetSerializedFile("shared.assets"), nullptr);
    pm.MakeObjectUnpersistent(pm.GetInstanceIDFromPathAndLocalID("shared.assets", 2), 1);
    ASSERT_NE(pm.GetSerializedFile("bundle.assets"), nullptr);
    log = CaptureLogOf([&] { pm.UnloadUnusedStreams(); });
    EXPECT_NE(log.find("Unloading 1 Unused Serialized files (Serialized files now loaded: 2)"), std::string::npos)
        << log;
    EXPECT_TRUE(pm.IsStreamLoaded("shared.assets"));
    EXPECT_FALSE(pm.IsStreamLoaded("bundle.assets"));
    pm.UnloadStream("archive:/bundle");
    EXPECT_FALSE(pm.IsStreamLoaded("archive:/bundle"));
    EXPECT_FALSE(pm.IsStreamLoadedExplicitly("archive:/bundle"));
}

TEST_F(PersistentManagerTest, LoadErrors)
{
    WriteFile("new.assets", {1});
    std::string path = m_Dir + "/new.assets";
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 8, SEEK_SET);
    const unsigned char v18[4] = {0, 0, 0, 18};
    fwrite(v18, 1, 4, f);
    fclose(f);
    WriteFile("bad.assets", {});
    path = m_Dir + "/bad.assets";
    f = fopen(path.c_str(), "r+b");
    fputc(0x7F, f);
    fclose(f);
    PersistentManager& pm = GetPersistentManager();
    EXPECT_EQ(pm.GetLoadError("new.assets"), "Failed to load 'new.assets' because its serialized file version is "
                                             "higher than what this version of Quarn supports.");
    EXPECT_EQ(pm.GetLoadError("bad.assets"), "Unknown error occurred while loading 'bad.assets'.");
}
