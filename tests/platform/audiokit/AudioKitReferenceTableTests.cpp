// Real files made by the ffmpeg and sox programs, played by the kit (its default resampler, as a
// game runs it) on its 48 kHz stereo output decompressed on load, streamed and as a compressed
// sample in memory, against ffmpeg's own decode of the same file folded to stereo at 48 kHz
// (`ffmpeg -i file -ac 2 -ar 48000`): every channel's tone at its pitch within 0.5 % and its
// level on each side within 0.5 dB (1 dB for MP3, whose decoder is not the reference's; a mono
// file whole on both sides, the kit's rule, where the reference gives -3 dB), no gap longer than
// the reference's, the start and length within one block.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/ReferenceSound.h"

namespace audiokitreferencetabletests
{
using namespace audiokittest;
using referencesound::kToneLevel;

const int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
const int kMp3Rates[] = {8000, 11025, 22050, 44100, 48000}; // of these, what MPEG audio has

enum class Maker
{
    FfmpegVorbis,   // libvorbis through ffmpeg: its layouts in Vorbis order
    SoxVorbis,      // sox: the channels as written, read in Vorbis order
    ChainedVorbis,  // two ffmpeg links of one shape, one after the other (`cat a.ogg b.ogg`)
    FfmpegWav,      // 16-bit PCM; WAVE_FORMAT_EXTENSIBLE with the layout's channel mask past stereo
    SoxWav,         // 16-bit PCM; WAVE_FORMAT_EXTENSIBLE with the count's mask past stereo
    SoxFloatWav,    // 32-bit float of no mask: read by its count
    FfmpegWav24,    // 24-bit PCM (WAVE_FORMAT_EXTENSIBLE past stereo)
    SoxWav8,        // 8-bit unsigned PCM
    FfmpegWavS32,   // 32-bit integer PCM
    FfmpegWavFewerMask, // 16-bit WAVE_FORMAT_EXTENSIBLE whose mask names one speaker fewer than its channels
    FfmpegWavMoreMask,  // ... one speaker more
    ThreeLinkVorbis,    // three ffmpeg links of one shape
    SmallLastPageVorbis, // ffmpeg's pages of 0.245 s: a last page of 0.02 s
    FfmpegMp3,      // libmp3lame through ffmpeg, with its LAME/Xing header (delay and padding)
    SoxMp3,         // libmp3lame through sox
};

struct Row
{
    Maker maker;
    int rate;
    const char* layout; // ffmpeg's name of the raw input's layout
    int channels;
};

const char* MakerName(Maker maker)
{
    switch (maker)
    {
    case Maker::FfmpegVorbis: return "ffmpeg Ogg Vorbis";
    case Maker::SoxVorbis: return "sox Ogg Vorbis";
    case Maker::ChainedVorbis: return "chained ffmpeg Ogg Vorbis";
    case Maker::FfmpegWav: return "ffmpeg WAV";
    case Maker::SoxWav: return "sox WAV";
    case Maker::SoxFloatWav: return "sox float WAV";
    case Maker::FfmpegWav24: return "ffmpeg 24-bit WAV";
    case Maker::SoxWav8: return "sox 8-bit WAV";
    case Maker::FfmpegWavS32: return "ffmpeg 32-bit integer WAV";
    case Maker::FfmpegWavFewerMask: return "ffmpeg WAV, a mask of a speaker fewer";
    case Maker::FfmpegWavMoreMask: return "ffmpeg WAV, a mask of a speaker more";
    case Maker::ThreeLinkVorbis: return "three-link ffmpeg Ogg Vorbis";
    case Maker::SmallLastPageVorbis: return "ffmpeg Ogg Vorbis of a small last page";
    case Maker::FfmpegMp3: return "ffmpeg MP3";
    case Maker::SoxMp3: return "sox MP3";
    }
    return "?";
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The file's command lines: the raw tones (f32le, `channels` at `rate`) into `path`.
std::vector<std::string> MakeCommands(const Row& row, const std::string& raw, const std::string& path)
{
    const std::string rate = std::to_string(row.rate), channels = std::to_string(row.channels);
    const std::string ffmpegIn = "ffmpeg -nostdin -v error -y -f f32le -ar " + rate + " -ch_layout '" + row.layout +
                                 "' -i " + Quoted(raw) + " ";
    const std::string soxIn = "sox -V1 -t f32 -r " + rate + " -c " + channels + " " + Quoted(raw) + " ";
    switch (row.maker)
    {
    case Maker::FfmpegVorbis: return {ffmpegIn + "-c:a libvorbis -q:a 6 " + Quoted(path)};
    case Maker::SoxVorbis: return {soxIn + "-C 6 " + Quoted(path)};
    case Maker::ChainedVorbis:
        return {ffmpegIn + "-c:a libvorbis -q:a 6 -serial_offset 11 " + Quoted(path + ".1.ogg"),
                ffmpegIn + "-c:a libvorbis -q:a 6 -serial_offset 23 " + Quoted(path + ".2.ogg"),
                "cat " + Quoted(path + ".1.ogg") + " " + Quoted(path + ".2.ogg") + " > " + Quoted(path)};
    case Maker::FfmpegWav: return {ffmpegIn + "-c:a pcm_s16le " + Quoted(path)};
    case Maker::FfmpegWavFewerMask:
    case Maker::FfmpegWavMoreMask:
    {
        static const unsigned masks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
        unsigned mask = masks[row.channels - 1];
        mask = row.maker == Maker::FfmpegWavMoreMask ? mask | 0x800u : mask & ~(1u << (31 - __builtin_clz(mask)));
        char bytes[64];
        std::snprintf(bytes, sizeof(bytes), "\\%03o\\%03o\\000\\000", mask & 0xFF, (mask >> 8) & 0xFF);
        return {ffmpegIn + "-c:a pcm_s16le " + Quoted(path),
                "printf '" + std::string(bytes) + "' | dd of=" + Quoted(path) + " bs=1 seek=40 conv=notrunc 2>/dev/null"};
    }
    case Maker::ThreeLinkVorbis:
        return {ffmpegIn + "-c:a libvorbis -q:a 6 -serial_offset 11 " + Quoted(path + ".1.ogg"),
                ffmpegIn + "-c:a libvorbis -q:a 6 -serial_offset 23 " + Quoted(path + ".2.ogg"),
                ffmpegIn + "-c:a libvorbis -q:a 6 -serial_offset 37 " + Quoted(path + ".3.ogg"),
                "cat " + Quoted(path + ".1.ogg") + " " + Quoted(path + ".2.ogg") + " " + Quoted(path + ".3.ogg") + " > " + Quoted(path)};
    case Maker::SmallLastPageVorbis: return {ffmpegIn + "-c:a libvorbis -q:a 6 -page_duration 245000 " + Quoted(path)};
    case Maker::SoxWav: return {soxIn + "-b 16 -e signed-integer " + Quoted(path)};
    case Maker::SoxFloatWav: return {soxIn + "-b 32 -e floating-point " + Quoted(path)};
    case Maker::FfmpegWav24: return {ffmpegIn + "-c:a pcm_s24le " + Quoted(path)};
    case Maker::SoxWav8: return {soxIn + "-b 8 -e unsigned-integer " + Quoted(path)};
    case Maker::FfmpegWavS32: return {ffmpegIn + "-c:a pcm_s32le " + Quoted(path)};
    case Maker::FfmpegMp3: return {ffmpegIn + "-c:a libmp3lame -b:a 128k " + Quoted(path)};
    case Maker::SoxMp3: return {soxIn + "-C 128 " + Quoted(path)};
    }
    return {};
}

const char* Extension(Maker maker)
{
    switch (maker)
    {
    case Maker::FfmpegVorbis:
    case Maker::SoxVorbis:
    case Maker::ChainedVorbis:
    case Maker::ThreeLinkVorbis:
    case Maker::SmallLastPageVorbis: return ".ogg";
    case Maker::FfmpegMp3:
    case Maker::SoxMp3: return ".mp3";
    default: return ".wav";
    }
}

// The layouts by count as ffmpeg names them (the raw input of ffmpeg's makers; its libvorbis
// writes them in Vorbis order).
const char* CountLayout(int channels)
{
    static const char* const names[] = {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
    return names[channels - 1];
}

// Every layout of `layouts` and every rate of `rates` in a covering walk, not the full product
// (some 400 files, two to four processes each, several times the table's time for no path the
// walk misses: the rate only reaches the resampler and the decoder's rate, the layout only the
// channel order and mix): layout i at rate i, and with `twice` at rate i + 3 as well (mod the
// rates), so each layout is made at one or two rates and each rate carries at least one.
void AddCovering(std::vector<Row>& rows, Maker maker, const std::vector<std::pair<const char*, int>>& layouts,
                 const std::vector<int>& rates, bool twice)
{
    for (size_t i = 0; i < std::max(layouts.size(), rates.size()); ++i)
        for (const size_t step : {size_t(0), size_t(3)})
            if (step == 0 || twice)
            {
                const auto& layout = layouts[i % layouts.size()];
                rows.push_back({maker, rates[(i + step) % rates.size()], layout.first, layout.second});
            }
}

std::vector<std::pair<const char*, int>> CountLayouts()
{
    std::vector<std::pair<const char*, int>> layouts;
    for (int channels = 1; channels <= 8; ++channels)
        layouts.emplace_back(CountLayout(channels), channels);
    return layouts;
}

// The WAV masks ffmpeg writes (its layout names).
std::vector<std::pair<const char*, int>> WavMaskLayouts()
{
    return {{"mono", 1},      {"stereo", 2},       {"2.1", 3},    {"3.0", 3},         {"3.0(back)", 3},
            {"3.1", 4},       {"4.0", 4},          {"quad", 4},   {"quad(side)", 4},  {"5.0", 5},
            {"5.0(side)", 5}, {"5.1", 6},          {"5.1(side)", 6}, {"6.0", 6},      {"hexagonal", 6},
            {"6.1", 7},       {"7.0", 7},          {"7.1", 8}};
}

struct Mode
{
    const char* name;
    FMOD_MODE mode;
    bool fromMemory;
};
const Mode kModes[] = {
    {"decompressed on load", FMOD_DEFAULT, false},
    {"streamed", FMOD_CREATESTREAM, false},
    {"compressed in memory", FMOD_CREATECOMPRESSEDSAMPLE, true},
};

// A system made as the engine's audio manager makes one: the software format read back and set
// again with its rate and resampler, on the non-real-time output (stereo, or `outputChannels`).
FMOD::System* CreateSystemAsTheEngineDoes(int outputChannels = 0)
{
    FMOD::System* system = nullptr;
    if (FMOD::System_Create(&system) != FMOD_OK)
        return nullptr;
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    int rate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
    system->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler, nullptr);
    system->setSoftwareFormat(48000, format, outputChannels, 8, resampler);
    if (system->init(64, 0, nullptr) != FMOD_OK)
    {
        system->release();
        return nullptr;
    }
    return system;
}

// Plays the file through the kit in `mode` on the 48 kHz output for `frames`.
std::vector<float> PlayThroughKit(const std::string& path, const Mode& mode, unsigned frames, unsigned* block,
                                  int outputChannels = 2)
{
    // The kit as a game runs it: its default resampler.
    FMOD::System* system = CreateSystemAsTheEngineDoes(outputChannels);
    if (system == nullptr)
        return {};
    int blocks = 0;
    system->getDSPBufferSize(block, &blocks);
    FMOD::Sound* sound = nullptr;
    std::vector<uint8_t> bytes;
    if (mode.fromMemory)
    {
        bytes = referencesound::ReadBytes(path);
        sound = SoundFromBytes(system, bytes, mode.mode);
    }
    else if (system->createSound(path.c_str(), mode.mode, nullptr, &sound) != FMOD_OK)
        sound = nullptr;
    std::vector<float> out;
    FMOD::Channel* channel = nullptr;
    if (sound != nullptr && system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel) == FMOD_OK)
    {
        out.assign(size_t(frames) * size_t(outputChannels), 0.0f);
        system->mixOutput(out.data(), frames);
    }
    if (sound != nullptr)
        sound->release();
    system->release();
    return out;
}

// Whether a WAV file states no layout for its channels, read from its format chunk as the kit
// reads it: no WAVE_FORMAT_EXTENSIBLE, or a mask that does not name one speaker a channel (sox
// writes a mask of 0 for 3, 5 and 7 channels and for every float file).
bool StatesNoLayout(const std::vector<uint8_t>& bytes, int channels)
{
    auto le = [&](size_t at, int size) {
        uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = v << 8 | bytes[at + size_t(i)];
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((le(at + 4, 4) + 1) & ~1u))
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0)
            return !(le(at + 4, 4) >= 40 && at + 8 + 24 <= bytes.size() && le(at + 8, 2) == 0xFFFE &&
                     std::popcount(le(at + 8 + 20, 4) & 0x3FFFFu) == channels);
    return true;
}

