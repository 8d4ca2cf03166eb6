#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <lzma/LzmaEnc.h>
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/core/utility/Compression.h"
#include "engine/core/memory/MemoryManager.h"
#include <filesystem>
#include <optional>
#include <vector>
#include "platform/pal/Folders.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleLoadFromCacheAsyncOperation.h"
#include "engine/files/bundles/WebBundleLoadRegistration.h"
#include "engine/webrequest/WebBundleLoadHooks.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"

namespace bundleloadtest
{
// The bytes of a serialized file: an AssetBundle object (local id 1, unless left out) and a
// mesh (local id 2) holding `value`.
dynamic_array<uint8_t> SerializedBytes(const char* name, bool withBundle, int32_t value)
{
    SerializedFileWriter writer;
    AssetBundle* bundle = nullptr;
    if (withBundle)
    {
        bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        bundle->SetName(name);
        bundle->m_AssetBundleName.assign(name, kMemString);
        writer.AddObject(1, *bundle);
    }
    BundleTestMesh* mesh = QUARN_NEW(BundleTestMesh, kMemBaseObject)(kMemBaseObject);
    mesh->m_Value = value;
    writer.AddObject(2, *mesh);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(out));
    if (bundle != nullptr)
        QUARN_DELETE(bundle, kMemBaseObject);
    QUARN_DELETE(mesh, kMemBaseObject);
    return out;
}

struct Form
{
    const char* label;
    uint32_t compression;
    bool streamed;
    bool opensInPlace;
};

dynamic_array<uint8_t> MakeArchive(const Form& form, const char* node, const dynamic_array<uint8_t>& payload,
                                   uint32_t flags = kArchiveNodeSerializedFile)
{
    ArchiveWriter writer(form.compression, 0x4000, form.streamed);
    writer.AddNode(node, payload.data(), payload.size(), flags);
    dynamic_array<uint8_t> archive(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(archive));
    return archive;
}

bool WriteFile(const std::string& path, const dynamic_array<uint8_t>& prefix, const dynamic_array<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = prefix.empty() || fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size();
    ok = (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) && ok;
    return fclose(f) == 0 && ok;
}

int32_t MeshValue(const char* streamPath)
{
    PersistentManager& pm = GetPersistentManager();
    Object* o = PPtrDereference(pm.GetInstanceIDFromPathAndLocalID(streamPath, 2));
    return o != nullptr ? static_cast<BundleTestMesh*>(o)->m_Value : -1;
}

const Form kForms[] = {
    {"stored", 0, false, true},
    {"lz4", 2, false, true},
    {"lzma", 1, false, true},
    {"streamed-lzma", 1, true, false},
};
} // namespace bundleloadtest

namespace bl = bundleloadtest;

class AssetBundleLoadOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }

    // Loads from a file; the bundle (or null) and the operation's result.
    AssetBundle* LoadFile(const std::string& path, uint64_t offset, uint32_t crc, uint32_t* result,
                          std::string* log = nullptr, std::string* copyPath = nullptr)
    {
        AssetBundleLoadFromFileAsyncOperation* op =
            QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), offset);
        op->SetExpectedCRC(crc);
        std::string text = bundletest::CaptureLogOf([&] { op->LoadNow(); });
        return Finish(op, result, log, copyPath, text);
    }
    AssetBundle* LoadMemory(const dynamic_array<uint8_t>& bytes, uint32_t crc, uint32_t* result,
                            std::string* log = nullptr, std::string* copyPath = nullptr, bool checks = true)
    {
        AssetBundleLoadFromMemoryAsyncOperation* op =
            QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
        op->SetExpectedCRC(crc);
        op->SetCompatibilityChecks(checks);
        std::string text = bundletest::CaptureLogOf([&] { op->LoadNow(bytes.data(), bytes.size()); });
        return Finish(op, result, log, copyPath, text);
    }
    // Loads from a file on the background worker (the job system created), completed on this thread.
    AssetBundle* LoadFileAsync(const std::string& path, uint32_t* result, std::string* log = nullptr,
                               std::string* copyPath = nullptr)
    {
        AssetBundleLoadFromFileAsyncOperation* op =
            QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
        op->StartAsync(GetPreloadManager());
        return CompleteAsync(op, result, log, copyPath);
    }
    // Runs the main thread's steps until a started operation is done and its job's reference dropped.
    AssetBundle* CompleteAsync(AssetBundleLoadFromAsyncOperation* op, uint32_t* result, std::string* log,
                               std::string* copyPath)
    {
        const std::string text = bundletest::CaptureLogOf(
            [&]
            {
                while (op->GetState() != 2 || op->GetRefCount() != 1)
                {
                    GetPreloadManager().RunMainThreadStep();
                    Thread::Sleep(0.001);
                }
            });
        return Finish(op, result, log, copyPath, text);
    }
    AssetBundle* Finish(AssetBundleLoadFromAsyncOperation* op, uint32_t* result, std::string* log,
                        std::string* copyPath, const std::string& text)
    {
        if (op->GetResult() != 0)
        {
            EXPECT_TRUE(op->IsDone());
        }
        EXPECT_EQ(op->GetRefCount(), 1);
        *result = op->GetResult();
        const int32_t id = op->GetBundleInstanceID();
        op->Release();
        if (log != nullptr)
            *log = text;
        AssetBundle* bundle = id != 0 ? static_cast<AssetBundle*>(PPtrDereference(id)) : nullptr;
        if (copyPath != nullptr && bundle != nullptr)
            *copyPath = bundle->m_DataCopy.Path().c_str();
        return bundle;
    }

    bundletest::TempFolder m_Folder;
};

TEST_F(AssetBundleLoadOperationsTest, EveryArchiveFormLoadsFromFileAndMemoryAndUnloads)
{
    int round = 0;
    for (const bl::Form& form : bl::kForms)
    {
        SCOPED_TRACE(form.label);
        const std::string name = "CAB-form" + std::to_string(round++);
        const std::string stream = "archive:/" + name + "/" + name;
        const dynamic_array<uint8_t> archive =
            bl::MakeArchive(form, name.c_str(), bl::SerializedBytes(name.c_str(), true, 40 + round));
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));

        for (int fromMemory = 0; fromMemory < 2; ++fromMemory)
        {
            uint32_t result = 99;
            std::string log, copy;
            AssetBundle* bundle =
                fromMemory ? LoadMemory(archive, 0, &result, &log, &copy) : LoadFile(path, 0, 0, &result, &log, &copy);
            ASSERT_NE(bundle, nullptr) << log;
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(log, "");
            // Only a current-format file without streamed blocks is read in place.
            if (!fromMemory && form.opensInPlace)
                EXPECT_EQ(copy, "");
            else
                EXPECT_EQ(copy.rfind("mem:/" + name, 0), 0u) << copy;
            EXPECT_TRUE(GetPersistentManager().IsStreamLoaded(stream.c_str()));
            EXPECT_EQ(bl::MeshValue(stream.c_str()), 40 + round);
            EXPECT_EQ(GetAssetBundleManager().FindBundleByName(name.c_str()), bundle);

            UnloadAssetBundle(*bundle, true);
            EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(stream.c_str()));
            if (!copy.empty())
            {
                EXPECT_FALSE(PathExists(copy.c_str()));
            }
        }
    }
}

TEST_F(AssetBundleLoadOperationsTest, ArchiveAtAnOffsetIsReadFromThere)
{
    for (const bl::Form& form : {bl::kForms[1], bl::kForms[3]})
    {
        SCOPED_TRACE(form.label);
        const std::string name = std::string("CAB-offset-") + form.label;
        const dynamic_array<uint8_t> archive =
            bl::MakeArchive(form, name.c_str(), bl::SerializedBytes(name.c_str(), true, 7));
        dynamic_array<uint8_t> junk(kMemTempAlloc);
        junk.resize_initialized(1000, 0xAB);
        const std::string path = m_Folder.Path((name + ".bin").c_str());
        ASSERT_TRUE(bl::WriteFile(path, junk, archive));
        uint32_t result = 99;
        std::string log;
        AssetBundle* bundle = LoadFile(path, 1000, 0, &result, &log);
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 7);
        UnloadAssetBundle(*bundle, true);
    }
}

TEST_F(AssetBundleLoadOperationsTest, CrcOfTheUncompressedPayloadIsChecked)
{
    int round = 0;
    for (const bl::Form& form : bl::kForms)
    {
        SCOPED_TRACE(form.label);
        const std::string name = "CAB-crc" + std::to_string(round++);
        const dynamic_array<uint8_t> payload = bl::SerializedBytes(name.c_str(), true, 3);
        const uint32_t crc =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), payload.data(), static_cast<uInt>(payload.size())));
        const dynamic_array<uint8_t> archive = bl::MakeArchive(form, name.c_str(), payload);
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));

        for (int fromMemory = 0; fromMemory < 2; ++fromMemory)
        {
            uint32_t result = 99;
            std::string log;
            AssetBundle* good =
                fromMemory ? LoadMemory(archive, crc, &result, &log) : LoadFile(path, 0, crc, &result, &log);
            ASSERT_NE(good, nullptr) << log;
            UnloadAssetBundle(*good, true);

            const uint32_t wrong = crc ^ 0x1234u;
            AssetBundle* bad =
                fromMemory ? LoadMemory(archive, wrong, &result, &log) : LoadFile(path, 0, wrong, &result, &log);
            EXPECT_EQ(bad, nullptr);
            char expected[200];
            snprintf(expected, sizeof(expected),
                     "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", wrong, crc,
                     fromMemory ? "Memory" : (name + ".bundle").c_str());
            EXPECT_EQ(result, 2u);
            EXPECT_EQ(bundletest::Count(log, expected), 1) << log;
            EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(("archive:/" + name + "/" + name).c_str()));
        }
    }
}

TEST_F(AssetBundleLoadOperationsTest, SecondLoadOfTheSameFilesIsRefusedAndTheFirstStays)
{
    const char* name = "CAB-dup";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[1], name, bl::SerializedBytes(name, true, 11));
    uint32_t result = 99;
    std::string log;
    AssetBundle* first = LoadMemory(archive, 0, &result, &log);
    ASSERT_NE(first, nullptr) << log;
    AssetBundle* second = LoadMemory(archive, 0, &result, &log);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(bundletest::Count(log, "The AssetBundle 'Memory' can't be loaded because another AssetBundle with the "
                                     "same files is already loaded."),
              1)
        << log;
    EXPECT_EQ(bl::MeshValue("archive:/CAB-dup/CAB-dup"), 11);
    EXPECT_EQ(GetAssetBundleManager().FindBundleByName(name), first);
    UnloadAssetBundle(*first, true);
}

TEST_F(AssetBundleLoadOperationsTest, ArchivesWithoutUsableContentFailWithTheirCodes)
{
    // No serialized-file node: the converter's directory check refuses it (memory), the
    // in-place open finds nothing to register (file).
    const dynamic_array<uint8_t> plain =
        bl::MakeArchive(bl::kForms[0], "CAB-plain", bl::SerializedBytes("x", true, 1), 0);
    uint32_t result = 99;
    std::string log;
    EXPECT_EQ(LoadMemory(plain, 0, &result, &log), nullptr);
    EXPECT_EQ(result, 4u);
    EXPECT_EQ(bundletest::Count(log, "The 'Memory' file is not a valid AssetBundle."), 1) << log;

    const std::string path = m_Folder.Path("plain.bundle");
    ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), plain));
    EXPECT_EQ(LoadFile(path, 0, 0, &result, &log), nullptr);
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(bundletest::Count(
                  log, "The AssetBundle 'plain.bundle' can't be loaded because it doesn't have serialized data."),
              1)
        << log;

    // Damaged bytes: conversion fails.
    dynamic_array<uint8_t> damaged = bl::MakeArchive(bl::kForms[1], "CAB-bad", bl::SerializedBytes("y", true, 1));
    for (size_t i = damaged.size() / 2; i < damaged.size(); ++i)
        damaged[i] ^= 0x5A;
    EXPECT_EQ(LoadMemory(damaged, 0, &result, &log), nullptr);
    EXPECT_NE(result, 0u);
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("archive:/CAB-bad/CAB-bad"));

    // A missing file: no bundle, no result code.
    EXPECT_EQ(LoadFile(m_Folder.Path("missing.bundle"), 0, 0, &result, &log), nullptr);
    EXPECT_EQ(result, 0u);
}

TEST_F(AssetBundleLoadOperationsTest, BundleWithoutBundleObjectLoadsOnlyWithoutCompatibilityChecks)
{
    const char* name = "CAB-nobundle";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[0], name, bl::SerializedBytes(name, false, 5));
    uint32_t result = 99;
    std::string log;
    EXPECT_EQ(LoadMemory(archive, 0, &result, &log), nullptr);
    EXPECT_EQ(result, 6u);
    EXPECT_EQ(bundletest::Count(log,
                                "The AssetBundle 'Memory' could not be loaded because it is not compatible with this "
                                "newer version of the Quarn runtime. Rebuild the AssetBundle to fix this error."),
              1)
        << log;
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("archive:/CAB-nobundle/CAB-nobundle"));

    AssetBundle* bundle = LoadMemory(archive, 0, &result, &log, nullptr, false);
    ASSERT_NE(bundle, nullptr) << log;
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 0u);
    EXPECT_EQ(bl::MeshValue("archive:/CAB-nobundle/CAB-nobundle"), 5);
    UnloadAssetBundle(*bundle, true);
}

