#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tools/content/SerializedFileWriter.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
// Writes objects the test made (and deletes them) into the fixture's folder.
struct FileBuilder
{
    SerializedFileWriter writer;
    dynamic_array<Object*> objects;

    template <typename T>
    T* Add(int64_t localIdentifier, int32_t value, int16_t scriptIndex = -1)
    {
        T* o = QUARN_NEW(T, kMemBaseObject)(kMemBaseObject);
        o->m_Value = value;
        objects.push_back(o);
        writer.AddObject(localIdentifier, *o, scriptIndex);
        return o;
    }
    bool WriteTo(const std::string& path)
    {
        bool ok = writer.WriteToFile(path.c_str());
        for (Object* o : objects)
            QUARN_DELETE(o, kMemBaseObject);
        objects.clear();
        return ok;
    }
};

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
        FileBuilder b;
        for (int64_t id : ids)
            b.Add<RefHolder>(id, int32_t(id * 10));
        if (external != nullptr)
        {
            uint32_t guid[4] = {0, 0, 0, 0};
            b.writer.AddExternal(external, guid, 0);
        }
        ASSERT_TRUE(Keep(b, name));
    }
    // Writes a built file into the test folder, to be removed afterwards; false when it failed.
    bool Keep(FileBuilder& b, const std::string& name)
    {
        m_Files.push_back(m_Dir + "/" + name);
        return b.WriteTo(m_Files.back());
    }
    // Writes holders with local identifiers 1..count (value = 10 * identifier).
    bool WriteHolders(const std::string& name, int count)
    {
        FileBuilder b;
        for (int l = 1; l <= count; ++l)
            b.Add<RefHolder>(l, l * 10);
        return Keep(b, name);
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

// Real reads under a registration watch: an object read from disk while it is open came in with
// it, by the on-demand read and by the whole-file load alike; one already in memory did not.
TEST_F(PersistentManagerTest, ARegistrationWatchSeesTheObjectsAReadBroughtIn)
{
    WriteFile("watched.assets", {1, 2, 3});
    PersistentManager& pm = GetPersistentManager();
    const int32_t one = pm.GetInstanceIDFromPathAndLocalID("watched.assets", 1);
    const int32_t two = pm.GetInstanceIDFromPathAndLocalID("watched.assets", 2);
    const int32_t three = pm.GetInstanceIDFromPathAndLocalID("watched.assets", 3);
    uint64_t mark = OpenRegistrationWatch();
    ASSERT_NE(pm.ReadObject(one), nullptr);
    m_Created.push_back(one);
    EXPECT_TRUE(CloseRegistrationWatch(mark, one)) << "read on demand";
    mark = OpenRegistrationWatch();
    ASSERT_NE(PPtrDereference(one), nullptr);
    EXPECT_FALSE(CloseRegistrationWatch(mark, one)) << "already in memory";
    // One watch per object asked about, all opened before the whole-file load.
    const uint64_t marks[3] = {OpenRegistrationWatch(), OpenRegistrationWatch(), OpenRegistrationWatch()};
    ASSERT_EQ(pm.LoadFileAndIntegrate("watched.assets"), 0);
    m_Created.push_back(two);
    m_Created.push_back(three);
    EXPECT_TRUE(CloseRegistrationWatch(marks[0], two)) << "read by the whole-file load";
    EXPECT_TRUE(CloseRegistrationWatch(marks[1], three)) << "read by the whole-file load";
    EXPECT_FALSE(CloseRegistrationWatch(marks[2], one)) << "left out of the whole-file load: it was there";
    mark = OpenRegistrationWatch();
    ASSERT_EQ(pm.LoadFileAndIntegrate("watched.assets"), 0);
    EXPECT_FALSE(CloseRegistrationWatch(mark, two)) << "a second load of the file brings nothing in";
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

// Objects only produced are read by the next load of anything, every time one was produced.
TEST_F(PersistentManagerTest, ProducedObjectsAreReadByTheNextLoad)
{
    WriteFile("pend.assets", {1, 2, 3, 4});
    PersistentManager& pm = GetPersistentManager();
    int32_t ids[4];
    for (int i = 0; i < 4; ++i)
        ids[i] = pm.GetInstanceIDFromPathAndLocalID("pend.assets", i + 1);
    auto* first = static_cast<RefHolder*>(pm.FindOrProduceObject(ids[0]));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Value, 0);
    EXPECT_EQ(pm.FindOrProduceObject(ids[0]), first);
    pm.LoadObjects(&ids[1], 1, false);
    EXPECT_EQ(first->m_Value, 10);
    EXPECT_EQ(pm.FindThreadLoadedObject(ids[0]), first);

    auto* third = static_cast<RefHolder*>(pm.FindOrProduceObject(ids[2]));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_Value, 0);
    int64_t fourth = 4;
    int32_t out = 0;
    ASSERT_EQ(pm.LoadFileCompletely("pend.assets", &fourth, &out, 1, false), 0);
    EXPECT_EQ(out, ids[3]);
    EXPECT_EQ(third->m_Value, 30);
    EXPECT_EQ(pm.GetThreadLoadedCount(), 4u);
    pm.IntegrateAllThreadedObjects();
    for (int i = 0; i < 4; ++i)
    {
        auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(ids[i]));
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(o->m_Value, (i + 1) * 10);
        m_Created.push_back(ids[i]);
    }
}

// Identifiers in any order, some with ids already (also in another stream), get one id each,
// the known ones kept and the others new, as the remapper answers for them one by one.
TEST_F(PersistentManagerTest, ListedIdentifiersInAnyOrderGetTheRemappersIds)
{
    WriteFile("order.assets", {1, 2, 3, 5, 7, 9});
    PersistentManager& pm = GetPersistentManager();
    int32_t other = pm.GetInstanceIDFromPathAndLocalID("before.assets", 4);
    int32_t known7 = pm.GetInstanceIDFromPathAndLocalID("order.assets", 7);
    int32_t known3 = pm.GetInstanceIDFromPathAndLocalID("order.assets", 3);
    int32_t after = pm.GetInstanceIDFromPathAndLocalID("zafter.assets", 1);
    int64_t locals[] = {9, 1, 3, 5, 7, 2, 9};
    int32_t ids[7];
    ASSERT_EQ(pm.LoadFileCompletely("order.assets", locals, ids, 7, false), 0);
    EXPECT_EQ(ids[2], known3);
    EXPECT_EQ(ids[4], known7);
    EXPECT_EQ(ids[6], ids[0]);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ids[i], pm.GetInstanceIDFromPathAndLocalID("order.assets", locals[i])) << i;
        ObjectIdentifier back = pm.InstanceIDToIdentifier(ids[i]);
        EXPECT_EQ(back.localIdentifierInFile, locals[i]);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
        for (int32_t id : {other, after})
            EXPECT_NE(ids[i], id);
    }
    EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID("before.assets", 4), other);
    EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID("zafter.assets", 1), after);
    pm.IntegrateAllThreadedObjects();
    for (int i = 0; i < 6; ++i)
    {
        RefHolder* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(ids[i]));
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(o->m_Value, int32_t(locals[i] * 10));
        m_Created.push_back(ids[i]);
    }
}

