// The source's internal calls driven by their registered names, and a script's audio filter
// run on the kit's mixer, on the scripting tests' world with an audio manager on the kit's
// non-real-time output.
#include <functional>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace audiosourcebindingstests
{
typedef managed::Object MObj;
using audiotestsupport::WasLogged;

// A script filter that halves every sample of its block; with `every` set, every `every`-th sample
// is `written` instead (a script's synthesis gone wrong: a NaN, an infinity, a huge value).
class HalfFilter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(HalfFilter)
public:
    static inline int blocks = 0;
    static inline uint64_t every = 0;
    static inline float written = 0.0f;
    void OnAudioFilterRead(managed::Array* data, int32_t channels)
    {
        (void)channels;
        ++blocks;
        float* samples = static_cast<float*>(ScriptingArrayElementAddress(data, 0, sizeof(float)));
        for (uint64_t i = 0; i < ScriptingArrayLength(data); ++i)
            samples[i] = every != 0 && i % every == 0 ? written : samples[i] * 0.5f;
    }
};

void RegisterTestScripts(managed::Image& image)
{
    managed::Class* klass = managed::ClassBuilder<HalfFilter>(image, "Tests", "HalfFilter")
                                .Parent(QuarnEngine::RegisterManagedBehaviourClass())
                                .Method("OnAudioFilterRead", &HalfFilter::OnAudioFilterRead)
                                .Get();
    // The read method takes System.Single[].
    managed::Method* method = managed::FindMethod(klass, "OnAudioFilterRead", 2);
    managed::Class* single = managed::GetCorlib()->FindClass("System", "Single");
    method->parameters[0] = ScriptingClassGetArrayClass(single, 1);
}

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

std::vector<uint8_t> ConstantWav(int16_t level, int frames, int rate)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(frames) * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        put16(uint16_t(level));
    return out;
}

float RMS(const std::vector<float>& stereo, size_t fromFrame)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = fromFrame * 2; i < stereo.size(); ++i, ++n)
        sum += double(stereo[i]) * double(stereo[i]);
    return n > 0 ? float(std::sqrt(sum / double(n))) : 0.0f;
}

class AudioSourceBindingsTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            CreateFileSystem();
            RegisterAudioClipClasses();
            RegisterAudioComponentClasses();
            managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterTestScripts);
            behaviourtest::EnsureStarted();
            // Another suite of this program may have opened the assembly first.
            if (HalfFilter::StaticClass() == nullptr)
                RegisterTestScripts(*managed::GetOrCreateImage("QuarnEngine.dll"));
            CreateManagedScriptForClass(HalfFilter::StaticClass());
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_World = new behaviourtest::World();
        Start();
        char folder[] = "/tmp/audiobindingsXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        for (AudioClip* clip : m_Clips)
        {
            clip->CleanupBeforeDestroy();
            DeleteObject(clip);
        }
        Stop();
        delete m_World;
        remove((m_Folder + "/clip.sounddata").c_str());
        rmdir(m_Folder.c_str());
    }
    AudioClip* MakeClip()
    {
        std::string path = m_Folder + "/clip.sounddata";
        std::vector<uint8_t> wav = ConstantWav(16384, 48000, 48000);
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
        clip->m_Resource.source = path.c_str();
        clip->m_Resource.size = wav.size();
        clip->m_Channels = 1;
        clip->m_Frequency = 48000;
        clip->m_Length = 1.0f;
        clip->PostLoad(0);
        m_Clips.push_back(clip);
        return clip;
    }
    GameObject* MakeGO(const char* name)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        m_Objects.push_back(go);
        return go;
    }
    ::AudioSource* AddSource(GameObject* go, AudioClip* clip)
    {
        ::AudioSource* source = static_cast<::AudioSource*>(Object::Produce(TypeOf<::AudioSource>(), 0, kMemAudio, 0));
        source->Reset();
        source->m_AudioClip = PPtr<AudioClip>(clip);
        source->m_PlayOnAwake = false;
        go->AddComponentInternal(source);
        return source;
    }
    MObj* Wrap(Object* o)
    {
        try
        {
            return static_cast<MObj*>(GetScriptingWrapperForObject(o));
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            ADD_FAILURE() << thrown.exception->GetClass()->name;
            return nullptr;
        }
    }
    MObj* NewCurve(std::initializer_list<Keyframe> keys)
    {
        managed::Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>();
        m_Curves.push_back(curve);
        ::AnimationCurve* native = static_cast<::AnimationCurve*>(curve->m_Ptr);
        native->Assign(keys.begin(), keys.end());
        return curve.Get();
    }

    behaviourtest::World* m_World = nullptr;
    std::string m_Folder;
    std::vector<GameObject*> m_Objects;
    std::vector<AudioClip*> m_Clips;
    std::vector<managed::Ref<QuarnEngine::AnimationCurve>> m_Curves;
};