void RunRows(const std::vector<Row>& rows, int outputChannels = 2)
{
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(testing::Message() << MakerName(row.maker) << ", " << row.layout << " (" << row.channels
                                        << " channels) at " << row.rate << " Hz");
        // One second of tones, one a channel.
        const std::string raw = folder.File("tones" + std::to_string(r) + ".f32");
        const std::string path = folder.File("file" + std::to_string(r) + Extension(row.maker));
        ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::Tones(row.channels, row.rate, row.rate)));
        std::string failure;
        for (const std::string& command : MakeCommands(row, raw, path))
            ASSERT_TRUE(referencesound::Run(command, &failure)) << failure;
        // A WAV stating no layout (no mask, or a mask of 0, as sox writes 3, 5 and 7 channels and
        // every float file) the kit reads by its count's layout, as every reader of the tree does
        // (3.0 for three channels, quad for four); ffmpeg guesses 2.1 and 4.0 there, dropping or
        // moving a channel. Its reference is ffmpeg's decode with the count's layout stated.
        const bool maskless = row.channels > 2 && StatesNoLayout(referencesound::ReadBytes(path), row.channels);
        std::string stated;
        if (maskless)
        {
            stated = "channelmap=map=0";
            for (int c = 1; c < row.channels; ++c)
                stated += "|" + std::to_string(c);
            stated += std::string(":channel_layout=") + CountLayout(row.channels);
        }
        const std::vector<float> reference = referencesound::ReferenceDecode(path, outputChannels, 48000, stated,
                                                                             maskless ? "-guess_layout_max 0" : "");
        ASSERT_FALSE(reference.empty()) << "ffmpeg cannot decode " << path;
        referencesound::Expectation e;
        e.channels = outputChannels;
        e.toneCount = row.channels;
        // A chain's two links are heard one after the other.
        const unsigned links = row.maker == Maker::ChainedVorbis ? 2 : row.maker == Maker::ThreeLinkVorbis ? 3 : 1;
        e.toneFrames = 48000 * links;
        e.fixedLevel = row.channels == 1 ? double(kToneLevel) : 0.0;
        // Ogg and WAV decode sample for sample as the reference's, and the kit's sinc resamples
        // these tones within 0.14 dB of ffmpeg's: a speaker's weight 0.6 dB off is a fault. An
        // MP3 decoder differs from ffmpeg's by up to 0.45 dB here.
        if (Extension(row.maker) != std::string(".mp3"))
            e.levelTolerance = 0.5;
        referencesound::Measures theirs = referencesound::Measure(reference, e);
        // An Ogg file's start and length are sox's (libvorbisfile's, as its granule positions
        // state): ffmpeg's Ogg reader plays 192 to 256 frames of a link past its stated end when
        // the link's audio is one page or another link follows (1,500 frames at 48 kHz of an
        // 8 kHz file, more than a block).
        if (Extension(row.maker) == std::string(".ogg"))
        {
            referencesound::Expectation mono = e;
            mono.channels = 1;
            mono.toneCount = 0;
            // sox stops at a chain's first link at some rates: a chain's are its links' one
            // after the other.
            const bool chained = links > 1;
            const std::vector<float> first = referencesound::SoxDecode(chained ? path + ".1.ogg" : path, 1, 48000);
            ASSERT_FALSE(first.empty()) << "sox cannot decode " << path;
            theirs.span = referencesound::Measure(first, mono).span;
            size_t before = first.size();
            for (unsigned link = 2; link <= links; ++link)
            {
                const std::vector<float> next = referencesound::SoxDecode(path + "." + std::to_string(link) + ".ogg", 1, 48000);
                ASSERT_FALSE(next.empty()) << "sox cannot decode " << path;
                theirs.span.last = before + referencesound::Measure(next, mono).span.last;
                before += next.size();
            }
        }
        for (const Mode& mode : kModes)
        {
            SCOPED_TRACE(mode.name);
            const std::vector<float> heard = PlayThroughKit(path, mode, 48000 * links + 24000, &e.block, outputChannels);
            ASSERT_FALSE(heard.empty()) << "the kit did not play " << path;
            referencesound::ExpectAsReference(heard, theirs, e);
        }
    }
}

