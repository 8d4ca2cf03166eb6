// The clip's internal calls driven by their registered names, and script-made clips whose
// samples come from managed delegates, rendered through the kit's non-real-time output.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/SoundChannel.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace audioclipbindingstests
{
typedef managed::Object MObj;
using audiotestsupport::LoggedMessages;
using audiotestsupport::WasLogged;

// What a script's reader and seek callbacks saw; the reader writes a ramp that continues
// from frame to frame, so every sample tells which frame it is.
struct Feed
{
    static inline int reads = 0;
    static inline uint64_t samplesRead = 0;
    static inline int seeks = 0;
    static inline int32_t lastSeek = -1;
    static inline bool fail = false;
    static inline uint64_t every = 0; // every `every`-th sample is `written` (0: none)
    static inline float written = 0.0f;
    static void Read(managed::Array* data)
    {
        ++reads;
        if (fail)
            managed::RaiseException("System", "InvalidOperationException", "reader failed");
        float* samples = static_cast<float*>(ScriptingArrayElementAddress(data, 0, sizeof(float)));
        for (uint64_t i = 0; i < ScriptingArrayLength(data); ++i)
            samples[i] = every != 0 && i % every == 0 ? written : 0.25f;
        samplesRead += ScriptingArrayLength(data);
    }
    static void Seek(int32_t position)
    {
        ++seeks;
        lastSeek = position;
    }
    static void Reset()
    {
        reads = 0;
        samplesRead = 0;
        seeks = 0;
        lastSeek = -1;
        fail = false;
        every = 0;
    }
};

class FeedHolder : public managed::Object
{
    MANAGED_OBJECT(FeedHolder)
};

void RegisterFeed(managed::Image& image)
{
    managed::Class* klass = managed::ClassBuilder<FeedHolder>(image, "Tests", "ClipFeed")
                                .Method("Read", &Feed::Read)
                                .Method("Seek", &Feed::Seek)
                                .Get();
    managed::FindMethod(klass, "Read", 1)->parameters[0] = managed::Corlib().single->GetArrayClass(1);
}

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr)
        {
            managed::Ref<managed::String> text = thrown.exception->m_Message;
            *message = text ? ScriptingStringToCoreString(text.Get()).c_str() : "";
        }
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

managed::Ref<managed::Array> Floats(std::initializer_list<float> values)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().single, values.size());
    float* data = static_cast<float*>(ScriptingArrayElementAddress(array.Get(), 0, sizeof(float)));
    for (float v : values)
        *data++ = v;
    return array;
}

float At(managed::Array* array, int i)
{
    return static_cast<float*>(ScriptingArrayElementAddress(array, 0, sizeof(float)))[i];
}

class AudioClipBindingsTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            CreateFileSystem();
            RegisterAudioClipClasses();
            RegisterAudioComponentClasses();
            managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterFeed);
            behaviourtest::EnsureStarted();
            // Another suite of this program may have opened the assembly first.
            if (FeedHolder::StaticClass() == nullptr)
                RegisterFeed(*managed::GetOrCreateImage("QuarnEngine.dll"));
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        m_World = new behaviourtest::World();
        Start();
        Feed::Reset();
        char folder[] = "/tmp/audioclipbindXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override
    {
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
    AudioClip* ResourceClip()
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
    managed::Ref<managed::Delegate> Delegate(const char* method, managed::Class* type)
    {
        managed::Class* feed = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("Tests", "ClipFeed");
        return managed::Delegate::Create(nullptr, managed::FindMethod(feed, method, 1), type);
    }
    // AudioClip.Create as a script calls it.
    AudioClip* ScriptClip(const char* name, int frames, int channels, int rate, bool stream, bool callbacks = true)
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(name);
        QuarnEngine::AudioClip* wrapper = nullptr;
        std::string raised = Raised([&] {
            wrapper = QuarnEngine::AudioClip::Create(
                text.Get(), frames, channels, rate, stream,
                callbacks ? Delegate("Read", QuarnEngine::AudioClip::PCMReaderCallbackClass()) : nullptr,
                callbacks ? Delegate("Seek", QuarnEngine::AudioClip::PCMSetPositionCallbackClass()) : nullptr);
        });
        EXPECT_EQ(raised, "");
        if (wrapper == nullptr)
            return nullptr;
        m_Wrappers.push_back(managed::Ref<QuarnEngine::AudioClip>(wrapper));
        AudioClip* clip = static_cast<AudioClip*>(ScriptingObjectGetCachedPtr(wrapper));
        m_Clips.push_back(clip);
        return clip;
    }
    MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World* m_World = nullptr;
    std::string m_Folder;
    std::vector<AudioClip*> m_Clips;
    std::vector<managed::Ref<QuarnEngine::AudioClip>> m_Wrappers;
};

