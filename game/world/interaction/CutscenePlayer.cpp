#include "game/world/interaction/CutscenePlayer.h"

#include <cmath>
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/controls/Button.h"
#include "game/world/TransformFollowers.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/CutsceneTimeline.h"
#include "game/world/interaction/InteractionCalls.h"
#include "game/world/interaction/SkeletonBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace cutsceneplayer_detail
{
bool Alive(managed::Object* o) { return WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(o)); }

managed::Object* Required(const managed::Ref<managed::Object>& director)
{
    if (!Alive(director.Get()))
        managed::ThrowNullReference();
    return director.Get();
}

std::string Utf8(managed::String* s)
{
    if (s == nullptr)
        managed::ThrowNullReference();
    return managed::Utf8Of(std::u16string_view(s->GetChars(), size_t(s->GetLength())));
}

template <typename T> T* ComponentOf(QuarnEngine::Object* gameObject)
{
    managed::Ref<managed::Object> c = InteractionCalls::GetComponent(gameObject, T::StaticClass());
    return Alive(c.Get()) ? static_cast<T*>(c.Get()) : nullptr;
}

void MuteWalk(CutsceneTimelineCalls& calls, const std::vector<managed::Ref<managed::Object>>& tracks,
              const std::string& name, bool muted)
{
    for (const managed::Ref<managed::Object>& t : tracks)
    {
        if (!t)
            continue;
        if (calls.trackName(t.Get()) == name)
            calls.setTrackMuted(t.Get(), muted);
        MuteWalk(calls, calls.childTracks(t.Get()), name, muted);
    }
}
} // namespace cutsceneplayer_detail
namespace cpd = cutsceneplayer_detail;

bool CutscenePlayer::Bind(QuarnEngine::Object* actor, const std::string& trackName)
{
    CutsceneTimelineCalls& calls = GetCutsceneTimelineCalls();
    if (!WorldCalls::IsAlive(actor) || dynamic_cast<QuarnEngine::GameObject*>(actor) == nullptr)
        return false;
    managed::Object* d = cpd::Required(director);
    managed::Ref<managed::Object> asset = calls.playableAsset(d);
    if (!asset)
        return false;
    // A program without the animator module has no class to add.
    if (QuarnEngine::Animator::StaticClass() != nullptr &&
        !InteractionCalls::GetComponent(actor, QuarnEngine::Animator::StaticClass()))
        InteractionCalls::AddComponent(actor, QuarnEngine::Animator::StaticClass());
    bool found = false;
    for (const CutsceneOutput& output : calls.outputs(asset.Get()))
    {
        if (output.streamName != trackName)
            continue;
        managed::Ref<managed::Object> track = calls.asTrack(output.source.Get());
        managed::Ref<managed::Object> bound = calls.genericBinding(d, track.Get());
        QuarnEngine::Object* old = dynamic_cast<QuarnEngine::GameObject*>(bound.Get());
        if (WorldCalls::IsAlive(old) && old != actor)
        {
            BoneAttachment* oldAttachment = cpd::ComponentOf<BoneAttachment>(old);
            if (oldAttachment != nullptr && cpd::ComponentOf<BoneAttachment>(actor) == nullptr)
            {
                managed::Ref<managed::Object> added = InteractionCalls::AddComponent(actor, BoneAttachment::StaticClass());
                if (auto* a = dynamic_cast<BoneAttachment*>(added.Get()))
                {
                    a->bone = oldAttachment->bone;
                    a->offset = oldAttachment->offset;
                }
            }
            SkeletonBinder* oldBinder = cpd::ComponentOf<SkeletonBinder>(old);
            SkeletonBinder* actorBinder = cpd::ComponentOf<SkeletonBinder>(actor);
            if (oldBinder != nullptr && actorBinder != nullptr && WorldCalls::IsAlive(oldBinder->PartRootBone()))
                actorBinder->SetRootBone(oldBinder->PartRootBone());
            InteractionCalls::SetActive(old, false);
            InteractionCalls::SetActive(actor, true);
        }
        calls.setGenericBinding(d, track.Get(), actor);
        Retarget(actor);
        found = true;
        break;
    }
    if (!found)
        return false;
    // Where the actor stood, so that a cutscene ended early gives it back its place.
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::GameObjectTransform(actor);
    bool known = false;
    for (const BoundPlacement& p : placements)
        known = known || p.actor.Get() == actor;
    if (!known)
        placements.push_back(BoundPlacement{managed::Ref<QuarnEngine::Object>(actor), InteractionCalls::Parent(t.Get()),
                                            WorldCalls::LocalPosition(t.Get()), t->get_localRotation()});
    boundObjects.push_back(managed::Ref<QuarnEngine::Object>(actor));
    return true;
}