TEST_F(PersistentManagerTest, RangeThatWouldOverflowFallsBackToMapEntries)
{
    // Past 32 bits, and from 2^62 on where doubling the identifier overflows 64 bits too.
    const int64_t larges[] = {int64_t(1) << 40, int64_t(1) << 62, INT64_MAX};
    PersistentManager& pm = GetPersistentManager();
    for (size_t k = 0; k < std::size(larges); ++k)
    {
        SCOPED_TRACE(larges[k]);
        const std::string name = "huge" + std::to_string(k) + ".assets";
        WriteFile(name.c_str(), {1, larges[k]});
        int64_t locals[] = {1, larges[k]};
        int32_t ids[2];
        const int32_t before = pm.GetHighestInstanceID();
        ASSERT_EQ(pm.LoadFileCompletely(name.c_str(), locals, ids, 2, true), 0);
        // Map entries: the next two ids, in the order asked.
        EXPECT_EQ(ids[0], before + 2);
        EXPECT_EQ(ids[1], before + 4);
        EXPECT_EQ(pm.GetInstanceIDFromPathAndLocalID(name.c_str(), larges[k]), ids[1]);
        pm.IntegrateAllThreadedObjects();
        for (int32_t id : ids)
            if (FindObjectInInstanceIDMap(id) != nullptr)
                m_Created.push_back(id);
        EXPECT_EQ(m_Created.size(), 2 * (k + 1));
    }
}

// The manager's stream and path tables allocate under its label (through the memory
// manager), not through the global new.
TEST_F(PersistentManagerTest, TablesAllocateUnderTheManagersLabel)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's heap lies at high addresses, so any allocation may make the default
    // allocator write its beyond-16-GB warning, whose log entry allocates from the same
    // allocator this test counts.
    GTEST_SKIP() << "allocation counts are not exact under the address sanitizer";
#endif
    // The allocator is shared: no other thread may allocate or free while the counts are taken,
    // so the fixture's read thread (whose start a loaded machine delays) is ended first.
    DestroyAsyncReadManager();
    PersistentManager& pm = GetPersistentManager();
    BaseAllocator* manager = GetMemoryManager().GetAllocator(kMemManager);
    pm.InsertPathName("w.assets", true);
    int before = manager->GetNumberOfAllocations();
    pm.BeginWriting("w.assets"); // one entry in each of the stream's two index maps
    pm.EndWriting();
    EXPECT_EQ(manager->GetNumberOfAllocations(), before + 2);
    before = manager->GetNumberOfAllocations();
    pm.SetPathRemap("short.assets", "other.assets"); // names short enough to stay inline
    EXPECT_EQ(manager->GetNumberOfAllocations(), before + 1);
    pm.SetPathRemap("short.assets", nullptr);
    EXPECT_EQ(manager->GetNumberOfAllocations(), before);
}

// Stream names match without case, remapped ones too: the built-in resources are asked for as
// "Library/..." while the remap (and the files' references) name "library/...".
TEST_F(PersistentManagerTest, RemappedNamesMatchWithoutCase)
{
    WriteFile("remapped.assets", {1});
    PersistentManager& pm = GetPersistentManager();
    pm.SetPathRemap("library/quarn test resources", (m_Dir + "/remapped.assets").c_str());
    EXPECT_NE(pm.GetSerializedFile("Library/Quarn Test Resources"), nullptr);
    pm.SetPathRemap("Library/Other Resources", (m_Dir + "/remapped.assets").c_str());
    EXPECT_NE(pm.GetSerializedFile("library/other resources"), nullptr);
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

namespace
{
void WriteBytes(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data, 1, size, f);
    fclose(f);
}

int gProgressCalls = 0;
void CountProgress(Object* loaded, void* userData)
{
    ++gProgressCalls;
    if (loaded != nullptr)
        ++*static_cast<int*>(userData);
}
} // namespace

TEST_F(PersistentManagerTest, IntegrationWakesObjectsBucketByBucket)
{
    FileBuilder b;
    b.Add<OtherHolder>(1, 10);  // Transform: bucket 2
    b.Add<RefHolder>(2, 20);    // GameObject: bucket 1
    b.Add<StreamHolder>(3, 30); // Texture: bucket 3
    b.Add<RefHolder>(4, 40);
    ASSERT_TRUE(Keep(b, "order.assets"));
    dynamic_array<int32_t> order;
    RefHolder::postLoadOrder = &order;
    PersistentManager& pm = GetPersistentManager();
    ASSERT_EQ(pm.LoadFileAndIntegrate("order.assets"), 0);
    RefHolder::postLoadOrder = nullptr;
    int32_t id[5];
    for (int l = 1; l <= 4; ++l)
    {
        id[l] = pm.GetInstanceIDFromPathAndLocalID("order.assets", l);
        m_Created.push_back(id[l]);
    }
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], id[2]);
    EXPECT_EQ(order[1], id[4]);
    EXPECT_EQ(order[2], id[1]);
    EXPECT_EQ(order[3], id[3]);
    // Game objects wake with the send-message warning in force, the others without it.
    EXPECT_EQ(static_cast<RefHolder*>(FindObjectInInstanceIDMap(id[2]))->restrictionAtPostLoad, 4u);
    EXPECT_EQ(static_cast<RefHolder*>(FindObjectInInstanceIDMap(id[1]))->restrictionAtPostLoad, 0u);
    EXPECT_EQ(GetObjectRestrictionFlags(), 0u);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOf(&TypeStorage::ManagedBehaviour), 15);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOf(&TypeStorage::RectTransform), 2);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOf(&TypeStorage::Material), 5);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOf(&TypeStorage::AudioSource), 12);
}

