#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <dirent.h>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/loading/LoadOperation.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/TextAsset.h"
#include "tests/engine/files/loading/PreloadTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace
{
// Records which objects were integrated by the time each slice returned.
class WatchedLoadOperation : public LoadOperation
{
public:
    explicit WatchedLoadOperation(MemLabelId label) : LoadOperation(label) {}
    bool IntegrateSlice(int budgetMs) override
    {
        ++slices;
        return LoadOperation::IntegrateSlice(budgetMs);
    }
    int slices = 0;
};

class LoadOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preloadtest::EnsureStarted();
        char pattern[] = "/tmp/quarn_load_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        PersistentManager& pm = GetPersistentManager();
        for (const std::string& stream : m_Streams)
        {
            dynamic_array<int32_t> ids;
            pm.GetLoadedInstanceIDsAtPath(stream.c_str(), ids);
            for (int32_t id : ids)
                DestroyObjectFromInstanceID(id);
            pm.UnloadStream(stream.c_str());
        }
        for (const std::string& f : m_Files)
            unlink(f.c_str());
        rmdir(m_Dir.c_str());
    }
    // A file of `meshes` meshes (local ids 1..) followed by `texts` text assets and `textures`
    // textures.
    std::string WriteFile(const char* name, int meshes, int texts, int textures = 0)
    {
        SerializedFileWriter writer;
        std::vector<Object*> objects;
        int64_t id = 1;
        for (int i = 0; i < meshes; ++i, ++id)
        {
            PreloadTestMesh* m = QUARN_NEW(PreloadTestMesh, kMemBaseObject)(kMemBaseObject);
            m->m_Value = int32_t(id * 10);
            objects.push_back(m);
            writer.AddObject(id, *m);
        }
        for (int i = 0; i < texts; ++i, ++id)
        {
            TextAsset* t = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
            t->SetScript(core::string("text"));
            objects.push_back(t);
            writer.AddObject(id, *t);
        }
        for (int i = 0; i < textures; ++i, ++id)
        {
            PreloadTestTexture* t = QUARN_NEW(PreloadTestTexture, kMemBaseObject)(kMemBaseObject);
            objects.push_back(t);
            writer.AddObject(id, *t);
        }
        std::string stream = std::string("archive:/") + name;
        std::string path = m_Dir + "/" + name;
        writer.SetStreamPathName(stream.c_str());
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        for (Object* o : objects)
            QUARN_DELETE(o, kMemBaseObject);
        EXPECT_TRUE(GetPersistentManager().LoadStream(stream.c_str(), path.c_str()));
        m_Files.push_back(path);
        m_Streams.push_back(stream);
        return stream;
    }
    std::string m_Dir;
    std::vector<std::string> m_Files;
    std::vector<std::string> m_Streams;
};

TEST_F(LoadOperationTest, ObjectsAreReadOnTheThreadAndIntegratedOnTheMainThread)
{
    std::string stream = WriteFile("objects", 40, 10);
    PersistentManager& pm = GetPersistentManager();
    WatchedLoadOperation* op = QUARN_NEW(WatchedLoadOperation, kMemFile)(kMemFile);
    std::vector<int32_t> ids;
    for (int64_t i = 1; i <= 50; ++i)
    {
        ids.push_back(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), i));
        op->GetInstanceIDs().push_back(ids.back());
    }
    EXPECT_EQ(op->GetProgress(), 0.0f);
    GetPreloadManager().Enqueue(op);
    float last = 0.0f;
    for (int i = 0; i < 4000 && !op->IsDone(); ++i)
    {
        GetPreloadManager().RunMainThreadStep();
        const float progress = op->GetProgress();
        EXPECT_GE(progress, last);
        last = progress;
        Thread::Sleep(0.0005);
    }
    ASSERT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_GE(op->slices, 1);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        Object* o = FindObjectInInstanceIDMap(ids[i]);
        ASSERT_NE(o, nullptr) << i;
        if (i < 40)
        {
            EXPECT_EQ(static_cast<PreloadTestMesh*>(o)->m_Value, int32_t((i + 1) * 10));
            EXPECT_EQ(static_cast<PreloadTestMesh*>(o)->postLoadMode, kDidLoadFromDisk);
        }
        else
            EXPECT_EQ(o->GetTypeRecord(), &TypeStorage::TextAsset);
    }
    EXPECT_EQ(pm.GetThreadLoadedCount(), 0u);
    op->Release();
}

