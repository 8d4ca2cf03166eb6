// The internal calls of QuarnEngine.Audio.AudioMixer driven by their registered names, with the
// argument checks of TransitionToSnapshots, on the scripting tests' world and an audio manager
// on the kit's non-real-time output.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/audio/mixer/AudioMixerRuntime.h"
#include "engine/files/FileSystem.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/audio/AudioMixerTestSupport.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace audiomixerbindingstests
{
typedef managed::Object MObj;
using audiotestsupport::WasLogged;
using namespace audiomixertestsupport;

template <typename F>
F MixerCall(const char* member)
{
    std::string name = std::string("QuarnEngine.Audio.AudioMixer::") + member;
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name.c_str(), managed::InternalCallSignatureOf<F>())));
}

struct Thrown
{
    std::string type;
    std::string message;
};

template <typename F>
Thrown Catch(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return {thrown.exception->GetClass()->name,
                ScriptingStringToCoreString(thrown.exception->m_Message.Get()).c_str()};
    }
    return {};
}

class AudioMixerBindingsTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            CreateFileSystem();
            RegisterAudioClipClasses();
            RegisterAudioComponentClasses();
            behaviourtest::EnsureStarted();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_World = new behaviourtest::World();
        Start();
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* o = FindObjectInInstanceIDMap(*it))
            {
                o->CleanupBeforeDestroy();
                DeleteObject(o);
            }
        Stop();
        delete m_World;
    }
    MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    managed::Array* ObjectArray(managed::Class* element, const std::vector<MObj*>& items)
    {
        ScriptingArrayPtr array = ScriptingArrayNew(element, int(sizeof(void*)), items.size());
        for (size_t i = 0; i < items.size(); ++i)
            ScriptingArraySetRef(array, int32_t(i), items[i]);
        return static_cast<managed::Array*>(array);
    }
    managed::Array* FloatArray(const std::vector<float>& values)
    {
        ScriptingArrayPtr array =
            ScriptingArrayNew(managed::GetCorlib()->FindClass("System", "Single"), int(sizeof(float)), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            static_cast<float*>(ScriptingArrayElementAddress(array, 0, sizeof(float)))[i] = values[i];
        return static_cast<managed::Array*>(array);
    }

    behaviourtest::World* m_World = nullptr;
    std::vector<int32_t> m_Objects;
};

TEST_F(AudioMixerBindingsTest, TransitionToSnapshotsChecksItsArgumentsFirst)
{
    BuiltMixer a = MakeMixer(StandardStream(), m_Objects, "A");
    BuiltMixer b = MakeMixer(StandardStream(), m_Objects, "B");
    ASSERT_TRUE(a.mixer->EnsureInitialized());
    auto transition = MixerCall<void (*)(MObj*, managed::Array*, managed::Array*, float)>("TransitionToSnapshots");
    managed::Class* snapshotClass = QuarnEngine::Audio::AudioMixerSnapshot::StaticClass();
    ASSERT_NE(snapshotClass, nullptr);
    MObj* self = Wrap(a.mixer);
    MObj* quiet = Wrap(a.snapshots[1]);
    const struct
    {
        const char* name;
        std::vector<MObj*> snapshots;
        std::vector<float> weights;
        const char* message;
    } cases[] = {
        {"null element", {quiet, nullptr}, {1, 1}, "null Snapshot passed to AudioMixer.TransitionToSnapshots of AudioMixer 'A'"},
        {"foreign snapshot", {Wrap(b.snapshots[0])}, {1},
         "Snapshot 'Normal' passed to AudioMixer.TransitionToSnapshots is not a snapshot from AudioMixer 'A'"},
        {"count mismatch", {quiet}, {1, 2}, "Number of items in name and weight lists don't match!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Thrown t = Catch([&] {
            transition(self, ObjectArray(snapshotClass, c.snapshots), FloatArray(c.weights), 1.0f);
        });
        EXPECT_EQ(t.type, "ArgumentException");
        EXPECT_EQ(t.message, c.message);
        EXPECT_FALSE(a.mixer->GetRuntime()->weighted);
    }
    // Two empty arrays (or nulls) pass: every slot moves to 0.
    EXPECT_EQ(Catch([&] { transition(self, nullptr, nullptr, 0.0f); }).type, "");
    EXPECT_TRUE(a.mixer->GetRuntime()->weighted);
    a.mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(a.mixer->GetRuntime()->currentValues[kMusicPitch], 0.0f);
    // A good one: the weighted transition to Quiet.
    transition(self, ObjectArray(snapshotClass, {quiet}), FloatArray({1.0f}), 0.0f);
    a.mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(a.mixer->GetRuntime()->currentValues[kMusicVolume], -20.0f);
    // The Lua list's snapshot call goes through the same checks.
    TransitionMixerSnapshot(static_cast<QuarnEngine::Audio::AudioMixerSnapshot*>(Wrap(a.snapshots[0])), 0.0f);
    a.mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(a.mixer->GetRuntime()->currentValues[kMusicVolume], 0.0f);
}

