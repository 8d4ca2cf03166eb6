// Audio clip assets and tracks, the managed audio playables and output, the audio clip's script
// callbacks and creation checks, and the configuration-changed event.
#include <cmath>
#include <vector>
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/managed/AudioPlayableValues.h"
#include "engine/animation/timeline/tracks/AudioTrack.h"
#include "engine/audio/AudioClip.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

namespace audiotracktests
{
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;
namespace audio = QuarnEngine::Audio;

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

struct Listener
{
    static void Reader(managed::Array* data) { Heard().push_back("read:" + std::to_string(data != nullptr)); }
    static void Position(int32_t position) { Heard().push_back("pos:" + std::to_string(position)); }
    static void Changed(bool device) { Heard().push_back(std::string("changed:") + (device ? "1" : "0")); }
};

class ListenerHolder : public managed::Object
{
    MANAGED_OBJECT(ListenerHolder)
};

// A playable asset of another kind whose playable is still an audio clip playable.
class OtherAudioAsset : public QuarnEngine::Playables::PlayableAsset
{
    MANAGED_OBJECT(OtherAudioAsset)
public:
    static inline managed::Object* sound = nullptr;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object*) override
    {
        return audio::AudioClipPlayable::Create(graph, sound, false).GetHandle();
    }
};

class AudioTracks : public tracktest::TrackFixture
{
public:
    static void SetUpTestSuite()
    {
        TrackFixture::SetUpTestSuite();
        static bool once = [] {
            managed::Image* image = managed::GetOrCreateImage("Tests.dll");
            listener = managed::ClassBuilder<ListenerHolder>(*image, "Tests", "AudioListenerHolder")
                           .Method("Reader", &Listener::Reader)
                           .Method("Position", &Listener::Position)
                           .Method("Changed", &Listener::Changed)
                           .Get();
            managed::FindMethod(listener, "Reader", 1)->parameters[0] = managed::Corlib().single->GetArrayClass(1);
            managed::Class* other = managed::ClassBuilder<OtherAudioAsset>(*image, "Tests", "OtherAudioAsset")
                                        .Parent(QuarnEngine::Playables::PlayableAsset::StaticClass())
                                        .Get();
            CreateManagedScriptForClass(other);
            return true;
        }();
        (void)once;
    }

protected:
    AudioTracks()
    {
        PlayableGraph::Create(*manager, graph);
        Heard().clear();
    }
    ~AudioTracks() override { PlayableGraph::Destroy(graph); }
    static managed::Ref<managed::Delegate> Handler(const char* method, managed::Class* type)
    {
        return managed::Delegate::Create(nullptr, managed::FindMethod(listener, method, 1), type);
    }
    managed::Ref<AudioClipAsset> NewAsset()
    {
        return managed::DynamicCast<AudioClipAsset>(NewScriptable(AudioClipAsset::StaticClass()));
    }
    static inline managed::Class* listener = nullptr;
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
};

TEST_F(AudioTracks, ClipAssetDurationFeaturesAndPlayable)
{
    managed::Ref<AudioClipAsset> asset = NewAsset();
    EXPECT_TRUE(std::isinf(asset->GetDuration()));
    EXPECT_FALSE(IsPlayableHandleValid(asset->CreatePlayable(graph, Owner())));
    EXPECT_EQ(asset->GetClipFeatures(), 0x1C);
    asset->m_Loop = true;
    EXPECT_EQ(asset->GetClipFeatures(), 0x1D);
    EXPECT_FLOAT_EQ(asset->GetBufferingTime(), 0.1f);
    asset->SetClip(ClipWrapper(NewAudioClip("half", 0.5f, 44100)));
    EXPECT_DOUBLE_EQ(asset->GetDuration(), 22050.0 / 44100.0);
    asset->SetClip(ClipWrapper(NewAudioClip("silent", 0.5f, 0)));
    EXPECT_TRUE(std::isinf(asset->GetDuration())); // no sample rate: no length
    asset->SetClip(ClipWrapper(NewAudioClip("one", 1.0f, 8000)));
    const PlayableHandle playable = asset->CreatePlayable(graph, Owner());
    ASSERT_TRUE(IsPlayableHandleValid(playable));
    EXPECT_TRUE(QuarnEngine::Playables::ManagedHandles::IsPlayableOfType(playable, audio::AudioClipPlayable::Class()));
    EXPECT_DOUBLE_EQ(ops::GetDuration(playable), 1.0);
    ASSERT_EQ(asset->GetOutputs().size(), 1u);
    EXPECT_EQ(asset->GetOutputs()[0].streamType, QuarnEngine::Playables::kDataStreamAudio);
}

