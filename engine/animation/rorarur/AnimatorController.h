#pragma once
// The asset that carries a compiled state machine: the controller constant with its name table,
// the clips its states play, the state machine behaviours with their per-state ranges and the
// multi-threaded option. Animators and override controllers reach it through the virtual
// operations of RuntimeAnimatorController.
#include <cstdint>
#include <map>
#include "engine/animation/kinemo/ControllerConstantStore.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/core/containers/String.h"

class BinaryWriteTransfer;

typedef std::map<uint32_t, core::string> NameTable;

class AnimatorController : public RuntimeAnimatorController
{
public:
    explicit AnimatorController(MemLabelId label);
    ~AnimatorController() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    const kinemo::ControllerConstant* GetControllerConstant() override { return m_Store.GetConstant(); }
    AnimationSetBindings* GetAnimationSetBindings() override { return m_AnimationSet; }
    AnimationClipVector GetAnimationClips() const override;
    const char* StringFromID(uint32_t id) const override;
    const dynamic_array<PPtr<Object>>* GetBehaviours() const override { return &m_StateMachineBehaviours; }
    const void* GetBehaviourRanges() const override { return &m_StateMachineBehaviourVectorDescription; }
    bool IsMultiThreadedStateMachine() const override { return m_MultiThreadedStateMachine; }
    AnimationClipVector GetDependentClips() const override;

    // Authoring and tests: the stored pieces.
    kinemo::ControllerConstantStore& GetStore() { return m_Store; }
    NameTable& GetNameTable() { return m_TOS; }
    AnimationClipVector& GetClipList() { return m_AnimationClips; }
    dynamic_array<PPtr<Object>>& GetBehaviourList() { return m_StateMachineBehaviours; }
    kinemo::StateMachineBehaviourVectorDescription& GetBehaviourDescription()
    {
        return m_StateMachineBehaviourVectorDescription;
    }
    void SetMultiThreadedStateMachine(bool value) { m_MultiThreadedStateMachine = value; }
    // Empties everything (the constant and animation set with every block of the allocator).
    void ResetController();

    static void InitializeClass();

private:
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);
    // A constant whose clip ids leave the clip list is dropped (error); the controller is invalid.
    void CheckClipIndices();

    AnimationClipVector m_AnimationClips;
    kinemo::ControllerConstantStore m_Store;
    AnimationSetBindings* m_AnimationSet;
    NameTable m_TOS;
    bool m_MultiThreadedStateMachine;
    kinemo::StateMachineBehaviourVectorDescription m_StateMachineBehaviourVectorDescription;
    dynamic_array<PPtr<Object>> m_StateMachineBehaviours;
};

// The largest clip index any leaf of the constant names, + 1 (0 when none).
uint32_t CountControllerClipReferences(const kinemo::ControllerConstant& constant);