TEST_F(AudioClipBindingsTest, PropertiesOfAClipReadFromAResource)
{
    AudioClip* clip = ResourceClip();
    clip->m_LoadType = SampleClip::kKeepCompressed;
    clip->m_Ambisonic = true;
    clip->m_LoadInBackground = true;
    MObj* self = Wrap(clip);
    ASSERT_NE(self, nullptr);
    EXPECT_FLOAT_EQ(Call<float (*)(MObj*)>("QuarnEngine.AudioClip::get_length")(self), 1.0f);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_samples")(self), 48000);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_channels")(self), 1);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_frequency")(self), 48000);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_loadType")(self), 1);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.AudioClip::get_preloadAudioData")(self));
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.AudioClip::get_ambisonic")(self));
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.AudioClip::get_loadInBackground")(self));
    auto loadState = Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_loadState");
    EXPECT_EQ(loadState(self), 2);
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.AudioClip::UnloadAudioData")(self));
    EXPECT_EQ(loadState(self), 0);
    // Loading in the background: 1 until the kit's loader has opened it.
    EXPECT_TRUE(Call<bool (*)(MObj*)>("QuarnEngine.AudioClip::LoadAudioData")(self));
    EXPECT_EQ(loadState(self), 1);
    for (int i = 0; i < 200 && loadState(self) == 1; ++i)
    {
        usleep(5000);
        manager->GetSoundManager()->Update();
    }
    EXPECT_EQ(loadState(self), 2);

    // A destroyed clip raises the null reference and does nothing else.
    MObj* gone = Wrap(ResourceClip());
    ScriptingObjectSetCachedPtr(gone, nullptr);
    EXPECT_EQ(Raised([&] { loadState(gone); }), "NullReferenceException");
}

TEST_F(AudioClipBindingsTest, SetDataAndGetDataChecks)
{
    AudioClip* clip = ScriptClip("stereo", 4, 2, 48000, false, false);
    ASSERT_NE(clip, nullptr);
    MObj* self = Wrap(clip);
    auto setData = Call<bool (*)(MObj*, managed::Array*, int32_t)>("QuarnEngine.AudioClip::SetData");
    auto getData = Call<bool (*)(MObj*, managed::Array*, int32_t)>("QuarnEngine.AudioClip::GetData");
    ASSERT_EQ(clip->GetSampleCount(), 4u);

    struct Case
    {
        int32_t offset;
        int length;
        const char* message;
    };
    const Case refusals[] = {{4, 2, "AudioClip.SetData failed; invalid offsetSamples"},
                             {-1, 2, "AudioClip.SetData failed; invalid offsetSamples"},
                             {0, 0, "AudioClip.SetData failed; invalid data"}};
    for (const Case& c : refusals)
    {
        managed::Ref<managed::Array> data = managed::Array::New(managed::Corlib().single, uint64_t(c.length));
        std::string message;
        EXPECT_EQ(Raised([&] { setData(self, data.Get(), c.offset); }, &message), "ArgumentException") << c.offset;
        EXPECT_EQ(message, c.message);
    }
    std::string message;
    EXPECT_EQ(Raised([&] { setData(self, nullptr, 0); }, &message), "ArgumentException");
    EXPECT_EQ(message, "AudioClip.SetData failed; invalid data");

    // One frame more than the clip: warned and cut to the clip's length.
    LoggedMessages().clear();
    managed::Ref<managed::Array> longer = Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f});
    EXPECT_TRUE(setData(self, longer.Get(), 0));
    EXPECT_TRUE(WasLogged("Data too long to fit the audioclip: stereo. 1 sample(s) discarded"));

    // Five floats on two channels read two frames; the fifth stays as it was.
    managed::Ref<managed::Array> five = Floats({9, 9, 9, 9, 9});
    EXPECT_TRUE(getData(self, five.Get(), 1));
    EXPECT_FLOAT_EQ(At(five.Get(), 0), 0.3f);
    EXPECT_FLOAT_EQ(At(five.Get(), 3), 0.6f);
    EXPECT_FLOAT_EQ(At(five.Get(), 4), 9.0f);

    // A clip without channels has no data to give or take.
    AudioClip* empty = static_cast<AudioClip*>(Object::Produce(TypeOf<AudioClip>(), 0, kMemAudio, 0));
    m_Clips.push_back(empty);
    empty->SetName("hollow");
    LoggedMessages().clear();
    EXPECT_FALSE(getData(Wrap(empty), five.Get(), 0));
    EXPECT_TRUE(WasLogged("AudioClip.GetData failed; AudioClip hollow contains no data"));
    EXPECT_FALSE(setData(Wrap(empty), five.Get(), 0));
    EXPECT_TRUE(WasLogged("AudioClip.SetData failed; AudioClip hollow contains no data"));
}

