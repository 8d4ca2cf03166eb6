// The asynchronous texture upload manager on the recording device: the ring buffer's allocation
// and release rules, the upload step with its time slice, the read slots, the buffer upkeep
// (growing while idle, freed when everything finished), order under a full ring, failures and
// the refusal of ranges outside their stream file, tickets and closing files.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace asyncuploadmanager_tests
{
std::string& Console()
{
    static std::string text;
    return text;
}

bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    Console() += buffer;
    return false;
}

TEST(AsyncUploadRingBuffer, AllocatesReleasesAndWrapsInOrder)
{
    EXPECT_EQ(AsyncUploadRingBuffer::Create(24), nullptr);
    AsyncUploadRingBuffer* ring = AsyncUploadRingBuffer::Create(16);
    ASSERT_NE(ring, nullptr);
    uint8_t* base = ring->GetMemory();
    EXPECT_EQ(ring->Allocate(10), base);
    EXPECT_EQ(ring->Allocate(4), base + 10);
    // Two bytes left at the end and none before the reader: no room.
    EXPECT_EQ(ring->Allocate(4), nullptr);
    ring->Release(10);
    EXPECT_EQ(ring->GetReadPosition(), 10u);
    // The end cannot hold 4 but the front can: the writer wraps to 0 and records the wrap point.
    EXPECT_EQ(ring->Allocate(4), base);
    EXPECT_EQ(ring->GetWrapCount(), 1);
    EXPECT_EQ(ring->GetWrapPoint(), 14u);
    // Wrapped, one byte always stays between the writer and the reader.
    EXPECT_EQ(ring->Allocate(6), nullptr);
    EXPECT_EQ(ring->Allocate(5), base + 4);
    ring->Release(4);
    EXPECT_EQ(ring->GetReadPosition(), 14u);
    // The reader reaches the wrap point and continues at 0.
    ring->Release(4);
    EXPECT_EQ(ring->GetWrapCount(), 0);
    EXPECT_EQ(ring->GetReadPosition(), 4u);
    ring->Release(5);
    EXPECT_EQ(ring->GetReadPosition(), 9u);
    EXPECT_EQ(ring->GetWritePosition(), 9u);
    // Empty again: the whole capacity is available.
    EXPECT_EQ(ring->Allocate(7), base + 9);
    AsyncUploadRingBuffer::Destroy(ring);
}

class AsyncUploadManagerTest : public texture_tests::TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        char pattern[] = "/tmp/asyncuploadXXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        folder = dir;
        manager = new AsyncUploadManager();
    }
    void TearDown() override
    {
        delete manager;
        for (const std::string& f : files)
        {
            if (AsyncReadManager* reads = GetAsyncReadManager())
                reads->CloseCachedFile(f.c_str());
            unlink(f.c_str());
        }
        rmdir(folder.c_str());
        SetConsoleHook(nullptr);
        TextureTest::TearDown();
    }
    // A stream file of `bytes` bytes, byte i = i * 7 + seed.
    std::string WriteFile(const char* name, size_t bytes, uint8_t seed)
    {
        const std::string path = folder + "/" + name;
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(i * 7 + seed);
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        files.push_back(path);
        return path;
    }
    // A plain 2D RGBA32 request for `width` x `height` at `offset` of the file.
    AsyncUploadTicket Queue(const std::string& path, uint32_t textureID, int32_t width, int32_t height,
                            uint64_t offset = 0)
    {
        AsyncUploadRequest* r = manager->AcquireRequest();
        r->textureID = textureID;
        r->textureName = core::string("streamed", kMemString);
        r->filePath = core::string(path.c_str(), kMemString);
        r->fileOffset = offset;
        r->format = kTexFormatRGBA32;
        r->width = r->dataWidth = width;
        r->height = r->dataHeight = height;
        r->imageCount = 1;
        r->imageDataSize = ComputeMipmapSize(width, height, kTexFormatRGBA32);
        r->packedSettings = 1u | (uint32_t(kTextureDimension2D) << 14);
        r->flags = 0;
        return manager->QueueRequest(r);
    }
    void StepUntilDone(const AsyncUploadTicket& ticket, int32_t sliceMs = 50, int32_t bufferMB = 4)
    {
        for (int i = 0; i < 50 && !AsyncUploadManager::IsUploadDone(ticket.request, ticket.value); ++i)
        {
            manager->AsyncResourceUpload(device, sliceMs, bufferMB, 0);
            manager->WaitForOldestRead();
        }
        EXPECT_TRUE(AsyncUploadManager::IsUploadDone(ticket.request, ticket.value));
    }

    std::string folder;
    std::vector<std::string> files;
    AsyncUploadManager* manager = nullptr;
};

