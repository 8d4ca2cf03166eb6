#pragma once
// Sound held against the reference decoder: fixtures made at test time by the `ffmpeg` and `sox`
// programs from tones the test writes, the reference's own decode of them (`ffmpeg -i file -ac N
// -ar R -f f32le -`), and the check that what a path played matches it: each tone's pitch by its
// spectral peak within 0.5 %, its level on every output channel within 1 dB (or a path's own
// tolerance), no gap longer than
// the reference's, the heard span's start and length within one block.
#include <cstdint>
#include <string>
#include <vector>

namespace referencesound
{
// The named programs that are not on the search path, as "ffmpeg, sox"; empty when all are.
// A test whose tools are missing fails under CI=true (the install step installs them) and is
// skipped elsewhere: see REFERENCE_TOOLS_OR_SKIP.
std::string MissingTools(const std::vector<std::string>& tools);
bool UnderCi();

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// Runs a command line of the test's own (fixed programs, paths of its temporary folder); false
// with what it printed in `failure` when it exits other than 0.
bool Run(const std::string& command, std::string* failure);
// Interleaved float frames written raw (f32le), the input of the fixture makers.
bool WriteRaw(const std::string& path, const std::vector<float>& samples);
// A regular file's bytes, at most its size; empty for anything else (a FIFO, a device, a folder).
std::vector<uint8_t> ReadBytes(const std::string& path);

// The reference's decode of `path`, `channels` (its default layout) at `rate`, interleaved;
// empty when ffmpeg fails. `filter`: an ffmpeg audio filter run first (a layout stated);
// `inputOptions`: ffmpeg's options of the input.
std::vector<float> ReferenceDecode(const std::string& path, int channels, int rate, const std::string& filter = "",
                                   const std::string& inputOptions = "");
// sox's decode (its own readers: libvorbisfile for Ogg), `channels` at `rate`.
std::vector<float> SoxDecode(const std::string& path, int channels, int rate);

// A file of Tones() made by ffmpeg: its container's name, channels and path.
struct ToneFile
{
    std::string container;
    int channels = 0;
    std::string path;
};
// WAV (16-bit PCM), Ogg Vorbis and MP3 (mono and stereo: MPEG audio holds no more) files of
// Tones() in mono, stereo and 5.1 at 48 kHz, `frames` long, made in `folder`; empty with what
// went wrong in `failure` when ffmpeg fails.
std::vector<ToneFile> MakeToneFiles(const TempFolder& folder, int frames, std::string* failure);

// Channel k of `channels` carries a tone of its own, (k + 1) * kToneStep Hz at kToneLevel:
// whole cycles in 8192 frames at 48 kHz, below 1 kHz for eight channels (under an 8 kHz
// file's band), each at least 117 Hz from the next.
constexpr double kToneStep = 117.1875;
constexpr float kToneLevel = 0.1f;
std::vector<float> Tones(int channels, int rate, int frames);
// Channel c carries a tone at hz[c], at kToneLevel.
std::vector<float> TonesAt(const std::vector<double>& hz, int rate, int frames);

struct Expectation
{
    int channels = 2;          // of `heard` and `reference`
    int rate = 48000;          // of both
    int toneCount = 0;         // tones 1..toneCount of Tones()
    std::vector<double> toneHz; // or these (TonesAt)
    unsigned block = 1024;     // the path's block: the span's start and length are held within one
    size_t toneFrames = 48000; // the tones' length at `rate`: gaps are looked for across it
    bool alignStart = true;    // the first frame heard within one block of the reference's
    // Frames a gap may pass the reference's by: two for tones crossing zero at other phases, more
    // where one quiet frame of a low-rate file lasts several of the output's.
    size_t gapSlack = 2;
    // > 0: every tone is heard at this amplitude on every output channel whatever the reference
    // says (the kit's mono voice, whole on both sides, where the reference gives -3 dB a side).
    double fixedLevel = 0.0;
    // dB a tone's level may differ from the reference's by: 1 where the path resamples or
    // decodes otherwise than the reference (an MP3 decoder's, a coarse resampler's droop);
    // lower where both agree closely, so a speaker's weight off by a fraction of a dB shows.
    double levelTolerance = 1.0;
};
// What the check reads of a decode: its heard span, longest gap inside it, and each tone's level
// and pitch on every output channel (index (tone - 1) * channels + channel; a pitch only where
// the tone is heard, or where `peaksWhere` hears it).
struct Measures
{
    struct Span
    {
        size_t first = 0, last = 0;
        bool any = false;
    };
    Span span;
    size_t gap = 0, gapAt = 0;
    bool measured = false; // long enough for the tones to be measured
    std::vector<double> level, peak;
};
Measures Measure(const std::vector<float>& samples, const Expectation& e, const Measures* peaksWhere = nullptr);
// gtest expectations of `heard` against the reference's measures.
void ExpectAsReference(const std::vector<float>& heard, const Measures& reference, const Expectation& e);

// The amplitude of the tone at `hz` on `channel` over `frames` from `from` (Hann window).
double ToneAmplitude(const std::vector<float>& out, int channels, int channel, size_t from, size_t frames, double hz,
                     double rate);
} // namespace referencesound

// Fails (under CI=true) or skips the test when any of the named programs is missing.
#define REFERENCE_TOOLS_OR_SKIP(...)                                                                               \
    do                                                                                                             \
    {                                                                                                              \
        const std::string missingReferenceTools = referencesound::MissingTools({__VA_ARGS__});                     \
        if (!missingReferenceTools.empty())                                                                        \
        {                                                                                                          \
            if (referencesound::UnderCi())                                                                         \
                FAIL() << "missing " << missingReferenceTools << " (scripts/install-deps.sh installs them)";       \
            GTEST_SKIP() << "missing " << missingReferenceTools;                                                   \
        }                                                                                                          \
    } while (false)
