#include "tests/engine/animation/kinemo/ControllerTestSupport.h"
#include <cstring>

namespace ctrltest
{
using namespace kinemo;

namespace
{
template <typename T>
T* NewTestRecord(memory::Allocator& allocator)
{
    return NewBlobElements<T>(&allocator, 1);
}

template <typename T>
void SetSlots(OffsetPtr<OffsetPtr<T>>& array, uint32_t& count, const std::vector<T*>& records,
              memory::Allocator& allocator)
{
    count = uint32_t(records.size());
    OffsetPtr<T>* slots = NewBlobElements<OffsetPtr<T>>(&allocator, records.size());
    for (size_t i = 0; i < records.size(); ++i)
        slots[i].Set(records[i]);
    array.Set(slots);
}

template <typename T>
void SetArray(OffsetPtr<T>& array, uint32_t& count, const std::vector<T>& values, memory::Allocator& allocator)
{
    count = uint32_t(values.size());
    T* elements = NewBlobElements<T>(&allocator, values.size());
    for (size_t i = 0; i < values.size(); ++i)
        elements[i] = values[i];
    array.Set(elements);
}
} // namespace

ValueArrayConstant* MakeValues(const std::vector<Param>& params, memory::Allocator& allocator)
{
    ValueArrayConstant* values = NewTestRecord<ValueArrayConstant>(allocator);
    std::vector<ValueConstant> elements;
    uint32_t next[16] = {};
    for (const Param& p : params)
    {
        ValueConstant v;
        v.m_ID = p.id;
        v.m_Type = p.type;
        const uint32_t kind = p.type == kTriggerType ? uint32_t(kBoolType) : p.type;
        v.m_Index = next[kind]++;
        elements.push_back(v);
    }
    SetArray(values->m_ValueArray, values->m_Count, elements, allocator);
    return values;
}

ConditionConstant* MakeCondition(uint32_t mode, uint32_t id, float threshold, memory::Allocator& allocator)
{
    ConditionConstant* condition = NewTestRecord<ConditionConstant>(allocator);
    condition->m_ConditionMode = mode;
    condition->m_EventID = id;
    condition->m_EventThreshold = threshold;
    return condition;
}

TransitionConstant* MakeTransition(uint32_t destination, const std::vector<ConditionConstant*>& conditions,
                                   memory::Allocator& allocator)
{
    TransitionConstant* transition = NewTestRecord<TransitionConstant>(allocator);
    transition->m_DestinationState = destination;
    SetSlots(transition->m_ConditionConstantArray, transition->m_ConditionConstantCount, conditions, allocator);
    return transition;
}

SelectorTransitionConstant* MakeSelectorTransition(uint32_t destination, const std::vector<ConditionConstant*>& conditions,
                                                   memory::Allocator& allocator)
{
    SelectorTransitionConstant* choice = NewTestRecord<SelectorTransitionConstant>(allocator);
    choice->m_Destination = destination;
    SetSlots(choice->m_ConditionConstantArray, choice->m_ConditionConstantCount, conditions, allocator);
    return choice;
}

SelectorStateConstant* MakeSelector(bool entry, uint32_t fullPathID, const std::vector<SelectorTransitionConstant*>& choices,
                                    memory::Allocator& allocator)
{
    SelectorStateConstant* selector = NewTestRecord<SelectorStateConstant>(allocator);
    selector->m_IsEntry = entry;
    selector->m_FullPathID = fullPathID;
    SetSlots(selector->m_TransitionConstantArray, selector->m_TransitionConstantCount, choices, allocator);
    return selector;
}

StateConstant* MakeState(uint32_t nameID, const std::vector<TransitionConstant*>& transitions,
                         const std::vector<BlendTreeConstant*>& trees, memory::Allocator& allocator)
{
    std::vector<TransitionConstant*> t = transitions;
    std::vector<BlendTreeConstant*> b = trees;
    return CreateStateConstant(t.data(), uint32_t(t.size()), 0, true, true, false, 0, 0, 1.0f, 0.0f, b.data(),
                               uint32_t(b.size()), nameID, nameID + 1, nameID + 2, 0, true, allocator);
}

BlendTreeNodeConstant* MakeLeaf(uint32_t clip, memory::Allocator& allocator)
{
    BlendTreeNodeConstant* node = NewTestRecord<BlendTreeNodeConstant>(allocator);
    node->m_ClipID = clip;
    node->m_Duration = 1.0f;
    return node;
}

BlendTreeNodeConstant* MakeInner(uint32_t type, uint32_t parameterX, uint32_t parameterY,
                                 const std::vector<uint32_t>& children, memory::Allocator& allocator)
{
    BlendTreeNodeConstant* node = NewTestRecord<BlendTreeNodeConstant>(allocator);
    node->m_BlendType = type;
    node->m_BlendEventID = parameterX;
    node->m_BlendEventYID = parameterY;
    SetArray(node->m_ChildIndices, node->m_ChildCount, children, allocator);
    const uint32_t n = uint32_t(children.size());
    node->m_Blend1dData.Set(NewTestRecord<Blend1dDataConstant>(allocator));
    node->m_Blend2dData.Set(NewTestRecord<Blend2dDataConstant>(allocator));
    node->m_BlendDirectData.Set(NewTestRecord<BlendDirectDataConstant>(allocator));
    if (type == kBlend1D)
    {
        std::vector<float> thresholds;
        for (uint32_t i = 0; i < n; ++i)
            thresholds.push_back(float(i));
        SetArray(node->m_Blend1dData->m_ChildThresholdArray, node->m_Blend1dData->m_ChildThresholdCount, thresholds,
                 allocator);
    }
    else if (type == kBlendDirect)
    {
        std::vector<uint32_t> ids(n, parameterX);
        SetArray(node->m_BlendDirectData->m_ChildBlendEventIDArray, node->m_BlendDirectData->m_ChildBlendEventIDCount,
                 ids, allocator);
        node->m_BlendDirectData->m_NormalizedBlendValues = true;
    }
    else
    {
        Blend2dDataConstant& d = *node->m_Blend2dData;
        std::vector<BlendVector2> positions, pairs;
        std::vector<float> magnitudes, inverse;
        for (uint32_t i = 0; i < n; ++i)
        {
            positions.push_back(BlendVector2{float(i), float(i % 2)});
            magnitudes.push_back(float(i));
        }
        for (uint32_t i = 0; i < n * n; ++i)
        {
            pairs.push_back(BlendVector2{0.5f * float(i), -0.25f});
            inverse.push_back(1.0f / float(i + 1));
        }
        SetArray(d.m_ChildPositionArray, d.m_ChildPositionCount, positions, allocator);
        SetArray(d.m_ChildMagnitudeArray, d.m_ChildMagnitudeCount, magnitudes, allocator);
        SetArray(d.m_ChildPairVectorArray, d.m_ChildPairVectorCount, pairs, allocator);
        SetArray(d.m_ChildPairAvgMagInvArray, d.m_ChildPairAvgMagInvCount, inverse, allocator);
        d.m_ChildNeighborListCount = n;
        MotionNeighborList* lists = NewBlobElements<MotionNeighborList>(&allocator, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            std::vector<uint32_t> neighbours;
            for (uint32_t j = 0; j < n; ++j)
                if (j != i)
                    neighbours.push_back(j);
            SetArray(lists[i].m_NeighborArray, lists[i].m_NeighborCount, neighbours, allocator);
        }
        d.m_ChildNeighborListArray.Set(lists);
    }
    return node;
}

BlendTreeConstant* MakeTree(const std::vector<BlendTreeNodeConstant*>& nodes, memory::Allocator& allocator)
{
    BlendTreeConstant* tree = NewTestRecord<BlendTreeConstant>(allocator);
    SetSlots(tree->m_NodeArray, tree->m_NodeCount, nodes, allocator);
    return tree;
}

ControllerConstant* MakeController(const std::vector<LayerConstant*>& layers,
                                   const std::vector<StateMachineConstant*>& stateMachines, ValueArrayConstant* values,
                                   memory::Allocator& allocator)
{
    std::vector<LayerConstant*> l = layers;
    std::vector<StateMachineConstant*> s = stateMachines;
    ValueArray* defaults = CreateValueArray(values, allocator);
    return CreateControllerConstant(uint32_t(l.size()), l.data(), uint32_t(s.size()), s.data(), values, defaults,
                                    allocator);
}

ControllerConstant* MakeOneLayerController(const std::vector<StateConstant*>& states, uint32_t defaultState,
                                           ValueArrayConstant* values, memory::Allocator& a,
                                           const std::vector<TransitionConstant*>& any,
                                           const std::vector<SelectorStateConstant*>& selectors)
{
    std::vector<StateConstant*> s = states;
    std::vector<TransitionConstant*> t = any;
    std::vector<SelectorStateConstant*> sel = selectors;
    StateMachineConstant* machine = CreateStateMachineConstant(s.data(), uint32_t(s.size()), defaultState, t.data(),
                                                               uint32_t(t.size()), sel.data(), uint32_t(sel.size()), 1, a);
    LayerConstant* layer = CreateLayerConstant(0, 0, a);
    layer->m_DefaultWeight = 1.0f;
    ControllerConstant* controller = MakeController({layer}, {machine}, values, a);
    return ValidateControllerConstant(*controller) ? controller : nullptr;
}

StateConstant* MakeLeafState(uint32_t nameID, uint32_t clip, const std::vector<TransitionConstant*>& transitions,
                             memory::Allocator& a)
{
    return MakeState(nameID, transitions, {MakeTree({MakeLeaf(clip, a)}, a)}, a);
}

ControllerConstant* MakeSampleController(memory::Allocator& a)
{
    ValueArrayConstant* values = MakeValues({{kSpeedParam, kFloatType},
                                             {kBlendParam, kFloatType},
                                             {kCountParam, kIntType},
                                             {kFlagParam, kBoolType},
                                             {kJumpTrigger, kTriggerType},
                                             {kOtherTrigger, kTriggerType}},
                                            a);
    BlendTreeConstant* idle0 = MakeTree({MakeInner(kBlend1D, kBlendParam, kBlendNone, {1, 2}, a), MakeLeaf(0, a),
                                         MakeLeaf(1, a)},
                                        a);
    BlendTreeConstant* idle1 = MakeTree({MakeLeaf(2, a)}, a);
    BlendTreeConstant* move0 = MakeTree({MakeInner(kBlend2DPlanar, kBlendParam, kSpeedParam, {1, 2, 3}, a),
                                         MakeLeaf(0, a), MakeLeaf(1, a), MakeLeaf(2, a)},
                                        a);
    BlendTreeConstant* mix0 = MakeTree({MakeInner(kBlendDirect, kBlendParam, kBlendNone, {1, 2}, a), MakeLeaf(3, a),
                                        MakeLeaf(4, a)},
                                       a);
    BlendTreeConstant* mix1 = MakeTree({MakeLeaf(5, a)}, a);

    TransitionConstant* idleToMove = MakeTransition(1, {MakeCondition(kConditionGreater, kBlendParam, 0.5f, a)}, a);
    idleToMove->m_TransitionDuration = 0.2f;
    TransitionConstant* idleToSelector = MakeTransition(kSelectorStateBase, {MakeCondition(kConditionIf, kJumpTrigger, 0, a)}, a);
    idleToSelector->m_InterruptionSource = 3;
    TransitionConstant* moveToIdle = MakeTransition(0, {}, a);
    moveToIdle->m_HasExitTime = true;
    moveToIdle->m_ExitTime = 0.8f;
    moveToIdle->m_HasFixedDuration = true;
    moveToIdle->m_TransitionDuration = 0.1f;
    TransitionConstant* any = MakeTransition(2, {MakeCondition(kConditionEquals, kCountParam, 3.0f, a)}, a);
    any->m_CanTransitionToSelf = true;

    StateConstant* states[3] = {MakeState(10, {idleToMove, idleToSelector}, {idle0, idle1}, a),
                                MakeState(20, {moveToIdle}, {move0, nullptr}, a),
                                MakeState(30, {}, {mix0, mix1}, a)};
    states[1]->m_SpeedParamID = kSpeedParam;
    states[2]->m_Mirror = true;
    states[2]->m_CycleOffset = 0.25f;
    SelectorStateConstant* selector =
        MakeSelector(true, 99, {MakeSelectorTransition(2, {MakeCondition(kConditionIf, kFlagParam, 0, a)}, a),
                                MakeSelectorTransition(0, {}, a)},
                     a);
    TransitionConstant* anyList[1] = {any};
    SelectorStateConstant* selectors[1] = {selector};
    StateMachineConstant* machine0 = CreateStateMachineConstant(states, 3, 0, anyList, 1, selectors, 1, 2, a);
    StateConstant* lone[1] = {MakeState(40, {}, {MakeTree({MakeLeaf(6, a)}, a)}, a)};
    StateMachineConstant* machine1 = CreateStateMachineConstant(lone, 1, 0, nullptr, 0, nullptr, 0, 1, a);

    LayerConstant* base = CreateLayerConstant(0, 0, a);
    base->m_DefaultWeight = 1.0f;
    base->m_BodyMask.word1 = 0x80000001u;
    skeleton::SkeletonMask* mask = NewTestRecord<skeleton::SkeletonMask>(a);
    SetArray(mask->m_Data, mask->m_Count, std::vector<skeleton::SkeletonMaskElement>{{7, 0.5f}, {8, 1.0f}}, a);
    base->m_SkeletonMask.Set(mask);
    LayerConstant* synced = CreateLayerConstant(0, 1, a);
    synced->m_DefaultWeight = 0.5f;
    synced->m_LayerBlendingMode = 1;
    synced->m_SyncedLayerAffectsTiming = true;
    LayerConstant* empty = CreateLayerConstant(kNoStateMachine, 0, a);
    empty->m_IKPass = false;
    ControllerConstant* controller = MakeController({base, synced, empty}, {machine0, machine1}, values, a);
    controller->m_DefaultValues->m_FloatValues[0] = 1.0f;
    return controller;
}

void RecordingMixer::ConnectClip(uint32_t input, uint32_t clipIndex)
{
    ++connects;
    std::unique_ptr<RecordingClip>& slot = clips.at(input);
    if (clipIndex == kBlendNone)
        slot.reset();
    else if (slot == nullptr || slot->clip != clipIndex)
        slot = std::make_unique<RecordingClip>(clipIndex);
}

void RecordingRoot::ResetRootPlayable()
{
    ++resets;
    for (RecordingMixer& mixer : mixers)
    {
        for (uint32_t i = 0; i + 1 < mixer.GetInputCount(); ++i)
            mixer.clips[i].reset();
        std::fill(mixer.weights.begin(), mixer.weights.end(), 0.0f);
    }
}

StateMachineRig::StateMachineRig(ControllerConstant& c, uint32_t stateMachine)
    : controller(c), constant(*c.m_StateMachineArray[stateMachine])
{
    values = CreateValueArray(c.m_Values.Get(), allocator);
    ValueArrayCopy(*c.m_DefaultValues, *values);
    memory = CreateStateMachineMemory(constant, allocator);
    workspace = CreateStateMachineWorkspace(constant, 8, allocator);
    output = CreateStateMachineOutput(allocator);
    triggerFlags.assign(values->m_BoolCount + 1, 0);
    workspace->values = c.m_Values.Get();
    workspace->triggerFlags = triggerFlags.data();
    motionSetWeights.assign(constant.m_MotionSetCount, 0.0f);
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
    {
        roots.push_back(std::make_unique<RecordingRoot>());
        rootPointers.push_back(roots.back().get());
    }
    output->rootPlayables = rootPointers.data();
    input.values = values;
    input.motionSetWeights = motionSetWeights.data();
    input.request = &request;
    input.dispatcher = &dispatcher;
}

StateMachineRig::~StateMachineRig()
{
    DestroyStateMachineOutput(output, allocator);
    DestroyStateMachineWorkspace(workspace, allocator);
    DestroyStateMachineMemory(memory, allocator);
}

void StateMachineRig::Step(float deltaTime, uint32_t entryMode)
{
    input.deltaTime = deltaTime;
    input.entryMode = entryMode;
    EvaluateStateMachine(constant, input, *output, *memory, *workspace);
}

int32_t StateMachineRig::Slot(uint32_t id) const
{
    const int32_t index = FindValueIndex(controller.m_Values.Get(), id);
    return index < 0 ? -1 : int32_t(controller.m_Values->m_ValueArray[index].m_Index);
}

void StateMachineRig::SetFloat(uint32_t id, float value)
{
    values->m_FloatValues[Slot(id)] = value;
}

void StateMachineRig::SetInt(uint32_t id, int32_t value)
{
    values->m_IntValues[Slot(id)] = value;
}

void StateMachineRig::SetBool(uint32_t id, bool value)
{
    values->m_BoolValues[Slot(id)] = value;
}

bool StateMachineRig::GetBool(uint32_t id) const
{
    return values->m_BoolValues[Slot(id)];
}

} // namespace ctrltest
