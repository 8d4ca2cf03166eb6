#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace audiofiltertests
{
using namespace audiosourcetestsupport;

std::vector<uint8_t> WavOf(const std::vector<int16_t>& samples, int rate)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(samples.size()) * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(samples.size()) * 2);
    for (int16_t s : samples)
        put16(uint16_t(s));
    return out;
}

float PeakIn(const std::vector<float>& stereo, long from, long to)
{
    float peak = 0.0f;
    for (long f = std::max(0L, from); f < to && size_t(f) * 2 + 1 < stereo.size(); ++f)
        peak = std::max({peak, std::fabs(stereo[size_t(f) * 2]), std::fabs(stereo[size_t(f) * 2 + 1])});
    return peak;
}

class AudioFilterTest : public AudioSourceTest
{
protected:
    AudioClip* SamplesClip(const std::vector<int16_t>& samples, int rate = 48000)
    {
        std::string path = m_Folder + "/clip" + std::to_string(m_ClipCounter++ % 64) + ".sounddata";
        std::vector<uint8_t> wav = WavOf(samples, rate);
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
        clip->m_Resource.source = path.c_str();
        clip->m_Resource.offset = 0;
        clip->m_Resource.size = wav.size();
        clip->m_Channels = 1;
        clip->m_Frequency = rate;
        clip->m_Length = float(samples.size()) / float(rate);
        clip->m_Legacy3D = true;
        clip->PostLoad(0);
        m_Objects.push_back(clip->GetInstanceID());
        return clip;
    }
    AudioClip* Tone(float hz, int frames = 48000)
    {
        std::vector<int16_t> s(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            s[size_t(i)] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * double(hz) * i / 48000.0)));
        return SamplesClip(s);
    }
    template <class F>
    F* AddFilter(GameObject* go)
    {
        F* filter = static_cast<F*>(Object::Produce(TypeOf<F>(), 0, kMemAudio, 0));
        filter->Reset();
        go->AddComponentInternal(filter);
        filter->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        filter->UpdateManagerState(go->IsActive());
        // As adding a component at run time does: chain owners on the object take it in.
        MessageData data;
        go->SendMessage(Messages::kOnDidAddComponent, data);
        return filter;
    }
    // The RMS of the left channel once the source has played a while.
    float PlayedRMS(AudioSource* source)
    {
        source->m_Loop = true;
        source->Play(0.0);
        Frame();
        Mix(4096);
        Frame();
        std::vector<float> out = Mix(8192);
        source->Stop(true);
        Mix(1024);
        return ChannelRMS(out, 0);
    }
    // A listener, the tone's level played plainly beside it, and the tone looping on a second
    // object for the filters to come.
    struct PlayingTone
    {
        GameObject* ears;
        GameObject* go;
        AudioSource* source;
        float reference;
    };
    PlayingTone PlayTone(AudioClip* tone)
    {
        PlayingTone t;
        t.ears = MakeGO("ears", Vector3f(0, 0, 0));
        AddListener(t.ears);
        t.reference = PlayedRMS(AddSource(MakeGO("plain", Vector3f(0, 0, 1)), tone));
        t.go = MakeGO("filtered", Vector3f(0, 0, 1));
        t.source = AddSource(t.go, tone);
        t.source->m_Loop = true;
        t.source->Play(0.0);
        return t;
    }
    int m_ClipCounter = 32;
};

float Decibels(float ratio)
{
    return 20.0f * std::log10(std::max(ratio, 1e-9f));
}

// Filters on the source's game object and on the listener's shape what is heard.
TEST_F(AudioFilterTest, LowAndHighPassShapeTonesInTheSourceAndListenerChains)
{
    struct Case
    {
        const char* name;
        float toneHz;
        int filter; // 0 low-pass at 1000 Hz on the source, 1 the same on the listener, 2 high-pass at 5000 Hz
        float minCutDb;
        float maxCutDb;
    };
    const Case cases[] = {
        {"source low-pass, 8 kHz", 8000.0f, 0, 20.0f, 200.0f},
        {"source low-pass, 200 Hz", 200.0f, 0, -1.0f, 1.0f},
        {"listener low-pass, 8 kHz", 8000.0f, 1, 20.0f, 200.0f},
        {"listener low-pass, 200 Hz", 200.0f, 1, -1.0f, 1.0f},
        {"source high-pass, 200 Hz", 200.0f, 2, 20.0f, 200.0f},
        {"source high-pass, 15 kHz", 15000.0f, 2, -1.5f, 1.5f},
    };
    const float level1000 = (1000.0f - 10.0f) / 21990.0f;
    ASSERT_NEAR(LowPassCutoffFromLevel(level1000), 1000.0f, 0.01f);
    for (const Case& c : cases)
    {
        AudioClip* tone = Tone(c.toneHz);
        GameObject* ears = MakeGO("ears", Vector3f(0, 0, 0));
        AddListener(ears);
        float reference = PlayedRMS(AddSource(MakeGO("plain", Vector3f(0, 0, 1)), tone));
        ASSERT_GT(reference, 0.05f) << c.name;

        GameObject* go = MakeGO("filtered", Vector3f(0, 0, 1));
        if (c.filter == 0)
        {
            AudioLowPassFilter* lp = AddFilter<AudioLowPassFilter>(go);
            lp->lowpassLevelCustomCurve.GetKey(0).value = level1000;
            lp->lowpassLevelCustomCurve.InvalidateCache();
        }
        else if (c.filter == 1)
        {
            AudioLowPassFilter* lp = AddFilter<AudioLowPassFilter>(ears);
            lp->lowpassLevelCustomCurve.GetKey(0).value = level1000;
            lp->lowpassLevelCustomCurve.InvalidateCache();
        }
        else
            AddFilter<AudioHighPassFilter>(go);
        AudioSource* source = AddSource(go, tone);
        float filtered = PlayedRMS(source);
        float cut = -Decibels(filtered / reference);
        EXPECT_GE(cut, c.minCutDb) << c.name;
        EXPECT_LE(cut, c.maxCutDb) << c.name;
        DestroyGameObjectHierarchyNative(go);
        DestroyGameObjectHierarchyNative(ears);
    }
}