TEST_F(AssetBundleLoadOperationsTest, CancelledOperationIsDoneAtOnceAndLogsNothing)
{
    AssetBundleLoadFromMemoryAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
    EXPECT_FALSE(op->IsDone());
    op->Cancel();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetErrorMessage(), "Cancelled loading AssetBundle 'Memory'.");
    const dynamic_array<uint8_t> archive =
        bl::MakeArchive(bl::kForms[0], "CAB-cancel", bl::SerializedBytes("c", true, 1));
    const std::string log = bundletest::CaptureLogOf([&] { op->LoadNow(archive.data(), archive.size()); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(op->GetBundleInstanceID(), 0);
    // The first code wins.
    op->SetResult(7);
    EXPECT_EQ(op->GetResult(), 1u);
    op->Release();
}

// The loading thread's failure against the main thread's reads: once the operation reads done,
// its message is the one that goes with its code (a script reading the error right after the
// done flag never finds it empty), also with a cancel from the main thread racing it.
TEST_F(AssetBundleLoadOperationsTest, ADoneOperationsMessageIsTheOneOfItsCode)
{
    using Op = AssetBundleLoadFromAsyncOperation;
    const char* const kRefused = "Refused: the bundle's files could not be loaded.";
    for (const bool cancel : {false, true})
        for (int round = 0; round < 400; ++round)
        {
            AssetBundleLoadFromMemoryAsyncOperation* op =
                QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
            std::thread loader([&] { op->SetResult(Op::kResultFilesRefused, kRefused); });
            if (cancel)
                op->Cancel();
            while (!op->IsDone())
                std::this_thread::yield();
            const core::string message = op->GetErrorMessage();
            const uint32_t code = op->GetResult();
            loader.join();
            if (code == Op::kResultCancelled)
            {
                EXPECT_EQ(message, "Cancelled loading AssetBundle 'Memory'.") << "round " << round;
            }
            else
            {
                EXPECT_EQ(message, kRefused) << "round " << round << (cancel ? ", cancelled" : "");
            }
            op->Release();
            if (::testing::Test::HasFailure())
                return;
        }
}

TEST_F(AssetBundleLoadOperationsTest, UnloadKeepsObjectsWhenAskedAndASecondUnloadIsReported)
{
    const char* name = "CAB-keep";
    const char* stream = "archive:/CAB-keep/CAB-keep";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[1], name, bl::SerializedBytes(name, true, 21));
    uint32_t result = 99;
    AssetBundle* bundle = LoadMemory(archive, 0, &result);
    ASSERT_NE(bundle, nullptr);
    const int32_t meshId = GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream, 2);
    Object* mesh = PPtrDereference(meshId);
    ASSERT_NE(mesh, nullptr);
    UnloadAssetBundle(*bundle, false);
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(stream));
    EXPECT_EQ(FindObjectInInstanceIDMap(meshId), mesh);
    EXPECT_EQ(static_cast<BundleTestMesh*>(mesh)->m_Value, 21);
    DestroyObjectFromInstanceID(meshId);

    // A bundle that holds no archive (already unloaded).
    AssetBundle* detached =
        static_cast<AssetBundle*>(Object::Produce(&TypeStorage::AssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
    const std::string log = bundletest::CaptureLogOf([&] { UnloadAssetBundle(*detached, true); });
    EXPECT_EQ(bundletest::Count(log, "Resource file has already been unloaded."), 1) << log;
    DestroyObjectFromInstanceID(detached->GetInstanceID());
}

TEST_F(AssetBundleLoadOperationsTest, AsynchronousFileLoadsRunOnTheBackgroundWorkerAndCompleteOnTheMainThread)
{
    CreateJobSystem();
    struct Case
    {
        bl::Form form;
        bool wrongCrc;
    };
    const Case cases[] = {{bl::kForms[1], false}, {bl::kForms[3], false}, {bl::kForms[2], true}, {bl::kForms[3], true}};
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.form.label) + (c.wrongCrc ? " wrong crc" : ""));
        const std::string name = "CAB-async" + std::to_string(round++);
        const dynamic_array<uint8_t> payload = bl::SerializedBytes(name.c_str(), true, 60 + round);
        const uint32_t crc =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), payload.data(), static_cast<uInt>(payload.size())));
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        ASSERT_TRUE(
            bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), bl::MakeArchive(c.form, name.c_str(), payload)));

        AssetBundleLoadFromFileAsyncOperation* op =
            QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
        op->SetExpectedCRC(c.wrongCrc ? crc + 1 : crc);
        op->StartAsync(GetPreloadManager());
        const std::string log = bundletest::CaptureLogOf(
            [&]
            {
                // The background job drops its reference just after queueing the operation,
                // which may be after the main thread has completed it.
                for (int i = 0; i < 5000 && (op->GetState() != 2 || op->GetRefCount() != 1); ++i)
                {
                    GetPreloadManager().RunMainThreadStep();
                    Thread::Sleep(0.001);
                }
            });
        EXPECT_TRUE(op->IsDone());
        EXPECT_EQ(op->GetRefCount(), 1);
        if (c.wrongCrc)
        {
            EXPECT_EQ(op->GetResult(), 2u);
            EXPECT_EQ(op->GetBundleInstanceID(), 0);
            EXPECT_EQ(bundletest::Count(log, "CRC Mismatch."), 1) << log;
        }
        else
        {
            EXPECT_EQ(op->GetResult(), 0u);
            EXPECT_EQ(log, "");
            EXPECT_FLOAT_EQ(op->GetProgress(), 1.0f);
            AssetBundle* bundle = static_cast<AssetBundle*>(PPtrDereference(op->GetBundleInstanceID()));
            ASSERT_NE(bundle, nullptr);
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 60 + round);
            UnloadAssetBundle(*bundle, true);
        }
        op->Release();
    }
    DestroyPreloadManager();
}

class AssetBundleLoadFromCacheTest : public AssetBundleLoadOperationsTest
{
protected:
    void SetUp() override
    {
        AssetBundleLoadOperationsTest::SetUp();
        m_Library = m_Folder.Path("Library");
        SetCacheLibraryPath(m_Library.c_str());
        ResetAssetBundleCacheForTests();
        GetAssetBundleCache().GetDefaultCache()->WaitForIndex();
        for (int i = 0; i < 16; ++i)
            m_Hash[i] = uint8_t(0x10 + i);
    }
    void TearDown() override
    {
        ResetAssetBundleCacheForTests();
        SetCacheLibraryPath("");
        DeleteFileOrDirectory(core::string(m_Library.c_str()));
    }
    // One download-style load; the bundle (or null), whether it came from the cache, and its copy.
    AssetBundle* Load(const char* url, const char* cacheName, const dynamic_array<uint8_t>& bytes, bool* fromCache,
                      std::string* copy, std::string* log, uint32_t crc = 0)
    {
        AssetBundleLoadFromCacheAsyncOperation* op =
            QUARN_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemFile)(kMemFile, url, cacheName, m_Hash);
        op->SetExpectedCRC(crc);
        *log = bundletest::CaptureLogOf(
            [&]
            {
                *fromCache = op->TryLoadFromCache();
                if (!*fromCache && op->FeedData(bytes.data(), bytes.size()))
                    op->FinishData();
                op->CompleteNow();
            });
        uint32_t result = 0;
        return Finish(op, &result, nullptr, copy, *log);
    }
    std::string EntryPath(const char* item) const
    {
        return m_Library + "/QuarnCache/Shared/" + item + "/101112131415161718191a1b1c1d1e1f";
    }

    std::string m_Library;
    uint8_t m_Hash[16];
};

TEST_F(AssetBundleLoadFromCacheTest, DownloadIsWrittenIntoTheCacheAndServedFromItNextTime)
{
    const char* name = "CAB-cached";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[3], name, bl::SerializedBytes(name, true, 77));
    bool fromCache = true;
    std::string copy, log;
    AssetBundle* bundle = Load("http://host/dl/level.bundle?token=1", nullptr, archive, &fromCache, &copy, &log);
    ASSERT_NE(bundle, nullptr) << log;
    EXPECT_FALSE(fromCache);
    const std::string entry = EntryPath("level");
    EXPECT_EQ(copy, entry);
    EXPECT_TRUE(FileExists(core::string((entry + "/__data").c_str())));
    EXPECT_FALSE(FileExists(core::string((entry + "/__lock").c_str())));
    int64_t stamp = 0;
    dynamic_array<core::string> files(kMemTempAlloc);
    ASSERT_TRUE(ReadItemInfo(entry.c_str(), &stamp, &files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].c_str()), "__data");
    CacheFolder* shared = GetAssetBundleCache().GetDefaultCache();
    EXPECT_TRUE(shared->IsItemInUse(entry.c_str()));
    EXPECT_GT(shared->GetUsedBytes(), 0);
    EXPECT_EQ(bl::MeshValue("archive:/CAB-cached/CAB-cached"), 77);
    UnloadAssetBundle(*bundle, true);
    EXPECT_FALSE(shared->IsItemInUse(entry.c_str()));
    EXPECT_TRUE(FileExists(core::string((entry + "/__data").c_str())));

    // Served from the cache: the bytes given are not even looked at.
    bundle =
        Load("http://host/dl/level.bundle", nullptr, dynamic_array<uint8_t>(kMemTempAlloc), &fromCache, &copy, &log);
    ASSERT_NE(bundle, nullptr) << log;
    EXPECT_TRUE(fromCache);
    EXPECT_EQ(copy, entry);
    EXPECT_EQ(bl::MeshValue("archive:/CAB-cached/CAB-cached"), 77);
    UnloadAssetBundle(*bundle, true);
}

namespace bundleloadtest
{
// Cleans the cache's temporary folder (as another process's start may) when a copy's conversion
// has finished, and notes whether the copy's folder was locked then.
struct CleanWhenFinished
{
    static bool s_Locked;
    static void Clean(const char* folder)
    {
        s_Locked = IsFileLocked(AppendPathName(folder, "__lock"));
        CleanTempFolder();
    }
};
bool CleanWhenFinished::s_Locked = false;
} // namespace bundleloadtest

// A cached download's copy stays locked from the end of its conversion (its CRC read, when one is
// asked for) until it moves into the cache: its lock was let go there, and a cleaning of the
// temporary folder meanwhile deleted it ("Couldn't move cache data"). Every archive form, with and
// without a CRC.
TEST_F(AssetBundleLoadFromCacheTest, ACachedCopyStaysLockedUntilItMovesIntoTheCache)
{
    int round = 0;
    for (const bl::Form& form : bl::kForms)
        for (const bool withCrc : {false, true})
        {
            SCOPED_TRACE(std::string(form.label) + (withCrc ? ", a CRC asked for" : ", no CRC"));
            const std::string item = "locked" + std::to_string(round);
            const std::string name = "CAB-locked" + std::to_string(round++);
            const dynamic_array<uint8_t> payload = bl::SerializedBytes(name.c_str(), true, 5);
            const uint32_t crc =
                withCrc ? static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), payload.data(),
                                                      static_cast<uInt>(payload.size())))
                        : 0u;
            const dynamic_array<uint8_t> archive = bl::MakeArchive(form, name.c_str(), payload);
            bl::CleanWhenFinished::s_Locked = false;
            SetAssetBundleCopyFinishedSeam(&bl::CleanWhenFinished::Clean);
            bool fromCache = true;
            std::string copy, log;
            AssetBundle* bundle =
                Load(("http://host/dl/" + item + ".bundle").c_str(), nullptr, archive, &fromCache, &copy, &log, crc);
            SetAssetBundleCopyFinishedSeam(nullptr);
            ASSERT_NE(bundle, nullptr) << log;
            EXPECT_EQ(log, "");
            EXPECT_TRUE(bl::CleanWhenFinished::s_Locked);
            EXPECT_EQ(copy, EntryPath(item.c_str()));
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 5);
            UnloadAssetBundle(*bundle, true);
        }
}

TEST_F(AssetBundleLoadFromCacheTest, DamagedEntryIsDeletedAndTheBundleLoadsFromTheBytes)
{
    const char* name = "CAB-damaged";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[1], name, bl::SerializedBytes(name, true, 9));
    const std::string entry = EntryPath("damaged");
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(entry.c_str())));
    ASSERT_TRUE(WriteBytesToFile("garbage", 7, core::string((entry + "/__data").c_str())));
    dynamic_array<core::string> files(kMemTempAlloc);
    files.push_back(core::string("__data"));
    ASSERT_NE(WriteItemInfo(entry.c_str(), files), 0u);

    AssetBundleLoadFromCacheAsyncOperation* probe = QUARN_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemFile)(
        kMemFile, "http://h/damaged.bundle", nullptr, m_Hash);
    bundletest::CaptureLogOf([&] { EXPECT_FALSE(probe->TryLoadFromCache()); });
    EXPECT_FALSE(PathExists(core::string(entry.c_str())));
    probe->Release();
    probe->Release();

    bool fromCache = true;
    std::string copy, log;
    AssetBundle* bundle = Load("http://h/damaged.bundle", nullptr, archive, &fromCache, &copy, &log);
    ASSERT_NE(bundle, nullptr) << log;
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(copy, entry);
    EXPECT_EQ(bl::MeshValue("archive:/CAB-damaged/CAB-damaged"), 9);
    UnloadAssetBundle(*bundle, true);
}

