#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/CityHash.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/Hash128.h"
#include "engine/core/utility/HexString.h"
#include "engine/core/utility/SpookyHash.h"
#include "engine/core/utility/XXHash.h"

namespace
{
// The deterministic message the reference vectors below were computed over.
std::vector<uint8_t> PatternBytes(size_t n, size_t offset = 0)
{
    std::vector<uint8_t> v(n + offset);
    for (size_t i = 0; i < n + offset; ++i)
        v[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
    return v;
}

struct SpookyVector
{
    size_t length;
    uint64_t h1, h2;         // seeds {0, 0}, message at offset 0
    uint64_t seeded1, seeded2; // seeds {0x0123456789abcdef, 0xfedcba9876543210}, message at offset 1
};

// Computed with the SpookyHash V2 reference implementation, covering the short routine (under
// 192 bytes, each remainder class) and the block routine (whole and partial 96-byte blocks).
const SpookyVector kSpookyVectors[] = {
    {0, 0x232706fc6bf50919ULL, 0x8b72ee65b4e851c7ULL, 0x9650bc819f542799ULL, 0xf0d126948b81e07fULL},
    {1, 0xc879fa09606842fcULL, 0x26c1f167a3f511b6ULL, 0x1b8986c0d74fa6a9ULL, 0x34aa7a16c5b4a763ULL},
    {3, 0x7827b8f45b77fdeeULL, 0x6f4d73dd805784f1ULL, 0xabc6c8ad353aaa5bULL, 0xe250800f88478c87ULL},
    {8, 0x040fa7e724a78cc2ULL, 0xc67fef030dff063eULL, 0x2485332f55c9d78bULL, 0xbc47cd3fa8a01379ULL},
    {12, 0xd2a1785a0adcb007ULL, 0x9b6576350166f917ULL, 0x24d00960acab116cULL, 0xd0f284f934f20159ULL},
    {15, 0xdedbd959cda2cc21ULL, 0x6939863b6480fe42ULL, 0x3960a88318111e25ULL, 0xeca4f8f0aa292f07ULL},
    {16, 0x20e6e04f54401cfcULL, 0xf0cf2550ab24caeeULL, 0xaf8cfcc3a84a071dULL, 0xe6514163311ecc31ULL},
    {31, 0x39996b108ad92102ULL, 0x369e4aadce485adaULL, 0x4a9db41142754cbdULL, 0x72c48718e195b1d7ULL},
    {32, 0xce8ddf15d11a2b4dULL, 0x0463466557062a56ULL, 0xc82efb63d9af8a30ULL, 0xc45ddc3e6a1509d1ULL},
    {33, 0x08683761f4e010b8ULL, 0x8a139ab8eaf3790eULL, 0x6d4df539e061b967ULL, 0xfe020d0805b84b47ULL},
    {63, 0xd94611d7af9bfdd2ULL, 0x59ba6d40229bb436ULL, 0xfe07027adb8528c5ULL, 0xbc52c48488b83274ULL},
    {64, 0xeb73c4fae2d5c0eaULL, 0x18ee52cb651c13b6ULL, 0xe68e10fb1a7ac50dULL, 0xf6cea291650a4593ULL},
    {100, 0x1cafeee771744b11ULL, 0x5b78fd92598496b6ULL, 0xc39e57a5d340660eULL, 0x3c472c34ffafa02bULL},
    {191, 0x4edbfff25a346108ULL, 0x4a3ca9da0b27f9daULL, 0xeefcc52e2f4c9126ULL, 0x2ff352b08bfba344ULL},
    {192, 0x8918ba2eebebfde9ULL, 0xc160aeaed337fcd3ULL, 0x1d79a48b22499caaULL, 0xbc11f0e54cfde72aULL},
    {193, 0x92ab6d979b2dcdc8ULL, 0xadc440e17380bda2ULL, 0xdb9dc2d3d6e746ccULL, 0x83a4c2ccce17d8c2ULL},
    {287, 0x41a4a78b6dcc7e0cULL, 0x0063c8a8c932ad3eULL, 0xc0ac0567b15fe731ULL, 0xc51591d675602dc9ULL},
    {288, 0xaa00415dc387c1eaULL, 0x1927faf63b17196fULL, 0xa9df86754a34f383ULL, 0x75f5766dc89ce4dfULL},
    {500, 0x13040f6ebbffc5c4ULL, 0xc41dcec8f1841637ULL, 0x12516ccbbb49778fULL, 0x73c33e7389255076ULL},
    {1000, 0x4d077add1522401cULL, 0xb835b9fbe0ee402dULL, 0x90b7c7628322cd04ULL, 0x778fba419c78685bULL},
    {1199, 0x0cb7c2693230d668ULL, 0x1f9226ee8075c18cULL, 0xf2265f3cea346bcaULL, 0x8d8ad2f2aaa6dbf7ULL},
};
} // namespace

TEST(SpookyHash, MatchesReferenceVectorsForShortAndLongMessages)
{
    const std::vector<uint8_t> data = PatternBytes(1200, 1);
    for (const SpookyVector& v : kSpookyVectors)
    {
        SCOPED_TRACE(v.length);
        uint64_t h1 = 0, h2 = 0;
        SpookyHash::Hash128(data.data(), v.length, &h1, &h2);
        EXPECT_EQ(h1, v.h1);
        EXPECT_EQ(h2, v.h2);

        // Seeded, and read from an odd address.
        uint64_t s1 = 0x0123456789abcdefULL, s2 = 0xfedcba9876543210ULL;
        SpookyHash::Hash128(data.data() + 1, v.length, &s1, &s2);
        EXPECT_EQ(s1, v.seeded1);
        EXPECT_EQ(s2, v.seeded2);
    }
}

TEST(SpookyHash, Hash32MatchesPublishedValuesOfTheReferenceTest)
{
    // The reference test hashes the bytes i + 128 for growing lengths with seed 0.
    uint8_t buf[8];
    for (int i = 0; i < 8; ++i)
        buf[i] = static_cast<uint8_t>(i + 128);
    const uint32_t expected[8] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf,
                                  0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SpookyHash::Hash32(buf, i, 0), expected[i]) << i;
}

