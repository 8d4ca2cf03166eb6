#include "engine/animation/kinemo/ControllerConstant.h"
#include <cmath>
#include <cstring>
#include <new>
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace kinemo
{

namespace
{

// A zeroed array of offset slots; null for a zero count.
template <typename T>
OffsetPtr<T>* NewSlotArray(uint32_t count, memory::Allocator& allocator)
{
    if (count == 0)
        return nullptr;
    void* block = allocator.Allocate(sizeof(OffsetPtr<T>) * size_t(count), 8);
    if (block == nullptr)
        return nullptr;
    OffsetPtr<T>* slots = static_cast<OffsetPtr<T>*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (slots + i) OffsetPtr<T>();
    return slots;
}

// Points `count` fresh slots at the given records; false when the slots could not be had.
template <typename T>
bool FillSlots(OffsetPtr<OffsetPtr<T>>& array, uint32_t& arrayCount, T** records, uint32_t count,
               memory::Allocator& allocator)
{
    arrayCount = 0;
    array.Set(nullptr);
    if (count == 0)
        return true;
    OffsetPtr<T>* slots = NewSlotArray<T>(count, allocator);
    if (slots == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        slots[i].Set(records != nullptr ? records[i] : nullptr);
    array.Set(slots);
    arrayCount = count;
    return true;
}

// An array with a count has storage.
template <typename T>
bool HasStorage(const OffsetPtr<T>& pointer, uint32_t count)
{
    return count == 0 || !pointer.IsNull();
}

// Storage for the count and no null slot.
template <typename T>
bool SlotsPresent(const OffsetPtr<OffsetPtr<T>>& array, uint32_t count)
{
    if (!HasStorage(array, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (array[i].IsNull())
            return false;
    return true;
}

template <typename T>
bool ExactArray(const OffsetPtr<T>& pointer, uint32_t count, uint64_t expected)
{
    return uint64_t(count) == expected && HasStorage(pointer, count);
}

bool ValidDestination(uint32_t destination, const StateMachineConstant& stateMachine)
{
    // The evaluation answers -1 with state 0 without following it.
    if (destination == 0xFFFFFFFFu)
        return true;
    if (destination < kSelectorStateBase)
        return destination < stateMachine.m_StateConstantCount;
    return destination - kSelectorStateBase < stateMachine.m_SelectorStateConstantCount;
}

bool ValidConditions(const OffsetPtr<OffsetPtr<ConditionConstant>>& conditions, uint32_t count)
{
    return SlotsPresent(conditions, count);
}

bool ValidTransitions(const OffsetPtr<OffsetPtr<TransitionConstant>>& transitions, uint32_t count,
                      const StateMachineConstant& stateMachine)
{
    if (!SlotsPresent(transitions, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& transition = *transitions[i];
        if (!ValidDestination(transition.m_DestinationState, stateMachine) ||
            !ValidConditions(transition.m_ConditionConstantArray, transition.m_ConditionConstantCount))
            return false;
    }
    return true;
}

bool ValidNeighbours(const Blend2dDataConstant& data, uint32_t n)
{
    if (!ExactArray(data.m_ChildNeighborListArray, data.m_ChildNeighborListCount, n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        const MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        if (!HasStorage(list.m_NeighborArray, list.m_NeighborCount))
            return false;
        for (uint32_t k = 0; k < list.m_NeighborCount; ++k)
            if (list.m_NeighborArray[k] >= n)
                return false;
    }
    return true;
}

bool ValidPairTables(const Blend2dDataConstant& data, uint32_t n)
{
    const uint64_t pairs = uint64_t(n) * n;
    return ExactArray(data.m_ChildPairVectorArray, data.m_ChildPairVectorCount, pairs) &&
           ExactArray(data.m_ChildPairAvgMagInvArray, data.m_ChildPairAvgMagInvCount, pairs);
}

bool ValidNode(const BlendTreeNodeConstant& node, uint32_t nodeIndex, uint32_t nodeCount)
{
    const uint32_t n = node.m_ChildCount;
    if (!HasStorage(node.m_ChildIndices, n) || n > nodeCount)
        return false;
    // Children come after their parent: the evaluation hands weights down in one pass.
    for (uint32_t j = 0; j < n; ++j)
    {
        const uint32_t child = node.m_ChildIndices[j];
        if (child <= nodeIndex || child >= nodeCount)
            return false;
    }
    if (node.m_ClipID != kBlendNone || n == 0)
        return true;
    switch (node.m_BlendType)
    {
        case kBlend1D:
        {
            const Blend1dDataConstant* data = node.m_Blend1dData.Get();
            return data != nullptr && ExactArray(data->m_ChildThresholdArray, data->m_ChildThresholdCount, n);
        }
        case kBlend2DSector:
        {
            const Blend2dDataConstant* data = node.m_Blend2dData.Get();
            return data != nullptr && ExactArray(data->m_ChildPositionArray, data->m_ChildPositionCount, n);
        }
        case kBlend2DPolar:
        {
            const Blend2dDataConstant* data = node.m_Blend2dData.Get();
            return data != nullptr && ExactArray(data->m_ChildPositionArray, data->m_ChildPositionCount, n) &&
                   ExactArray(data->m_ChildMagnitudeArray, data->m_ChildMagnitudeCount, n) &&
                   ValidPairTables(*data, n) && ValidNeighbours(*data, n);
        }
        case kBlend2DPlanar:
        {
            const Blend2dDataConstant* data = node.m_Blend2dData.Get();
            return data != nullptr && ExactArray(data->m_ChildPositionArray, data->m_ChildPositionCount, n) &&
                   ValidPairTables(*data, n) && ValidNeighbours(*data, n);
        }
        case kBlendDirect:
        {
            const BlendDirectDataConstant* data = node.m_BlendDirectData.Get();
            return data != nullptr && ExactArray(data->m_ChildBlendEventIDArray, data->m_ChildBlendEventIDCount, n);
        }
        default:
            // An unknown type gives its children weight 0 and reads no table.
            return true;
    }
}

bool ValidBlendTree(const BlendTreeConstant& tree)
{
    if (!SlotsPresent(tree.m_NodeArray, tree.m_NodeCount))
        return false;
    for (uint32_t i = 0; i < tree.m_NodeCount; ++i)
        if (!ValidNode(*tree.m_NodeArray[i], i, tree.m_NodeCount))
            return false;
    return true;
}

bool ValidState(const StateConstant& state, const StateMachineConstant& stateMachine)
{
    if (!ExactArray(state.m_BlendTreeConstantIndexArray, state.m_BlendTreeConstantIndexCount,
                    stateMachine.m_MotionSetCount) ||
        !SlotsPresent(state.m_BlendTreeConstantArray, state.m_BlendTreeConstantCount))
        return false;
    for (uint32_t i = 0; i < state.m_BlendTreeConstantIndexCount; ++i)
    {
        const int32_t index = state.m_BlendTreeConstantIndexArray[i];
        if (index != -1 && (index < 0 || uint32_t(index) >= state.m_BlendTreeConstantCount))
            return false;
    }
    for (uint32_t i = 0; i < state.m_BlendTreeConstantCount; ++i)
        if (!ValidBlendTree(*state.m_BlendTreeConstantArray[i]))
            return false;
    return ValidTransitions(state.m_TransitionConstantArray, state.m_TransitionConstantCount, stateMachine);
}

bool ValidStateMachine(const StateMachineConstant& stateMachine, uint32_t layerCount)
{
    // Each motion set belongs to a layer; without this bound a machine with no states could ask
    // for any number of per-motion-set records.
    if (stateMachine.m_MotionSetCount > (layerCount > 0 ? layerCount : 1u))
        return false;
    if (!SlotsPresent(stateMachine.m_StateConstantArray, stateMachine.m_StateConstantCount) ||
        !SlotsPresent(stateMachine.m_SelectorStateConstantArray, stateMachine.m_SelectorStateConstantCount))
        return false;
    if (stateMachine.m_StateConstantCount > 0 && stateMachine.m_DefaultState >= stateMachine.m_StateConstantCount)
        return false;
    for (uint32_t i = 0; i < stateMachine.m_StateConstantCount; ++i)
        if (!ValidState(*stateMachine.m_StateConstantArray[i], stateMachine))
            return false;
    if (!ValidTransitions(stateMachine.m_AnyStateTransitionConstantArray,
                          stateMachine.m_AnyStateTransitionConstantCount, stateMachine))
        return false;
    for (uint32_t i = 0; i < stateMachine.m_SelectorStateConstantCount; ++i)
    {
        const SelectorStateConstant& selector = *stateMachine.m_SelectorStateConstantArray[i];
        if (!SlotsPresent(selector.m_TransitionConstantArray, selector.m_TransitionConstantCount))
            return false;
        for (uint32_t k = 0; k < selector.m_TransitionConstantCount; ++k)
        {
            const SelectorTransitionConstant& choice = *selector.m_TransitionConstantArray[k];
            if (!ValidDestination(choice.m_Destination, stateMachine) ||
                !ValidConditions(choice.m_ConditionConstantArray, choice.m_ConditionConstantCount))
                return false;
        }
    }
    return true;
}

bool ValidValues(const ValueArrayConstant& values, const ValueArray& defaults)
{
    if (!HasStorage(values.m_ValueArray, values.m_Count) || !HasStorage(defaults.m_PositionValues, defaults.m_PositionCount) ||
        !HasStorage(defaults.m_QuaternionValues, defaults.m_QuaternionCount) ||
        !HasStorage(defaults.m_ScaleValues, defaults.m_ScaleCount) ||
        !HasStorage(defaults.m_FloatValues, defaults.m_FloatCount) ||
        !HasStorage(defaults.m_IntValues, defaults.m_IntCount) || !HasStorage(defaults.m_BoolValues, defaults.m_BoolCount))
        return false;
    // A value store made from the description holds one slot per description of each kind.
    uint32_t floats = 0, ints = 0, bools = 0, positions = 0, quaternions = 0, scales = 0;
    for (uint32_t i = 0; i < values.m_Count; ++i)
    {
        switch (values.m_ValueArray[i].m_Type)
        {
            case kFloatType: ++floats; break;
            case kIntType: ++ints; break;
            case kBoolType:
            case kTriggerType: ++bools; break;
            case kPositionType: ++positions; break;
            case kQuaternionType: ++quaternions; break;
            case kScaleType: ++scales; break;
            default: return false;
        }
    }
    for (uint32_t i = 0; i < values.m_Count; ++i)
    {
        const ValueConstant& value = values.m_ValueArray[i];
        uint32_t limit = 0;
        switch (value.m_Type)
        {
            case kFloatType: limit = floats < defaults.m_FloatCount ? floats : defaults.m_FloatCount; break;
            case kIntType: limit = ints < defaults.m_IntCount ? ints : defaults.m_IntCount; break;
            case kBoolType:
            case kTriggerType: limit = bools < defaults.m_BoolCount ? bools : defaults.m_BoolCount; break;
            case kPositionType:
                limit = positions < defaults.m_PositionCount ? positions : defaults.m_PositionCount;
                break;
            case kQuaternionType:
                limit = quaternions < defaults.m_QuaternionCount ? quaternions : defaults.m_QuaternionCount;
                break;
            default: limit = scales < defaults.m_ScaleCount ? scales : defaults.m_ScaleCount; break;
        }
        if (value.m_Index >= limit)
            return false;
    }
    return true;
}
} // namespace

bool ValidateControllerConstant(const ControllerConstant& constant)
{
    // Without a description there are no parameters (tree data may lack both records); a
    // description needs the defaults that hold its slots.
    const ValueArrayConstant* values = constant.m_Values.Get();
    const ValueArray* defaults = constant.m_DefaultValues.Get();
    if (values != nullptr && values->m_Count != 0 && defaults == nullptr)
        return false;
    if (values != nullptr && defaults != nullptr && !ValidValues(*values, *defaults))
        return false;
    if (!SlotsPresent(constant.m_StateMachineArray, constant.m_StateMachineCount) ||
        !SlotsPresent(constant.m_LayerArray, constant.m_LayerCount))
        return false;
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
        if (!ValidStateMachine(*constant.m_StateMachineArray[i], constant.m_LayerCount))
            return false;
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant& layer = *constant.m_LayerArray[i];
        const skeleton::SkeletonMask* mask = layer.m_SkeletonMask.Get();
        if (mask != nullptr && !HasStorage(mask->m_Data, mask->m_Count))
            return false;
        if (layer.m_StateMachineIndex == kNoStateMachine)
            continue;
        if (layer.m_StateMachineIndex >= constant.m_StateMachineCount ||
            layer.m_StateMachineMotionSetIndex >= constant.m_StateMachineArray[layer.m_StateMachineIndex]->m_MotionSetCount)
            return false;
    }
    return true;
}

namespace
{
void NeutralIfNotFinite(float& value, float neutral)
{
    if (!std::isfinite(value))
        value = neutral;
}

void RepairStoredTransitions(OffsetPtr<OffsetPtr<TransitionConstant>>& array, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        TransitionConstant& transition = *array[i];
        NeutralIfNotFinite(transition.m_TransitionDuration, 0.0f);
        NeutralIfNotFinite(transition.m_TransitionOffset, 0.0f);
    }
}
} // namespace

void RepairControllerValues(ControllerConstant& constant)
{
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
        NeutralIfNotFinite(constant.m_LayerArray[i]->m_DefaultWeight, 0.0f);
    for (uint32_t m = 0; m < constant.m_StateMachineCount; ++m)
    {
        StateMachineConstant& machine = *constant.m_StateMachineArray[m];
        for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
        {
            StateConstant& state = *machine.m_StateConstantArray[s];
            NeutralIfNotFinite(state.m_Speed, 1.0f);
            NeutralIfNotFinite(state.m_CycleOffset, 0.0f);
            RepairStoredTransitions(state.m_TransitionConstantArray, state.m_TransitionConstantCount);
        }
        RepairStoredTransitions(machine.m_AnyStateTransitionConstantArray, machine.m_AnyStateTransitionConstantCount);
    }
    ValueArray* defaults = constant.m_DefaultValues.Get();
    for (uint32_t i = 0; defaults != nullptr && i < defaults->m_FloatCount; ++i)
        NeutralIfNotFinite(defaults->m_FloatValues[i], 0.0f);
}

ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant** layers, uint32_t stateMachineCount,
                                             StateMachineConstant** stateMachines, ValueArrayConstant* values,
                                             ValueArray* defaultValues, memory::Allocator& allocator)
{
    ControllerConstant* constant = NewKinemoRecord<ControllerConstant>(allocator);
    if (constant == nullptr)
        return nullptr;
    if (!FillSlots(constant->m_LayerArray, constant->m_LayerCount, layers, layerCount, allocator) ||
        !FillSlots(constant->m_StateMachineArray, constant->m_StateMachineCount, stateMachines, stateMachineCount,
                   allocator))
    {
        DestroyControllerConstant(constant, allocator);
        return nullptr;
    }
    constant->m_Values.Set(values);
    constant->m_DefaultValues.Set(defaultValues);
    return constant;
}

void DestroyControllerConstant(ControllerConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    FreeKinemoBlock(constant->m_LayerArray.Get(), allocator);
    FreeKinemoBlock(constant->m_StateMachineArray.Get(), allocator);
    allocator.Deallocate(constant);
}

LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, memory::Allocator& allocator)
{
    LayerConstant* layer = NewKinemoRecord<LayerConstant>(allocator);
    if (layer == nullptr)
        return nullptr;
    layer->m_StateMachineIndex = stateMachineIndex;
    layer->m_StateMachineMotionSetIndex = motionSetIndex;
    return layer;
}

void DestroyLayerConstant(LayerConstant* layer, memory::Allocator& allocator)
{
    if (layer != nullptr)
        allocator.Deallocate(layer);
}

StateConstant* CreateStateConstant(TransitionConstant** transitions, uint32_t transitionCount, uint32_t speedParamID,
                                   bool ikOnFeet, bool writeDefaultValues, bool mirror, uint32_t mirrorParamID,
                                   uint32_t cycleOffsetParamID, float speed, float cycleOffset,
                                   BlendTreeConstant** blendTrees, uint32_t motionSetCount, uint32_t nameID,
                                   uint32_t pathID, uint32_t fullPathID, uint32_t tagID, bool loop,
                                   memory::Allocator& allocator)
{
    StateConstant* state = NewKinemoRecord<StateConstant>(allocator);
    if (state == nullptr)
        return nullptr;
    bool complete = FillSlots(state->m_TransitionConstantArray, state->m_TransitionConstantCount, transitions,
                              transitionCount, allocator);
    uint32_t treeCount = 0;
    for (uint32_t i = 0; blendTrees != nullptr && i < motionSetCount; ++i)
        if (blendTrees[i] != nullptr)
            ++treeCount;
    if (complete && motionSetCount > 0)
    {
        int32_t* indices = static_cast<int32_t*>(allocator.Allocate(sizeof(int32_t) * size_t(motionSetCount), 4));
        OffsetPtr<BlendTreeConstant>* slots = NewSlotArray<BlendTreeConstant>(treeCount, allocator);
        if (indices == nullptr || (treeCount > 0 && slots == nullptr))
        {
            FreeKinemoBlock(indices, allocator);
            FreeKinemoBlock(slots, allocator);
            complete = false;
        }
        else
        {
            int32_t running = 0;
            for (uint32_t i = 0; i < motionSetCount; ++i)
            {
                BlendTreeConstant* tree = blendTrees != nullptr ? blendTrees[i] : nullptr;
                if (tree == nullptr)
                    indices[i] = -1;
                else
                {
                    slots[running].Set(tree);
                    indices[i] = running++;
                }
            }
            state->m_BlendTreeConstantIndexArray.Set(indices);
            state->m_BlendTreeConstantIndexCount = motionSetCount;
            state->m_BlendTreeConstantArray.Set(slots);
            state->m_BlendTreeConstantCount = treeCount;
        }
    }
    if (!complete)
    {
        DestroyStateConstant(state, allocator);
        return nullptr;
    }
    state->m_SpeedParamID = speedParamID;
    state->m_IKOnFeet = ikOnFeet;
    state->m_WriteDefaultValues = writeDefaultValues;
    state->m_Mirror = mirror;
    state->m_MirrorParamID = mirrorParamID;
    state->m_CycleOffsetParamID = cycleOffsetParamID;
    state->m_Speed = speed;
    state->m_CycleOffset = cycleOffset;
    state->m_NameID = nameID;
    state->m_PathID = pathID;
    state->m_FullPathID = fullPathID;
    state->m_TagID = tagID;
    state->m_Loop = loop;
    return state;
}

void DestroyStateConstant(StateConstant* state, memory::Allocator& allocator)
{
    if (state == nullptr)
        return;
    FreeKinemoBlock(state->m_BlendTreeConstantArray.Get(), allocator);
    FreeKinemoBlock(state->m_BlendTreeConstantIndexArray.Get(), allocator);
    FreeKinemoBlock(state->m_TransitionConstantArray.Get(), allocator);
    allocator.Deallocate(state);
}

StateMachineConstant* CreateStateMachineConstant(StateConstant** states, uint32_t stateCount, uint32_t defaultState,
                                                 TransitionConstant** anyStateTransitions,
                                                 uint32_t anyStateTransitionCount,
                                                 SelectorStateConstant** selectorStates, uint32_t selectorStateCount,
                                                 uint32_t motionSetCount, memory::Allocator& allocator)
{
    StateMachineConstant* stateMachine = NewKinemoRecord<StateMachineConstant>(allocator);
    if (stateMachine == nullptr)
        return nullptr;
    if (!FillSlots(stateMachine->m_StateConstantArray, stateMachine->m_StateConstantCount, states, stateCount,
                   allocator) ||
        !FillSlots(stateMachine->m_AnyStateTransitionConstantArray, stateMachine->m_AnyStateTransitionConstantCount,
                   anyStateTransitions, anyStateTransitionCount, allocator) ||
        !FillSlots(stateMachine->m_SelectorStateConstantArray, stateMachine->m_SelectorStateConstantCount,
                   selectorStates, selectorStateCount, allocator))
    {
        DestroyStateMachineConstant(stateMachine, allocator);
        return nullptr;
    }
    stateMachine->m_DefaultState = defaultState;
    stateMachine->m_MotionSetCount = motionSetCount;
    return stateMachine;
}

void DestroyStateMachineConstant(StateMachineConstant* stateMachine, memory::Allocator& allocator)
{
    if (stateMachine == nullptr)
        return;
    FreeKinemoBlock(stateMachine->m_SelectorStateConstantArray.Get(), allocator);
    FreeKinemoBlock(stateMachine->m_AnyStateTransitionConstantArray.Get(), allocator);
    FreeKinemoBlock(stateMachine->m_StateConstantArray.Get(), allocator);
    allocator.Deallocate(stateMachine);
}

int32_t FindStateIndex(const StateMachineConstant* stateMachine, uint32_t id)
{
    if (stateMachine == nullptr || stateMachine->m_StateConstantArray.IsNull())
        return -1;
    for (uint32_t i = 0; i < stateMachine->m_StateConstantCount; ++i)
    {
        const StateConstant* state = stateMachine->m_StateConstantArray[i].Get();
        if (state != nullptr && (state->m_FullPathID == id || state->m_PathID == id || state->m_NameID == id))
            return int32_t(i);
    }
    return -1;
}

const BlendTreeConstant* GetStateBlendTree(const StateConstant& state, uint32_t motionSetIndex)
{
    // A motion set past the index array has no tree rather than a read beyond it.
    if (motionSetIndex >= state.m_BlendTreeConstantIndexCount || state.m_BlendTreeConstantIndexArray.IsNull())
        return nullptr;
    const int32_t index = state.m_BlendTreeConstantIndexArray[motionSetIndex];
    if (index < 0 || uint32_t(index) >= state.m_BlendTreeConstantCount || state.m_BlendTreeConstantArray.IsNull())
        return nullptr;
    return state.m_BlendTreeConstantArray[uint32_t(index)].Get();
}

uint32_t GetMaxBlendTreeNodeCount(const StateMachineConstant& stateMachine)
{
    uint32_t largest = 0;
    for (uint32_t s = 0; !stateMachine.m_StateConstantArray.IsNull() && s < stateMachine.m_StateConstantCount; ++s)
    {
        const StateConstant* state = stateMachine.m_StateConstantArray[s].Get();
        for (uint32_t m = 0; state != nullptr && m < stateMachine.m_MotionSetCount; ++m)
        {
            const BlendTreeConstant* tree = GetStateBlendTree(*state, m);
            if (tree != nullptr && tree->m_NodeCount > largest)
                largest = tree->m_NodeCount;
        }
    }
    return largest;
}

void RegisterControllerConstantRenames()
{
    RegisterFieldRename("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterFieldRename("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}

void RegisterStateConstantRename()
{
    RegisterFieldRename("StateConstant", "m_ID", "m_PathID");
}

void RegisterControllerStoredFormRenames()
{
    RegisterControllerConstantRenames();
    RegisterStateConstantRename();
}

} // namespace kinemo