TEST(AudioKitReferenceTable, OggVorbisOfEveryLayoutAndRateMadeByFfmpegAndSoxPlaysAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    std::vector<Row> rows;
    const std::vector<int> rates(std::begin(kRates), std::end(kRates));
    AddCovering(rows, Maker::FfmpegVorbis, CountLayouts(), rates, true);
    AddCovering(rows, Maker::SoxVorbis, CountLayouts(), rates, false);
    AddCovering(rows, Maker::ChainedVorbis, CountLayouts(), rates, false);
    // Rates between the table's that real files have.
    for (const auto& [rate, channels] : {std::pair{12000, 2}, std::pair{16000, 6}, std::pair{32000, 1}, std::pair{88200, 8}})
        rows.push_back({Maker::FfmpegVorbis, rate, CountLayout(channels), channels});
    RunRows(rows);
}

TEST(AudioKitReferenceTable, WavOfEveryMaskAndRateMadeByFfmpegAndSoxPlaysAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    std::vector<Row> rows;
    const std::vector<int> rates(std::begin(kRates), std::end(kRates));
    AddCovering(rows, Maker::FfmpegWav, WavMaskLayouts(), rates, false);
    AddCovering(rows, Maker::SoxWav, CountLayouts(), rates, false);
    AddCovering(rows, Maker::SoxFloatWav, CountLayouts(), rates, false);
    // Other sample formats of real files: 24 and 32-bit integers, 8-bit unsigned.
    for (const Maker maker : {Maker::FfmpegWav24, Maker::SoxWav8, Maker::FfmpegWavS32})
        for (const auto& [rate, channels] : {std::pair{8000, 1}, std::pair{44100, 2}, std::pair{96000, 6}})
            rows.push_back({maker, rate, CountLayout(channels), channels});
    RunRows(rows);
}

