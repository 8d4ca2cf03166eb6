#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace overridecontroller_detail
{
void OnChangeMessage(void* receiver, int, MessageData&)
{
    static_cast<AnimatorOverrideController*>(receiver)->OnBaseOrClipChanged();
}

// Marks the controller as forwarding for the guard's lifetime; `entered` is false when it
// already was (the chain came back to it).
class ForwardingScope
{
public:
    explicit ForwardingScope(bool& flag) : m_Flag(flag), m_Entered(!flag) { m_Flag = true; }
    ~ForwardingScope()
    {
        if (m_Entered)
            m_Flag = false;
    }
    bool Entered() const { return m_Entered; }

private:
    bool& m_Flag;
    bool m_Entered;
};

const AnimationClipOverride* FindPair(const dynamic_array<AnimationClipOverride>& pairs, int32_t original)
{
    for (const AnimationClipOverride& pair : pairs)
        if (pair.m_OriginalClip.GetInstanceID() == original)
            return &pair;
    return nullptr;
}
} // namespace overridecontroller_detail

AnimatorOverrideController::AnimatorOverrideController(MemLabelId label)
    : RuntimeAnimatorController(label), m_Clips(kMemDynamicArray), m_AnimationSet(nullptr), m_Allocator(label),
      m_BaseLink(this), m_OriginalClips(kMemDynamicArray), m_EffectiveClips(kMemDynamicArray)
{
}

AnimatorOverrideController::~AnimatorOverrideController()
{
    DestroyAnimationSetBindings(m_AnimationSet, m_Allocator);
    m_AnimationSet = nullptr;
}

const Type* AnimatorOverrideController::GetTypeRecord() const
{
    return &TypeStorage::AnimatorOverrideController;
}

const Type* AnimatorOverrideController::GetTypeStatic()
{
    return &TypeStorage::AnimatorOverrideController;
}

void AnimatorOverrideController::CleanupBeforeDestroy()
{
    m_BaseLink.Disconnect();
    RuntimeAnimatorController::CleanupBeforeDestroy();
}

void AnimatorOverrideController::LinkToBase()
{
    m_BaseLink.Disconnect();
    RuntimeAnimatorController* base = m_Controller.Dereference();
    if (base != nullptr)
        base->GetUsers().ConnectPointer(m_BaseLink);
}

void AnimatorOverrideController::SetBaseController(RuntimeAnimatorController* controller)
{
    m_Controller = PPtr<RuntimeAnimatorController>(controller);
    LinkToBase();
    OnBaseOrClipChanged();
}

void AnimatorOverrideController::PostLoad(int)
{
    LinkToBase();
    NotifyControllerUsers(Messages::kOnDidModifyAnimatorController);
    if (m_AnimationSet == nullptr)
        BuildAnimationSetBindings();
}

void AnimatorOverrideController::OnBaseOrClipChanged()
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    if (!scope.Entered())
        return;
    ClearOverrideCaches();
    NotifyControllerUsers(Messages::kOnDidModifyAnimatorController);
}

void AnimatorOverrideController::ClearOverrideCaches()
{
    m_OriginalClips.clear_dealloc();
    m_EffectiveClips.clear_dealloc();
    DestroyAnimationSetBindings(m_AnimationSet, m_Allocator);
    m_AnimationSet = nullptr;
}

const kinemo::ControllerConstant* AnimatorOverrideController::GetControllerConstant()
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    // A chain that leads back to this controller answers nothing instead of recursing forever.
    if (base == nullptr || !scope.Entered())
        return nullptr;
    return base->GetControllerConstant();
}

AnimationSetBindings* AnimatorOverrideController::GetAnimationSetBindings()
{
    if (m_AnimationSet == nullptr)
        BuildAnimationSetBindings();
    return m_AnimationSet;
}

AnimationClipVector AnimatorOverrideController::GetOriginalClips() const
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    if (!m_OriginalClips.empty() || base == nullptr || !scope.Entered())
        return m_OriginalClips;
    AnimationClipVector clips = base->GetAnimationClips();
    std::sort(clips.begin(), clips.end(), [](const PPtr<AnimationClip>& a, const PPtr<AnimationClip>& b) {
        return a.GetInstanceID() < b.GetInstanceID();
    });
    PPtr<AnimationClip>* end = std::unique(clips.begin(), clips.end(), [](const PPtr<AnimationClip>& a,
                                                                        const PPtr<AnimationClip>& b) {
        return a.GetInstanceID() == b.GetInstanceID();
    });
    clips.resize(size_t(end - clips.begin()));
    m_OriginalClips.assign(clips.begin(), clips.end());
    return m_OriginalClips;
}

