// Writes the seed corpus of the controller fuzz target: the stored (size, constant) pair of an
// empty controller, a two-layer controller with every tree kind, transition kind and parameter
// kind, and a damaged copy of it, each behind the selector bytes of the readers (run by hand
// when the constant grows).
#include <cstdio>
#include <string>
#include <vector>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerConstantTransfer.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace animcontrollerseeds
{
using namespace kinemo;

class Arena : public memory::Allocator
{
public:
    ~Arena() override
    {
        for (void* p : m_Blocks)
            FreeMemory(p, kMemAnimation);
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = AllocateMemory(size, alignment, kMemAnimation, 0, __FILE__, __LINE__);
        m_Blocks.push_back(p);
        return p;
    }
    void Deallocate(void*) override {}

private:
    std::vector<void*> m_Blocks;
};

struct StoredPair
{
    uint32_t size = 2048;
    ControllerConstant* constant = nullptr;
    static const char* GetTypeString() { return "AnimatorController"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(size, "m_ControllerSize");
        transfer.Transfer(*constant, "m_Controller");
    }
};

template <typename T>
void Fill(OffsetPtr<T>& pointer, uint32_t& count, const std::vector<T>& values, Arena& arena)
{
    count = uint32_t(values.size());
    T* elements = NewBlobElements<T>(&arena, values.size());
    for (size_t i = 0; i < values.size(); ++i)
        elements[i] = values[i];
    pointer.Set(elements);
}

template <typename T>
void Slots(OffsetPtr<OffsetPtr<T>>& pointer, uint32_t& count, const std::vector<T*>& records, Arena& arena)
{
    count = uint32_t(records.size());
    OffsetPtr<T>* slots = NewBlobElements<OffsetPtr<T>>(&arena, records.size());
    for (size_t i = 0; i < records.size(); ++i)
        slots[i].Set(records[i]);
    pointer.Set(slots);
}

ConditionConstant* Condition(uint32_t mode, uint32_t id, float threshold, Arena& arena)
{
    ConditionConstant* c = NewBlobElements<ConditionConstant>(&arena, 1);
    c->m_ConditionMode = mode;
    c->m_EventID = id;
    c->m_EventThreshold = threshold;
    return c;
}

TransitionConstant* Transition(uint32_t destination, std::vector<ConditionConstant*> conditions, Arena& arena)
{
    TransitionConstant* t = NewBlobElements<TransitionConstant>(&arena, 1);
    t->m_DestinationState = destination;
    t->m_TransitionDuration = 0.25f;
    Slots(t->m_ConditionConstantArray, t->m_ConditionConstantCount, conditions, arena);
    return t;
}

BlendTreeNodeConstant* Leaf(uint32_t clip, Arena& arena)
{
    BlendTreeNodeConstant* n = NewBlobElements<BlendTreeNodeConstant>(&arena, 1);
    n->m_ClipID = clip;
    n->m_Duration = 1.0f;
    return n;
}

BlendTreeNodeConstant* Inner(uint32_t type, uint32_t parameter, Arena& arena)
{
    BlendTreeNodeConstant* n = NewBlobElements<BlendTreeNodeConstant>(&arena, 1);
    n->m_BlendType = type;
    n->m_BlendEventID = parameter;
    Fill(n->m_ChildIndices, n->m_ChildCount, std::vector<uint32_t>{1, 2}, arena);
    n->m_Blend1dData.Set(NewBlobElements<Blend1dDataConstant>(&arena, 1));
    n->m_Blend2dData.Set(NewBlobElements<Blend2dDataConstant>(&arena, 1));
    n->m_BlendDirectData.Set(NewBlobElements<BlendDirectDataConstant>(&arena, 1));
    Fill(n->m_Blend1dData->m_ChildThresholdArray, n->m_Blend1dData->m_ChildThresholdCount,
         std::vector<float>{0.0f, 1.0f}, arena);
    Fill(n->m_BlendDirectData->m_ChildBlendEventIDArray, n->m_BlendDirectData->m_ChildBlendEventIDCount,
         std::vector<uint32_t>{parameter, parameter}, arena);
    return n;
}

BlendTreeConstant* Tree(std::vector<BlendTreeNodeConstant*> nodes, Arena& arena)
{
    BlendTreeConstant* t = NewBlobElements<BlendTreeConstant>(&arena, 1);
    Slots(t->m_NodeArray, t->m_NodeCount, nodes, arena);
    return t;
}

ControllerConstant* Sample(Arena& arena, bool withStates)
{
    ValueArrayConstant* values = NewBlobElements<ValueArrayConstant>(&arena, 1);
    ValueArray* defaults = NewBlobElements<ValueArray>(&arena, 1);
    if (withStates)
    {
        std::vector<ValueConstant> v(5);
        const uint32_t ids[5] = {11, 12, 13, 14, 15};
        const uint32_t types[5] = {kFloatType, kIntType, kBoolType, kTriggerType, kFloatType};
        const uint32_t slots[5] = {0, 0, 0, 1, 1};
        for (int i = 0; i < 5; ++i)
            v[i] = ValueConstant{ids[i], types[i], slots[i]};
        Fill(values->m_ValueArray, values->m_Count, v, arena);
        Fill(defaults->m_FloatValues, defaults->m_FloatCount, std::vector<float>{0.5f, 1.0f}, arena);
        Fill(defaults->m_IntValues, defaults->m_IntCount, std::vector<int32_t>{2}, arena);
        Fill(defaults->m_BoolValues, defaults->m_BoolCount, std::vector<bool>{true, false}, arena);
    }
    if (!withStates)
        return CreateControllerConstant(0, nullptr, 0, nullptr, values, defaults, arena);

    TransitionConstant* toMove = Transition(1, {Condition(kConditionGreater, 11, 0.5f, arena)}, arena);
    toMove->m_InterruptionSource = 3;
    TransitionConstant* toSelector = Transition(kSelectorStateBase, {Condition(kConditionIf, 14, 0, arena)}, arena);
    TransitionConstant* back = Transition(0, {}, arena);
    back->m_HasExitTime = true;
    back->m_ExitTime = 0.75f;
    back->m_OrderedInterruption = false;
    back->m_InterruptionSource = 4;
    TransitionConstant* any = Transition(2, {Condition(kConditionEquals, 12, 3.0f, arena)}, arena);
    any->m_HasFixedDuration = true;
    BlendTreeConstant* oneD[2] = {Tree({Inner(kBlend1D, 11, arena), Leaf(0, arena), Leaf(1, arena)}, arena),
                                  Tree({Leaf(2, arena)}, arena)};
    BlendTreeConstant* direct[2] = {Tree({Inner(kBlendDirect, 15, arena), Leaf(3, arena), Leaf(4, arena)}, arena),
                                    nullptr};
    BlendTreeConstant* single[2] = {Tree({Leaf(5, arena)}, arena), Tree({Leaf(6, arena)}, arena)};
    TransitionConstant* idleOut[2] = {toMove, toSelector};
    StateConstant* states[3] = {
        CreateStateConstant(idleOut, 2, 15, true, true, false, 13, 0, 1.0f, 0.0f, oneD, 2, 100, 101, 102, 0, true, arena),
        CreateStateConstant(&back, 1, 0, false, true, false, 0, 11, 1.5f, 0.25f, direct, 2, 200, 201, 202, 7, false,
                            arena),
        CreateStateConstant(nullptr, 0, 0, true, false, true, 0, 0, -1.0f, 0.5f, single, 2, 300, 301, 302, 0, true,
                            arena)};
    SelectorStateConstant* selector = NewBlobElements<SelectorStateConstant>(&arena, 1);
    selector->m_IsEntry = true;
    selector->m_FullPathID = 900;
    SelectorTransitionConstant* choices[2] = {NewBlobElements<SelectorTransitionConstant>(&arena, 1),
                                              NewBlobElements<SelectorTransitionConstant>(&arena, 1)};
    choices[0]->m_Destination = 2;
    Slots(choices[0]->m_ConditionConstantArray, choices[0]->m_ConditionConstantCount,
          std::vector<ConditionConstant*>{Condition(kConditionIf, 13, 0, arena)}, arena);
    choices[1]->m_Destination = 0;
    Slots(selector->m_TransitionConstantArray, selector->m_TransitionConstantCount,
          std::vector<SelectorTransitionConstant*>{choices[0], choices[1]}, arena);
    StateMachineConstant* machine = CreateStateMachineConstant(states, 3, 0, &any, 1, &selector, 1, 2, arena);
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, arena), CreateLayerConstant(0, 1, arena)};
    layers[0]->m_DefaultWeight = 1.0f;
    layers[1]->m_DefaultWeight = 0.5f;
    layers[0]->m_SkeletonMask.Set(NewBlobElements<skeleton::SkeletonMask>(&arena, 1));
    Fill(layers[0]->m_SkeletonMask->m_Data, layers[0]->m_SkeletonMask->m_Count,
         std::vector<skeleton::SkeletonMaskElement>{{5, 1.0f}}, arena);
    return CreateControllerConstant(2, layers, 1, &machine, values, defaults, arena);
}

