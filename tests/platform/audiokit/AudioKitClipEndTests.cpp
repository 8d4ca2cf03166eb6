// Where a voice ends and how it loops, for every way a sound is held (decompressed, compressed in
// memory, streamed from its file), every container the kit reads (WAV, Ogg Vorbis, MP3 files
// made by ffmpeg), 2D and 3D voices of one, two and six channels, and its looping as a game sets
// it: off when made, switched off on the voice before it starts (the engine makes its sounds
// looping and sets the voice's loop), switched while it plays. A voice that does not loop is
// heard for as long as ffmpeg's decode of the file lasts, then reports it stopped; a looping one
// plays on past several passes, its position wrapped. The mixer is driven by hand. Debian's
// sound theme (files nobody here made) is played through the same paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitclipendtests
{
using namespace audiokittest;

constexpr int kRate = 48000;
constexpr int kClipFrames = 2 * kRate; // 2 s
// The kit's render block: where a voice ends is held within one.
constexpr long kBlock = 1024;

struct Fixture
{
    const char* container;
    int channels;
    std::string path;
    long referenceFrames = 0; // ffmpeg's decode of the file: its length and its last heard frame
    long referenceLast = -1;
};

enum class Loop
{
    OffWhenMade,          // made without looping
    SwitchedOffBefore,    // made looping, the voice's loop switched off before it starts
    SwitchedOffMidPass,   // made looping, switched off 1 s in (before the next pass is decoded)
    SwitchedOffAtTheWrap, // made looping, switched off 1.95 s in (the next pass already queued)
    On,                   // made looping
    SwitchedOnAtTheEnd,   // made without looping, switched on 1.95 s in
};

const char* LoopName(Loop loop)
{
    switch (loop)
    {
    case Loop::OffWhenMade: return "off when made";
    case Loop::SwitchedOffBefore: return "switched off before it starts";
    case Loop::SwitchedOffMidPass: return "switched off mid-pass";
    case Loop::SwitchedOffAtTheWrap: return "switched off at the wrap";
    case Loop::On: return "on";
    case Loop::SwitchedOnAtTheEnd: return "switched on near the end";
    }
    return "?";
}

bool Loops(Loop loop)
{
    return loop == Loop::On || loop == Loop::SwitchedOnAtTheEnd;
}

TEST(AudioKitClipEnd, EveryHoldingContainerLayoutAndLoopEndsWhereTheReferenceDecodeEnds)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    std::string failure;
    const std::vector<referencesound::ToneFile> made = referencesound::MakeToneFiles(folder, kClipFrames, &failure);
    ASSERT_FALSE(made.empty()) << failure;
    std::vector<Fixture> fixtures;
    for (const referencesound::ToneFile& file : made)
    {
        Fixture f{file.container.c_str(), file.channels, file.path};
        const std::vector<float> reference = referencesound::ReferenceDecode(f.path, 2, kRate);
        ASSERT_FALSE(reference.empty()) << f.path;
        f.referenceFrames = long(reference.size() / 2);
        f.referenceLast = soundmeasure::LastAudible(reference, 2);
        ASSERT_GT(f.referenceLast, kClipFrames - kBlock) << f.path;
        fixtures.push_back(f);
    }
    struct Holding
    {
        const char* name;
        FMOD_MODE mode;
    };
    const Holding holdings[] = {{"decompressed", FMOD_CREATESAMPLE},
                                {"compressed in memory", FMOD_CREATECOMPRESSEDSAMPLE},
                                {"streamed", FMOD_CREATESTREAM}};
    const Loop loops[] = {Loop::OffWhenMade,          Loop::SwitchedOffBefore, Loop::SwitchedOffMidPass,
                          Loop::SwitchedOffAtTheWrap, Loop::On,                Loop::SwitchedOnAtTheEnd};
    FMOD::System* system = CreateManualSystem();
    ASSERT_NE(system, nullptr);
    FMOD_VECTOR ahead = {0.0f, 0.0f, 1.0f}, still = {0.0f, 0.0f, 0.0f};
    for (const Fixture& f : fixtures)
        for (const Holding& holding : holdings)
            for (bool is3D : {false, true})
                for (Loop loop : loops)
                {
                    SCOPED_TRACE(std::string(f.container) + ", " + std::to_string(f.channels) + " channels, " +
                                 holding.name + (is3D ? ", 3D" : ", 2D") + ", loop " + LoopName(loop));
                    const bool madeLooping = loop != Loop::OffWhenMade && loop != Loop::SwitchedOnAtTheEnd;
                    FMOD::Sound* sound = nullptr;
                    ASSERT_EQ(system->createSound(f.path.c_str(),
                                                  holding.mode | (is3D ? FMOD_3D : FMOD_2D) |
                                                      (madeLooping ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF),
                                                  nullptr, &sound),
                              FMOD_OK);
                    FMOD::Channel* channel = nullptr;
                    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
                    if (is3D)
                        channel->set3DAttributes(&ahead, &still);
                    if (loop == Loop::SwitchedOffBefore)
                    {
                        ASSERT_EQ(channel->setMode(FMOD_LOOP_OFF), FMOD_OK);
                    }
                    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
                    system->update();
                    std::vector<float> heard;
                    auto render = [&](long frames) {
                        const std::vector<float> piece = Render(system, unsigned(frames));
                        heard.insert(heard.end(), piece.begin(), piece.end());
                        system->update();
                    };
                    if (loop == Loop::SwitchedOffMidPass)
                    {
                        render(kRate);
                        ASSERT_EQ(channel->setMode(FMOD_LOOP_OFF), FMOD_OK);
                    }
                    else if (loop == Loop::SwitchedOffAtTheWrap || loop == Loop::SwitchedOnAtTheEnd)
                    {
                        render(kClipFrames - kRate / 20);
                        ASSERT_EQ(channel->setMode(loop == Loop::SwitchedOnAtTheEnd ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF),
                                  FMOD_OK);
                    }
                    const long total = long(6.5 * kRate);
                    while (long(heard.size() / 2) < total)
                        render(std::min<long>(kRate / 2, total - long(heard.size() / 2)));
                    bool playing = false;
                    const FMOD_RESULT asked = channel->isPlaying(&playing);
                    unsigned int position = 0;
                    if (Loops(loop))
                    {
                        // Audible through the last half second, playing, the position in its fourth pass.
                        EXPECT_EQ(asked, FMOD_OK);
                        EXPECT_TRUE(playing);
                        EXPECT_GE(soundmeasure::LastAudible(heard, 2), total - kBlock);
                        EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
                        EXPECT_NEAR(double(position), double(total % f.referenceFrames), double(kBlock));
                        channel->stop();
                    }
                    else
                    {
                        // Heard as long as the reference's decode, then silent and stopped.
                        EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2)), double(f.referenceLast), double(kBlock));
                        EXPECT_TRUE(asked == FMOD_ERR_INVALID_HANDLE || (asked == FMOD_OK && !playing))
                            << "still playing at 6.5 s";
                    }
                    sound->release();
                }
    system->release();
}
// Files nobody here made: Debian's freedesktop sound theme (Ogg Vorbis at 8 to 96 kHz, mono and
// stereo, 0.06 to 6 s), streamed and decompressed, played once and looping on the 48 kHz output.
// Played once, each is heard as long as ffmpeg's decode of it resampled to 48 kHz, and stops; a
// looping one still plays three passes on, its position where the passes put it.
TEST(AudioKitClipEnd, TheSoundThemesFilesEndAndLoopAsTheReferenceDecodeLasts)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    const std::string theme = "/usr/share/sounds/freedesktop/stereo";
    std::vector<std::string> paths;
    if (DIR* dir = opendir(theme.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".oga") == 0)
                paths.push_back(theme + "/" + name);
        }
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty())
    {
        if (referencesound::UnderCi())
            FAIL() << "no " << theme << " (scripts/install-deps.sh installs sound-theme-freedesktop)";
        GTEST_SKIP() << "no " << theme;
    }
    FMOD::System* system = CreateManualSystem();
    ASSERT_NE(system, nullptr);
    for (const std::string& path : paths)
    {
        const std::vector<float> reference = referencesound::ReferenceDecode(path, 2, kRate);
        ASSERT_FALSE(reference.empty()) << path;
        const long referenceFrames = long(reference.size() / 2);
        const long referenceLast = soundmeasure::LastAudible(reference, 2);
        for (FMOD_MODE holding : {FMOD_CREATESTREAM, FMOD_CREATESAMPLE})
            for (bool looping : {false, true})
            {
                SCOPED_TRACE(path + (holding == FMOD_CREATESTREAM ? ", streamed" : ", decompressed") +
                             (looping ? ", looping" : ", once"));
                FMOD::Sound* sound = nullptr;
                // Made looping as the engine makes its sounds; a voice played once has its loop
                // switched off before it starts.
                ASSERT_EQ(system->createSound(path.c_str(), holding | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound),
                          FMOD_OK);
                unsigned int length = 0;
                float rate = 0.0f;
                sound->getLength(&length, FMOD_TIMEUNIT_PCM);
                sound->getDefaults(&rate, nullptr, nullptr, nullptr);
                ASSERT_GT(length, 0u);
                FMOD::Channel* channel = nullptr;
                ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
                if (!looping)
                    channel->setMode(FMOD_LOOP_OFF);
                channel->setPaused(false);
                std::vector<float> heard;
                const long total = looping ? 3 * referenceFrames + kRate / 4 : referenceFrames + kRate / 2;
                while (long(heard.size() / 2) < total)
                {
                    const std::vector<float> piece =
                        Render(system, unsigned(std::min<long>(kRate / 20, total - long(heard.size() / 2))));
                    heard.insert(heard.end(), piece.begin(), piece.end());
                    system->update();
                }
                bool playing = false;
                const FMOD_RESULT asked = channel->isPlaying(&playing);
                if (looping)
                {
                    EXPECT_EQ(asked, FMOD_OK);
                    EXPECT_TRUE(playing);
                    unsigned int position = 0;
                    EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
                    // Where the passes put it, in the file's frames (one render block's worth).
                    const double played = double(total) * double(rate) / kRate;
                    const double expected = std::fmod(played, double(length));
                    double off = std::fabs(double(position) - expected);
                    off = std::min(off, double(length) - off);
                    EXPECT_LE(off, double(kBlock) * double(rate) / kRate + 2.0)
                        << position << " of " << length << ", expected " << expected;
                    channel->stop();
                }
                else
                {
                    EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2)), double(referenceLast), double(kBlock));
                    EXPECT_TRUE(asked == FMOD_ERR_INVALID_HANDLE || (asked == FMOD_OK && !playing))
                        << "still playing past its end";
                }
                sound->release();
            }
    }
    system->release();
}

} // namespace audiokitclipendtests