TEST_F(AudioTracks, TrackClipsLeadInAndMixer)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<AudioSequenceTrack> track =
        managed::DynamicCast<AudioSequenceTrack>(NewTrack(timeline.Get(), AudioSequenceTrack::StaticClass(), "audio"));
    ASSERT_TRUE(track);
    ::AudioClip* sound = NewAudioClip("voice", 2.0f, 8000);
    EXPECT_FALSE(track->CreateClip(nullptr));
    managed::Ref<SequenceClip> clip = track->CreateClip(ClipWrapper(sound));
    ASSERT_TRUE(clip);
    DestroyLater(clip->m_Asset.Get());
    EXPECT_DOUBLE_EQ(clip->m_Duration, 2.0);
    EXPECT_EQ(clip->GetDisplayName(), "voice");
    EXPECT_EQ(clip->m_UnderlyingAsset.Get(), ClipWrapper(sound));
    AudioClipAsset* asset = dynamic_cast<AudioClipAsset*>(clip->m_Asset.Get());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetClip(), ClipWrapper(sound));
    asset->SetBufferingTime(0.25f);
    clip->SetStart(1.0);
    // From an object: anything but an AudioClip leaves the clip as it is.
    managed::Ref<SequenceClip> other = managed::New<SequenceClip>();
    track->CreateClipFromObject(Owner(), other.Get());
    EXPECT_FALSE(other->m_Asset);
    track->CreateClipFromObject(ClipWrapper(NewAudioClip("half", 0.5f, 44100)), other.Get());
    ASSERT_NE(dynamic_cast<AudioClipAsset*>(other->m_Asset.Get()), nullptr);
    DestroyLater(other->m_Asset.Get());
    EXPECT_DOUBLE_EQ(other->m_Duration, 0.5);
    EXPECT_EQ(other->GetDisplayName(), "half");
    // A second clip whose asset is a playable asset of another kind gets the default lead-in.
    managed::Ref<SequenceClip> plain = track->CreateClipFromAsset(NewScriptable(AudioClipAsset::StaticClass()).Get());
    ASSERT_TRUE(plain);
    OtherAudioAsset::sound = ClipWrapper(sound);
    plain->m_Asset = NewScriptable(OtherAudioAsset::StaticClass());
    plain->SetStart(4.0);
    plain->SetDuration(1.0);

    // A clip asset without a sound makes no playable: the clip is left out, nothing raises.
    managed::Ref<SequenceClip> silent = track->CreateClipFromAsset(NewScriptable(AudioClipAsset::StaticClass()).Get());
    ASSERT_TRUE(silent);
    silent->SetStart(6.0);

    ScheduleTree tree;
    const PlayableHandle mixer = track->Compile(graph, Owner(), &tree);
    ASSERT_TRUE(QuarnEngine::Playables::ManagedHandles::IsPlayableOfType(mixer, audio::AudioMixerPlayable::Class()));
    EXPECT_FALSE(audio::AudioMixerPlayable(mixer).GetAutoNormalizeVolumes());
    EXPECT_EQ(ops::GetInputCount(mixer), 3);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(mixer, 0), 1.0f);
    EXPECT_FALSE(IsPlayableHandleValid(ops::GetInput(mixer, 2)));
    EXPECT_EQ(tree.GetCount(), 2u);
    auto leadInAt = [&](double t) {
        std::vector<ScheduledItem*> found;
        tree.IntersectsWith(TimeTicks::FromSeconds(t, "t"), 1, found);
        ScheduledAudioClip* item = found.size() == 1 ? dynamic_cast<ScheduledAudioClip*>(found[0]) : nullptr;
        return item != nullptr ? item->m_LeadIn : -1.0;
    };
    EXPECT_DOUBLE_EQ(leadInAt(0.8), double(0.25f)); // starts 0.25 s ahead of its clip
    EXPECT_DOUBLE_EQ(leadInAt(3.95), double(0.1f));
    EXPECT_DOUBLE_EQ(leadInAt(0.7), -1.0);
}