TEST_F(AudioClipBindingsTest, ConstructAndInitAsTheManagedClassDoes)
{
    auto construct = Call<MObj* (*)()>("QuarnEngine.AudioClip::Construct_Internal");
    auto init = Call<void (*)(MObj*, managed::String*, int32_t, int32_t, int32_t, bool)>(
        "QuarnEngine.AudioClip::Init_Internal");
    ASSERT_NE(construct, nullptr);
    MObj* made = construct();
    ASSERT_NE(made, nullptr);
    AudioClip* clip = static_cast<AudioClip*>(ScriptingObjectGetCachedPtr(made));
    ASSERT_NE(clip, nullptr);
    m_Clips.push_back(clip);
    EXPECT_NE(clip->GetInstanceID(), 0);
    EXPECT_TRUE(clip->GetSound().IsNull());
    EXPECT_EQ(clip->GetLegacyData(), nullptr);
    // The channel count crosses as its low 16 bits; the kit refuses so many channels.
    managed::Ref<managed::String> name = managed::String::NewUTF8("wide");
    LoggedMessages().clear();
    init(made, name.Get(), 100, 70000, 48000, false);
    EXPECT_EQ(clip->m_Channels, 4464);
    EXPECT_EQ(clip->m_BitsPerSample, 32);
    EXPECT_STREQ(clip->GetName(), "wide");
    EXPECT_TRUE(clip->GetSound().IsNull());
    bool reported = false;
    for (const audiotestsupport::LoggedMessage& m : LoggedMessages())
        reported |= m.text.find(" : Error executing GetSoundManager()->CreateSoundInternal(GetName(), mode, &exinfo, "
                                "m_Sound, 0, this) (") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(AudioClipBindingsTest, AScriptClipThatDoesNotStreamReadsAllItsFramesWhileCreated)
{
    AudioClip* clip = ScriptClip("made", 48000, 1, 48000, false);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Feed::samplesRead, 48000u);
    EXPECT_GT(Feed::reads, 1);
    MObj* self = Wrap(clip);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_loadState")(self), 2);
    EXPECT_EQ(clip->GetSampleCount(), 48000u);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetFrequency(), 48000u);
    EXPECT_NEAR(clip->GetLengthSeconds(), 1.0f, 0.001f);
    // The script's samples are the sound's samples and reach the mix.
    managed::Ref<managed::Array> back = Floats({0, 0});
    EXPECT_TRUE(clip->GetData(static_cast<float*>(ScriptingArrayElementAddress(back.Get(), 0, 4)), 2, 100));
    EXPECT_FLOAT_EQ(At(back.Get(), 1), 0.25f);
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(2048);
    float peak = 0.0f;
    for (size_t i = 1024; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_GT(peak, 0.1f);
    const int readsAfterCreation = Feed::reads;
    Render(2048);
    EXPECT_EQ(Feed::reads, readsAfterCreation);
}

TEST_F(AudioClipBindingsTest, AReaderThatThrowsLeavesTheBufferAsTheKitGaveIt)
{
    Feed::fail = true;
    LoggedMessages().clear();
    AudioClip* clip = ScriptClip("broken", 1000, 1, 48000, false);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(Feed::reads, 0);
    float sample = 1.0f;
    EXPECT_TRUE(clip->GetData(&sample, 1, 10));
    EXPECT_EQ(sample, 0.0f);
    EXPECT_FALSE(LoggedMessages().empty());
}
} // namespace audioclipbindingstests

namespace audioclipbindingstests
{
TEST_F(AudioClipBindingsTest, AStreamingScriptClipIsReadWhilePlaying)
{
    AudioClip* clip = ScriptClip("live", 48000, 1, 48000, true);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Feed::reads, 0);
    EXPECT_EQ(clip->GetSampleCount(), 48000u);
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(4096);
    EXPECT_GT(Feed::reads, 0);
    float peak = 0.0f;
    for (size_t i = 2048; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_GT(peak, 0.1f);
    // The kit's decoder starts at frame 0 and tells the script.
    EXPECT_EQ(Feed::lastSeek, 0);
}
} // namespace audioclipbindingstests

#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"