TEST_F(AsyncUploadManagerTest, StreamedBytesReachTheDeviceAndTheBufferIsFreedAfterwards)
{
    const std::string path = WriteFile("a.resS", 256 + 64, 3);
    const AsyncUploadTicket ticket = Queue(path, 4242, 4, 4, 256);
    EXPECT_NE(ticket.value, 0u);
    EXPECT_FALSE(AsyncUploadManager::IsUploadDone(ticket.request, ticket.value));
    EXPECT_EQ(manager->GetQueuedCount(), 1u);
    StepUntilDone(ticket);
    const RecordingGfxDevice::CpuTexture* uploaded = device->FindTexture(4242);
    ASSERT_NE(uploaded, nullptr);
    ASSERT_EQ(uploaded->size, 64u);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(uploaded->data[i], uint8_t((256 + i) * 7 + 3)) << i;
    EXPECT_NE(device->LastCallOf("SetTextureName").find("streamed"), core::string::npos);
    // Everything queued has finished: the next step frees the ring and resets the counts.
    manager->AsyncResourceUpload(device, 2, 4, 0);
    EXPECT_EQ(manager->GetRingBuffer(), nullptr);
    EXPECT_EQ(manager->GetBufferSize(), 0u);
    EXPECT_EQ(manager->GetIssuedCount(), 0u);
    EXPECT_EQ(manager->GetCompletedCount(), 0u);
    EXPECT_EQ(manager->GetQueuedCount(), 0u);
    // A later request makes a new buffer; the reused record's old ticket stays done.
    const AsyncUploadTicket again = Queue(path, 4243, 4, 4, 0);
    EXPECT_EQ(again.request, ticket.request);
    EXPECT_NE(again.value, ticket.value);
    EXPECT_TRUE(AsyncUploadManager::IsUploadDone(ticket.request, ticket.value));
    StepUntilDone(again);
    EXPECT_NE(device->FindTexture(4243), nullptr);
}

TEST_F(AsyncUploadManagerTest, ZeroTimeSliceReadsAndKeepsTheBufferButCreatesNothing)
{
    const std::string path = WriteFile("b.resS", 64, 1);
    const AsyncUploadTicket ticket = Queue(path, 77, 4, 4);
    manager->AsyncResourceUpload(device, 0, 4, 0);
    // The buffer was made and the read issued in that same step.
    ASSERT_NE(manager->GetRingBuffer(), nullptr);
    EXPECT_EQ(manager->GetRingBuffer()->GetCapacity(), 4u << 20);
    EXPECT_EQ(manager->GetIssuedCount(), 1u);
    manager->WaitForOldestRead();
    EXPECT_EQ(manager->GetSlotStatus(0), kAsyncReadDone);
    manager->AsyncResourceUpload(device, 0, 4, 0);
    // The read result was processed (its slot freed), but nothing was created.
    EXPECT_EQ(manager->GetSlotStatus(0), int32_t(AsyncUploadManager::kSlotFree));
    EXPECT_FALSE(AsyncUploadManager::IsUploadDone(ticket.request, ticket.value));
    EXPECT_EQ(device->CountCalls("UploadTexture2D"), 0);
    StepUntilDone(ticket);
    EXPECT_EQ(device->CountCalls("UploadTexture2D"), 1);
}

TEST_F(AsyncUploadManagerTest, OrderIsKeptWhenTheRingIsFull)
{
    // Three 640 KiB requests in a 1 MiB ring: the second waits as the deferred request and the
    // third behind it, never overtaking.
    const int32_t side = 409; // 409 x 400 x 4 bytes, about 640 KiB
    const std::string path = WriteFile("c.resS", size_t(side) * 400 * 4, 9);
    const AsyncUploadTicket t1 = Queue(path, 11, side, 400);
    const AsyncUploadTicket t2 = Queue(path, 12, side, 400);
    const AsyncUploadTicket t3 = Queue(path, 13, side, 400);
    manager->AsyncResourceUpload(device, 0, 1, 0);
    EXPECT_EQ(manager->GetIssuedCount(), 1u);
    EXPECT_TRUE(manager->HasDeferredRequest());
    StepUntilDone(t3, 50, 1);
    EXPECT_TRUE(AsyncUploadManager::IsUploadDone(t1.request, t1.value));
    EXPECT_TRUE(AsyncUploadManager::IsUploadDone(t2.request, t2.value));
    std::vector<std::string> order;
    for (size_t i = 0; i < device->GetCallCount(); ++i)
    {
        const std::string call = device->GetCall(i).c_str();
        if (call.rfind("UploadTexture2D(", 0) == 0)
            order.push_back(call.substr(16, 2));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"11", "12", "13"}));
}

