// Input: one selector byte (bits 0-1: reader 0 binary, 1 byte-swapped, 2 type tree, 3 type tree
// over byte-swapped data; bits 2-3 with the type tree: stored state version 3 - value, so 1 to
// 3; bit 4: nodes stored with version 1), then the holder's stored (size, constant) pair. A
// constant that passes validation runs 20 steps of every state machine with parameter values,
// step lengths and requests drawn from the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerConstantStore.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzanimcontroller
{
struct Holder
{
    kinemo::ControllerConstantStore store{kMemAnimation};
    static const char* GetTypeString() { return "AnimatorController"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        store.Transfer(transfer, "Fuzz", 0);
    }
};

class Clip : public kinemo::StateClipPlayable
{
public:
    kinemo::StateClipFields& GetFields() override { return fields; }
    void SetTime(double seconds) override { time = seconds; }
    void SetMessage(uint32_t message, float) override { fields.message = message; }
    float GetLength() const override { return 1.5f; }
    kinemo::StateClipFields fields;
    double time = 0.0;
    uint32_t clip = 0;
};

class Mixer : public kinemo::StateMixerPlayable
{
public:
    static const uint32_t kInputs = 6;
    uint32_t GetInputCount() const override { return kInputs; }
    void SetInputWeight(uint32_t input, float weight) override
    {
        if (input < kInputs)
            weights[input] = weight;
    }
    float GetInputWeight(uint32_t input) const override { return input < kInputs ? weights[input] : 0.0f; }
    kinemo::StateClipPlayable* GetClip(uint32_t input) override
    {
        return input + 1 < kInputs && connected[input] ? &clips[input] : nullptr;
    }
    void ConnectClip(uint32_t input, uint32_t clipIndex) override
    {
        if (input + 1 >= kInputs)
            return;
        connected[input] = clipIndex != kinemo::kBlendNone;
        clips[input] = Clip();
        clips[input].clip = clipIndex;
    }
    float weights[kInputs] = {};
    Clip clips[kInputs];
    bool connected[kInputs] = {};
};

class Root : public kinemo::StateMachineRootPlayable
{
public:
    void SetInputWeight(uint32_t input, float weight) override
    {
        if (input < 3)
            weights[input] = weight;
    }
    kinemo::StateMixerPlayable* GetStateMixer(kinemo::StateRole role) override { return &mixers[role & 1]; }
    void ResetRootPlayable() override
    {
        for (Mixer& mixer : mixers)
            mixer = Mixer();
    }
    void FreezeInterruptedBlend(bool) override {}
    void MarkNextForReset() override {}
    float weights[3] = {};
    Mixer mixers[2];
};

class Dispatcher : public kinemo::StateMachineBehaviourDispatcher
{
public:
    bool ShouldContinue() override { return true; }
    void SendStateMachineMessage(uint32_t, uint32_t, uint32_t) override { ++messages; }
    bool HasBehaviours() const override { return true; }
    bool IsGraphPaused() const override { return false; }
    int messages = 0;
};

// Bytes of the input drawn in turn (zeros once used up).
class Draw
{
public:
    Draw(const uint8_t* data, size_t size) : m_Data(data), m_Size(size), m_At(0) {}
    uint8_t Byte() { return m_Size == 0 ? 0 : m_Data[(m_At++) % m_Size]; }
    float Unit() { return float(Byte()) / 255.0f; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At;
};

bool Read(dynamic_array<uint8_t>& bytes, Holder& holder, uint8_t selector)
{
    MemoryCacheReader cacher(bytes);
    const uint32_t reader = selector & 3;
    bool ok;
    if (reader >= 2)
    {
        TypeTree tree;
        {
            Holder layout;
            TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(Holder)));
            build.Transfer(layout, "Base");
        }
        const uint16_t stateVersion = uint16_t(3 - ((selector >> 2) & 3) % 3);
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            TypeTreeNode& node = tree.GetMutableNode(i);
            const char* type = tree.GetString(node.m_TypeStrOffset);
            if (std::strcmp(type, "StateConstant") == 0)
                node.m_Version = stateVersion;
            else if ((selector & 16) != 0 && std::strcmp(type, "BlendTreeNodeConstant") == 0)
                node.m_Version = 1;
        }
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree.Root(), 0, bytes.size(), reader == 3 ? kSwapEndianess : 0u);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(holder, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else if (reader == 1)
    {
        SwappedBinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(holder, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(holder, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    return ok;
}

void Run(const kinemo::ControllerConstant& constant, Draw& draw)
{
    using namespace kinemo;
    memory::KinemoAllocator allocator(kMemAnimation);
    ControllerMemory* memory = CreateControllerMemory(constant, allocator);
    ControllerScratch* scratch = CreateControllerScratch(constant, allocator);
    ControllerStepInput* step = CreateControllerStepInput(constant, allocator);
    if (memory != nullptr && scratch != nullptr && step != nullptr)
    {
        const uint32_t machines = constant.m_StateMachineCount;
        dynamic_array<Root*> roots(kMemAnimation);
        dynamic_array<Root*> perMachine(kMemAnimation);
        for (uint32_t i = 0; i < machines; ++i)
        {
            const uint32_t sets = constant.m_StateMachineArray[i]->m_MotionSetCount;
            for (uint32_t m = 0; m < sets; ++m)
                roots.push_back(new Root());
        }
        dynamic_array<StateMachineRootPlayable*> rootPointers(kMemAnimation);
        for (Root* root : roots)
            rootPointers.push_back(root);
        Dispatcher dispatcher;
        ValueArray& values = *memory->m_Values;
        memory->m_FirstEval = 1;
        for (int frame = 0; frame < 20; ++frame)
        {
            for (uint32_t i = 0; i < values.m_FloatCount; ++i)
                values.m_FloatValues[i] = draw.Unit() * 4.0f - 2.0f;
            for (uint32_t i = 0; i < values.m_IntCount; ++i)
                values.m_IntValues[i] = int32_t(draw.Byte() % 8) - 2;
            for (uint32_t i = 0; i < values.m_BoolCount; ++i)
                values.m_BoolValues[i] = (draw.Byte() & 1) != 0;
            const float deltaTime = draw.Unit() * 0.5f;
            uint32_t rootAt = 0;
            for (uint32_t i = 0; i < machines; ++i)
            {
                const StateMachineConstant& machine = *constant.m_StateMachineArray[i];
                // The layer that owns the machine carries its request entry.
                StateMachineRequest* request = nullptr;
                uint32_t layerIndex = 0;
                for (uint32_t l = 0; l < constant.m_LayerCount; ++l)
                    if (constant.m_LayerArray[l]->m_StateMachineIndex == i &&
                        constant.m_LayerArray[l]->m_StateMachineMotionSetIndex == 0)
                    {
                        request = &step->layerEntries[l];
                        layerIndex = l;
                        break;
                    }
                StateMachineMemory& machineMemory = *memory->m_StateMachineMemory[i];
                if (request != nullptr && (draw.Byte() & 7) == 0)
                {
                    request->stateID = uint32_t(draw.Byte());
                    request->offset = draw.Unit();
                    request->duration = draw.Unit();
                    request->transitionTime = draw.Unit() * 0.5f;
                    request->fixedDuration = (draw.Byte() & 1) != 0;
                    machineMemory.m_ActiveGotoState = true;
                }
                StateMachineInput input;
                input.deltaTime = deltaTime;
                input.speedFactor = step->stepFactor;
                input.values = &values;
                input.motionSetWeights = scratch->motionSetWeights;
                input.request = request;
                input.entryMode = uint32_t(memory->m_FirstEval);
                input.dispatcher = (draw.Byte() & 15) == 0 ? nullptr : &dispatcher;
                input.layerIndex = layerIndex;
                StateMachineOutput& output = *scratch->stateMachineOutputs[i];
                output.rootPlayables = machine.m_MotionSetCount > 0 ? rootPointers.data() + rootAt : nullptr;
                rootAt += machine.m_MotionSetCount;
                if ((draw.Byte() & 31) == 0)
                    EvaluateStateMachineCurrentOnly(machine, input, output, machineMemory,
                                                    *scratch->stateMachineWorkspaces[i]);
                else
                    EvaluateStateMachine(machine, input, output, machineMemory, *scratch->stateMachineWorkspaces[i]);
                machineMemory.m_ResetPlayableGraph = (draw.Byte() & 15) == 0;
            }
            if (constant.m_Values.Get() != nullptr)
                ResetConsumedTriggers(*constant.m_Values, values, scratch->parameterFlags);
            memory->m_FirstEval = 0;
        }
        for (Root* root : roots)
            delete root;
    }
    DestroyControllerStepInput(step, allocator);
    DestroyControllerScratch(scratch, allocator);
    DestroyControllerMemory(memory, allocator);
}
} // namespace fuzzanimcontroller

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    fuzzanimcontroller::Holder holder;
    fuzzanimcontroller::Read(bytes, holder, data[0]);
    if (const kinemo::ControllerConstant* constant = holder.store.GetConstant())
    {
        fuzzanimcontroller::Draw draw(data, size);
        fuzzanimcontroller::Run(*constant, draw);
    }
    return 0;
}
