// Streamed texture uploads on the headless OpenGL ES device (llvmpipe): 32 textures of 512 x 512
// RGBA32 with their mip chains, kept one after another in one stream file, brought to the device
// through the asynchronous upload manager (2 ms time slice, 4 MiB ring) until every upload is
// done, against a hand loop doing the same work: a reading thread preading the same ranges ahead
// into a small ring while the calling thread gives each texture immutable storage and fills its
// levels. Both sides finish with glFinish and delete their textures afterwards; both are checked
// once to leave textures that hold the stream's bytes.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <GLES3/gl3.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"

namespace bench_asyncupload
{
int g_FailedLines = 0;

// Counts the manager's read-failure lines, so a run that read nothing shows it.
bool CountFailures(int, const char* format, va_list)
{
    if (std::strstr(format, "failed to load") != nullptr)
        ++g_FailedLines;
    return false;
}

const int kSide = 512;
const int kTextureCount = 32;
const int kLevels = 10;

struct Stream
{
    std::string path;
    uint64_t textureBytes = 0;
};

bool StartDevice()
{
    static bool started = false;
    static bool ok = false;
    if (started)
        return ok;
    started = true;
    if (!headlessgles::IsAvailable())
        return false;
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    CreateAsyncReadManager();
    headlessgles::Install();
    RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
    ok = InitializeGfxDevice(kGfxCreateDirect) != nullptr;
    return ok;
}

const Stream& GetStream()
{
    static Stream stream;
    if (!stream.path.empty())
        return stream;
    stream.path = "/tmp/bench_asyncupload_" + std::to_string(getpid()) + ".resS";
    stream.textureBytes = ComputeMipChainSize(kSide, kSide, kTexFormatRGBA32, kLevels);
    std::vector<uint8_t> bytes(stream.textureBytes * kTextureCount);
    std::mt19937 rng(3);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    FILE* f = std::fopen(stream.path.c_str(), "wb");
    if (f != nullptr)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return stream;
}

// Every level of the texture holds the bytes of its range of the stream (read back through a
// framebuffer), for the check that both sides upload the same textures.
bool LevelsMatchStream(GLuint name, const Stream& stream, int index)
{
    std::vector<uint8_t> file(stream.textureBytes);
    const int fd = open(stream.path.c_str(), O_RDONLY);
    const bool read = fd >= 0 && pread(fd, file.data(), file.size(), off_t(stream.textureBytes * uint64_t(index))) ==
                                     ssize_t(file.size());
    if (fd >= 0)
        close(fd);
    if (!read || name == 0)
        return false;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> pixels;
    uint64_t offset = 0;
    bool same = true;
    for (int m = 0; m < kLevels && same; ++m)
    {
        const int side = std::max(1, kSide >> m);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, m);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            same = false;
            break;
        }
        pixels.assign(size_t(side) * side * 4, 0);
        glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        same = std::memcmp(pixels.data(), file.data() + offset, pixels.size()) == 0;
        offset += pixels.size();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return same;
}

// The manager's side: every texture queued, then time slices until the last is done.
void UploadThroughManager(AsyncUploadManager& manager, GfxDevice* device, const Stream& stream,
                          const std::vector<TextureID>& ids, std::vector<AsyncUploadTicket>& tickets)
{
    for (int i = 0; i < kTextureCount; ++i)
    {
        AsyncUploadRequest* r = manager.AcquireRequest();
        r->textureID = ids[i];
        r->filePath = core::string(stream.path.c_str(), kMemString);
        r->fileOffset = stream.textureBytes * uint64_t(i);
        r->format = kTexFormatRGBA32;
        r->width = r->dataWidth = kSide;
        r->height = r->dataHeight = kSide;
        r->imageCount = 1;
        r->imageDataSize = stream.textureBytes;
        r->packedSettings = uint32_t(kLevels) | (uint32_t(kTextureDimension2D) << 14) | (1u << 22);
        r->flags = kAsyncUploadHasMipMaps;
        tickets[i] = manager.QueueRequest(r);
    }
    for (;;)
    {
        manager.AsyncResourceUpload(device, 2, 4, 0);
        const AsyncUploadTicket& last = tickets.back();
        if (AsyncUploadManager::IsUploadDone(last.request, last.value))
            break;
        manager.WaitForOldestRead();
    }
    glFinish();
}