TEST_F(LoadOperationTest, IntegrationWaitsWhileTheLoadingThreadHoldsTheIntegrationMutex)
{
    std::string stream = WriteFile("held", 3, 0);
    PersistentManager& pm = GetPersistentManager();
    LoadOperation* op = QUARN_NEW(LoadOperation, kMemFile)(kMemFile);
    for (int64_t i = 1; i <= 3; ++i)
        op->GetInstanceIDs().push_back(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), i));
    GetPreloadManager().Enqueue(op);
    for (int i = 0; i < 4000 && op->GetState() != 1; ++i)
    {
        // Only the thread start; nothing is integrated before the thread is done.
        if (i == 0)
            GetPreloadManager().IntegrateOne(0, 0);
        Thread::Sleep(0.0005);
    }
    ASSERT_EQ(op->GetState(), 1);
    // Another thread holds the mutex: the slice gives up without waiting.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        pm.LockIntegrationMutex();
        held = true;
        while (!release)
            Thread::Sleep(0.0005);
        pm.UnlockIntegrationMutex();
    });
    while (!held)
        Thread::Sleep(0.0005);
    EXPECT_FALSE(op->IntegrateSlice(10));
    EXPECT_EQ(FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), 1)), nullptr);
    release = true;
    holder.join();
    GetPreloadManager().WaitForAll();
    EXPECT_TRUE(op->IsDone());
    EXPECT_NE(FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), 3)), nullptr);
    op->Release();
}

std::atomic<bool> gUploadsFinished{false};
std::atomic<int> gUploadAdvances{0};
bool PendingUpload(Object& object, uint64_t upload[2])
{
    upload[0] = uint64_t(object.GetInstanceID());
    upload[1] = 0x5A;
    return true;
}
bool UploadFinished(const uint64_t upload[2])
{
    return upload[1] == 0x5A && gUploadsFinished.load();
}
void AdvanceUploads()
{
    ++gUploadAdvances;
}

TEST_F(LoadOperationTest, TexturesWithPendingUploadsAreIntegratedFirstOnceUploaded)
{
    std::string stream = WriteFile("textures", 0, 1, 2);
    PersistentManager& pm = GetPersistentManager();
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    hooks.pendingTextureUpload = &PendingUpload;
    hooks.textureUploadFinished = &UploadFinished;
    hooks.advanceTextureUploads = &AdvanceUploads;
    gUploadsFinished = false;
    LoadOperation* op = QUARN_NEW(LoadOperation, kMemFile)(kMemFile);
    for (int64_t i = 1; i <= 3; ++i)
        op->GetInstanceIDs().push_back(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), i));
    GetPreloadManager().Enqueue(op);
    for (int i = 0; i < 4000 && op->GetState() != 1; ++i)
    {
        GetPreloadManager().RunMainThreadStep();
        Thread::Sleep(0.0005);
    }
    ASSERT_EQ(op->GetState(), 1);
    for (int i = 0; i < 3; ++i)
        GetPreloadManager().RunMainThreadStep();
    // The uploads hold everything, the text behind them as well.
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), 2)), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), 1)), nullptr);
    EXPECT_GT(gUploadAdvances.load(), 0);
    gUploadsFinished = true;
    GetPreloadManager().RunMainThreadStep();
    EXPECT_TRUE(op->IsDone());
    for (int64_t i = 1; i <= 3; ++i)
        EXPECT_NE(FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream.c_str(), i)), nullptr) << i;
    hooks = PreloadManagerHooks();
    op->Release();
}

TEST_F(LoadOperationTest, EmptyListCompletesWithFullProgress)
{
    LoadOperation* op = QUARN_NEW(LoadOperation, kMemFile)(kMemFile);
    GetPreloadManager().Enqueue(op);
    GetPreloadManager().WaitForAll();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetProgress(), 1.0f);
    op->Release();
}

TEST(PersistentManagerIntegrationTest, IntegrateOneObjectByInstanceID)
{
    preloadtest::EnsureStarted();
    PersistentManager& pm = GetPersistentManager();
    ASSERT_TRUE(pm.TryLockIntegrationMutex());
    // Nothing waits under this id: null, and the mutex is released.
    EXPECT_EQ(pm.IntegrateObjectAndUnlockIntegrationMutex(987654), nullptr);
    std::atomic<bool> free{false};
    std::thread other([&] {
        free = pm.TryLockIntegrationMutex();
        if (free)
            pm.UnlockIntegrationMutex();
    });
    other.join();
    EXPECT_TRUE(free);
}
} // namespace