// The same files on a 5.1 output, against ffmpeg's decode into 5.1 (`-ac 6`): each speaker of
// the file in its place (the output's channels in the layout's bit order, the reference's), a
// quad or 7.1 file's surrounds folded as the reference folds them. Every layout past stereo at
// one rate each (the rate's path is the stereo rows').
TEST(AudioKitReferenceTable, OggVorbisAndWavOnAFivePointOneOutputPlayAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    std::vector<Row> rows;
    for (int channels = 2; channels <= 8; ++channels)
    {
        rows.push_back({Maker::FfmpegVorbis, kRates[size_t(channels) % std::size(kRates)], CountLayout(channels), channels});
        rows.push_back({Maker::FfmpegWav, kRates[size_t(channels + 3) % std::size(kRates)], CountLayout(channels), channels});
    }
    RunRows(rows, 6);
}

// MP3 files carry the encoder's delay and padding, and a LAME/Xing header stating both: the
// reference trims them, and so must the kit (length within one block, no leading or trailing
// silence past the reference's).
TEST(AudioKitReferenceTable, Mp3OfEveryRateMadeByFfmpegAndSoxPlaysAsTheReferenceGaplessly)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    std::vector<Row> rows;
    // Every rate in mono and stereo from ffmpeg; sox's at every rate, mono and stereo in turn.
    for (const int rate : kMp3Rates)
        for (const int channels : {1, 2})
            rows.push_back({Maker::FfmpegMp3, rate, CountLayout(channels), channels});
    for (size_t i = 0; i < std::size(kMp3Rates); ++i)
        rows.push_back({Maker::SoxMp3, kMp3Rates[i], CountLayout(1 + int(i % 2)), 1 + int(i % 2)});
    // The MPEG-2 rates between them.
    for (const auto& [rate, channels] : {std::pair{12000, 1}, std::pair{16000, 2}, std::pair{24000, 1}, std::pair{32000, 2}})
        rows.push_back({Maker::FfmpegMp3, rate, CountLayout(channels), channels});
    RunRows(rows);
}
// Files one step aside of the tables: 8 and 24-bit WAV of odd counts at odd rates (sox's 8-bit
// 3.0 states no layout, read by its count), WAV masks naming a speaker fewer or more than the
// channels (read by the count, as ffmpeg's reader too leaves them unstated), three links of a
// chain, a last page of 0.02 s.
TEST(AudioKitReferenceTable, FilesOneStepAsideOfTheTablesPlayAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    std::vector<Row> rows;
    for (const auto& [rate, channels] : {std::pair{11025, 3}, std::pair{22050, 5}, std::pair{192000, 7}, std::pair{12000, 8}})
        for (const Maker maker : {Maker::FfmpegWav24, Maker::SoxWav8, Maker::FfmpegWavFewerMask, Maker::FfmpegWavMoreMask, Maker::ThreeLinkVorbis, Maker::SmallLastPageVorbis})
            rows.push_back({maker, rate, CountLayout(channels), channels});
    for (const auto& [rate, channels] : {std::pair{8000, 1}, std::pair{44100, 2}, std::pair{96000, 6}})
        for (const Maker maker : {Maker::ThreeLinkVorbis, Maker::SmallLastPageVorbis})
            rows.push_back({maker, rate, CountLayout(channels), channels});
    RunRows(rows);
}
} // namespace audiokitreferencetabletests

