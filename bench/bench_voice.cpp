// The bridge's voice converters against opencore-amr called in a plain loop on the same data,
// in the same run:
// - BM_CafToAmr: 60 s of speech-like 8 kHz samples in a CAF buffer converted to AMR-NB.
// - BM_EncoderLoop: the baseline; the same samples encoded frame by frame in mode MR122.
// - BM_AmrToWave: the resulting AMR-NB file decoded to WAVE.
// - BM_DecoderLoop: the baseline; the same frames decoded one by one.
#include "bench/BenchPrograms.h"

#include "bridge/AudioRecorder.h"
#include "bridge/VoiceConverters.h"

#include <cmath>
#include <cstring>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <string>
#include <vector>

namespace benchvoice
{
const size_t kSamples = 60 * 8000;

const std::vector<int16_t>& Speech()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(kSamples);
        uint32_t noise = 12345;
        for (size_t i = 0; i < kSamples; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            double t = double(i) / 8000.0;
            double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
            double v = envelope * (5000 * std::sin(2 * M_PI * 180 * t) + 2500 * std::sin(2 * M_PI * 720 * t) +
                                   1200 * std::sin(2 * M_PI * 2100 * t)) +
                       double(int32_t(noise >> 16) - 32768) / 64.0;
            s[i] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
        }
        return s;
    }();
    return samples;
}

const std::string& Caf()
{
    static const std::string caf = velmoraios::MakeCafFile(Speech());
    return caf;
}

const std::string& Amr()
{
    static const std::string amr = [] {
        std::string out;
        velmoraios::CafToAmr(reinterpret_cast<const uint8_t*>(Caf().data()), Caf().size(), &out);
        return out;
    }();
    return amr;
}

void BM_CafToAmr(benchmark::State& state)
{
    const std::string& caf = Caf();
    for (auto _ : state)
    {
        std::string amr;
        velmoraios::CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr);
        benchmark::DoNotOptimize(amr.data());
    }
}
BENCHMARK(BM_CafToAmr)->Unit(benchmark::kMillisecond);

void BM_EncoderLoop(benchmark::State& state)
{
    const std::vector<int16_t>& speech = Speech();
    for (auto _ : state)
    {
        void* encoder = Encoder_Interface_init(0);
        std::string out("#!AMR\n");
        unsigned char frame[32];
        for (size_t at = 0; at + 160 <= speech.size(); at += 160)
        {
            int n = Encoder_Interface_Encode(encoder, MR122, speech.data() + at, frame, 0);
            out.append(reinterpret_cast<const char*>(frame), size_t(n));
        }
        Encoder_Interface_exit(encoder);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncoderLoop)->Unit(benchmark::kMillisecond);

void BM_AmrToWave(benchmark::State& state)
{
    const std::string& amr = Amr();
    for (auto _ : state)
    {
        std::string wave;
        velmoraios::AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave);
        benchmark::DoNotOptimize(wave.data());
    }
}
BENCHMARK(BM_AmrToWave)->Unit(benchmark::kMillisecond);

void BM_DecoderLoop(benchmark::State& state)
{
    const std::string& amr = Amr();
    for (auto _ : state)
    {
        void* decoder = Decoder_Interface_init();
        std::vector<int16_t> out;
        out.reserve((amr.size() / 32) * 160);
        short pcm[160];
        for (size_t at = 6; at + 32 <= amr.size(); at += 32)
        {
            Decoder_Interface_Decode(decoder, reinterpret_cast<const unsigned char*>(amr.data() + at), pcm, 0);
            out.insert(out.end(), pcm, pcm + 160);
        }
        Decoder_Interface_exit(decoder);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DecoderLoop)->Unit(benchmark::kMillisecond);
} // namespace benchvoice

BENCHMARK_MAIN();