TEST_F(AssetBundleLoadFromCacheTest, FullCacheAndUnsafeNamesFallBackToMemory)
{
    const char* name = "CAB-fallback";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[1], name, bl::SerializedBytes(name, true, 5));
    GetAssetBundleCache().AddCacheFolder("Tiny", 16)->WaitForIndex();
    bool fromCache = true;
    std::string copy, log;
    AssetBundle* bundle = Load("http://host/full.bundle", nullptr, archive, &fromCache, &copy, &log);
    ASSERT_NE(bundle, nullptr) << log;
    EXPECT_EQ(bundletest::Count(log, "Not enough space in cache to write file '" + m_Library +
                                         "/QuarnCache/Tiny/full/101112131415161718191a1b1c1d1e1f'."),
              1)
        << log;
    EXPECT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
    UnloadAssetBundle(*bundle, true);

    // A cache name leading out of the cache folder gets no item at all.
    for (const char* unsafe : {"../../escape.bundle", "/abs.bundle"})
    {
        AssetBundleLoadFromCacheAsyncOperation probe(kMemFile, "http://host/x.bundle", unsafe, m_Hash);
        EXPECT_EQ(probe.GetCacheEntryPath(), "") << unsafe;
        probe.Release(); // the machinery's reference; the creator's goes with the scope
        bundle = Load("http://host/x.bundle", unsafe, archive, &fromCache, &copy, &log);
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_FALSE(fromCache);
        EXPECT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
        UnloadAssetBundle(*bundle, true);
    }
    EXPECT_FALSE(PathExists(core::string((m_Folder.Path("escape")).c_str())));
}

TEST_F(AssetBundleLoadFromCacheTest, WebRequestsReachTheCacheOperationThroughTheirHook)
{
    RegisterWebBundleLoadOperation();
    const char* name = "CAB-web";
    const dynamic_array<uint8_t> archive = bl::MakeArchive(bl::kForms[3], name, bl::SerializedBytes(name, true, 31));
    WebBundleLoadParameters parameters;
    parameters.url = "http://h/web.bundle";
    parameters.cacheEntry = "web";
    memcpy(parameters.hash.hashData.bytes, m_Hash, 16);
    for (int round = 0; round < 2; ++round)
    {
        IWebBundleLoadOperation* op = GetWebBundleLoadHooks().CreateOperation(parameters);
        ASSERT_NE(op, nullptr);
        const bool cached = op->LoadFromCache();
        EXPECT_EQ(cached, round == 1);
        if (!cached)
        {
            // Fed in pieces, as a download arrives.
            for (size_t i = 0; i < archive.size(); i += 100)
                ASSERT_TRUE(op->FeedStream(archive.data() + i, std::min<size_t>(100, archive.size() - i)));
            ASSERT_TRUE(op->FinishStream());
        }
        op->IntegrateAndRelease();
        EXPECT_EQ(op->GetFailureCode(), 0);
        AssetBundle* bundle = op->GetLoadedBundle();
        ASSERT_NE(bundle, nullptr) << op->GetErrorText().c_str();
        EXPECT_FLOAT_EQ(op->GetProgress(), 1.0f);
        op->Release();
        EXPECT_EQ(std::string(bundle->m_DataCopy.Path().c_str()), EntryPath("web"));
        UnloadAssetBundle(*bundle, true);
    }
    UnregisterWebBundleLoadOperation();
    EXPECT_EQ(GetWebBundleLoadHooks().CreateOperation, nullptr);
}

namespace bundleloadtest
{
// The current form of an archive: header, block table and directory in front of the data.
dynamic_array<uint8_t> AssembleArchive(const ArchiveBlocksInfo& info, const dynamic_array<ArchiveNode>& nodes,
                                       const dynamic_array<uint8_t>& data)
{
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    ArchiveOutput blobOut(&blob);
    EXPECT_TRUE(WriteBlocksInfo(blobOut, info) && WriteDirectory(blobOut, nodes));
    ArchiveHeader header;
    header.blocksInfoCompressedSize = uint32_t(blob.size());
    header.blocksInfoUncompressedSize = uint32_t(blob.size());
    header.flags = kArchiveHasDirectory;
    header.totalSize = header.GetHeaderSize() + blob.size() + data.size();
    dynamic_array<uint8_t> archive(kMemTempAlloc);
    ArchiveOutput out(&archive);
    EXPECT_TRUE(WriteArchiveHeader(out, header) && out.Write(blob.data(), blob.size()) &&
                out.Write(data.data(), data.size()));
    return archive;
}

// An archive that states `blocks` LZMA blocks of `blockSize` bytes each (one node over all of
// them) while it carries a short stream per block: what a hostile download states is what the
// budget must weigh, before anything is decoded.
dynamic_array<uint8_t> StatedArchive(const char* node, uint32_t blocks, uint32_t blockSize, bool streamed)
{
    dynamic_array<uint8_t> zeros(kMemTempAlloc);
    zeros.resize_initialized(4096, 0);
    dynamic_array<uint8_t> packed(kMemTempAlloc);
    EXPECT_TRUE(CompressArchiveBlock(kCompressionLZMA, zeros.data(), zeros.size(), packed));
    ArchiveBlocksInfo info;
    dynamic_array<uint8_t> data(kMemTempAlloc);
    ArchiveOutput dataOut(&data);
    for (uint32_t i = 0; i < blocks; ++i)
    {
        StorageBlock block;
        block.uncompressedSize = blockSize;
        block.compressedSize = uint32_t(packed.size());
        block.flags = uint16_t(kCompressionLZMA | (streamed ? kStorageBlockStreamed : 0));
        info.blocks.push_back(block);
        dataOut.Write(packed.data(), packed.size());
    }
    dynamic_array<ArchiveNode> nodes(kMemTempAlloc);
    ArchiveNode n;
    n.offset = 0;
    n.size = uint64_t(blocks) * blockSize;
    n.flags = kArchiveNodeSerializedFile;
    n.path = node;
    nodes.push_back(n);
    return AssembleArchive(info, nodes, data);
}

uint64_t FileSize(const std::string& path)
{
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileOpenRead))
        return 0;
    const uint64_t size = file.Size();
    file.Close();
    return size;
}
} // namespace bundleloadtest

// A bundle holds what its caller can afford. A 76 KB bundle whose one streamed LZMA block states
// 512 MiB, or 32 unflagged blocks of 16 MiB, expanded whole into the copy in "mem:/" and held it
// for as long as it was loaded. The copy in memory is kept in LZ4 blocks and charged what they
// hold against the caller's budget (default 256 MiB), summed with every loaded bundle's copy.
TEST_F(AssetBundleLoadOperationsTest, ConversionStaysWithinTheCallersBudget)
{
    const uint64_t kMiB = 1u << 20;
    struct Row
    {
        const char* what;
        uint32_t blocks;
        uint32_t blockSize; // 0: a real bundle whose payload holds 4 MiB of zeros or of random bytes
        bool streamed;
        bool fromFile;
        uint64_t processBudget; // 0: the default
        uint64_t callerBudget;  // 0: the process's
        bool loads;
        uint64_t budgetNamed; // in the refusal; 0: the stream is refused as it is decoded
        bool random = false;
    };
    const Row rows[] = {
        {"one streamed block stating 512 MiB, from memory", 1, 512u << 20, true, false, 0, 0, false, 0},
        {"one streamed block stating 512 MiB, from a file", 1, 512u << 20, true, true, 0, 0, false, 0},
        {"32 unflagged blocks of 16 MiB, from memory", 32, 16u << 20, false, false, 0, 0, false, 0},
        {"a real bundle within the default budget", 0, 0, true, false, 0, 0, true, 0},
        {"a real bundle from a file within the default budget", 0, 0, true, true, 0, 0, true, 0},
        {"the caller's budget below the bundle's copy", 0, 0, true, false, 0, 1 * kMiB, false, 1 * kMiB, true},
        {"the process budget below the bundle's copy", 0, 0, true, true, 2 * kMiB, 0, false, 2 * kMiB, true},
        {"the caller's budget over the process's", 0, 0, true, false, 1 * kMiB, 8 * kMiB, true, 0, true},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-budget" + std::to_string(round++);
        dynamic_array<uint8_t> archive(kMemTempAlloc);
        if (row.blockSize != 0)
            archive = bl::StatedArchive(name.c_str(), row.blocks, row.blockSize, row.streamed);
        else
        {
            ArchiveWriter writer(kCompressionLZMA, 8u << 20, row.streamed);
            const dynamic_array<uint8_t> serialized = bl::SerializedBytes(name.c_str(), true, 5);
            writer.AddNode(name.c_str(), serialized.data(), serialized.size(), kArchiveNodeSerializedFile);
            dynamic_array<uint8_t> payload(kMemTempAlloc);
            payload.resize_initialized(4 * kMiB, 0);
            uint32_t seed = 7;
            for (size_t i = 0; row.random && i < payload.size(); ++i)
                payload[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            writer.AddNode((name + ".resS").c_str(), payload.data(), payload.size(), 0);
            ASSERT_TRUE(writer.Write(archive));
        }
        ASSERT_LT(archive.size(), row.random ? 5 * kMiB : 100000u) << "the download stays small";
        SetAssetBundleConversionBudget(row.processBudget);
        uint32_t result = 99;
        std::string log, copy;
        AssetBundle* bundle = nullptr;
        if (row.fromFile)
        {
            const std::string path = m_Folder.Path((name + ".bundle").c_str());
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
            AssetBundleLoadFromFileAsyncOperation* op =
                QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
            op->SetConversionBudget(row.callerBudget);
            const std::string text = bundletest::CaptureLogOf([&] { op->LoadNow(); });
            bundle = Finish(op, &result, &log, &copy, text);
        }
        else
        {
            AssetBundleLoadFromMemoryAsyncOperation* op =
                QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
            op->SetConversionBudget(row.callerBudget);
            const std::string text = bundletest::CaptureLogOf([&] { op->LoadNow(archive.data(), archive.size()); });
            bundle = Finish(op, &result, &log, &copy, text);
        }
        SetAssetBundleConversionBudget(0);
        EXPECT_EQ(bundle != nullptr, row.loads) << log;
        if (row.loads)
        {
            ASSERT_NE(bundle, nullptr);
            EXPECT_EQ(log, "");
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 5);
            // The copy in memory holds the LZ4 blocks of the payload: zeros fold, random bytes not.
            ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
            const uint64_t held = bl::FileSize(AppendPathName(copy.c_str(), "__data").c_str());
            EXPECT_EQ(GetHeldAssetBundleCopyBytes(), held);
            if (row.random)
                EXPECT_GT(held, 4 * kMiB) << "held " << held;
            else
                EXPECT_LT(held, kMiB / 2) << "held " << held;
            UnloadAssetBundle(*bundle, true);
            EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u);
            continue;
        }
        EXPECT_EQ(result, uint32_t(AssetBundleLoadFromAsyncOperation::kResultConversionFailed));
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u);
        if (row.budgetNamed != 0)
        {
            const std::string budget =
                "more than the " + std::to_string(row.budgetNamed) + "-byte budget of copies in memory.";
            EXPECT_NE(log.find("can't be loaded: its copy in memory would hold "), std::string::npos) << log;
            EXPECT_NE(log.find(budget), std::string::npos) << log;
        }
        else
            EXPECT_EQ(bundletest::Count(log, "Failed to decompress data for the AssetBundle '"), 1) << log;
        EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(("archive:/" + name + "/" + name).c_str()));
    }
    // A bundle stating more than a conversion may decode (4 GiB: its time) is refused before it is
    // decoded, whatever its copy would hold: 3 streamed blocks of 2 GiB of 4 KiB of zeros each. An
    // asynchronous load (a synchronous one has a lower bound of its own).
    {
        CreateJobSystem();
        const dynamic_array<uint8_t> huge = bl::StatedArchive("CAB-budget-huge", 3, 2u << 30, true);
        const std::string path = m_Folder.Path("CAB-budget-huge.bundle");
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), huge));
        uint32_t result = 0;
        std::string log;
        EXPECT_EQ(LoadFileAsync(path, &result, &log), nullptr);
        EXPECT_EQ(bundletest::Count(log, "the archive expands to 6442450944 bytes, more than the 4294967296-byte budget "
                                         "of its conversion."),
                  1)
            << log;
    }
    // A bundle stating more than 256 times what is left of the budget is refused before it is
    // decoded: LZ4 cannot fold a copy further.
    SetAssetBundleConversionBudget(kMiB);
    const dynamic_array<uint8_t> stated = bl::StatedArchive("CAB-budget-stated", 1, 512u << 20, true);
    uint32_t result = 0;
    std::string log;
    EXPECT_EQ(LoadMemory(stated, 0, &result, &log), nullptr);
    SetAssetBundleConversionBudget(0);
    EXPECT_EQ(bundletest::Count(log, "its copy in memory would hold 2097152 bytes or more while loaded bundles' copies "
                                     "hold 0, more than the 1048576-byte budget of copies in memory."),
              1)
        << log;
}