namespace audiokitreferencetabletests
{

// Sounds at rates below the output's with tones high in their band, played by voices as the
// engine sets the kit up (the kit's default resampler): each tone at the level ffmpeg's
// resampling (`-ar 48000`) and sox's (`rate`) give it, flat there, within 1 dB, and at its pitch.
// The default is OpenAL's 23rd-order sinc, within 1 dB of the references up to a quarter of the
// sound's rate (the rows' upper tones); above it droops by the rate's ratio to the output's, at
// 0.34 of the rate from 0.4 dB (11.025 and 44.1 kHz) to 1.7 dB (22.05 kHz), where the
// references are still flat. Linear interpolation, the default before, was 1.2 dB down at
// 1.4 kHz of an 8 kHz sound and 4.9 dB at 2.8 kHz.
TEST(AudioKitReferenceTable, VoicesResampledByDefaultKeepTheirBandAsTheReferenceResamplers)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    const struct
    {
        int rate;
        std::vector<double> hz; // a tone a channel
    } rows[] = {
        {8000, {kToneStep * 12, kToneStep * 17}},   // 1.4 and 2.0 kHz
        {11025, {kToneStep * 12, kToneStep * 23}},  // 1.4 and 2.7 kHz
        {22050, {kToneStep * 24, kToneStep * 45}},  // 2.8 and 5.3 kHz
        {32000, {kToneStep * 50, kToneStep * 68}},  // 5.9 and 8.0 kHz
        {44100, {kToneStep * 64, kToneStep * 93}},  // 7.5 and 10.9 kHz
    };
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const auto& row : rows)
        for (const char* container : {".wav", ".ogg"})
        {
            SCOPED_TRACE(testing::Message() << row.rate << " Hz " << container);
            const std::string raw = folder.File("high" + std::to_string(row.rate) + ".f32");
            const std::string path = folder.File("high" + std::to_string(row.rate) + container);
            ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::TonesAt(row.hz, row.rate, row.rate)));
            std::string failure;
            ASSERT_TRUE(referencesound::Run("sox -V1 -t f32 -r " + std::to_string(row.rate) + " -c 2 " + Quoted(raw) +
                                                (container == std::string(".wav") ? " -b 16 " : " -C 6 ") +
                                                Quoted(path),
                                            &failure))
                << failure;
            referencesound::Expectation e;
            e.toneHz = row.hz;
            referencesound::Measures byFfmpeg =
                referencesound::Measure(referencesound::ReferenceDecode(path, 2, 48000), e);
            const referencesound::Measures bySox =
                referencesound::Measure(referencesound::SoxDecode(path, 2, 48000), e);
            // An Ogg file's start and length are sox's (see RunRows).
            if (container == std::string(".ogg"))
                byFfmpeg.span = bySox.span;
            FMOD::System* system = CreateSystemAsTheEngineDoes();
            ASSERT_NE(system, nullptr);
            FMOD::Sound* sound = nullptr;
            ASSERT_EQ(system->createSound(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
            system->getDSPBufferSize(&e.block, nullptr);
            const std::vector<float> heard = Render(system, 72000);
            {
                SCOPED_TRACE("against ffmpeg");
                referencesound::ExpectAsReference(heard, byFfmpeg, e);
            }
            {
                SCOPED_TRACE("against sox");
                referencesound::ExpectAsReference(heard, bySox, e);
            }
            sound->release();
            system->release();
        }
}
} // namespace audiokitreferencetabletests

