#include "engine/animation/legacy/Animation.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/ClipCurveEditing.h"
#include "engine/animation/legacy/LegacyAnimationModule.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"

namespace legacyanimation_detail
{
double CurrentTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

Object* ProduceAnimation(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Animation(label);
}

AnimationState* NewState()
{
    return QUARN_NEW(AnimationState, kMemAnimation)();
}

void DeleteState(AnimationState* state)
{
    QUARN_DELETE(state, kMemAnimation);
}

const char kQueuedCloneSuffix[] = " - Queued Clone";
} // namespace legacyanimation_detail

LegacyRendererHooks& GetLegacyRendererHooks()
{
    static LegacyRendererHooks hooks;
    return hooks;
}

void AnimationUpdateLink::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

void AnimationUpdateLink::InsertBefore(AnimationUpdateLink& position)
{
    Unlink();
    next = &position;
    prev = position.prev;
    position.prev->next = this;
    position.prev = this;
}

bool RemoveByName::ShouldRemoveClip(AnimationClip* clip) const
{
    return clip != nullptr && m_Name == clip->GetName();
}

bool RemoveByName::ShouldRemoveState(const AnimationState* state) const
{
    return state != nullptr && state->GetName() == m_Name;
}

bool RemoveByPtr::ShouldRemoveState(const AnimationState* state) const
{
    return state != nullptr && state->GetClip() == m_Clip;
}

Animation::Animation(MemLabelId label)
    : Behaviour(label), m_WrapMode(0), m_PlayAutomatically(true), m_AnimatePhysics(false), m_Visible(false),
      m_CullingType(kCullingAlwaysAnimate), m_AnimatedChannels(0), m_Bindings(label), m_ActiveStates{},
      m_ActiveStateCount(0), m_DirtyMask(0)
{
    m_UpdateLink.owner = this;
}

Animation::~Animation()
{
    ClearCullingRenderers();
    ClearBindings();
    // A component deleted without its clean-up still frees its states.
    for (AnimationState* state : m_AnimationStates)
        legacyanimation_detail::DeleteState(state);
    m_AnimationStates.clear();
    m_UpdateLink.Unlink();
}

const Type* Animation::GetTypeRecord() const
{
    return &TypeStorage::Animation;
}

const Type* Animation::GetTypeStatic()
{
    return &TypeStorage::Animation;
}

void RegisterLegacyAnimationClasses()
{
    ClassImplementation implementation;
    implementation.factory = legacyanimation_detail::ProduceAnimation;
    implementation.size = int32_t(sizeof(Animation));
    implementation.initializeClass = &Animation::InitializeClass;
    implementation.cleanupClass = &Animation::CleanupClass;
    SetClassImplementation(TypeStorage::Animation, implementation);
}

void Animation::ClearBindings()
{
    if (!m_Bindings.empty())
    {
        FreeLegacyCustomBindings(m_Bindings);
        m_Bindings.clear();
        m_BoundTargets.clear();
        m_DirtyMask |= kRebindDirty;
    }
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation.Dereference();
}

void Animation::SetClips(const std::vector<PPtr<AnimationClip>>& clips)
{
    m_Animations = clips;
}

int32_t Animation::StateWrapModeFor(AnimationClip* clip) const
{
    return clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode;
}

bool Animation::CheckLegacyClip(AnimationClip* clip)
{
    if (clip == nullptr)
        return false;
    if (!clip->IsLegacy())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, clip->GetInstanceID(),
                            "The AnimationClip '%s' used by the Animation component '%s' must be marked as Legacy.",
                            clip->GetName(), GetName());
        return false;
    }
    return true;
}

void Animation::BuildAnimationStates()
{
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    m_AnimationStates.reserve(m_Animations.size());
    const double now = legacyanimation_detail::CurrentTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.Dereference();
        if (!CheckLegacyClip(clip))
            continue;
        AnimationState* state = legacyanimation_detail::NewState();
        m_AnimationStates.push_back(state);
        state->Init(core::string(clip->GetName()), clip, StateWrapModeFor(clip), false, now);
    }
    if (m_CullingType == kCullingBasedOnRenderers)
        RebuildCullingRenderers();
    m_DirtyMask |= kRebindDirty;
    AddToManager();
}

AnimationState* Animation::GetState(const core::string& name)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::FindStateByClip(AnimationClip* clip)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

