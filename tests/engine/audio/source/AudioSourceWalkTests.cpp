// The audio source walked as a game's scripts use it, on Debian's freedesktop sound theme (files
// nobody here wrote: 8 to 48 kHz, mono and stereo, 1.4 to 6.1 s) decompressed on load,
// compressed in memory and streamed: rows of calls in the orders scripts make them (Play, Pause
// and UnPause, time and timeSamples set while playing, paused and stopped, pitch 0, large and
// negative, loop switched, mute and volume 0, the listener's pause), each frame held to a small
// model of what the source's time and state must read; and the clip unloaded or the source's
// object destroyed while it plays. The length of each file is ffmpeg's decode of it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SoundMeasure.h"

namespace audiosourcewalktests
{
using namespace audiosourcetestsupport;

struct ThemeFile
{
    const char* name;
    int rate;
    int channels;
};
// The theme's files of each rate and layout.
const ThemeFile kThemeFiles[] = {{"alarm-clock-elapsed", 48000, 2},
                                 {"service-login", 22050, 2},
                                 {"phone-outgoing-busy", 8000, 1},
                                 {"audio-test-signal", 48000, 1}};

std::string ThemePath(const ThemeFile& file)
{
    return std::string("/usr/share/sounds/freedesktop/stereo/") + file.name + ".oga";
}

enum class Act
{
    Play,
    PlayDelayed, // value: seconds
    PlayScheduled, // value: seconds from now, as an audio (DSP) time
    Pause,
    UnPause,
    SetTime,        // value: a fraction of the clip's length
    SetTimeSamples, // value: a fraction of the clip's length, in its samples
    Pitch,          // value: the pitch
    Loop,           // value: 1 on, 0 off
    Stop,
    Mute,          // value: 1 on, 0 off
    Volume,        // value: the volume
    ListenerPause, // value: 1 paused, 0 not
};

struct Step
{
    double at; // seconds of the mix; a value below 0 counts back from the clip's length
    Act act;
    double value = 0.0;
};

struct Row
{
    const char* name;
    std::vector<Step> steps;
    bool decompressedOnly = false; // negative pitch is for clips held as samples
    bool spatial = false;          // a 3D source (its default full 3D level) in place of a 2D one
};

// What the source must read: its position in the clip and whether it plays.
struct Model
{
    double length = 0.0;
    double pos = 0.0;     // seconds of the clip while a channel exists
    double stored = 0.0;  // the position kept for the next Play
    bool channel = false; // a main channel exists (playing or paused)
    bool userPaused = false;
    bool listenerPaused = false;
    bool loop = false;
    double pitch = 1.0;
    double startAt = 0.0; // mix seconds at which a delayed play starts
    // Mix seconds of the last edge (start, end, loop point) and of the last call: reads beside an
    // edge are not held, the mix and the frame being a block and a frame apart.
    double lastEdge = -1e9;