namespace audioclipbindingstests
{
// A finished download of the given bytes.
class FinishedDownload : public AudioStreamSource
{
public:
    explicit FinishedDownload(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) { received = m_Bytes.size(); }
    void Retain() override { ++references; }
    void Release() override { --references; }
    bool IsDone() const override { return received >= m_Bytes.size(); }
    void Lock() override {}
    void Unlock() override {}
    uint32_t GetExpectedSize() const override { return uint32_t(m_Bytes.size()); }
    const uint8_t* GetReceivedData() const override { return m_Bytes.data(); }
    uint32_t GetReceivedSize() const override { return uint32_t(std::min(received, m_Bytes.size())); }
    int references = 1;
    size_t received = size_t(-1) >> 1;

private:
    std::vector<uint8_t> m_Bytes;
};

TEST_F(AudioClipBindingsTest, TheModuleMakesClipsFromDownloadsAndKnowsTheirTypes)
{
    ModuleCallbacks callbacks;
    RegisterAudioModule(callbacks);
    callbacks.initialize.Invoke<>();
    IAudio* audio = GetIAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsAudioTypeKnownForURL("http://host/a/tone.OGG?v=2"));
    EXPECT_TRUE(audio->IsAudioTypeKnownForURL("http://host/tone.wav"));
    EXPECT_FALSE(audio->IsAudioTypeKnownForURL("http://host/tone.mp3"));
    EXPECT_FALSE(audio->IsAudioTypeKnownForURL("http://host.wav/tone"));

    FinishedDownload download(ConstantWav(16384, 4800, 48000));
    AudioClip* clip = audio->CreateAudioClipFromStream(&download, "http://host/tone.wav", false, false, 0);
    ASSERT_NE(clip, nullptr);
    m_Clips.push_back(clip);
    EXPECT_NE(clip->GetInstanceID(), 0);
    EXPECT_EQ(download.references, 2);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_loadState")(Wrap(clip)), 2);
    EXPECT_EQ(clip->GetSampleCount(), 4800u);
    // An unknown type: the clip is destroyed and the download let go.
    EXPECT_EQ(audio->CreateAudioClipFromStream(&download, "http://host/tone.bin", false, false, 0), nullptr);
    EXPECT_EQ(download.references, 2);

    // A realtime stream whose download has not begun reads as unloaded until a sound could
    // be made (the source clamps what it reports to what it holds).
    FinishedDownload live(ConstantWav(16384, 4800, 48000));
    live.received = 0;
    AudioClip* stream = audio->CreateAudioClipFromStream(&live, "http://host/live.wav", true, false, 0);
    ASSERT_NE(stream, nullptr);
    m_Clips.push_back(stream);
    auto loadState = Call<int32_t (*)(MObj*)>("QuarnEngine.AudioClip::get_loadState");
    EXPECT_EQ(loadState(Wrap(stream)), 0);
    // The kit opens what has arrived: not before the WAV's header is all there, then the
    // realtime stream is loaded and plays while the rest comes.
    live.received = 20;
    EXPECT_EQ(loadState(Wrap(stream)), 0);
    live.received = 1000;
    EXPECT_EQ(loadState(Wrap(stream)), 2);
    live.received = 1u << 20;
    EXPECT_EQ(loadState(Wrap(stream)), 2);
    clip->CleanupBeforeDestroy();
    stream->CleanupBeforeDestroy();
    // The stream's sound held the download while its file was open; destroying it lets go.
    GetSoundManagerPtr()->FlushDisposedSounds();
    callbacks.cleanup.Invoke<>();
    EXPECT_EQ(download.references, 1);
    EXPECT_EQ(live.references, 1);
}
} // namespace audioclipbindingstests

namespace audioclipbindingstests
{
// A script clip's reader that gives samples that are no number or infinite (its synthesis gone
// wrong), read whole while the clip is made or while it streams: those samples are silence, the
// others the reader's, and the mix stays numbers.
TEST_F(AudioClipBindingsTest, AReadersNonNumbersAreSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    int failed = 0;
    for (const bool stream : {false, true})
        for (const float written : {nan, inf, -inf})
        {
            Feed::Reset();
            Feed::every = 4;
            Feed::written = written;
            AudioClip* clip = ScriptClip("wrong", 48000, 1, 48000, stream);
            ASSERT_NE(clip, nullptr);
            bool ok = true;
            if (!stream)
            {
                float back[8] = {};
                ASSERT_TRUE(clip->GetData(back, 8, 0));
                for (int i = 0; i < 8; ++i)
                    ok = ok && back[i] == (i % 4 == 0 ? 0.0f : 0.25f);
            }
            SoundChannelInstance* channel = clip->CreateChannel(false);
            ASSERT_NE(channel, nullptr);
            std::vector<float> out = Render(4096);
            float peak = 0.0f;
            for (float v : out)
            {
                ok = ok && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
            ok = ok && peak > 0.1f;
            EXPECT_TRUE(ok) << (stream ? "streamed, " : "read whole, ") << written << ": peak " << peak;
            failed += !ok;
            channel->Stop();
            Render(1024);
        }
    Feed::every = 0;
    EXPECT_EQ(failed, 0);
}
} // namespace audioclipbindingstests
