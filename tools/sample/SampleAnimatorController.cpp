#include "tools/sample/SampleAnimatorController.h"
#include <cstring>
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/core/utility/CRC32.h"

namespace samplecontent
{
const char kSampleControllerName[] = "SampleController";
const char kSampleSpeedParameter[] = "Speed";
const char kSampleToggleTrigger[] = "Toggle";

namespace sampleanimatorcontroller_detail
{
using namespace kinemo;

uint32_t NameID(AnimatorController& controller, const char* name)
{
    const uint32_t id = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
    controller.GetNameTable()[id] = name;
    return id;
}

template <typename T>
T* NewRecord(memory::Allocator& allocator)
{
    return NewBlobElements<T>(&allocator, 1);
}

template <typename T>
void SetSlots(OffsetPtr<OffsetPtr<T>>& array, uint32_t& count, T* const* records, uint32_t n,
              memory::Allocator& allocator)
{
    count = n;
    OffsetPtr<T>* slots = NewBlobElements<OffsetPtr<T>>(&allocator, n);
    for (uint32_t i = 0; i < n; ++i)
        slots[i].Set(records[i]);
    array.Set(slots);
}

template <typename T>
void SetArray(OffsetPtr<T>& array, uint32_t& count, const T* values, uint32_t n, memory::Allocator& allocator)
{
    count = n;
    T* elements = NewBlobElements<T>(&allocator, n);
    for (uint32_t i = 0; i < n; ++i)
        elements[i] = values[i];
    array.Set(elements);
}

BlendTreeNodeConstant* Leaf(uint32_t clip, memory::Allocator& allocator)
{
    BlendTreeNodeConstant* node = NewRecord<BlendTreeNodeConstant>(allocator);
    node->m_ClipID = clip;
    node->m_Duration = 1.0f;
    return node;
}

// Spin's tree: a 1D node on Speed over SampleIdle (threshold 0) and SampleSpin (threshold 1).
BlendTreeConstant* SpinTree(uint32_t speedID, memory::Allocator& allocator)
{
    BlendTreeNodeConstant* root = NewRecord<BlendTreeNodeConstant>(allocator);
    root->m_BlendType = kBlend1D;
    root->m_BlendEventID = speedID;
    const uint32_t children[2] = {1, 2};
    SetArray(root->m_ChildIndices, root->m_ChildCount, children, 2, allocator);
    root->m_Blend1dData.Set(NewRecord<Blend1dDataConstant>(allocator));
    root->m_Blend2dData.Set(NewRecord<Blend2dDataConstant>(allocator));
    root->m_BlendDirectData.Set(NewRecord<BlendDirectDataConstant>(allocator));
    const float thresholds[2] = {0.0f, 1.0f};
    SetArray(root->m_Blend1dData->m_ChildThresholdArray, root->m_Blend1dData->m_ChildThresholdCount, thresholds, 2,
             allocator);
    BlendTreeNodeConstant* nodes[3] = {root, Leaf(0, allocator), Leaf(1, allocator)};
    BlendTreeConstant* tree = NewRecord<BlendTreeConstant>(allocator);
    SetSlots(tree->m_NodeArray, tree->m_NodeCount, nodes, 3, allocator);
    return tree;
}

TransitionConstant* Transition(uint32_t destination, ConditionConstant* condition, memory::Allocator& allocator)
{
    TransitionConstant* transition = NewRecord<TransitionConstant>(allocator);
    transition->m_DestinationState = destination;
    transition->m_TransitionDuration = 0.25f;
    if (condition != nullptr)
        SetSlots(transition->m_ConditionConstantArray, transition->m_ConditionConstantCount, &condition, 1, allocator);
    return transition;
}
} // namespace sampleanimatorcontroller_detail

bool BuildSampleController(AnimatorController& controller, int32_t idleClipID, int32_t spinClipID, float defaultSpeed)
{
    namespace d = sampleanimatorcontroller_detail;
    using namespace kinemo;
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    controller.SetName(kSampleControllerName);
    const uint32_t layerID = d::NameID(controller, "Base Layer");
    const uint32_t speedID = d::NameID(controller, kSampleSpeedParameter);
    const uint32_t toggleID = d::NameID(controller, kSampleToggleTrigger);
    const uint32_t idleID = d::NameID(controller, "Idle");
    const uint32_t spinID = d::NameID(controller, "Spin");
    const uint32_t idlePathID = d::NameID(controller, "Base Layer.Idle");
    const uint32_t spinPathID = d::NameID(controller, "Base Layer.Spin");
    (void)layerID;

    ValueArrayConstant* values = d::NewRecord<ValueArrayConstant>(allocator);
    ValueConstant parameters[2];
    parameters[0].m_ID = speedID;
    parameters[0].m_Type = kFloatType;
    parameters[0].m_Index = 0;
    parameters[1].m_ID = toggleID;
    parameters[1].m_Type = kTriggerType;
    parameters[1].m_Index = 0;
    d::SetArray(values->m_ValueArray, values->m_Count, parameters, 2, allocator);

    ConditionConstant* toggle = d::NewRecord<ConditionConstant>(allocator);
    toggle->m_ConditionMode = kConditionIf;
    toggle->m_EventID = toggleID;
    TransitionConstant* toSpin = d::Transition(1, toggle, allocator);
    TransitionConstant* toIdle = d::Transition(0, nullptr, allocator);
    toIdle->m_HasExitTime = true;
    toIdle->m_ExitTime = 1.0f;

    BlendTreeConstant* idleTree = CreateSingleLeafBlendTree(0, allocator);
    BlendTreeConstant* spinTree = d::SpinTree(speedID, allocator);
    StateConstant* states[2] = {
        CreateStateConstant(&toSpin, 1, 0, true, true, false, 0, 0, 1.0f, 0.0f, &idleTree, 1, idleID, idlePathID,
                            idlePathID, 0, true, allocator),
        CreateStateConstant(&toIdle, 1, 0, true, true, false, 0, 0, 1.0f, 0.0f, &spinTree, 1, spinID, spinPathID,
                            spinPathID, 0, true, allocator)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, allocator);
    LayerConstant* layer = CreateLayerConstant(0, 0, allocator);
    layer->m_DefaultWeight = 1.0f;
    layer->m_BodyMask.word0 = 0xFFFFFFFFu;
    layer->m_BodyMask.word1 = 0xFFFFFFFFu;
    layer->m_BodyMask.word2 = 0x3Fu;
    ValueArray* defaults = CreateValueArray(values, allocator);
    defaults->m_FloatValues[parameters[0].m_Index] = defaultSpeed;
    ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, values, defaults, allocator);
    if (constant == nullptr || !ValidateControllerConstant(*constant))
        return false;
    controller.GetClipList().clear();
    controller.GetClipList().push_back(PPtr<AnimationClip>(idleClipID));
    controller.GetClipList().push_back(PPtr<AnimationClip>(spinClipID));
    return controller.GetStore().CopyConstant(*constant);
}
} // namespace samplecontent