    bool Moving(double now) const { return channel && !userPaused && !listenerPaused && now + 1e-9 >= startAt; }
    void Advance(double now, double dt)
    {
        if (!Moving(now))
            return;
        pos += pitch * dt;
        if (pos >= length || pos < 0.0)
        {
            lastEdge = now + dt;
            if (loop)
                pos = pos >= length ? std::fmod(pos, length) : length + std::fmod(pos, length);
            else
            {
                channel = false;
                pos = 0.0;
            }
        }
    }
};

TEST_F(AudioSourceTest, TimeAndStateReadAsTheModelThroughScriptsCallsOnTheSoundTheme)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const double rate = Rate();
    ASSERT_GT(rate, 0.0);
    constexpr double kFrame = 0.02;
    const std::vector<Row> rows = {
        {"paused, moved by time while paused, unpaused",
         {{0.0, Act::Play}, {0.3, Act::Pause}, {0.5, Act::SetTime, 0.6}, {0.8, Act::UnPause}}},
        {"moved by sample while playing, then pitch 2",
         {{0.0, Act::Play}, {0.2, Act::SetTimeSamples, 0.25}, {0.4, Act::Pitch, 2.0}}},
        {"pitch 0 while playing holds the time, pitch 1 moves it again",
         {{0.0, Act::Play}, {0.2, Act::Pitch, 0.0}, {0.7, Act::Pitch, 1.0}}},
        {"pitch 0 set before Play", {{0.0, Act::Pitch, 0.0}, {0.0, Act::Play}, {0.5, Act::Pitch, 1.0}}},
        {"pitch 3 set before Play", {{0.0, Act::Pitch, 3.0}, {0.0, Act::Play}}},
        {"pitch 8 while playing, looping", {{0.0, Act::Loop, 1.0}, {0.0, Act::Play}, {0.2, Act::Pitch, 8.0}}},
        {"looping past the end, switched off in the second pass",
         {{0.0, Act::Loop, 1.0}, {0.0, Act::Play}, {0.3, Act::Loop, 0.0}}},
        {"muted, then its volume 0: the time goes on",
         {{0.0, Act::Mute, 1.0}, {0.0, Act::Play}, {0.2, Act::Volume, 0.0}}},
        {"the listener paused, the time set meanwhile, resumed",
         {{0.0, Act::Play}, {0.3, Act::ListenerPause, 1.0}, {0.4, Act::SetTime, 0.5}, {0.6, Act::ListenerPause, 0.0}}},
        {"stopped, moved by time with no channel, played from there",
         {{0.0, Act::Play}, {0.3, Act::Stop}, {0.4, Act::SetTime, 0.4}, {0.5, Act::Play}}},
        {"paused, then Play resumes where it was", {{0.0, Act::Play}, {0.3, Act::Pause}, {0.5, Act::Play}}},
        {"moved while playing, Play again restarts from the kept position",
         {{0.0, Act::Play}, {0.1, Act::SetTime, 0.5}, {0.4, Act::Play}}},
        {"delayed a third of a second, then moved before it starts",
         {{0.0, Act::PlayDelayed, 0.3}, {0.1, Act::SetTime, 0.5}}},
        {"scheduled a third of a second ahead, then moved by sample before it starts",
         {{0.0, Act::PlayScheduled, 0.3}, {0.1, Act::SetTimeSamples, 0.4}}},
        {"pitch -1 from 80 % in plays back to the start",
         {{0.0, Act::SetTime, 0.8}, {0.0, Act::Play}, {0.3, Act::Pitch, -1.0}},
         true},
        {"3D, pitch -1 from 80 % in, paused and moved on the way back",
         {{0.0, Act::SetTime, 0.8},
          {0.0, Act::Play},
          {0.1, Act::Pitch, -1.0},
          {0.3, Act::Pause},
          {0.4, Act::SetTime, 0.6},
          {0.5, Act::UnPause}},
         true,
         true},
        {"looping at pitch -1 wraps from the start to the end",
         {{0.0, Act::Loop, 1.0}, {0.0, Act::SetTime, 0.2}, {0.0, Act::Pitch, -1.0}, {0.0, Act::Play}},
         true},
        {"pitch -2 set before Play from the end, then 1", 
         {{0.0, Act::SetTime, 0.95}, {0.0, Act::Pitch, -2.0}, {0.0, Act::Play}, {0.2, Act::Pitch, 1.0}},
         true},
        {"paused, turned to -1 while paused, unpaused",
         {{0.0, Act::SetTime, 0.5}, {0.0, Act::Play}, {0.2, Act::Pause}, {0.3, Act::Pitch, -1.0}, {0.5, Act::UnPause}},
         true},
        {"moved by time and by sample while playing backwards",
         {{0.0, Act::SetTime, 0.8},
          {0.0, Act::Play},
          {0.1, Act::Pitch, -1.0},
          {0.2, Act::SetTime, 0.5},
          {0.4, Act::SetTimeSamples, 0.7}},
         true},
        {"pitch turned every frame",
         {{0.0, Act::SetTime, 0.5},
          {0.0, Act::Play},
          {0.1, Act::Pitch, -1.0},
          {0.12, Act::Pitch, 1.0},
          {0.14, Act::Pitch, -0.5},
          {0.16, Act::Pitch, 2.0},
          {0.18, Act::Pitch, -2.0},
          {0.2, Act::Pitch, -1.0},
          {0.22, Act::Pitch, 1.0},
          {0.24, Act::Pitch, -1.0}},
         true},
        {"delayed at pitch -1, moved before it starts",
         {{0.0, Act::Pitch, -1.0}, {0.0, Act::PlayDelayed, 0.3}, {0.1, Act::SetTime, 0.6}},
         true},
        {"stopped while backwards, moved with no channel, played from there",
         {{0.0, Act::SetTime, 0.8},
          {0.0, Act::Pitch, -1.0},
          {0.0, Act::Play},
          {0.2, Act::Stop},
          {0.3, Act::SetTime, 0.5},
          {0.4, Act::Play}},
         true},
    };
    const int loadTypes[] = {AudioClip::kDecompressOnLoad, AudioClip::kKeepCompressed, AudioClip::kStreamFromDisk};
    const char* loadNames[] = {"decompressed on load", "compressed in memory", "streamed"};
    for (const ThemeFile& file : kThemeFiles)
    {
        const std::string path = ThemePath(file);
        const std::vector<float> reference = referencesound::ReferenceDecode(path, file.channels, file.rate);
        ASSERT_FALSE(reference.empty()) << path;
        const double length = double(reference.size() / size_t(file.channels)) / file.rate;
        const std::vector<uint8_t> bytes = referencesound::ReadBytes(path);
        for (int load = 0; load < 3; ++load)
        {
            AudioClip* clip = MakeClipOf(bytes, file.rate, float(length), file.channels, loadTypes[load]);
            for (const Row& row : rows)
            {
                if (row.decompressedOnly && loadTypes[load] != AudioClip::kDecompressOnLoad)
                    continue;
                SCOPED_TRACE(std::string(file.name) + ", " + loadNames[load] + ": " + row.name);
                AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
                Keyframe flat(0.0f, 0.0f);
                if (!row.spatial)
                    source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
                Model model;
                model.length = length;
                std::vector<Step> steps = row.steps;
                for (Step& s : steps)
                    if (s.act == Act::Loop && s.value == 0.0 && s.at > 0.0 && s.at < 1.0)
                        s.at += length; // the second pass
                size_t next = 0;
                double at = 0.0;
                int failures = 0;
                const double until = 16.0;
                while (at < until && failures < 3)
                {
                    for (; next < steps.size() && steps[next].at <= at + 1e-9; ++next)
                    {
                        const Step& s = steps[next];
                        model.lastEdge = at;
                        switch (s.act)
                        {
                        case Act::Play:
                        case Act::PlayDelayed:
                        case Act::PlayScheduled:
                            source->Play(s.act == Act::Play          ? 0.0
                                         : s.act == Act::PlayDelayed ? -s.value
                                                                     : double(manager->GetDSPClock() -
                                                                              manager->GetPausedDSPTicks()) /
                                                                               rate +
                                                                           s.value);
                            if (model.channel && model.userPaused)
                                model.userPaused = false; // resumed where it was
                            else
                            {
                                model.channel = true;
                                model.userPaused = false;
                                model.pos = model.stored;
                                model.startAt = at + (s.act == Act::Play ? 0.0 : s.value);
                            }
                            break;
                        case Act::Pause:
                            source->Pause();
                            model.userPaused = true;
                            break;
                        case Act::UnPause:
                            source->UnPause();
                            model.userPaused = false;
                            break;
                        case Act::SetTime:
                            source->SetTime(float(s.value * length));
                            model.stored = model.pos = double(uint32_t(float(file.rate) * float(s.value * length))) /
                                                       file.rate;
                            break;
                        case Act::SetTimeSamples:
                            source->SetTimeSamples(uint32_t(s.value * length * file.rate));
                            model.stored = model.pos = double(uint32_t(s.value * length * file.rate)) / file.rate;
                            break;
                        case Act::Pitch:
                            source->SetPitch(float(s.value));
                            model.pitch = s.value;
                            break;
                        case Act::Loop:
                            source->SetLoop(s.value != 0.0);
                            model.loop = s.value != 0.0;
                            break;
                        case Act::Stop:
                            source->Stop(true);
                            model.channel = false;
                            break;
                        case Act::Mute:
                            source->SetMute(s.value != 0.0);
                            break;
                        case Act::Volume:
                            source->SetVolume(float(s.value));
                            break;
                        case Act::ListenerPause:
                            manager->SetPause(s.value != 0.0);
                            model.listenerPaused = s.value != 0.0;
                            break;
                        }
                    }
                    Frame();
                    // A read is held a frame and a block (at the pitch) away from an edge.
                    const double slack = (kFrame + 1024.0 / rate) * std::max(1.0, std::fabs(model.pitch)) + 0.003;
                    if (at - model.lastEdge > slack + kFrame && !(model.channel && at < model.startAt + slack &&
                                                                  at > model.startAt - slack))
                    {
                        const bool playing = model.channel && !model.userPaused && !model.listenerPaused;
                        if (source->IsPlaying() != playing)
                        {
                            ++failures;
                            ADD_FAILURE() << "at " << at << " s the source reads " << (playing ? "not " : "")
                                          << "playing; the model's position " << model.pos << " of " << length;
                        }
                        if (model.channel)
                        {
                            const double time = source->GetTime();
                            const double samples = double(source->GetTimeSamples()) / file.rate;
                            if (std::fabs(time - model.pos) > slack || std::fabs(samples - model.pos) > slack)
                            {
                                ++failures;
                                ADD_FAILURE() << "at " << at << " s time reads " << time << " and timeSamples "
                                              << samples << " s; the model's " << model.pos << " of " << length;
                            }
                        }
                    }
                    if (next == steps.size() && !model.channel && at - model.lastEdge > 0.3)
                        break;
                    Mix(unsigned(std::lround((at + kFrame) * rate)) - unsigned(std::lround(at * rate)));
                    model.Advance(at, kFrame);
                    at += kFrame;
                }
                if (model.loop && model.channel)
                {
                    EXPECT_TRUE(source->IsPlaying()) << "a looping source plays on";
                }
                source->Stop(true);
                if (model.listenerPaused)
                    manager->SetPause(false);
                Frame();
            }
        }
    }
}
} // namespace audiosourcewalktests

