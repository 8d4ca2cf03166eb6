#pragma once
// The compiled controller: layers, state machines, states, transitions, conditions and selector
// nodes as one read-only blob (self-relative offsets, arrays of record slots), the creators the
// controller builder uses, the lookups the evaluation uses, and the check that a loaded blob
// keeps every index the evaluation follows in range.
#include <cstdint>
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/HumanPoseMask.h"
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{

// Destinations at and above this name a selector node (destination - base) instead of a state.
const uint32_t kSelectorStateBase = 30000;
const uint32_t kNoStateMachine = 0xFFFFFFFFu;

enum ConditionMode : uint32_t
{
    kConditionIf = 1,
    kConditionIfNot = 2,
    kConditionGreater = 3,
    kConditionLess = 4,
    kConditionEquals = 6,
    kConditionNotEqual = 7,
};

struct ConditionConstant
{
    uint32_t m_ConditionMode = kConditionIf;
    uint32_t m_EventID = 0;
    float m_EventThreshold = 0.0f;
    float m_ExitTime = 0.0f;
    static constexpr uint64_t kStreamSize = 16;
    static const char* GetTypeString() { return "ConditionConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct TransitionConstant
{
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    uint32_t m_DestinationState = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_ID = 0;
    uint32_t m_UserID = 0;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    float m_ExitTime = 0.9f;
    bool m_HasExitTime = false;
    bool m_HasFixedDuration = false;
    int32_t m_InterruptionSource = 0;
    bool m_OrderedInterruption = true;
    bool m_CanTransitionToSelf = false;
    static constexpr uint64_t kStreamSize = 44;
    static const char* GetTypeString() { return "TransitionConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SelectorTransitionConstant
{
    uint32_t m_Destination = 0;
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "SelectorTransitionConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SelectorStateConstant
{
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorTransitionConstant>> m_TransitionConstantArray;
    uint32_t m_FullPathID = 0;
    bool m_IsEntry = false;
    static constexpr uint64_t kStreamSize = 12;
    static const char* GetTypeString() { return "SelectorStateConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Old stored states only: maps the clip ids of a group of leaves to clip indices.
struct LeafInfoConstant
{
    uint32_t m_IDCount = 0;
    OffsetPtr<uint32_t> m_IDArray;
    uint32_t m_IndexOffset = 0;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct StateConstant
{
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;
    uint32_t m_BlendTreeConstantIndexCount = 0;
    OffsetPtr<int32_t> m_BlendTreeConstantIndexArray; // per motion set; -1 plays nothing
    uint32_t m_BlendTreeConstantCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    uint32_t m_SpeedParamID = 0;
    uint32_t m_MirrorParamID = 0;
    uint32_t m_CycleOffsetParamID = 0;
    float m_Speed = 1.0f;
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = true;
    bool m_WriteDefaultValues = true;
    bool m_Loop = false;
    bool m_Mirror = false;
    static constexpr uint64_t kStreamSize = 52;
    static const char* GetTypeString() { return "StateConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct StateMachineConstant
{
    uint32_t m_StateConstantCount = 0;
    OffsetPtr<OffsetPtr<StateConstant>> m_StateConstantArray;
    uint32_t m_AnyStateTransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    uint32_t m_SelectorStateConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorStateConstant>> m_SelectorStateConstantArray;
    uint32_t m_DefaultState = 0;
    uint32_t m_MotionSetCount = 0;
    static constexpr uint64_t kStreamSize = 20;
    static const char* GetTypeString() { return "StateMachineConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct LayerConstant
{
    uint32_t m_StateMachineIndex = kNoStateMachine;
    uint32_t m_StateMachineMotionSetIndex = 0;
    HumanPoseMask m_BodyMask;
    OffsetPtr<skeleton::SkeletonMask> m_SkeletonMask;
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = 0;
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;
    static constexpr uint64_t kStreamSize = 40;
    static const char* GetTypeString() { return "LayerConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ControllerConstant
{
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineConstant>> m_StateMachineArray;
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<ValueArray> m_DefaultValues;
    static const char* GetTypeString() { return "ControllerConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Every index the evaluation follows is in range: state machine and motion set indices, default
// states, destinations and selector destinations, blend tree indices (one per motion set), node
// children (after their parent, inside the tree), the per-child tables of each node's blend type
// (n x n pair tables, neighbours below n), and each parameter's slot in the defaults and in a
// value store made from the description. Record slots are never null.
bool ValidateControllerConstant(const ControllerConstant& constant);
// For a validated constant read from outside data: the float values the step does arithmetic
// with take their neutral when not finite (state speeds 1; cycle offsets, transition durations
// and offsets, layer default weights and float parameter defaults 0).
void RepairControllerValues(ControllerConstant& constant);

// Creation for controllers built at run time (a clip wrapped as a one-state controller).
ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant** layers, uint32_t stateMachineCount,
                                             StateMachineConstant** stateMachines, ValueArrayConstant* values,
                                             ValueArray* defaultValues, memory::Allocator& allocator);
void DestroyControllerConstant(ControllerConstant* constant, memory::Allocator& allocator);
LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, memory::Allocator& allocator);
void DestroyLayerConstant(LayerConstant* layer, memory::Allocator& allocator);

StateConstant* CreateStateConstant(TransitionConstant** transitions, uint32_t transitionCount, uint32_t speedParamID,
                                   bool ikOnFeet, bool writeDefaultValues, bool mirror, uint32_t mirrorParamID,
                                   uint32_t cycleOffsetParamID, float speed, float cycleOffset,
                                   BlendTreeConstant** blendTrees, uint32_t motionSetCount, uint32_t nameID,
                                   uint32_t pathID, uint32_t fullPathID, uint32_t tagID, bool loop,
                                   memory::Allocator& allocator);
void DestroyStateConstant(StateConstant* state, memory::Allocator& allocator);
StateMachineConstant* CreateStateMachineConstant(StateConstant** states, uint32_t stateCount, uint32_t defaultState,
                                                 TransitionConstant** anyStateTransitions,
                                                 uint32_t anyStateTransitionCount,
                                                 SelectorStateConstant** selectorStates, uint32_t selectorStateCount,
                                                 uint32_t motionSetCount, memory::Allocator& allocator);
void DestroyStateMachineConstant(StateMachineConstant* stateMachine, memory::Allocator& allocator);

// First state whose full path, path or name id (in that order, per state) equals id; -1 if none.
int32_t FindStateIndex(const StateMachineConstant* stateMachine, uint32_t id);
// The tree that a motion set plays in the state; null for -1 or a motion set past the index array.
const BlendTreeConstant* GetStateBlendTree(const StateConstant& state, uint32_t motionSetIndex);
// Largest node count over every state's trees of every motion set.
uint32_t GetMaxBlendTreeNodeCount(const StateMachineConstant& stateMachine);

// Older names of the same operations.
inline int32_t FindStateIndexByID(const StateMachineConstant* stateMachine, uint32_t id)
{
    return FindStateIndex(stateMachine, id);
}
inline const BlendTreeConstant* GetBlendTreeForMotionSet(const StateConstant& state, uint32_t motionSetIndex)
{
    return GetStateBlendTree(state, motionSetIndex);
}
inline int32_t FindValueIndexByID(const ValueArrayConstant* constant, uint32_t id)
{
    return FindValueIndex(constant, id);
}
inline void ComputeBlendTreeWeights(const BlendTreeConstant& tree, const BlendTreeParams& params,
                                    BlendTreeResult& result, BlendTreeScratch& scratch, const AnimationSet* clips)
{
    ComputeBlendTreeLeaves(tree, params, result, scratch, clips);
}

// Registers the stored form's former field names; called once at module start-up.
void RegisterControllerConstantRenames();
void RegisterStateConstantRename();
// Both of the above: the controller classes' start-up step.
void RegisterControllerStoredFormRenames();

} // namespace kinemo
