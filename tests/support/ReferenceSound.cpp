#include "tests/support/ReferenceSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ProcessRun.h"
#include "tests/support/SoundMeasure.h"

namespace referencesound
{
std::string MissingTools(const std::vector<std::string>& tools)
{
    std::string missing;
    for (const std::string& tool : tools)
        if (testsupport::RunProcess("command -v '" + tool + "' >/dev/null 2>&1").status != 0)
            missing += (missing.empty() ? "" : ", ") + tool;
    return missing;
}

bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "referencesoundXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_Path = pattern;
}

TempFolder::~TempFolder()
{
    if (!m_Path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
}

bool Run(const std::string& command, std::string* failure)
{
    const testsupport::ProcessResult result = testsupport::RunProcess(command + " 2>&1");
    if (result.status == 0)
        return true;
    if (failure != nullptr)
        *failure = command + " -> " + std::to_string(result.status) + ": " + result.output;
    return false;
}

bool WriteRaw(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return bool(out);
}

std::vector<ToneFile> MakeToneFiles(const TempFolder& folder, int frames, std::string* failure)
{
    struct Made
    {
        const char* container;
        const char* extension;
        const char* codec;
    };
    const Made kinds[] = {{"WAV", "wav", "-c:a pcm_s16le"},
                          {"Ogg Vorbis", "ogg", "-c:a libvorbis -q:a 5"},
                          {"MP3", "mp3", "-c:a libmp3lame -b:a 192k"}};
    std::vector<ToneFile> files;
    for (int channels : {1, 2, 6})
    {
        const std::string raw = folder.File("tones" + std::to_string(channels) + ".f32");
        if (!WriteRaw(raw, Tones(channels, 48000, frames)))
        {
            *failure = "could not write " + raw;
            return {};
        }
        const char* layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
        for (const Made& made : kinds)
        {
            if (channels > 2 && std::string(made.extension) == "mp3")
                continue;
            ToneFile file{made.container, channels,
                          folder.File("clip" + std::to_string(channels) + "." + made.extension)};
            if (!Run("ffmpeg -nostdin -loglevel error -y -f f32le -ar 48000 -ch_layout " + std::string(layout) +
                         " -i " + raw + " " + made.codec + " " + file.path,
                     failure))
                return {};
            files.push_back(file);
        }
    }
    return files;
}

std::vector<float> SoxDecode(const std::string& path, int channels, int rate)
{
    const testsupport::ProcessResult result = testsupport::RunProcess(
        "sox -V1 '" + path + "' -t f32 -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -");
    if (result.status != 0)
        return {};
    std::vector<float> samples(result.output.size() / sizeof(float));
    std::memcpy(samples.data(), result.output.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // In one read of the file's size: a reference frame of an 8K picture is 132 MB, which a
    // character at a time took seconds (emulated, most of a minute). Opened without waiting and
    // read only as a regular file, at most its size: a FIFO's open waited for a writer for good.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info{};
    std::vector<uint8_t> bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    {
        bytes.resize(size_t(info.st_size));
        size_t got = 0;
        while (got < bytes.size())
        {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
    }
    close(fd);
    return bytes;
}

std::vector<float> ReferenceDecode(const std::string& path, int channels, int rate, const std::string& filter,
                                   const std::string& inputOptions)
{
    const testsupport::ProcessResult result = testsupport::RunProcess(
        "ffmpeg -nostdin -v error " + inputOptions + " -i '" + path + "' " + (filter.empty() ? "" : "-af '" + filter + "' ") + "-ac " +
        std::to_string(channels) + " -ar " + std::to_string(rate) + " -f f32le -");
    if (result.status != 0)
        return {};
    std::vector<float> samples(result.output.size() / sizeof(float));
    std::memcpy(samples.data(), result.output.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> Tones(int channels, int rate, int frames)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[size_t(f) * size_t(channels) + size_t(c)] =
                kToneLevel * float(std::sin(2.0 * M_PI * kToneStep * double(c + 1) * double(f) / double(rate)));
    return samples;
}

std::vector<float> TonesAt(const std::vector<double>& hz, int rate, int frames)
{
    const size_t channels = hz.size();
    std::vector<float> samples(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            samples[size_t(f) * channels + c] =
                kToneLevel * float(std::sin(2.0 * M_PI * hz[c] * double(f) / double(rate)));
    return samples;
}

double ToneAmplitude(const std::vector<float>& out, int channels, int channel, size_t from, size_t frames, double hz,
                     double rate)
{
    // The tone's phasor and the window's by rotation (the pitch search calls this thousands of
    // times a file; in double the rotation drifts far below what is measured).
    const double step = 2.0 * M_PI * hz / rate, windowStep = 2.0 * M_PI / double(frames);
    const double stepRe = std::cos(step), stepIm = -std::sin(step);
    const double windowRe = std::cos(windowStep), windowIm = std::sin(windowStep);
    double phaseRe = 1.0, phaseIm = 0.0, wRe = 1.0, wIm = 0.0;
    double re = 0.0, im = 0.0, weight = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double w = 0.5 - 0.5 * wRe;
        const double v = w * double(out[(from + i) * size_t(channels) + size_t(channel)]);
        re += v * phaseRe;
        im += v * phaseIm;
        weight += w;
        const double nextRe = phaseRe * stepRe - phaseIm * stepIm;
        phaseIm = phaseRe * stepIm + phaseIm * stepRe;
        phaseRe = nextRe;
        const double nextWRe = wRe * windowRe - wIm * windowIm;
        wIm = wRe * windowIm + wIm * windowRe;
        wRe = nextWRe;
    }
    return 2.0 * std::sqrt(re * re + im * im) / weight;
}

namespace
{
// The frames from the first to the last one any channel is heard in (above 1e-3).
Measures::Span HeardSpan(const std::vector<float>& out, int channels)
{
    Measures::Span span;
    const size_t frames = out.size() / size_t(channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            if (std::fabs(out[f * size_t(channels) + size_t(c)]) > 1e-3f)
            {
                if (!span.any)
                    span.first = f;
                span.any = true;
                span.last = f;
                break;
            }
    return span;
}
// The longest run inside the span's first `frames` where every channel is below 1e-3.
size_t LongestSilence(const std::vector<float>& out, int channels, const Measures::Span& span, size_t frames,
                      size_t* at)
{
    size_t longest = 0, run = 0;
    for (size_t f = span.first; span.any && f <= span.last && f < span.first + frames; ++f)
    {
        bool quiet = true;
        for (int c = 0; c < channels && quiet; ++c)
            quiet = std::fabs(out[f * size_t(channels) + size_t(c)]) < 1e-3f;
        run = quiet ? run + 1 : 0;
        if (run > longest)
            longest = run, *at = f + 1 - run;
    }
    return longest;
}
// The strongest frequency within 20 Hz of `hz` (a pitch further off shows as the tone's level
// lost): a scan by the window's bins, then a parabola through the best bin's log levels and its
// neighbours' (to a few hundredths of a bin with a Hann window).
double PeakNear(const std::vector<float>& out, int channels, int channel, size_t from, size_t frames, double hz,
                double rate)
{
    auto level = [&](double f) {
        return std::log(std::max(ToneAmplitude(out, channels, channel, from, frames, f, rate), 1e-12));
    };
    const double bin = rate / double(frames);
    double best = hz, bestLevel = -1e300;
    for (double f = hz - 20.0; f <= hz + 20.0; f += bin)
        if (const double l = level(f); l > bestLevel)
            best = f, bestLevel = l;
    const double below = level(best - bin), above = level(best + bin);
    const double curve = below - 2.0 * bestLevel + above;
    return curve < 0.0 ? best + 0.5 * bin * (below - above) / curve : best;
}
double Db(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-9));
}
// Tones measured past the start's ramps: 16384 frames at 48 kHz (scaled to the rate).
size_t MeasuredFrames(const Expectation& e)
{
    return size_t(16384.0 * e.rate / 48000.0);
}
int ToneCount(const Expectation& e)
{
    return e.toneHz.empty() ? e.toneCount : int(e.toneHz.size());
}
double ToneHz(const Expectation& e, int k)
{
    return e.toneHz.empty() ? kToneStep * k : e.toneHz[size_t(k - 1)];
}
size_t Skip(const Expectation& e)
{
    return size_t(e.rate / 12);
}
} // namespace

Measures Measure(const std::vector<float>& samples, const Expectation& e, const Measures* peaksWhere)
{
    Measures m;
    m.span = HeardSpan(samples, e.channels);
    // Across the tones, bar their last block: a coded file's decay past its end (an MP3's last
    // granule rings for tens of milliseconds) crosses the threshold at times a resampler picks.
    m.gap = LongestSilence(samples, e.channels, m.span, e.toneFrames > e.block ? e.toneFrames - e.block : 0, &m.gapAt);
    const size_t frames = MeasuredFrames(e);
    if (!m.span.any || m.span.last <= m.span.first + Skip(e) + frames)
        return m;
    m.measured = true;
    const size_t from = m.span.first + Skip(e);
    for (int k = 1; k <= ToneCount(e); ++k)
        for (int c = 0; c < e.channels; ++c)
        {
            const double hz = ToneHz(e, k);
            const double level = ToneAmplitude(samples, e.channels, c, from, frames, hz, e.rate);
            const double wanted = peaksWhere != nullptr && !peaksWhere->level.empty()
                                      ? peaksWhere->level[m.level.size()]
                                      : level;
            m.level.push_back(level);
            m.peak.push_back(std::max(wanted, e.fixedLevel) >= kToneLevel * 0.01
                                 ? PeakNear(samples, e.channels, c, from, frames, hz, e.rate)
                                 : 0.0);
        }
    return m;
}

void ExpectAsReference(const std::vector<float>& heard, const Measures& theirs, const Expectation& e)
{
    ASSERT_TRUE(theirs.span.any) << "the reference decode is silent";
    ASSERT_TRUE(theirs.measured) << "the reference is too short to measure";
    const Measures ours = Measure(heard, e, &theirs);
    ASSERT_TRUE(ours.span.any) << "nothing heard";
    // The reference's start and length, within one block.
    if (e.alignStart)
    {
        EXPECT_NEAR(double(ours.span.first), double(theirs.span.first), double(e.block)) << "the first frame heard";
    }
    EXPECT_NEAR(double(ours.span.last - ours.span.first), double(theirs.span.last - theirs.span.first),
                double(e.block))
        << "frames heard (the reference's: " << theirs.span.last - theirs.span.first + 1 << ")";
    // No silence the reference does not have.
    EXPECT_LE(ours.gap, theirs.gap + e.gapSlack) << "the longest gap, from frame " << ours.gapAt << " (the reference's: " << theirs.gap << " from frame "
        << theirs.gapAt << "; heard from " << ours.span.first << ", the reference from " << theirs.span.first << ")";
    ASSERT_TRUE(ours.measured) << "too short to measure";
    for (int k = 1; k <= ToneCount(e); ++k)
        for (int c = 0; c < e.channels; ++c)
        {
            const size_t i = size_t(k - 1) * size_t(e.channels) + size_t(c);
            const double hz = ToneHz(e, k);
            const double expected = e.fixedLevel > 0.0 ? e.fixedLevel : theirs.level[i];
            // Below -40 dB of the tone's level the reference leaves the speaker out.
            if (expected < kToneLevel * 0.01)
            {
                EXPECT_LT(ours.level[i], kToneLevel * 0.01)
                    << "tone " << hz << " Hz on channel " << c << ": the reference leaves it out ("
                    << Db(theirs.level[i]) << " dB), heard at " << Db(ours.level[i]) << " dB";
                continue;
            }
            EXPECT_NEAR(Db(ours.level[i]), Db(expected), e.levelTolerance) << "tone " << hz << " Hz on channel " << c;
            const double theirPeak = theirs.peak[i] > 0.0 ? theirs.peak[i] : hz;
            EXPECT_NEAR(ours.peak[i], theirPeak, hz * 0.005) << "the pitch of tone " << hz << " Hz on channel " << c;
        }
}
} // namespace referencesound