namespace audiosourcewalktests
{
// The largest normalised correlation of the left channel of `heard` from frame `at` with
// `expected` from frame `from` shifted by up to `lag` frames either way, over `frames`.
double BestCorrelation(const std::vector<float>& heard, long at, const std::vector<float>& expected, long from,
                       long frames, long lag)
{
    double best = -1.0;
    const long heardFrames = long(heard.size() / 2), expectedFrames = long(expected.size() / 2);
    for (long shift = -lag; shift <= lag; shift += 2)
    {
        const long e0 = from + shift;
        if (e0 < 0 || e0 + frames > expectedFrames || at < 0 || at + frames > heardFrames)
            continue;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (long i = 0; i < frames; ++i)
        {
            const double x = heard[size_t(at + i) * 2], y = expected[size_t(e0 + i) * 2];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0.0 && yy > 0.0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST_F(AudioSourceTest, WhatIsHeardIsTheSoxDecodeAtTheModelsPositionForwardAndBackward)
{
    REFERENCE_TOOLS_OR_SKIP("sox");
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    constexpr double kFrame = 0.02;
    struct Case
    {
        const char* name;
        double from;        // the position played from, a fraction of the length
        double turnAt;      // seconds of the mix at which the pitch turns to -1 (0: from the start, <0 never)
        double heardAt;     // seconds of the mix whose sound is held to the reference
        float pan = 0.0f;   // the stereo pan (a stereo voice off centre plays a weighted copy)
    };
    const Case cases[] = {
        {"played forward from the start", 0.0, -1.0, 0.3},
        {"played forward from the middle", 0.5, -1.0, 0.3},
        {"played backwards from 90 %", 0.9, 0.0, 0.3},
        {"played forward, turned backwards 0.4 s in", 0.3, 0.4, 0.7},
        {"panned a quarter left, turned backwards 0.4 s in", 0.3, 0.4, 0.7, -0.25f},
    };
    for (const ThemeFile& file : {kThemeFiles[0], kThemeFiles[2]})
    {
        const std::string path = ThemePath(file);
        // The reference: sox's own decode at the output's rate (its resampler, not the kit's).
        const std::vector<float> expected = referencesound::SoxDecode(path, 2, rate);
        ASSERT_FALSE(expected.empty()) << path;
        const std::vector<float> native = referencesound::ReferenceDecode(path, file.channels, file.rate);
        ASSERT_FALSE(native.empty()) << path;
        const double length = double(native.size() / size_t(file.channels)) / file.rate;
        // Decompressed at load, and kept compressed in memory (a Vorbis clip as imported).
        for (const int loadType : {int(AudioClip::kDecompressOnLoad), int(AudioClip::kKeepCompressed)})
        {
        AudioClip* clip = MakeClipOf(referencesound::ReadBytes(path), file.rate, float(length), file.channels, loadType);
        if (loadType == AudioClip::kKeepCompressed)
            clip->m_CompressionFormat = 1;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(file.name) + (loadType == AudioClip::kKeepCompressed ? " (compressed): " : ": ") +
                         c.name);
            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
            Keyframe flat(0.0f, 0.0f);
            source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
            source->SetTime(float(c.from * length));
            source->SetStereoPan(c.pan);
            if (c.turnAt == 0.0)
                source->SetPitch(-1.0f);
            source->Play(0.0);
            Frame();
            std::vector<float> heard;
            double at = 0.0;
            // The model: the position in seconds of the clip at each mix second.
            auto position = [&](double t)
            {
                const double start = double(uint32_t(float(file.rate) * float(c.from * length))) / file.rate;
                if (c.turnAt < 0.0)
                    return start + t;
                return start + std::min(t, c.turnAt) - std::max(0.0, t - c.turnAt);
            };
            bool turned = c.turnAt == 0.0;
            while (at < c.heardAt + 0.3)
            {
                if (!turned && c.turnAt > 0.0 && at + 1e-9 >= c.turnAt)
                {
                    source->SetPitch(-1.0f);
                    turned = true;
                }
                Frame();
                const std::vector<float> piece = Mix(unsigned(std::lround((at + kFrame) * rate)) -
                                                     unsigned(std::lround(at * rate)));
                heard.insert(heard.end(), piece.begin(), piece.end());
                at += kFrame;
            }
            // 0.1 s of the sound heard from `heardAt` against the reference there, played the
            // model's way (reversed frames when backwards), within a block and a frame.
            const long frames = rate / 10;
            const long heardFrom = long(std::lround(c.heardAt * rate));
            const bool backwards = c.turnAt >= 0.0 && c.heardAt > c.turnAt;
            std::vector<float> played = expected;
            long from = long(std::lround(position(c.heardAt) * rate));
            if (backwards)
            {
                const long total = long(played.size() / 2);
                for (long a = 0, b = total - 1; a < b; ++a, --b)
                    for (int ch = 0; ch < 2; ++ch)
                        std::swap(played[size_t(a) * 2 + size_t(ch)], played[size_t(b) * 2 + size_t(ch)]);
                from = total - 1 - from;
            }
            const long lag = long(std::lround((kFrame + 0.003) * rate)) + 1024;
            const double correlation = BestCorrelation(heard, heardFrom, played, from, frames, lag);
            EXPECT_GT(correlation, 0.98) << "the sound heard at " << c.heardAt << " s, the model's position "
                                        << position(c.heardAt) << " s of " << length;
            source->Stop(true);
            Frame();
        }
        }
    }
}
} // namespace audiosourcewalktests

namespace audiosourcewalktests
{
int KitChannelsPlaying(AudioManager* manager)
{
    int playing = -1;
    manager->GetFMODSystem()->getChannelsPlaying(&playing);
    return playing;
}

// What a game does to a sound under way: its clip's data unloaded by a memory release, its clip
// object destroyed by an asset unload, its source or its object destroyed, every object destroyed
// by a scene load. The sound stops within a block, nothing of it stays in the kit, a source of
// another clip plays on, and a clip unloaded plays again when asked.
TEST_F(AudioSourceTest, AClipOrSourceGoneWhilePlayingStopsItsSoundAndLeavesTheOthers)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    enum class Gone
    {
        ClipUnloaded,
        ClipDestroyed,
        SourceDestroyed,
        ObjectDestroyed,
        SceneUnloaded,
    };
    const struct
    {
        Gone gone;
        const char* name;
    } events[] = {{Gone::ClipUnloaded, "the clip's data unloaded"},
                  {Gone::ClipDestroyed, "the clip destroyed"},
                  {Gone::SourceDestroyed, "the source destroyed"},
                  {Gone::ObjectDestroyed, "the source's object destroyed"},
                  {Gone::SceneUnloaded, "the scene's objects destroyed"}};
    const int loadTypes[] = {AudioClip::kDecompressOnLoad, AudioClip::kKeepCompressed, AudioClip::kStreamFromDisk};
    const char* loadNames[] = {"decompressed on load", "compressed in memory", "streamed"};
    const ThemeFile& file = kThemeFiles[0];
    const std::string path = ThemePath(file);
    const std::vector<float> native = referencesound::ReferenceDecode(path, file.channels, file.rate);
    ASSERT_FALSE(native.empty());
    const double length = double(native.size() / size_t(file.channels)) / file.rate;
    const std::vector<uint8_t> bytes = referencesound::ReadBytes(path);
    // The survivor: a constant level on the left only, told apart from the theme's sound.
    AudioClip* steady = MakeClip(8192, 10 * 48000, 48000);
    AudioSource* survivor = AddSource(MakeGO("survivor", Vector3f(0, 0, 1)), steady);
    Keyframe flat(0.0f, 0.0f);
    survivor->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
    survivor->SetStereoPan(-1.0f);
    survivor->SetLoop(true);
    survivor->Play(0.0);
    Frame();
    Mix(2048);
    const float alone = ChannelRMS(Mix(unsigned(rate / 4)), 0);
    ASSERT_GT(alone, 0.1f);
    // A clip held as samples is also played backwards from its middle (its voices on the
    // reversed copy).
    for (int load = 0; load < 3; ++load)
        for (int backwards = 0; backwards < (loadTypes[load] == AudioClip::kDecompressOnLoad ? 2 : 1); ++backwards)
        for (const auto& event : events)
            for (int how = 0; how < 3; ++how) // Play, PlayOneShot, both
            {
                // A one-shot starts at the clip's start, where a voice played backwards ends.
                if (backwards && how == 1)
                    continue;
                SCOPED_TRACE(std::string(loadNames[load]) + (backwards ? ", backwards" : "") + ", " + event.name +
                             (how == 0 ? ", played" : how == 1 ? ", as a one-shot" : ", played and as a one-shot"));
                AudioClip* clip = MakeClipOf(bytes, file.rate, float(length), file.channels, loadTypes[load]);
                GameObject* go = MakeGO("speaker", Vector3f(0, 0, 1));
                AudioSource* source = AddSource(go, clip);
                source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
                source->SetStereoPan(1.0f); // the right side is the theme's sound only
                if (backwards)
                {
                    source->SetPitch(-1.0f);
                    source->SetTime(float(length / 2));
                }
                if (how != 1)
                    source->Play(0.0);
                if (how != 0)
                    source->PlayOneShot(clip, 1.0f);
                Frame();
                const std::vector<float> before = Mix(unsigned(rate / 2));
                ASSERT_GT(ChannelRMS(before, 1, size_t(rate / 4)), 1e-3f) << "the theme's sound is heard first";
                const int32_t sourceID = source->GetInstanceID(), clipID = clip->GetInstanceID();
                switch (event.gone)
                {
                case Gone::ClipUnloaded: clip->UnloadAudioData(); break;
                case Gone::ClipDestroyed: DestroyObjectImmediate(clip); break;
                case Gone::SourceDestroyed: DestroyObjectImmediate(source); break;
                case Gone::ObjectDestroyed: DestroyObjectImmediate(go); break;
                case Gone::SceneUnloaded:
                    DestroyObjectImmediate(go);
                    DestroyObjectImmediate(clip);
                    break;
                }
                Frame();
                const std::vector<float> after = Mix(unsigned(rate / 2));
                Frame();
                const size_t settled = 2048;
                EXPECT_LT(ChannelRMS(after, 1, settled), 1e-5f) << "the sound stops";
                EXPECT_NEAR(ChannelRMS(after, 0, settled), alone, 1e-3f)
                    << "the survivor plays on";
                EXPECT_TRUE(survivor->IsPlaying());
                EXPECT_EQ(KitChannelsPlaying(manager), 1) << "only the survivor's voice is left in the kit";
                AudioSource* still = dynamic_cast<AudioSource*>(FindObjectInInstanceIDMap(sourceID));
                if (still != nullptr)
                {
                    EXPECT_FALSE(still->IsPlaying());
                    if (event.gone == Gone::ClipUnloaded && FindObjectInInstanceIDMap(clipID) != nullptr)
                    {
                        // Played again, the clip's data is loaded again and heard.
                        still->Stop(true);
                        still->Play(0.0);
                        Frame();
                        const std::vector<float> again = Mix(unsigned(rate / 2));
                        EXPECT_GT(ChannelRMS(again, 1, size_t(rate / 4)), 1e-3f) << "played again, it is heard";
                    }
                    still->Stop(true);
                    Frame();
                }
            }
}
} // namespace audiosourcewalktests