TEST_F(AudioFilterTest, SourceDistanceDrivesTheLowPassCutoffThroughItsCurve)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    GameObject* go = MakeGO("far", Vector3f(0, 0, 250));
    AudioLowPassFilter* lp = AddFilter<AudioLowPassFilter>(go);
    // Open at the listener, closed at the source's maximum distance (500).
    Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
    keys[0].outSlope = keys[1].inSlope = -1.0f;
    keys[0].inSlope = keys[1].outSlope = -1.0f;
    lp->lowpassLevelCustomCurve.Assign(keys, keys + 2);
    AudioSource* source = AddSource(go, Tone(440.0f));
    source->m_MaxDistance = 500.0f;
    source->Play(0.0);
    Frame();
    Frame();
    ASSERT_NE(lp->GetDSP(), nullptr);
    float cutoff = 0.0f;
    lp->GetDSP()->getParameter(FMOD_DSP_LOWPASS_CUTOFF, &cutoff, nullptr, 0);
    EXPECT_NEAR(cutoff, LowPassCutoffFromLevel(0.5f), 50.0f);
    float resonance = 0.0f;
    lp->GetDSP()->getParameter(FMOD_DSP_LOWPASS_RESONANCE, &resonance, nullptr, 0);
    EXPECT_EQ(resonance, 1.0f);
}

TEST(AudioLowPassCutoffTest, LevelMapsOntoTenToTwentyTwoThousandHertz)
{
    EXPECT_EQ(LowPassCutoffFromLevel(0.0f), 10.0f);
    EXPECT_EQ(LowPassCutoffFromLevel(1.0f), 22000.0f);
    EXPECT_EQ(LowPassCutoffFromLevel(3.0f), 22000.0f);
    EXPECT_EQ(LowPassCutoffFromLevel(-0.5f), 10.0f);
    EXPECT_EQ(LowPassCutoffFromLevel(std::numeric_limits<float>::quiet_NaN()), 10.0f);
}

// An impulse comes back after the delay at the wet level, and again scaled by the decay ratio.
TEST_F(AudioFilterTest, EchoRepeatsAnImpulseAfterItsDelay)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    std::vector<int16_t> impulse(96000, 0);
    impulse[100] = 16384;
    GameObject* go = MakeGO("echoing", Vector3f(0, 0, 1));
    AudioEchoFilter* echo = AddFilter<AudioEchoFilter>(go);
    echo->m_Delay = 500;
    echo->m_DecayRatio = 0.5f;
    echo->Update();
    AudioSource* source = AddSource(go, SamplesClip(impulse));
    const int rate = Rate();
    ASSERT_EQ(rate, 48000);
    source->Play(0.0);
    Frame();
    std::vector<float> out = Mix(unsigned(rate) * 3 / 2);
    long direct = FirstAudibleFrame(out, 0.01f);
    ASSERT_GE(direct, 0);
    float directPeak = PeakIn(out, direct, direct + 3);
    ASSERT_GT(directPeak, 0.1f);
    const long delay = rate / 2;
    EXPECT_EQ(FirstAudibleFrame(std::vector<float>(out.begin() + (direct + 4) * 2, out.end()), 0.01f) + direct + 4,
              direct + delay);
    EXPECT_NEAR(PeakIn(out, direct + delay - 1, direct + delay + 3), directPeak, directPeak * 0.05f);
    EXPECT_NEAR(PeakIn(out, direct + 2 * delay - 1, direct + 2 * delay + 3), directPeak * 0.5f, directPeak * 0.05f);
    EXPECT_LT(PeakIn(out, direct + 10, direct + delay - 10), 0.001f);
}