namespace bundleloadtest
{
// The bytes of a large bundle made at test time without holding what it expands to: a serialized
// file, then a resource of `resourceSize` bytes repeating a random period of `period` bytes
// (0: zeros). `form`: whole LZ4 blocks of 128 KiB, or one streamed LZMA block over everything
// (LZMA's 1 MiB dictionary folds a period LZ4's 128 KiB blocks and 64 KiB window cannot).
struct BigContent
{
    dynamic_array<uint8_t> serialized{kMemTempAlloc};
    dynamic_array<uint8_t> period{kMemTempAlloc};
    uint64_t resourceSize = 0;

    uint64_t Size() const { return serialized.size() + resourceSize; }
    // By runs of whole pieces (the serialized file, the rest of a period): a byte at a time, making
    // the archives of the tests' hundreds of MiB took longer than loading them.
    void Fill(uint64_t at, uint8_t* out, size_t n) const
    {
        while (n != 0)
        {
            size_t run;
            if (at < serialized.size())
            {
                run = std::min<size_t>(n, size_t(serialized.size() - at));
                memcpy(out, serialized.data() + size_t(at), run);
            }
            else if (period.empty())
            {
                run = n;
                memset(out, 0, run);
            }
            else
            {
                const size_t offset = size_t((at - serialized.size()) % period.size());
                run = std::min<size_t>(n, period.size() - offset);
                memcpy(out, period.data() + offset, run);
            }
            out += run;
            at += run;
            n -= run;
        }
    }
};

struct LzmaSource
{
    ISeqInStream stream;
    const BigContent* content;
    uint64_t at;
};

SRes ReadLzmaSource(void* p, void* buffer, size_t* size)
{
    LzmaSource* s = static_cast<LzmaSource*>(p);
    const uint64_t left = s->content->Size() - s->at;
    const size_t n = *size < left ? *size : size_t(left);
    s->content->Fill(s->at, static_cast<uint8_t*>(buffer), n);
    s->at += n;
    *size = n;
    return SZ_OK;
}

struct LzmaSink
{
    ISeqOutStream stream;
    dynamic_array<uint8_t>* out;
};

size_t WriteLzmaSink(void* p, const void* buffer, size_t size)
{
    LzmaSink* s = static_cast<LzmaSink*>(p);
    const size_t old = s->out->size();
    s->out->resize_uninitialized(old + size);
    memcpy(s->out->data() + old, buffer, size);
    return size;
}

void* LzmaAlloc(void*, size_t size)
{
    return malloc(size);
}
void LzmaFree(void*, void* address)
{
    free(address);
}

dynamic_array<uint8_t> BigArchive(const char* name, uint64_t resourceSize, uint32_t period, bool streamedLzma,
                                  int32_t value = 41)
{
    BigContent content;
    content.serialized = SerializedBytes(name, true, value);
    content.resourceSize = resourceSize;
    uint32_t seed = 0x9e3779b9u ^ period;
    for (uint32_t i = 0; i < period; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        content.period.push_back(uint8_t(seed >> 24));
    }
    ArchiveBlocksInfo info;
    dynamic_array<uint8_t> data(kMemTempAlloc);
    ArchiveOutput dataOut(&data);
    if (streamedLzma)
    {
        ISzAlloc alloc = {LzmaAlloc, LzmaFree};
        CLzmaEncHandle encoder = LzmaEnc_Create(&alloc);
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 1;
        props.dictSize = 1u << 20;
        EXPECT_EQ(LzmaEnc_SetProps(encoder, &props), SZ_OK);
        data.resize_uninitialized(LZMA_PROPS_SIZE);
        SizeT propsSize = LZMA_PROPS_SIZE;
        EXPECT_EQ(LzmaEnc_WriteProperties(encoder, data.data(), &propsSize), SZ_OK);
        LzmaSource source = {{&ReadLzmaSource}, &content, 0};
        LzmaSink sink = {{&WriteLzmaSink}, &data};
        EXPECT_EQ(LzmaEnc_Encode(encoder, &sink.stream, &source.stream, nullptr, &alloc, &alloc), SZ_OK);
        LzmaEnc_Destroy(encoder, &alloc, &alloc);
        StorageBlock block;
        block.uncompressedSize = uint32_t(content.Size());
        block.compressedSize = uint32_t(data.size());
        block.flags = uint16_t(uint16_t(kCompressionLZMA) | uint16_t(kStorageBlockStreamed));
        info.blocks.push_back(block);
    }
    else
    {
        const uint32_t kBlock = 0x20000;
        dynamic_array<uint8_t> raw(kMemTempAlloc), previous(kMemTempAlloc), packed(kMemTempAlloc);
        for (uint64_t at = 0; at < content.Size(); at += kBlock)
        {
            const size_t n = size_t(content.Size() - at < kBlock ? content.Size() - at : kBlock);
            raw.resize_uninitialized(n);
            content.Fill(at, raw.data(), n);
            // Equal blocks (every block past the first for zeros or a period of one block) are
            // compressed once.
            if (raw.size() != previous.size() || memcmp(raw.data(), previous.data(), n) != 0)
            {
                EXPECT_TRUE(CompressArchiveBlock(kCompressionLZ4, raw.data(), n, packed));
                previous = raw;
            }
            StorageBlock block;
            block.uncompressedSize = uint32_t(n);
            block.compressedSize = uint32_t(packed.size());
            block.flags = uint16_t(kCompressionLZ4);
            info.blocks.push_back(block);
            dataOut.Write(packed.data(), packed.size());
        }
    }
    dynamic_array<ArchiveNode> nodes(kMemTempAlloc);
    ArchiveNode n;
    n.offset = 0;
    n.size = content.serialized.size();
    n.flags = kArchiveNodeSerializedFile;
    n.path = name;
    nodes.push_back(n);
    n.offset = content.serialized.size();
    n.size = resourceSize;
    n.flags = 0;
    n.path = (std::string(name) + ".resS").c_str();
    nodes.push_back(n);
    return AssembleArchive(info, nodes, data);
}

} // namespace bundleloadtest

namespace bundleloadtest
{
// The cache's library folder set for one scope: its temporary folder is where copies that do not
// fit the memory budget go.
class ScopedCacheRoot
{
public:
    explicit ScopedCacheRoot(std::string library) : m_Library(std::move(library))
    {
        SetCacheLibraryPath(m_Library.c_str());
    }
    ~ScopedCacheRoot() { SetCacheLibraryPath(""); }
    std::string Temp() const { return m_Library + "/QuarnCache/Temp"; }

private:
    std::string m_Library;
};

// Regular files under `dir` and the bytes they hold.
uint64_t FilesUnder(const std::string& dir, uint64_t* bytes = nullptr)
{
    uint64_t count = 0, total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
        {
            ++count;
            total += it->file_size(ec);
        }
    if (bytes != nullptr)
        *bytes = total;
    return count;
}

// A disk of `capacity` bytes holding what is written under `root`, in place of the real disk's
// free space for the bundle copies (a full disk without filling one), on a file system of `s_Size`
// bytes (what its reserve scales with).
struct FakeDisk
{
    static std::string s_Root;
    static uint64_t s_Capacity;
    static uint64_t s_Size;
    // Set: the cache's temporary folder is cleaned as each copy is weighed (as when the cache starts
    // on another thread meanwhile).
    static bool s_CleanWhenWeighed;
    static bool FreeSpace(const char*, uint64_t& bytes, uint64_t& total)
    {
        total = s_Size;
        if (s_CleanWhenWeighed)
            CleanTempFolder();
        uint64_t used = 0;
        FilesUnder(s_Root, &used);
        bytes = s_Capacity > used ? s_Capacity - used : 0;
        return true;
    }
};
std::string FakeDisk::s_Root;
uint64_t FakeDisk::s_Capacity = 0;
uint64_t FakeDisk::s_Size = 0;
// A desktop's file system, whose reserve is the most.
const uint64_t kLargeDisk = 1ull << 40;
bool FakeDisk::s_CleanWhenWeighed = false;

class ScopedFakeDisk
{
public:
    // `spare`: what the disk takes past the reserve and what it already holds; `size`: the file
    // system's size.
    ScopedFakeDisk(const std::string& root, uint64_t spare, bool cleanWhenWeighed = false, uint64_t size = kLargeDisk)
    {
        FakeDisk::s_CleanWhenWeighed = cleanWhenWeighed;
        uint64_t used = 0;
        FilesUnder(root, &used);
        FakeDisk::s_Root = root;
        FakeDisk::s_Size = size;
        FakeDisk::s_Capacity = used + AssetBundleDiskReserve(size) + spare;
        SetAssetBundleFreeSpaceReader(&FakeDisk::FreeSpace);
    }
    // A disk with `free` bytes free past what it already holds.
    struct Free
    {
        uint64_t bytes;
    };
    ScopedFakeDisk(const std::string& root, Free free, uint64_t size)
    {
        FakeDisk::s_CleanWhenWeighed = false;
        uint64_t used = 0;
        FilesUnder(root, &used);
        FakeDisk::s_Root = root;
        FakeDisk::s_Size = size;
        FakeDisk::s_Capacity = used + free.bytes;
        SetAssetBundleFreeSpaceReader(&FakeDisk::FreeSpace);
    }
    ~ScopedFakeDisk()
    {
        SetAssetBundleFreeSpaceReader(nullptr);
        FakeDisk::s_CleanWhenWeighed = false;
    }
};

const char* const kDiskRefusal = "can't be loaded: its copy on disk would hold ";
} // namespace bundleloadtest