// The loaded-object table hands records out in hash order; each bucket still wakes in
// ascending instance-id order, whether the ids come from a range or from the remapper
// (where later local identifiers may have been given smaller ids).
TEST_F(PersistentManagerTest, ScrambledArrivalStillWakesEachBucketInInstanceIDOrder)
{
    FileBuilder b;
    const int kCount = 300;
    for (int l = 1; l <= kCount; ++l)
    {
        if (l % 3 == 0)
            b.Add<OtherHolder>(l, l); // bucket 2
        else
            b.Add<RefHolder>(l, l); // bucket 1
    }
    ASSERT_TRUE(Keep(b, "many.assets"));
    PersistentManager& pm = GetPersistentManager();
    for (bool rangeMode : {true, false})
    {
        SCOPED_TRACE(rangeMode ? "range mode" : "remapped ids");
        if (!rangeMode)
        {
            // Ids handed out before the load, last identifiers first.
            for (int l = kCount; l >= 1; l -= 7)
                pm.GetInstanceIDFromPathAndLocalID("many.assets", l);
        }
        dynamic_array<int32_t> ids;
        ids.resize_initialized(kCount, 0);
        dynamic_array<int32_t> order;
        RefHolder::postLoadOrder = &order;
        ASSERT_EQ(pm.LoadFileCompletely("many.assets", nullptr, ids.data(), -1, rangeMode), 0);
        pm.IntegrateAllThreadedObjects();
        RefHolder::postLoadOrder = nullptr;

        dynamic_array<int32_t> gameObjects, transforms;
        for (int l = 1; l <= kCount; ++l)
        {
            ASSERT_NE(FindObjectInInstanceIDMap(ids[l - 1]), nullptr);
            (l % 3 == 0 ? transforms : gameObjects).push_back(ids[l - 1]);
        }
        std::sort(gameObjects.begin(), gameObjects.end());
        std::sort(transforms.begin(), transforms.end());
        dynamic_array<int32_t> expected(gameObjects);
        for (int32_t id : transforms)
            expected.push_back(id);
        ASSERT_EQ(order.size(), expected.size());
        EXPECT_TRUE(std::equal(order.begin(), order.end(), expected.begin()));
        for (int32_t id : ids)
            DestroyObjectFromInstanceID(id);
        pm.UnloadStream("many.assets");
        pm.ForgetStreamInstanceIDs("many.assets");
    }
}

// Without range mode a whole-file load leaves out every object that is already loaded
// (integrated or waiting in the loaded-objects table): its id comes back 0, and the object is
// neither produced nor read again. Enough objects for several runs of map lookups.
TEST_F(PersistentManagerTest, WholeFileLoadLeavesOutObjectsAlreadyLoaded)
{
    FileBuilder b;
    const int kCount = 2500;
    for (int l = 1; l <= kCount; ++l)
        b.Add<RefHolder>(l, l);
    ASSERT_TRUE(Keep(b, "again.assets"));
    PersistentManager& pm = GetPersistentManager();

    dynamic_array<int64_t> early;
    for (int l = 3; l <= kCount; l += 97)
        early.push_back(l);
    dynamic_array<int32_t> earlyIDs;
    earlyIDs.resize_initialized(early.size(), 0);
    ASSERT_EQ(pm.LoadFileCompletely("again.assets", early.data(), earlyIDs.data(), int(early.size()), false), 0);
    pm.IntegrateAllThreadedObjects();
    dynamic_array<Object*> integrated;
    for (int32_t id : earlyIDs)
        integrated.push_back(FindObjectInInstanceIDMap(id));
    // One more only read, not integrated yet: it waits in the loaded-objects table.
    const int32_t waiting = pm.GetInstanceIDFromPathAndLocalID("again.assets", kCount);
    pm.LoadObjects(&waiting, 1, false);
    Object* waitingObject = pm.FindThreadLoadedObject(waiting);
    ASSERT_NE(waitingObject, nullptr);

    dynamic_array<int32_t> ids;
    ids.resize_initialized(kCount, -1);
    ASSERT_EQ(pm.LoadFileCompletely("again.assets", nullptr, ids.data(), -1, false), 0);
    size_t left = 0;
    for (int l = 1; l <= kCount; ++l)
    {
        const bool loadedBefore = (l >= 3 && (l - 3) % 97 == 0) || l == kCount;
        if (loadedBefore)
        {
            EXPECT_EQ(ids[l - 1], 0) << l;
            ++left;
        }
        else
            EXPECT_NE(ids[l - 1], 0) << l;
    }
    EXPECT_EQ(left, early.size() + 1);
    pm.IntegrateAllThreadedObjects();
    for (size_t i = 0; i < early.size(); ++i)
        EXPECT_EQ(FindObjectInInstanceIDMap(earlyIDs[i]), integrated[i]);
    EXPECT_EQ(FindObjectInInstanceIDMap(waiting), waitingObject);
    for (int l = 1; l <= kCount; ++l)
    {
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID("again.assets", l);
        auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(o, nullptr) << l;
        EXPECT_EQ(o->m_Value, l);
        m_Created.push_back(id);
    }
}

// New ids need no check against loaded objects, unless the highest id was set back: then a
// new id can be that of an object still loaded, which must not be loaded over.
TEST_F(PersistentManagerTest, WholeFileLoadAfterHighestIdWasSetBack)
{
    WriteFile("first.assets", {1, 2, 3});
    WriteFile("second.assets", {1, 2, 3, 4});
    PersistentManager& pm = GetPersistentManager();
    const int32_t start = pm.GetHighestInstanceID();
    int32_t firstIDs[3];
    ASSERT_EQ(pm.LoadFileCompletely("first.assets", nullptr, firstIDs, -1, false), 0);
    pm.IntegrateAllThreadedObjects();
    for (int32_t id : firstIDs)
        m_Created.push_back(id);
    pm.ForgetStreamInstanceIDs("first.assets");
    pm.SetHighestInstanceID(start);

    int32_t secondIDs[4];
    ASSERT_EQ(pm.LoadFileCompletely("second.assets", nullptr, secondIDs, -1, false), 0);
    // The first three ids are those of the loaded objects of the other file.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(secondIDs[i], 0) << i;
        auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(firstIDs[i]));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->m_Value, (i + 1) * 10);
    }
    ASSERT_NE(secondIDs[3], 0);
    pm.IntegrateAllThreadedObjects();
    auto* fourth = static_cast<RefHolder*>(FindObjectInInstanceIDMap(secondIDs[3]));
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->m_Value, 40);
    m_Created.push_back(secondIDs[3]);
}