// The reverb filter is the kit's EAX reverb: a hall preset leaves a tail behind a burst.
TEST_F(AudioFilterTest, ReverbFilterLeavesATailBehindABurst)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    auto tail = [&](bool withReverb) {
        GameObject* go = MakeGO("burst", Vector3f(0, 0, 1));
        if (withReverb)
        {
            AudioReverbFilter* reverb = AddFilter<AudioReverbFilter>(go);
            reverb->m_ReverbPreset = 10;
            reverb->Update();
        }
        AudioSource* source = AddSource(go, MakeClip(16384, 480));
        source->Play(0.0);
        Frame();
        std::vector<float> out = Mix(9600);
        long start = FirstAudibleFrame(out, 0.01f);
        float value = start >= 0 ? PeakIn(out, start + 480 + 2400, 9600) : -1.0f;
        source->Stop(true);
        DestroyGameObjectHierarchyNative(go);
        Mix(48000);
        return value;
    };
    EXPECT_LT(tail(false), 1e-4f);
    EXPECT_GT(tail(true), 0.002f);
}

// ---- consistency and pushes

TEST_F(AudioFilterTest, CheckConsistencyClampsStoredValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GameObject* go = MakeGO("holder", Vector3f(0, 0, 0));
    AudioEchoFilter* echo = AddFilter<AudioEchoFilter>(go);
    const uint32_t delays[][2] = {{3, 10}, {9000, 5000}, {700, 700}};
    for (const auto& d : delays)
    {
        echo->m_Delay = d[0];
        echo->CheckConsistency();
        EXPECT_EQ(echo->m_Delay, d[1]);
    }
    AudioChorusFilter* chorus = AddFilter<AudioChorusFilter>(go);
    const float chorusDelays[][2] = {{0.05f, 0.1f}, {500.0f, 100.0f}, {nan, 0.1f}, {40.0f, 40.0f}};
    for (const auto& d : chorusDelays)
    {
        chorus->m_Delay = d[0];
        chorus->CheckConsistency();
        EXPECT_EQ(chorus->m_Delay, d[1]);
    }
    chorus->m_WetMix2 = -1.0f;
    chorus->m_Rate = 50.0f;
    chorus->CheckConsistency();
    EXPECT_EQ(chorus->m_WetMix2, 0.0f);
    EXPECT_EQ(chorus->m_Rate, 20.0f);

    AudioHighPassFilter* hp = AddFilter<AudioHighPassFilter>(go);
    hp->m_CutoffFrequency = 5.0f;
    hp->m_HighpassResonanceQ = nan;
    hp->CheckConsistency();
    EXPECT_EQ(hp->m_CutoffFrequency, 10.0f);
    EXPECT_EQ(hp->m_HighpassResonanceQ, 1.0f);

    AudioDistortionFilter* distortion = AddFilter<AudioDistortionFilter>(go);
    distortion->m_DistortionLevel = 2.0f;
    distortion->CheckConsistency();
    EXPECT_EQ(distortion->m_DistortionLevel, 1.0f);

    AudioLowPassFilter* lp = AddFilter<AudioLowPassFilter>(go);
    lp->lowpassLevelCustomCurve.m_Curve.clear();
    lp->m_LowpassResonanceQ = 11.0f;
    lp->CheckConsistency();
    ASSERT_EQ(lp->lowpassLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).time, 0.0f);
    EXPECT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).value, 0.22727273f);
    EXPECT_EQ(lp->m_LowpassResonanceQ, 10.0f);
    // Stored keys out of order are put in time order; NaN slopes become flat.
    Keyframe unordered[2] = {Keyframe(1.0f, 0.2f), Keyframe(0.0f, 0.8f)};
    unordered[0].inSlope = std::numeric_limits<float>::quiet_NaN();
    lp->lowpassLevelCustomCurve.Assign(unordered, unordered + 2);
    lp->CheckConsistency();
    ASSERT_EQ(lp->lowpassLevelCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).value, 0.8f);
    EXPECT_EQ(lp->lowpassLevelCustomCurve.GetKey(1).inSlope, 0.0f);

    AudioReverbFilter* reverb = AddFilter<AudioReverbFilter>(go);
    reverb->m_Room = 100.0f;
    reverb->m_DecayTime = 0.0f;
    reverb->m_LFReference = 20000.0f;
    reverb->m_ReflectionsDelay = nan;
    reverb->CheckConsistency();
    EXPECT_EQ(reverb->m_Room, 0.0f);
    EXPECT_EQ(reverb->m_DecayTime, 0.1f);
    EXPECT_EQ(reverb->m_LFReference, 10000.0f);
    EXPECT_EQ(reverb->m_ReflectionsDelay, 0.0f);
}