// What a converted bundle's copy in memory holds is what is charged, as it is written, and the
// charges of every loaded bundle are summed. A 172 KB bundle of one streamed LZMA block over a
// 250 MiB resource (a random 128 KiB block repeated) stated less than the budget and was taken:
// its copy's 128 KiB LZ4 blocks cannot fold what LZMA folds, so it held 250 MiB for as long as it
// was loaded, and four at once held a gigabyte. Here the budget is 8 MiB (the game's setting, so
// copies of tens of MiB take every path a copy of hundreds does; the issue's own bundle follows at
// the default budget). A copy that passes it
// goes on in the cache's temporary folder on disk (it was refused, real bundles with it), weighed
// against that disk's free space less its reserve: refused when the disk cannot take it either,
// with nothing left behind. The disk is a fake one where it must be full.
TEST_F(AssetBundleLoadOperationsTest, CopiesInMemoryAreChargedWhatTheyHoldSummedOverTheProcess)
{
    const uint64_t kMiB = 1u << 20;
    const uint64_t kBudget = 8 * kMiB;
    // Past the budget, within it, and what LZ4 folds to a fraction of it.
    const uint64_t kPast = 10 * kMiB, kWithin = 6 * kMiB, kZeros = 32 * kMiB;
    const bl::ScopedCacheRoot cacheRoot(m_Folder.Path("Library"));
    SetAssetBundleConversionBudget(kBudget);
    const uint64_t baseline = GetHeldAssetBundleCopyBytes();
    enum Where
    {
        kInMemory,
        kOnDisk,
        kRefused, // by the disk: the fake one takes `spare` bytes
    };
    struct Row
    {
        const char* what;
        uint64_t resource;
        uint32_t period;
        bool fromFile;
        Where where;
        uint64_t spare = 0;
        uint64_t budget = 0;  // 0: kBudget
        bool cleaned = false; // the temporary folder cleaned as the copy is weighed (a disk of 4 GiB)
        bool stale = false;   // a copy a previous run left there, its lock no longer held
        bool unreadable = false; // the file system's free space cannot be read (statvfs fails)
    };
    const Row rows[] = {
        // First: what a previous run left under this cache root goes before the first copy on disk,
        // whether or not the game ever uses the cache (which cleaned it only when it started).
        {"a 128 KiB random block repeated over 10 MiB, from memory, a stale copy of a previous run in the folder",
         kPast, 0x20000, false, kOnDisk, 0, 0, false, true},
        {"a 128 KiB random block repeated over 10 MiB, from memory, the folder cleaned as it moves there", kPast,
         0x20000, false, kOnDisk, 0, 0, true},
        {"a 128 KiB random block repeated over 10 MiB, from a file, on disk from the start, the folder cleaned",
         kPast, 0x20000, true, kOnDisk, 0, 256 << 10, true},
        {"a 128 KiB random block repeated over 10 MiB, from memory, its disk's free space unreadable: nothing to "
         "weigh by",
         kPast, 0x20000, false, kOnDisk, 0, 0, false, false, true},
        {"the same, on disk from the start", kPast, 0x20000, true, kOnDisk, 0, 256 << 10, false, false, true},
        {"a 128 KiB random block repeated over 10 MiB, from memory", kPast, 0x20000, false, kOnDisk},
        {"a 128 KiB random block repeated over 10 MiB, from a file", kPast, 0x20000, true, kOnDisk},
        {"a 65,537-byte random period over 10 MiB, from memory, the disk full when it passes the budget", kPast,
         65537, false, kRefused, 4 * kMiB},
        {"a 65,537-byte random period over 10 MiB, from a file, the disk full while it is written there", kPast,
         65537, true, kRefused, 9 * kMiB},
        {"a 128 KiB random block repeated over 10 MiB, from memory, more than LZ4 folds into a 256 KiB budget: on "
         "disk from the start",
         kPast, 0x20000, false, kOnDisk, 0, 256 << 10},
        {"the same, the disk full from the start", kPast, 0x20000, true, kRefused, 0, 256 << 10},
        {"a 128 KiB random block repeated over 6 MiB, from memory", kWithin, 0x20000, false, kInMemory},
        {"a 65,537-byte random period over 6 MiB, from a file", kWithin, 65537, true, kInMemory},
        {"32 MiB of zeros, from memory", kZeros, 0, false, kInMemory},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-held" + std::to_string(round++);
        const dynamic_array<uint8_t> archive = bl::BigArchive(name.c_str(), row.resource, row.period, true);
        ASSERT_LT(archive.size(), 2 * kMiB) << "the download stays small";
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        if (row.fromFile)
        {
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
        }
        uint32_t result = 99;
        std::string log, copy;
        AssetBundle* bundle = nullptr;
        const uint64_t memoryBefore = GetMemoryManager().GetTotalAllocatedMemory();
        if (row.stale)
        {
            const std::string stale = cacheRoot.Temp() + "/0123456789abcdef0123456789abcdef";
            std::filesystem::create_directories(stale);
            ASSERT_TRUE(bl::WriteFile(stale + "/__lock", dynamic_array<uint8_t>(kMemTempAlloc),
                                      dynamic_array<uint8_t>(kMemTempAlloc)));
            ASSERT_TRUE(bl::WriteFile(stale + "/__data", dynamic_array<uint8_t>(kMemTempAlloc), archive));
        }
        {
            std::optional<bl::ScopedFakeDisk> disk;
            if (row.where == kRefused)
                disk.emplace(cacheRoot.Temp(), row.spare);
            else if (row.cleaned)
                disk.emplace(cacheRoot.Temp(), 4096 * kMiB, true);
            else if (row.unreadable)
                SetAssetBundleFreeSpaceReader([](const char*, uint64_t&, uint64_t&) { return false; });
            SetAssetBundleConversionBudget(row.budget != 0 ? row.budget : kBudget);
            bundle = row.fromFile ? LoadFile(path, 0, 0, &result, &log, &copy)
                                  : LoadMemory(archive, 0, &result, &log, &copy);
            SetAssetBundleConversionBudget(kBudget);
            if (row.unreadable)
                SetAssetBundleFreeSpaceReader(nullptr);
        }
        EXPECT_EQ(bundle != nullptr, row.where != kRefused) << log;
        if (bundle != nullptr)
        {
            EXPECT_EQ(log, "");
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
            const uint64_t held = bl::FileSize(AppendPathName(copy.c_str(), "__data").c_str());
            if (row.where == kInMemory)
            {
                ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
                EXPECT_EQ(GetHeldAssetBundleCopyBytes() - baseline, held);
            }
            else
            {
                ASSERT_EQ(copy.rfind(cacheRoot.Temp() + "/", 0), 0u) << copy;
                EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 2u) << "its data and lock only";
                EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline) << "a copy on disk holds no memory";
                // Weighed by the allocators' own count: the copy in memory it began as is gone.
                const uint64_t loaded = GetMemoryManager().GetTotalAllocatedMemory();
                EXPECT_LT(loaded, memoryBefore + kBudget / 2) << "held " << (loaded - memoryBefore) / kMiB << " MiB";
            }
            if (row.period != 0)
                EXPECT_GT(held, row.resource) << "LZ4 does not fold it";
            else
                EXPECT_LT(held, kBudget / 16);
            UnloadAssetBundle(*bundle, true);
        }
        else
        {
            EXPECT_EQ(result, uint32_t(AssetBundleLoadFromAsyncOperation::kResultConversionFailed));
            EXPECT_EQ(bundletest::Count(log, bl::kDiskRefusal), 1) << log;
            EXPECT_EQ(bundletest::Count(log, "bytes free and keeps " + std::to_string(kAssetBundleDiskReserveMost) +
                                                 " of them free."),
                      1)
                << log;
            EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(("archive:/" + name + "/" + name).c_str()));
        }
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);
        EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 0u) << "nothing left on disk";
    }

    // A copy that passes the budget only with its last bytes (the block table and directory that
    // finishing writes after the blocks, when the output is closed) moves to disk too: a budget one
    // byte short of its whole size.
    {
        SCOPED_TRACE("past the budget by its last bytes");
        const dynamic_array<uint8_t> archive = bl::BigArchive("CAB-edge", 2 * kMiB, 0x20000, true);
        uint32_t result = 0;
        std::string log, copy;
        AssetBundle* bundle = LoadMemory(archive, 0, &result, &log, &copy);
        ASSERT_NE(bundle, nullptr) << log;
        const uint64_t whole = GetHeldAssetBundleCopyBytes() - baseline;
        UnloadAssetBundle(*bundle, true);
        // A budget of exactly its size keeps it in memory; one byte short moves it.
        for (const uint64_t budget : {baseline + whole, baseline + whole - 1})
        {
            SCOPED_TRACE(budget - baseline);
            const bool inMemory = budget == baseline + whole;
            SetAssetBundleConversionBudget(budget);
            bundle = LoadMemory(archive, 0, &result, &log, &copy);
            SetAssetBundleConversionBudget(kBudget);
            ASSERT_NE(bundle, nullptr) << log;
            EXPECT_EQ(log, "");
            ASSERT_EQ(copy.rfind(inMemory ? std::string("mem:/") : cacheRoot.Temp() + "/", 0), 0u) << copy;
            EXPECT_EQ(bl::FileSize(copy + "/__data"), whole);
            EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline + (inMemory ? whole : 0));
            EXPECT_EQ(bl::MeshValue("archive:/CAB-edge/CAB-edge"), 41);
            UnloadAssetBundle(*bundle, true);
            EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 0u);
        }
    }

    // Several real bundles at once: two copies of 3.5 MiB fit, a third goes to disk (it was refused)
    // and loads; the cache's cleaning of its temporary folder keeps it while it is loaded.
    const uint64_t kEach = kBudget * 7 / 16;
    std::vector<dynamic_array<uint8_t>> archives;
    for (int i = 0; i < 3; ++i)
        archives.push_back(bl::BigArchive(("CAB-several" + std::to_string(i)).c_str(), kEach, 0x20000, true));
    uint32_t result = 0;
    std::string log, copy;
    AssetBundle* first = LoadMemory(archives[0], 0, &result, &log);
    ASSERT_NE(first, nullptr) << log;
    const std::string secondPath = m_Folder.Path("several1.bundle");
    ASSERT_TRUE(bl::WriteFile(secondPath, dynamic_array<uint8_t>(kMemTempAlloc), archives[1]));
    AssetBundle* second = LoadFile(secondPath, 0, 0, &result, &log);
    ASSERT_NE(second, nullptr) << log;
    const uint64_t twoHeld = GetHeldAssetBundleCopyBytes() - baseline;
    EXPECT_GT(twoHeld, 2 * kEach);
    AssetBundle* third = LoadMemory(archives[2], 0, &result, &log, &copy);
    ASSERT_NE(third, nullptr) << log;
    EXPECT_EQ(log, "");
    ASSERT_EQ(copy.rfind(cacheRoot.Temp() + "/", 0), 0u) << copy;
    EXPECT_EQ(GetHeldAssetBundleCopyBytes() - baseline, twoHeld) << "the third holds no memory";
    CleanTempFolder();
    EXPECT_GT(bl::FileSize(copy + "/__data"), kEach) << "kept while loaded";
    for (int i = 0; i < 3; ++i)
    {
        const std::string stream = "archive:/CAB-several" + std::to_string(i) + "/CAB-several" + std::to_string(i);
        EXPECT_EQ(bl::MeshValue(stream.c_str()), 41) << stream;
    }
    UnloadAssetBundle(*first, true);
    UnloadAssetBundle(*second, true);
    UnloadAssetBundle(*third, true);
    EXPECT_FALSE(PathExists(core::string(copy.c_str())));
    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);

    // The issue's bundle at the default budget of 256 MiB, and three more at once: the first's
    // 250 MiB copy is what the game lets one bundle hold in memory, the second (from a file) goes to
    // disk, and the last two pass what the disk takes (a fake one with 8 MiB to spare past its
    // reserve) and are refused, where four reached 1 GB of memory: on a desktop's disk (the reserve
    // 256 MiB), a 64 GiB one (64 MiB) and a tiny one of 1 GiB (16 MiB). The three after it need
    // only pass what is left of the budget and the disk: 32 MiB each. A sanitizer's build (many
    // times slower a byte) takes every size and the budget at an 8th (no less: a copy on disk is
    // weighed again each MiB it grows).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const uint64_t kScale = 8;
#else
    const uint64_t kScale = 1;
#endif
    SetAssetBundleConversionBudget(kScale == 1 ? 0 : kArchiveDefaultConversionBudget / kScale);
    const uint64_t kIssue = 250 * kMiB / kScale, kMore = 32 * kMiB / kScale;
    const dynamic_array<uint8_t> issue = bl::BigArchive("CAB-issue", kIssue, 0x20000, true);
    EXPECT_LT(issue.size(), 200000u);
    AssetBundle* alone = LoadMemory(issue, 0, &result, &log);
    ASSERT_NE(alone, nullptr) << log;
    EXPECT_GT(GetHeldAssetBundleCopyBytes() - baseline, kIssue);
    const uint64_t oneHeld = GetHeldAssetBundleCopyBytes();
    const dynamic_array<uint8_t> again = bl::BigArchive("CAB-issue2", kMore, 0x20000, true);
    const std::string againPath = m_Folder.Path("issue2.bundle");
    ASSERT_TRUE(bl::WriteFile(againPath, dynamic_array<uint8_t>(kMemTempAlloc), again));
    AssetBundle* onDisk = LoadFile(againPath, 0, 0, &result, &log, &copy);
    ASSERT_NE(onDisk, nullptr) << log;
    ASSERT_EQ(copy.rfind(cacheRoot.Temp() + "/", 0), 0u) << copy;
    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), oneHeld);
    std::vector<dynamic_array<uint8_t>> hostiles;
    for (const char* more : {"CAB-issue3", "CAB-issue4"})
        hostiles.push_back(bl::BigArchive(more, kMore, 0x20000, true));
    for (const uint64_t diskSize : {bl::kLargeDisk, uint64_t(64) << 30, uint64_t(1) << 30})
    {
        SCOPED_TRACE("a file system of " + std::to_string(diskSize >> 20) + " MiB");
        const bl::ScopedFakeDisk disk(cacheRoot.Temp(), 8 * kMiB / kScale, false, diskSize);
        for (const dynamic_array<uint8_t>& hostile : hostiles)
        {
            EXPECT_EQ(LoadMemory(hostile, 0, &result, &log), nullptr);
            EXPECT_EQ(bundletest::Count(log, bl::kDiskRefusal), 1) << log;
            EXPECT_EQ(GetHeldAssetBundleCopyBytes(), oneHeld);
            EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 2u) << "the loaded copy's data and lock only";
        }
    }
    UnloadAssetBundle(*alone, true);
    UnloadAssetBundle(*onDisk, true);
    SetAssetBundleConversionBudget(0);
    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);
    EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 0u);
}

// Loading and unloading a bundle whose copy in memory holds 6 MiB, again and again, settles at
// one bundle's cost: it settled at two, since the read manager kept the first load's serialized
// file open (and so its storage and copy) after the unload, and read that stale file for the next
// bundle of the same name. Weighed by the allocators' own count of what is allocated.
TEST_F(AssetBundleLoadOperationsTest, RepeatedLoadAndUnloadSettlesAtOneBundlesCost)
{
    const uint64_t kMiB = 1u << 20;
    // Less than the slack of each bound below: a second copy held shows.
    const uint64_t kCopy = 6 * kMiB;
    const std::string path = m_Folder.Path("repeat.bundle");
    const uint64_t before = GetMemoryManager().GetTotalAllocatedMemory();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // The same names each time; the content differs (the mesh's value), the copy's size not.
        const dynamic_array<uint8_t> archive = bl::BigArchive("CAB-repeat", kCopy, 65537, true, 50 + round);
        uint32_t result = 0;
        std::string log;
        AssetBundle* bundle = nullptr;
        if (round % 2 == 0)
            bundle = LoadMemory(archive, 0, &result, &log);
        else
        {
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
            bundle = LoadFile(path, 0, 0, &result, &log);
        }
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_EQ(bl::MeshValue("archive:/CAB-repeat/CAB-repeat"), 50 + round);
        const uint64_t loaded = GetMemoryManager().GetTotalAllocatedMemory();
        EXPECT_LT(loaded, before + kCopy + 2 * kMiB) << "one copy while loaded: " << (loaded - before) / kMiB << " MiB";
        UnloadAssetBundle(*bundle, true);
        const uint64_t unloaded = GetMemoryManager().GetTotalAllocatedMemory();
        EXPECT_LT(unloaded, before + 2 * kMiB) << "none once unloaded: " << (unloaded - before) / kMiB << " MiB";
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u);
    }
}