TEST_F(AudioMixerBindingsTest, FloatsUpdateModeAndLookups)
{
    BuiltMixer a = MakeMixer(StandardStream(), m_Objects, "A");
    MObj* self = Wrap(a.mixer);
    auto setFloat = MixerCall<bool (*)(MObj*, managed::String*, float)>("SetFloat");
    auto getFloat = MixerCall<bool (*)(MObj*, managed::String*, float*)>("GetFloat");
    auto clearFloat = MixerCall<bool (*)(MObj*, managed::String*)>("ClearFloat");
    managed::String* music = static_cast<managed::String*>(ScriptingStringNew("MusicVolume"));
    managed::String* other = static_cast<managed::String*>(ScriptingStringNew("Other"));
    EXPECT_TRUE(setFloat(self, music, -6.0f));
    float value = 0.0f;
    EXPECT_TRUE(getFloat(self, music, &value));
    EXPECT_FLOAT_EQ(value, -6.0f);
    EXPECT_TRUE(clearFloat(self, music));
    audiotestsupport::LoggedMessages().clear();
    value = 3.0f;
    EXPECT_FALSE(getFloat(self, other, &value));
    EXPECT_FLOAT_EQ(value, 3.0f);
    EXPECT_TRUE(WasLogged("Exposed name does not exist: Other"));
    float lua = 9.0f;
    EXPECT_FALSE(GetMixerFloat(static_cast<QuarnEngine::Audio::AudioMixer*>(self), other, lua));
    EXPECT_TRUE(GetMixerFloat(static_cast<QuarnEngine::Audio::AudioMixer*>(self), music, lua));
    EXPECT_FLOAT_EQ(lua, 0.0f);

    auto setMode = MixerCall<void (*)(MObj*, int32_t)>("set_updateMode");
    auto getMode = MixerCall<int32_t (*)(MObj*)>("get_updateMode");
    setMode(self, 7);
    EXPECT_EQ(getMode(self), 7);

    auto findSnapshot = MixerCall<MObj* (*)(MObj*, managed::String*)>("FindSnapshot");
    EXPECT_EQ(findSnapshot(self, static_cast<managed::String*>(ScriptingStringNew("Quiet"))), Wrap(a.snapshots[1]));
    EXPECT_EQ(findSnapshot(self, other), nullptr);
    auto findGroups = MixerCall<managed::Array* (*)(MObj*, managed::String*)>("FindMatchingGroups");
    managed::Array* groups = findGroups(self, static_cast<managed::String*>(ScriptingStringNew("")));
    ASSERT_EQ(ScriptingArrayLength(groups), 3u);
    EXPECT_EQ(ScriptingArrayGetRef(groups, 0), Wrap(a.groups[0]));
    EXPECT_EQ(ScriptingArrayGetRef(groups, 2), Wrap(a.groups[2]));

    auto getOutput = MixerCall<MObj* (*)(MObj*)>("get_outputAudioMixerGroup");
    auto setOutput = MixerCall<void (*)(MObj*, MObj*)>("set_outputAudioMixerGroup");
    EXPECT_EQ(getOutput(self), nullptr);
    BuiltMixer b = MakeMixer(StandardStream(), m_Objects, "B");
    setOutput(self, Wrap(b.groups[1]));
    EXPECT_EQ(getOutput(self), Wrap(b.groups[1]));
    audiotestsupport::LoggedMessages().clear();
    setOutput(Wrap(b.mixer), Wrap(a.groups[0]));
    EXPECT_TRUE(WasLogged("Cannot set Output Mixer for AudioMixer: B, creates curcular routing."));
    setOutput(self, nullptr);
    EXPECT_EQ(getOutput(self), nullptr);

    // A managed mixer without its native object.
    managed::Ref<managed::Object> orphan = QuarnEngine::Audio::AudioMixer::StaticClass()->CreateInstance();
    EXPECT_EQ(Catch([&] { getMode(orphan.Get()); }).type, "NullReferenceException");
}
} // namespace audiomixerbindingstests