namespace audiosourcewalktests
{
// More sources playing than real voices, of priorities a game sets: the most important are
// heard, the others are virtual with their time running on; when important ones stop, the
// virtual ones take their voices, heard at the place their time reads.
TEST_F(AudioSourceTest, MoreSourcesThanRealVoicesSoundTheMostImportantAndKeepEveryonesTime)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    const int real = manager->m_RealVoiceCount;
    ASSERT_GT(real, 0);
    const int count = real + real / 4;
    constexpr int16_t kLevel = 256; // each voice's constant level: the mix level counts the voices heard
    AudioClip* clip = MakeClip(kLevel, 4 * 48000, 48000);
    std::vector<AudioSource*> sources;
    Keyframe flat(0.0f, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
        source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
        // Priorities shuffled against the order of play: (i * 7) % count, 0 the most important.
        source->SetPriority((i * 7) % count);
        source->SetLoop(true);
        sources.push_back(source);
    }
    // One voice's level on its own.
    sources[0]->Play(0.0);
    Frame();
    const float voice = ChannelRMS(Mix(unsigned(rate / 4)), 0, 2048);
    ASSERT_GT(voice, 0.0f);
    sources[0]->Stop(true);
    sources[0]->SetTime(0.0f);
    Frame();
    for (AudioSource* source : sources)
        source->Play(0.0);
    Frame();
    const std::vector<float> first = Mix(unsigned(rate / 4));
    Frame();
    auto voicesHeard = [&](const std::vector<float>& mix) { return ChannelRMS(mix, 0, 2048) / voice; };
    EXPECT_NEAR(voicesHeard(first), double(real), 0.5) << "as many voices heard as there are real ones";
    auto virtualOf = [](AudioSource* source)
    {
        bool isVirtual = false;
        source->GetMainChannel()->isVirtual(&isVirtual);
        return isVirtual;
    };
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE("priority " + std::to_string((i * 7) % count));
        EXPECT_EQ(virtualOf(sources[size_t(i)]), (i * 7) % count >= real);
        EXPECT_TRUE(sources[size_t(i)]->IsPlaying());
        EXPECT_NEAR(sources[size_t(i)]->GetTime(), 0.25, 0.03) << "every source's time runs";
    }
    // The most important quarter stop: the virtual ones take their voices.
    for (int i = 0; i < count; ++i)
        if ((i * 7) % count < count - real)
            sources[size_t(i)]->Stop(true);
    Frame();
    Mix(2048);
    Frame();
    const std::vector<float> second = Mix(unsigned(rate / 4));
    Frame();
    EXPECT_NEAR(voicesHeard(second), double(real), 0.5) << "the voices freed are taken by the virtual ones";
    for (int i = 0; i < count; ++i)
    {
        if ((i * 7) % count < count - real)
            continue;
        SCOPED_TRACE("priority " + std::to_string((i * 7) % count));
        EXPECT_FALSE(virtualOf(sources[size_t(i)]));
        EXPECT_NEAR(sources[size_t(i)]->GetTime(), 0.25 + (2048.0 + rate / 4) / rate, 0.03);
    }
}
} // namespace audiosourcewalktests

