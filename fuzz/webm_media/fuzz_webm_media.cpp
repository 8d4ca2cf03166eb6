// WebM files come from clip resources and downloads: any bytes must open or fail, and decode,
// seek and rewind, without a crash, a hang or an access outside the buffers. The input is a
// whole file; its last byte picks the requested pixel format (split layouts included).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/log/Log.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/video/vp8/VP8VideoMedia.h"

namespace
{
const char* const kInputPath = "mem:/input.webm";

bool QuietConsole(int, const char*, va_list)
{
    return false;
}

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(&QuietConsole);
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    GetFileSystem().AcquireMemoryFileSystem();
}

bool WriteInput(const uint8_t* data, size_t size)
{
    FileAccessor file;
    uint64_t written = 0;
    const bool ok = file.Open(kInputPath, kFileOpenWrite) && (size == 0 || file.Write(size, data, &written));
    file.Close();
    return ok && written == size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size > (1u << 20) || !WriteInput(data, size))
        return 0;
    SimpleMediaAttributes requested;
    requested.SetPixelFormat(size > 0 ? data[size - 1] & 3 : 0);
    VP8VideoMedia media;
    if (!media.Open(kInputPath, 'r', requested))
        return 0;
    // Pictures of absurd sizes are refused by the decoder; keep the targets small.
    const uint32_t w = media.GetOutputWidth(), h = media.GetOutputHeight();
    if (w == 0 || h == 0 || w > 1024 || h > 1024)
        return 0;
    Image rgba(int32_t(w), int32_t(h), kTexFormatRGBA32);
    Image y(int32_t(w * 2), int32_t(h), kTexFormatAlpha8), u(int32_t(w), int32_t(h), kTexFormatAlpha8),
        v(int32_t(w), int32_t(h), kTexFormatAlpha8);
    dynamic_array<float> samples(kMemVideo);
    for (int i = 0; i < 8; ++i)
    {
        if (!media.DecodeFrameRGBA(rgba, nullptr))
            break;
        for (uint16_t t = 0; t < media.GetAudioTrackCount(); ++t)
            media.TakeAudioSamples(t, samples);
    }
    media.DecodeFramePlanar(y, u, v, nullptr);
    media.SkipFrames(2);
    const uint64_t count = media.GetFrameCount();
    if (count > 0)
    {
        media.SeekToFrame(count / 2);
        media.DecodeFrameRGBA(rgba, nullptr);
        media.SeekToFrame(count - 1);
        media.DecodeFramePlanar(y, u, v, nullptr);
    }
    media.Rewind();
    media.DecodeFrameRGBA(rgba, nullptr);
    return 0;
}