namespace audiokitreferencetabletests
{
// A long clip at a rate other than the output's lasts as long as the reference says (within one
// block): a game's music track of ten minutes made by ffmpeg, streamed (and one decoded whole),
// against sox's decode of it at the output's rate. The mix is read in blocks (ten minutes whole
// would be 230 MB). OpenAL's own step through the sound is the rates' ratio rounded to 1/4096 of
// a frame; before the kit locked the step to the exact ratio the clip played up to 0.05 % fast
// or slow: at 8000 Hz 14,043 frames (293 ms) short of the reference's 28,799,999, at 22050 Hz
// 6,121 (128 ms) short, at 44100 Hz 1,531 (32 ms) long.
TEST(AudioKitReferenceTable, ATenMinuteClipLastsAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const struct
    {
        int rate;
        FMOD_MODE mode;
    } rows[] = {
        {8000, FMOD_CREATESTREAM},  {11025, FMOD_CREATESTREAM}, {22050, FMOD_CREATESTREAM},
        {44100, FMOD_CREATESTREAM}, {96000, FMOD_CREATESTREAM}, {8000, FMOD_DEFAULT},
    };
    std::map<int, referencesound::Measures::Span> spans;
    for (const auto& row : rows)
    {
        const bool streamed = row.mode == FMOD_CREATESTREAM;
        SCOPED_TRACE(testing::Message() << "ten minutes of Ogg Vorbis at " << row.rate << " Hz, "
                                        << (streamed ? "streamed" : "decoded whole"));
        const std::string path = folder.File("long" + std::to_string(row.rate) + ".ogg");
        // A rate's clip and its reference are made once (encoding ten minutes is most of the cost).
        // ffmpeg's own Vorbis encoder: a third of libvorbis's time (15 s for the 96 kHz clip), and
        // its last page's granule position ends the stream at the exact length as libvorbis's does.
        auto made = spans.find(row.rate);
        if (made == spans.end())
        {
            std::string failure;
            ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=441:r=" +
                                                std::to_string(row.rate) + ":d=600' -ac 2 -c:a vorbis -strict experimental " +
                                                Quoted(path),
                                            &failure))
                << failure;
            referencesound::Expectation mono;
            mono.channels = 1;
            made = spans.emplace(row.rate, referencesound::Measure(referencesound::SoxDecode(path, 1, 48000), mono).span)
                       .first;
        }
        const referencesound::Measures::Span theirs = made->second;
        ASSERT_TRUE(theirs.any);
        FMOD::System* system = CreateSystemAsTheEngineDoes();
        ASSERT_NE(system, nullptr);
        unsigned block = 0;
        system->getDSPBufferSize(&block, nullptr);
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(system->createSound(path.c_str(), row.mode, nullptr, &sound), FMOD_OK);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        std::vector<float> out(size_t(4800) * 2);
        size_t frame = 0, first = 0, last = 0;
        bool heard = false;
        for (size_t n = 0; n < size_t(605 * 10); ++n)
        {
            system->mixOutput(out.data(), 4800);
            for (size_t f = 0; f < 4800; ++f, ++frame)
                if (std::fabs(out[2 * f]) > 1e-3f)
                {
                    first = heard ? first : frame;
                    heard = true;
                    last = frame;
                }
        }
        ASSERT_TRUE(heard);
        EXPECT_NEAR(double(last - first), double(theirs.last - theirs.first), double(block))
            << "frames heard at 48 kHz (the reference's: " << theirs.last - theirs.first + 1 << ")";
        sound->release();
        system->release();
    }
}