TEST_F(PersistentManagerTest, ExtractQueueAndProgress)
{
    WriteFile("parts.assets", {1, 2, 3});
    PersistentManager& pm = GetPersistentManager();
    float value = -1.0f;
    int loaded = 0;
    gProgressCalls = 0;
    LoadProgress progress;
    progress.progress = &value;
    progress.weight = 2.0f;
    progress.AddCallback(CountProgress, &loaded);
    int32_t ids[3];
    ASSERT_EQ(pm.LoadFileCompletely("parts.assets", nullptr, ids, -1, false, &progress), 0);
    EXPECT_EQ(progress.total, 3);
    EXPECT_EQ(progress.done, 3);
    EXPECT_FLOAT_EQ(value, 2.0f);
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(gProgressCalls, 3);

    // Nothing is findable before integration except through the thread-safe lookup.
    EXPECT_EQ(FindObjectInInstanceIDMap(ids[0]), nullptr);
    EXPECT_NE(InstanceIDToObjectThreadSafe(ids[0], true), nullptr);

    AwakeFromLoadQueue queue;
    int32_t wanted[] = {ids[0], ids[2], 12345};
    pm.ExtractAwakeFromLoadQueue(wanted, 3, queue);
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(pm.GetThreadLoadedCount(), 1u);
    queue.RegisterObjectsInInstanceIDMap();
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
    for (int32_t id : {ids[0], ids[2]})
    {
        RefHolder* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->postLoadMode, kDidLoadFromDisk);
    }
    pm.IntegrateAllThreadedObjects();
    EXPECT_NE(FindObjectInInstanceIDMap(ids[1]), nullptr);
    for (int32_t id : ids)
        m_Created.push_back(id);

    // Loading a list: the caller sets the total; ids already loaded are skipped.
    WriteFile("more.assets", {7, 8});
    int32_t more[] = {pm.GetInstanceIDFromPathAndLocalID("more.assets", 8), ids[0],
                      pm.GetInstanceIDFromPathAndLocalID("more.assets", 7)};
    LoadProgress listProgress;
    listProgress.total = 2;
    listProgress.progress = &value;
    pm.LoadObjects(more, 3, &listProgress, true);
    EXPECT_EQ(listProgress.done, 2);
    EXPECT_FLOAT_EQ(value, 1.0f);
    pm.IntegrateAllThreadedObjects();
    m_Created.push_back(more[0]);
    m_Created.push_back(more[2]);
    EXPECT_EQ(static_cast<RefHolder*>(FindObjectInInstanceIDMap(more[0]))->m_Value, 80);
}

TEST_F(PersistentManagerTest, QueriesOnFilesAndIds)
{
    FileBuilder b;
    b.Add<RefHolder>(3, 1);
    b.Add<OtherHolder>(9, 2);
    ASSERT_TRUE(Keep(b, "query.assets"));
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> locals;
    dynamic_array<const Type*> types;
    ASSERT_TRUE(pm.ListObjectsInFile("query.assets", locals, &types));
    ASSERT_EQ(locals.size(), 2u);
    EXPECT_EQ(locals[0], 3);
    EXPECT_EQ(locals[1], 9);
    EXPECT_EQ(types[0], RefHolder::GetTypeStatic());
    EXPECT_EQ(types[1], OtherHolder::GetTypeStatic());
    EXPECT_FALSE(pm.ListObjectsInFile("absent.assets", locals));
    EXPECT_EQ(pm.GetSerializedClass("query.assets", 9), OtherHolder::GetTypeStatic());
    EXPECT_EQ(pm.GetSerializedClass("query.assets", 4), nullptr);

    int32_t a = pm.GetInstanceIDFromPathAndLocalID("query.assets", 3);
    int32_t c = pm.GetInstanceIDFromPathAndLocalID("query.assets", 9);
    int32_t list[] = {c, 0, a};
    dynamic_array<ObjectIdentifier> identifiers;
    pm.GetSerializedClasses(list, 3, types, &identifiers);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], OtherHolder::GetTypeStatic());
    EXPECT_EQ(types[1], nullptr);
    EXPECT_EQ(types[2], RefHolder::GetTypeStatic());
    EXPECT_EQ(identifiers[0].localIdentifierInFile, 9);
    EXPECT_EQ(identifiers[1].serializedFileIndex, -1);

    dynamic_array<int32_t> loadedIDs;
    pm.GetLoadedInstanceIDsAtPath("query.assets", loadedIDs);
    EXPECT_TRUE(loadedIDs.empty());
    ASSERT_NE(pm.ReadObject(c), nullptr);
    m_Created.push_back(c);
    pm.GetLoadedInstanceIDsAtPath("query.assets", loadedIDs);
    ASSERT_EQ(loadedIDs.size(), 1u);
    EXPECT_EQ(loadedIDs[0], c);
}

// A reference to another file's object is stored through the file's externals and comes back
// as the same instance id.
TEST_F(PersistentManagerTest, ReferencesAcrossFilesRoundTrip)
{
    WriteFile("target.assets", {1, 2});
    PersistentManager& pm = GetPersistentManager();
    int32_t target = pm.GetInstanceIDFromPathAndLocalID("target.assets", 2);
    EXPECT_EQ(pm.InstanceIDToLocal(target).localIdentifierInFile, 0) << "no stream being written";
    {
        FileBuilder b;
        RefHolder* h = b.Add<RefHolder>(5, 55);
        h->m_Next.SetInstanceID(target);
        b.writer.SetStreamPathName("source.assets");
        ASSERT_TRUE(Keep(b, "source.assets"));
    }
    EXPECT_EQ(pm.GetStreamBeingWritten(), -1);
    dynamic_array<PersistentFileIdentifier> externals;
    pm.GetExternals("source.assets", externals);
    ASSERT_EQ(externals.size(), 1u);
    EXPECT_EQ(externals[0].pathName, "target.assets");

    pm.BeginWriting("source.assets");
    ObjectIdentifier local = pm.InstanceIDToLocal(target);
    EXPECT_EQ(local.serializedFileIndex, 1);
    EXPECT_EQ(local.localIdentifierInFile, 2);
    EXPECT_EQ(pm.InstanceIDToLocal(0).localIdentifierInFile, 0);
    EXPECT_EQ(pm.InstanceIDToLocal(1000).serializedFileIndex, 0);
    int32_t own = pm.GetInstanceIDFromPathAndLocalID("source.assets", 5);
    EXPECT_EQ(pm.InstanceIDToLocal(own).serializedFileIndex, 0);
    pm.EndWriting();

    ASSERT_EQ(pm.LoadFileAndIntegrate("source.assets"), 0);
    RefHolder* loaded = static_cast<RefHolder*>(FindObjectInInstanceIDMap(own));
    ASSERT_NE(loaded, nullptr);
    m_Created.push_back(own);
    EXPECT_EQ(loaded->m_Next.GetInstanceID(), target);
    // Following the reference opens the other file.
    RefHolder* reached = static_cast<RefHolder*>(loaded->m_Next.GetInstanceID() != 0 ? PPtrDereference(target) : nullptr);
    ASSERT_NE(reached, nullptr);
    m_Created.push_back(target);
    EXPECT_EQ(reached->m_Value, 20);
}