template <typename W>
bool WriteSeed(const std::string& folder, const char* name, uint8_t selector, ControllerConstant* constant,
               Arena& arena)
{
    // Writing fills null record pointers with default records from the constant's own arena.
    StoredPair pair;
    pair.constant = constant;
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    W transfer(0);
    transfer.SetUserData(static_cast<memory::Allocator*>(&arena));
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(pair, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fputc(selector, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}
} // namespace animcontrollerseeds

int main(int argc, char** argv)
{
    using namespace animcontrollerseeds;
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    Arena arena;
    ControllerConstant* empty = Sample(arena, false);
    ControllerConstant* sample = Sample(arena, true);
    bool ok = WriteSeed<BinaryWriteTransfer>(folder, "empty-binary", 0, empty, arena);
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "sample-binary", 0, sample, arena);
    ok = ok && WriteSeed<SwappedBinaryWriteTransfer>(folder, "sample-swapped", 1, sample, arena);
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "sample-typetree", 2, sample, arena);
    ok = ok && WriteSeed<SwappedBinaryWriteTransfer>(folder, "sample-typetree-swapped", 3, sample, arena);
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "sample-typetree-state-v2", 2 | 4, sample, arena);
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "sample-typetree-state-v1", 2 | 8, sample, arena);
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "sample-typetree-node-v1", 2 | 16, sample, arena);
    sample->m_StateMachineArray[0]->m_DefaultState = 9;
    ok = ok && WriteSeed<BinaryWriteTransfer>(folder, "damaged-default-state", 0, sample, arena);
    return ok ? 0 : 1;
}
