// Four 640 x 360, 150-frame clips played through the playback manager: its four decode threads
// fill the memory outputs (VP8 decode and the CPU conversion to RGBA) while the main thread
// presents each frame as soon as it is decoded, the clock stepped frame by frame. The baseline
// is four plain threads, each decoding its clip's frames (demultiplexed beforehand) with
// vpx_codec_decode and converting them with the same converter.
#include "bench/BenchPrograms.h"
#include <atomic>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include "engine/files/FileSystem.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/playback/VideoPresentationClock.h"
#include "engine/video/playback/VideoYUVConvert.h"
#include "bench/BenchVideoFrames.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "tools/sample/SampleWebmClips.h"

namespace
{
const int kWidth = 640, kHeight = 360, kFrames = 150, kClips = 4;
std::atomic<double> g_Now{0.0};
double BenchNow()
{
    return g_Now.load();
}

const std::vector<std::string>& ClipPaths()
{
    static std::vector<std::string> paths;
    if (paths.empty())
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        webmtest::ClipOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.frames = kFrames;
        const std::vector<uint8_t> bytes = webmtest::MakeClip(o);
        for (int i = 0; i < kClips; ++i)
        {
            paths.push_back("/tmp/bench_video_playback_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".webm");
            webmtest::WriteFile(paths.back(), bytes);
        }
    }
    return paths;
}

void BM_ManagerFourClips(benchmark::State& state)
{
    SetVideoRealtimeFunction(&BenchNow);
    for (auto _ : state)
    {
        // Opening the clips and allocating the frame pools is not decoding: outside the timing.
        state.PauseTiming();
        g_Now = 0.0;
        std::vector<VideoClipPlayback*> playbacks;
        for (const std::string& path : ClipPaths())
            playbacks.push_back(static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
                path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr)));
        for (VideoClipPlayback* p : playbacks)
            p->PlayWithClock();
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            g_Now = (frame + 0.5) / 30.0;
            for (VideoClipPlayback* p : playbacks)
            {
                // Waits for the frame, then presents it (which frees its pool entry).
                double next = 0.0;
                while (!p->GetOutput()->GetNextFrameTime(next))
                    usleep(200);
                int64_t index = -1;
                p->UpdateTexture(nullptr, index);
            }
        }
        state.PauseTiming();
        for (VideoClipPlayback* p : playbacks)
            VideoPlaybackMgr::DestroyPlayback(p);
        state.ResumeTiming();
    }
    SetVideoRealtimeFunction(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kClips);
}

void BM_RawFourThreads(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> frames = DemuxVideoFrames(ClipPaths()[0].c_str());
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        for (int c = 0; c < kClips; ++c)
            threads.emplace_back([&frames] {
                std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
                vpx_codec_dec_cfg_t cfg = {1, unsigned(kWidth), unsigned(kHeight)};
                vpx_codec_ctx_t codec;
                vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0);
                for (const std::vector<uint8_t>& f : frames)
                {
                    vpx_codec_decode(&codec, f.data(), unsigned(f.size()), nullptr, 0);
                    vpx_codec_iter_t iter = nullptr;
                    vpx_image_t* img = vpx_codec_get_frame(&codec, &iter);
                    if (img == nullptr)
                        continue;
                    VideoYUVPlanes planes;
                    planes.y = img->planes[0];
                    planes.u = img->planes[1];
                    planes.v = img->planes[2];
                    planes.yStride = img->stride[0];
                    planes.uStride = img->stride[1];
                    planes.vStride = img->stride[2];
                    planes.width = kWidth;
                    planes.height = kHeight;
                    VideoRGBATarget target;
                    target.pixels = rgba.data();
                    target.stride = kWidth * 4;
                    ConvertYUVToRGBA(planes, target);
                }
                vpx_codec_destroy(&codec);
                benchmark::DoNotOptimize(rgba[0]);
            });
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kClips);
}
} // namespace

BENCHMARK(BM_ManagerFourClips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

QUARN_BENCH_MAIN(argc, argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& path : ClipPaths())
        unlink(path.c_str());
    return 0;
}