// A short loop played for ten minutes is where the exact rates' ratio puts it (within the
// source frames of one block), at its own rate and after a change of frequency and a pause: the
// lock follows the loop round, takes a new frequency at once and starts anew after a pause.
TEST(AudioKitReferenceTable, ALoopPlayedTenMinutesIsWhereTheExactRatioPutsIt)
{
    const struct
    {
        int rate;
        float changedTo; // a frequency set halfway (0: none)
        bool pausedHalfway;
        float groupPitch;    // the pitch of the voice's group (0: in the master group)
        bool groupUnit;      // a unit on the group: its voices mix in a device of their own
    } rows[] = {
        {8000, 0.0f, false, 0.0f, false},     {22050, 0.0f, false, 0.0f, false}, {44100, 0.0f, false, 0.0f, false},
        {11025, 16000.0f, false, 0.0f, false}, {8000, 0.0f, true, 0.0f, false},  {22050, 0.0f, false, 1.1f, false},
        {8000, 0.0f, false, 1.0f, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "a 1 s loop at " << row.rate << " Hz, set to " << row.changedTo
                                        << " Hz halfway, paused halfway " << row.pausedHalfway << ", group pitch "
                                        << row.groupPitch << ", group unit " << row.groupUnit);
        FMOD::System* system = CreateSystemAsTheEngineDoes();
        ASSERT_NE(system, nullptr);
        unsigned block = 0;
        system->getDSPBufferSize(&block, nullptr);
        const unsigned frames = unsigned(row.rate);
        std::vector<int16_t> pcm(frames);
        for (unsigned i = 0; i < frames; ++i)
            pcm[i] = int16_t(8000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / row.rate));
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(pcm.size() * sizeof(int16_t));
        info.numchannels = 1;
        info.defaultfrequency = row.rate;
        info.format = FMOD_SOUND_FORMAT_PCM16;
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(pcm.data()),
                                      FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_LOOP_NORMAL, &info, &sound),
                  FMOD_OK);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
        FMOD::ChannelGroup* group = nullptr;
        FMOD::DSP* unit = nullptr;
        if (row.groupPitch > 0.0f)
        {
            ASSERT_EQ(system->createChannelGroup("looped", &group), FMOD_OK);
            ASSERT_EQ(group->setPitch(row.groupPitch), FMOD_OK);
            if (row.groupUnit)
            {
                ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &unit), FMOD_OK);
                ASSERT_EQ(group->addDSP(unit, nullptr), FMOD_OK);
            }
            ASSERT_EQ(channel->setChannelGroup(group), FMOD_OK);
        }
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        std::vector<float> out(size_t(4800) * 2);
        double exact = 0.0; // source frames the exact ratio has played
        double rate = row.rate * (row.groupPitch > 0.0f ? row.groupPitch : 1.0f);
        for (size_t n = 0; n < size_t(600 * 10); ++n)
        {
            if (n == 3000 && row.changedTo > 0.0f)
            {
                ASSERT_EQ(channel->setFrequency(row.changedTo), FMOD_OK);
                rate = row.changedTo * (row.groupPitch > 0.0f ? row.groupPitch : 1.0f);
            }
            if (n == 3000 && row.pausedHalfway)
            {
                ASSERT_EQ(channel->setPaused(true), FMOD_OK);
                system->mixOutput(out.data(), 4800);
                ASSERT_EQ(channel->setPaused(false), FMOD_OK);
            }
            system->mixOutput(out.data(), 4800);
            exact += 4800.0 * rate / 48000.0;
        }
        unsigned position = 0;
        ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        double off = std::fmod(double(position) - exact, double(frames));
        off = off > frames / 2.0 ? off - frames : off < -(frames / 2.0) ? off + frames : off;
        EXPECT_NEAR(off, 0.0, double(block) * rate / 48000.0)
            << "the loop at frame " << position << ", the exact ratio's " << std::fmod(exact, double(frames));
        if (unit != nullptr)
            unit->release();
        if (group != nullptr)
            group->release();
        sound->release();
        system->release();
    }
}
} // namespace audiokitreferencetabletests