int Animation::GetStateCount()
{
    BuildAnimationStates();
    return int(m_AnimationStates.size());
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    BuildAnimationStates();
    return index >= 0 && size_t(index) < m_AnimationStates.size() ? m_AnimationStates[size_t(index)] : nullptr;
}

bool Animation::IsStateInList(const AnimationState* state) const
{
    return std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state) != m_AnimationStates.end();
}

void Animation::ReportNotAttached(const AnimationState* state)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                        "The animation state %s could not be played because it is not attached to the animation "
                        "component!\nYou have to provide an animation state that is attached to the same animation "
                        "component.",
                        state != nullptr ? state->GetName().c_str() : "");
}

void Animation::ReportNotFound(const core::string& name)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                        "The animation state %s could not be played because it couldn't be found!\nPlease attach an "
                        "animation clip with the name '%s' or call this function only for existing animations.",
                        name.c_str(), name.c_str());
}

void Animation::CrossFadeState(AnimationState* state, int32_t mode, bool stopQueued, float fadeLength)
{
    const bool allLayers = (mode & kStopAll) != 0;
    bool found = false;
    for (AnimationState* q : m_AnimationStates)
    {
        if (!allLayers && q->GetLayer() != state->GetLayer())
            continue;
        if (q == state)
        {
            found = true;
            if (!q->GetEnabled())
                q->SetLastUpdateTime(legacyanimation_detail::CurrentTime());
            q->SetFlag(AnimationState::kEnabled, true);
            if (fadeLength > 0.001f)
                q->BeginFade(1.0f, fadeLength, false);
            else
            {
                q->SetWeight(1.0f);
                q->SetFlag(AnimationState::kFading | AnimationState::kStopWhenFaded |
                               AnimationState::kAutoFadeOutStarted,
                           false);
            }
            q->SetFadeOutLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            q->BeginFade(0.0f, fadeLength, true);
        else
        {
            q->Stop();
            q->SetWeight(0.0f);
        }
    }
    if (stopQueued)
    {
        for (size_t i = 0; i < m_Queue.size();)
        {
            AnimationState* clone = m_Queue[i].state;
            if (allLayers || clone->GetLayer() == state->GetLayer())
            {
                clone->Stop();
                clone->SetFlag(AnimationState::kDestroyWhenStopped | AnimationState::kMarkedForDestroy, true);
                m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
            }
            else
                ++i;
        }
    }
    if (!found)
        ReportNotAttached(state);
}

void Animation::CrossFade(const core::string& name, float fadeLength, int32_t mode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return;
    }
    CrossFadeState(state, mode, true, fadeLength);
}

bool Animation::Play(const core::string& name, int32_t mode)
{
    if (mode == kPlayQueuedDeprecated)
        CrossFadeQueued(name, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0.0f, mode);
    return true;
}

bool Animation::PlayDefaultAnimation(int32_t mode)
{
    AnimationClip* clip = GetClip();
    if (clip == nullptr)
        return false;
    AnimationState* state = FindStateByClip(clip);
    if (state == nullptr)
    {
        WriteLogEntry("Default clip could not be found in attached animations list.", 0, __FILE__, __LINE__,
                      kLogModeLog, GetInstanceID());
        return false;
    }
    if (mode == kPlayQueuedDeprecated)
        QueueCrossFadeState(state, kCompleteOthers, kStopSameLayer, 0.0f);
    else
        CrossFadeState(state, mode, true, 0.0f);
    return true;
}

void Animation::Blend(const core::string& name, float targetWeight, float fadeLength)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return;
    }
    if (!IsStateInList(state))
    {
        ReportNotAttached(state);
        return;
    }
    if (!state->GetEnabled())
        state->SetLastUpdateTime(legacyanimation_detail::CurrentTime());
    state->SetFlag(AnimationState::kEnabled, true);
    state->BeginFade(targetWeight, fadeLength, false);
    state->SetFadeOutLength(fadeLength);
}

AnimationState* Animation::CrossFadeQueued(const core::string& name, float fadeLength, int32_t queueMode,
                                           int32_t playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return nullptr;
    }
    return QueueCrossFadeState(state, queueMode, playMode, fadeLength);
}

AnimationState* Animation::PlayQueued(const core::string& name, int32_t queueMode, int32_t playMode)
{
    return CrossFadeQueued(name, 0.0f, queueMode, playMode);
}