TEST(Hash128, PiecesChainTheRunningWordsAsSeeds)
{
    Hash128 empty = ComputeHash128("", 0);
    EXPECT_EQ(empty.hashData.u64[0], 0x232706fc6bf50919ULL);
    EXPECT_EQ(empty.hashData.u64[1], 0x8b72ee65b4e851c7ULL);

    Hash128 pieces;
    pieces.Append("ab", 2);
    pieces.Append("c", 1);
    const Hash128 whole = ComputeHash128("abc", 3);
    EXPECT_NE(pieces, whole);

    // The second piece is seeded with the first piece's result.
    uint64_t h1 = 0, h2 = 0;
    SpookyHash::Hash128("ab", 2, &h1, &h2);
    SpookyHash::Hash128("c", 1, &h1, &h2);
    EXPECT_EQ(pieces, Hash128(h1, h2));
}

TEST(Hash128, HashCodeIsTheXorOfTheFourWords)
{
    const Hash128 h(0x11111111u, 0x22222222u, 0x44444444u, 0x88888888u);
    EXPECT_EQ(Hash128ToHashCode(h), 0xFFFFFFFFu);
    EXPECT_EQ(Hash128ToHashCode(Hash128(5u, 5u, 7u, 0u)), 7u);
}

TEST(Hash128, TextIsTwoDigitsPerByteInMemoryOrder)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.hashData.bytes[i] = static_cast<uint8_t>(i * 17);
    char text[33] = {};
    Hash128ToChars(h, text);
    EXPECT_STREQ(text, "00112233445566778899aabbccddeeff");

    // The scripting form lays each word out little-endian: (1, 0, 0, 0) prints 01 then zeros.
    Hash128ToCharsFromWords(1, 0, 0, 0, text);
    EXPECT_STREQ(text, "01000000000000000000000000000000");
    Hash128ToCharsFromWords(0x12345678u, 0, 0, 0xA0B0C0D0u, text);
    EXPECT_STREQ(text, "785634120000000000000000d0c0b0a0");
}

TEST(CityHash64, MatchesVersion11ForEveryLengthClass)
{
    // Computed with an independent CityHash 1.1 implementation over PatternBytes.
    const struct
    {
        size_t length;
        uint64_t hash;
    } vectors[] = {
        {0, 0x9ae16a3b2f90404fULL},   {1, 0x57821efdee1b7472ULL},   {2, 0xb09f4e41bd9664ddULL},
        {3, 0xbeedf37b20babe01ULL},   {4, 0x78e5c39592d63067ULL},   {7, 0x04dd505220c44e7eULL},
        {8, 0xc19f34cbc54f4865ULL},   {9, 0x80aee4d0d63a7ecaULL},   {15, 0x390ab3fd476b7830ULL},
        {16, 0x08b48f7ec30e084eULL},  {17, 0xe8255d05f537d5f5ULL},  {31, 0x27c23ea18dbddfc4ULL},
        {32, 0xeff8e4a51615d6dfULL},  {33, 0xae01ad7aafc8f9d0ULL},  {63, 0x815e60fd3a645a96ULL},
        {64, 0x4bc22968f81c207eULL},  {65, 0xa85db1d278c7ac66ULL},  {100, 0x237f36c1e03a15d9ULL},
        {127, 0x92754ecffe772377ULL}, {128, 0xaad7cf44dc004b0cULL}, {129, 0x9e58deaaa50a6a1aULL},
        {200, 0x88b41254c3e9901aULL}, {1000, 0x984a7e937a0d04f5ULL},
    };
    const std::vector<uint8_t> data = PatternBytes(1000, 3);
    for (const auto& v : vectors)
    {
        EXPECT_EQ(CityHash64(data.data(), v.length), v.hash) << v.length;
        // Unaligned reads give the same hash.
        std::vector<uint8_t> shifted(data.begin(), data.begin() + v.length);
        shifted.insert(shifted.begin(), 3, 0xEE);
        EXPECT_EQ(CityHash64(shifted.data() + 3, v.length), v.hash) << v.length;
    }
    EXPECT_EQ(CityHash64("hello world", 11), 0x588fb7478bd6b01bULL);
    const uint8_t zeros[12] = {};
    EXPECT_EQ(CityHash64(zeros, 12), 0x42f81f1554e61bb1ULL);
}

