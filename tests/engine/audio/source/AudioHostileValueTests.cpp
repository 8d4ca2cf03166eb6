// Hostile values a script or a damaged stored file gives a source's 3D and mix settings and a
// mixer's exposed parameters, heard on real samples beside a second source that keeps its own.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/core/log/Log.h"
#include "tests/engine/audio/AudioMixerTestSupport.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiohostilevaluetests
{
using namespace audiosourcetestsupport;
using namespace audiomixertestsupport;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool AllFinite(const std::vector<float>& samples)
{
    for (float s : samples)
        if (!std::isfinite(s))
            return false;
    return true;
}

struct Heard
{
    float left, right;
    bool finite;
    size_t logs;
    bool settingsRead; // every setting reads back a number
};

class AudioHostileValueTest : public AudioSourceTest
{
protected:
    void SetUp() override
    {
        AudioSourceTest::SetUp();
        AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
        m_Clip = MakeClip(8192);
    }
    // A looping source 4 units ahead (3D, minimum distance 1) given `set`, played from `play`
    // (Play unless a one-shot is asked), heard over four frames of 20 ms after two to settle.
    Heard Hear(const std::function<void(AudioSource&)>& set, bool setWhilePlaying, bool oneShot)
    {
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 4)), m_Clip);
        source->SetLoop(true);
        audiotestsupport::LoggedMessages().clear();
        if (!setWhilePlaying)
            set(*source);
        if (oneShot)
            source->PlayOneShot(m_Clip, source->GetVolume());
        else
            source->Play(0.0);
        Frame();
        Mix(960);
        if (setWhilePlaying)
            set(*source);
        Frame();
        Mix(960);
        std::vector<float> out;
        for (int i = 0; i < 4; ++i)
        {
            Frame();
            std::vector<float> block = Mix(960);
            out.insert(out.end(), block.begin(), block.end());
        }
        const float settings[] = {source->GetVolume(), source->GetStereoPan(), source->GetMinDistance(),
                                  source->GetMaxDistance(), source->GetDopplerLevel()};
        bool numbers = true;
        for (float v : settings)
            numbers = numbers && !std::isnan(v);
        Heard heard{ChannelRMS(out, 0), ChannelRMS(out, 1), AllFinite(out), audiotestsupport::LoggedMessages().size(),
                    numbers};
        source->Stop(true);
        GetAudioSourcePhysicsHooks().getRigidbodyVelocity = nullptr;
        Mix(960);
        return heard;
    }
    // A looping 2D source at the listener playing into `group`.
    AudioSource* PlayOnGroup(AudioMixerGroup* group)
    {
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), m_Clip);
        Keyframe key(0.0f, 0.0f);
        source->m_PanLevelCustomCurve.Assign(&key, &key + 1);
        source->SetLoop(true);
        source->SetOutputMixerGroupID(group->GetInstanceID());
        source->Play(0.0);
        Frame();
        return source;
    }
    AudioClip* m_Clip = nullptr;
};