bool CutscenePlayer::BindString(QuarnEngine::Object* actor, managed::String* trackName)
{
    return Bind(actor, trackName != nullptr ? cpd::Utf8(trackName) : std::string());
}

void CutscenePlayer::Retarget(QuarnEngine::Object* actor)
{
    if (!retargets)
        return;
    managed::Ref<QuarnEngine::Transform> root = WorldCalls::GameObjectTransform(actor);
    for (uint64_t i = 0; i < retargets->GetLength(); ++i)
    {
        auto* follower = dynamic_cast<OffsetFollower*>(retargets->GetRef(int64_t(i)));
        if (!WorldCalls::IsAlive(follower) || !WorldCalls::IsAlive(follower->target.Get()))
            continue;
        managed::Ref<QuarnEngine::Transform> child =
            InteractionCalls::Find(root.Get(), InteractionCalls::Name(follower->target.Get()));
        if (child)
            follower->target = child;
    }
}

void CutscenePlayer::SetTrackMuted(const std::string& trackName, bool muted)
{
    CutsceneTimelineCalls& calls = GetCutsceneTimelineCalls();
    managed::Ref<managed::Object> asset = calls.playableAsset(cpd::Required(director));
    if (!asset)
        managed::ThrowNullReference();
    cpd::MuteWalk(calls, calls.rootTracks(asset.Get()), trackName, muted);
}

void CutscenePlayer::SetTrackMutedString(managed::String* trackName, bool muted)
{
    SetTrackMuted(cpd::Utf8(trackName), muted);
}

void CutscenePlayer::SetOnFinished(managed::Delegate* callback) { onFinished = managed::Ref<managed::Delegate>(callback); }

void CutscenePlayer::Play()
{
    if (cpd::Alive(director.Get()))
        GetCutsceneTimelineCalls().play(director.Get());
}

void CutscenePlayer::Stop()
{
    if (!cpd::Alive(director.Get()))
        return;
    GetCutsceneTimelineCalls().stop(director.Get());
    Cleanup();
    onFinished = nullptr;
}

void CutscenePlayer::Skip()
{
    if (!cpd::Alive(director.Get()) || GetCutsceneTimelineCalls().state(director.Get()) != 1)
        return;
    GetCutsceneTimelineCalls().stop(director.Get());
    Finish();
}

void CutscenePlayer::Finish()
{
    Cleanup();
    // Taken and cleared before the call: a callback that chains the next cutscene by setting a
    // new callback keeps it.
    managed::Ref<managed::Delegate> callback = onFinished;
    onFinished = nullptr;
    if (callback)
        WorldCalls::ActionOf(callback.Get())();
}