TEST_F(AsyncUploadManagerTest, ALargerRequestGrowsTheBufferWhenIdle)
{
    // 5 MiB with a 4 MiB setting: deferred first, then a buffer of 5 MiB (capacity 8 MiB) made
    // on the next step, which issues the request at once.
    const std::string path = WriteFile("d.resS", 5u << 20, 5);
    const AsyncUploadTicket ticket = Queue(path, 21, 1024, 1280);
    manager->AsyncResourceUpload(device, 0, 4, 0);
    EXPECT_EQ(manager->GetRingBuffer()->GetCapacity(), 4u << 20);
    EXPECT_TRUE(manager->HasDeferredRequest());
    EXPECT_EQ(manager->GetIssuedCount(), 0u);
    manager->AsyncResourceUpload(device, 0, 4, 0);
    EXPECT_EQ(manager->GetRingBuffer()->GetCapacity(), 8u << 20);
    EXPECT_EQ(manager->GetBufferSize(), (5u << 20) + 4);
    EXPECT_EQ(manager->GetIssuedCount(), 1u);
    StepUntilDone(ticket);
}

TEST_F(AsyncUploadManagerTest, RangesOutsideTheStreamFileFailBeforeAnyBufferIsSized)
{
    const std::string path = WriteFile("e.resS", 64, 0);
    Console().clear();
    SetConsoleHook(&CaptureConsole);
    // Past the end, and a size near 4 GiB that would wrap a 32-bit capacity.
    const AsyncUploadTicket past = Queue(path, 31, 4, 4, 32);
    AsyncUploadRequest* r = manager->AcquireRequest();
    r->textureID = 32;
    r->filePath = core::string(path.c_str(), kMemString);
    r->format = kTexFormatRGBA32;
    r->width = r->height = 4;
    r->imageCount = 1;
    r->imageDataSize = 0xFFFFFFF0ull;
    r->packedSettings = 1u | (2u << 14);
    const AsyncUploadTicket huge = manager->QueueRequest(r);
    // A missing file.
    const AsyncUploadTicket missing = Queue(folder + "/missing.resS", 33, 4, 4);
    // The synchronous wait ends for each of them.
    manager->SyncAsyncResourceUpload(device, 31, past.request, past.value, 4);
    manager->SyncAsyncResourceUpload(device, 32, huge.request, huge.value, 4);
    manager->SyncAsyncResourceUpload(device, 33, missing.request, missing.value, 4);
    SetConsoleHook(nullptr);
    EXPECT_EQ(device->CountCalls("UploadTexture2D"), 0);
    EXPECT_LE(manager->GetBufferSize(), 4u << 20);
    const std::string line = "async texture load: failed to load streamed from " + path + "\n";
    EXPECT_NE(Console().find(line), std::string::npos) << Console();
    EXPECT_NE(Console().find("missing.resS"), std::string::npos);
}

TEST_F(AsyncUploadManagerTest, TicketsAreNeverZeroAfterTheCounterWraps)
{
    const std::string path = WriteFile("f.resS", 16, 0);
    AsyncUploadRequest* r = manager->AcquireRequest();
    r->completionCounter.store(0xFFFFFFFFu);
    r->filePath = core::string((folder + "/none").c_str(), kMemString);
    r->imageCount = 1;
    r->imageDataSize = 16;
    r->packedSettings = 1u | (2u << 14);
    const AsyncUploadTicket t = manager->QueueRequest(r);
    EXPECT_EQ(t.value, 0xFFFFFFFFu);
    manager->AsyncResourceUpload(device, 2, 4, 0);
    EXPECT_TRUE(AsyncUploadManager::IsUploadDone(t.request, t.value));
    EXPECT_EQ(r->completionCounter.load(), 0u);
    AsyncUploadRequest* again = manager->AcquireRequest();
    EXPECT_EQ(again, r);
    EXPECT_EQ(again->completionCounter.load(), 1u);
    const AsyncUploadTicket next = Queue(path, 5, 2, 2);
    EXPECT_NE(next.value, 0u);
    manager->SyncAsyncResourceUpload(device, 5, next.request, next.value, 4);
    // A record still queued when the manager goes is freed with it.
    again->filePath = core::string(path.c_str(), kMemString);
    manager->QueueRequest(again);
}