// The main thread waits for all of a synchronous load's decoding: a 592 KB bundle stating 4 GiB of
// zeros held it 10.5 s, inside the bound of every conversion. A synchronous load's archive may state
// at most kAssetBundleSynchronousExpansion; past it the load is refused before anything is decoded
// and told to load asynchronously, where the stated bytes are held to the conversion's own bound.
TEST_F(AssetBundleLoadOperationsTest, ASynchronousLoadDecodesAtMostItsBound)
{
    const uint64_t kMiB = 1u << 20;
    CreateJobSystem();
    enum How
    {
        kMemory,
        kFile,
        kFileAsync,
    };
    struct Row
    {
        const char* what;
        uint32_t blocks;
        uint64_t blockSize; // stated (a short stream each); 0: a real bundle of `real` zeros
        How how;
        bool refusedAsSynchronous;
        uint64_t real = 0;
    };
    const Row rows[] = {
        {"4 GiB stated in two blocks, synchronously from memory", 2, 2ull << 30, kMemory, true},
        {"4 GiB stated in two blocks, synchronously from a file", 2, 2ull << 30, kFile, true},
        {"one byte past the bound, synchronously from memory", 1, kAssetBundleSynchronousExpansion + 1, kMemory, true},
        {"4 GiB stated, asynchronously from a file: the conversion's bound", 2, 2ull << 30, kFileAsync, false},
        {"the bound itself, synchronously from memory", 1, kAssetBundleSynchronousExpansion, kMemory, false},
        // Well inside the bound (a real bundle of 1 GiB loads synchronously from a file in
        // LargeRealBundlesLoadWithTheirCopiesWeighedWhereTheyAre).
        {"a real bundle of 32 MiB of zeros, synchronously from memory", 0, 0, kMemory, false, 32 * kMiB},
        {"a real bundle of 32 MiB of zeros, synchronously from a file", 0, 0, kFile, false, 32 * kMiB},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-sync" + std::to_string(round++);
        const dynamic_array<uint8_t> archive = row.blockSize != 0
                                                   ? bl::StatedArchive(name.c_str(), row.blocks, uint32_t(std::min<uint64_t>(row.blockSize, 0xFFFFFFFFu)), true)
                                                   : bl::BigArchive(name.c_str(), row.real, 0, true);
        ASSERT_LT(archive.size(), 2 * kMiB) << "the download stays small";
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        if (row.how != kMemory)
        {
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
        }
        uint32_t result = 99;
        std::string log;
        const auto start = std::chrono::steady_clock::now();
        AssetBundle* bundle = row.how == kMemory ? LoadMemory(archive, 0, &result, &log)
                              : row.how == kFile ? LoadFile(path, 0, 0, &result, &log)
                                                 : LoadFileAsync(path, &result, &log);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.2f s\n", row.what, seconds);
        const std::string refusal = "can't be loaded synchronously: it expands to ";
        if (row.refusedAsSynchronous)
        {
            EXPECT_EQ(bundle, nullptr);
            EXPECT_EQ(result, uint32_t(AssetBundleLoadFromAsyncOperation::kResultConversionFailed));
            EXPECT_EQ(bundletest::Count(log, refusal), 1) << log;
            EXPECT_EQ(bundletest::Count(log, "more than the " + std::to_string(kAssetBundleSynchronousExpansion) +
                                                 " bytes a synchronous load decodes on the main thread; load it "
                                                 "asynchronously."),
                      1)
                << log;
            EXPECT_EQ(bundletest::Count(log, "Failed to decompress"), 0) << "refused before it is decoded: " << log;
        }
        else
        {
            EXPECT_EQ(bundletest::Count(log, refusal), 0) << log;
            if (row.blockSize == 0)
            {
                ASSERT_NE(bundle, nullptr) << log;
                EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
            }
        }
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);
    }
}

namespace bundleloadtest
{
// The fake disk's free space, read by every copy being written; the first copy's thread is held at
// its second reading (its copy begun) until the test lets it go, so that other loads are weighed
// and written while it is under way.
struct HeldFirstCopy
{
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::thread::id s_First;
    static int s_FirstReadings;
    static bool s_Held, s_Released;
    static void Reset()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_First = std::thread::id();
        s_FirstReadings = 0;
        s_Held = s_Released = false;
    }
    static bool FreeSpace(const char* path, uint64_t& bytes, uint64_t& total)
    {
        {
            std::unique_lock<std::mutex> lock(s_Mutex);
            if (s_First == std::thread::id())
                s_First = std::this_thread::get_id();
            if (s_First == std::this_thread::get_id() && ++s_FirstReadings == 2)
            {
                s_Held = true;
                s_Changed.notify_all();
                s_Changed.wait(lock, [] { return s_Released; });
            }
        }
        return FakeDisk::FreeSpace(path, bytes, total);
    }
    static bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, std::chrono::seconds(60), [] { return s_Held; });
    }
    static void Release()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Released = true;
        s_Changed.notify_all();
    }
};
std::mutex HeldFirstCopy::s_Mutex;
std::condition_variable HeldFirstCopy::s_Changed;
std::thread::id HeldFirstCopy::s_First;
int HeldFirstCopy::s_FirstReadings = 0;
bool HeldFirstCopy::s_Held = false;
bool HeldFirstCopy::s_Released = false;
} // namespace bundleloadtest

// Copies written to one disk at the same time: each weighed the disk's free space as it wrote, so
// with room for one, a copy begun first was overtaken by those weighed after it (two processes, or
// three loads of one, were all refused, one at 143 MB written and one at 260 MB). A copy holds the
// room it may still need as it begins: the one begun first goes on, and those that do not fit
// beside it are refused. A disk with room for all takes all.
// The end destroys every object; a bundle deleted so was never unloaded: its copy on disk stayed
// there (for the next start's cleaning) and its copy in memory stayed charged. The end unloads
// what is left first, keeping the objects loaded from them for its own destruction.
TEST_F(AssetBundleLoadOperationsTest, TheEndUnloadsBundlesStillLoadedGivingBackTheirCopies)
{
    const uint64_t kMiB = 1u << 20;
    const bl::ScopedCacheRoot cacheRoot(m_Folder.Path("Library"));
    const uint64_t baseline = GetHeldAssetBundleCopyBytes();
    const uint64_t budgetBefore = GetAssetBundleConversionBudget();
    struct Row
    {
        const char* name;
        uint64_t budget;
        bool onDisk;
    };
    const Row rows[] = {{"CAB-end-memory", 64 * kMiB, false}, {"CAB-end-disk", 4 * kMiB, true}};
    std::vector<int32_t> ids;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const dynamic_array<uint8_t> archive = bl::BigArchive(row.name, 16 * kMiB, 0x20000, true);
        uint32_t result = 99;
        std::string log, copy;
        SetAssetBundleConversionBudget(row.budget);
        AssetBundle* bundle = LoadMemory(archive, 0, &result, &log, &copy);
        SetAssetBundleConversionBudget(budgetBefore);
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_EQ(copy.rfind(row.onDisk ? cacheRoot.Temp() + "/" : std::string("mem:/"), 0), 0u) << copy;
        ids.push_back(bundle->GetInstanceID());
    }
    ASSERT_GT(GetHeldAssetBundleCopyBytes(), baseline + 16 * kMiB) << "the copy in memory is charged";
    ASSERT_EQ(bl::FilesUnder(cacheRoot.Temp()), 2u) << "the copy on disk: its data and lock";

    std::string log = bundletest::CaptureLogOf([] { UnloadRemainingAssetBundles(); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);
    EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 0u) << "nothing left on disk";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(FindObjectInInstanceIDMap(ids[i]), nullptr);
        const std::string file = std::string("archive:/") + rows[i].name + "/" + rows[i].name;
        EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(file.c_str()));
    }
    // Again: nothing is left to unload, and nothing is said.
    log = bundletest::CaptureLogOf([] { UnloadRemainingAssetBundles(); });
    EXPECT_EQ(log, "");
}

TEST_F(AssetBundleLoadOperationsTest, ACopyOnDiskHoldsItsRoomAgainstCopiesWeighedAfterIt)
{
    const uint64_t kMiB = 1u << 20;
    // The room is weighed in copies, whatever their size.
    const uint64_t kEach = 3 * kMiB;
    CreateJobSystem();
    const bl::ScopedCacheRoot cacheRoot(m_Folder.Path("Library"));
    struct Row
    {
        const char* what;
        int others;   // loads from memory while the first, from a file, is under way
        int roomFor;  // copies the disk takes
    };
    const Row rows[] = {
        {"one other load, room for one", 1, 1},
        {"two other loads, room for one", 2, 1},
        {"one other load, room for both", 1, 2},
        {"two other loads, room for all three", 2, 3},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<std::string> names;
        std::vector<dynamic_array<uint8_t>> archives;
        for (int i = 0; i <= row.others; ++i)
        {
            names.push_back("CAB-room" + std::to_string(round) + "-" + std::to_string(i));
            // A random 128 KiB block repeated: LZ4 does not fold it, so each copy holds 3 MiB.
            archives.push_back(bl::BigArchive(names.back().c_str(), kEach, 0x20000, true));
        }
        ++round;
        const std::string path = m_Folder.Path((names[0] + ".bundle").c_str());
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archives[0]));
        // Room for `roomFor` copies (with what LZ4 adds to them) and half of another, past the reserve.
        const bl::ScopedFakeDisk disk(cacheRoot.Temp(), row.roomFor * (kEach + kEach / 24) + kEach / 2);
        bl::HeldFirstCopy::Reset();
        SetAssetBundleFreeSpaceReader(&bl::HeldFirstCopy::FreeSpace);
        SetAssetBundleConversionBudget(256u << 10); // on disk from the start

        AssetBundleLoadFromFileAsyncOperation* first =
            QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
        first->StartAsync(GetPreloadManager());
        const bool held = bl::HeldFirstCopy::WaitHeld();
        if (!held)
            bl::HeldFirstCopy::Release();
        ASSERT_TRUE(held) << "the first copy never began";
        std::vector<AssetBundle*> others;
        std::vector<std::string> logs;
        for (int i = 1; i <= row.others; ++i)
        {
            uint32_t result = 99;
            std::string log;
            others.push_back(LoadMemory(archives[i], 0, &result, &log));
            logs.push_back(log);
        }
        bl::HeldFirstCopy::Release();
        uint32_t result = 99;
        std::string log, copy;
        AssetBundle* bundle = CompleteAsync(first, &result, &log, &copy);
        SetAssetBundleConversionBudget(0);

        EXPECT_NE(bundle, nullptr) << "the copy begun first goes on: " << log;
        if (bundle != nullptr)
        {
            EXPECT_EQ(copy.rfind(cacheRoot.Temp() + "/", 0), 0u) << copy;
            EXPECT_EQ(bl::MeshValue(("archive:/" + names[0] + "/" + names[0]).c_str()), 41);
            EXPECT_EQ(bl::FilesUnder(copy), 2u) << "its data and lock only: the room it held is given back";
        }
        for (int i = 0; i < row.others; ++i)
        {
            const bool fits = i + 2 <= row.roomFor;
            EXPECT_EQ(others[i] != nullptr, fits) << logs[i];
            if (!fits)
            {
                EXPECT_EQ(bundletest::Count(logs[i], bl::kDiskRefusal), 1) << logs[i];
            }
        }
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);
        for (AssetBundle* other : others)
            if (other != nullptr)
                UnloadAssetBundle(*other, true);
        EXPECT_EQ(bl::FilesUnder(cacheRoot.Temp()), 0u) << "nothing left on disk";
    }
}

namespace bundleloadtest
{
// What the process holds in memory pages (resident set, /proc/self/statm), which a phone's memory
// killer weighs, not only what the allocators count as allocated.
uint64_t ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}
} // namespace bundleloadtest

