#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma/LzmaEnc.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "engine/core/utility/Compression.h"
#include "tests/engine/core/utility/LogCapture.h"

namespace compression_tests_ns {

namespace
{
std::vector<uint8_t> SampleData(size_t n)
{
    // Compressible but not trivial: repeated phrases with a changing counter.
    std::vector<uint8_t> v;
    v.reserve(n);
    uint32_t x = 12345;
    while (v.size() < n)
    {
        x = x * 1103515245u + 12345u;
        const std::string piece = "block " + std::to_string((x >> 16) % 97) + " of the archive; ";
        for (char c : piece)
            if (v.size() < n)
                v.push_back(static_cast<uint8_t>(c));
    }
    return v;
}

void* TestAlloc(void*, size_t size)
{
    return ::operator new(size);
}
void TestFree(void*, void* p)
{
    ::operator delete(p);
}

// The engine's LZMA framing: the 5-byte properties header, then the raw stream.
std::vector<uint8_t> LzmaCompress(const std::vector<uint8_t>& src, bool endMark)
{
    ISzAlloc alloc = {TestAlloc, TestFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = 1 << 16;
    std::vector<uint8_t> out(src.size() + src.size() / 2 + 1024);
    SizeT destLen = out.size() - 5;
    SizeT propsSize = 5;
    const SRes res = LzmaEncode(out.data() + 5, &destLen, src.data(), src.size(), &props, out.data(), &propsSize,
                                endMark ? 1 : 0, nullptr, &alloc, &alloc);
    EXPECT_EQ(res, SZ_OK);
    EXPECT_EQ(propsSize, 5u);
    out.resize(destLen + 5);
    return out;
}

std::vector<uint8_t> Lz4Compress(const std::vector<uint8_t>& src, bool highCompression)
{
    std::vector<uint8_t> out(LZ4_compressBound(static_cast<int>(src.size())));
    const int n = highCompression
                      ? LZ4_compress_HC(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(out.data()),
                                        static_cast<int>(src.size()), static_cast<int>(out.size()), 9)
                      : LZ4_compress_default(reinterpret_cast<const char*>(src.data()),
                                             reinterpret_cast<char*>(out.data()), static_cast<int>(src.size()),
                                             static_cast<int>(out.size()));
    EXPECT_GT(n, 0);
    out.resize(n);
    return out;
}

struct DecompressorHolder
{
    explicit DecompressorHolder(int32_t type) : d(CreateDecompressor(type, kMemTest)) {}
    ~DecompressorHolder() { DestroyDecompressor(d, kMemTest); }
    IDecompressor* d;
};
} // namespace

TEST(CompressionFactory, TypesAndUnsupportedMessages)
{
    {
        LogCapture log;
        EXPECT_EQ(CreateDecompressor(kCompressionNone, kMemTest), nullptr);
        EXPECT_EQ(CreateCompressor(kCompressionNone, kMemTest), nullptr);
        EXPECT_EQ(log.Text(), "");
    }
    {
        LogCapture log;
        EXPECT_EQ(CreateDecompressor(4, kMemTest), nullptr);
        EXPECT_TRUE(log.Contains("Decompressing this format (4) is not supported on this platform."));
    }
    {
        LogCapture log;
        EXPECT_EQ(CreateDecompressor(-1, kMemTest), nullptr);
        EXPECT_TRUE(log.Contains("Decompressing this format (-1) is not supported on this platform."));
    }
    for (int32_t type : {1, 3, 7})
    {
        LogCapture log;
        EXPECT_EQ(CreateCompressor(type, kMemTest), nullptr);
        EXPECT_TRUE(log.Contains("Compressing this format (" + std::to_string(type) +
                                 ") is not supported on this platform."));
    }

    ICompressor* c = CreateCompressor(kCompressionLZ4, kMemTest);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetType(), kCompressionLZ4);
    EXPECT_EQ(c->CreateStreamState(), nullptr);
    EXPECT_FALSE(c->CompressStream(nullptr, nullptr, nullptr, nullptr, nullptr));
    delete c; // a plain delete is enough