TEST_F(PersistentManagerTest, BigEndianFilesLoadEndToEnd)
{
    for (bool typeTrees : {true, false})
    {
        std::string name = typeTrees ? "be_tree.assets" : "be_plain.assets";
        {
            FileBuilder b;
            b.writer.SetBigEndian(true);
            b.writer.SetWriteTypeTrees(typeTrees);
            RefHolder* first = b.Add<RefHolder>(1, 0x01020304);
            first->m_Name = "big-endian name";
            first->m_Weak.SetInstanceID(0);
            OtherHolder* second = b.Add<OtherHolder>(2, -7);
            second->m_Name = "x";
            ASSERT_TRUE(Keep(b, name));
        }
        PersistentManager& pm = GetPersistentManager();
        SerializedFile* file = pm.GetSerializedFile(name.c_str());
        ASSERT_NE(file, nullptr) << name;
        EXPECT_TRUE(file->IsBigEndian());
        std::string log = CaptureLogOf([&] { ASSERT_EQ(pm.LoadFileAndIntegrate(name.c_str()), 0); });
        EXPECT_EQ(log.find("Mismatched"), std::string::npos) << log;
        int32_t a = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 1);
        int32_t c = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 2);
        RefHolder* ra = static_cast<RefHolder*>(FindObjectInInstanceIDMap(a));
        RefHolder* rc = static_cast<RefHolder*>(FindObjectInInstanceIDMap(c));
        ASSERT_NE(ra, nullptr);
        ASSERT_NE(rc, nullptr);
        m_Created.push_back(a);
        m_Created.push_back(c);
        EXPECT_EQ(ra->m_Value, 0x01020304);
        EXPECT_EQ(ra->m_Name, "big-endian name");
        EXPECT_EQ(rc->m_Value, -7);
        EXPECT_EQ(rc->m_Name, "x");
    }
}