AnimationState* Animation::QueueCrossFadeState(AnimationState* state, int32_t queueMode, int32_t playMode,
                                               float fadeLength)
{
    AnimationState* clone = CreateQueuedClone(state);
    if (clone == nullptr)
    {
        ReportNotAttached(state);
        return nullptr;
    }
    clone->SetFlag(AnimationState::kDestroyWhenStopped, true);
    if (queueMode != kCompleteOthers)
        CrossFadeState(clone, playMode, true, fadeLength);
    else
        m_Queue.push_back(QueuedPlay{playMode, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CreateQueuedClone(AnimationState* state)
{
    BuildAnimationStates();
    if (!IsStateInList(state))
        return nullptr;
    AnimationState* clone = legacyanimation_detail::NewState();
    clone->Init(state->GetName() + legacyanimation_detail::kQueuedCloneSuffix, state->GetClip(), state->GetWrapMode(),
                true, legacyanimation_detail::CurrentTime());
    clone->SetParentName(state->GetName());
    clone->SetLayer(state->GetLayer());
    clone->SetBoundCurves(state->GetBoundCurves(), false);
    clone->SetDirtyMask(0);
    m_AnimationStates.push_back(clone);
    m_DirtyMask |= kLayersDirty;
    return clone;
}

namespace legacyanimation_detail
{
// The longest time the enabled states (all, or those of `layer`) still play; +infinity for a
// state that never ends on its own.
void RemainingTimes(const Animation::AnimationStates& states, int32_t layer, float& allLeft, float& layerLeft)
{
    allLeft = 0.0f;
    layerLeft = 0.0f;
    for (const AnimationState* s : states)
    {
        if (!s->GetEnabled())
            continue;
        const float left = s->GetWrapMode() >= kLegacyWrapLoop ? std::numeric_limits<float>::infinity()
                                                                 : float(double(s->GetClipStop()) - s->GetTime());
        allLeft = std::max(allLeft, left);
        if (s->GetLayer() == layer)
            layerLeft = std::max(layerLeft, left);
    }
}
} // namespace legacyanimation_detail

void Animation::ProcessQueue(bool& needSample)
{
    float allLeft = -1.0f;
    float layerLeft = -1.0f;
    int32_t rememberedLayer = -1;
    for (size_t i = 0; i < m_Queue.size();)
    {
        const QueuedPlay entry = m_Queue[i];
        const int32_t layer = entry.state->GetLayer();
        float compared;
        if (entry.playMode == kStopAll)
        {
            if (allLeft < 0.0f)
            {
                legacyanimation_detail::RemainingTimes(m_AnimationStates, layer, allLeft, layerLeft);
                rememberedLayer = layer;
            }
            compared = allLeft;
        }
        else
        {
            if (!(rememberedLayer == layer && layerLeft >= 0.0f))
            {
                legacyanimation_detail::RemainingTimes(m_AnimationStates, layer, allLeft, layerLeft);
                rememberedLayer = layer;
            }
            compared = layerLeft;
        }
        if (entry.fadeLength >= compared)
        {
            CrossFadeState(entry.state, entry.playMode, false, entry.fadeLength);
            m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
            needSample = true;
            allLeft = -1.0f;
            layerLeft = -1.0f;
        }
        else
            ++i;
    }
}

void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    m_Queue.clear();
}

void Animation::Stop(const core::string& name)
{
    for (AnimationState* state : m_AnimationStates)
    {
        const bool clone = state->HasFlag(AnimationState::kIsClone);
        if ((!clone && state->GetName() == name) || (clone && state->GetParentName() == name))
            state->Stop();
    }
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                 [&](const QueuedPlay& q) { return q.state->GetParentName() == name; }),
                  m_Queue.end());
}

void Animation::Rewind()
{
    for (AnimationState* state : m_AnimationStates)
        state->Rewind();
}

void Animation::Rewind(const core::string& name)
{
    if (m_AnimationStates.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->Rewind();
}

bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled())
            return true;
    return false;
}

bool Animation::IsPlaying(const core::string& name)
{
    AnimationState* named = GetState(name);
    if (named != nullptr && named->GetEnabled())
        return true;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled() && state->HasFlag(AnimationState::kIsClone) && state->GetParentName() == name)
            return true;
    return false;
}