    const struct
    {
        int32_t type;
        CompressionType reported;
        bool streams;
    } decompressors[] = {{1, kCompressionLZMA, true}, {2, kCompressionLZ4, false}, {3, kCompressionLZ4, false}};
    for (const auto& e : decompressors)
    {
        DecompressorHolder h(e.type);
        ASSERT_NE(h.d, nullptr) << e.type;
        EXPECT_EQ(h.d->GetType(), e.reported) << e.type;
        void* state = nullptr;
        EXPECT_EQ(h.d->CreateStreamState(&state), e.streams) << e.type;
        h.d->DestroyStreamState(state);
    }
}

TEST(Lz4Compression, RoundTripThroughCompressorAndBothDecompressorTypes)
{
    for (size_t n : {size_t(1), size_t(100), size_t(70000)})
    {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> src = SampleData(n);
        ICompressor* c = CreateCompressor(kCompressionLZ4, kMemTest);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> packed(c->GetMaxCompressedSize(n));
        EXPECT_EQ(packed.size(), static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))));
        size_t packedSize = packed.size();
        ASSERT_TRUE(c->Compress(src.data(), n, packed.data(), &packedSize));
        EXPECT_GT(packedSize, 0u);
        DestroyCompressor(c, kMemTest);

        // Type 3 data (written with LZ4HC) reads through the same decompressor.
        const std::vector<uint8_t> hc = Lz4Compress(src, true);
        const struct
        {
            int32_t type;
            const uint8_t* data;
            size_t size;
        } inputs[] = {{kCompressionLZ4, packed.data(), packedSize}, {kCompressionLZ4HC, hc.data(), hc.size()}};
        for (const auto& in : inputs)
        {
            DecompressorHolder h(in.type);
            std::vector<uint8_t> out(n);
            size_t srcSize = in.size;
            size_t dstSize = out.size();
            ASSERT_TRUE(h.d->Decompress(in.data, &srcSize, out.data(), &dstSize));
            EXPECT_EQ(srcSize, in.size);
            EXPECT_EQ(dstSize, n);
            EXPECT_EQ(out, src);
        }
    }
}

TEST(Lz4Compression, FailuresLeaveNoMessageAndNoOverrun)
{
    const std::vector<uint8_t> src = SampleData(4096);
    const std::vector<uint8_t> packed = Lz4Compress(src, false);
    DecompressorHolder h(kCompressionLZ4);

    // Output larger than the destination capacity.
    std::vector<uint8_t> small(100);
    size_t srcSize = packed.size();
    size_t dstSize = small.size();
    EXPECT_FALSE(h.d->Decompress(packed.data(), &srcSize, small.data(), &dstSize));

    // Corrupt input: truncated block and random bytes.
    std::vector<uint8_t> out(src.size());
    srcSize = packed.size() / 2;
    dstSize = out.size();
    EXPECT_FALSE(h.d->Decompress(packed.data(), &srcSize, out.data(), &dstSize));
    std::vector<uint8_t> junk(300);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 97 + 13);
    srcSize = junk.size();
    dstSize = out.size();
    h.d->Decompress(junk.data(), &srcSize, out.data(), &dstSize); // must not crash; result may vary
    EXPECT_LE(dstSize, out.size());

    // Sizes LZ4 cannot express fail before the codec runs, leaving the sizes alone.
    srcSize = 0x7FFFFFFFu;
    dstSize = out.size();
    EXPECT_FALSE(h.d->Decompress(packed.data(), &srcSize, out.data(), &dstSize));
    EXPECT_EQ(srcSize, 0x7FFFFFFFu);
    EXPECT_EQ(dstSize, out.size());
    ICompressor* c = CreateCompressor(kCompressionLZ4, kMemTest);
    dstSize = 0x80000000u;
    EXPECT_FALSE(c->Compress(src.data(), src.size(), out.data(), &dstSize));
    EXPECT_EQ(dstSize, 0x80000000u);
    // A destination too small for the compressed block.
    dstSize = 8;
    EXPECT_FALSE(c->Compress(src.data(), src.size(), out.data(), &dstSize));
    DestroyCompressor(c, kMemTest);
}

