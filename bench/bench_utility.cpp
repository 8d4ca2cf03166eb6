// Decompression through the engine's decompressor objects against calling liblz4 and the LZMA
// SDK directly on the same data, and the Hash128 content hash against memcpy of the same buffer,
// all in the same run. Bytes processed are uncompressed bytes, so rates compare directly. The
// alternating LZ4 pair also gives back the payload's first 256 KiB and 1 MiB.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <map>
#include <cstdlib>
#include <cstring>
#include <lz4.h>
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
#include <random>
#include <vector>
#include "engine/core/utility/Compression.h"
#include "engine/core/utility/Hash128.h"

namespace
{
const size_t kPayloadSize = 4u << 20;
const size_t kHashSize = 1u << 20;

void* SdkAlloc(void*, size_t size)
{
    return std::malloc(size);
}

void SdkFree(void*, void* address)
{
    std::free(address);
}

ISzAlloc g_SdkAllocator = {SdkAlloc, SdkFree};

// Text-like data: words drawn at random from a small vocabulary with the odd random byte, so
// both codecs find matches without the input being trivially repetitive.
const std::vector<uint8_t>& Payload()
{
    static std::vector<uint8_t> data;
    if (data.empty())
    {
        static const char* const kWords[] = {"the ",    "player ", "moves ",  "towards ", "castle ", "and ",
                                             "opens ",  "a ",      "chest ",  "with ",    "gold ",   "coins; ",
                                             "enemy ",  "spawns ", "near ",   "bridge ",  "\n",      "level ",
                                             "score ",  "=",       "42 ",     "texture ", "mesh ",   "shader "};
        std::mt19937 rng(12345);
        data.reserve(kPayloadSize);
        while (data.size() < kPayloadSize)
        {
            if (rng() % 16 == 0)
                data.push_back(static_cast<uint8_t>(rng()));
            const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
            for (; *w && data.size() < kPayloadSize; ++w)
                data.push_back(static_cast<uint8_t>(*w));
        }
    }
    return data;
}

// The first `bytes` of the payload (all of it by default) compressed.
const std::vector<uint8_t>& Lz4Data(size_t bytes = kPayloadSize)
{
    static std::map<size_t, std::vector<uint8_t>> compressed;
    std::vector<uint8_t>& out = compressed[bytes];
    if (out.empty())
    {
        const std::vector<uint8_t>& in = Payload();
        ICompressor* c = CreateCompressor(kCompressionLZ4, kMemTempAlloc);
        size_t size = c->GetMaxCompressedSize(bytes);
        out.resize(size);
        if (!c->Compress(in.data(), bytes, out.data(), &size))
            std::abort();
        out.resize(size);
        DestroyCompressor(c, kMemTempAlloc);
    }
    return out;
}

// Properties header followed by the raw stream, as the engine's LZMA decompressor reads it.
const std::vector<uint8_t>& LzmaData()
{
    static std::vector<uint8_t> out;
    if (out.empty())
    {
        const std::vector<uint8_t>& in = Payload();
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 5;
        props.dictSize = 1u << 20;
        SizeT propsSize = LZMA_PROPS_SIZE;
        SizeT destLen = in.size() + in.size() / 3 + 256;
        out.resize(LZMA_PROPS_SIZE + destLen);
        const SRes r = LzmaEncode(out.data() + LZMA_PROPS_SIZE, &destLen, in.data(), in.size(), &props, out.data(),
                                  &propsSize, 0, nullptr, &g_SdkAllocator, &g_SdkAllocator);
        if (r != SZ_OK || propsSize != LZMA_PROPS_SIZE)
            std::abort();
        out.resize(LZMA_PROPS_SIZE + destLen);
    }
    return out;
}

void Check(benchmark::State& state, const std::vector<uint8_t>& produced, size_t bytes = kPayloadSize)
{
    if (produced.size() < bytes || std::memcmp(produced.data(), Payload().data(), bytes) != 0)
        state.SkipWithError("decoded data differs from the input");
}

void BM_Lz4Decompress_Engine(benchmark::State& state)
{
    const std::vector<uint8_t>& src = Lz4Data();
    std::vector<uint8_t> dst(kPayloadSize);
    IDecompressor* d = CreateDecompressor(kCompressionLZ4, kMemTempAlloc);
    for (auto _ : state)
    {
        size_t srcSize = src.size();
        size_t dstSize = dst.size();
        if (!d->Decompress(src.data(), &srcSize, dst.data(), &dstSize) || dstSize != kPayloadSize)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    DestroyDecompressor(d, kMemTempAlloc);
    Check(state, dst);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
    state.counters["payload_over_compressed"] = static_cast<double>(kPayloadSize) / static_cast<double>(src.size());
}
BENCHMARK(BM_Lz4Decompress_Engine)->Unit(benchmark::kMicrosecond);

void BM_Lz4Decompress_Liblz4(benchmark::State& state)
{
    const std::vector<uint8_t>& src = Lz4Data();
    std::vector<uint8_t> dst(kPayloadSize);
    for (auto _ : state)
    {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(dst.data()),
                                          static_cast<int>(src.size()), static_cast<int>(dst.size()));
        if (n != static_cast<int>(kPayloadSize))
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Check(state, dst);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(BM_Lz4Decompress_Liblz4)->Unit(benchmark::kMicrosecond);

// The engine's decompressor and liblz4 alternating in one run, both checked to give the input
// back: "ratio" here is the engine's time over liblz4's. The argument is the bytes given back
// (the payload's first 256 KiB, 1 MiB or all 4 MiB).
void BM_Lz4EngineOverLiblz4(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    const std::vector<uint8_t>& src = Lz4Data(bytes);
    std::vector<uint8_t> viaEngine(bytes), viaLibrary(bytes);
    IDecompressor* d = CreateDecompressor(kCompressionLZ4, kMemTempAlloc);
    bool failed = false;
    BenchPair(
        state, [] {},
        [&] {
            size_t srcSize = src.size();
            size_t dstSize = viaEngine.size();
            failed = failed || !d->Decompress(src.data(), &srcSize, viaEngine.data(), &dstSize) || dstSize != bytes;
            benchmark::DoNotOptimize(viaEngine.data());
            benchmark::ClobberMemory();
        },
        [&] {
            const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(src.data()),
                                              reinterpret_cast<char*>(viaLibrary.data()), static_cast<int>(src.size()),
                                              static_cast<int>(viaLibrary.size()));
            failed = failed || n != static_cast<int>(bytes);
            benchmark::DoNotOptimize(viaLibrary.data());
            benchmark::ClobberMemory();
        });
    DestroyDecompressor(d, kMemTempAlloc);
    if (failed)
        state.SkipWithError("decompression failed");
    Check(state, viaEngine, bytes);
    Check(state, viaLibrary, bytes);
    BenchWorkSize(state, double(bytes));
}
BENCHMARK(BM_Lz4EngineOverLiblz4)
    ->Arg(kPayloadSize)
    ->Arg(kPayloadSize / 16)
    ->Arg(kPayloadSize / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

void BM_LzmaDecompress_Engine(benchmark::State& state)
{
    const std::vector<uint8_t>& src = LzmaData();
    std::vector<uint8_t> dst(kPayloadSize);
    IDecompressor* d = CreateDecompressor(kCompressionLZMA, kMemTempAlloc);
    for (auto _ : state)
    {
        size_t srcSize = src.size();
        size_t dstSize = dst.size();
        if (!d->Decompress(src.data(), &srcSize, dst.data(), &dstSize) || dstSize != kPayloadSize)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    DestroyDecompressor(d, kMemTempAlloc);
    Check(state, dst);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
    state.counters["payload_over_compressed"] = static_cast<double>(kPayloadSize) / static_cast<double>(src.size());
}
BENCHMARK(BM_LzmaDecompress_Engine)->Unit(benchmark::kMillisecond);

void BM_LzmaDecompress_Sdk(benchmark::State& state)
{
    const std::vector<uint8_t>& src = LzmaData();
    std::vector<uint8_t> dst(kPayloadSize);
    for (auto _ : state)
    {
        SizeT outLen = dst.size();
        SizeT inLen = src.size() - LZMA_PROPS_SIZE;
        ELzmaStatus status;
        const SRes r = LzmaDecode(dst.data(), &outLen, src.data() + LZMA_PROPS_SIZE, &inLen, src.data(),
                                  LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_SdkAllocator);
        if (r != SZ_OK || outLen != kPayloadSize)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Check(state, dst);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(BM_LzmaDecompress_Sdk)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> HashBuffer()
{
    std::vector<uint8_t> buf(kHashSize);
    std::mt19937 rng(777);
    for (uint8_t& b : buf)
        b = static_cast<uint8_t>(rng());
    return buf;
}

void BM_Hash128_Spooky_1MiB(benchmark::State& state)
{
    const std::vector<uint8_t> buf = HashBuffer();
    for (auto _ : state)
    {
        Hash128 h = ComputeHash128(buf.data(), buf.size());
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashSize));
}
BENCHMARK(BM_Hash128_Spooky_1MiB);

void BM_Memcpy_1MiB(benchmark::State& state)
{
    const std::vector<uint8_t> buf = HashBuffer();
    std::vector<uint8_t> dst(kHashSize);
    for (auto _ : state)
    {
        std::memcpy(dst.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashSize));
}
BENCHMARK(BM_Memcpy_1MiB);
} // namespace

BENCHMARK_MAIN();
