// Where a clip ends and how it loops through the plain calls a game makes on an audio source:
// clips decompressed on load, compressed in memory and streamed from their file, of WAV, Ogg
// Vorbis and MP3 files made by ffmpeg, mono, stereo and 5.1, on 2D and 3D sources, the source's
// loop off, on, or changed while it plays; the same clips read from an asset bundle's archive (mono
// and stereo, loop off and on); played by Play, PlayOneShot and a delayed Play, stopped,
// paused and resumed, moved by time and by sample. A clip that does not loop is heard as long as
// ffmpeg's decode of its file lasts, then the source reports it stopped; a looping one plays on,
// its position wrapped. The manager's frames and the mixer are driven by hand.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/utility/Compression.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"

namespace audiosourceclipendtests
{
using namespace audiosourcetestsupport;

constexpr int kFileRate = 48000;
constexpr int kClipFrames = 2 * kFileRate; // 2 s

struct ClipFile
{
    const char* container;
    int channels;
    std::vector<uint8_t> bytes;
    double referenceSeconds = 0.0; // the last frame ffmpeg's decode of it gives
};

enum class Call
{
    Play,
    PlayOneShot,
    PlayDelayed, // a quarter second later
    Stop,        // stopped 1 s in
    PauseUnPause, // paused 1 s in for half a second
    SeekTime,    // moved to 1 s before the first frame
    SeekSamples, // ... by sample
};

enum class Loop
{
    Off,
    On,
    OffMidPass, // looping, switched off 1 s in
    OnNearEnd,  // not looping, switched on 1.9 s in
};

const char* CallName(Call call)
{
    switch (call)
    {
    case Call::Play: return "Play";
    case Call::PlayOneShot: return "PlayOneShot";
    case Call::PlayDelayed: return "PlayDelayed";
    case Call::Stop: return "Stop";
    case Call::PauseUnPause: return "Pause and UnPause";
    case Call::SeekTime: return "seek by time";
    case Call::SeekSamples: return "seek by sample";
    }
    return "?";
}

const char* LoopName(Loop loop)
{
    switch (loop)
    {
    case Loop::Off: return "off";
    case Loop::On: return "on";
    case Loop::OffMidPass: return "switched off mid-pass";
    case Loop::OnNearEnd: return "switched on near the end";
    }
    return "?";
}

TEST_F(AudioSourceTest, EveryLoadTypeLayoutLoopAndCallEndsWhereTheReferenceDecodeEnds)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    std::string failure;
    const std::vector<referencesound::ToneFile> made = referencesound::MakeToneFiles(folder, kClipFrames, &failure);
    ASSERT_FALSE(made.empty()) << failure;
    std::vector<ClipFile> files;
    for (const referencesound::ToneFile& tone : made)
    {
        const std::vector<float> reference = referencesound::ReferenceDecode(tone.path, 2, kFileRate);
        ASSERT_FALSE(reference.empty()) << tone.path;
        ClipFile file{tone.container.c_str(), tone.channels, referencesound::ReadBytes(tone.path)};
        file.referenceSeconds = double(soundmeasure::LastAudible(reference, 2) + 1) / kFileRate;
        ASSERT_NEAR(file.referenceSeconds, 2.0, 0.03) << tone.path;
        files.push_back(std::move(file));
    }
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const double rate = Rate();
    ASSERT_GT(rate, 0.0);
    // Frames of the manager (its update between pieces of the mix), as a game runs them.
    constexpr double kFrame = 0.05;
    // Where an end is held: a render block and a frame's piece of the mix.
    const double tolerance = 1024.0 / rate + kFrame;
    const int loadTypes[] = {AudioClip::kDecompressOnLoad, AudioClip::kKeepCompressed, AudioClip::kStreamFromDisk};
    const char* loadNames[] = {"decompressed on load", "compressed in memory", "streamed"};
    const Call calls[] = {Call::Play, Call::PlayOneShot, Call::PlayDelayed, Call::Stop, Call::PauseUnPause,
                          Call::SeekTime, Call::SeekSamples};
    const Loop loops[] = {Loop::Off, Loop::On, Loop::OffMidPass, Loop::OnNearEnd};
    for (const ClipFile& file : files)
        for (int load = 0; load < 3; ++load)
            for (const int bundle : {-1, int(kCompressionLZ4), int(kCompressionNone)})
            {
                // A clip of a bundle reads its bytes from the bundle's archive (a streamed one as it
                // plays): mono and stereo, loop off and on; every call from an archive of LZ4 blocks
                // (the sample's), Play from a stored one.
                const bool bundled = bundle >= 0;
                if (bundled && file.channels == 6)
                    continue;
                std::string failure;
                AudioClip* clip = bundled ? MakeBundledClipOf(file.bytes, kFileRate, float(kClipFrames) / kFileRate,
                                                              file.channels, loadTypes[load], bundle, &failure)
                                          : MakeClipOf(file.bytes, kFileRate, float(kClipFrames) / kFileRate,
                                                       file.channels, loadTypes[load]);
                ASSERT_NE(clip, nullptr) << failure;
                for (int spatial = 0; spatial < 2; ++spatial)
                    for (Call call : calls)
                        for (Loop loop : loops)
                        {
                            // Play on every layout and kind of source; the other calls on mono 3D and
                            // stereo 2D sources.
                            if (call != Call::Play && (file.channels == 6 || (file.channels == 1) != (spatial != 0)))
                                continue;
                            if (bundled && ((loop != Loop::Off && loop != Loop::On) ||
                                            (bundle != int(kCompressionLZ4) && call != Call::Play)))
                                continue;
                            SCOPED_TRACE(std::string(file.container) +
                                         (!bundled                         ? ", "
                                          : bundle == int(kCompressionLZ4) ? " in an LZ4 bundle, "
                                                                           : " in a stored bundle, ") +
                                         std::to_string(file.channels) + " channels, " + loadNames[load] +
                                         (spatial != 0 ? ", 3D, " : ", 2D, ") + CallName(call) + ", loop " +
                                         LoopName(loop));
                            // A source of its own: a source keeps the time it was moved to for its next Play.
                            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
                            if (spatial == 0)
                            {
                                Keyframe flat(0.0f, 0.0f);
                                source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
                            }
                            source->SetLoop(loop == Loop::On || loop == Loop::OffMidPass);
                            // When the clip is first heard, and the span it plays, in seconds of the mix.
                            double start = 0.0, from = 0.0;
                            switch (call)
                            {
                            case Call::PlayOneShot:
                                source->PlayOneShot(clip, 1.0f);
                                break;
                            case Call::PlayDelayed:
                                source->Play(-0.25);
                                start = 0.25;
                                break;
                            case Call::SeekTime:
                                source->Play(0.0);
                                source->SetTime(1.0f);
                                from = 1.0;
                                break;
                            case Call::SeekSamples:
                                source->Play(0.0);
                                source->SetTimeSamples(uint32_t(kFileRate));
                                from = 1.0;
                                break;
                            default:
                                source->Play(0.0);
                                break;
                            }
                            Frame();
                            // One-shots never loop; a switch on the source reaches its main channel only.
                            const bool oneShot = call == Call::PlayOneShot;
                            const bool loops = !oneShot && (loop == Loop::On || loop == Loop::OnNearEnd);
                            std::vector<float> heard;
                            double at = 0.0;
                            auto runTo = [&](double until)
                            {
                                while (at + 1e-9 < until)
                                {
                                    const double step = std::min(kFrame, until - at);
                                    const std::vector<float> piece = Mix(unsigned(std::lround((at + step) * rate)) -
                                                                         unsigned(std::lround(at * rate)));
                                    heard.insert(heard.end(), piece.begin(), piece.end());
                                    at += step;
                                    Frame();
                                }
                            };
                            // What happens when, in seconds of the mix: the loop switched, a stop, a pause.
                            const double paused = call == Call::PauseUnPause ? 0.5 : 0.0;
                            double end = start + (file.referenceSeconds - from) + paused;
                            struct Event
                            {
                                double at;
                                int what; // 0 loop off, 1 loop on, 2 stop, 3 pause, 4 unpause
                            };
                            std::vector<Event> events;
                            if (loop == Loop::OffMidPass)
                                events.push_back({start + 0.5, 0});
                            if (loop == Loop::OnNearEnd)
                                events.push_back({start + 1.9 - from + paused, 1});
                            if (call == Call::Stop)
                            {
                                events.push_back({1.0, 2});
                                end = 1.0;
                            }
                            if (call == Call::PauseUnPause)
                            {
                                events.push_back({1.0, 3});
                                events.push_back({1.5, 4});
                            }
                            std::stable_sort(events.begin(), events.end(),
                                             [](const Event& a, const Event& b) { return a.at < b.at; });
                            for (const Event& e : events)
                            {
                                runTo(e.at);
                                switch (e.what)
                                {
                                case 0:
                                    source->SetLoop(false);
                                    break;
                                case 1:
                                    source->SetLoop(true);
                                    break;
                                case 2:
                                    source->Stop(true);
                                    break;
                                case 3:
                                    source->Pause();
                                    break;
                                default:
                                    source->UnPause();
                                    break;
                                }
                            }
                            // A looping clip is heard into its fourth pass (played) or third; one that ends, a
                            // little past its end.
                            const double total =
                                loops && call != Call::Stop ? (call == Call::Play ? 6.5 : 4.5) : end + 0.3;
                            runTo(total);
                            const double last = double(soundmeasure::LastAudible(heard, 2) + 1) / rate;
                            if (loops && call != Call::Stop)
                            {
                                EXPECT_GT(last, total - tolerance) << "silent at the end";
                                EXPECT_TRUE(source->IsPlaying());
                                // Its position wrapped: where the passes since its first frame put it.
                                const double played = total - start - paused;
                                const double expected = std::fmod(from + played, file.referenceSeconds);
                                double position = double(source->GetTimeSamples()) / kFileRate;
                                if (position - expected > 1.0)
                                    position -= file.referenceSeconds; // just short of a wrap
                                EXPECT_NEAR(position, expected, tolerance);
                            }
                            else
                            {
                                EXPECT_NEAR(last, end, tolerance);
                                EXPECT_FALSE(source->IsPlaying()) << "still playing past its end";
                            }
                            source->Stop(true);
                            Frame();
                        }
            }
}
} // namespace audiosourceclipendtests