TEST_F(AudioFilterTest, ReverbFilterPushesPresetRowsAndKeepsItsFieldsOtherwise)
{
    GameObject* go = MakeGO("holder", Vector3f(0, 0, 0));
    AudioReverbFilter* reverb = AddFilter<AudioReverbFilter>(go);
    ASSERT_NE(reverb->GetDSP(), nullptr);
    struct Case
    {
        int32_t preset;
        float room, roomHF, dry;
    };
    // Presets outside 0-26, negative ones included, keep what the fields say.
    const Case cases[] = {{2, -1000.0f, -6000.0f, -500.0f}, {27, -200.0f, -300.0f, -500.0f},
                          {-4, -200.0f, -300.0f, -500.0f}, {26, -1000.0f, -151.0f, -500.0f}};
    for (const Case& c : cases)
    {
        reverb->m_ReverbPreset = c.preset;
        reverb->m_Room = -200.0f;
        reverb->m_RoomHF = -300.0f;
        reverb->m_DryLevel = -500.0f;
        reverb->Update();
        float values[14] = {};
        for (int i = 0; i < 14; ++i)
            reverb->GetDSP()->getParameter(i, &values[i], nullptr, 0);
        EXPECT_EQ(values[1], c.room) << c.preset;
        EXPECT_EQ(values[2], c.roomHF) << c.preset;
        EXPECT_EQ(values[0], c.dry) << c.preset;
        EXPECT_EQ(values[13], reverb->m_LFReference) << c.preset;
    }
}

TEST_F(AudioFilterTest, EchoPushesItsFieldsAndDisablingBypassesTheUnit)
{
    GameObject* go = MakeGO("holder", Vector3f(0, 0, 0));
    AudioEchoFilter* echo = AddFilter<AudioEchoFilter>(go);
    ASSERT_NE(echo->GetDSP(), nullptr);
    echo->m_Delay = 250;
    echo->m_DecayRatio = 0.25f;
    echo->m_DryMix = 0.75f;
    echo->m_WetMix = 0.5f;
    echo->Update();
    float v[5] = {};
    for (int i = 0; i < 5; ++i)
        echo->GetDSP()->getParameter(i, &v[i], nullptr, 0);
    EXPECT_EQ(v[0], 250.0f);
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[3], 0.75f);
    EXPECT_EQ(v[4], 0.5f);
    bool bypass = true;
    echo->GetDSP()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    echo->SetEnabled(false);
    echo->GetDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
}

// ---- stored forms

template <typename T>
T ValueAt(const dynamic_array<uint8_t>& data, size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

TEST_F(AudioFilterTest, EchoStoresItsWetMixBeforeItsDryMix)
{
    GameObject* go = MakeGO("holder", Vector3f(0, 0, 0));
    AudioEchoFilter* echo = AddFilter<AudioEchoFilter>(go);
    echo->m_Delay = 321;
    echo->m_WetMix = 0.25f;
    echo->m_DryMix = 0.75f;
    dynamic_array<uint8_t> data(kMemTempAlloc);
    {
        MemoryCacheWriter writer(data);
        BinaryWriteTransfer write;
        write.GetCachedWriter().InitWrite(writer);
        echo->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    ASSERT_GE(data.size(), 16u);
    const size_t base = data.size() - 16;
    EXPECT_EQ(ValueAt<uint32_t>(data, base), 321u);
    EXPECT_EQ(ValueAt<float>(data, base + 4), 0.5f);
    EXPECT_EQ(ValueAt<float>(data, base + 8), 0.25f);
    EXPECT_EQ(ValueAt<float>(data, base + 12), 0.75f);

    AudioEchoFilter* copy = AddFilter<AudioEchoFilter>(MakeGO("copy", Vector3f(0, 0, 0)));
    MemoryCacheReader cacher(data);
    BinaryReadTransfer read;
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    copy->Transfer(read);
    read.GetCachedReader().End();
    EXPECT_EQ(copy->m_Delay, 321u);
    EXPECT_EQ(copy->m_WetMix, 0.25f);
    EXPECT_EQ(copy->m_DryMix, 0.75f);
}

struct LowPassVersion2
{
    AnimationCurve curve;
    float resonance = 2.0f;
    static const char* GetTypeString() { return "AudioLowPassFilter"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(curve, "lowpassLevelCustomCurve");
        transfer.Transfer(resonance, "m_LowpassResonanceQ");
    }
};

// Curves stored in distance units are rescaled by the source's maximum distance.
TEST_F(AudioFilterTest, VersionTwoLowPassCurveIsRescaledToNormalisedDistance)
{
    LowPassVersion2 stored;
    Keyframe key(50.0f, 0.5f);
    key.inSlope = key.outSlope = 0.01f;
    stored.curve.Assign(&key, &key + 1);
    TypeTree tree(kMemTempAlloc);
    {
        TypeTreeBuildTransfer build(0, tree, &stored, int32_t(sizeof(stored)));
        build.BeginTransfer("Base", "AudioLowPassFilter", &stored, 0);
        stored.Transfer(build);
        build.EndTransfer();
    }
    dynamic_array<uint8_t> data(kMemTempAlloc);
    {
        MemoryCacheWriter writer(data);
        BinaryWriteTransfer write;
        write.GetCachedWriter().InitWrite(writer);
        stored.Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    GameObject* go = MakeGO("legacy", Vector3f(0, 0, 0));
    AudioSource* source = AddSource(go, nullptr);
    source->m_MaxDistance = 500.0f;
    AudioLowPassFilter* lp = static_cast<AudioLowPassFilter*>(Object::Produce(TypeOf<AudioLowPassFilter>(), 0, kMemAudio, 0));
    go->AddComponentInternal(lp);
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, data.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    read.BeginTransfer("Base", "AudioLowPassFilter", nullptr, 0);
    lp->Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
    EXPECT_TRUE(lp->m_NeedsNormalization);
    EXPECT_EQ(lp->m_LowpassResonanceQ, 2.0f);
    lp->CheckConsistency();
    lp->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_EQ(lp->lowpassLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).time, 0.1f);
    EXPECT_FLOAT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).outSlope, 5.0f);
    EXPECT_FLOAT_EQ(lp->lowpassLevelCustomCurve.GetKey(0).value, 0.5f);

    // The current version is taken as it is.
    AudioLowPassFilter* current = AddFilter<AudioLowPassFilter>(MakeGO("current", Vector3f(0, 0, 0)));
    EXPECT_FALSE(current->m_NeedsNormalization);
}

