#include "engine/animation/kinemo/ControllerRuntime.h"
#include <cstring>
#include <new>

namespace kinemo
{

namespace
{

const StateMachineConstant* StateMachineAt(const ControllerConstant& constant, uint32_t index)
{
    return constant.m_StateMachineArray.IsNull() ? nullptr : constant.m_StateMachineArray[index].Get();
}
} // namespace

ControllerStepInput* CreateControllerStepInput(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerStepInput* input = NewKinemoRecord<ControllerStepInput>(allocator);
    if (input == nullptr || constant.m_LayerCount == 0)
        return input;
    void* entries = NewZeroedKinemoBlock(constant.m_LayerCount, sizeof(StateMachineRequest), alignof(StateMachineRequest),
                              allocator);
    if (entries == nullptr)
    {
        allocator.Deallocate(input);
        return nullptr;
    }
    StateMachineRequest* requests = static_cast<StateMachineRequest*>(entries);
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
        new (requests + i) StateMachineRequest();
    input->layerEntries = requests;
    return input;
}

void DestroyControllerStepInput(ControllerStepInput* input, memory::Allocator& allocator)
{
    if (input == nullptr)
        return;
    FreeKinemoBlock(input->layerEntries, allocator);
    allocator.Deallocate(input);
}

ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerMemory* memory = NewKinemoRecord<ControllerMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_FirstEval = 0;
    memory->m_InPlayback = false;
    bool complete = true;
    if (constant.m_StateMachineCount != 0)
    {
        void* slots = NewZeroedKinemoBlock(constant.m_StateMachineCount, sizeof(OffsetPtr<StateMachineMemory>), 8, allocator);
        memory->m_StateMachineMemory.Set(static_cast<OffsetPtr<StateMachineMemory>*>(slots));
        memory->m_StateMachineCount = slots != nullptr ? constant.m_StateMachineCount : 0;
        complete = slots != nullptr;
    }
    if (complete && constant.m_LayerCount != 0)
    {
        float* weights = static_cast<float*>(NewZeroedKinemoBlock(constant.m_LayerCount, sizeof(float), 4, allocator));
        memory->m_LayerWeights.Set(weights);
        memory->m_LayerCount = weights != nullptr ? constant.m_LayerCount : 0;
        complete = weights != nullptr;
    }
    if (complete)
    {
        ValueArray* values = CreateValueArray(constant.m_Values.Get(), allocator);
        memory->m_Values.Set(values);
        complete = values != nullptr;
        if (values != nullptr && constant.m_DefaultValues.Get() != nullptr)
            ValueArrayCopy(*constant.m_DefaultValues, *values);
    }
    for (uint32_t i = 0; complete && i < memory->m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant.m_LayerArray[i].Get();
        memory->m_LayerWeights[i] = layer != nullptr ? layer->m_DefaultWeight : 0.0f;
    }
    for (uint32_t i = 0; complete && i < memory->m_StateMachineCount; ++i)
    {
        const StateMachineConstant* stateMachine = StateMachineAt(constant, i);
        StateMachineMemory* machine = stateMachine != nullptr ? CreateStateMachineMemory(*stateMachine, allocator) : nullptr;
        memory->m_StateMachineMemory[i].Set(machine);
        complete = machine != nullptr;
    }
    if (!complete)
    {
        DestroyControllerMemory(memory, allocator);
        return nullptr;
    }
    return memory;
}

void DestroyControllerMemory(ControllerMemory* memory, memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    for (uint32_t i = 0; !memory->m_StateMachineMemory.IsNull() && i < memory->m_StateMachineCount; ++i)
        DestroyStateMachineMemory(memory->m_StateMachineMemory[i].Get(), allocator);
    DestroyValueArray(memory->m_Values.Get(), allocator);
    FreeKinemoBlock(memory->m_LayerWeights.Get(), allocator);
    FreeKinemoBlock(memory->m_StateMachineMemory.Get(), allocator);
    allocator.Deallocate(memory);
}