TEST_F(AsyncUploadManagerTest, ClosingAFileWithAReadInFlightIsRefused)
{
    const std::string path = WriteFile("g.resS", 64, 0);
    const AsyncUploadTicket ticket = Queue(path, 41, 4, 4);
    manager->AsyncResourceUpload(device, 0, 4, 0);
    manager->WaitForOldestRead();
    log.Clear();
    manager->CloseFile(core::string(path.c_str(), kMemString));
    EXPECT_EQ(log.Count("AsyncUploadManager: Failed to close file " + path +
                        ". Ensure all async operations are complete before unloading bundles."),
              1);
    StepUntilDone(ticket);
    manager->AsyncResourceUpload(device, 2, 4, 0);
    log.Clear();
    manager->CloseFile(core::string(path.c_str(), kMemString));
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(AsyncUploadManagerTest, VolumesWithoutDeviceSupportCompleteWithoutATexture)
{
    const std::string path = WriteFile("h.resS", 64, 0);
    AsyncUploadRequest* r = manager->AcquireRequest();
    r->textureID = 51;
    r->filePath = core::string(path.c_str(), kMemString);
    r->format = kTexFormatRGBA32;
    r->width = r->height = 2;
    r->depth = 4;
    r->imageCount = 1;
    r->imageDataSize = 64;
    r->packedSettings = 1u | (uint32_t(kTextureDimension3D) << 14);
    RenderTextureCaps& caps = GetRenderTextureCaps();
    const bool saved = caps.has3DTextures;
    caps.has3DTextures = false;
    const AsyncUploadTicket t = manager->QueueRequest(r);
    log.Clear();
    StepUntilDone(t);
    caps.has3DTextures = saved;
    EXPECT_EQ(device->CountCalls("UploadTexture3D"), 0);
    EXPECT_EQ(log.Entries().size(), 0u);
    // An unknown dimension fails with the upload error and still completes.
    AsyncUploadRequest* bad = manager->AcquireRequest();
    bad->filePath = core::string(path.c_str(), kMemString);
    bad->imageCount = 1;
    bad->imageDataSize = 16;
    bad->format = kTexFormatRGBA32;
    bad->packedSettings = 1u | (9u << 14);
    const AsyncUploadTicket bt = manager->QueueRequest(bad);
    StepUntilDone(bt);
    EXPECT_EQ(log.Count("AsyncResourceUpload failed."), 1);
}
} // namespace asyncuploadmanager_tests

namespace asyncuploadmanager_tests
{
// A streamed 12 x 12 texture on a device without non-power-of-two support: the request needs
// preparation. The job makes the 16 x 16 device image (scaled) for the texture and the padded
// copy (last column and row repeated) for its unscaled twin.
TEST_F(AsyncUploadManagerTest, PreparedImagesForADeviceWithoutNonPowerOfTwoSizes)
{
    GetTextureFormatDeviceCaps().npotSupport = 0;
    const std::string path = WriteFile("p.resS", 12 * 12 * 4, 2);
    CreateAsyncUploadManager();
    Texture2D* texture = Make();
    ASSERT_TRUE(texture->InitTexture(12, 12, kTexFormatRGBA32, 0, 1, -1, 0));
    texture->SetImageData(nullptr);
    texture->GetStreamDataForWrite() = StreamingInfo{0, 12 * 12 * 4, core::string(path.c_str())};
    texture->PostLoadThreaded();
    ASSERT_TRUE(texture->HasPendingAsyncUpload());
    // The texture's own wait (its post-load) runs the manager until its upload is done.
    texture->PostLoad(0);
    EXPECT_FALSE(texture->HasPendingAsyncUpload());
    const RecordingGfxDevice::CpuTexture* scaled = device->FindTexture(texture->GetTextureID());
    const RecordingGfxDevice::CpuTexture* padded = device->FindTexture(texture->GetUnscaledTextureID());
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(padded, nullptr);
    ASSERT_NE(texture->GetTextureID(), texture->GetUnscaledTextureID());
    EXPECT_EQ(scaled->width, 16);
    EXPECT_EQ(padded->width, 16);
    ASSERT_GE(padded->size, size_t(16 * 16 * 4));
    auto source = [](int x, int y, int c) { return uint8_t((size_t(y * 12 + x) * 4 + c) * 7 + 2); };
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(padded->data[c], source(0, 0, c));
        EXPECT_EQ(padded->data[(3 * 16 + 11) * 4 + c], source(11, 3, c));
        EXPECT_EQ(padded->data[(3 * 16 + 15) * 4 + c], source(11, 3, c)) << "last column repeated";
        EXPECT_EQ(padded->data[(15 * 16 + 2) * 4 + c], source(2, 11, c)) << "last row repeated";
    }
    // The scaled image covers the same picture: its corners are the source's corners.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(scaled->data[c], source(0, 0, c), 40);
    DestroyAsyncUploadManager();
}
} // namespace asyncuploadmanager_tests