namespace audiokitreferencetabletests
{
// Voices of every rate at once, as a scene plays them: a mono Ogg Vorbis file made by ffmpeg at
// each rate, a tone of its own, all playing together (decompressed on load, then streamed), each
// tone at its pitch and level as the reference's decode of its file on both sides (the kit's
// mono voice whole on each), against the sum of the reference's decodes.
TEST(AudioKitReferenceTable, VoicesOfEveryRateAtOncePlayAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::vector<std::string> paths;
    referencesound::Expectation e;
    e.levelTolerance = 0.5;
    // Seven tones summed pass near zero for a few frames where their phases differ from the
    // reference's by a fraction of a frame (4 frames seen, the reference 1).
    e.gapSlack = 8;
    std::vector<float> reference(size_t(72000) * 2, 0.0f);
    for (size_t i = 0; i < std::size(kRates); ++i)
    {
        const int rate = kRates[i];
        e.toneHz.push_back(referencesound::kToneStep * double(i + 1));
        const std::string raw = folder.File("voice" + std::to_string(rate) + ".f32");
        paths.push_back(folder.File("voice" + std::to_string(rate) + ".ogg"));
        ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::TonesAt({e.toneHz.back()}, rate, rate)));
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f f32le -ar " + std::to_string(rate) +
                                            " -ch_layout mono -i " + Quoted(raw) + " -c:a libvorbis -q:a 6 " +
                                            Quoted(paths.back()),
                                        &failure))
            << failure;
        const std::vector<float> decoded = referencesound::ReferenceDecode(paths.back(), 1, 48000);
        ASSERT_FALSE(decoded.empty()) << "ffmpeg cannot decode " << paths.back();
        for (size_t f = 0; f < decoded.size() && f < 72000; ++f)
            reference[2 * f] += decoded[f], reference[2 * f + 1] += decoded[f];
    }
    const referencesound::Measures theirs = referencesound::Measure(reference, e);
    for (const FMOD_MODE mode : {FMOD_DEFAULT, FMOD_CREATESTREAM})
    {
        SCOPED_TRACE(mode == FMOD_DEFAULT ? "decompressed on load" : "streamed");
        FMOD::System* system = CreateSystemAsTheEngineDoes();
        ASSERT_NE(system, nullptr);
        system->getDSPBufferSize(&e.block, nullptr);
        std::vector<FMOD::Sound*> sounds;
        for (const std::string& path : paths)
        {
            FMOD::Sound* sound = nullptr;
            ASSERT_EQ(system->createSound(path.c_str(), mode, nullptr, &sound), FMOD_OK) << path;
            sounds.push_back(sound);
        }
        // Started together: all before the first block is mixed.
        for (FMOD::Sound* sound : sounds)
        {
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        }
        referencesound::ExpectAsReference(Render(system, 72000), theirs, e);
        for (FMOD::Sound* sound : sounds)
            sound->release();
        system->release();
    }
}
} // namespace audiokitreferencetabletests
