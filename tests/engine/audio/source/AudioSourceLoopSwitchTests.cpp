// A streamed clip's loop switched on its audio source beside the plain calls' table: while the
// source is paused, before a delayed or scheduled Play has started, and on several sources of one clip at
// once (each with a voice and a decoder of its own, some switched off, some left looping). A
// source whose loop ends up off is heard as long as ffmpeg's decode of the file lasts from where
// its last pass began, then reports it stopped; one left looping plays on.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"

namespace audiosourceloopswitchtests
{
using namespace audiosourcetestsupport;

constexpr int kFileRate = 48000;
constexpr int kClipFrames = 2 * kFileRate; // 2 s

TEST_F(AudioSourceTest, AStreamedClipsLoopSwitchedWhilePausedBeforeItStartsOrOnManySourcesEndsWithItsPass)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    std::string failure;
    const std::vector<referencesound::ToneFile> made = referencesound::MakeToneFiles(folder, kClipFrames, &failure);
    ASSERT_FALSE(made.empty()) << failure;
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const double rate = Rate();
    ASSERT_GT(rate, 0.0);
    constexpr double kFrame = 0.05;
    const double tolerance = 1024.0 / rate + kFrame;
    for (const referencesound::ToneFile& tone : made)
    {
        if (tone.container == "WAV" || tone.channels != 2)
            continue; // the compressed stereo files: a stream that decodes as it plays
        SCOPED_TRACE(tone.container);
        const std::vector<float> reference = referencesound::ReferenceDecode(tone.path, 2, kFileRate);
        ASSERT_FALSE(reference.empty());
        const double seconds = double(soundmeasure::LastAudible(reference, 2) + 1) / kFileRate;
        AudioClip* clip = MakeClipOf(referencesound::ReadBytes(tone.path), kFileRate, float(kClipFrames) / kFileRate, 2,
                                     AudioClip::kStreamFromDisk);
        std::vector<float> heard;
        double at = 0.0;
        auto runTo = [&](double until)
        {
            while (at + 1e-9 < until)
            {
                const double step = std::min(kFrame, until - at);
                const std::vector<float> piece =
                    Mix(unsigned(std::lround((at + step) * rate)) - unsigned(std::lround(at * rate)));
                heard.insert(heard.end(), piece.begin(), piece.end());
                at += step;
                Frame();
            }
        };
        auto begin = [&]
        {
            heard.clear();
            at = 0.0;
        };
        auto flat = [](AudioSource* source)
        {
            Keyframe level(0.0f, 0.0f);
            source->m_PanLevelCustomCurve.Assign(&level, &level + 1);
        };
        {
            SCOPED_TRACE("paused 1 s in, loop switched off, unpaused half a second later");
            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
            flat(source);
            source->SetLoop(true);
            begin();
            source->Play(0.0);
            Frame();
            runTo(1.0);
            source->Pause();
            source->SetLoop(false);
            runTo(1.5);
            source->UnPause();
            runTo(seconds + 0.8);
            EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2) + 1) / rate, seconds + 0.5, tolerance);
            EXPECT_FALSE(source->IsPlaying()) << "still playing past its end";
            source->Stop(true);
            Frame();
        }
        {
            SCOPED_TRACE("played half a second later, loop switched off before it starts");
            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
            flat(source);
            source->SetLoop(true);
            begin();
            source->Play(-0.5);
            Frame();
            runTo(0.2);
            source->SetLoop(false);
            runTo(seconds + 0.8);
            EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2) + 1) / rate, seconds + 0.5, tolerance);
            EXPECT_FALSE(source->IsPlaying()) << "still playing past its end";
            source->Stop(true);
            Frame();
        }
        {
            SCOPED_TRACE("scheduled half a second ahead on the DSP clock, loop switched off before it starts");
            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
            flat(source);
            source->SetLoop(true);
            begin();
            source->Play(double(GetAudioManagerPtr()->GetDSPClock()) / rate + 0.5);
            Frame();
            runTo(0.2);
            source->SetLoop(false);
            runTo(seconds + 0.8);
            EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2) + 1) / rate, seconds + 0.5, tolerance);
            EXPECT_FALSE(source->IsPlaying()) << "still playing past its end";
            source->Stop(true);
            Frame();
        }
        {
            // Six sources started 0.3 s apart, all looping; at 2.5 s the odd ones are switched
            // off, each ending one clip's length after the pass under way began.
            SCOPED_TRACE("six sources of the clip, every other one switched off");
            std::vector<AudioSource*> sources;
            for (int i = 0; i < 6; ++i)
            {
                sources.push_back(AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip));
                flat(sources.back());
                sources.back()->SetLoop(true);
            }
            begin();
            for (int i = 0; i < 6; ++i)
            {
                runTo(0.3 * i);
                sources[size_t(i)]->Play(0.0);
                Frame();
            }
            runTo(2.5);
            for (int i = 1; i < 6; i += 2)
                sources[size_t(i)]->SetLoop(false);
            // In the order they end: started at 0.3 i, source 1 is in its second pass at 2.5 s,
            // sources 3 and 5 still in their first.
            for (int i : {3, 5, 1})
            {
                const double started = 0.3 * i;
                const double passBegan = started + seconds <= 2.5 ? started + seconds : started;
                const double end = passBegan + seconds;
                runTo(end - 2.0 * tolerance);
                EXPECT_TRUE(sources[size_t(i)]->IsPlaying()) << "source " << i << " stopped before its pass ended";
                runTo(end + 2.0 * tolerance);
                EXPECT_FALSE(sources[size_t(i)]->IsPlaying()) << "source " << i << " still playing past its pass";
            }
            for (int i = 0; i < 6; i += 2)
                EXPECT_TRUE(sources[size_t(i)]->IsPlaying()) << "looping source " << i << " stopped";
            EXPECT_GT(double(soundmeasure::LastAudible(heard, 2) + 1) / rate, at - tolerance)
                << "the looping ones went silent";
            for (AudioSource* source : sources)
                source->Stop(true);
            Frame();
        }
    }
}
} // namespace audiosourceloopswitchtests