void Animation::SyncLayer(int32_t layer)
{
    std::vector<int32_t>::iterator at = std::lower_bound(m_SyncedLayers.begin(), m_SyncedLayers.end(), layer);
    if (at == m_SyncedLayers.end() || *at != layer)
        m_SyncedLayers.insert(at, layer);
}

void Animation::SyncLayerTimes(int32_t layer)
{
    float speedSum = 0.0f, timeSum = 0.0f, weightSum = 0.0f;
    for (AnimationState* s : m_AnimationStates)
    {
        if (!s->GetEnabled() || s->GetLayer() != layer)
            continue;
        const float w = std::max(s->GetWeight(), 0.0f);
        speedSum += w * (s->GetSpeed() / s->GetClipStop());
        timeSum += w * float(s->GetTime() / double(s->GetClipStop()));
        weightSum += w;
    }
    if (weightSum <= 0.0001f)
        return;
    const float speed = speedSum / weightSum;
    const float time = timeSum / weightSum;
    for (AnimationState* s : m_AnimationStates)
    {
        if (!s->GetEnabled() || s->GetLayer() != layer)
            continue;
        s->SetSyncedSpeed(speed * s->GetClipStop());
        s->SetTime(double(time * s->GetClipStop()));
    }
}

void Animation::AddClip(AnimationClip* clip, const core::string& newName, int32_t firstFrame, int32_t lastFrame,
                        bool addLoopFrame)
{
    if (!CheckLegacyClip(clip))
        return;
    const bool copyRange = firstFrame != kWholeClipFirst || lastFrame != kWholeClipLast || addLoopFrame;
    AnimationClip* used = clip;
    if (copyRange || newName != clip->GetName())
    {
        Object* produced = Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault);
        AnimationClip* copy = static_cast<AnimationClip*>(produced);
        if (copy == nullptr)
            return;
        CopySerializedState(*clip, *copy);
        copy->SetName(newName.c_str());
        if (copyRange)
        {
            copy->ClearCurves();
            const float rate = clip->GetSampleRate();
            const float start = float(std::min(firstFrame, lastFrame)) / rate;
            const float stop = float(std::max(firstFrame, lastFrame)) / rate;
            CopyRotationCurveRange(clip->GetRotationCurves(), addLoopFrame, copy->GetRotationCurves(), start, stop, rate);
            CopyVector3CurveRange(clip->GetEulerCurves(), addLoopFrame, copy->GetEulerCurves(), start, stop, rate);
            CopyVector3CurveRange(clip->GetPositionCurves(), addLoopFrame, copy->GetPositionCurves(), start, stop, rate);
            CopyVector3CurveRange(clip->GetScaleCurves(), addLoopFrame, copy->GetScaleCurves(), start, stop, rate);
            CopyFloatCurveRange(clip->GetFloatCurves(), addLoopFrame, copy->GetFloatCurves(), start, stop, rate);
            copy->ClipWasModified(false);
        }
        const int32_t id = copy->GetInstanceID();
        std::vector<int32_t>::iterator at = std::lower_bound(m_OwnedClips.begin(), m_OwnedClips.end(), id);
        if (at == m_OwnedClips.end() || *at != id)
            m_OwnedClips.insert(at, id);
        used = copy;
    }
    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* existing = entry.Dereference();
        if (existing != nullptr && newName == existing->GetName())
        {
            entry = PPtr<AnimationClip>(used);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(used));
    if (m_AnimationStates.empty())
        return;
    m_DirtyMask |= kRebindDirty;
    for (size_t i = 0; i < m_AnimationStates.size(); ++i)
        if (m_AnimationStates[i]->GetName() == newName)
        {
            legacyanimation_detail::DeleteState(m_AnimationStates[i]);
            m_AnimationStates.erase(m_AnimationStates.begin() + std::ptrdiff_t(i));
            break;
        }
    m_ActiveStateCount = 0;
    AnimationState* state = legacyanimation_detail::NewState();
    m_AnimationStates.push_back(state);
    state->Init(newName, used, StateWrapModeFor(used), false, legacyanimation_detail::CurrentTime());
}