// ---- reverb zones

TEST_F(AudioFilterTest, ReverbZoneConsistencyPresetsAndUserProperties)
{
    GameObject* go = MakeGO("zone", Vector3f(1, 2, 3));
    AudioReverbZone* zone = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
    zone->Reset();
    EXPECT_EQ(zone->m_ReverbPreset, 1);
    EXPECT_EQ(zone->m_RoomHF, -100);
    EXPECT_EQ(zone->m_Reflections, -2602);
    EXPECT_FLOAT_EQ(zone->m_DecayTime, 1.49f);

    zone->m_MinDistance = 20.0f;
    zone->m_MaxDistance = 5.0f;
    zone->m_LFReference = 5000.0f;
    zone->m_HFReference = 500.0f;
    zone->m_Room = 50;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_MaxDistance, 20.0f);
    EXPECT_EQ(zone->m_LFReference, 1000.0f);
    EXPECT_EQ(zone->m_HFReference, 1000.0f);
    EXPECT_EQ(zone->m_Room, 0);
    zone->m_MinDistance = -3.0f;
    zone->m_DecayTime = std::numeric_limits<float>::quiet_NaN();
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_MinDistance, 0.0f);
    EXPECT_EQ(zone->m_DecayTime, 0.1f);

    go->AddComponentInternal(zone);
    zone->m_ReverbPreset = 10;
    zone->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(zone->m_Room, -1000);
    EXPECT_FLOAT_EQ(zone->m_DecayTime, 7.24f);
    zone->UpdateManagerState(true);
    ASSERT_NE(zone->GetReverb(), nullptr);
    EXPECT_TRUE(zone->IsInManagerList());
    FMOD_REVERB_PROPERTIES sent = {};
    zone->GetReverb()->getProperties(&sent);
    EXPECT_EQ(sent.Environment, 9);
    EXPECT_FLOAT_EQ(sent.DecayTime, 7.24f);
    FMOD_VECTOR position = {};
    float minDistance = 0.0f, maxDistance = 0.0f;
    zone->GetReverb()->get3DAttributes(&position, &minDistance, &maxDistance);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(minDistance, 0.0f);
    EXPECT_EQ(maxDistance, 20.0f);

    // User presets (27 and any number outside the table) send the fields in the user template.
    for (int32_t preset : {27, -1, 1000})
    {
        zone->m_ReverbPreset = preset;
        zone->m_Room = -1234;
        zone->m_Reverb = 321;
        zone->m_DecayTime = 3.5f;
        zone->UpdateReverb();
        zone->GetReverb()->getProperties(&sent);
        EXPECT_EQ(sent.Environment, -1) << preset;
        EXPECT_EQ(sent.EnvDiffusion, 1.0f) << preset;
        EXPECT_EQ(sent.ModulationTime, 0.25f) << preset;
        EXPECT_EQ(sent.ModulationDepth, 0.0f) << preset;
        EXPECT_EQ(sent.Flags, 0x33Fu) << preset;
        EXPECT_EQ(sent.Room, -1234) << preset;
        EXPECT_EQ(sent.Reverb, 321) << preset;
        EXPECT_EQ(sent.DecayTime, 3.5f) << preset;
    }
    zone->SetEnabled(false);
    EXPECT_FALSE(zone->IsInManagerList());
    bool active = true;
    zone->GetReverb()->getActive(&active);
    EXPECT_FALSE(active);
}

