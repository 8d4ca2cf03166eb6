#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/animation/director/component/PlayableDirectorModule.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/managed/AudioPlayableValues.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioModule.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/object/MessageHandler.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace tracktest
{
std::string ExceptionText(const managed::ManagedExceptionThrow& e)
{
    std::string message = e.exception->m_Message ? managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get())) : "";
    return std::string(e.exception->GetClass()->name) + ":" + message;
}

namespace support_detail
{
void BeforeStart()
{
    RegisterAnimationClipClasses();
    RegisterAnimatorAssetClasses();
    RegisterAnimatorClass();
    RegisterLegacyAnimationScripting();
    RegisterPlayableDirectorClass();
    RegisterPlayableDirectorScriptingCalls();
    RegisterAudioClipClasses();
    RegisterAudioComponentClasses();
    RegisterAudioClipScriptingCalls();
    QuarnEngine::RegisterAudioSettingsClass();
    RegisterParticleClasses();
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
}
} // namespace support_detail

void TrackFixture::SetUpTestSuite()
{
    timelinetest::beforeStart = &support_detail::BeforeStart;
    timelinetest::EnsureStarted();
    static bool once = [] {
        RegisterAnimationPlayableScriptingCalls();
        QuarnEngine::Animations::RegisterAnimationPlayableValueClasses();
        managed::Image& image = managed::OpenAssembly(QuarnEngine::Timeline::kTimelineAssemblyName)->image;
        for (const char* name : {"ActivationSequenceTrack", "ActivationClipAsset", "AnimationSequenceTrack",
                                 "AnimationClipAsset", "AudioSequenceTrack", "AudioClipAsset", "ControlSequenceTrack", "ControlClipAsset"})
            if (managed::Class* klass = image.FindClass("QuarnEngine.Timeline", name))
                CreateManagedScriptForClass(klass);
        RegisterTransformBindings();
        CreateParticleSystemManager();
        QuarnEngine::RegisterParticleSystemScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<::ParticleSystem>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::ParticleSystem::StaticClass());
        RegisterParticleSystemScriptingCalls();
        RegisterParticleModuleViewCalls();
        InitializePlayableDirectorClass();
        InstallPlayableDirectorHooks();
        GetMessageHandler().ResolveCallbacks();
        return true;
    }();
    (void)once;
}

managed::Object* TrackFixture::Wrapper(::Object* object)
{
    return object != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(object)) : nullptr;
}

::Object* TrackFixture::Native(managed::Object* object)
{
    return object != nullptr ? static_cast<::Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
}

GameObject* TrackFixture::NewObject(const char* name)
{
    GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
    DestroyLater(Wrapper(go));
    return go;
}

PlayableDirector* TrackFixture::NewDirector(managed::Object* asset, int32_t wrapMode, bool play)
{
    GameObject* go = CreateGameObjectWithComponents("director", "Transform", "PlayableDirector", nullptr);
    DestroyLater(Wrapper(go));
    PlayableDirector* director = go->QueryComponent<PlayableDirector>();
    director->SetEnabled(false);
    director->m_InitialState = play ? 1 : 0;
    director->playOnEnable = play ? 1 : 0;
    director->SetWrapMode(wrapMode);
    director->SetPlayableAsset(Native(asset));
    director->SetEnabled(true);
    return director;
}

managed::Ref<SequenceTrack> TrackFixture::NewTrack(SequenceAsset* timeline, managed::Class* klass, const char* name,
                                                   SequenceTrack* parent)
{
    return AddTrack(timeline, klass, name, parent);
}

managed::Ref<SequenceClip> TrackFixture::NewClip(SequenceTrack* track, double start, double duration)
{
    managed::Ref<SequenceClip> clip = track->CreateDefaultClip();
    EXPECT_TRUE(clip);
    if (!clip)
        return clip;
    DestroyLater(clip->m_Asset.Get());
    clip->SetStart(start);
    clip->SetDuration(duration);
    return clip;
}

managed::Ref<managed::Object> TrackFixture::NewScriptable(managed::Class* klass)
{
    managed::Ref<managed::Object> object = QuarnEngine::Timeline::CreateScriptableObject(klass);
    EXPECT_TRUE(object);
    DestroyLater(object.Get());
    return object;
}
::AnimationClip* TrackFixture::NewAnimationClip(const char* name, float length, float frameRate, bool loop, int bones,
                                               float scale, bool rootMotion)
{
    ::AnimationClip* clip = static_cast<::AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    clip->SetSampleRate(frameRate);
    DestroyLater(Wrapper(clip));
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    const int motion = rootMotion ? 7 : 0;
    const int curveCount = motion + bones * 3;
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * size_t(curveCount) * 2, 16));
    const float from[7] = {0, 0, 0, 0, 0, 0, 1}, to[7] = {0, 0, 2, 0, 0, 0, 1};
    for (int c = 0; c < motion; ++c)
    {
        samples[c] = from[c];
        samples[curveCount + c] = to[c];
        muscle->m_IndexArray[c] = c;
    }
    for (int b = 0; b < bones; ++b)
    {
        float* first = samples + motion + b * 3;
        float* last = first + curveCount;
        first[0] = float(b);
        first[1] = 0.0f;
        first[2] = 0.0f;
        last[0] = float(b);
        last[1] = (1.0f + float(b)) * scale;
        last[2] = 2.0f * scale;
    }
    curves->m_DenseClip.m_FrameCount = 2;
    curves->m_DenseClip.m_CurveCount = uint32_t(curveCount);
    curves->m_DenseClip.m_SampleRate = 1.0f / length;
    curves->m_DenseClip.m_BeginTime = 0.0f;
    curves->m_DenseClip.m_SampleArraySize = uint32_t(curveCount) * 2;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    // The start and stop value of every curve (a clip with none counts as empty).
    kinemo::ValueDelta* deltas = static_cast<kinemo::ValueDelta*>(
        allocator.Allocate(sizeof(kinemo::ValueDelta) * size_t(curveCount), 16));
    for (int c = 0; c < curveCount; ++c)
    {
        deltas[c].m_Start = samples[c];
        deltas[c].m_Stop = samples[curveCount + c];
    }
    muscle->m_ValueArrayDeltaCount = uint32_t(curveCount);
    muscle->m_ValueArrayDelta.Set(deltas);
    muscle->m_StartTime = 0.0f;
    muscle->m_StopTime = length;
    muscle->m_LoopTime = loop;
    clip->SetMuscleClip(muscle, 1u << 16);
    for (int b = 0; b < bones; ++b)
    {
        const std::string path = "B" + std::to_string(b);
        GenericBinding binding;
        binding.path = CRC32End(CRC32Update(CRC32Begin(), path.c_str(), path.size()));
        binding.attribute = 1;
        binding.typeID = 4;
        clip->GetBindingConstant().genericBindings.push_back(binding);
    }
    return clip;
}
::AudioClip* TrackFixture::NewAudioClip(const char* name, float length, int32_t frequency)
{
    ::AudioClip* clip = static_cast<::AudioClip*>(Object::Produce(TypeOf<::AudioClip>(), 0, kMemAudio, 0));
    clip->SetName(name);
    clip->m_Channels = 1;
    clip->m_Frequency = frequency;
    clip->m_Length = length;
    DestroyLater(Wrapper(clip));
    return clip;
}
} // namespace tracktest