namespace asyncuploadmanager_tests
{
// Streamed cube maps, volumes and cube-map arrays: each reaches the device as its own kind with
// the stream file's bytes, clamped where the kind asks for it.
TEST_F(AsyncUploadManagerTest, StreamedCubeVolumeAndCubeArrayReachTheDevice)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxCubeMapSize = 64;
    caps.maxTextureArraySlices = 64;
    RenderTextureCaps& rc = GetRenderTextureCaps();
    const RenderTextureCaps saved = rc;
    rc.hasCubeArray = true;
    rc.has3DTextures = true;
    const std::string path = WriteFile("k.resS", 6 * 64 + 64 + 12 * 16, 4);
    auto expectBytes = [&](TextureID id, uint64_t offset, size_t bytes, const char* what) {
        const RecordingGfxDevice::CpuTexture* t = device->FindTexture(id);
        ASSERT_NE(t, nullptr) << what;
        ASSERT_EQ(t->size, bytes) << what;
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(t->data[i], uint8_t((offset + i) * 7 + 4)) << what << " byte " << i;
    };
    CreateAsyncUploadManager();

    Object* o = Object::Produce(&TypeStorage::Cubemap, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    Cubemap* cube = static_cast<Cubemap*>(o);
    ASSERT_TRUE(cube->InitFaces(4, 4, kTexFormatRGBA32, 0, 6, 1));
    cube->SetImageData(nullptr);
    cube->GetStreamDataForWrite() = StreamingInfo{0, 6 * 64, core::string(path.c_str())};
    cube->PostLoadThreaded();
    cube->PostLoad(0);
    EXPECT_EQ(device->CountCalls("UploadTextureCube"), 1);
    expectBytes(cube->GetTextureID(), 0, 6 * 64, "cube");
    EXPECT_EQ(cube->GetWrapModeU(), 1);
    EXPECT_EQ(cube->GetWrapModeW(), 1);

    o = Object::Produce(&TypeStorage::Texture3D, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    Texture3D* volume = static_cast<Texture3D*>(o);
    ASSERT_TRUE(volume->InitTexture(2, 2, 4, kTexFormatRGBA32, false));
    volume->SetIsReadable(false);
    volume->Apply(false);
    volume->UnloadFromDevice(true);
    volume->GetStreamDataForWrite() = StreamingInfo{6 * 64, 64, core::string(path.c_str())};
    volume->PostLoadThreaded();
    const AsyncUploadTicket vt = GetTextureUploadTicket(volume);
    ASSERT_NE(vt.request, nullptr);
    GetAsyncUploadManager()->SyncAsyncResourceUpload(device, volume->GetTextureID(), vt.request, vt.value, 4);
    expectBytes(volume->GetTextureID(), 6 * 64, 64, "volume");

    o = Object::Produce(&TypeStorage::CubemapArray, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    CubemapArray* cubes = static_cast<CubemapArray*>(o);
    ASSERT_TRUE(cubes->InitArray(1, 1, 2, kTexFormatRGBA32, false));
    cubes->SetIsReadable(false);
    cubes->Apply(false);
    cubes->RemoveFromDevice();
    cubes->GetStreamDataForWrite() = StreamingInfo{6 * 64 + 64, 12 * 4, core::string(path.c_str())};
    cubes->PostLoadThreaded();
    const AsyncUploadTicket ct = GetTextureUploadTicket(cubes);
    GetAsyncUploadManager()->SyncAsyncResourceUpload(device, cubes->GetTextureID(), ct.request, ct.value, 4);
    expectBytes(cubes->GetTextureID(), 6 * 64 + 64, 12 * 4, "cube array");
    EXPECT_EQ(GetTextureUploadTicket(nullptr).request, nullptr);

    DestroyAsyncUploadManager();
    for (Object* made : {static_cast<Object*>(cube), static_cast<Object*>(volume), static_cast<Object*>(cubes)})
        DeleteObject(made);
    rc = saved;
}
} // namespace asyncuploadmanager_tests
