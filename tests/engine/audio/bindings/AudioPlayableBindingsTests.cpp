// The audio playables' internal calls driven by their registered names: handle checks first,
// then the operation, on the scripting tests' world with an audio manager and a director.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/audio/bindings/AudioScriptingClassCache.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/audio/playables/AudioClipPlayable.h"
#include "engine/files/FileSystem.h"
#include "engine/object/GameObject.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace audioplayablebindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    const void* function = managed::FindInternalCall(name);
    EXPECT_NE(function, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(function));
}

// The message of the managed exception the body raises, or "" when it raises none.
template <typename B>
std::string RaisedMessage(B&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get()));
    }
    return std::string();
}

class AudioPlayableBindingsTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            CreateFileSystem();
            RegisterAudioClipClasses();
            RegisterAudioComponentClasses();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterAudioPlayableScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_World = new behaviourtest::World();
        Start();
        RegisterAudioPlayableScriptingCalls();
        CreateDirectorManager();
        PlayableGraph::Create(GetDirectorManager(), m_Graph);
        char folder[] = "/tmp/audioplayablebindXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override
    {
        PlayableGraph::Destroy(m_Graph);
        GetDirectorManager().ProcessCommands();
        DestroyDirectorManager();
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
        // A short silent mono WAV: the calls only store the clip.
        std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                                    'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), file);
        fclose(file);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
        clip->m_Resource.source = path.c_str();
        clip->m_Resource.size = wav.size();
        clip->m_Channels = 1;
        clip->m_Frequency = 48000;
        clip->m_Length = 4.0f / 48000.0f;
        clip->PostLoad(0);
        m_Clips.push_back(clip);
        return clip;
    }
    MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World* m_World = nullptr;
    PlayableGraphHandle m_Graph{nullptr, 0};
    std::string m_Folder;
    std::vector<GameObject*> m_Objects;
    std::vector<AudioClip*> m_Clips;
};

TEST_F(AudioPlayableBindingsTest, ClipPlayableCallsStoreWhatScriptsSet)
{
    AudioClip* clip = MakeClip();
    PlayableHandle handle{nullptr, 0};
    auto create = Call<bool (*)(PlayableGraphHandle&, MObj*, bool, PlayableHandle&)>(
        "QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_InternalCreateAudioClipPlayable");
    ASSERT_TRUE(create(m_Graph, Wrap(clip), true, handle));
    AudioClipPlayable* native = dynamic_cast<AudioClipPlayable*>(HandleTarget<Playable>(handle));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetClip(), clip);
    EXPECT_TRUE(native->GetLooped());
    EXPECT_EQ(native->kind, kPlayableKindAudio);

    EXPECT_EQ(Call<MObj* (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetClipInternal")(handle),
              Wrap(clip));
    Call<void (*)(PlayableHandle&, bool)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_SetLoopedInternal")(handle,
                                                                                                               false);
    EXPECT_FALSE(Call<bool (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetLoopedInternal")(handle));
    auto setStart = Call<void (*)(PlayableHandle&, double)>(
        "QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_SetStartDelayInternal");
    setStart(handle, 1.5);
    EXPECT_TRUE(native->NeedsReschedule());
    EXPECT_EQ(Call<double (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetStartDelayInternal")(handle),
              1.5);
    // A negative delay is stored as given; it only never holds the time back.
    setStart(handle, -2.0);
    EXPECT_EQ(native->GetStartDelay(), -2.0);
    Call<void (*)(PlayableHandle&, double)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_SetPauseDelayInternal")(
        handle, 0.25);
    EXPECT_EQ(Call<double (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetPauseDelayInternal")(handle),
              0.25);
    EXPECT_FALSE(Call<bool (*)(PlayableHandle&)>(
        "QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetIsPlayingInternal")(handle));
    Call<void (*)(PlayableHandle&, MObj*)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_SetClipInternal")(handle,
                                                                                                              nullptr);
    EXPECT_EQ(native->GetClip(), nullptr);

    auto validate = Call<bool (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_ValidateType");
    EXPECT_TRUE(validate(handle));
    PlayableHandle mixer{nullptr, 0};
    ASSERT_TRUE(Call<bool (*)(PlayableGraphHandle&, int32_t, bool, PlayableHandle&)>(
        "QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_CreateAudioMixerPlayableInternal")(m_Graph, 3, false, mixer));
    EXPECT_FALSE(validate(mixer));
    // A mixer's handle given to a clip call changes nothing.
    EXPECT_EQ(Call<MObj* (*)(PlayableHandle&)>("QuarnEngine.Audio.AudioClipPlayable::INTERNAL_CALL_GetClipInternal")(mixer),
              nullptr);
}

TEST_F(AudioPlayableBindingsTest, MixerAndOutputCallsAndTheirRefusals)
{
    auto createMixer = Call<bool (*)(PlayableGraphHandle&, int32_t, bool, PlayableHandle&)>(
        "QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_CreateAudioMixerPlayableInternal");
    PlayableHandle mixer{nullptr, 0};
    ASSERT_TRUE(createMixer(m_Graph, 2, false, mixer));
    EXPECT_EQ(HandleTarget<Playable>(mixer)->GetInputCount(), 2);
    auto getNormalize = Call<bool (*)(PlayableHandle&)>(
        "QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_GetAutoNormalizeInternal");
    EXPECT_FALSE(getNormalize(mixer));
    Call<void (*)(PlayableHandle&, bool)>("QuarnEngine.Audio.AudioMixerPlayable::INTERNAL_CALL_SetAutoNormalizeInternal")(
        mixer, true);
    EXPECT_TRUE(getNormalize(mixer));
    PlayableHandle negative{nullptr, 0};
    EXPECT_EQ(RaisedMessage([&] { createMixer(m_Graph, -1, true, negative); }),
              "Playable Input Count cannot be a negative number.");

    // Stale and null handles raise the playables' checks and do nothing else.
    PlayableHandle null = PlayableHandle::Null();
    EXPECT_NE(RaisedMessage([&] { getNormalize(null); }), "");
    PlayableGraphHandle staleGraph{m_Graph.node, m_Graph.version + 1};
    PlayableHandle unused{nullptr, 0};
    EXPECT_NE(RaisedMessage([&] { createMixer(staleGraph, 1, true, unused); }), "");
    EXPECT_EQ(unused.node, nullptr);

    PlayableOutputHandle output{nullptr, 0};
    managed::Ref<managed::String> name = managed::String::NewUTF8("music");
    ASSERT_TRUE(Call<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)>(
        "QuarnEngine.Playables.AudioPlayableGraphExtensions::INTERNAL_CALL_InternalCreateAudioOutput")(m_Graph, name.Get(),
                                                                                                    output));
    AudioPlayableOutput* native = dynamic_cast<AudioPlayableOutput*>(HandleTarget<PlayableOutput>(output));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->nameHash, ComputePlayableOutputNameHash("music"));
    EXPECT_EQ(native->GetOutputType(), kPlayableOutputAudio);

    GameObject* go = CreateGameObjectWithComponents("speaker", "Transform", nullptr);
    m_Objects.push_back(go);
    ::AudioSource* source = static_cast<::AudioSource*>(Object::Produce(TypeOf<::AudioSource>(), 0, kMemAudio, 0));
    source->Reset();
    go->AddComponentInternal(source);
    auto getTarget = Call<MObj* (*)(PlayableOutputHandle&)>(
        "QuarnEngine.Audio.AudioPlayableOutput::INTERNAL_CALL_InternalGetTarget");
    auto setTarget = Call<void (*)(PlayableOutputHandle&, MObj*)>(
        "QuarnEngine.Audio.AudioPlayableOutput::INTERNAL_CALL_InternalSetTarget");
    EXPECT_EQ(getTarget(output), nullptr);
    setTarget(output, Wrap(source));
    EXPECT_EQ(native->GetTargetInstanceID(), source->GetInstanceID());
    EXPECT_TRUE(native->NeedsRefresh());
    EXPECT_EQ(getTarget(output), Wrap(source));
    setTarget(output, nullptr);
    EXPECT_EQ(native->GetTargetInstanceID(), 0);
    PlayableOutputHandle staleOutput{output.node, output.version + 1};
    EXPECT_NE(RaisedMessage([&] { getTarget(staleOutput); }), "");

    // The managed classes the playables answer.
    managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
    EXPECT_EQ(native->GetScriptingType(), image->FindClass("QuarnEngine.Audio", "AudioPlayableOutput"));
    EXPECT_NE(native->GetScriptingType(), nullptr);
    EXPECT_EQ(HandleTarget<Playable>(mixer)->GetScriptingClass(), image->FindClass("QuarnEngine.Audio", "AudioMixerPlayable"));
    EXPECT_TRUE(HandleTarget<Playable>(mixer)->IsOfType(image->FindClass("QuarnEngine.Audio", "AudioMixerPlayable")));
    EXPECT_FALSE(HandleTarget<Playable>(mixer)->IsOfType(image->FindClass("QuarnEngine.Audio", "AudioClipPlayable")));
    EXPECT_TRUE(HandleTarget<Playable>(mixer)->CanRunOnWorkerThread());
}
} // namespace audioplayablebindingstests