TEST_F(AudioTracks, ManagedAudioPlayablesOutputAndSeek)
{
    audio::AudioMixerPlayable mixer = audio::AudioMixerPlayable::Create(graph, 3, true);
    ASSERT_TRUE(IsPlayableHandleValid(mixer.GetHandle()));
    EXPECT_EQ(ops::GetInputCount(mixer.GetHandle()), 3);
    EXPECT_TRUE(mixer.GetAutoNormalizeVolumes());
    mixer.SetAutoNormalizeVolumes(false);
    EXPECT_FALSE(mixer.GetAutoNormalizeVolumes());
    EXPECT_TRUE(audio::AudioMixerPlayable::FromPlayable(mixer.ToPlayable()).Equals(mixer));
    const PlayableHandle plain = ops::Create(graph, 0);
    EXPECT_EQ(tracktest::Raised([&] { audio::AudioMixerPlayable{plain}; }).rfind("InvalidCastException:", 0), 0u);
    EXPECT_EQ(tracktest::Raised([&] { audio::AudioClipPlayable{mixer.GetHandle()}; }).rfind("InvalidCastException:", 0), 0u);
    EXPECT_EQ(tracktest::Raised([&] { audio::AudioMixerPlayable{PlayableHandle::Null()}; }), "");

    audio::AudioPlayableOutput output = audio::AudioPlayableOutput::Create(graph, "voice", nullptr);
    ASSERT_TRUE(IsPlayableOutputHandleValid(output.GetHandle()));
    EXPECT_EQ(output.GetTarget(), nullptr);
    // The managed null output (pointer 0, the largest int), not the native one.
    EXPECT_EQ(audio::AudioPlayableOutput::Null().GetHandle(), QuarnEngine::Playables::ManagedHandles::NullOutput());
    const PlayableOutputHandle script = ops::CreateScriptOutput(graph, "script");
    EXPECT_EQ(tracktest::Raised([&] { audio::AudioPlayableOutput{script}; }).rfind("InvalidCastException:", 0), 0u);
    EXPECT_EQ(audio::AudioPlayableOutput::FromPlayableOutput(output.ToPlayableOutput()).GetHandle(), output.GetHandle());

    // Seek: a positive duration ends the playable there, none plays to the end.
    audio::AudioClipPlayable clip =
        audio::AudioClipPlayable::Create(graph, ClipWrapper(NewAudioClip("s", 3.0f, 8000)), false);
    ASSERT_TRUE(IsPlayableHandleValid(clip.GetHandle()));
    EXPECT_DOUBLE_EQ(ops::GetDuration(clip.GetHandle()), 3.0);
    clip.Seek(0.5, 0.2, 1.0);
    EXPECT_DOUBLE_EQ(clip.GetStartDelay(), 0.2);
    EXPECT_DOUBLE_EQ(clip.GetPauseDelay(), 1.2);
    EXPECT_DOUBLE_EQ(ops::GetDuration(clip.GetHandle()), 1.5);
    EXPECT_DOUBLE_EQ(ops::GetTime(clip.GetHandle()), 0.5);
    EXPECT_EQ(ops::GetPlayState(clip.GetHandle()), 1);
    timelinetest::Logged().clear();
    clip.Seek(0.0, 0.01, 0.0); // playing, and the new delay is short: warned
    EXPECT_TRUE(timelinetest::LogContains("short start delay"));
    EXPECT_EQ(clip.GetPauseDelay(), 0.0);
    EXPECT_GT(ops::GetDuration(clip.GetHandle()), 1e300);
}