void Animation::RemoveClip(const ShouldRemoveFunctor& predicate)
{
    bool removed = false;
    for (size_t i = m_Animations.size(); i-- > 0;)
        if (predicate.ShouldRemoveClip(m_Animations[i].Dereference()))
        {
            m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
            removed = true;
        }
    if (!removed)
        return;
    for (size_t i = m_AnimationStates.size(); i-- > 0;)
    {
        AnimationState* state = m_AnimationStates[i];
        if (!predicate.ShouldRemoveState(state))
            continue;
        m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                     [&](const QueuedPlay& q) { return q.state == state; }),
                      m_Queue.end());
        legacyanimation_detail::DeleteState(state);
        m_AnimationStates.erase(m_AnimationStates.begin() + std::ptrdiff_t(i));
    }
    m_ActiveStateCount = 0;
    m_DirtyMask |= kRebindDirty;
}

void Animation::RemoveClip(AnimationClip* clip)
{
    RemoveClip(RemoveByPtr(clip));
}

void Animation::RemoveClip(const core::string& name)
{
    RemoveClip(RemoveByName(name));
}

void Animation::Sample()
{
    bool needSample = false;
    for (AnimationState* state : m_AnimationStates)
    {
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > 0.0001f)
            needSample = true;
        m_DirtyMask |= uint32_t(state->GetDirtyMask());
        state->SetDirtyMask(0);
    }
    if (needSample)
        SampleInternal();
}

void Animation::UpdateAnimation(double now)
{
    for (int32_t layer : m_SyncedLayers)
        SyncLayerTimes(layer);
    bool needSample = false;
    std::vector<AnimationState*> stopped;
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (state->GetEnabled())
        {
            if (state->Update(this, now) && !state->HasFlag(AnimationState::kMarkedForDestroy))
                stopped.push_back(state);
        }
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > 0.0001f)
            needSample = true;
        m_DirtyMask |= uint32_t(state->GetDirtyMask());
        state->SetDirtyMask(0);
        if (state->HasFlag(AnimationState::kMarkedForDestroy))
        {
            m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                         [&](const QueuedPlay& q) { return q.state == state; }),
                          m_Queue.end());
            legacyanimation_detail::DeleteState(state);
            m_AnimationStates.erase(m_AnimationStates.begin() + std::ptrdiff_t(i));
            m_DirtyMask |= kLayersDirty;
            m_ActiveStateCount = 0;
            continue;
        }
        ++i;
    }
    ProcessQueue(needSample);
    for (AnimationState* state : stopped)
    {
        state->SetSavedWeight(state->GetWeight());
        state->SetWeight(0.0001001f);
        state->ExchangeWrappedAndStopSampleTime();
        state->SetFlag(AnimationState::kEnabled, true);
        needSample = true;
    }
    if (needSample)
        SampleInternal();
    for (AnimationState* state : stopped)
    {
        state->SetWeight(state->GetSavedWeight());
        state->ExchangeWrappedAndStopSampleTime();
        state->SetFlag(AnimationState::kEnabled, false);
    }
}

// ---- culling

void Animation::OnRendererEvent(void* userData, void* sender, int eventCode)
{
    Animation* self = static_cast<Animation*>(userData);
    switch (eventCode)
    {
        case 0:
            self->SetVisible(true);
            break;
        case 1:
            self->UpdateVisibility();
            break;
        case 2:
        {
            std::vector<Object*>& list = self->m_Renderers;
            std::vector<Object*>::iterator at = std::find(list.begin(), list.end(), static_cast<Object*>(sender));
            if (at != list.end())
            {
                *at = list.back();
                list.pop_back();
            }
            self->UpdateVisibility();
            break;
        }
        default:
            break;
    }
}

void Animation::ClearCullingRenderers()
{
    for (Object* renderer : m_Renderers)
        Object::RemoveEventCallback(renderer, &Animation::OnRendererEvent, this);
    m_Renderers.clear();
}

namespace legacyanimation_detail
{
void CollectRenderers(Transform& t, std::vector<Object*>& out)
{
    if (GameObject* go = t.GetGameObjectPtr())
        if (Component* renderer = go->QueryComponentByType(&TypeStorage::Renderer))
            out.push_back(renderer);
    for (Transform* child : t.GetChildren())
        CollectRenderers(*child, out);
}
} // namespace legacyanimation_detail

void Animation::RebuildCullingRenderers()
{
    ClearCullingRenderers();
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* root = go->QueryTransform())
            legacyanimation_detail::CollectRenderers(*root, m_Renderers);
    for (Object* renderer : m_Renderers)
        Object::AddEventCallback(renderer, &Animation::OnRendererEvent, this);
    UpdateVisibility();
}

