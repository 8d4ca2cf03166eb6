// A streamed voice's loop switched the ways a game may switch it beside the clip-end tables'
// ways: many times within one mix block, before it starts, while paused, together with its 2D/3D mode, before a
// delayed start, at every frame over several passes, on many voices of one sound; on clips of
// other rates and lengths (a 0.06 s clip, 11.025 and 22.05 kHz, 5.1) and on Debian's sound theme. Each voice that ends
// up not looping is heard as long as the reference decode of its file lasts (after where its pass began), then reports
// it stopped (libvorbisfile's decode, through sox, for Ogg); one that ends up looping still plays. The mixer is driven
// by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitloopswitchtests
{
using namespace audiokittest;

constexpr int kRate = 48000;
constexpr long kBlock = 1024;
constexpr long kStep = kRate / 20; // the game's frame: 50 ms of mix

struct Clip
{
    const char* name;
    const char* extension;
    const char* codec;
    int channels;
    int rate;
    double seconds;
    std::string path;
    std::string label;
    long referenceFrames = 0; // at 48 kHz
    long referenceLast = -1;
};

// What a row does to its voice before each 50 ms step of mix (`step` counts from 0), and
// whether the voice ends up looping; `endsAt` the frame of the mix where its last pass starts
// (the end is expected one reference length on).
struct Row
{
    const char* name;
    std::function<void(FMOD::System*, FMOD::Channel*, long step, const Clip&)> act;
    bool endsLooping;
    std::function<long(const Clip&)> lastPassStart;
};

TEST(AudioKitLoopSwitch, AStreamedVoicesLoopSwitchedAnyWayEndsWhereItsLastPassEnds)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "sox");
    referencesound::TempFolder folder;
    std::vector<Clip> clips = {
        {"Ogg 0.06 s mono 11.025 kHz", "ogg", "-c:a libvorbis -q:a 5", 1, 11025, 0.06, {}, {}},
        {"Ogg 1.5 s stereo 11.025 kHz", "ogg", "-c:a libvorbis -q:a 5", 2, 11025, 1.5, {}, {}},
        {"MP3 1.5 s stereo 22.05 kHz", "mp3", "-c:a libmp3lame -b:a 128k", 2, 22050, 1.5, {}, {}},
        {"MP3 0.06 s mono 11.025 kHz", "mp3", "-c:a libmp3lame -b:a 64k", 1, 11025, 0.06, {}, {}},
        {"Ogg 1.5 s 5.1 44.1 kHz", "ogg", "-c:a libvorbis -q:a 5", 6, 44100, 1.5, {}, {}},
    };
    // Files nobody here made: Debian's freedesktop sound theme (Ogg Vorbis, 8 to 96 kHz, 0.06 to
    // 6 s), when installed.
    const size_t made = clips.size();
    const std::string theme = "/usr/share/sounds/freedesktop/stereo";
    std::vector<std::string> themeFiles;
    if (DIR* dir = opendir(theme.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".oga") == 0)
                themeFiles.push_back(name);
        }
        closedir(dir);
    }
    std::sort(themeFiles.begin(), themeFiles.end());
    for (const std::string& name : themeFiles)
    {
        clips.push_back(Clip{nullptr, "oga", nullptr, 0, 0, 0.0, theme + "/" + name, {}});
        clips.back().label = name;
    }
    for (Clip& clip : clips)
    {
        if (size_t(&clip - clips.data()) >= made)
        {
            const std::vector<float> reference = referencesound::SoxDecode(clip.path, 2, kRate);
            ASSERT_FALSE(reference.empty()) << clip.path;
            clip.referenceFrames = long(reference.size() / 2);
            clip.referenceLast = soundmeasure::LastAudible(reference, 2);
            ASSERT_GT(clip.referenceLast, 0) << clip.path;
            continue;
        }
        clip.label = clip.name;
        const int frames = int(clip.seconds * clip.rate);
        const std::string raw = folder.File("tones" + std::to_string(&clip - clips.data()) + ".f32");
        ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::Tones(clip.channels, clip.rate, frames)));
        clip.path = folder.File("clip" + std::to_string(&clip - clips.data()) + "." + clip.extension);
        const char* layout = clip.channels == 1 ? "mono" : clip.channels == 2 ? "stereo" : "5.1";
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -loglevel error -y -f f32le -ar " + std::to_string(clip.rate) +
                                            " -ch_layout " + layout + " -i " + raw + " " + clip.codec + " " + clip.path,
                                        &failure))
            << failure;
        // libvorbisfile's decode (sox's) for Ogg: ffmpeg's of an Ogg Vorbis file of one page (the
        // 0.06 s clip) keeps the last block's padding, 768 frames for the 661 the file states.
        const std::vector<float> reference = std::string(clip.extension) == "ogg"
                                                 ? referencesound::SoxDecode(clip.path, 2, kRate)
                                                 : referencesound::ReferenceDecode(clip.path, 2, kRate);
        ASSERT_FALSE(reference.empty()) << clip.path;
        clip.referenceFrames = long(reference.size() / 2);
        clip.referenceLast = soundmeasure::LastAudible(reference, 2);
        ASSERT_GT(clip.referenceLast, 0) << clip.path;
    }
    // The step at which the pass under way at `frame` of the mix began, for a voice looping
    // since it started (the passes as long as the reference's decode).
    auto passStartAt = [](long frame, const Clip& clip) { return frame - frame % clip.referenceFrames; };
    const std::vector<Row> rows = {
        {"switched off, on, off, on, off within one block at 1 s",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step == 20)
                 for (FMOD_MODE mode :
                      {FMOD_LOOP_OFF, FMOD_LOOP_NORMAL, FMOD_LOOP_OFF, FMOD_LOOP_NORMAL, FMOD_LOOP_OFF})
                     channel->setMode(mode);
         },
         false, [&](const Clip& clip) { return passStartAt(20 * kStep, clip); }},
        {"switched off, on, off, on within one block at 1 s",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step == 20)
                 for (FMOD_MODE mode : {FMOD_LOOP_OFF, FMOD_LOOP_NORMAL, FMOD_LOOP_OFF, FMOD_LOOP_NORMAL})
                     channel->setMode(mode);
         },
         true, nullptr},
        {"switched off, on, off before it starts (its first blocks queued, many passes of a short clip)",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step == 0)
                 for (FMOD_MODE mode : {FMOD_LOOP_OFF, FMOD_LOOP_NORMAL, FMOD_LOOP_OFF})
                     channel->setMode(mode);
         },
         false, [](const Clip&) { return 0L; }},
        {"paused, switched off, unpaused 0.5 s later",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step == 20)
             {
                 channel->setPaused(true);
                 channel->setMode(FMOD_LOOP_OFF);
             }
             if (step == 30)
                 channel->setPaused(false);
         },
         false,
         [&](const Clip& clip)
         {
             // The pause puts off what is still to be heard, if anything is (a theme file's last
             // audible frame may come before its silent tail).
             const long began = passStartAt(20 * kStep, clip);
             return began + clip.referenceLast < 20 * kStep ? began : began + 10 * kStep;
         }},
        {"switched off together with 3D at 1 s",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step == 20)
             {
                 FMOD_VECTOR ahead = {0.0f, 0.0f, 1.0f}, still = {0.0f, 0.0f, 0.0f};
                 channel->setMode(FMOD_LOOP_OFF | FMOD_3D);
                 channel->set3DAttributes(&ahead, &still);
             }
         },
         false, [&](const Clip& clip) { return passStartAt(20 * kStep, clip); }},
        {"switched off and on again at every frame for 2 s, off at the last",
         [](FMOD::System*, FMOD::Channel* channel, long step, const Clip&)
         {
             if (step >= 1 && step <= 40)
                 channel->setMode(FMOD_LOOP_OFF);
             if (step >= 1 && step < 40)
                 channel->setMode(FMOD_LOOP_NORMAL);
         },
         false, [&](const Clip& clip) { return passStartAt(40 * kStep, clip); }},
    };
    FMOD::System* system = CreateManualSystem();
    ASSERT_NE(system, nullptr);
    for (const Clip& clip : clips)
        for (const Row& row : rows)
        {
            // A theme file's tail decays: folded to a 3D voice's mono it falls under the quiet
            // floor sooner than the stereo reference, so only the files made here switch to 3D.
            if (size_t(&clip - clips.data()) >= made && std::string(row.name).find("3D") != std::string::npos)
                continue;
            SCOPED_TRACE(clip.label + ", " + row.name);
            FMOD::Sound* sound = nullptr;
            ASSERT_EQ(
                system->createSound(clip.path.c_str(), FMOD_CREATESTREAM | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound),
                FMOD_OK);
            FMOD::Channel* channel = nullptr;
            // Played paused: the first step's act comes before it starts.
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
            std::vector<float> heard;
            // Past the end of the last pass (a theme file lasts up to 6 s).
            const long total = std::max<long>(
                6 * kRate, row.endsLooping ? 0 : row.lastPassStart(clip) + clip.referenceFrames + kRate / 2);
            for (long step = 0; long(heard.size() / 2) < total; ++step)
            {
                row.act(system, channel, step, clip);
                if (step == 0)
                {
                    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
                    system->update();
                }
                const std::vector<float> piece = Render(system, unsigned(kStep));
                heard.insert(heard.end(), piece.begin(), piece.end());
                system->update();
            }
            bool playing = false;
            const FMOD_RESULT asked = channel->isPlaying(&playing);
            if (row.endsLooping)
            {
                EXPECT_EQ(asked, FMOD_OK);
                EXPECT_TRUE(playing);
                if (size_t(&clip - clips.data()) < made)
                {
                    EXPECT_GE(soundmeasure::LastAudible(heard, 2), total - kBlock); // a theme file may end in silence
                }
                channel->stop();
            }
            else
            {
                const long expected = row.lastPassStart(clip) + clip.referenceLast;
                EXPECT_NEAR(double(soundmeasure::LastAudible(heard, 2)), double(expected), double(kBlock) + 64.0);
                EXPECT_TRUE(asked == FMOD_ERR_INVALID_HANDLE || (asked == FMOD_OK && !playing))
                    << "still playing past its end";
            }
            sound->release();
        }
    system->release();
}

} // namespace audiokitloopswitchtests