namespace audiosourcewalktests
{
// The listener's volume and pause as a game's settings and pause menu set them, on sources that
// ignore them or not, their clip played and as a one-shot, the ignoring switched while paused: a
// source heard at the theme sound's level times the listener's volume (unless it ignores it),
// silent with its time held while the listener is paused (unless it ignores the pause), and
// back where it was when the pause ends.
TEST_F(AudioSourceTest, TheListenersVolumeAndPauseReachTheSourcesThatDoNotIgnoreThem)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    const ThemeFile& file = kThemeFiles[0];
    const std::string path = ThemePath(file);
    const std::vector<float> native = referencesound::ReferenceDecode(path, file.channels, file.rate);
    ASSERT_FALSE(native.empty());
    const double length = double(native.size() / size_t(file.channels)) / file.rate;
    AudioClip* clip = MakeClipOf(referencesound::ReadBytes(path), file.rate, float(length), file.channels,
                                 AudioClip::kDecompressOnLoad);
    struct Case
    {
        float volume;
        bool ignoreVolume;
        bool ignorePause;
        bool oneShot;
        int switchIgnoreWhilePaused; // -1 none, else the ignoring set to this while paused
    };
    const Case cases[] = {
        {1.0f, false, false, false, -1}, {0.5f, false, false, false, -1}, {0.5f, true, false, false, -1},
        {0.0f, false, false, false, -1}, {0.0f, true, true, false, -1},   {0.25f, false, true, true, -1},
        {1.0f, false, false, true, -1},  {0.5f, false, false, false, 1},  {1.0f, false, true, false, 0},
    };
    auto run = [&](const Case& c, float* levelBefore, float* levelPaused, float* levelAfter, double* timePaused,
                   double* timeAfter)
    {
        manager->m_Volume = c.volume;
        manager->PostLoad(0);
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
        Keyframe flat(0.0f, 0.0f);
        source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
        source->SetIgnoreListenerVolume(c.ignoreVolume);
        source->SetIgnoreListenerPause(c.ignorePause);
        if (c.oneShot)
            source->PlayOneShot(clip, 1.0f);
        else
            source->Play(0.0);
        Frame();
        *levelBefore = ChannelRMS(Mix(unsigned(rate / 2)), 0, 2048);
        Frame();
        manager->SetPause(true);
        Frame();
        if (c.switchIgnoreWhilePaused >= 0)
            source->SetIgnoreListenerPause(c.switchIgnoreWhilePaused != 0);
        Frame();
        *levelPaused = ChannelRMS(Mix(unsigned(rate / 2)), 0, 2048);
        Frame();
        *timePaused = source->GetTime();
        manager->SetPause(false);
        Frame();
        *levelAfter = ChannelRMS(Mix(unsigned(rate / 4)), 0, 2048);
        Frame();
        *timeAfter = source->GetTime();
        source->Stop(true);
        Frame();
    };
    // The theme's left channel's level over a span of the clip (seconds), ffmpeg's decode.
    auto clipLevel = [&](double from, double to)
    {
        double sum = 0.0;
        const size_t a = size_t(from * file.rate), b = std::min(size_t(to * file.rate), native.size() / 2);
        for (size_t i = a; i < b; ++i)
            sum += double(native[i * 2]) * double(native[i * 2]);
        return float(std::sqrt(sum / double(std::max<size_t>(b - a, 1))));
    };
    const double settle = 2048.0 / rate;
    float reference = 0.0f, unused = 0.0f;
    double t0 = 0.0, t1 = 0.0;
    run(cases[0], &reference, &unused, &unused, &t0, &t1);
    ASSERT_GT(reference, 1e-3f);
    // The output's level of the clip's level at full volume.
    const float scale = reference / clipLevel(settle, 0.5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + (c.ignoreVolume ? ", ignoring the volume" : "") +
                     (c.ignorePause ? ", ignoring the pause" : "") + (c.oneShot ? ", a one-shot" : "") +
                     (c.switchIgnoreWhilePaused < 0 ? ""
                      : c.switchIgnoreWhilePaused != 0 ? ", set to ignore the pause while paused"
                                                       : ", set to heed the pause while paused"));
        float before = 0.0f, paused = 0.0f, after = 0.0f;
        double timePaused = 0.0, timeAfter = 0.0;
        run(c, &before, &paused, &after, &timePaused, &timeAfter);
        const float gain = c.ignoreVolume ? 1.0f : c.volume;
        const float tolerance = 2e-3f + 0.05f * reference;
        EXPECT_NEAR(before, reference * gain, tolerance);
        const bool heardWhilePaused = c.switchIgnoreWhilePaused >= 0 ? c.switchIgnoreWhilePaused != 0 : c.ignorePause;
        // Played 0.5 s, then paused 0.5 s (running on when ignored), then 0.25 s.
        const double held = heardWhilePaused ? 1.0 : 0.5;
        if (heardWhilePaused)
        {
            EXPECT_NEAR(paused, scale * clipLevel(0.5 + settle, 1.0) * gain, tolerance) << "heard through the pause";
        }
        else
        {
            EXPECT_LT(paused, 1e-5f) << "silent while paused";
        }
        EXPECT_NEAR(after, scale * clipLevel(held + settle, held + 0.25) * gain, tolerance)
            << "heard after the pause from where it was";
        if (!c.oneShot)
        {
            EXPECT_NEAR(timePaused, held, 0.05);
            EXPECT_NEAR(timeAfter, held + 0.25, 0.05);
        }
    }
    manager->m_Volume = 1.0f;
    manager->PostLoad(0);
}
} // namespace audiosourcewalktests