void BM_AsyncUploadManager32Streamed512(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    const Stream& stream = GetStream();
    GfxDevice* device = GetGfxDevice();
    AsyncUploadManager manager;
    std::vector<TextureID> ids(kTextureCount);
    for (TextureID& id : ids)
        id = CreateNewTextureID();
    std::vector<AsyncUploadTicket> tickets(kTextureCount);
    g_FailedLines = 0;
    SetConsoleHook(&CountFailures);
    // Once, untimed: the textures hold what the stream holds.
    UploadThroughManager(manager, device, stream, ids, tickets);
    const bool same = LevelsMatchStream(GLuint(device->GetNativeTexturePointer(ids.front())), stream, 0) &&
                      LevelsMatchStream(GLuint(device->GetNativeTexturePointer(ids.back())), stream, kTextureCount - 1);
    for (TextureID id : ids)
        device->DeleteTexture(id);
    if (!same)
        state.SkipWithError("the uploaded textures do not hold the stream's bytes");
    for (auto _ : state)
    {
        UploadThroughManager(manager, device, stream, ids, tickets);
        for (TextureID id : ids)
            device->DeleteTexture(id);
    }
    // Let the manager free its ring before it goes.
    manager.AsyncResourceUpload(device, 2, 4, 0);
    SetConsoleHook(nullptr);
    state.counters["failed_reads"] = double(g_FailedLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.textureBytes) * kTextureCount);
}

// The careful hand version of the same work: a reading thread preads each texture's range into a
// ring of three buffers while the calling thread gives each texture immutable storage for its
// whole mip chain (glTexStorage2D) and fills the levels from the ring (glTexSubImage2D).
class HandStreamer
{
public:
    explicit HandStreamer(const Stream& stream) : m_Stream(stream), m_Fd(open(stream.path.c_str(), O_RDONLY))
    {
        for (std::vector<uint8_t>& slot : m_Slots)
            slot.resize(stream.textureBytes);
    }
    ~HandStreamer()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    HandStreamer(const HandStreamer&) = delete;
    HandStreamer& operator=(const HandStreamer&) = delete;

    // Uploads every texture into `names` (made here); false when a read came up short.
    bool Upload(GLuint* names)
    {
        m_Read = m_Consumed = 0;
        m_Short = false;
        std::thread reader([this] { ReadAll(); });
        glGenTextures(kTextureCount, names);
        for (int i = 0; i < kTextureCount; ++i)
        {
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Changed.wait(lock, [this, i] { return m_Read > i; });
            }
            const uint8_t* data = m_Slots[size_t(i) % kSlots].data();
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexStorage2D(GL_TEXTURE_2D, kLevels, GL_RGBA8, kSide, kSide);
            uint64_t offset = 0;
            for (int m = 0; m < kLevels; ++m)
            {
                const int side = std::max(1, kSide >> m);
                glTexSubImage2D(GL_TEXTURE_2D, m, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, data + offset);
                offset += uint64_t(side) * side * 4;
            }
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Consumed = i + 1;
            }
            m_Changed.notify_all();
        }
        glFinish();
        reader.join();
        return !m_Short;
    }

private:
    static constexpr size_t kSlots = 3;

    void ReadAll()
    {
        for (int i = 0; i < kTextureCount; ++i)
        {
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Changed.wait(lock, [this, i] { return i - m_Consumed < int(kSlots); });
            }
            std::vector<uint8_t>& slot = m_Slots[size_t(i) % kSlots];
            const ssize_t got = pread(m_Fd, slot.data(), slot.size(), off_t(m_Stream.textureBytes * uint64_t(i)));
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Short = m_Short || got != ssize_t(slot.size());
                m_Read = i + 1;
            }
            m_Changed.notify_all();
        }
    }

    const Stream& m_Stream;
    const int m_Fd;
    std::vector<uint8_t> m_Slots[kSlots];
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Read = 0;
    int m_Consumed = 0;
    bool m_Short = false;
};

void BM_HandStreamAndTexStorage32Streamed512(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    const Stream& stream = GetStream();
    HandStreamer streamer(stream);
    GLuint names[kTextureCount];
    // Once, untimed: the textures hold what the stream holds.
    const bool same = streamer.Upload(names) && LevelsMatchStream(names[0], stream, 0) &&
                      LevelsMatchStream(names[kTextureCount - 1], stream, kTextureCount - 1);
    glDeleteTextures(kTextureCount, names);
    if (!same)
        state.SkipWithError("the uploaded textures do not hold the stream's bytes");
    for (auto _ : state)
    {
        streamer.Upload(names);
        glDeleteTextures(kTextureCount, names);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.textureBytes) * kTextureCount);
}

// Wall time: both sides read on another thread.
BENCHMARK(BM_AsyncUploadManager32Streamed512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandStreamAndTexStorage32Streamed512)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace bench_asyncupload

QUARN_BENCH_MAIN(argc, argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(bench_asyncupload::GetStream().path.c_str());
    return 0;
}