void CutscenePlayer::Cleanup()
{
    for (const managed::Ref<QuarnEngine::Object>& o : boundObjects)
    {
        if (!WorldCalls::IsAlive(o.Get()))
            continue;
        InteractionCalls::SetActive(o.Get(), true);
        if (BoneAttachment* a = cpd::ComponentOf<BoneAttachment>(o.Get()))
            InteractionCalls::Destroy(a);
        if (SkeletonBinder* b = cpd::ComponentOf<SkeletonBinder>(o.Get()))
            b->ResetRootBone();
    }
    for (const BoundPlacement& p : placements)
    {
        if (!WorldCalls::IsAlive(p.actor.Get()))
            continue;
        managed::Ref<QuarnEngine::Transform> t = WorldCalls::GameObjectTransform(p.actor.Get());
        InteractionCalls::SetParent(t.Get(), WorldCalls::IsAlive(p.parent.Get()) ? p.parent.Get() : nullptr, false);
        WorldCalls::SetLocalPosition(t.Get(), p.localPosition);
        t->set_localRotation(p.localRotation);
    }
    placements.clear();
    boundObjects.clear();
}

void CutscenePlayer::Awake()
{
    CutsceneTimelineCalls& calls = GetCutsceneTimelineCalls();
    managed::Class* klass = calls.directorClass != nullptr ? calls.directorClass() : nullptr;
    if (klass != nullptr)
        director = InteractionCalls::GetComponentInChildren(WorldCalls::GameObjectOf(this).Get(), klass);
    auto* button = dynamic_cast<UIControls::Button*>(skipButton.Get());
    if (cpd::Alive(button) && button->GetOnClick())
    {
        managed::Method* skip = managed::FindMethod(GetClass(), "Skip", 0);
        if (skip != nullptr)
            button->GetOnClick()->AddListener(
                managed::Delegate::Create(managed::Ref<managed::Object>(this), skip, QuarnEngine::EventActionClass()));
    }
}

void CutscenePlayer::Update()
{
    CutsceneTimelineCalls& calls = GetCutsceneTimelineCalls();
    managed::Object* d = cpd::Required(director);
    if (wasPlaying && calls.state(d) != 1)
    {
        wasPlaying = false;
        Finish();
    }
    if (!wasPlaying && cpd::Alive(director.Get()) && calls.state(director.Get()) == 1)
        wasPlaying = true;
}

const char* const DirectorChain::kStartedText = "DirectorChain: playing the next director ";

void DirectorChain::Start()
{
    if (cpd::Alive(director.Get()))
        duration = GetCutsceneTimelineCalls().duration(director.Get());
}

void DirectorChain::Update()
{
    if (!cpd::Alive(director.Get()) || !cpd::Alive(next.Get()))
        return;
    CutsceneTimelineCalls& calls = GetCutsceneTimelineCalls();
    if (calls.state(director.Get()) != 1 || std::fabs(calls.time(director.Get()) - duration) >= 0.0001)
        return;
    calls.stop(director.Get());
    calls.play(next.Get());
    InteractionCalls::Log(kStartedText + InteractionCalls::Name(static_cast<QuarnEngine::Object*>(next.Get())));
}

void RegisterCutsceneClasses(managed::Image& image)
{
    if (CutscenePlayer::StaticClass() != nullptr)
        return;
    // The retargets are followers.
    RegisterTransformFollowerClasses(image);
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<CutscenePlayer>(image, gamenames::kGameNamespace, "CutscenePlayer")
        .Parent(behaviour)
        .Field("skipButton", &CutscenePlayer::skipButton)
        .Field("retargets", &CutscenePlayer::retargets, managed::ClassOf<OffsetFollower>()->GetArrayClass(),
               managed::kFieldPublic)
        .Method("Awake", &CutscenePlayer::Awake)
        .Method("Update", &CutscenePlayer::Update)
        .Method("Skip", &CutscenePlayer::Skip);
    managed::ClassBuilder<DirectorChain>(image, gamenames::kGameNamespace, "DirectorChain")
        .Parent(behaviour)
        .Field("director", &DirectorChain::director)
        .Field("next", &DirectorChain::next)
        .Field("duration", &DirectorChain::duration)
        .Method("Start", &DirectorChain::Start)
        .Method("Update", &DirectorChain::Update);
}
} // namespace VelmoraGame