void Key(AnimationCurve& curve, float value)
{
    Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

// Every hostile value is heard as the bound the rule gives it (a NaN takes the lower bound, a
// stereo pan's NaN the centre, a value past an end takes that end), with no error logged and nothing that is not a number in
// the output; each row plays the hostile value and then the bound itself as the reference.
TEST_F(AudioHostileValueTest, ASourcesHostileValuesAreHeardAsTheirBounds)
{
    struct Row
    {
        const char* name;
        std::function<void(AudioSource&)> hostile, bound;
        bool whilePlaying = false, oneShot = false;
    };
    auto moving = [](AudioSource& s, float speed) {
        static float s_Speed;
        s_Speed = speed;
        s.SetDopplerLevel(1.0f);
        GetAudioSourcePhysicsHooks().getRigidbodyVelocity = [](GameObject&, Vector3f* v) {
            *v = Vector3f(0.0f, 0.0f, s_Speed);
            return true;
        };
    };
    const Row rows[] = {
        {"volume NaN", [](AudioSource& s) { s.SetVolume(kNaN); }, [](AudioSource& s) { s.SetVolume(0.0f); }},
        {"volume NaN while playing at 0.5", [](AudioSource& s) { s.SetVolume(0.5f); s.SetVolume(kNaN); },
         [](AudioSource& s) { s.SetVolume(0.0f); }, true},
        {"volume +inf", [](AudioSource& s) { s.SetVolume(kInf); }, [](AudioSource& s) { s.SetVolume(1.0f); }},
        {"one-shot volume NaN", [](AudioSource& s) { s.SetVolume(kNaN); }, [](AudioSource& s) { s.SetVolume(0.0f); },
         false, true},
        {"2D pan NaN", [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); s.SetStereoPan(kNaN); },
         [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); s.SetStereoPan(0.0f); }},
        {"2D pan NaN while playing", [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); s.SetStereoPan(kNaN); },
         [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); s.SetStereoPan(0.0f); }, true},
        {"min distance NaN", [](AudioSource& s) { s.SetMinDistance(kNaN); }, [](AudioSource& s) { s.SetMinDistance(0.0f); }},
        {"stored min distance NaN", [](AudioSource& s) { s.m_MinDistance = kNaN; s.ApplyParameters(); },
         [](AudioSource& s) { s.SetMinDistance(0.0f); }},
        {"linear, max distance NaN",
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMinDistance(2.0f); s.SetMaxDistance(kNaN); },
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMinDistance(2.0f); s.SetMaxDistance(2.0f); }},
        {"stored max distance NaN",
         [](AudioSource& s) { s.SetRolloffMode(1); s.m_MinDistance = 2.0f; s.m_MaxDistance = kNaN; s.ApplyParameters(); },
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMinDistance(2.0f); s.SetMaxDistance(2.0f); }},
        // An infinite maximum is a linear fall that never starts: the limit of (D - d) / (D - m).
        {"linear, max distance +inf", [](AudioSource& s) { s.SetRolloffMode(1); s.SetMaxDistance(kInf); },
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMaxDistance(1.0f); }},
        {"stored linear max distance +inf",
         [](AudioSource& s) { s.SetRolloffMode(1); s.m_MaxDistance = kInf; s.ApplyParameters(); },
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMaxDistance(1.0f); }},
        {"linear, min and max distance +inf",
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMinDistance(kInf); s.SetMaxDistance(kInf); },
         [](AudioSource& s) { s.SetRolloffMode(1); s.SetMaxDistance(1.0f); }},
        {"doppler level NaN, approaching at 100", [&](AudioSource& s) { moving(s, -100.0f); s.SetDopplerLevel(kNaN); },
         [&](AudioSource& s) { moving(s, -100.0f); s.SetDopplerLevel(0.0f); }},
        {"stored doppler level NaN", [&](AudioSource& s) { moving(s, -100.0f); s.m_DopplerLevel = kNaN; s.ApplyParameters(); },
         [&](AudioSource& s) { moving(s, -100.0f); s.SetDopplerLevel(0.0f); }},
        {"velocity NaN", [&](AudioSource& s) { moving(s, kNaN); }, [&](AudioSource& s) { moving(s, 0.0f); }},
        {"spatial blend key NaN", [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, kNaN); },
         [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); }},
        {"spatial blend key NaN while playing", [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, kNaN); },
         [](AudioSource& s) { Key(s.m_PanLevelCustomCurve, 0.0f); }, true},
        {"spread key NaN", [](AudioSource& s) { Key(s.m_SpreadCustomCurve, kNaN); },
         [](AudioSource& s) { Key(s.m_SpreadCustomCurve, 0.0f); }},
        {"custom rolloff key NaN", [](AudioSource& s) { s.SetRolloffMode(2); Key(s.m_RolloffCustomCurve, kNaN); },
         [](AudioSource& s) { s.SetRolloffMode(2); Key(s.m_RolloffCustomCurve, 0.0f); }},
    };
    int failed = 0;
    for (const Row& r : rows)
    {
        Heard hostile = Hear(r.hostile, r.whilePlaying, r.oneShot);
        Heard bound = Hear(r.bound, r.whilePlaying, r.oneShot);
        const bool same = std::fabs(hostile.left - bound.left) <= 0.02f * bound.left + 1e-4f &&
                          std::fabs(hostile.right - bound.right) <= 0.02f * bound.right + 1e-4f;
        EXPECT_TRUE(same) << r.name << ": heard " << hostile.left << ", " << hostile.right << "; the bound "
                          << bound.left << ", " << bound.right;
        EXPECT_TRUE(hostile.finite) << r.name;
        EXPECT_EQ(hostile.logs, 0u) << r.name;
        EXPECT_TRUE(hostile.settingsRead) << r.name;
        failed += !same || !hostile.finite || hostile.logs != 0 || !hostile.settingsRead;
    }
    EXPECT_EQ(failed, 0);
}