// An audio restart releases every zone's reverb and makes it anew for the registered ones.
TEST_F(AudioFilterTest, ReverbZonesComeBackAfterAnAudioRestart)
{
    GameObject* go = MakeGO("zones", Vector3f(0, 0, 0));
    AudioReverbZone* on = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
    on->Reset();
    on->m_ReverbPreset = 5;
    go->AddComponentInternal(on);
    on->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    on->UpdateManagerState(true);
    GameObject* otherGO = MakeGO("idle zone", Vector3f(0, 0, 0));
    AudioReverbZone* off = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
    off->Reset();
    otherGO->AddComponentInternal(off);
    off->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    off->UpdateManagerState(true);
    off->SetEnabled(false);
    ASSERT_NE(on->GetReverb(), nullptr);
    ASSERT_NE(off->GetReverb(), nullptr);
    manager->RestartFMOD();
    EXPECT_EQ(off->GetReverb(), nullptr);
    ASSERT_NE(on->GetReverb(), nullptr);
    bool active = false;
    on->GetReverb()->getActive(&active);
    EXPECT_TRUE(active);
    FMOD_REVERB_PROPERTIES sent = {};
    on->GetReverb()->getProperties(&sent);
    EXPECT_EQ(sent.Environment, 4);
}

TEST(AudioReverbPresetTableTest, RowsAndUserTemplate)
{
    ASSERT_NE(GetReverbPresetRow(0), nullptr);
    EXPECT_EQ(GetReverbPresetRow(-1), nullptr);
    EXPECT_EQ(GetReverbPresetRow(27), nullptr);
    EXPECT_EQ(&GetReverbUserTemplate(), GetReverbPresetRow(0));
    const FMOD_REVERB_PROPERTIES& hangar = *GetReverbPresetRow(10);
    EXPECT_EQ(hangar.Environment, 9);
    EXPECT_EQ(hangar.RoomHF, -698);
    EXPECT_EQ(hangar.Flags, 0x3Fu);
    const FMOD_REVERB_PROPERTIES& drugged = *GetReverbPresetRow(23);
    EXPECT_FLOAT_EQ(drugged.ModulationTime, 1.18f);
    EXPECT_FLOAT_EQ(drugged.ModulationDepth, 0.348f);
    for (int i = 0; i < kReverbPresetCount; ++i)
    {
        EXPECT_EQ(GetReverbPresetRow(i)->Environment, i - 1) << i;
        EXPECT_EQ(GetReverbPresetRow(i)->HFReference, 5000.0f) << i;
        EXPECT_EQ(GetReverbPresetRow(i)->DecayLFRatio, 1.0f) << i;
    }
}

// Inside a zone a burst leaves a tail after the source stops; outside, none.
TEST_F(AudioFilterTest, SourceInsideAReverbZoneLeavesATail)
{
    GameObject* zoneGO = MakeGO("room", Vector3f(0, 0, 0));
    AudioReverbZone* zone = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
    zone->Reset();
    zone->m_MinDistance = 5.0f;
    zone->m_MaxDistance = 20.0f;
    zone->m_ReverbPreset = 10;
    zoneGO->AddComponentInternal(zone);
    zone->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    zone->UpdateManagerState(true);
    ASSERT_NE(zone->GetReverb(), nullptr);
    auto tail = [&](float x) {
        GameObject* ears = MakeGO("ears", Vector3f(x, 0, 0));
        AddListener(ears);
        GameObject* go = MakeGO("burst", Vector3f(x, 0, 1));
        AudioSource* source = AddSource(go, MakeClip(16384, 480));
        Frame();
        source->Play(0.0);
        Frame();
        std::vector<float> out = Mix(9600);
        long start = FirstAudibleFrame(out, 0.01f);
        float value = start >= 0 ? PeakIn(out, start + 480 + 2400, 9600) : -1.0f;
        source->Stop(true);
        DestroyGameObjectHierarchyNative(go);
        DestroyGameObjectHierarchyNative(ears);
        Frame();
        Mix(96000);
        return value;
    };
    EXPECT_GT(tail(0.0f), 0.002f);
    EXPECT_LT(tail(100.0f), 1e-5f);
    EXPECT_GE(tail(100.0f), 0.0f);
}
} // namespace audiofiltertests

