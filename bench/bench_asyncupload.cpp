// Streamed texture uploads on the headless OpenGL ES device (llvmpipe): 32 textures of 512 x 512
// RGBA32 with their mip chains, kept one after another in one stream file, brought to the device
// through the asynchronous upload manager (2 ms time slice, 4 MiB ring) until every upload is
// done, against a plain loop that preads the same ranges and calls glTexImage2D for each level.
// Both sides finish with glFinish and delete their textures afterwards.
#include <benchmark/benchmark.h>
#include <GLES3/gl3.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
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

void BM_AsyncUploadManager32Streamed512(benchmark::State& state)
{
    if (!StartDevice())
    {
        state.SkipWithError("no EGL display");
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
    for (auto _ : state)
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
        for (TextureID id : ids)
            device->DeleteTexture(id);
    }
    // Let the manager free its ring before it goes.
    manager.AsyncResourceUpload(device, 2, 4, 0);
    SetConsoleHook(nullptr);
    state.counters["failed_reads"] = double(g_FailedLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.textureBytes) * kTextureCount);
}

void BM_PreadAndTexImage32Streamed512(benchmark::State& state)
{
    if (!StartDevice())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const Stream& stream = GetStream();
    std::vector<uint8_t> buffer(stream.textureBytes);
    const int fd = open(stream.path.c_str(), O_RDONLY);
    for (auto _ : state)
    {
        GLuint names[kTextureCount];
        glGenTextures(kTextureCount, names);
        for (int i = 0; i < kTextureCount; ++i)
        {
            const ssize_t got = pread(fd, buffer.data(), buffer.size(), off_t(stream.textureBytes * uint64_t(i)));
            benchmark::DoNotOptimize(got);
            glBindTexture(GL_TEXTURE_2D, names[i]);
            uint64_t offset = 0;
            for (int m = 0; m < kLevels; ++m)
            {
                const int side = std::max(1, kSide >> m);
                glTexImage2D(GL_TEXTURE_2D, m, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             buffer.data() + offset);
                offset += uint64_t(side) * side * 4;
            }
        }
        glFinish();
        glDeleteTextures(kTextureCount, names);
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.textureBytes) * kTextureCount);
}

BENCHMARK(BM_AsyncUploadManager32Streamed512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadAndTexImage32Streamed512)->Unit(benchmark::kMillisecond);
} // namespace bench_asyncupload

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(bench_asyncupload::GetStream().path.c_str());
    return 0;
}