void Animation::UpdateVisibility()
{
    const LegacyRendererHooks& hooks = GetLegacyRendererHooks();
    bool visible = false;
    if (hooks.isVisibleInScene != nullptr)
        for (Object* renderer : m_Renderers)
            if (hooks.isVisibleInScene(*renderer))
            {
                visible = true;
                break;
            }
    SetVisible(visible);
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsPlayMode())
        return;
    const bool wasListed = IsInUpdateList();
    AddToManager();
    if (!wasListed && IsInUpdateList())
        UpdateAnimation(legacyanimation_detail::CurrentTime());
}

void Animation::SetCullingType(int32_t type)
{
    if (type == 2 || type == 3)
        type = kCullingBasedOnRenderers;
    if (m_CullingType == kCullingAlwaysAnimate)
        RemoveFromManager();
    else if (m_CullingType == kCullingBasedOnRenderers)
        ClearCullingRenderers();
    m_CullingType = type;
    if (type == kCullingAlwaysAnimate)
    {
        if (!IsInUpdateList())
            AddToManager();
    }
    else if (type == kCullingBasedOnRenderers && !m_AnimationStates.empty())
        RebuildCullingRenderers();
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
    m_AnimatePhysics = animatePhysics;
    if (IsInUpdateList())
        JoinAnimationUpdateList(*this, animatePhysics);
}

void Animation::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    for (AnimationState* state : m_AnimationStates)
        state->SetWrapMode(mode);
}

void Animation::AddToManager()
{
    m_UpdateLink.Unlink();
    GameObject* go = GetGameObjectPtr();
    const bool active = go != nullptr && go->IsActive();
    if (IsPlayMode())
    {
        if (GetEnabled() && (m_Visible || m_CullingType == kCullingAlwaysAnimate) && active &&
            !m_AnimationStates.empty())
            JoinAnimationUpdateList(*this, m_AnimatePhysics);
    }
    else if (active)
        JoinAnimationUpdateList(*this, false);
}

void Animation::RemoveFromManager()
{
    m_UpdateLink.Unlink();
}

// ---- lifecycle

void Animation::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    ClearCullingRenderers();
    if (m_CullingType == kCullingBasedOnRenderers && !m_AnimationStates.empty())
        RebuildCullingRenderers();
    GameObject* go = GetGameObjectPtr();
    if ((mode & (0x1 | 0x4 | 0x8)) != 0 && m_PlayAutomatically && go != nullptr && go->IsActive() && IsPlayMode())
        PlayDefaultAnimation(kStopAll);
}

void Animation::Deactivate(int mode)
{
    Stop();
    ClearBindings();
    // Leaving the update list is the behaviour's registration rule (the game object went inactive).
    Behaviour::Deactivate(mode);
}

void Animation::CleanupBeforeDestroy()
{
    for (AnimationState* state : m_AnimationStates)
        legacyanimation_detail::DeleteState(state);
    m_AnimationStates.clear();
    m_Queue.clear();
    m_ActiveStateCount = 0;
    m_UpdateLink.Unlink();
    std::vector<int32_t> owned;
    owned.swap(m_OwnedClips);
    for (int32_t id : owned)
        if (Object* clip = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(clip);
    Behaviour::CleanupBeforeDestroy();
}

// ---- stored form

template <class TransferFunction>
void Animation::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Animation, "m_Animation");
    transfer.Transfer(m_Animations, "m_Animations");
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        transfer.Align();
        transfer.Transfer(m_WrapMode, "m_WrapMode");
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersion(2))
            {
                bool onlyIfVisible = m_CullingType != kCullingAlwaysAnimate;
                transfer.Transfer(onlyIfVisible, "m_AnimateOnlyIfVisible");
                m_CullingType = onlyIfVisible ? kCullingBasedOnRenderers : kCullingAlwaysAnimate;
            }
        }
        transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically");
        transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
        transfer.Align();
        transfer.Transfer(m_CullingType, "m_CullingType");
        if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                      std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
                      std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (m_CullingType == 2 || m_CullingType == 3)
                m_CullingType = kCullingBasedOnRenderers;
        }
    }
}

void Animation::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void Animation::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void Animation::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void Animation::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void Animation::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void Animation::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}