namespace audiofiltertests
{
// Filters on a playing source in the orders scripts make them: added while it plays, disabled and
// enabled again, destroyed, stacked, and on the listener; each stretch of 20 ms frames is held to
// the model of what the chain in place does to a tone (a low-pass at 1 kHz cuts 8 kHz by 20 dB
// or more and leaves 200 Hz, a high-pass at 5 kHz cuts 200 Hz and leaves 8 kHz; two low-passes cut
// more than one; no filter in place, or only disabled ones, leaves the tone as it is).
TEST_F(AudioFilterTest, FiltersAddedSwitchedAndDestroyedWhilePlayingShapeWhatFollows)
{
    enum Op
    {
        AddLowPass,     // on the source's object
        AddHighPass,
        AddListenerLowPass,
        Disable,        // the filter added `index`-th
        Enable,
        Destroy,
        Hear,           // expected: the cut in dB is at least `low` and at most `high`
    };
    struct Step
    {
        Op op;
        int index = 0;
        float low = 0.0f, high = 0.0f;
    };
    struct Row
    {
        const char* name;
        float toneHz;
        std::vector<Step> steps;
    };
    const Step plain{Hear, 0, -1.0f, 1.0f}, cut{Hear, 0, 20.0f, 300.0f};
    const std::vector<Row> rows = {
        {"low-pass added while playing", 8000.0f, {plain, {AddLowPass}, cut}},
        {"low-pass disabled and enabled while playing", 8000.0f, {{AddLowPass}, cut, {Disable, 0}, plain, {Enable, 0}, cut}},
        {"low-pass destroyed while playing", 8000.0f, {{AddLowPass}, cut, {Destroy, 0}, plain}},
        {"high-pass added while playing, low tone", 200.0f, {plain, {AddHighPass}, cut, {Disable, 0}, plain}},
        // The high-pass's resonance (1) lifts 8 kHz a little above its 5 kHz cutoff.
        {"low-pass then high-pass, high tone", 8000.0f, {{AddLowPass}, {AddHighPass}, cut, {Disable, 0}, {Hear, 0, -1.5f, 1.5f}}},
        {"high-pass then low-pass, low tone", 200.0f, {{AddHighPass}, {AddLowPass}, cut, {Destroy, 0}, plain}},
        {"two low-passes, the first destroyed", 8000.0f,
         {{AddLowPass}, {AddLowPass}, {Hear, 0, 40.0f, 300.0f}, {Destroy, 0}, cut, {Disable, 1}, plain}},
        {"listener low-pass disabled and destroyed while playing", 8000.0f,
         {{AddListenerLowPass}, cut, {Disable, 0}, plain, {Enable, 0}, cut, {Destroy, 0}, plain}},
        {"source and listener low-passes, the source's destroyed", 8000.0f,
         {{AddLowPass}, {AddListenerLowPass}, {Hear, 0, 40.0f, 300.0f}, {Destroy, 0}, cut, {Destroy, 1}, plain}},
    };
    const float level1000 = (1000.0f - 10.0f) / 21990.0f;
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const PlayingTone playing = PlayTone(Tone(row.toneHz));
        ASSERT_GT(playing.reference, 0.05f);
        GameObject *ears = playing.ears, *go = playing.go;
        AudioSource* source = playing.source;
        const float reference = playing.reference;
        Frame();
        Mix(2048);
        std::vector<AudioFilter*> filters;
        for (const Step& step : row.steps)
        {
            switch (step.op)
            {
                case AddLowPass:
                case AddListenerLowPass:
                {
                    AudioLowPassFilter* lp = AddFilter<AudioLowPassFilter>(step.op == AddLowPass ? go : ears);
                    lp->lowpassLevelCustomCurve.GetKey(0).value = level1000;
                    lp->lowpassLevelCustomCurve.InvalidateCache();
                    filters.push_back(lp);
                    break;
                }
                case AddHighPass: filters.push_back(AddFilter<AudioHighPassFilter>(go)); break;
                case Disable: filters[size_t(step.index)]->SetEnabled(false); break;
                case Enable: filters[size_t(step.index)]->SetEnabled(true); break;
                case Destroy: DestroyObjectImmediate(filters[size_t(step.index)]); break;
                case Hear:
                {
                    // Frames run for a tenth of a second to let the chain settle, then a tenth is heard.
                    for (int f = 0; f < 5; ++f)
                    {
                        Frame();
                        Mix(960);
                    }
                    std::vector<float> out;
                    for (int f = 0; f < 5; ++f)
                    {
                        Frame();
                        std::vector<float> block = Mix(960);
                        out.insert(out.end(), block.begin(), block.end());
                    }
                    const float heardCut = -Decibels(ChannelRMS(out, 0) / reference);
                    const bool ok = heardCut >= step.low && heardCut <= step.high;
                    EXPECT_TRUE(ok) << "after step " << (&step - row.steps.data()) << ": cut " << heardCut
                                    << " dB, the model " << step.low << " to " << step.high;
                    failed += !ok;
                    break;
                }
            }
        }
        source->Stop(true);
        Mix(1024);
        DestroyGameObjectHierarchyNative(go);
        DestroyGameObjectHierarchyNative(ears);
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiofiltertests

namespace audiofiltertests
{
// A reverb zone heard from inside its minimum, between its bounds, at and past its maximum, with
// equal bounds, a minimum of 0, and stored bounds inverted or no number: the tail behind a burst
// is the tail heard inside times the zone's weight (1 within the minimum, 0 from the maximum on,
// linear between; equal bounds have no between), the bounds repaired as the zone's check does.
TEST_F(AudioFilterTest, AReverbZonesTailFollowsTheListenersDistanceThroughItsBounds)
{
    struct Row
    {
        float minDistance, maxDistance, x;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {5, 20, 0},    {5, 20, 5},   {5, 20, 8.75f}, {5, 20, 12.5f}, {5, 20, 16.25f}, {5, 20, 20}, {5, 20, 30},
        {10, 10, 5},   {10, 10, 11}, {0, 10, 0},     {0, 10, 5},     {8, 4, 6},       {8, 4, 9},   {6, nan, 5},
        {6, nan, 7},   {nan, 8, 0.5f}, {5, inf, 8.75f}, {5, inf, 30}, {inf, inf, 3},
    };
    auto weight = [](float m, float D, float d) {
        m = std::isnan(m) || m < 0 ? 0 : m;
        D = std::isnan(D) || D < m ? m : D;
        // An infinite maximum: the limit of the fall, which never starts.
        if (d <= m || std::isinf(D))
            return 1.0f;
        if (d >= D)
            return 0.0f;
        return (D - d) / (D - m);
    };
    auto tail = [&](const Row& r) {
        GameObject* zoneGO = MakeGO("room", Vector3f(0, 0, 0));
        AudioReverbZone* zone = static_cast<AudioReverbZone*>(Object::Produce(TypeOf<AudioReverbZone>(), 0, kMemAudio, 0));
        zone->Reset();
        zone->m_MinDistance = r.minDistance;
        zone->m_MaxDistance = r.maxDistance;
        zone->m_ReverbPreset = 10;
        zone->CheckConsistency();
        zoneGO->AddComponentInternal(zone);
        zone->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        zone->UpdateManagerState(true);
        GameObject* ears = MakeGO("ears", Vector3f(r.x, 0, 0));
        AddListener(ears);
        GameObject* go = MakeGO("burst", Vector3f(r.x, 0, 1));
        AudioSource* source = AddSource(go, MakeClip(16384, 480));
        Frame();
        source->Play(0.0);
        Frame();
        std::vector<float> out = Mix(9600);
        const long start = FirstAudibleFrame(out, 0.01f);
        const float value = start >= 0 ? ChannelRMS(out, 0, size_t(start + 480 + 960)) : -1.0f;
        source->Stop(true);
        DestroyGameObjectHierarchyNative(go);
        DestroyGameObjectHierarchyNative(ears);
        DestroyGameObjectHierarchyNative(zoneGO);
        Frame();
        Mix(96000);
        return value;
    };
    const float inside = tail({5, 20, 0});
    const float dry = tail({5, 20, 100});
    ASSERT_GT(inside, 10.0f * dry + 1e-4f);
    int failed = 0;
    for (const Row& r : rows)
    {
        const float heard = tail(r) - dry;
        const float expected = (inside - dry) * weight(r.minDistance, r.maxDistance, r.x);
        const bool ok = std::fabs(heard - expected) <= 0.05f * (inside - dry);
        EXPECT_TRUE(ok) << "zone " << r.minDistance << " to " << r.maxDistance << ", listener at " << r.x << ": tail "
                        << heard << ", the model " << expected;
        failed += !ok;
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiofiltertests


namespace audiofiltertests
{
// Filters added and destroyed on a playing source and on the listener thousands of times (a game
// switching an underwater or muffled effect each time a player dives or a door shuts), in rows of
// where they go: the resident set holds still over 1500 more after 300 to warm up (a unit's group
// renders through a feed queued on its parent device; each feed's destroy left its queued blocks
// there, 2 KB a time), and the tone is heard unfiltered after.
TEST_F(AudioFilterTest, FiltersAddedAndDestroyedThousandsOfTimesWhilePlayingHoldNothing)
{
    struct Row
    {
        const char* name;
        int onSource, onListener; // low-passes added each time
    };
    const Row rows[] = {{"a low-pass on the source", 1, 0},
                        {"a low-pass on the listener", 0, 1},
                        {"two on the source and one on the listener", 2, 1}};
    const PlayingTone playing = PlayTone(Tone(8000.0f));
    ASSERT_GT(playing.reference, 0.05f);
    GameObject *ears = playing.ears, *go = playing.go;
    AudioSource* source = playing.source;
    const float reference = playing.reference;
    int failed = 0;
    for (const Row& row : rows)
    {
        auto cycle = [&](int times) {
            for (int i = 0; i < times; ++i)
            {
                std::vector<AudioFilter*> added;
                for (int k = 0; k < row.onSource; ++k)
                    added.push_back(AddFilter<AudioLowPassFilter>(go));
                for (int k = 0; k < row.onListener; ++k)
                    added.push_back(AddFilter<AudioLowPassFilter>(ears));
                Frame();
                Mix(256);
                for (AudioFilter* filter : added)
                    DestroyObjectImmediate(filter);
                Frame();
                Mix(256);
            }
        };
        cycle(300);
        const size_t before = testsupport::ResidentBytes();
        cycle(1500);
        const size_t after = testsupport::ResidentBytes();
        const size_t grown = after > before ? after - before : 0;
        // The old code grew by 2 KB a unit each time: 3.2 MB in the first row.
        if (testsupport::kResidentFallsBackAfterChurn)
        {
            EXPECT_LT(grown, size_t(1) << 20) << row.name << ": " << grown << " bytes";
        }
        Frame();
        Mix(4096);
        const float heard = ChannelRMS(Mix(8192), 0);
        EXPECT_NEAR(heard / reference, 1.0f, 0.05f) << row.name;
        failed += grown >= (size_t(1) << 20) || std::fabs(heard / reference - 1.0f) > 0.05f;
    }
    EXPECT_EQ(failed, 0);
    source->Stop(true);
}
} // namespace audiofiltertests