TEST_F(PersistentManagerTest, ResourceImagesBesideTheFile)
{
    uint8_t payload[64];
    for (int i = 0; i < 64; ++i)
        payload[i] = uint8_t(i * 3);
    WriteBytes(m_Dir + "/tex.assets.res", payload, sizeof(payload));
    m_Files.push_back(m_Dir + "/tex.assets.res");
    {
        FileBuilder b;
        StreamHolder* good = b.Add<StreamHolder>(1, 1);
        good->m_Stream.offset = 8;
        good->m_Stream.size = 16;
        good->m_Stream.path = "archive:/cab/tex.assets.res";
        StreamHolder* outside = b.Add<StreamHolder>(2, 2);
        outside->m_Stream.offset = 60;
        outside->m_Stream.size = 16;
        outside->m_Stream.path = "tex.assets.res";
        StreamHolder* unknown = b.Add<StreamHolder>(3, 3);
        unknown->m_Stream.size = 4;
        unknown->m_Stream.path = "other.resS";
        b.Add<StreamHolder>(4, 4); // no payload
        ASSERT_TRUE(Keep(b, "tex.assets"));
    }
    PersistentManager& pm = GetPersistentManager();
    SerializedFile* file = pm.GetSerializedFile("tex.assets");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->GetResourceImages(), nullptr);
    EXPECT_NE(file->GetResourceImages()->Get(kResourceImageData), nullptr);
    EXPECT_EQ(file->GetResourceImages()->Get(kResourceImageGPU), nullptr);
    std::string log = CaptureLogOf([&] { pm.LoadFileAndIntegrate("tex.assets"); });
    StreamHolder* o[5] = {};
    for (int l = 1; l <= 4; ++l)
    {
        int32_t id = pm.GetInstanceIDFromPathAndLocalID("tex.assets", l);
        o[l] = static_cast<StreamHolder*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(o[l], nullptr);
        m_Created.push_back(id);
    }
    ASSERT_TRUE(o[1]->payloadRead);
    ASSERT_EQ(o[1]->payload.size(), 16u);
    EXPECT_EQ(memcmp(o[1]->payload.data(), payload + 8, 16), 0);
    EXPECT_FALSE(o[2]->payloadRead);
    EXPECT_TRUE(o[2]->payload.empty());
    EXPECT_FALSE(o[3]->payloadRead);
    EXPECT_TRUE(o[4]->payloadRead);
    EXPECT_NE(log.find("lies outside the resource file 'tex.assets.res'"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not find the resource file 'other.resS'"), std::string::npos) << log;
    EXPECT_EQ(GetActiveResourceImages(), nullptr);
}

namespace
{
// The value of the script each behaviour met when set up (-1: none).
std::map<const Object*, int32_t> gScriptValueAtSetUp;
void SetUpScript(Object& behaviour, int32_t scriptID, Object* script)
{
    ScriptBehaviourHolder& b = static_cast<ScriptBehaviourHolder&>(behaviour);
    b.scriptInstanceID = scriptID;
    b.scriptSeen = script;
    b.scriptSetUp = true;
    gScriptValueAtSetUp[&behaviour] = script != nullptr ? static_cast<RefHolder*>(script)->m_Value : -1;
}
int32_t ScriptOf(Object& behaviour)
{
    return static_cast<ScriptBehaviourHolder&>(behaviour).scriptInstanceID;
}
bool ScriptName(Object& script, core::string& out)
{
    if (script.GetTypeRecord() != &TypeStorage::ManagedScript)
        return false;
    out = "Game.Player";
    return true;
}
} // namespace

TEST_F(PersistentManagerTest, ScriptBehavioursMeetTheirScripts)
{
    ManagedBehaviourScriptHooks hooks;
    hooks.setupBehaviourScript = SetUpScript;
    hooks.getBehaviourScriptInstanceID = ScriptOf;
    hooks.getScriptClassName = ScriptName;
    SetManagedBehaviourScriptHooks(hooks);
    {
        FileBuilder b;
        b.writer.AddExternal("elsewhere.assets", {0, 0, 0, 0}, 0);
        int16_t local = b.writer.AddScriptType(0, 1);
        int16_t external = b.writer.AddScriptType(1, 40);
        b.Add<ScriptHolder>(1, 1);
        b.Add<ScriptBehaviourHolder>(2, 2, local);
        b.Add<ScriptBehaviourHolder>(3, 3, external);
        ASSERT_TRUE(Keep(b, "scripts.assets"));
    }
    PersistentManager& pm = GetPersistentManager();
    ASSERT_EQ(pm.LoadFileAndIntegrate("scripts.assets"), 0);
    int32_t script = pm.GetInstanceIDFromPathAndLocalID("scripts.assets", 1);
    int32_t withLocal = pm.GetInstanceIDFromPathAndLocalID("scripts.assets", 2);
    int32_t withExternal = pm.GetInstanceIDFromPathAndLocalID("scripts.assets", 3);
    for (int32_t id : {script, withLocal, withExternal})
        m_Created.push_back(id);
    auto* b2 = static_cast<ScriptBehaviourHolder*>(FindObjectInInstanceIDMap(withLocal));
    auto* b3 = static_cast<ScriptBehaviourHolder*>(FindObjectInInstanceIDMap(withExternal));
    ASSERT_NE(b2, nullptr);
    ASSERT_NE(b3, nullptr);
    EXPECT_TRUE(b2->scriptSetUp);
    EXPECT_EQ(b2->scriptInstanceID, script);
    EXPECT_EQ(b2->scriptSeen, FindObjectInInstanceIDMap(script));
    // A script in a file not loaded: its id is known, the class is cleared.
    EXPECT_TRUE(b3->scriptSetUp);
    EXPECT_EQ(b3->scriptInstanceID, pm.GetInstanceIDFromPathAndLocalID("elsewhere.assets", 40));
    EXPECT_EQ(b3->scriptSeen, nullptr);
    SetManagedBehaviourScriptHooks(ManagedBehaviourScriptHooks());
}

// Many objects load in batches; a behaviour must still meet its script read, also when both
// fall into one batch, and the ones before its script meet none, as when loaded one by one.
TEST_F(PersistentManagerTest, ScriptsAreReadBeforeTheirBehavioursInLargeLoads)
{
    ManagedBehaviourScriptHooks hooks;
    hooks.setupBehaviourScript = SetUpScript;
    SetManagedBehaviourScriptHooks(hooks);
    gScriptValueAtSetUp.clear();
    const int kCount = 300;
    {
        FileBuilder b;
        int16_t early = b.writer.AddScriptType(0, 100);
        int16_t late = b.writer.AddScriptType(0, 250);
        for (int l = 1; l <= kCount; ++l)
        {
            if (l == 100 || l == 250)
                b.Add<ScriptHolder>(l, l);
            else if (l == 70 || l == 101 || l == 110 || l == 200)
                b.Add<ScriptBehaviourHolder>(l, l, early);
            else if (l == 251)
                b.Add<ScriptBehaviourHolder>(l, l, late);
            else
                b.Add<RefHolder>(l, l);
        }
        ASSERT_TRUE(Keep(b, "many.assets"));
    }
    PersistentManager& pm = GetPersistentManager();
    for (bool rangeMode : {false, true})
    {
        SCOPED_TRACE(rangeMode);
        gScriptValueAtSetUp.clear();
        LoadProgress progress;
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.resize_initialized(kCount, 0);
        ASSERT_EQ(pm.LoadFileCompletely("many.assets", nullptr, ids.data(), -1, rangeMode, &progress), 0);
        EXPECT_EQ(progress.done, kCount);
        EXPECT_EQ(pm.GetThreadLoadedCount(), size_t(kCount));
        pm.IntegrateAllThreadedObjects();
        std::map<int32_t, int32_t> scriptValue;
        for (int l = 1; l <= kCount; ++l)
        {
            auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(ids[size_t(l - 1)]));
            ASSERT_NE(o, nullptr) << l;
            EXPECT_EQ(o->m_Value, l);
            EXPECT_EQ(o->postLoadMode, kDidLoadFromDisk);
            if (gScriptValueAtSetUp.count(o) != 0)
                scriptValue[l] = gScriptValueAtSetUp[o];
        }
        EXPECT_EQ(scriptValue.size(), 5u);
        EXPECT_EQ(scriptValue[70], -1);
        EXPECT_EQ(scriptValue[101], 100);
        EXPECT_EQ(scriptValue[110], 100);
        EXPECT_EQ(scriptValue[200], 100);
        EXPECT_EQ(scriptValue[251], 250);
        for (int32_t id : ids)
            DestroyObjectFromInstanceID(id);
        pm.UnloadStream("many.assets");
        pm.ForgetStreamInstanceIDs("many.assets");
    }
    SetManagedBehaviourScriptHooks(ManagedBehaviourScriptHooks());
}

namespace
{
dynamic_array<int32_t>* gToProduce = nullptr;
size_t gProduced = 0;
// Produces the next `count` objects of the list (fewer at its end).
void ProduceNext(int count)
{
    for (int k = 0; k < count && gProduced < gToProduce->size(); ++k)
        GetPersistentManager().FindOrProduceObject((*gToProduce)[gProduced++]);
}
void ProduceSomeMore(RefHolder&)
{
    ProduceNext(15);
}
// Each id of `ids` (local identifiers 1..n of a file of holders, in order) is a loaded object
// that is ready, holding its value.
void ExpectReadyHolders(const dynamic_array<int32_t>& ids)
{
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto* o = static_cast<RefHolder*>(GetPersistentManager().FindThreadLoadedObject(ids[i]));
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(o->m_Value, int32_t(i + 1) * 10);
    }
}
// The ids of local identifiers 1..count of a file, in order.
dynamic_array<int32_t> IDsOf(const char* name, int count)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (int l = 1; l <= count; ++l)
        ids.push_back(GetPersistentManager().GetInstanceIDFromPathAndLocalID(name, l));
    return ids;
}
// Loads the whole of a file of `count` objects without range mode, calling `onRead` as each
// holder is read; `ids` gets their ids. False when the load failed.
bool LoadWhileReading(const char* name, int count, void (*onRead)(RefHolder&), dynamic_array<int32_t>& ids)
{
    ids.resize_initialized(size_t(count), 0);
    RefHolder::onRead = onRead;
    const int result = GetPersistentManager().LoadFileCompletely(name, nullptr, ids.data(), -1, false);
    RefHolder::onRead = nullptr;
    return result == 0;
}
} // namespace

