// A 1280 x 720, 300-frame MP4 through the media stand-in (asset, player item decoding on its
// thread, the video output handing out each frame as a BGRA pixel buffer) against the same file
// decoded by a plain loop: libavformat reading the file, libavcodec decoding, sws_scale to one
// reused BGRA buffer.
#include "bench/BenchPrograms.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pal/MediaPlayer.h"
#include "tools/sample/SampleMovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace
{
constexpr int kFrames = 300;

const std::string& MoviePath()
{
    static const std::string path = []
    {
        samplemovie::MovieOptions o;
        o.width = 1280;
        o.height = 720;
        o.frames = kFrames;
        o.fps = 30;
        o.bitRate = 4000000;
        o.audio = false;
        o.framesPerColour = 10;
        const std::string p = "/tmp/bench_media_player_" + std::to_string(getpid()) + ".mp4";
        samplemovie::WriteMovieFile(p, samplemovie::MakeMovie(o));
        return p;
    }();
    return path;
}

void ThroughThePlayer(benchmark::State& state)
{
    const std::string& path = MoviePath();
    for (auto _ : state)
    {
        auto asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
        auto item = pal::AVPlayerItem::initWithAsset(asset);
        std::mutex mutex;
        std::condition_variable changed;
        bool ready = false;
        item->SetStatusObserver(
            [&](pal::AVPlayerItemStatus)
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready = true;
                changed.notify_all();
            });
        auto output = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
        item->addOutput(output);
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ready; });
        }
        int64_t frames = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            pal::CVPixelBufferRef picture =
                output->copyPixelBufferForItemTime_itemTimeForDisplay(pal::CMTimeMake(2 * i + 1, 60), nullptr);
            if (picture != nullptr)
            {
                benchmark::DoNotOptimize(picture->baseAddress()[0]);
                ++frames;
            }
        }
        item->SetStatusObserver(nullptr);
        if (frames != kFrames)
            state.SkipWithError("frames missing");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void RawDecodeLoop(benchmark::State& state)
{
    const std::string& path = MoviePath();
    std::vector<uint8_t> bgra(size_t(1280) * 720 * 4);
    for (auto _ : state)
    {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
        {
            state.SkipWithError("open");
            return;
        }
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        int64_t frames = 0;
        auto drain = [&]
        {
            while (avcodec_receive_frame(context, frame) == 0)
            {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[1] = {bgra.data()};
                const int strides[1] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(bgra[0]);
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0)
        {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        if (frames != kFrames)
            state.SkipWithError("frames missing");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
} // namespace

BENCHMARK(ThroughThePlayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

QUARN_BENCH_MAIN(argc, argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(MoviePath().c_str());
    return 0;
}