AnimationClipVector AnimatorOverrideController::GetAnimationClips() const
{
    namespace d = overridecontroller_detail;
    d::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    if (!m_EffectiveClips.empty() || base == nullptr || !scope.Entered())
        return m_EffectiveClips;
    const AnimationClipVector clips = base->GetAnimationClips();
    for (const PPtr<AnimationClip>& clip : clips)
    {
        const AnimationClipOverride* pair = d::FindPair(m_Clips, clip.GetInstanceID());
        if (pair != nullptr && pair->m_OverrideClip.Dereference() != nullptr)
            m_EffectiveClips.push_back(pair->m_OverrideClip);
        else
            m_EffectiveClips.push_back(clip);
    }
    return m_EffectiveClips;
}

AnimationClipVector AnimatorOverrideController::GetDependentClips() const
{
    namespace d = overridecontroller_detail;
    const AnimationClipVector originals = GetOriginalClips();
    AnimationClipVector dependent(kMemDynamicArray);
    for (const PPtr<AnimationClip>& clip : originals)
    {
        const AnimationClipOverride* pair = d::FindPair(m_Clips, clip.GetInstanceID());
        dependent.push_back(pair != nullptr ? pair->m_OverrideClip : PPtr<AnimationClip>());
    }
    return dependent;
}

const char* AnimatorOverrideController::StringFromID(uint32_t id) const
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    return base != nullptr && scope.Entered() ? base->StringFromID(id) : "";
}

const dynamic_array<PPtr<Object>>* AnimatorOverrideController::GetBehaviours() const
{
    static const dynamic_array<PPtr<Object>> kNone(kMemDynamicArray);
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    return base != nullptr && scope.Entered() ? base->GetBehaviours() : &kNone;
}

const void* AnimatorOverrideController::GetBehaviourRanges() const
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    return base != nullptr && scope.Entered() ? base->GetBehaviourRanges() : nullptr;
}

bool AnimatorOverrideController::IsMultiThreadedStateMachine() const
{
    overridecontroller_detail::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    return base != nullptr && scope.Entered() && base->IsMultiThreadedStateMachine();
}

void AnimatorOverrideController::BuildAnimationSetBindings()
{
    ClearOverrideCaches();
    RuntimeAnimatorController* base = m_Controller.Dereference();
    if (base != nullptr && base != this && base->GetControllerConstant() != nullptr)
    {
        RegisterClipDependencies();
        const AnimationClipVector clips = GetAnimationClips();
        m_AnimationSet = CreateAnimationSetBindingsFromClipRefs(clips.data(), uint32_t(clips.size()), m_Allocator);
        return;
    }
    m_Clips.clear_dealloc();
}

int32_t AnimatorOverrideController::GetOverrideClipByName(const char* name, bool effective) const
{
    namespace d = overridecontroller_detail;
    d::ForwardingScope scope(m_Forwarding);
    RuntimeAnimatorController* base = m_Controller.Dereference();
    if (name == nullptr || name[0] == '\0' || base == nullptr || !scope.Entered())
        return 0;
    const AnimationClipVector clips = base->GetAnimationClips();
    AnimationClip* found = nullptr;
    for (const PPtr<AnimationClip>& reference : clips)
    {
        AnimationClip* clip = reference.Dereference();
        if (clip != nullptr && std::strcmp(clip->GetName(), name) == 0)
        {
            found = clip;
            break;
        }
    }
    if (found == nullptr)
        return 0;
    const AnimationClipOverride* pair = d::FindPair(m_Clips, found->GetInstanceID());
    if (pair == nullptr)
        return found->GetInstanceID();
    if (!effective)
        return pair->m_OverrideClip.GetInstanceID();
    return pair->m_OverrideClip.Dereference() != nullptr ? pair->m_OverrideClip.GetInstanceID()
                                                         : found->GetInstanceID();
}

template <typename TransferFunction>
void AnimatorOverrideController::TransferImpl(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Controller, "m_Controller");
    transfer.Transfer(m_Clips, "m_Clips");
    transfer.Align();
}

void AnimatorOverrideController::Transfer(BinaryWriteTransfer& t)
{
    TransferImpl(t);
}
void AnimatorOverrideController::Transfer(BinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AnimatorOverrideController::Transfer(PPtrRemapTransfer& t)
{
    TransferImpl(t);
}
void AnimatorOverrideController::Transfer(TypeTreeBuildTransfer& t)
{
    TransferImpl(t);
}
void AnimatorOverrideController::Transfer(SwappedBinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AnimatorOverrideController::Transfer(TypeTreeReadTransfer& t)
{
    TransferImpl(t);
}

void AnimatorOverrideController::InitializeClass()
{
    namespace d = overridecontroller_detail;
    MessageHandler& handler = GetMessageHandler();
    const MessageIdentifier* messages[] = {&Messages::kOnDidModifyAnimatorController, &Messages::kOnDidModifyMotion,
                                           &Messages::kOnDidDeleteMotion};
    for (const MessageIdentifier* message : messages)
        handler.RegisterMessageCallback(TypeOf<AnimatorOverrideController>(), *message, &d::OnChangeMessage,
                                        message->parameterType);
}