// Objects produced while a file's objects are read make the thread-loaded table grow under the
// batch being read; every object of the file must still end ready, and the produced ones are
// read afterwards.
TEST_F(PersistentManagerTest, TableGrowingWhileABatchIsReadLeavesEveryObjectReady)
{
    const int kGrow = 200;
    const int kOther = 3000;
    ASSERT_TRUE(WriteHolders("grow.assets", kGrow));
    ASSERT_TRUE(WriteHolders("other.assets", kOther));
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int32_t> others = IDsOf("other.assets", kOther);
    gToProduce = &others;
    gProduced = 0;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ASSERT_TRUE(LoadWhileReading("grow.assets", kGrow, ProduceSomeMore, ids));
    EXPECT_EQ(gProduced, size_t(kOther));
    ExpectReadyHolders(ids);
    ExpectReadyHolders(others);
    pm.IntegrateAllThreadedObjects();
    for (const dynamic_array<int32_t>* list : {&ids, &others})
        for (int32_t id : *list)
            m_Created.push_back(id);
}

namespace
{
dynamic_array<int32_t>* gToExtract = nullptr;
size_t gExtracted = 0;
AwakeFromLoadQueue* gExtractedQueue = nullptr;
// Takes records out while there are any to take, then adds records by producing objects.
void ExtractThenProduce(RefHolder&)
{
    if (gExtracted < gToExtract->size())
    {
        const size_t n = std::min<size_t>(25, gToExtract->size() - gExtracted);
        GetPersistentManager().ExtractAwakeFromLoadQueue(gToExtract->data() + gExtracted, int(n),
                                                         *gExtractedQueue);
        gExtracted += n;
        return;
    }
    ProduceNext(60);
}
} // namespace

// Records taken out of the thread-loaded table while a batch is read leave gaps; closing them
// moves the batch's records, and records added after that take their old places. Every object
// of the batch must still end ready.
TEST_F(PersistentManagerTest, RecordsMovingWhileABatchIsReadLeaveEveryObjectReady)
{
    const int kBatch = 64;
    const int kEarly = 1100;
    const int kMore = 1200;
    ASSERT_TRUE(WriteHolders("batch.assets", kBatch));
    ASSERT_TRUE(WriteHolders("early.assets", kEarly));
    ASSERT_TRUE(WriteHolders("more.assets", kMore));
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int32_t> early(kMemTempAlloc);
    ASSERT_TRUE(LoadWhileReading("early.assets", kEarly, nullptr, early));
    dynamic_array<int32_t> more = IDsOf("more.assets", kMore);

    AwakeFromLoadQueue extracted(kMemTempAlloc);
    gToExtract = &early;
    gExtracted = 0;
    gExtractedQueue = &extracted;
    gToProduce = &more;
    gProduced = 0;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ASSERT_TRUE(LoadWhileReading("batch.assets", kBatch, ExtractThenProduce, ids));
    ASSERT_EQ(gExtracted, size_t(kEarly));
    ASSERT_EQ(gProduced, size_t(kMore));
    EXPECT_EQ(extracted.Size(), size_t(kEarly));
    EXPECT_EQ(pm.GetThreadLoadedCount(), size_t(kBatch + kMore));
    ExpectReadyHolders(ids);
    extracted.RegisterObjectsInInstanceIDMap();
    extracted.AwakeFromLoadAll(kDidLoadFromDisk);
    pm.IntegrateAllThreadedObjects();
    EXPECT_EQ(pm.GetThreadLoadedCount(), 0u);
    for (const dynamic_array<int32_t>* list : {&ids, &early, &more})
        for (size_t i = 0; i < list->size(); ++i)
        {
            auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap((*list)[i]));
            ASSERT_NE(o, nullptr) << i;
            EXPECT_EQ(o->m_Value, int32_t(i + 1) * 10);
            m_Created.push_back((*list)[i]);
        }
}

namespace
{
void RecordLoaded(Object* loaded, void* userData)
{
    static_cast<dynamic_array<Object*>*>(userData)->push_back(loaded);
}
} // namespace

// A list mixing two files (in runs longer than a batch and alternating), a file that does not
// exist and an object a file does not have: every listed id steps the progress once with its
// object (or none), in list order, and the objects hold their data.
TEST_F(PersistentManagerTest, ListsSpanningStreamsLoadEveryObjectOnce)
{
    for (const char* name : {"left.assets", "right.assets"})
    {
        FileBuilder b;
        for (int l = 1; l <= 100; ++l)
            b.Add<RefHolder>(l, l * (name[0] == 'l' ? 10 : -10));
        ASSERT_TRUE(Keep(b, name));
    }
    PersistentManager& pm = GetPersistentManager();
    for (bool sorted : {false, true})
    {
        SCOPED_TRACE(sorted);
        dynamic_array<int32_t> list(kMemTempAlloc);
        dynamic_array<int32_t> expected(kMemTempAlloc); // value per listed id, 0: none
        for (int l = 1; l <= 100; ++l)
        {
            list.push_back(pm.GetInstanceIDFromPathAndLocalID("left.assets", l));
            expected.push_back(l * 10);
        }
        for (int l = 100; l >= 1; l -= 3)
        {
            list.push_back(pm.GetInstanceIDFromPathAndLocalID("right.assets", l));
            expected.push_back(-l * 10);
            list.push_back(pm.GetInstanceIDFromPathAndLocalID("left.assets", 101 + l));
            expected.push_back(0);
        }
        list.push_back(pm.GetInstanceIDFromPathAndLocalID("missing.assets", 1));
        expected.push_back(0);
        dynamic_array<Object*> loaded(kMemTempAlloc);
        LoadProgress progress;
        progress.total = int(list.size());
        progress.AddCallback(RecordLoaded, &loaded);
        pm.LoadObjects(list.data(), int(list.size()), &progress, sorted);
        EXPECT_EQ(progress.done, int(list.size()));
        ASSERT_EQ(loaded.size(), list.size());
        size_t found = 0;
        for (size_t i = 0; i < list.size(); ++i)
        {
            auto* o = static_cast<RefHolder*>(pm.FindThreadLoadedObject(list[i]));
            if (expected[i] == 0)
            {
                EXPECT_EQ(o, nullptr) << i;
                continue;
            }
            ASSERT_NE(o, nullptr) << i;
            EXPECT_EQ(o->m_Value, expected[i]);
            ++found;
            // Unsorted, the callbacks come in list order.
            if (!sorted)
            {
                EXPECT_EQ(loaded[i], o) << i;
            }
        }
        EXPECT_EQ(found, 134u);
        EXPECT_EQ(pm.GetThreadLoadedCount(), found);
        pm.IntegrateAllThreadedObjects();
        for (size_t i = 0; i < list.size(); ++i)
            if (expected[i] != 0)
                DestroyObjectFromInstanceID(list[i]);
        for (const char* name : {"left.assets", "right.assets"})
        {
            pm.UnloadStream(name);
            pm.ForgetStreamInstanceIDs(name);
        }
    }
}