TEST_F(AudioSourceBindingsTest, AScriptFilterThatHalvesItsBlockHalvesTheOutput)
{
    AudioClip* clip = MakeClip();
    GameObject* ears = MakeGO("ears");
    ears->AddComponentInternal(static_cast<Component*>(Object::Produce(TypeOf<::AudioListener>(), 0, kMemAudio, 0)));
    ears->Activate();

    GameObject* plain = MakeGO("plain");
    ::AudioSource* reference = AddSource(plain, clip);
    plain->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
    plain->Activate();
    reference->Play(0.0);
    manager->Update();
    std::vector<float> full = Render(4096);
    reference->Stop(true);
    Render(512);

    GameObject* filtered = MakeGO("filtered");
    filtered->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
    ::AudioSource* source = AddSource(filtered, clip);
    ManagedBehaviour* script = m_World->AddScript(*filtered, HalfFilter::StaticClass());
    filtered->Activate();
    ASSERT_NE(script->GetAudioFilter(), nullptr);
    HalfFilter::blocks = 0;
    source->Play(0.0);
    manager->Update();
    std::vector<float> half = Render(4096);
    EXPECT_GT(HalfFilter::blocks, 0);
    ASSERT_GT(RMS(full, 1024), 0.05f);
    EXPECT_NEAR(RMS(half, 1024) / RMS(full, 1024), 0.5f, 0.02f);
}

TEST_F(AudioSourceBindingsTest, AListenersScriptFilterShapesOnlyTheFXBranch)
{
    AudioClip* clip = MakeClip();
    // The script comes first: its filter exists when the listener builds its chain.
    GameObject* ears = MakeGO("ears");
    m_World->AddScript(*ears, HalfFilter::StaticClass());
    ears->AddComponentInternal(static_cast<Component*>(Object::Produce(TypeOf<::AudioListener>(), 0, kMemAudio, 0)));
    ears->Activate();

    GameObject* go = MakeGO("speaker");
    go->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
    ::AudioSource* source = AddSource(go, clip);
    go->Activate();
    // The listener's filters sit on the FX branch that ignores the listener volume.
    source->SetIgnoreListenerVolume(true);
    struct Case
    {
        bool bypassListenerEffects;
        float expected;
    };
    float reference = 0.0f;
    for (const Case& c : {Case{true, 1.0f}, Case{false, 0.5f}})
    {
        source->SetBypassListenerEffects(c.bypassListenerEffects);
        HalfFilter::blocks = 0;
        source->Play(0.0);
        manager->Update();
        std::vector<float> out = Render(4096);
        source->Stop(true);
        Render(512);
        if (c.bypassListenerEffects)
        {
            // The chain runs on every block, but this source does not pass through it.
            reference = RMS(out, 1024);
            ASSERT_GT(reference, 0.05f);
        }
        else
        {
            EXPECT_GT(HalfFilter::blocks, 0);
            EXPECT_NEAR(RMS(out, 1024) / reference, c.expected, 0.02f);
        }
    }
}