ControllerScratch* CreateControllerScratch(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerScratch* scratch = NewKinemoRecord<ControllerScratch>(allocator);
    if (scratch == nullptr)
        return nullptr;
    const uint32_t count = constant.m_StateMachineCount;
    bool complete = true;
    if (count != 0)
    {
        scratch->stateMachineWorkspaces =
            static_cast<StateMachineWorkspace**>(NewZeroedKinemoBlock(count, sizeof(StateMachineWorkspace*), 8, allocator));
        scratch->stateMachineOutputs =
            static_cast<StateMachineOutput**>(NewZeroedKinemoBlock(count, sizeof(StateMachineOutput*), 8, allocator));
        complete = scratch->stateMachineWorkspaces != nullptr && scratch->stateMachineOutputs != nullptr;
        if (complete)
            scratch->stateMachineCount = count;
    }
    uint32_t motionSets = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const StateMachineConstant* stateMachine = StateMachineAt(constant, i))
            motionSets = stateMachine->m_MotionSetCount > motionSets ? stateMachine->m_MotionSetCount : motionSets;
    if (complete && motionSets != 0)
    {
        scratch->motionSetWeights = static_cast<float*>(NewZeroedKinemoBlock(motionSets, sizeof(float), 4, allocator));
        complete = scratch->motionSetWeights != nullptr;
    }
    uint32_t flags = 0;
    if (const ValueArrayConstant* values = constant.m_Values.Get())
        for (uint32_t i = 0; i < values->m_Count; ++i)
            if (values->m_ValueArray[i].m_Type == kBoolType || values->m_ValueArray[i].m_Type == kTriggerType)
                ++flags;
    if (complete && flags != 0)
    {
        scratch->parameterFlags = static_cast<uint8_t*>(NewZeroedKinemoBlock(flags, 1, 1, allocator));
        complete = scratch->parameterFlags != nullptr;
    }
    for (uint32_t i = 0; complete && i < scratch->stateMachineCount; ++i)
    {
        const StateMachineConstant* stateMachine = StateMachineAt(constant, i);
        if (stateMachine == nullptr)
            continue;
        const uint32_t nodes = GetMaxBlendTreeNodeCount(*stateMachine);
        StateMachineWorkspace* workspace = CreateStateMachineWorkspace(*stateMachine, nodes, allocator);
        StateMachineOutput* output = CreateStateMachineOutput(allocator);
        scratch->stateMachineWorkspaces[i] = workspace;
        scratch->stateMachineOutputs[i] = output;
        complete = workspace != nullptr && output != nullptr;
        if (workspace != nullptr)
        {
            workspace->values = constant.m_Values.Get();
            workspace->triggerFlags = scratch->parameterFlags;
        }
    }
    if (!complete)
    {
        DestroyControllerScratch(scratch, allocator);
        return nullptr;
    }
    return scratch;
}

void DestroyControllerScratch(ControllerScratch* scratch, memory::Allocator& allocator)
{
    if (scratch == nullptr)
        return;
    for (uint32_t i = 0; i < scratch->stateMachineCount; ++i)
    {
        DestroyStateMachineOutput(scratch->stateMachineOutputs[i], allocator);
        DestroyStateMachineWorkspace(scratch->stateMachineWorkspaces[i], allocator);
    }
    FreeKinemoBlock(scratch->motionSetWeights, allocator);
    FreeKinemoBlock(scratch->parameterFlags, allocator);
    FreeKinemoBlock(scratch->stateMachineWorkspaces, allocator);
    FreeKinemoBlock(scratch->stateMachineOutputs, allocator);
    allocator.Deallocate(scratch);
}

void ResetConsumedTriggers(const ValueArrayConstant& constant, ValueArray& values, uint8_t* parameterFlags)
{
    if (parameterFlags == nullptr || constant.m_ValueArray.IsNull())
        return;
    for (uint32_t i = 0; i < constant.m_Count; ++i)
    {
        const ValueConstant& value = constant.m_ValueArray[i];
        if (value.m_Type != kTriggerType || value.m_Index >= values.m_BoolCount || parameterFlags[value.m_Index] == 0)
            continue;
        values.m_BoolValues[value.m_Index] = false;
        parameterFlags[value.m_Index] = 0;
    }
}

} // namespace kinemo