TEST(AwakeFromLoadQueue, ActivationOrderAndConsistencyChecks)
{
    RefHolder* go = QUARN_NEW(RefHolder, kMemBaseObject)(kMemBaseObject);
    OtherHolder* transform = QUARN_NEW(OtherHolder, kMemBaseObject)(kMemBaseObject);
    StreamHolder* texture = QUARN_NEW(StreamHolder, kMemBaseObject)(kMemBaseObject);
    ScriptBehaviourHolder* earlier = QUARN_NEW(ScriptBehaviourHolder, kMemBaseObject)(kMemBaseObject);
    ScriptBehaviourHolder* later = QUARN_NEW(ScriptBehaviourHolder, kMemBaseObject)(kMemBaseObject);
    Object* all[] = {go, transform, texture, earlier, later};
    for (Object* o : all)
        Object::AllocateInstanceID(o);
    AwakeFromLoadQueue queue;
    for (Object* o : {static_cast<Object*>(later), static_cast<Object*>(texture), static_cast<Object*>(earlier),
                      static_cast<Object*>(transform), static_cast<Object*>(go)})
        queue.Add(*o);
    EXPECT_EQ(queue.GetBucket(AwakeFromLoadQueue::kScriptBucket).size(), 2u);
    dynamic_array<int32_t> order;
    RefHolder::postLoadOrder = &order;
    queue.PersistentManagerAwakeFromLoad(8, true);
    RefHolder::postLoadOrder = nullptr;
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], go->GetInstanceID());
    EXPECT_EQ(order[1], transform->GetInstanceID());
    EXPECT_EQ(order[2], texture->GetInstanceID());
    // Run-time ids decrease: the earlier-created behaviour has the larger id and goes first.
    EXPECT_EQ(order[3], earlier->GetInstanceID());
    EXPECT_EQ(order[4], later->GetInstanceID());
    for (Object* o : all)
    {
        EXPECT_EQ(static_cast<RefHolder*>(o)->consistencyChecks, 1);
        EXPECT_EQ(static_cast<RefHolder*>(o)->postLoadMode, 8);
    }
    // A destroyed object is skipped when the queue runs.
    int32_t goneID = texture->GetInstanceID();
    DestroyObjectFromInstanceID(goneID);
    order.clear();
    RefHolder::postLoadOrder = &order;
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
    RefHolder::postLoadOrder = nullptr;
    EXPECT_EQ(order.size(), 4u);
    for (Object* o : all)
        if (o != texture)
            DestroyObjectFromInstanceID(o->GetInstanceID());
}

namespace
{
const dynamic_array<int32_t>* gBeingRead = nullptr;
const dynamic_array<int32_t>* gReadBefore = nullptr;
int gIntegratedWhileRead = -1;
int gEarlierIntegrated = -1;
// At the first read of the batch, integrates, then counts which objects got registered.
void IntegrateAtFirstRead(RefHolder&)
{
    if (gIntegratedWhileRead >= 0)
        return;
    GetPersistentManager().IntegrateAllThreadedObjects();
    gIntegratedWhileRead = 0;
    gEarlierIntegrated = 0;
    for (int32_t id : *gBeingRead)
        gIntegratedWhileRead += FindObjectInInstanceIDMap(id) != nullptr ? 1 : 0;
    for (int32_t id : *gReadBefore)
        gEarlierIntegrated += FindObjectInInstanceIDMap(id) != nullptr ? 1 : 0;
}
} // namespace

// Integration while a load is reading a batch takes the objects read before and leaves the
// batch, whose fields are still being written, to a later integration.
TEST_F(PersistentManagerTest, IntegrationTakesOnlyObjectsWhoseReadHasFinished)
{
    ASSERT_TRUE(WriteHolders("before.assets", 3));
    ASSERT_TRUE(WriteHolders("batch.assets", 10));
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int32_t> before(kMemTempAlloc);
    before.resize_initialized(3, 0);
    ASSERT_EQ(pm.LoadFileCompletely("before.assets", nullptr, before.data(), -1, false), 0);
    const dynamic_array<int32_t> batch = IDsOf("batch.assets", 10);
    gBeingRead = &batch;
    gReadBefore = &before;
    gIntegratedWhileRead = -1;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ASSERT_TRUE(LoadWhileReading("batch.assets", 10, IntegrateAtFirstRead, ids));
    for (int32_t id : before)
        m_Created.push_back(id);
    EXPECT_EQ(gEarlierIntegrated, 3);
    EXPECT_EQ(gIntegratedWhileRead, 0);
    EXPECT_EQ(pm.GetThreadLoadedCount(), 10u);
    ExpectReadyHolders(ids);
    pm.IntegrateAllThreadedObjects();
    EXPECT_EQ(pm.GetThreadLoadedCount(), 0u);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto* o = static_cast<RefHolder*>(FindObjectInInstanceIDMap(ids[i]));
        ASSERT_NE(o, nullptr) << i;
        m_Created.push_back(ids[i]);
        EXPECT_EQ(o->m_Value, int32_t(i + 1) * 10);
        EXPECT_EQ(o->postLoadMode, kDidLoadFromDisk);
    }
}