// A bundle's copy in memory gives its pages back when the bundle is unloaded. A 172 KB bundle whose
// copy held 250 MiB (a random 128 KiB block repeated, which LZ4 does not fold) left the allocators'
// count back where it was but the process 266 MB more resident: the copy's 128 KiB blocks went back
// to the C library's heap and stayed there. Each row is loaded in memory, seen resident, unloaded.
TEST_F(AssetBundleLoadOperationsTest, AnUnloadedCopyInMemoryGivesItsPagesBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks (the address sanitizer's quarantine) and its own
    // shadow, not the C library's heap: resident memory then does not show what the copy holds.
    GTEST_SKIP() << "resident memory is not the engine's own under a sanitizer";
#endif
    const uint64_t kMiB = 1u << 20;
    struct Row
    {
        const char* what;
        uint64_t resource;
        uint32_t period;
        bool fromFile;
    };
    const Row rows[] = {
        {"a 250 MiB copy of a small download (a 128 KiB random block repeated), from memory", 250 * kMiB, 0x20000,
         false},
        {"the same from a file", 250 * kMiB, 0x20000, true},
        {"a real bundle of 40 MiB (a 65,537-byte random period), from memory", 40 * kMiB, 65537, false},
        {"a real bundle of 40 MiB, from a file", 40 * kMiB, 65537, true},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-resident" + std::to_string(round++);
        const dynamic_array<uint8_t> archive = bl::BigArchive(name.c_str(), row.resource, row.period, true);
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        if (row.fromFile)
        {
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
        }
        const uint64_t before = bl::ResidentBytes();
        ASSERT_GT(before, 0u);
        uint32_t result = 0;
        std::string log, copy;
        AssetBundle* bundle =
            row.fromFile ? LoadFile(path, 0, 0, &result, &log, &copy) : LoadMemory(archive, 0, &result, &log, &copy);
        ASSERT_NE(bundle, nullptr) << log;
        ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
        EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
        const uint64_t loaded = bl::ResidentBytes();
        EXPECT_GT(loaded, before + row.resource / 4 * 3) << "the copy is resident while loaded";
        const auto start = std::chrono::steady_clock::now();
        UnloadAssetBundle(*bundle, true);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const uint64_t unloaded = bl::ResidentBytes();
        std::printf("%s: resident %llu MB before, %llu MB loaded, %llu MB after the unload (%.1f ms)\n", row.what,
                    (unsigned long long)(before / 1000000), (unsigned long long)(loaded / 1000000),
                    (unsigned long long)(unloaded / 1000000), ms);
        EXPECT_LT(unloaded, before + 16 * kMiB)
            << "resident after the unload: " << (int64_t(unloaded) - int64_t(before)) / int64_t(kMiB)
            << " MiB more than before the load";
    }
}

// Many small copies, each under the size whose release hands the heap's pages back, adding up to
// hundreds of MiB: loaded all at once, then unloaded one by one, with a small block kept after each
// (a game's allocations between loads) so that the heap cannot shrink from its top alone.
TEST_F(AssetBundleLoadOperationsTest, ManySmallCopiesUnloadedGiveTheirPagesBackTogether)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "resident memory is not the engine's own under a sanitizer";
#endif
    const uint64_t kMiB = 1u << 20;
    const int kCount = 40;
    const uint64_t kEach = kAssetBundleTrimAfterBytes / 2;
    std::vector<dynamic_array<uint8_t>> archives;
    for (int i = 0; i < kCount; ++i)
        archives.push_back(bl::BigArchive(("CAB-small" + std::to_string(i)).c_str(), kEach, 0x20000, true));
    for (const bool fromMemory : {true, false})
    {
        SCOPED_TRACE(fromMemory ? "from memory" : "from files");
        std::vector<std::string> paths;
        for (int i = 0; i < kCount; ++i)
        {
            paths.push_back(m_Folder.Path(("CAB-small" + std::to_string(i) + ".bundle").c_str()));
            if (!fromMemory)
            {
                ASSERT_TRUE(bl::WriteFile(paths.back(), dynamic_array<uint8_t>(kMemTempAlloc), archives[size_t(i)]));
            }
        }
        const uint64_t before = bl::ResidentBytes();
        std::vector<AssetBundle*> bundles;
        for (int i = 0; i < kCount; ++i)
        {
            uint32_t result = 0;
            std::string log, copy;
            AssetBundle* bundle = fromMemory ? LoadMemory(archives[size_t(i)], 0, &result, &log, &copy)
                                             : LoadFile(paths[size_t(i)], 0, 0, &result, &log, &copy);
            ASSERT_NE(bundle, nullptr) << log;
            ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
            bundles.push_back(bundle);
        }
        const uint64_t loaded = bl::ResidentBytes();
        EXPECT_GT(loaded, before + kCount * kEach / 4 * 3) << "the copies are resident while loaded";
        std::vector<void*> kept;
        for (AssetBundle* bundle : bundles)
        {
            UnloadAssetBundle(*bundle, true);
            kept.push_back(std::malloc(64));
        }
        const uint64_t unloaded = bl::ResidentBytes();
        for (void* p : kept)
            std::free(p);
        std::printf("%d copies of %llu MiB: resident %llu MB before, %llu MB loaded, %llu MB after the unloads\n",
                    kCount, (unsigned long long)(kEach / kMiB), (unsigned long long)(before / 1000000),
                    (unsigned long long)(loaded / 1000000), (unsigned long long)(unloaded / 1000000));
        EXPECT_LT(unloaded, before + 16 * kMiB)
            << "resident after the unloads: " << (int64_t(unloaded) - int64_t(before)) / int64_t(kMiB)
            << " MiB more than before the loads";
    }
}

// A load that fails gives back its copy in memory and its charge when it completes, not when its
// caller lets go of the request: a script holding a failed request (until it is collected) kept
// what the copy had reached, up to the whole budget, and the next load was refused for it.
TEST_F(AssetBundleLoadOperationsTest, AFailedLoadGivesBackItsCopyWhileItsRequestIsHeld)
{
    const uint64_t kMiB = 1u << 20;
    const uint64_t baseline = GetHeldAssetBundleCopyBytes();
    const uint64_t memoryBefore = GetMemoryManager().GetTotalAllocatedMemory();
    struct Row
    {
        const char* what;
        uint64_t resource;
        uint64_t budget; // 0: the default
        uint32_t crc;    // 0: none asked
        bool duplicate;  // a bundle of the same files is loaded first
        bool fromFile;
        uint32_t result;
        uint64_t diskSpare = 0; // a cache folder on a fake disk taking this much past its reserve
    };
    const Row rows[] = {
        {"past the budget while its copy is written, from memory", 10 * kMiB, 8 * kMiB, 0, false, false,
         AssetBundleLoadFromAsyncOperation::kResultConversionFailed},
        {"past the budget while its copy is written, from a file", 10 * kMiB, 8 * kMiB, 0, false, true,
         AssetBundleLoadFromAsyncOperation::kResultConversionFailed},
        {"past the budget, then past the disk's free space once moved there, from memory", 10 * kMiB, 8 * kMiB, 0,
         false, false, AssetBundleLoadFromAsyncOperation::kResultConversionFailed, 8 * kMiB + kMiB / 2},
        {"a CRC that does not match the whole copy", 6 * kMiB, 0, 0x1234567u, false, false,
         AssetBundleLoadFromAsyncOperation::kResultCrcMismatch},
        {"the same files as a loaded bundle", 6 * kMiB, 0, 0, true, false,
         AssetBundleLoadFromAsyncOperation::kResultDuplicate},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-failed" + std::to_string(round++);
        const dynamic_array<uint8_t> archive = bl::BigArchive(name.c_str(), row.resource, 0x20000, true);
        AssetBundle* first = nullptr;
        uint32_t result = 0;
        std::string log;
        if (row.duplicate)
        {
            first = LoadMemory(archive, 0, &result, &log);
            ASSERT_NE(first, nullptr) << log;
        }
        const uint64_t heldBefore = GetHeldAssetBundleCopyBytes();
        SetAssetBundleConversionBudget(row.budget);
        std::optional<bl::ScopedCacheRoot> cacheRoot;
        std::optional<bl::ScopedFakeDisk> disk;
        if (row.diskSpare != 0)
        {
            cacheRoot.emplace(m_Folder.Path("Library"));
            disk.emplace(cacheRoot->Temp(), row.diskSpare);
        }
        AssetBundleLoadFromStreamAsyncOperation* op = nullptr;
        std::string text;
        if (row.fromFile)
        {
            const std::string path = m_Folder.Path((name + ".bundle").c_str());
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
            AssetBundleLoadFromFileAsyncOperation* file =
                QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
            file->SetExpectedCRC(row.crc);
            text = bundletest::CaptureLogOf([&] { file->LoadNow(); });
            op = file;
        }
        else
        {
            AssetBundleLoadFromMemoryAsyncOperation* memory =
                QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
            memory->SetExpectedCRC(row.crc);
            text = bundletest::CaptureLogOf([&] { memory->LoadNow(archive.data(), archive.size()); });
            op = memory;
        }
        SetAssetBundleConversionBudget(0);
        if (row.diskSpare != 0)
        {
            EXPECT_EQ(bundletest::Count(text, bl::kDiskRefusal), 1) << text;
            EXPECT_EQ(bl::FilesUnder(cacheRoot->Temp()), 0u) << "nothing left on disk";
            disk.reset();
            cacheRoot.reset();
        }
        // The caller still holds its request.
        EXPECT_EQ(op->GetRefCount(), 1);
        EXPECT_TRUE(op->IsDone());
        EXPECT_EQ(op->GetResult(), row.result) << text;
        EXPECT_EQ(op->GetBundleInstanceID(), 0);
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), heldBefore)
            << "charged " << (GetHeldAssetBundleCopyBytes() - heldBefore) / kMiB << " MiB past the loaded";
        if (!row.duplicate)
        {
            const uint64_t now = GetMemoryManager().GetTotalAllocatedMemory();
            // Less than the smallest copy (6 MiB).
            EXPECT_LT(now, memoryBefore + 2 * kMiB) << "held " << (now - memoryBefore) / kMiB << " MiB";
        }
        op->Release();
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), heldBefore);
        if (first != nullptr)
        {
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41) << "the first stays";
            UnloadAssetBundle(*first, true);
        }
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), baseline);
    }
}

