// A 1280 x 720, 300-frame VP8 clip decoded by the WebM/VP8 media source into three 8-bit planes
// (container walk, VP8 decode, plane copy), against the same frames demultiplexed beforehand and
// decoded by a plain vpx_codec_decode loop (threads 1, as the source's decoder).
#include "bench/BenchPrograms.h"
#include <string>
#include <unistd.h>
#include <vector>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include "engine/files/FileSystem.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "bench/BenchVideoFrames.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "tools/sample/SampleWebmClips.h"

namespace
{
const int kWidth = 1280, kHeight = 720, kFrames = 300;

const std::string& ClipPath()
{
    static std::string path;
    if (path.empty())
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        webmtest::ClipOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.frames = kFrames;
        path = "/tmp/bench_video_decode_" + std::to_string(getpid()) + ".webm";
        webmtest::WriteFile(path, webmtest::MakeClip(o));
    }
    return path;
}

void BM_MediaDecodeFramePlanar(benchmark::State& state)
{
    VP8VideoMedia media;
    if (!media.Open(ClipPath().c_str(), 'r', SimpleMediaAttributes()))
    {
        state.SkipWithError("open failed");
        return;
    }
    Image y(kWidth, kHeight, kTexFormatAlpha8), u(kWidth / 2, kHeight / 2, kTexFormatAlpha8),
        v(kWidth / 2, kHeight / 2, kTexFormatAlpha8);
    for (auto _ : state)
    {
        media.Rewind();
        for (int i = 0; i < kFrames; ++i)
            if (!media.DecodeFramePlanar(y, u, v, nullptr))
                state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(y.GetImageData()[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_RawVpxDecodeLoop(benchmark::State& state)
{
    // The compressed frames, read out of the file beforehand.
    const std::vector<std::vector<uint8_t>> frames = DemuxVideoFrames(ClipPath().c_str());
    vpx_codec_dec_cfg_t cfg = {1, unsigned(kWidth), unsigned(kHeight)};
    for (auto _ : state)
    {
        vpx_codec_ctx_t codec;
        vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0);
        for (const std::vector<uint8_t>& f : frames)
        {
            vpx_codec_decode(&codec, f.data(), unsigned(f.size()), nullptr, 0);
            vpx_codec_iter_t iter = nullptr;
            vpx_image_t* img = vpx_codec_get_frame(&codec, &iter);
            benchmark::DoNotOptimize(img);
        }
        vpx_codec_destroy(&codec);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
} // namespace

BENCHMARK(BM_MediaDecodeFramePlanar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawVpxDecodeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
