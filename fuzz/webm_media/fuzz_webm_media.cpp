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
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "fuzz/FuzzBudget.h"
#include "platform/pal/RemoteMediaPolicy.h"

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
    // The clip's own bound: what a remote clip may hold (local files are the player's own).
    if (size > pal::kRemoteMediaMaxBodyBytes || !WriteInput(data, size))
        return 0;
    SimpleMediaAttributes requested;
    requested.SetPixelFormat(size > 0 ? data[size - 1] & 3 : 0);
    VP8VideoMedia media;
    if (!media.Open(kInputPath, 'r', requested))
        return 0;
    // The targets a player's output allocates for a picture the decoder accepts (its bound is
    // the decoder's, 8192 a side); only a picture past this run's memory budget is skipped.
    const uint32_t w = media.GetOutputWidth(), h = media.GetOutputHeight();
    if (w == 0 || h == 0 || w > kVideoMaxPictureSide || h > kVideoMaxPictureSide ||
        uint64_t(w) * h > kVideoMaxPicturePixels || uint64_t(w) * h * 8 + size > fuzzbudget::Bytes())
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