// An exposed group volume set from a script is heard as the level model: 10^(dB / 20) for -80 to
// +20 dB, silence at or below -80 (minus infinity, which a slider at 0 converts to, and NaN
// included), +20 dB above it; the group beside it keeps its level, and the value reads back.
TEST_F(AudioHostileValueTest, AnExposedVolumeIsHeardAsTheLevelModel)
{
    const float values[] = {0.0f, -6.0206f, 20.0f, -80.0f, kNaN, -kInf, kInf, 1e30f, -1e30f, 100.0f, 21.0f};
    int failed = 0;
    for (float v : values)
    {
        BuiltMixer b = MakeMixer(StandardStream(), m_Objects);
        AudioSource* music = PlayOnGroup(b.groups[1]);
        AudioSource* sfx = PlayOnGroup(b.groups[2]);
        EXPECT_TRUE(b.mixer->SetFloat("MusicVolume", v)) << v;
        b.mixer->Update(0.0f);
        Frame();
        Mix(4096); // the level unit's ramp
        std::vector<float> both = Mix(4800);
        float read = 0.0f;
        EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &read));
        music->Stop(true);
        Frame();
        Mix(2048);
        const float sfxLevel = ChannelRMS(Mix(4800), 0);
        sfx->Stop(true);
        Mix(1024);
        // Both play the same constant: the levels add.
        const float gain = !(v > -80.0f) ? 0.0f : std::pow(10.0f, std::min(v, 20.0f) / 20.0f);
        const float expected = sfxLevel * (1.0f + gain);
        const float heard = ChannelRMS(both, 0);
        const bool ok = AllFinite(both) && std::fabs(heard - expected) <= 0.02f * expected &&
                        (std::isnan(v) ? std::isnan(read) : read == v);
        EXPECT_TRUE(ok) << v << ": heard " << heard << ", the model " << expected << ", read " << read;
        EXPECT_GT(sfxLevel, 0.1f);
        failed += !ok;
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiohostilevaluetests

namespace audiohostilevaluetests
{
// Snapshot transitions as scripts ask them (the weighted call, which a snapshot's own transition
// goes through with weight 1), with hostile weights and times: the music volume read and heard
// against the blend model (negative and NaN weights count 0, infinite ones share the whole, a
// duration that is no number or not above 0 reaches the target at the next update).
TEST_F(AudioHostileValueTest, SnapshotTransitionsWithHostileWeightsAndTimesReachTheBlendModel)
{
    // The standard mixer's music volume: 0 dB in "Normal", -20 dB in "Quiet".
    const float normalDb = 0.0f, quietDb = -20.0f;
    struct Row
    {
        float normal, quiet, seconds, elapsed; // weights (below -1e9: not passed), time to reach, time updated
    };
    const float none = -2e9f;
    const Row rows[] = {
        {1.0f, 1.0f, 0.0f, 0.0f},  {kNaN, 1.0f, 0.0f, 0.0f},  {1.0f, kInf, 0.0f, 0.0f},  {kInf, kInf, 0.0f, 0.0f},
        {-1.0f, 3.0f, 0.0f, 0.0f}, {none, 1.0f, kNaN, 0.02f}, {1.0f, 1.0f, kNaN, 0.02f}, {none, 1.0f, -1.0f, 0.02f},
        {none, 1.0f, 1.0f, 0.5f},  {3.0f, 1.0f, 2.0f, 2.0f},  {kNaN, kNaN, 0.0f, 0.0f},
    };
    auto model = [&](const Row& r, float startDb) {
        std::vector<std::pair<float, float>> parts; // weight, value
        if (r.normal > -1e9f)
            parts.push_back({r.normal, normalDb});
        parts.push_back({r.quiet, quietDb});
        double infinite = 0, sum = 0, blended = 0;
        for (auto& p : parts)
            infinite += std::isinf(p.first) && p.first > 0;
        for (auto& p : parts)
        {
            double w = infinite > 0 ? (std::isinf(p.first) && p.first > 0 ? 1.0 : 0.0) : (p.first > 0 ? p.first : 0.0);
            sum += w;
            blended += w * p.second;
        }
        const double target = sum > 0 ? blended / sum : 0.0;
        const double progress = !(r.seconds > 0) ? 1.0 : std::min(double(r.elapsed) / r.seconds, 1.0);
        return float(startDb + (target - startDb) * progress);
    };
    int failed = 0;
    for (const Row& r : rows)
    {
        BuiltMixer b = MakeMixer(StandardStream(), m_Objects);
        AudioSource* music = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), m_Clip);
        Key(music->m_PanLevelCustomCurve, 0.0f);
        music->SetLoop(true);
        music->SetOutputMixerGroupID(b.groups[1]->GetInstanceID());
        music->Play(0.0);
        Frame();
        b.mixer->Update(0.0f);
        Mix(2048);
        const float full = ChannelRMS(Mix(4800), 0);
        std::vector<int32_t> ids;
        std::vector<float> weights;
        if (r.normal > -1e9f)
        {
            ids.push_back(b.snapshots[0]->GetInstanceID());
            weights.push_back(r.normal);
        }
        ids.push_back(b.snapshots[1]->GetInstanceID());
        weights.push_back(r.quiet);
        b.mixer->TransitionToSnapshots(ids.data(), weights.data(), uint32_t(ids.size()), r.seconds);
        b.mixer->Update(r.elapsed);
        Frame();
        Mix(4096); // the level unit's ramp
        const float heard = ChannelRMS(Mix(4800), 0);
        float read = 0.0f;
        const bool readOk = b.mixer->GetFloat("MusicVolume", &read);
        const float expectedDb = model(r, normalDb);
        const float expected = full * std::pow(10.0f, expectedDb / 20.0f);
        const bool ok = readOk && std::fabs(read - expectedDb) < 1e-3f && std::fabs(heard - expected) <= 0.02f * expected;
        EXPECT_TRUE(ok) << "weights " << r.normal << ", " << r.quiet << ", " << r.seconds << " s, updated " << r.elapsed
                        << " s: read " << read << " dB, heard " << heard << "; the model " << expectedDb << " dB, "
                        << expected;
        failed += !ok;
        music->Stop(true);
        Mix(1024);
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiohostilevaluetests

namespace audiohostilevaluetests
{
int g_KitErrors = 0;
bool CountKitErrors(int, const char* format, va_list args)
{
    char text[512];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof(text), format, copy);
    va_end(copy);
    g_KitErrors += std::strstr(text, "FMOD error") != nullptr;
    return true;
}

// A mixer's other exposed values set from a script to no number, infinities and values past the
// ends: a group's pitch, the duck's seven parameters, a kit low-pass's cutoff and resonance and a
// kit echo's delay and decay. Over eight updates no kit failure is printed, the output holds only
// numbers and both groups are heard; what a row leaves in the kit would show in the later rows.
TEST_F(AudioHostileValueTest, AMixersOtherExposedValuesAreHeldInTheirRanges)
{
    const uint32_t cutoff = kSlotCount, resonance = kSlotCount + 1, delay = kSlotCount + 2, decay = kSlotCount + 3;
    audiomixer::StreamConstant stream = StandardStream();
    audiomixer::StreamEffect lowPass;
    lowPass.type = 3;
    lowPass.groupConstantIndex = 2;
    lowPass.parameterIndices = {cutoff, resonance};
    audiomixer::StreamEffect echo;
    echo.type = 6;
    echo.groupConstantIndex = 1;
    echo.parameterIndices = {delay, decay};
    stream.effects.push_back(lowPass);
    stream.effects.push_back(echo);
    stream.effectGUIDs.push_back(GUID(0x202u, 0, 0, 0));
    stream.effectGUIDs.push_back(GUID(0x203u, 0, 0, 0));
    for (audiomixer::StreamSnapshot& s : stream.snapshots)
        for (float v : {20000.0f, 1.0f, 20.0f, 0.25f})
            s.values.push_back(v);
    const char* duckNames[7] = {"Threshold", "Ratio", "Attack", "Release", "MakeUp", "Knee", "SideMix"};
    auto expose = [&](const char* name, uint32_t slot) {
        stream.exposedParameterNames.push_back(AudioMixerNameHash(name));
        stream.exposedParameterIndices.push_back(slot);
    };
    expose("MusicPitch", kMusicPitch);
    for (uint32_t j = 0; j < 7; ++j)
        expose(duckNames[j], kDuckFirst + j);
    expose("Cutoff", cutoff);
    expose("Resonance", resonance);
    expose("EchoDelay", delay);
    expose("EchoDecay", decay);
    struct Row
    {
        const char* name;
        float value;
    };
    const Row rows[] = {
        {"MusicPitch", kNaN}, {"MusicPitch", kInf},  {"MusicPitch", -kInf},   {"MusicPitch", 11.0f},
        {"MusicPitch", -1.0f}, {"Threshold", kNaN},  {"Ratio", kNaN},         {"Attack", kNaN},
        {"Release", kNaN},    {"MakeUp", kNaN},      {"Knee", kNaN},          {"SideMix", kNaN},
        {"MakeUp", kInf},     {"Threshold", -kInf},  {"Attack", -kInf},       {"Ratio", 1e30f},
        {"Cutoff", kNaN},     {"Resonance", kNaN},   {"Cutoff", kInf},        {"Resonance", -kInf},
        {"EchoDelay", kNaN},  {"EchoDelay", kInf},   {"EchoDelay", 1e30f},    {"EchoDecay", kNaN},
        {"EchoDecay", 1e30f},
    };
    SetConsoleHook(&CountKitErrors);
    int failed = 0;
    for (const Row& r : rows)
    {
        BuiltMixer b = MakeMixer(stream, m_Objects);
        AudioSource* music = PlayOnGroup(b.groups[1]);
        AudioSource* sfx = PlayOnGroup(b.groups[2]);
        b.mixer->Update(0.0f);
        Mix(2048);
        g_KitErrors = 0;
        const bool set = b.mixer->SetFloat(r.name, r.value);
        std::vector<float> out;
        for (int i = 0; i < 8; ++i)
        {
            b.mixer->Update(0.02f);
            Frame();
            std::vector<float> block = Mix(960);
            out.insert(out.end(), block.begin(), block.end());
        }
        const int errors = g_KitErrors;
        const float heard = ChannelRMS(out, 0);
        music->Stop(true);
        sfx->Stop(true);
        Mix(1024);
        const bool ok = set && errors == 0 && AllFinite(out) && heard > 0.05f;
        EXPECT_TRUE(ok) << r.name << " = " << r.value << ": set " << set << ", " << errors << " kit failures, heard "
                        << heard << (AllFinite(out) ? "" : ", not all numbers");
        failed += !ok;
    }
    SetConsoleHook(nullptr);
    EXPECT_EQ(failed, 0);
}
} // namespace audiohostilevaluetests