TEST(LzmaDecompressor, OneCallDecodeWithAndWithoutEndMark)
{
    const std::vector<uint8_t> src = SampleData(50000);
    for (bool endMark : {false, true})
    {
        SCOPED_TRACE(endMark);
        const std::vector<uint8_t> packed = LzmaCompress(src, endMark);
        DecompressorHolder h(kCompressionLZMA);
        std::vector<uint8_t> out(src.size());
        size_t srcSize = packed.size();
        size_t dstSize = out.size();
        ASSERT_TRUE(h.d->Decompress(packed.data(), &srcSize, out.data(), &dstSize));
        EXPECT_EQ(dstSize, src.size());
        EXPECT_LE(srcSize, packed.size());
        EXPECT_GE(srcSize, 5u);
        EXPECT_EQ(out, src);
    }
}

TEST(LzmaDecompressor, CorruptOrShortInputFailsWithoutCrashing)
{
    const std::vector<uint8_t> src = SampleData(20000);
    const std::vector<uint8_t> packed = LzmaCompress(src, false);
    DecompressorHolder h(kCompressionLZMA);
    std::vector<uint8_t> out(src.size());

    // Fewer bytes than the properties header.
    size_t srcSize = 4;
    size_t dstSize = out.size();
    EXPECT_FALSE(h.d->Decompress(packed.data(), &srcSize, out.data(), &dstSize));

    // Unsupported properties byte (lc/lp/pb out of range): sizes unchanged.
    std::vector<uint8_t> badProps = packed;
    badProps[0] = 0xFF;
    srcSize = badProps.size();
    dstSize = out.size();
    EXPECT_FALSE(h.d->Decompress(badProps.data(), &srcSize, out.data(), &dstSize));
    EXPECT_EQ(srcSize, badProps.size());
    EXPECT_EQ(dstSize, out.size());

    // A truncated stream cannot fill the destination.
    srcSize = packed.size() / 3;
    dstSize = out.size();
    EXPECT_FALSE(h.d->Decompress(packed.data(), &srcSize, out.data(), &dstSize));

    // A whole stream with its end mark that is shorter than the size asked for: 1,000 of
    // 2,000 bytes is a failure, not a success with a short count.
    {
        const std::vector<uint8_t> small = SampleData(1000);
        const std::vector<uint8_t> marked = LzmaCompress(small, true);
        std::vector<uint8_t> twice(2000);
        srcSize = marked.size();
        dstSize = twice.size();
        EXPECT_FALSE(h.d->Decompress(marked.data(), &srcSize, twice.data(), &dstSize));
        EXPECT_EQ(dstSize, twice.size());
    }

    // The other way: a stream asked for fewer bytes than it holds (a block table stating less
    // than its block) fails too, with its end mark or without, rather than answering a prefix.
    for (bool endMark : {false, true})
    {
        SCOPED_TRACE(endMark);
        const std::vector<uint8_t> whole = LzmaCompress(src, endMark);
        for (size_t asked : {src.size() - 1, src.size() / 2, size_t(1)})
        {
            std::vector<uint8_t> part(asked);
            srcSize = whole.size();
            dstSize = part.size();
            EXPECT_FALSE(h.d->Decompress(whole.data(), &srcSize, part.data(), &dstSize)) << asked;
        }
    }

    // Damaged stream bytes: whatever the decoder makes of them, it stays inside the buffers.
    std::vector<uint8_t> damaged = packed;
    for (size_t i = 40; i < damaged.size(); i += 37)
        damaged[i] ^= 0x5A;
    srcSize = damaged.size();
    dstSize = out.size();
    if (h.d->Decompress(damaged.data(), &srcSize, out.data(), &dstSize))
    {
        EXPECT_LE(dstSize, out.size());
        EXPECT_LE(srcSize, damaged.size());
    }

    void* state = nullptr;
    ASSERT_TRUE(h.d->CreateStreamState(&state));
    srcSize = 4;
    dstSize = out.size();
    EXPECT_FALSE(h.d->DecompressStream(state, packed.data(), &srcSize, out.data(), &dstSize, kDecompressFinishAny));
    srcSize = badProps.size();
    dstSize = out.size();
    EXPECT_FALSE(h.d->DecompressStream(state, badProps.data(), &srcSize, out.data(), &dstSize, kDecompressFinishAny));
    EXPECT_FALSE(h.d->DecompressStream(nullptr, packed.data(), &srcSize, out.data(), &dstSize, kDecompressFinishAny));
    h.d->DestroyStreamState(state);
    h.d->DestroyStreamState(nullptr);
}