// Real large bundles load, their copies weighed where they are kept: a 512 MiB bundle in whole
// LZ4 blocks as a cached download (its copy goes to the cache folder on disk and was refused by
// the conversion budget, "the archive expands to 536872608 bytes"), and 1 GiB bundles from a file
// (whole LZ4 blocks open in place; one streamed LZMA block is converted into a copy in memory that
// holds what LZ4 folds 1 GiB of zeros to). Made at test time, compressible, never committed.
TEST_F(AssetBundleLoadFromCacheTest, LargeRealBundlesLoadWithTheirCopiesWeighedWhereTheyAre)
{
    const uint64_t kMiB = 1u << 20;
    {
        SCOPED_TRACE("512 MiB in LZ4 blocks, a cached download");
        const dynamic_array<uint8_t> archive = bl::BigArchive("CAB-large-cached", 512 * kMiB, 0, false);
        bool fromCache = true;
        std::string copy, log;
        AssetBundle* bundle = Load("http://host/dl/large.bundle", nullptr, archive, &fromCache, &copy, &log);
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_EQ(log, "");
        EXPECT_EQ(copy, EntryPath("large"));
        EXPECT_GT(bl::FileSize(copy + "/__data"), 0u);
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u) << "a copy on disk holds no memory";
        EXPECT_EQ(bl::MeshValue("archive:/CAB-large-cached/CAB-large-cached"), 41);
        UnloadAssetBundle(*bundle, true);
    }
    // The cache's copy is weighed against the disk's free space too, not only the cache's maximum
    // (unlimited here). A disk with 256 MiB to spare cannot take the 512 MiB copy: it is kept in
    // memory instead (LZ4 folds these zeros), with a warning. With 1 MiB to spare and a 1 MiB budget
    // in memory, neither takes it: refused with the message, no file left. The reserve kept free
    // scales with the file system: a 64 GiB one keeps 64 MiB, so 600 MiB free takes the copy (a
    // fixed 256 MiB refused it below 768 MiB); a tiny one of 1 GiB keeps 16 MiB, and 700 MiB free
    // takes it too (188 MiB stay free, 18 % of that disk); a desktop's disk keeps 256 MiB.
    // What the copy is weighed at: the 536,872,624 bytes this archive states its blocks expand to
    // after a header like its own (50 bytes).
    const uint64_t kWeighed = 536872674;
    const uint64_t k64GiB = 64ull << 30;
    struct ShortRow
    {
        const char* what;
        uint64_t spare;
        uint64_t budget; // 0: the default
        bool loads;
        bool cleaned = false;    // the disk takes it; the temporary folder is cleaned as it is weighed
        uint64_t free = 0;       // set: the disk's free space in place of `spare` past the reserve
        uint64_t size = bl::kLargeDisk; // the file system's size
        bool cached = false;     // the disk takes it into the cache
        uint64_t reserve = kAssetBundleDiskReserveMost; // named in the message when it does not
        bool unreadable = false; // statvfs fails: nothing to weigh by
    };
    const ShortRow shortRows[] = {
        {"512 MiB in LZ4 blocks, a cached download, the disk short of it", 256 * kMiB, 0, true},
        {"the same, neither the disk nor memory taking it", kMiB, kMiB, false},
        {"the same, the disk taking it, the cache's temporary folder cleaned as its copy is weighed there",
         4096 * kMiB, 0, true, true},
        {"the same, 600 MiB free on a 64 GiB disk", 0, 0, true, false, 600 * kMiB, k64GiB, true},
        {"the same, 700 MiB free on a tiny disk of 1 GiB", 0, 0, true, false, 700 * kMiB, 1ull << 30, true},
        {"the same, 600 MiB free on a desktop's disk of 1 TiB: kept in memory", 0, 0, true, false, 600 * kMiB},
        {"the same, the disk's free space exactly its weighed bytes and the reserve", 0, 0, true, false,
         kWeighed + (64 * kMiB), k64GiB, true},
        {"the same, one byte short of that: kept in memory", 0, 0, true, false, kWeighed + (64 * kMiB) - 1, k64GiB,
         false, 64 * kMiB},
        {"the same, the disk's free space unreadable (statvfs fails)", 0, 0, true, false, 0, 0, true,
         kAssetBundleDiskReserveMost, true},
    };
    int shortRound = 0;
    for (const ShortRow& row : shortRows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-large-short" + std::to_string(shortRound);
        const std::string item = "short" + std::to_string(shortRound++);
        const dynamic_array<uint8_t> archive = bl::BigArchive(name.c_str(), 512 * kMiB, 0, false);
        const std::string temp = m_Library + "/QuarnCache/Temp";
        const uint64_t before = bl::FilesUnder(m_Library);
        bool fromCache = true;
        std::string copy, log;
        AssetBundle* bundle = nullptr;
        {
            std::optional<bl::ScopedFakeDisk> disk;
            if (row.unreadable)
                SetAssetBundleFreeSpaceReader([](const char*, uint64_t&, uint64_t&) { return false; });
            else if (row.free != 0)
                disk.emplace(m_Library, bl::ScopedFakeDisk::Free{row.free}, row.size);
            else
                disk.emplace(m_Library, row.spare, row.cleaned);
            SetAssetBundleConversionBudget(row.budget);
            bundle = Load(("http://host/dl/" + item + ".bundle").c_str(), nullptr, archive, &fromCache, &copy, &log);
            SetAssetBundleConversionBudget(0);
            if (row.unreadable)
                SetAssetBundleFreeSpaceReader(nullptr);
        }
        EXPECT_EQ(bundle != nullptr, row.loads) << log;
        if (row.cleaned || row.cached)
        {
            ASSERT_NE(bundle, nullptr);
            EXPECT_EQ(log, "");
            EXPECT_EQ(copy, EntryPath(item.c_str()));
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
            UnloadAssetBundle(*bundle, true);
            EXPECT_EQ(bl::FilesUnder(temp), 0u);
            continue;
        }
        const std::string reserve = "bytes free and keeps " + std::to_string(row.reserve) + " of them free";
        EXPECT_EQ(bundletest::Count(log, "is not cached: its copy on disk would hold "), 1)
            << log;
        EXPECT_EQ(bundletest::Count(log, reserve + "; its copy is kept in memory instead."), 1) << log;
        if (row.free != 0)
        {
            EXPECT_EQ(bundletest::Count(log, "would hold " + std::to_string(kWeighed) + " bytes or more"), 1) << log;
        }
        if (bundle != nullptr)
        {
            ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
            EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
            UnloadAssetBundle(*bundle, true);
        }
        else
        {
            EXPECT_EQ(bundletest::Count(log, bl::kDiskRefusal), 1) << log;
            EXPECT_EQ(bundletest::Count(log, reserve + "."), 1) << log;
            EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(("archive:/" + name + "/" + name).c_str()));
        }
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u);
        EXPECT_EQ(bl::FilesUnder(temp), 0u) << "no partial copy";
        EXPECT_FALSE(PathExists(core::string(EntryPath(item.c_str()).c_str())));
        EXPECT_EQ(bl::FilesUnder(m_Library), before);
    }
    for (const bool streamed : {false, true})
    {
        SCOPED_TRACE(streamed ? "1 GiB in one streamed LZMA block, from a file" : "1 GiB in LZ4 blocks, from a file");
        const char* name = streamed ? "CAB-large-lzma" : "CAB-large-lz4";
        const dynamic_array<uint8_t> archive = bl::BigArchive(name, 1024 * kMiB, 0, streamed);
        const std::string path = m_Folder.Path((std::string(name) + ".bundle").c_str());
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
        uint32_t result = 99;
        std::string log, copy;
        AssetBundle* bundle = LoadFile(path, 0, 0, &result, &log, &copy);
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_EQ(log, "");
        EXPECT_EQ(bl::MeshValue(("archive:/" + std::string(name) + "/" + name).c_str()), 41);
        if (streamed)
        {
            ASSERT_EQ(copy.rfind("mem:/", 0), 0u) << copy;
            const uint64_t held = GetHeldAssetBundleCopyBytes();
            EXPECT_EQ(held, bl::FileSize(AppendPathName(copy.c_str(), "__data").c_str()));
            EXPECT_LT(held, 8 * kMiB);
        }
        else
            EXPECT_EQ(copy, "") << "opened in place";
        UnloadAssetBundle(*bundle, true);
        EXPECT_EQ(GetHeldAssetBundleCopyBytes(), 0u);
    }
}

// Another process holding the cache's temporary folder's turn (stopped or hung with it) held every
// load that takes it: a cached download (its copy's folder is made there and moves into the cache),
// a synchronous load from memory on the main thread and an asynchronous file load on the
// background worker, whose copies go to disk. Each waits the turn's bound at most and loads.
TEST_F(AssetBundleLoadFromCacheTest, LoadsGoOnWhileAnotherProcessHoldsTheTemporaryFoldersTurn)
{
    enum Kind
    {
        kCachedDownload,
        kFromMemoryOnMain,
        kFromFileOnTheWorker
    };
    struct Row
    {
        const char* what;
        Kind kind;
    };
    const Row rows[] = {
        {"a cached download", kCachedDownload},
        {"a synchronous load from memory, its copy on disk", kFromMemoryOnMain},
        {"an asynchronous load from a file, its copy on disk", kFromFileOnTheWorker},
    };
    CreateJobSystem();
    SetTempCacheFolderTurnBound(100);
    const std::string root = m_Library + "/QuarnCache";
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string item = "held" + std::to_string(round);
        const std::string name = "CAB-turn" + std::to_string(round++);
        // More than LZ4 folds into the budget: on disk from the start.
        const dynamic_array<uint8_t> archive =
            row.kind == kCachedDownload
                ? bl::MakeArchive(bl::kForms[3], name.c_str(), bl::SerializedBytes(name.c_str(), true, 41))
                : bl::BigArchive(name.c_str(), 16u << 20, 0x20000, true);
        const std::string path = m_Folder.Path((name + ".bundle").c_str());
        if (row.kind == kFromFileOnTheWorker)
        {
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
        }
        bundletest::TurnHolder holder;
        ASSERT_TRUE(holder.Start(root + "/Temp.lock"));
        bundletest::Watchdog watchdog(20, [&holder] { ::kill(holder.pid, SIGKILL); });
        AssetBundle* bundle = nullptr;
        std::string copy, log;
        if (row.kind == kCachedDownload)
        {
            bool fromCache = true;
            bundle = Load(("http://host/dl/" + item + ".bundle").c_str(), nullptr, archive, &fromCache, &copy, &log);
        }
        else
        {
            SetAssetBundleConversionBudget(32u << 10);
            uint32_t result = 99;
            if (row.kind == kFromMemoryOnMain)
                bundle = LoadMemory(archive, 0, &result, &log, &copy);
            else
            {
                bundle = LoadFileAsync(path, &result, &log, &copy);
            }
            SetAssetBundleConversionBudget(0);
        }
        EXPECT_FALSE(watchdog.Finish())
            << "it waited for the other process's turn without bound (let go by the watchdog after 20 s)";
        holder.Kill();
        ASSERT_NE(bundle, nullptr) << log;
        EXPECT_GE(bundletest::Count(log, "held by another process"), 1) << log;
        if (row.kind == kCachedDownload)
        {
            EXPECT_EQ(copy, EntryPath(item.c_str()));
            EXPECT_FALSE(FileExists(core::string((copy + "/__lock").c_str())));
        }
        else
        {
            EXPECT_EQ(copy.rfind(root + "/Temp/", 0), 0u) << copy;
        }
        EXPECT_EQ(bl::MeshValue(("archive:/" + name + "/" + name).c_str()), 41);
        UnloadAssetBundle(*bundle, true);
    }
    SetTempCacheFolderTurnBound(kTempCacheFolderTurnBoundMs);
    DestroyPreloadManager();
}

namespace bundleloadtest
{
// The application's folders with the bundle folder (its own read-only files) at a chosen path.
class BundleFolderAt : public pal::Folders
{
public:
    // `writable`: where the application's documents, library and caches go (a portable layout, or
    // the program installed in the data folder, puts them below its own); empty: none.
    explicit BundleFolderAt(std::string bundle, std::string writable = std::string())
        : m_Bundle(std::move(bundle)), m_Writable(std::move(writable))
    {
    }
    std::optional<std::string> Path(pal::Folder folder) override
    {
        if (folder == pal::Folder::kBundle)
            return m_Bundle;
        if (m_Writable.empty())
            return std::nullopt;
        if (folder == pal::Folder::kDocuments)
            return m_Writable + "/Documents";
        if (folder == pal::Folder::kLibrary)
            return m_Writable + "/Library";
        if (folder == pal::Folder::kCaches)
            return m_Writable + "/Caches";
        return std::nullopt;
    }

private:
    std::string m_Bundle;
    std::string m_Writable;
};
} // namespace bundleloadtest

// Whether a loaded bundle's files came from outside the application follows where its bytes came
// from: a file of the application's own folder is shipped, whatever its form (in place or
// converted); a file elsewhere, bytes in memory and downloads are not. Clip budgets read it.
TEST_F(AssetBundleLoadOperationsTest, LoadedFilesTellWhetherTheirBytesCameFromOutside)
{
    const std::string app = m_Folder.Path("app");
    ASSERT_TRUE(CreateDirectoryRecursive(core::string((app + "/Data/Raw").c_str())));
    // The application's writable folders below its own: what is saved there was downloaded.
    bl::BundleFolderAt folders(app, app + "/home");
    pal::SetFolders(&folders);
    struct Row
    {
        const char* what;
        int form; // kForms
        const char* file; // below the test folder; null: from memory
        bool downloaded;
    };
    const Row rows[] = {
        {"a shipped file in LZ4 blocks (opened in place)", 1, "app/Data/Raw/a.bundle", false},
        {"a shipped file in one streamed LZMA block (converted)", 3, "app/Data/Raw/b.bundle", false},
        {"a file elsewhere (say a saved download)", 1, "saved/c.bundle", true},
        {"a path leading out of the application's folder", 1, "app/../saved/d.bundle", true},
        {"a download saved in the documents folder below the application's", 1, "app/home/Documents/e.bundle", true},
        {"a download saved in the library folder below it, converted", 3, "app/home/Library/f.bundle", true},
        {"a download saved in the caches folder below it", 1, "app/home/Caches/g.bundle", true},
        {"the documents folder reached through '.'", 1, "app/./home/Documents/h.bundle", true},
        {"a shipped file beside the writable folders", 1, "app/home-notes/i.bundle", false},
        {"bytes from memory", 3, nullptr, true},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "CAB-origin" + std::to_string(round++);
        const dynamic_array<uint8_t> archive =
            bl::MakeArchive(bl::kForms[row.form], name.c_str(), bl::SerializedBytes(name.c_str(), true, 3));
        uint32_t result = 0;
        std::string log;
        AssetBundle* bundle = nullptr;
        if (row.file != nullptr)
        {
            const std::string path = m_Folder.Path(row.file);
            ASSERT_TRUE(CreateDirectoryRecursive(DeleteLastPathNameComponent(core::string(path.c_str()))));
            ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), archive));
            bundle = LoadFile(path, 0, 0, &result, &log);
        }
        else
            bundle = LoadMemory(archive, 0, &result, &log);
        ASSERT_NE(bundle, nullptr) << log;
        const std::string node = "archive:/" + name + "/" + name;
        EXPECT_EQ(GetFileSystem().IsDownloadedContent(node.c_str()), row.downloaded);
        UnloadAssetBundle(*bundle, true);
    }
    // Local files by the same rule: a clip's resource path (beside its serialized file, or the
    // path a downloaded bundle's clip states) took the application's budget wherever it was.
    struct LocalRow
    {
        const char* what;
        const char* file; // below the test folder
        bool downloaded;
    };
    const LocalRow locals[] = {
        {"a shipped resource file", "app/Data/level0.resS", false},
        {"a file saved in the documents folder below the application's", "app/home/Documents/clip.ogg", true},
        {"a file saved in the caches folder below it", "app/home/Caches/clip.ogg", true},
        {"a file elsewhere", "saved/clip.ogg", true},
        {"a path leading out of the application's folder", "app/Data/../../saved/clip.ogg", true},
    };
    for (const LocalRow& row : locals)
    {
        SCOPED_TRACE(row.what);
        const std::string path = m_Folder.Path(row.file);
        ASSERT_TRUE(CreateDirectoryRecursive(DeleteLastPathNameComponent(core::string(path.c_str()))));
        ASSERT_TRUE(bl::WriteFile(path, dynamic_array<uint8_t>(kMemTempAlloc), bl::SerializedBytes("x", true, 1)));
        EXPECT_EQ(GetFileSystem().IsDownloadedContent(path.c_str()), row.downloaded);
    }
    pal::SetFolders(nullptr);
}
