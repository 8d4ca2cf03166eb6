#include "tools/sample/SampleTimeline.h"

#include "engine/animation/AnimationClip.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "engine/animation/timeline/tracks/AnimationTrack.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleAnimator.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleLegacyAnimation.h"

namespace samplecontent
{
namespace sampletimeline_detail
{
namespace T = QuarnEngine::Timeline;

// The sample's "SampleSpin" clip (local identifier 2 of the animation file).
constexpr long long kSpinClipLocalID = 2;

managed::Object* WrapperOf(Object* object)
{
    return object != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(object)) : nullptr;
}

// A scriptable object of `klass` stored in the scene: a behaviour object of the script at
// `scriptLocal`, named `name`.
ManagedBehaviour* MakeScriptable(MadeObjects& level, long long local, ManagedScript& script, const char* name)
{
    ManagedBehaviour* object = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, local));
    if (object == nullptr)
        return nullptr;
    object->SetScript(script.GetInstanceID(), nullptr);
    if (!object->HasInstance())
        return nullptr;
    object->SetName(name);
    return object;
}

template <typename T>
T* InstanceOf(ManagedBehaviour* object)
{
    return object != nullptr ? dynamic_cast<T*>(static_cast<managed::Object*>(object->GetInstance())) : nullptr;
}

managed::Ref<T::SequenceClip> AddClip(T::SequenceTrack& track, ManagedBehaviour& asset, double start, double duration)
{
    managed::Ref<T::SequenceClip> clip = track.CreateNewClipContainerInternal();
    clip->m_Asset = WrapperOf(&asset);
    clip->SetStart(start);
    clip->SetDuration(duration);
    clip->SetDisplayName(asset.GetName());
    track.AddClip(clip.Get());
    return clip;
}
} // namespace sampletimeline_detail

bool AddSampleTimeline(MadeObjects& level, MadeObjects& animationAssets, SerializedFileWriter& writer)
{
    namespace d = sampletimeline_detail;
    namespace T = QuarnEngine::Timeline;
    // A program without the director component or the timeline's classes writes the scene
    // without the director.
    managed::Class* classes[5] = {T::SequenceAsset::StaticClass(), T::ActivationSequenceTrack::StaticClass(),
                                  T::AnimationSequenceTrack::StaticClass(), T::ActivationClipAsset::StaticClass(),
                                  T::AnimationClipAsset::StaticClass()};
    for (managed::Class* klass : classes)
        if (klass == nullptr)
            return true;
    PlayableDirector* director =
        static_cast<PlayableDirector*>(level.Make(&TypeStorage::PlayableDirector, kSampleDirectorLocalID));
    if (director == nullptr)
        return true;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleDirectorObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleDirectorTransformLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    ManagedScript* scripts[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        scripts[i] = level.MakeScript(kSampleTimelineFirstScriptLocalID + (long long)i, classes[i]);
        if (scripts[i] == nullptr)
            return false;
    }
    ManagedBehaviour* timelineObject = d::MakeScriptable(level, kSampleTimelineLocalID, *scripts[0], kSampleTimelineName);
    ManagedBehaviour* showTrackObject =
        d::MakeScriptable(level, kSampleTimelineActivationTrackLocalID, *scripts[1], "Show SampleLegacy");
    ManagedBehaviour* spinTrackObject =
        d::MakeScriptable(level, kSampleTimelineAnimationTrackLocalID, *scripts[2], "Spin SampleAnimated");
    ManagedBehaviour* showClipObject =
        d::MakeScriptable(level, kSampleTimelineActivationClipLocalID, *scripts[3], "Active");
    ManagedBehaviour* spinClipObject =
        d::MakeScriptable(level, kSampleTimelineAnimationClipLocalID, *scripts[4], "SampleSpin");
    auto* timeline = d::InstanceOf<T::SequenceAsset>(timelineObject);
    auto* showTrack = d::InstanceOf<T::ActivationSequenceTrack>(showTrackObject);
    auto* spinTrack = d::InstanceOf<T::AnimationSequenceTrack>(spinTrackObject);
    auto* spinAsset = d::InstanceOf<T::AnimationClipAsset>(spinClipObject);
    // A stand-in of the animation file's clip: the asset stores a reference to it.
    Object* spin = animationAssets.Make(&TypeStorage::AnimationClip, d::kSpinClipLocalID);
    if (timeline == nullptr || showTrack == nullptr || spinTrack == nullptr || spinAsset == nullptr ||
        showClipObject == nullptr || spin == nullptr)
        return false;
    spin->SetName("SampleSpin");
    spinAsset->m_Clip = d::WrapperOf(spin);
    showTrack->m_PostPlaybackState = T::kAfterPlaybackRevert;
    d::AddClip(*showTrack, *showClipObject, kSampleTimelineShowStart, kSampleTimelineShowEnd - kSampleTimelineShowStart);
    managed::Ref<T::SequenceClip> spinClip = d::AddClip(*spinTrack, *spinClipObject, kSampleTimelineSpinStart,
                                                          kSampleTimelineSpinEnd - kSampleTimelineSpinStart);
    spinClip->m_UnderlyingAsset = d::WrapperOf(spin);
    if (!timeline->m_Tracks)
        timeline->m_Tracks = managed::New<T::SequenceAsset::TrackList>();
    timeline->m_Tracks->Add(managed::Ref<QuarnEngine::ScriptableObject>(
        static_cast<QuarnEngine::ScriptableObject*>(d::WrapperOf(showTrackObject))));
    timeline->m_Tracks->Add(managed::Ref<QuarnEngine::ScriptableObject>(
        static_cast<QuarnEngine::ScriptableObject*>(d::WrapperOf(spinTrackObject))));

    go->SetName(kSampleDirectorObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(director);
    director->m_PlayableAsset = PPtr<Object>(timelineObject->GetInstanceID());
    director->m_InitialState = kDirectorPlaying;
    director->m_WrapMode = 1; // loop
    const char* stream = level.Stream().c_str();
    DirectorGenericBinding show;
    show.key = PPtr<Object>(showTrackObject->GetInstanceID());
    show.value = PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream, kSampleLegacyObjectLocalID));
    DirectorGenericBinding animate;
    animate.key = PPtr<Object>(spinTrackObject->GetInstanceID());
    animate.value =
        PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream, kSampleAnimatedAnimatorLocalID));
    director->m_SceneBindings.push_back(show);
    director->m_SceneBindings.push_back(animate);

    writer.AddObject(kSampleDirectorObjectLocalID, *go);
    writer.AddObject(kSampleDirectorTransformLocalID, *transform);
    writer.AddObject(kSampleDirectorLocalID, *director);
    for (int i = 0; i < 5; ++i)
        writer.AddObject(kSampleTimelineFirstScriptLocalID + (long long)i, *scripts[i]);
    ManagedBehaviour* objects[5] = {timelineObject, showTrackObject, spinTrackObject, showClipObject, spinClipObject};
    for (int i = 0; i < 5; ++i)
        writer.AddObject(kSampleTimelineLocalID + (long long)i, *objects[i],
                         writer.AddScriptType(0, kSampleTimelineFirstScriptLocalID + (long long)i));
    return true;
}
} // namespace samplecontent
