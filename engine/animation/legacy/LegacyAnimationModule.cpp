#include "engine/animation/legacy/LegacyAnimationModule.h"
#include <algorithm>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

struct AnimationUpdateLists
{
    AnimationUpdateLink frame;
    AnimationUpdateLink fixed;
};

namespace legacyanimationmodule_detail
{
AnimationUpdateLists* g_Lists = nullptr;
AnimationStateNetworkProvider* g_Provider = nullptr;

void MakeEmpty(AnimationUpdateLink& head)
{
    head.prev = &head;
    head.next = &head;
}

void UnlinkAll(AnimationUpdateLink& head)
{
    while (head.next != &head)
        head.next->Unlink();
}
} // namespace legacyanimationmodule_detail

AnimationUpdateLists* GetAnimationUpdateLists()
{
    return legacyanimationmodule_detail::g_Lists;
}

void CreateAnimationUpdateLists()
{
    namespace d = legacyanimationmodule_detail;
    if (d::g_Lists == nullptr)
    {
        d::g_Lists = QUARN_NEW(AnimationUpdateLists, kMemAnimation)();
        d::MakeEmpty(d::g_Lists->frame);
        d::MakeEmpty(d::g_Lists->fixed);
    }
    PlayerLoopCallbacks[kLegacyAnimationFixedUpdate] = &UpdateFixedStepAnimations;
    PlayerLoopCallbacks[kLegacyAnimationUpdate] = &UpdateFrameAnimations;
    if (d::g_Provider == nullptr)
    {
        d::g_Provider = QUARN_NEW(AnimationStateNetworkProvider, kMemPhysics)();
        SetIAnimationStateNetworkProvider(d::g_Provider);
    }
}

void ShutdownLegacyAnimationModule()
{
    namespace d = legacyanimationmodule_detail;
    if (d::g_Lists != nullptr)
    {
        d::UnlinkAll(d::g_Lists->frame);
        d::UnlinkAll(d::g_Lists->fixed);
        QUARN_DELETE(d::g_Lists, kMemAnimation);
        d::g_Lists = nullptr;
    }
    if (PlayerLoopCallbacks[kLegacyAnimationFixedUpdate] == &UpdateFixedStepAnimations)
        PlayerLoopCallbacks[kLegacyAnimationFixedUpdate] = nullptr;
    if (PlayerLoopCallbacks[kLegacyAnimationUpdate] == &UpdateFrameAnimations)
        PlayerLoopCallbacks[kLegacyAnimationUpdate] = nullptr;
    if (d::g_Provider != nullptr)
    {
        if (GetIAnimationStateNetworkProvider() == d::g_Provider)
            SetIAnimationStateNetworkProvider(nullptr);
        QUARN_DELETE(d::g_Provider, kMemPhysics);
        d::g_Provider = nullptr;
    }
}

void JoinAnimationUpdateList(Animation& animation, bool fixedStep)
{
    AnimationUpdateLists* lists = legacyanimationmodule_detail::g_Lists;
    if (lists == nullptr)
        return;
    animation.GetUpdateLink().InsertBefore(fixedStep ? lists->fixed : lists->frame);
}

int CountAnimationUpdateList(bool fixedStep)
{
    AnimationUpdateLists* lists = legacyanimationmodule_detail::g_Lists;
    if (lists == nullptr)
        return 0;
    AnimationUpdateLink& head = fixedStep ? lists->fixed : lists->frame;
    int n = 0;
    for (AnimationUpdateLink* node = head.next; node != &head; node = node->next)
        ++n;
    return n;
}

void UpdateAnimationList(AnimationUpdateLists& lists)
{
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    const bool fixedStep = time != nullptr && time->IsInFixedTimeStep();
    AnimationUpdateLink& list = fixedStep ? lists.fixed : lists.frame;
    if (list.next == &list)
        return;
    AnimationUpdateLink local;
    local.next = list.next;
    local.prev = list.prev;
    local.next->prev = &local;
    local.prev->next = &local;
    legacyanimationmodule_detail::MakeEmpty(list);
    while (local.next != &local)
    {
        AnimationUpdateLink* node = local.next;
        node->InsertBefore(list);
        node->owner->UpdateAnimation(now);
    }
}

void UpdateFixedStepAnimations()
{
    if (IsWorldPlayingThisFrame() && legacyanimationmodule_detail::g_Lists != nullptr)
        UpdateAnimationList(*legacyanimationmodule_detail::g_Lists);
}

void UpdateFrameAnimations()
{
    if (IsWorldPlayingThisFrame() && legacyanimationmodule_detail::g_Lists != nullptr)
        UpdateAnimationList(*legacyanimationmodule_detail::g_Lists);
}

void Animation::InitializeClass()
{
    SetAnimationClipLegacyHook(&OnLegacyClipChanged);
    CreateAnimationUpdateLists();
    if (!GetFieldRenames().Contains("Animation", "m_AnimatePhysics", "m_PlayFixedFrameRate"))
        RegisterFieldRename("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    if (!GetFieldRenames().Contains("Animation", "m_AnimateOnlyIfVisible", "m_AnimateIfVisible"))
        RegisterFieldRename("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void Animation::CleanupClass()
{
    if (GetAnimationClipLegacyHook() == &OnLegacyClipChanged)
        SetAnimationClipLegacyHook(nullptr);
    ShutdownLegacyAnimationModule();
    DestroyLegacyTypeTreeCache();
}

// ---- network state provider

int32_t AnimationStateNetworkProvider::GetNetworkAnimationStateCount(Animation& animation)
{
    return animation.GetStateCount();
}

void AnimationStateNetworkProvider::GetNetworkAnimationStates(Animation& animation, NetworkAnimationState* out,
                                                              int32_t count)
{
    if (count <= 0 || out == nullptr)
        return;
    const int32_t n = std::min(count, animation.GetStateCount());
    for (int32_t i = 0; i < n; ++i)
    {
        const AnimationState* state = animation.GetStateAtIndex(i);
        NetworkAnimationState& record = out[i];
        record.enabled = state->GetEnabled() ? 1 : 0;
        record.padding[0] = record.padding[1] = record.padding[2] = 0;
        record.weight = state->GetWeight();
        record.time = float(state->GetTime());
    }
}

void AnimationStateNetworkProvider::SetNetworkAnimationStates(Animation& animation, const NetworkAnimationState* in,
                                                              int32_t count)
{
    if (count <= 0 || in == nullptr)
        return;
    const int32_t n = std::min(count, animation.GetStateCount());
    for (int32_t i = 0; i < n; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        state->SetEnabled(in[i].enabled != 0);
        state->SetWeight(in[i].weight);
        // SetTime keeps the running time, wraps it into the clip and asks the event cursor to search.
        state->SetTime(double(in[i].time));
    }
}
