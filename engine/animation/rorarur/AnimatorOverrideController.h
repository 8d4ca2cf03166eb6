#pragma once
// A controller without a state machine of its own: it answers everything through a base
// controller (itself possibly an override) and replaces some of the base's clips. Changes of the
// base or of a dependent clip clear the derived lists and reach this controller's users; the
// next use rebuilds them.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/object/serialize/SerializeTraits.h"
#include "engine/player/services/ObjectUserList.h"

struct AnimationClipOverride
{
    PPtr<AnimationClip> m_OriginalClip;
    PPtr<AnimationClip> m_OverrideClip;
    static constexpr uint64_t kMinimumStreamSize = 24;
    static const char* GetTypeString() { return "AnimationClipOverride"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_OriginalClip);
        TRANSFER(m_OverrideClip);
    }
};

class AnimatorOverrideController : public RuntimeAnimatorController
{
public:
    explicit AnimatorOverrideController(MemLabelId label);
    ~AnimatorOverrideController() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    const kinemo::ControllerConstant* GetControllerConstant() override;
    AnimationSetBindings* GetAnimationSetBindings() override;
    // The base's clips with the overrides applied, one entry per base entry.
    AnimationClipVector GetAnimationClips() const override;
    const char* StringFromID(uint32_t id) const override;
    const dynamic_array<PPtr<Object>>* GetBehaviours() const override;
    const void* GetBehaviourRanges() const override;
    bool IsMultiThreadedStateMachine() const override;
    const void* GetOverrideClips() const override { return &m_Clips; }
    AnimationClipVector GetDependentClips() const override;

    // The base's clips sorted, without duplicates.
    AnimationClipVector GetOriginalClips() const;
    void BuildAnimationSetBindings();
    void ClearOverrideCaches();
    // A base clip by object name; 0 when none. `effective` falls back to the original.
    int32_t GetOverrideClipByName(const char* name, bool effective) const;

    RuntimeAnimatorController* GetBaseController() const { return m_Controller.Dereference(); }
    void SetBaseController(RuntimeAnimatorController* controller);
    dynamic_array<AnimationClipOverride>& GetClips() { return m_Clips; }
    // The users have heard of a change; the caches are cleared first.
    void OnBaseOrClipChanged();

    static void InitializeClass();

private:
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);
    void LinkToBase();

    PPtr<RuntimeAnimatorController> m_Controller;
    dynamic_array<AnimationClipOverride> m_Clips;
    AnimationSetBindings* m_AnimationSet;
    kinemo::memory::KinemoAllocator m_Allocator;
    ObjectUserPointer m_BaseLink;
    mutable AnimationClipVector m_OriginalClips;
    mutable AnimationClipVector m_EffectiveClips;
    // Set while a question or a change notice passes through this controller: a chain of
    // overrides that leads back to itself (damaged data) answers as if it had no base.
    mutable bool m_Forwarding = false;
};