namespace audiosourcewalktests
{
// A minute of the theme (its alarm ten times over, sox's concatenation) decompressed, or kept
// compressed in memory as Vorbis, played backwards by eight sources at once: the voices share one
// reversed copy of it, so the process's resident memory grows by a few copies of the clip's
// samples at most, not eight; each is heard.
TEST_F(AudioSourceTest, SourcesPlayingALongClipBackwardsShareOneReversedCopy)
{
    REFERENCE_TOOLS_OR_SKIP("sox");
    if (!testsupport::kResidentIsTheProgramsOwn)
        GTEST_SKIP() << "resident memory is not the program's own under this sanitizer";
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int rate = Rate();
    ASSERT_GT(rate, 0);
    referencesound::TempFolder folder;
    struct Row
    {
        const char* what;
        const char* file;
        int loadType;
        int compression;
    };
    const Row rows[] = {
        {"decompressed on load", "minute.wav", AudioClip::kDecompressOnLoad, 0},
        {"kept compressed in memory", "minute.ogg", AudioClip::kKeepCompressed, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string path = folder.File(row.file);
        std::string failure;
        ASSERT_TRUE(referencesound::Run("sox " + ThemePath(kThemeFiles[0]) + (row.compression == 0 ? " -b 16 " : " ") +
                                            path + " repeat 9",
                                        &failure))
            << failure;
        const std::vector<uint8_t> bytes = referencesound::ReadBytes(path);
        const double length = double(referencesound::ReferenceDecode(path, 2, 48000).size() / 2) / 48000.0;
        ASSERT_GT(length, 60.0);
        AudioClip* clip = MakeClipOf(bytes, 48000, float(length), 2, row.loadType);
        clip->m_CompressionFormat = row.compression;
        constexpr int kSources = 8;
        std::vector<AudioSource*> sources;
        Keyframe flat(0.0f, 0.0f);
        for (int i = 0; i < kSources; ++i)
        {
            AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 1)), clip);
            source->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
            source->SetTime(float(length) * 0.5f + float(i));
            sources.push_back(source);
        }
        // Played forward once: the forward copy and the decode are in memory before the measure.
        sources[0]->Play(0.0);
        Frame();
        Mix(2048);
        sources[0]->Stop(true);
        sources[0]->SetTime(float(length) * 0.5f);
        Frame();
        const size_t before = testsupport::ResidentBytes();
        for (AudioSource* source : sources)
        {
            source->SetPitch(-1.0f);
            source->Play(0.0);
        }
        Frame();
        const std::vector<float> heard = Mix(unsigned(rate / 4));
        Frame();
        const size_t after = testsupport::ResidentBytes();
        // The voices' samples are float: one reversed copy of the clip's stereo frames, held by
        // OpenAL, beside the block it was made in (which the allocator may keep): 3 copies
        // measured, 10 with a copy of each voice's own.
        const double copy = length * 48000.0 * 2.0 * sizeof(float);
        const double grown = double(after) - double(before);
        EXPECT_LT(grown, 4.0 * copy) << "grown by " << grown / 1e6 << " MB, a copy is " << copy / 1e6 << " MB";
        EXPECT_GT(ChannelRMS(heard, 0, 2048), 1e-3f);
        for (int i = 0; i < kSources; ++i)
        {
            EXPECT_TRUE(sources[size_t(i)]->IsPlaying());
            // Before the place it started from (the first was set back to the middle).
            EXPECT_LT(sources[size_t(i)]->GetTime(), float(length) * 0.5f + float(i == 0 ? 0 : i)) << "it runs backwards";
            sources[size_t(i)]->Stop(true);
        }
        Frame();
    }
}
} // namespace audiosourcewalktests
