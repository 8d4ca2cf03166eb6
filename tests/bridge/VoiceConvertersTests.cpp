#include "bridge/VelmoraIOS.h"
#include "bridge/VoiceConverters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace voiceconverterstests
{
void PutBE64(std::string* out, int64_t v)
{
    for (int i = 7; i >= 0; --i)
        out->push_back(char((uint64_t(v) >> (8 * i)) & 0xff));
}

// "caff", version, flags, then desc/free/data chunks; the data body is the edit count plus
// the given samples.
std::string MakeCaf(const std::string& samples, int64_t descSize = 32, int64_t freeSize = 8, int64_t dataSize = -1)
{
    std::string caf = "caff";
    caf += std::string("\x00\x01\x00\x00", 4);
    caf += "desc";
    PutBE64(&caf, descSize);
    caf += std::string(descSize > 0 && descSize < 4096 ? size_t(descSize) : 0, '\x11');
    caf += "free";
    PutBE64(&caf, freeSize);
    caf += std::string(freeSize > 0 && freeSize < 4096 ? size_t(freeSize) : 0, '\0');
    caf += "data";
    PutBE64(&caf, dataSize == -1 ? int64_t(samples.size() + 4) : dataSize);
    caf += std::string("\x00\x00\x00\x00", 4); // edit count
    return caf + samples;
}

std::string Speech(size_t sampleCount)
{
    std::string bytes;
    for (size_t i = 0; i < sampleCount; ++i)
    {
        double t = double(i) / 8000.0;
        int16_t s = int16_t(6000.0 * std::sin(2 * M_PI * 220.0 * t) + 2000.0 * std::sin(2 * M_PI * 1330.0 * t));
        bytes.push_back(char(uint16_t(s) & 0xff));
        bytes.push_back(char(uint16_t(s) >> 8));
    }
    return bytes;
}

uint32_t LE32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

const uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(VoiceConverters, CaffHeadSizeAcceptsOnlyDescFreeDataWithPositiveSizes)
{
    std::string good = MakeCaf(Speech(10));
    EXPECT_EQ(8u + 12 + 32 + 12 + 8 + 12, velmoraios::CalcCaffHeadSize(Bytes(good), good.size()));

    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"not caff", "cafx" + good.substr(4)},
        {"zero desc size", MakeCaf(Speech(10), 0)},
        {"negative free size", MakeCaf(Speech(10), 32, -5)},
        {"huge desc size", MakeCaf(Speech(10), INT64_MAX)},
        {"zero data size", MakeCaf(Speech(10), 32, 8, 0)},
        {"cut inside chunk header", good.substr(0, 8 + 12 + 32 + 6)},
        {"cut before data chunk", good.substr(0, 8 + 12 + 32 + 12 + 8)},
        {"chunks out of order", [&] {
             std::string s = good;
             std::memcpy(&s[8], "free", 4);
             return s;
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(0u, velmoraios::CalcCaffHeadSize(Bytes(c.bytes), c.bytes.size())) << c.name;
}

TEST(VoiceConverters, CafToAmrFrameCounts)
{
    // The edit count's 4 bytes are read as the first two samples.
    std::string caf = MakeCaf(Speech(10000 - 2));
    std::string amr;
    ASSERT_TRUE(velmoraios::CafToAmr(Bytes(caf), caf.size(), &amr));
    EXPECT_EQ(6u + 62 * 32, amr.size());
    EXPECT_EQ(0, std::memcmp(amr.data(), "#!AMR\n", 6));
    for (size_t at = 6; at < amr.size(); at += 32)
        EXPECT_EQ(7, (uint8_t(amr[at]) >> 3) & 0x0f) << "frame at " << at;

    std::string shortCaf = MakeCaf(Speech(100));
    ASSERT_TRUE(velmoraios::CafToAmr(Bytes(shortCaf), shortCaf.size(), &amr));
    EXPECT_EQ(std::string("#!AMR\n"), amr);

    // Head only: nothing. The data size still claims the 4-byte edit count.
    std::string headOnly = MakeCaf(std::string());
    headOnly.resize(headOnly.size() - 4);
    EXPECT_FALSE(velmoraios::CafToAmr(Bytes(headOnly), headOnly.size(), &amr));
    EXPECT_FALSE(velmoraios::CafToAmr(nullptr, 0, &amr));
}

TEST(VoiceConverters, UnacceptedCafIsEncodedWhole)
{
    std::string notCaf = Speech(320); // 640 bytes: two frames
    std::string amr;
    ASSERT_TRUE(velmoraios::CafToAmr(Bytes(notCaf), notCaf.size(), &amr));
    EXPECT_EQ(6u + 2 * 32, amr.size());
}

TEST(VoiceConverters, ReadPCMFrameDataLayouts)
{
    uint8_t source[640];
    for (int i = 0; i < 640; ++i)
        source[i] = uint8_t(i * 7);
    short samples[160];
    EXPECT_EQ(160, velmoraios::ReadPCMFrameData(samples, source, 1, 8));
    EXPECT_EQ(short(int8_t(source[3]) * 128), samples[3]);
    EXPECT_EQ(320, velmoraios::ReadPCMFrameData(samples, source, 2, 8));
    EXPECT_EQ(short(int8_t(source[6]) * 128), samples[3]);
    EXPECT_EQ(320, velmoraios::ReadPCMFrameData(samples, source, 1, 16));
    EXPECT_EQ(short(source[6] | source[7] << 8), samples[3]);
    EXPECT_EQ(640, velmoraios::ReadPCMFrameData(samples, source, 2, 16));
    EXPECT_EQ(short(source[12] | source[13] << 8), samples[3]);
    EXPECT_EQ(0, velmoraios::ReadPCMFrameData(samples, source, 3, 16));
    EXPECT_EQ(0, velmoraios::ReadPCMFrameData(samples, source, 1, 24));
}

TEST(VoiceConverters, AmrToWaveHeaderAndRoundTrip)
{
    std::string caf = MakeCaf(Speech(160 * 25 - 2));
    std::string amr;
    ASSERT_TRUE(velmoraios::CafToAmr(Bytes(caf), caf.size(), &amr));
    ASSERT_EQ(6u + 25 * 32, amr.size());

    std::string one = amr.substr(0, 6 + 32);
    std::string wave;
    ASSERT_TRUE(velmoraios::AmrToWave(Bytes(one), one.size(), &wave));
    ASSERT_EQ(368u, wave.size());
    EXPECT_EQ("RIFF", wave.substr(0, 4));
    EXPECT_EQ(360u, LE32(wave, 4));
    EXPECT_EQ("WAVEfmt ", wave.substr(8, 8));
    EXPECT_EQ(20u, LE32(wave, 16));
    EXPECT_EQ(8000u, LE32(wave, 24));
    EXPECT_EQ(16000u, LE32(wave, 28));
    EXPECT_EQ("data", wave.substr(40, 4));
    EXPECT_EQ(320u, LE32(wave, 44));

    ASSERT_TRUE(velmoraios::AmrToWave(Bytes(amr), amr.size(), &wave));
    EXPECT_EQ(48u + 25 * 320, wave.size());
    // Speech survives the codec: the decoded signal is not silent.
    int64_t energy = 0;
    for (size_t at = 48 + 10 * 320; at < wave.size(); at += 2)
        energy += std::abs(int16_t(uint16_t(uint8_t(wave[at]) | uint8_t(wave[at + 1]) << 8)));
    EXPECT_GT(energy, 100000);
}

TEST(VoiceConverters, AmrToWaveBadInput)
{
    std::string caf = MakeCaf(Speech(160 * 4 - 2));
    std::string amr;
    ASSERT_TRUE(velmoraios::CafToAmr(Bytes(caf), caf.size(), &amr));
    std::string wave;

    // A cut last frame is ignored.
    std::string cut = amr.substr(0, amr.size() - 5);
    ASSERT_TRUE(velmoraios::AmrToWave(Bytes(cut), cut.size(), &wave));
    EXPECT_EQ(48u + 3 * 320, wave.size());

    // Bytes between frames are skipped until the first frame's header byte comes again.
    std::string gap = amr.substr(0, 6 + 32) + std::string("\x01\x02\x03", 3) + amr.substr(6 + 32);
    ASSERT_TRUE(velmoraios::AmrToWave(Bytes(gap), gap.size(), &wave));
    EXPECT_EQ(48u + 4 * 320, wave.size());

    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"short", "#!AM"},
        {"magic only", "#!AMR\n"},
        {"wrong magic", "#!AMX\n" + amr.substr(6)},
        {"frame type 8", "#!AMR\n" + std::string(1, char(8 << 3)) + std::string(40, '\0')},
        {"frame type 15", "#!AMR\n" + std::string(1, char(15 << 3 | 4)) + std::string(40, '\0')},
        {"first frame cut", amr.substr(0, 6 + 20)},
    };
    for (const Case& c : cases)
    {
        wave = "untouched";
        EXPECT_FALSE(velmoraios::AmrToWave(Bytes(c.bytes), c.bytes.size(), &wave)) << c.name;
        EXPECT_EQ("untouched", wave) << c.name;
    }
    EXPECT_EQ(12, velmoraios::caclAMRFrameSize(0 << 3));
    EXPECT_EQ(31, velmoraios::caclAMRFrameSize(7 << 3 | 0x84));
    EXPECT_EQ(0, velmoraios::caclAMRFrameSize(9 << 3));
}

TEST(VoiceConverters, CExportsReturnMallocBlocks)
{
    std::string caf = MakeCaf(Speech(160 * 3));
    size_t amrLength = 99;
    unsigned char* amr = ::CafToAmr(Bytes(caf), caf.size(), &amrLength);
    ASSERT_NE(nullptr, amr);
    EXPECT_EQ(6u + 3 * 32, amrLength);
    size_t waveLength = 0;
    unsigned char* wave = ::AmrToWave(amr, amrLength, &waveLength);
    ASSERT_NE(nullptr, wave);
    EXPECT_EQ(48u + 3 * 320, waveLength);
    std::free(wave);
    std::free(amr);
    size_t none = 5;
    EXPECT_EQ(nullptr, ::AmrToWave(Bytes(caf), caf.size(), &none));
    EXPECT_EQ(0u, none);
}
} // namespace voiceconverterstests