namespace audioplayablebindingstests
{
int LoggedCount(const std::string& text)
{
    int n = 0;
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        n += e.message == text;
    return n;
}

// The audio module's class cache: found classes and methods, the silent camera device class, one
// error per missing logged entry, one build until a domain reload's clean-up.
TEST_F(AudioPlayableBindingsTest, ScriptingClassCacheBuildsOnceAndAgainAfterTheReloadCleanup)
{
    FreeAudioScriptingClasses();
    behaviourtest::Logged().clear();
    AudioScriptingClasses* classes = GetAudioScriptingClasses();
    ASSERT_NE(classes, nullptr);
    managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
    EXPECT_EQ(classes->audioClipPlayable, image->FindClass("QuarnEngine.Audio", "AudioClipPlayable"));
    EXPECT_EQ(classes->audioMixerPlayable, image->FindClass("QuarnEngine.Audio", "AudioMixerPlayable"));
    EXPECT_EQ(classes->audioPlayableOutput, image->FindClass("QuarnEngine.Audio", "AudioPlayableOutput"));
    EXPECT_EQ(classes->webCamDevice, nullptr);
    EXPECT_EQ(LoggedCount("Unable to find type [QuarnEngine.dll]QuarnEngine.WebCamDevice"), 0);
    const bool hasSettings = image->FindClass("QuarnEngine", "AudioSettings") != nullptr;
    if (!hasSettings)
    {
        EXPECT_EQ(classes->invokeOnAudioConfigurationChanged.method, nullptr);
        EXPECT_EQ(LoggedCount("Unable to find type [QuarnEngine.dll]QuarnEngine.AudioSettings") +
                      LoggedCount("Unable to find method InvokeOnAudioConfigurationChanged in "
                                  "[QuarnEngine.dll]QuarnEngine.AudioSettings"),
                  1);
    }
    EXPECT_EQ(GetAudioScriptingClasses(), classes);
    CleanupScriptingClassCaches();
    EXPECT_EQ(GetAudioScriptingClassesPtr(), nullptr);
    EXPECT_NE(GetAudioScriptingClasses(), nullptr);
}
} // namespace audioplayablebindingstests