TEST(XXHash32, EngineSeedAndUnalignedInput)
{
    EXPECT_EQ(kXXHashStringSeed, 2402751819u);
    // Published xxHash32 values.
    EXPECT_EQ(ComputeXXHash32("", 0, 0), 0x02CC5D05u);
    EXPECT_EQ(ComputeXXHash32("abc", 3, 0), 0x32D153FFu);
    EXPECT_EQ(ComputeXXHash32("", 0, kXXHashStringSeed), 0x2A9A86B7u);

    // Aligned and unaligned copies of a message longer than one 16-byte stripe agree.
    alignas(16) uint8_t aligned[80];
    alignas(16) uint8_t unaligned[81];
    for (int i = 0; i < 80; ++i)
        aligned[i] = unaligned[i + 1] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 79u, 80u})
        EXPECT_EQ(ComputeXXHash32(aligned, n, kXXHashStringSeed), ComputeXXHash32(unaligned + 1, n, kXXHashStringSeed))
            << n;

    // Chaining parts feeds one result as the next seed.
    const uint32_t first = ComputeXXHash32("key", 3, kXXHashStringSeed);
    EXPECT_NE(ComputeXXHash32("part", 4, first), ComputeXXHash32("part", 4, kXXHashStringSeed));
}

TEST(CRC32, StandardCheckValueAndIncrementalUpdates)
{
    const char* text = "123456789";
    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), text, 9)), 0xCBF43926u);

    uint32_t crc = CRC32Begin();
    for (int i = 0; i < 9; ++i)
        crc = CRC32Update(crc, text + i, 1);
    EXPECT_EQ(CRC32End(crc), 0xCBF43926u);

    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), "", 0)), 0u);
    // Update applies no inversion of its own: one table step on 0xFFFFFFFF for the byte 0x00.
    EXPECT_EQ(CRC32Update(0xFFFFFFFFu, "\0", 1), 0x2DFD1072u);
}

TEST(GUID, TextWritesEachWordLowNibbleFirst)
{
    char text[33] = {};
    GUIDToChars(GUID(0x12345678u, 0, 0, 0), text);
    EXPECT_STREQ(text, "87654321000000000000000000000000");
    GUIDToChars(GUID(), text);
    EXPECT_STREQ(text, "00000000000000000000000000000000");
    GUIDToChars(GUID(0, 0xABCDEF01u, 0, 0xF), text);
    EXPECT_STREQ(text, "0000000010fedcba00000000f0000000");
    EXPECT_FALSE(GUID().IsValid());
    EXPECT_TRUE(GUID(0, 0, 0, 1).IsValid());
}

TEST(HexString, BytesRoundTripAndDigitsOfEitherCase)
{
    const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xAB, 0xFF};
    char text[11];
    std::memset(text, '#', sizeof(text));
    BytesToHexString(bytes, 5, text);
    EXPECT_EQ(std::string(text, 10), "007f80abff");
    EXPECT_EQ(text[10], '#') << "no terminator is written";

    uint8_t back[5] = {};
    HexStringToBytes("007F80aBfF", 5, back);
    EXPECT_EQ(0, std::memcmp(back, bytes, 5));
}

TEST(HashText, EngineStringFormsUseLabelString)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.hashData.bytes[i] = static_cast<uint8_t>(0xF0 + i);
    const core::string text = Hash128ToString(h);
    EXPECT_EQ(text, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(text.get_memory_label(), kMemString);
    EXPECT_EQ(Hash128ToStringFromWords(1, 0, 0, 0), "01000000000000000000000000000000");
    // The word form of a hash's own words is its byte form (little-endian memory).
    EXPECT_EQ(Hash128ToStringFromWords(h.hashData.u32[0], h.hashData.u32[1], h.hashData.u32[2], h.hashData.u32[3]),
              text);

    EXPECT_EQ(GUIDToString(GUID(0x12345678u, 0, 0, 0)), "87654321000000000000000000000000");
    EXPECT_EQ(GUIDToString(GUID()), "00000000000000000000000000000000");
    EXPECT_EQ(GUIDToString(GUID()).size(), 32u);
}