TEST_F(AudioSourceBindingsTest, AScriptFilterAddedWhilePlayingJoinsTheChainAtOnce)
{
    AudioClip* clip = MakeClip();
    GameObject* ears = MakeGO("ears");
    ears->AddComponentInternal(static_cast<Component*>(Object::Produce(TypeOf<::AudioListener>(), 0, kMemAudio, 0)));
    ears->Activate();
    GameObject* go = MakeGO("speaker");
    go->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
    ::AudioSource* source = AddSource(go, clip);
    go->Activate();
    source->Play(0.0);
    manager->Update();
    const float before = RMS(Render(4096), 1024);
    ASSERT_GT(before, 0.05f);
    // Through the engine's add-component path, which sends "OnDidAddComponent".
    core::string error;
    ASSERT_NE(AddComponent(*go, &TypeStorage::ManagedBehaviour, HalfFilter::StaticClass(), &error), nullptr)
        << error.c_str();
    HalfFilter::blocks = 0;
    Render(2048); // the voice moves into the wet group's own sub-mix
    const float after = RMS(Render(4096), 0);
    EXPECT_GT(HalfFilter::blocks, 0);
    EXPECT_NEAR(after / before, 0.5f, 0.02f);
}

TEST_F(AudioSourceBindingsTest, PitchAndDelayMessages)
{
    GameObject* go = MakeGO("speaker");
    ::AudioSource* source = AddSource(go, MakeClip());
    go->Activate();
    MObj* self = Wrap(source);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(std::string(self->GetClass()->name), "AudioSource");
    EXPECT_EQ(ScriptingObjectGetCachedPtr(self), static_cast<void*>(source));
    auto setPitch = Call<void (*)(MObj*, float)>("QuarnEngine.AudioSource::set_pitch(System.Single)");
    auto getPitch = Call<float (*)(MObj*)>("QuarnEngine.AudioSource::get_pitch()");
    ASSERT_NE(setPitch, nullptr);
    setPitch(self, 2.0f);
    setPitch(self, std::numeric_limits<float>::infinity());
    setPitch(self, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(WasLogged("Attempt to set pitch to infinite value from script ignored!"));
    EXPECT_TRUE(WasLogged("Attempt to set pitch to NaN value from script ignored!"));
    EXPECT_EQ(getPitch(self), 2.0f);

    auto play = Call<void (*)(MObj*, uint64_t)>("QuarnEngine.AudioSource::Play(System.UInt64)");
    audiotestsupport::LoggedMessages().clear();
    play(self, 0);
    EXPECT_TRUE(audiotestsupport::LoggedMessages().empty());
    source->Stop(true);
    play(self, 44100);
    EXPECT_TRUE(WasLogged("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!"));
    source->SetPitch(1.0f);
    manager->Update();
    // One second from now (44100 samples at the fixed 44100 rate).
    std::vector<float> out = Render(unsigned(manager->GetOutputSampleRate() + 256));
    long first = -1;
    for (size_t i = 0; i < out.size() && first < 0; ++i)
        if (std::fabs(out[i]) > 1e-4f)
            first = long(i / 2);
    EXPECT_EQ(first, long(manager->GetOutputSampleRate()));

    // A negative or NaN delay or time plays at once: sound in the first samples.
    auto delayed = Call<void (*)(MObj*, float)>("QuarnEngine.AudioSource::PlayDelayed(System.Single)");
    auto scheduled = Call<void (*)(MObj*, double)>("QuarnEngine.AudioSource::PlayScheduled(System.Double)");
    const struct
    {
        const char* name;
        std::function<void()> play;
    } rows[] = {
        {"PlayDelayed(-3)", [&] { delayed(self, -3.0f); }},
        {"PlayDelayed(NaN)", [&] { delayed(self, std::numeric_limits<float>::quiet_NaN()); }},
        {"PlayDelayed(-infinity)", [&] { delayed(self, -std::numeric_limits<float>::infinity()); }},
        {"PlayScheduled(-3)", [&] { scheduled(self, -3.0); }},
        {"PlayScheduled(NaN)", [&] { scheduled(self, std::numeric_limits<double>::quiet_NaN()); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        source->Stop(true);
        manager->Update();
        row.play();
        manager->Update();
        EXPECT_TRUE(source->IsPlaying());
        std::vector<float> now = Render(512);
        float loudest = 0;
        for (float v : now)
            loudest = std::max(loudest, std::fabs(v));
        EXPECT_GT(loudest, 1e-4f);
    }
}

TEST_F(AudioSourceBindingsTest, CustomCurvesAreNormalisedAndCopied)
{
    GameObject* go = MakeGO("speaker");
    ::AudioSource* source = AddSource(go, nullptr);
    go->Activate();
    MObj* self = Wrap(source);
    auto set = Call<void (*)(MObj*, int32_t, MObj*)>(
        "QuarnEngine.AudioSource::SetCustomCurve(QuarnEngine.AudioSourceCurveType,QuarnEngine.AnimationCurve)");
    auto get = Call<MObj* (*)(MObj*, int32_t)>(
        "QuarnEngine.AudioSource::GetCustomCurve(QuarnEngine.AudioSourceCurveType)");
    ASSERT_NE(set, nullptr);
    set(self, 3, NewCurve({Keyframe(0.0f, 0.0f), Keyframe(10.0f, 1.0f)}));
    ASSERT_EQ(source->m_SpreadCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(1).time, 1.0f);
    MObj* copy = get(self, 3);
    ASSERT_NE(copy, nullptr);
    ::AnimationCurve* native = static_cast<::AnimationCurve*>(static_cast<QuarnEngine::AnimationCurve*>(copy)->m_Ptr);
    ASSERT_EQ(native->GetKeyCount(), 2);
    EXPECT_EQ(native->GetKey(1).time, 1.0f);
    EXPECT_EQ(native->m_RotationOrder, 4);

    // The rolloff curve: an unchanged curve does not count as a change.
    MObj* unit = NewCurve({Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)});
    set(self, 0, unit);
    int counter = source->GetParameterCache().m_ChangeCounter;
    set(self, 0, unit);
    EXPECT_EQ(source->GetParameterCache().m_ChangeCounter, counter);
    set(self, 0, NewCurve({Keyframe(0.0f, 1.0f), Keyframe(4.0f, 0.0f)}));
    EXPECT_EQ(source->GetParameterCache().m_ChangeCounter, counter + 1);

    // One key at time 0: stored with a non-finite time, read back without keys.
    set(self, 1, NewCurve({Keyframe(0.0f, 0.5f)}));
    EXPECT_FALSE(std::isfinite(source->m_PanLevelCustomCurve.GetKey(0).time));
    MObj* empty = get(self, 1);
    EXPECT_EQ(static_cast<::AnimationCurve*>(static_cast<QuarnEngine::AnimationCurve*>(empty)->m_Ptr)->GetKeyCount(),
              0);

    EXPECT_EQ(get(self, 4), nullptr);
    EXPECT_TRUE(WasLogged("Unknown AudioSourceCurveType passed to AudioSource.GetCustomCurve."));
    set(self, 7, unit);
    EXPECT_TRUE(WasLogged("Unknown AudioSourceCurveType passed to AudioSource.SetCustomCurve."));
    set(self, 0, NewCurve({}));
    EXPECT_TRUE(WasLogged("AudioSource.SetCustomCurve must be passed an AnimationCurve with at least 1 element."));
}

TEST_F(AudioSourceBindingsTest, PropertyClampsAndMissingObjects)
{
    GameObject* go = MakeGO("speaker");
    ::AudioSource* source = AddSource(go, nullptr);
    go->Activate();
    MObj* self = Wrap(source);
    struct Case
    {
        const char* set;
        const char* get;
        float in, out;
    };
    const Case cases[] = {
        {"set_spread(System.Single)", "get_spread()", 720.0f, 360.0f},
        {"set_volume(System.Single)", "get_volume()", 3.0f, 1.0f},
        {"set_panStereo(System.Single)", "get_panStereo()", -4.0f, -1.0f},
        {"set_spatialBlend(System.Single)", "get_spatialBlend()", 2.0f, 1.0f},
        {"set_reverbZoneMix(System.Single)", "get_reverbZoneMix()", 5.0f, 1.1f},
        {"set_dopplerLevel(System.Single)", "get_dopplerLevel()", 9.0f, 5.0f},
        {"set_minDistance(System.Single)", "get_minDistance()", -2.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        auto set = Call<void (*)(MObj*, float)>((std::string("QuarnEngine.AudioSource::") + c.set).c_str());
        auto get = Call<float (*)(MObj*)>((std::string("QuarnEngine.AudioSource::") + c.get).c_str());
        ASSERT_NE(set, nullptr) << c.set;
        ASSERT_NE(get, nullptr) << c.get;
        set(self, c.in);
        EXPECT_FLOAT_EQ(get(self), c.out) << c.set;
    }
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(0).value, 1.0f);
    auto priority = Call<void (*)(MObj*, int32_t)>("QuarnEngine.AudioSource::set_priority(System.Int32)");
    priority(self, 999);
    EXPECT_EQ(source->GetPriority(), 256);

    // A managed source without a native one.
    auto isPlaying = Call<bool (*)(MObj*)>("QuarnEngine.AudioSource::get_isPlaying()");
    managed::Ref<QuarnEngine::AudioSource> orphan = managed::New<QuarnEngine::AudioSource>();
    EXPECT_EQ(Raised([&] { isPlaying(orphan.Get()); }), "NullReferenceException");
    auto setPitch = Call<void (*)(MObj*, float)>("QuarnEngine.AudioSource::set_pitch(System.Single)");
    audiotestsupport::LoggedMessages().clear();
    EXPECT_EQ(Raised([&] { setPitch(orphan.Get(), std::numeric_limits<float>::quiet_NaN()); }), "");
    EXPECT_TRUE(WasLogged("Attempt to set pitch to NaN value from script ignored!"));
}
} // namespace audiosourcebindingstests

namespace audiosourcebindingstests
{
// A script filter whose block holds samples that are no number or infinite (its synthesis gone
// wrong), on a source beside a plain one and on the listener, ahead of the listener's low-pass
// whose state would keep them: the output stays numbers while it plays, and once it is switched
// off the mix is the plain source's level again (measured alone, under the halving listener
// script's filter in the listener rows, whose level doubles when it is switched off).
TEST_F(AudioSourceBindingsTest, AScriptFiltersNonNumbersAreSilenceAndLeaveNothingBehind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        uint64_t every;
        float written;
        bool onListener;
    };
    const Row rows[] = {
        {"every 7th sample NaN", 7, nan, false},
        {"every sample NaN", 1, nan, false},
        {"every 3rd sample +inf", 3, inf, false},
        {"every 5th sample -inf", 5, -inf, false},
        {"on the listener, every 7th sample NaN", 7, nan, true},
        {"on the listener, every 2nd sample +inf", 2, inf, true},
    };
    AudioClip* clip = MakeClip();
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* ears = MakeGO("ears");
        ManagedBehaviour* listenerScript = row.onListener ? m_World->AddScript(*ears, HalfFilter::StaticClass()) : nullptr;
        ears->AddComponentInternal(static_cast<Component*>(Object::Produce(TypeOf<::AudioListener>(), 0, kMemAudio, 0)));
        AudioLowPassFilter* lowPass =
            static_cast<AudioLowPassFilter*>(Object::Produce(TypeOf<AudioLowPassFilter>(), 0, kMemAudio, 0));
        lowPass->Reset();
        ears->AddComponentInternal(lowPass);
        ears->Activate();
        GameObject* plain = MakeGO("plain");
        ::AudioSource* reference = AddSource(plain, clip);
        plain->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
        plain->Activate();
        reference->m_Loop = true;
        reference->Play(0.0);
        manager->Update();
        Render(2048);
        const float alone = RMS(Render(4096), 1024);
        ASSERT_GT(alone, 0.05f);

        GameObject* filtered = MakeGO("filtered");
        filtered->QueryTransform()->SetPosition(Vector3f(0, 0, 1));
        ::AudioSource* source = AddSource(filtered, clip);
        ManagedBehaviour* script = row.onListener ? listenerScript : m_World->AddScript(*filtered, HalfFilter::StaticClass());
        filtered->Activate();
        HalfFilter::every = row.every;
        HalfFilter::written = row.written;
        source->m_Loop = true;
        source->Play(0.0);
        manager->Update();
        std::vector<float> both = Render(8192);
        size_t notNumbers = 0;
        for (float v : both)
            notNumbers += !std::isfinite(v);
        EXPECT_EQ(notNumbers, 0u);
        script->SetEnabled(false);
        source->Stop(true);
        HalfFilter::every = 0;
        manager->Update();
        Render(4096);
        std::vector<float> after = Render(4096);
        size_t notNumbersAfter = 0;
        for (float v : after)
            notNumbersAfter += !std::isfinite(v);
        EXPECT_EQ(notNumbersAfter, 0u);
        const float expected = row.onListener ? 2.0f * alone : alone;
        EXPECT_NEAR(RMS(after, 1024), expected, 0.01f * expected);
        failed += notNumbers != 0 || notNumbersAfter != 0 || std::fabs(RMS(after, 1024) - expected) > 0.01f * expected;
        reference->Stop(true);
        Render(1024);
        DestroyObjectImmediate(filtered, true);
        DestroyObjectImmediate(plain, true);
        DestroyObjectImmediate(ears, true);
        m_Objects.clear();
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiosourcebindingstests

namespace audiosourcebindingstests
{
// A script's property sets that are no number, through the registered calls a script reaches:
// each reads back the bound the rule gives (the lower bound, the centre for the stereo pan).
TEST_F(AudioSourceBindingsTest, PropertiesSetToNoNumberReadBackTheirBounds)
{
    GameObject* go = MakeGO("speaker");
    ::AudioSource* source = AddSource(go, MakeClip());
    go->Activate();
    MObj* self = Wrap(source);
    ASSERT_NE(self, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* property;
        float bound;
    };
    const Row rows[] = {{"volume", 0.0f},      {"panStereo", 0.0f},   {"spatialBlend", 0.0f},
                        {"spread", 0.0f},      {"reverbZoneMix", 0.0f}, {"dopplerLevel", 0.0f},
                        {"minDistance", 0.0f}, {"maxDistance", 0.0f}};
    int failed = 0;
    for (const Row& r : rows)
    {
        auto set = Call<void (*)(MObj*, float)>(
            (std::string("QuarnEngine.AudioSource::set_") + r.property + "(System.Single)").c_str());
        auto get = Call<float (*)(MObj*)>((std::string("QuarnEngine.AudioSource::get_") + r.property + "()").c_str());
        ASSERT_NE(set, nullptr) << r.property;
        ASSERT_NE(get, nullptr) << r.property;
        set(self, 0.5f);
        set(self, nan);
        const float read = get(self);
        EXPECT_EQ(read, r.bound) << r.property;
        failed += !(read == r.bound);
    }
    EXPECT_EQ(failed, 0);
}
} // namespace audiosourcebindingstests