TEST(LzmaDecompressor, StreamInSmallPiecesMatchesOneCallDecode)
{
    const std::vector<uint8_t> src = SampleData(30000);
    const std::vector<uint8_t> packed = LzmaCompress(src, false);
    DecompressorHolder h(kCompressionLZMA);

    std::vector<uint8_t> whole(src.size());
    size_t srcSize = packed.size();
    size_t dstSize = whole.size();
    ASSERT_TRUE(h.d->Decompress(packed.data(), &srcSize, whole.data(), &dstSize));

    // Input pieces of several sizes (the first at least the header), output in bounded chunks.
    for (size_t piece : {size_t(5), size_t(7), size_t(64), size_t(1000)})
    {
        SCOPED_TRACE(piece);
        void* state = nullptr;
        ASSERT_TRUE(h.d->CreateStreamState(&state));
        std::vector<uint8_t> out;
        std::vector<uint8_t> chunk(333);
        size_t pos = 0;
        int guard = 0;
        while (out.size() < src.size() && guard++ < 100000)
        {
            const size_t available = std::min(piece, packed.size() - pos);
            size_t in = available;
            size_t produced = std::min(chunk.size(), src.size() - out.size());
            ASSERT_TRUE(h.d->DecompressStream(state, packed.data() + pos, &in, chunk.data(), &produced,
                                              kDecompressFinishAny));
            ASSERT_LE(in, available);
            pos += in;
            out.insert(out.end(), chunk.begin(), chunk.begin() + produced);
            if (in == 0 && produced == 0)
            {
                ASSERT_LT(pos, packed.size()) << "no progress with input left";
            }
        }
        EXPECT_EQ(out, whole);
        EXPECT_EQ(out, src);
        h.d->DestroyStreamState(state);
    }
}

TEST(LzmaDecompressor, CreateStreamStateResetsForANewHeader)
{
    const std::vector<uint8_t> first = SampleData(5000);
    std::vector<uint8_t> second = SampleData(7000);
    std::reverse(second.begin(), second.end());
    const std::vector<uint8_t> packedFirst = LzmaCompress(first, true);
    const std::vector<uint8_t> packedSecond = LzmaCompress(second, true);
    DecompressorHolder h(kCompressionLZMA);

    void* state = nullptr;
    ASSERT_TRUE(h.d->CreateStreamState(&state));
    void* const created = state;
    std::vector<uint8_t> out(first.size());
    size_t in = 100;
    size_t produced = out.size();
    ASSERT_TRUE(h.d->DecompressStream(state, packedFirst.data(), &in, out.data(), &produced, kDecompressFinishAny));
    EXPECT_EQ(in, 100u);

    // Reset in the middle of the first stream: the next call reads the second stream's header.
    ASSERT_TRUE(h.d->CreateStreamState(&state));
    EXPECT_EQ(state, created) << "the same state is reused";
    out.assign(second.size(), 0);
    in = packedSecond.size();
    produced = out.size();
    ASSERT_TRUE(h.d->DecompressStream(state, packedSecond.data(), &in, out.data(), &produced, kDecompressFinishEnd));
    EXPECT_EQ(produced, second.size());
    EXPECT_EQ(in, packedSecond.size());
    EXPECT_EQ(out, second);
    h.d->DestroyStreamState(state);
}

}  // namespace compression_tests_ns