TEST_F(AudioTracks, ClipCreationChecksCallbacksAndConfigurationEvent)
{
    using QuarnEngine::AudioClip;
    managed::Ref<managed::String> name = managed::String::NewUTF8("made");
    auto create = [&](int32_t length, int32_t channels, int32_t frequency) {
        return tracktest::Raised([&] { AudioClip::Create(name.Get(), length, channels, frequency, false, nullptr, nullptr); });
    };
    EXPECT_EQ(tracktest::Raised([&] { AudioClip::Create(nullptr, 1, 1, 1, false, nullptr, nullptr); })
                  .rfind("NullReferenceException:", 0),
              0u);
    EXPECT_EQ(create(-1, 0, 0), "ArgumentException:Length of created clip must be larger than 0.");
    EXPECT_EQ(create(100, 0, 8000), "ArgumentException:Number of channels in created clip must be greater than 0.");
    EXPECT_EQ(create(100, 1, 0), "ArgumentException:Frequency in created clip must be greater than 0.");

    AudioClip* clip = dynamic_cast<AudioClip*>(ClipWrapper(NewAudioClip("cb", 1.0f, 8000)));
    ASSERT_NE(clip, nullptr);
    clip->InvokePCMReaderCallback_Internal(nullptr); // none set: nothing
    managed::Ref<managed::Delegate> reader = Handler("Reader", AudioClip::PCMReaderCallbackClass());
    managed::Ref<managed::Delegate> position = Handler("Position", AudioClip::PCMSetPositionCallbackClass());
    clip->RemovePCMReaderCallback(reader); // never added: unchanged
    EXPECT_FALSE(clip->m_PCMReaderCallback);
    clip->AddPCMReaderCallback(reader);
    clip->AddPCMReaderCallback(reader);
    clip->AddPCMSetPositionCallback(position);
    managed::Ref<managed::Array> data = managed::Array::New(managed::Corlib().single, 4);
    clip->InvokePCMReaderCallback_Internal(data.Get());
    clip->InvokePCMSetPositionCallback_Internal(42);
    clip->RemovePCMReaderCallback(reader);
    clip->InvokePCMReaderCallback_Internal(data.Get());
    clip->RemovePCMSetPositionCallback(position);
    clip->InvokePCMSetPositionCallback_Internal(7);
    const std::vector<std::string> expected = {"read:1", "read:1", "pos:42", "read:1"};
    EXPECT_EQ(Heard(), expected);

    Heard().clear();
    QuarnEngine::AudioSettings::InvokeOnAudioConfigurationChanged(true); // no handler: nothing
    managed::Ref<managed::Delegate> changed = Handler("Changed", QuarnEngine::AudioSettings::HandlerClass());
    QuarnEngine::AudioSettings::AddOnAudioConfigurationChanged(changed);
    QuarnEngine::AudioSettings::InvokeOnAudioConfigurationChanged(true);
    QuarnEngine::AudioSettings::RemoveOnAudioConfigurationChanged(changed);
    QuarnEngine::AudioSettings::InvokeOnAudioConfigurationChanged(false);
    EXPECT_EQ(Heard(), std::vector<std::string>{"changed:1"});
    // The audio module finds the method by name.
    managed::Class* settings = managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine", "AudioSettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(managed::FindMethod(settings, "InvokeOnAudioConfigurationChanged", 1), nullptr);
}
} // namespace audiotracktests
