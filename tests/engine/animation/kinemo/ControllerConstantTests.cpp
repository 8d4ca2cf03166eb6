#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <limits>
#include <cmath>
#include <functional>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerConstantStore.h"
#include "engine/animation/kinemo/ControllerConstantTransfer.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace controllerconstanttests
{
using namespace kinemo;
using kinemotest::CountingAllocator;

// The asset side of the constant: the holder pair with a controller name.
struct Holder
{
    explicit Holder(const char* controllerName = "Hero") : store(kMemAnimation), name(controllerName) {}
    ControllerConstantStore store;
    const char* name;
    static const char* GetTypeString() { return "AnimatorController"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        store.Transfer(transfer, name, 0);
    }
};

dynamic_array<uint8_t> WriteConstant(ControllerConstant& constant, CountingAllocator& allocator)
{
    return kinemotest::WriteRecord<BinaryWriteTransfer>(constant, allocator);
}

dynamic_array<uint8_t> WriteHolder(Holder& holder, CountingAllocator& allocator)
{
    return kinemotest::WriteRecord<BinaryWriteTransfer>(holder, allocator);
}

const StateConstant& StateOf(const ControllerConstant& c, uint32_t machine, uint32_t state)
{
    return *c.m_StateMachineArray[machine]->m_StateConstantArray[state];
}

TEST(ControllerConstant, NewRecordsHaveTheirDefaults)
{
    StateConstant state;
    EXPECT_EQ(state.m_Speed, 1.0f);
    EXPECT_TRUE(state.m_IKOnFeet);
    EXPECT_TRUE(state.m_WriteDefaultValues);
    EXPECT_FALSE(state.m_Loop);
    TransitionConstant transition;
    EXPECT_FLOAT_EQ(transition.m_ExitTime, 0.9f);
    EXPECT_TRUE(transition.m_OrderedInterruption);
    EXPECT_FALSE(transition.m_CanTransitionToSelf);
    EXPECT_EQ(ConditionConstant().m_ConditionMode, 1u);
    BlendTreeNodeConstant node;
    EXPECT_EQ(node.m_BlendEventID, kBlendNone);
    EXPECT_EQ(node.m_BlendEventYID, kBlendNone);
    EXPECT_EQ(node.m_ClipID, kBlendNone);
    EXPECT_EQ(node.m_Duration, 0.0f);
    CountingAllocator allocator;
    LayerConstant* layer = CreateLayerConstant(3, 1, allocator);
    EXPECT_EQ(layer->m_StateMachineIndex, 3u);
    EXPECT_EQ(layer->m_StateMachineMotionSetIndex, 1u);
    EXPECT_TRUE(layer->m_IKPass);
    EXPECT_FALSE(layer->m_SyncedLayerAffectsTiming);
    EXPECT_EQ(layer->m_BodyMask.word0 | layer->m_BodyMask.word1 | layer->m_BodyMask.word2, 0u);
    EXPECT_TRUE(layer->m_SkeletonMask.IsNull());
    DestroyLayerConstant(layer, allocator);
    EXPECT_EQ(allocator.m_Frees, 1u);
}

TEST(ControllerConstant, BinaryRoundTripKeepsEveryRecord)
{
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    ASSERT_TRUE(ValidateControllerConstant(*sample));
    dynamic_array<uint8_t> bytes = WriteConstant(*sample, allocator);

    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator));
    ASSERT_TRUE(ValidateControllerConstant(read));
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), bytes));
    ASSERT_EQ(read.m_LayerCount, 3u);
    EXPECT_EQ(read.m_LayerArray[0]->m_BodyMask.word1, 0x80000001u);
    ASSERT_EQ(read.m_LayerArray[0]->m_SkeletonMask->m_Count, 2u);
    EXPECT_EQ(read.m_LayerArray[0]->m_SkeletonMask->m_Data[1].m_PathHash, 8u);
    EXPECT_EQ(read.m_LayerArray[1]->m_LayerBlendingMode, 1);
    EXPECT_FLOAT_EQ(read.m_LayerArray[1]->m_DefaultWeight, 0.5f);
    EXPECT_FALSE(read.m_LayerArray[2]->m_IKPass);
    EXPECT_EQ(read.m_LayerArray[2]->m_StateMachineIndex, kNoStateMachine);
    // A layer stored without mask elements still has a mask (empty), not a null pointer.
    ASSERT_FALSE(read.m_LayerArray[1]->m_SkeletonMask.IsNull());
    EXPECT_EQ(read.m_LayerArray[1]->m_SkeletonMask->m_Count, 0u);
    const StateConstant& move = StateOf(read, 0, 1);
    EXPECT_EQ(move.m_BlendTreeConstantIndexArray[1], -1);
    EXPECT_EQ(move.m_SpeedParamID, ctrltest::kSpeedParam);
    const BlendTreeNodeConstant& planar = *GetStateBlendTree(move, 0)->m_NodeArray[0];
    EXPECT_EQ(planar.m_Blend2dData->m_ChildPairVectorCount, 9u);
    EXPECT_EQ(planar.m_Blend2dData->m_ChildNeighborListArray[2].m_NeighborArray[1], 1u);
    // Every node has all three data blocks after a binary read.
    const BlendTreeNodeConstant& leaf = *GetStateBlendTree(move, 0)->m_NodeArray[1];
    EXPECT_FALSE(leaf.m_Blend1dData.IsNull());
    EXPECT_FALSE(leaf.m_Blend2dData.IsNull());
    EXPECT_FALSE(leaf.m_BlendDirectData.IsNull());
    EXPECT_EQ(read.m_StateMachineArray[0]->m_SelectorStateConstantArray[0]->m_FullPathID, 99u);
    EXPECT_FLOAT_EQ(read.m_DefaultValues->m_FloatValues[0], 1.0f);
}

// Each record's least stored size bounds the counts a reader accepts: records stored at that
// least size, last in the stream, must still be read.
TEST(ControllerConstant, RecordsAtTheirLeastStoredSizeAreRead)
{
    CountingAllocator allocator;
    std::vector<BlendTreeNodeConstant*> leaves;
    for (uint32_t i = 0; i < 100; ++i)
    {
        leaves.push_back(ctrltest::MakeLeaf(i, allocator));
        leaves.back()->m_Blend1dData.Set(NewBlobElements<Blend1dDataConstant>(&allocator, 1));
        leaves.back()->m_Blend2dData.Set(NewBlobElements<Blend2dDataConstant>(&allocator, 1));
        leaves.back()->m_BlendDirectData.Set(NewBlobElements<BlendDirectDataConstant>(&allocator, 1));
    }
    leaves[0] = ctrltest::MakeInner(kBlendDirect, 1, kBlendNone, {}, allocator);
    BlendTreeConstant* tree = ctrltest::MakeTree(leaves, allocator);
    std::vector<TransitionConstant*> transitions;
    for (int i = 0; i < 30; ++i)
        transitions.push_back(ctrltest::MakeTransition(0, {}, allocator));
    StateConstant* state = ctrltest::MakeState(1, transitions, {tree}, allocator);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, allocator);
    std::vector<LayerConstant*> layers;
    for (int i = 0; i < 20; ++i)
        layers.push_back(CreateLayerConstant(0, 0, allocator));
    ControllerConstant* constant = ctrltest::MakeController(layers, {machine}, ctrltest::MakeValues({}, allocator), allocator);
    ASSERT_TRUE(ValidateControllerConstant(*constant));
    dynamic_array<uint8_t> bytes = WriteConstant(*constant, allocator);
    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator));
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), bytes));
    dynamic_array<uint8_t> swapped = kinemotest::WriteRecord<SwappedBinaryWriteTransfer>(*constant, allocator);
    ControllerConstant readSwapped;
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swapped, readSwapped, allocator));
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(readSwapped, allocator), bytes));
}

TEST(ControllerConstant, LayersStatesTransitionsAndSelectorsAtTheirLeastStoredSizeAreRead)
{
    for (int shape = 0; shape < 4; ++shape)
    {
        CountingAllocator allocator;
        std::vector<LayerConstant*> layers;
        if (shape == 3)
            for (uint32_t i = 0; i < 60; ++i)
                layers.push_back(CreateLayerConstant(kNoStateMachine, 0, allocator));
        std::vector<StateConstant*> states;
        std::vector<TransitionConstant*> any;
        std::vector<SelectorStateConstant*> selectors;
        if (shape == 0)
            for (uint32_t i = 0; i < 60; ++i)
                states.push_back(ctrltest::MakeState(i + 1, {}, {}, allocator));
        if (shape == 1)
            for (uint32_t i = 0; i < 60; ++i)
                any.push_back(ctrltest::MakeTransition(0xFFFFFFFFu, {}, allocator));
        if (shape == 2)
            for (uint32_t i = 0; i < 40; ++i)
                selectors.push_back(ctrltest::MakeSelector(i % 2 == 0, i, {}, allocator));
        StateMachineConstant* machine =
            CreateStateMachineConstant(states.data(), uint32_t(states.size()), 0, any.data(), uint32_t(any.size()),
                                       selectors.data(), uint32_t(selectors.size()), 0, allocator);
        ControllerConstant* constant = ctrltest::MakeController(layers, {machine}, nullptr, allocator);
        ASSERT_TRUE(ValidateControllerConstant(*constant)) << shape;
        dynamic_array<uint8_t> bytes = WriteConstant(*constant, allocator);
        ControllerConstant read;
        EXPECT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator)) << shape;
        EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), bytes)) << shape;
    }
}

TEST(ControllerConstant, EmptyControllerRoundTrips)
{
    CountingAllocator allocator;
    ControllerConstant* empty = ctrltest::MakeController({}, {}, ctrltest::MakeValues({}, allocator), allocator);
    ASSERT_TRUE(ValidateControllerConstant(*empty));
    dynamic_array<uint8_t> bytes = WriteConstant(*empty, allocator);
    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator));
    EXPECT_TRUE(ValidateControllerConstant(read));
    EXPECT_EQ(read.m_LayerCount, 0u);
    EXPECT_TRUE(read.m_LayerArray.IsNull());
    EXPECT_EQ(read.m_Values->m_Count, 0u);
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), bytes));
    EXPECT_EQ(FindValueIndexByID(read.m_Values.Get(), ctrltest::kSpeedParam), -1);
}

TEST(ControllerConstant, SwappedDataReadsToTheSameConstant)
{
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    dynamic_array<uint8_t> native = WriteConstant(*sample, allocator);
    dynamic_array<uint8_t> swapped = kinemotest::WriteRecord<SwappedBinaryWriteTransfer>(*sample, allocator);
    ASSERT_EQ(swapped.size(), native.size());
    EXPECT_FALSE(cliptest::SameBytes(swapped, native));
    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swapped, read, allocator));
    EXPECT_TRUE(ValidateControllerConstant(read));
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), native));
}

TEST(ControllerConstant, TypeTreeDescribesAndReadsTheStoredForm)
{
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    dynamic_array<uint8_t> bytes = WriteConstant(*sample, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(*sample, tree);
    auto node = [&](const char* name) -> const TypeTreeNode& { return tree.GetNodes()[cliptest::FindNode(tree, name)]; };
    auto type = [&](const char* name) { return std::string(tree.GetString(node(name).m_TypeStrOffset)); };
    EXPECT_EQ(type("m_LayerArray"), "vector");
    EXPECT_EQ(type("m_Values"), "OffsetPtr");
    EXPECT_EQ(type("(int&)m_LayerBlendingMode"), "int");
    EXPECT_EQ(type("m_BodyMask"), "HumanPoseMask");
    // The layer array's element: an "OffsetPtr" whose "data" is the record.
    const int layers = cliptest::FindNode(tree, "m_LayerArray");
    const TypeTreeNode* n = tree.GetNodes().data();
    EXPECT_STREQ(tree.GetString(n[layers + 1].m_TypeStrOffset), "Array");
    EXPECT_STREQ(tree.GetString(n[layers + 3].m_TypeStrOffset), "OffsetPtr");
    EXPECT_STREQ(tree.GetString(n[layers + 4].m_TypeStrOffset), "LayerConstant");
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const std::string t = tree.GetString(n[i].m_TypeStrOffset);
        if (t == "StateConstant")
        {
                EXPECT_EQ(n[i].m_Version, 3);
        }
        if (t == "BlendTreeNodeConstant")
        {
                EXPECT_EQ(n[i].m_Version, 2);
        }
        if (t == "Vector2f" || t == "float3" || t == "float4")
        {
                EXPECT_NE(n[i].m_MetaFlag & 0x200000u, 0u) << t;
        }
        if (t == "bool")
        {
                EXPECT_EQ(n[i].m_ByteSize, 1);
        }
        if (t == "unsigned int" || t == "float")
        {
                EXPECT_EQ(n[i].m_ByteSize, 4);
        }
    }
    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, read, allocator));
    EXPECT_TRUE(ValidateControllerConstant(read));
    EXPECT_TRUE(cliptest::SameBytes(WriteConstant(read, allocator), bytes));
}

// The stored form of older states: a state record with another version and extra fields.
struct LeafGroup
{
    dynamic_array<uint32_t> m_IDArray;
    uint32_t m_IndexOffset = 0;
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_IDArray);
        TRANSFER(m_IndexOffset);
    }
};

struct OldState
{
    StateConstant* state = nullptr;
    int version = 2;
    dynamic_array<LeafGroup> m_LeafInfoArray;
    static const char* GetTypeString() { return "StateConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        state->Transfer(transfer);
        transfer.SetVersion(version);
        TRANSFER(m_LeafInfoArray);
    }
};

TEST(ControllerConstant, OlderStatesConvertLeafIdsAndCycleOffsets)
{
    CountingAllocator allocator;
    BlendTreeConstant* tree = ctrltest::MakeTree({ctrltest::MakeInner(kBlend1D, 5, kBlendNone, {1, 2, 3}, allocator),
                                                  ctrltest::MakeLeaf(0xAAAA, allocator),
                                                  ctrltest::MakeLeaf(0xBBBB, allocator),
                                                  ctrltest::MakeLeaf(0xAAAA, allocator)},
                                                 allocator);
    StateConstant* state = ctrltest::MakeState(1, {}, {tree}, allocator);
    state->m_CycleOffset = 0.4f;
    OldState old;
    old.state = state;
    LeafGroup first, second;
    first.m_IDArray = {0x1111, 0xAAAA};
    first.m_IndexOffset = 10;
    second.m_IDArray = {0xBBBB};
    second.m_IndexOffset = 20;
    old.m_LeafInfoArray.push_back(first);
    old.m_LeafInfoArray.push_back(second);

    struct Case
    {
        int version;
        uint32_t clipA, clipB;
        float cycleOffset;
    };
    const Case cases[] = {{3, 0xAAAA, 0xBBBB, 0.4f}, {2, 11, 20, 0.4f}, {1, 11, 20, 0.0f}};
    for (const Case& c : cases)
    {
        old.version = c.version;
        dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
        TypeTree stored;
        kinemotest::BuildRecordTree(old, stored);
        ASSERT_EQ(stored.GetNodes()[0].m_Version, c.version);
        StateConstant read;
        ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, read, allocator)) << c.version;
        const BlendTreeConstant* readTree = GetStateBlendTree(read, 0);
        ASSERT_NE(readTree, nullptr);
        // Both nodes that carried 0xAAAA are rewritten.
        EXPECT_EQ(readTree->m_NodeArray[1]->m_ClipID, c.clipA) << c.version;
        EXPECT_EQ(readTree->m_NodeArray[3]->m_ClipID, c.clipA) << c.version;
        EXPECT_EQ(readTree->m_NodeArray[2]->m_ClipID, c.clipB) << c.version;
        EXPECT_EQ(readTree->m_NodeArray[0]->m_ClipID, kBlendNone);
        EXPECT_FLOAT_EQ(read.m_CycleOffset, c.cycleOffset) << c.version;
        EXPECT_EQ(read.m_BlendTreeConstantIndexCount, 1u);
    }
}

struct OldNode
{
    BlendTreeNodeConstant* node = nullptr;
    dynamic_array<float> m_ChildThresholdArray;
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        node->Transfer(transfer);
        transfer.SetVersion(1);
        TRANSFER(m_ChildThresholdArray);
    }
};

TEST(ControllerConstant, FirstStoredNodesKeepThresholdsOnTheNode)
{
    CountingAllocator allocator;
    OldNode old;
    old.node = ctrltest::MakeInner(kBlend1D, 5, kBlendNone, {1, 2}, allocator);
    old.m_ChildThresholdArray = {-1.0f, 2.5f};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
    TypeTree stored;
    kinemotest::BuildRecordTree(old, stored);
    BlendTreeNodeConstant read;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, read, allocator));
    ASSERT_FALSE(read.m_Blend1dData.IsNull());
    ASSERT_EQ(read.m_Blend1dData->m_ChildThresholdCount, 2u);
    EXPECT_EQ(read.m_Blend1dData->m_ChildThresholdArray[0], -1.0f);
    EXPECT_EQ(read.m_Blend1dData->m_ChildThresholdArray[1], 2.5f);
}

// Data written with the former field names.
struct OldController
{
    ControllerConstant* constant = nullptr;
    static const char* GetTypeString() { return "ControllerConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, constant->m_LayerArray, constant->m_LayerCount, "m_HumanLayerArray");
        TransferBlobArray(transfer, constant->m_StateMachineArray, constant->m_StateMachineCount,
                          "m_StateMachineArray");
        transfer.Transfer(constant->m_Values, "m_Values");
        transfer.Transfer(constant->m_DefaultValues, "m_DefaultValues");
    }
};

TEST(ControllerConstant, FormerFieldNamesReadIntoTheNewFields)
{
    RegisterControllerConstantRenames();
    RegisterStateConstantRename();
    EXPECT_TRUE(GetFieldRenames().Contains("ControllerConstant", "m_LayerCount", "m_HumanLayerCount"));
    EXPECT_TRUE(GetFieldRenames().Contains("StateConstant", "m_PathID", "m_ID"));
    CountingAllocator allocator;
    OldController old;
    old.constant = ctrltest::MakeSampleController(allocator);
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
    TypeTree stored;
    kinemotest::BuildRecordTree(old, stored);
    ASSERT_GE(cliptest::FindNode(stored, "m_HumanLayerArray"), 0);
    ControllerConstant read;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, read, allocator));
    ASSERT_EQ(read.m_LayerCount, 3u);
    EXPECT_FLOAT_EQ(read.m_LayerArray[1]->m_DefaultWeight, 0.5f);
    EXPECT_TRUE(ValidateControllerConstant(read));
}

TEST(ControllerConstant, BlobCopyAtAnotherAddressStaysValid)
{
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    size_t length = 0;
    ControllerConstant* copy = CopyBlob(*sample, allocator, length);
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(length, sizeof(ControllerConstant));
    // Another byte copy: offsets are self-relative.
    std::vector<uint8_t> moved(length + 16);
    uint8_t* base = moved.data() + (16 - reinterpret_cast<uintptr_t>(moved.data()) % 16);
    std::memcpy(base, copy, length);
    std::memset(static_cast<void*>(copy), 0, length);
    const ControllerConstant& relocated = *reinterpret_cast<ControllerConstant*>(base);
    ASSERT_TRUE(ValidateControllerConstant(relocated));
    EXPECT_EQ(FindStateIndex(relocated.m_StateMachineArray[0].Get(), 30), 2);
    const uint8_t* end = base + length;
    const void* target = relocated.m_StateMachineArray[0]->m_StateConstantArray[1]->m_BlendTreeConstantArray[0].Get();
    EXPECT_GE(static_cast<const uint8_t*>(target), base);
    EXPECT_LT(static_cast<const uint8_t*>(target), end);
}

TEST(ControllerConstant, FindStateTriesEachStatesThreeIdsBeforeTheNext)
{
    CountingAllocator allocator;
    StateConstant* a = ctrltest::MakeState(50, {}, {nullptr}, allocator); // name 50, path 51, full 52
    StateConstant* b = ctrltest::MakeState(60, {}, {nullptr}, allocator);
    b->m_FullPathID = 50;
    StateConstant* states[2] = {a, b};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, allocator);
    EXPECT_EQ(FindStateIndex(machine, 50), 0);
    EXPECT_EQ(FindStateIndex(machine, 52), 0);
    EXPECT_EQ(FindStateIndex(machine, 61), 1);
    EXPECT_EQ(FindStateIndex(machine, 77), -1);
    EXPECT_EQ(FindStateIndexByID(nullptr, 50), -1);
    StateMachineConstant* none = CreateStateMachineConstant(nullptr, 0, 0, nullptr, 0, nullptr, 0, 1, allocator);
    EXPECT_EQ(FindStateIndex(none, 0), -1);
    DestroyStateMachineConstant(machine, allocator);
    DestroyStateMachineConstant(none, allocator);
}

TEST(ControllerConstant, StateCreatorIndexesTheNonNullTrees)
{
    CountingAllocator allocator;
    BlendTreeConstant* t0 = ctrltest::MakeTree({ctrltest::MakeLeaf(1, allocator)}, allocator);
    BlendTreeConstant* t2 = ctrltest::MakeTree({ctrltest::MakeLeaf(2, allocator)}, allocator);
    StateConstant* state = ctrltest::MakeState(1, {}, {t0, nullptr, t2}, allocator);
    ASSERT_EQ(state->m_BlendTreeConstantIndexCount, 3u);
    EXPECT_EQ(state->m_BlendTreeConstantIndexArray[0], 0);
    EXPECT_EQ(state->m_BlendTreeConstantIndexArray[1], -1);
    EXPECT_EQ(state->m_BlendTreeConstantIndexArray[2], 1);
    EXPECT_EQ(state->m_BlendTreeConstantCount, 2u);
    EXPECT_EQ(GetStateBlendTree(*state, 0), t0);
    EXPECT_EQ(GetStateBlendTree(*state, 1), nullptr);
    EXPECT_EQ(GetBlendTreeForMotionSet(*state, 2), t2);
    // Past the index array: no tree rather than a read beyond it.
    EXPECT_EQ(GetStateBlendTree(*state, 3), nullptr);
    EXPECT_EQ(GetStateBlendTree(*state, 1000), nullptr);
    const size_t frees = allocator.m_Frees;
    DestroyStateConstant(state, allocator);
    EXPECT_EQ(allocator.m_Frees - frees, 3u); // index array, tree slots, the record (no transitions)
}

// Each damage the evaluation would follow past an array is refused.
TEST(ControllerConstant, ValidationRefusesIndicesTheEvaluationWouldFollow)
{
    typedef std::function<void(ControllerConstant&)> Damage;
    auto machine = [](ControllerConstant& c) -> StateMachineConstant& { return *c.m_StateMachineArray[0]; };
    auto state = [&](ControllerConstant& c, uint32_t s) -> StateConstant& { return *machine(c).m_StateConstantArray[s]; };
    auto node = [&](ControllerConstant& c, uint32_t s, uint32_t n) -> BlendTreeNodeConstant& {
        return *state(c, s).m_BlendTreeConstantArray[0]->m_NodeArray[n];
    };
    const std::pair<const char*, Damage> damages[] = {
        {"state machine index", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineIndex = 2; }},
        {"motion set index", [](ControllerConstant& c) { c.m_LayerArray[1]->m_StateMachineMotionSetIndex = 2; }},
        {"default state", [&](ControllerConstant& c) { machine(c).m_DefaultState = 3; }},
        {"motion set count", [&](ControllerConstant& c) { machine(c).m_MotionSetCount = 100000; }},
        {"index array length", [&](ControllerConstant& c) { state(c, 1).m_BlendTreeConstantIndexCount = 1; }},
        {"blend tree index", [&](ControllerConstant& c) { state(c, 1).m_BlendTreeConstantIndexArray[0] = 1; }},
        {"negative blend tree index", [&](ControllerConstant& c) { state(c, 1).m_BlendTreeConstantIndexArray[0] = -2; }},
        {"destination", [&](ControllerConstant& c) { state(c, 0).m_TransitionConstantArray[0]->m_DestinationState = 3; }},
        {"selector destination",
         [&](ControllerConstant& c) { state(c, 0).m_TransitionConstantArray[1]->m_DestinationState = 30001; }},
        {"selector choice",
         [&](ControllerConstant& c) {
             machine(c).m_SelectorStateConstantArray[0]->m_TransitionConstantArray[0]->m_Destination = 9;
         }},
        {"any-state destination",
         [&](ControllerConstant& c) { machine(c).m_AnyStateTransitionConstantArray[0]->m_DestinationState = 5; }},
        {"child before parent", [&](ControllerConstant& c) { node(c, 0, 0).m_ChildIndices[0] = 0; }},
        {"child past the tree", [&](ControllerConstant& c) { node(c, 0, 0).m_ChildIndices[1] = 3; }},
        {"1D thresholds", [&](ControllerConstant& c) { node(c, 0, 0).m_Blend1dData->m_ChildThresholdCount = 1; }},
        {"pair table", [&](ControllerConstant& c) { node(c, 1, 0).m_Blend2dData->m_ChildPairVectorCount = 8; }},
        {"neighbour", [&](ControllerConstant& c) {
             node(c, 1, 0).m_Blend2dData->m_ChildNeighborListArray[0].m_NeighborArray[0] = 3;
         }},
        {"direct ids", [&](ControllerConstant& c) { node(c, 2, 0).m_BlendDirectData->m_ChildBlendEventIDCount = 3; }},
        {"missing 2D block", [&](ControllerConstant& c) { node(c, 1, 0).m_Blend2dData.Set(nullptr); }},
        {"value slot", [](ControllerConstant& c) { c.m_Values->m_ValueArray[1].m_Index = 2; }},
        {"value kind", [](ControllerConstant& c) { c.m_Values->m_ValueArray[1].m_Type = 5; }},
        {"defaults too short", [](ControllerConstant& c) { c.m_DefaultValues->m_BoolCount = 2; }},
        {"missing defaults", [](ControllerConstant& c) { c.m_DefaultValues.Set(nullptr); }},
        {"null state slot", [&](ControllerConstant& c) { machine(c).m_StateConstantArray[2].Set(nullptr); }},
        {"null condition slot",
         [&](ControllerConstant& c) { state(c, 0).m_TransitionConstantArray[0]->m_ConditionConstantArray[0].Set(nullptr); }},
    };
    for (const auto& damage : damages)
    {
        CountingAllocator allocator;
        ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
        ASSERT_TRUE(ValidateControllerConstant(*sample));
        damage.second(*sample);
        EXPECT_FALSE(ValidateControllerConstant(*sample)) << damage.first;
    }
}

// The holder's stored form around any constant, damaged ones included.
struct StoredController
{
    ControllerConstant* constant;
    uint32_t size;
    static const char* GetTypeString() { return "AnimatorController"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(size, "m_ControllerSize");
        transfer.Transfer(*constant, "m_Controller");
    }
};

TEST(ControllerConstant, ADamagedConstantIsDroppedWithAnErrorNamingTheController)
{
    CountingAllocator allocator;
    Holder source;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    StateMachineConstant& machine = *sample->m_StateMachineArray[0];
    machine.m_DefaultState = 7;
    source.store.SetControllerSize(4096);
    dynamic_array<uint8_t> bytes;
    {
        StoredController writer{sample, 4096};
        bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(writer, allocator);
    }
    Holder damaged("Knight");
    cliptest::LogCapture log;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, damaged, allocator));
    EXPECT_EQ(damaged.store.GetConstant(), nullptr);
    EXPECT_EQ(damaged.store.GetControllerSize(), 0u);
    EXPECT_EQ(log.Count("Animator controller 'Knight' has a damaged controller constant; it plays nothing"), 1);

    machine.m_DefaultState = 2;
    Holder healthy;
    bytes = WriteHolder(source, allocator); // a null constant writes a default one
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, healthy, allocator));
    ASSERT_NE(healthy.store.GetConstant(), nullptr);
    EXPECT_EQ(healthy.store.GetControllerSize(), 4096u);
    EXPECT_EQ(healthy.store.GetConstant()->m_LayerCount, 0u);
}

// Float values a damaged or hostile controller file can carry where the evaluation does
// arithmetic with them. The rule: once read, stepping the machine keeps every state time, the
// transition's progress and the parameters finite (a value that is not finite takes its
// neutral: speed 1, offsets, durations, weights and parameter defaults 0).
TEST(ControllerConstant, NonFiniteStoredValuesNeverReachTheStep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::function<void(ControllerConstant&)> damage;
    } cases[] = {
        {"state speed NaN", [&](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_Speed = nan; }},
        {"state speed +inf", [&](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_Speed = inf; }},
        {"cycle offset NaN", [&](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_CycleOffset = nan; }},
        {"transition duration NaN",
         [&](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_TransitionDuration = nan; }},
        {"transition offset NaN",
         [&](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_TransitionOffset = nan; }},
        {"layer default weight NaN", [&](ControllerConstant& c) { c.m_LayerArray[1]->m_DefaultWeight = nan; }},
        {"speed parameter default NaN", [&](ControllerConstant& c) { c.m_DefaultValues->m_FloatValues[0] = nan; }},
        {"speed parameter default +inf", [&](ControllerConstant& c) { c.m_DefaultValues->m_FloatValues[0] = inf; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
        c.damage(*sample);
        dynamic_array<uint8_t> bytes;
        {
            StoredController writer{sample, 4096};
            bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(writer, allocator);
        }
        Holder read;
        ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator));
        ControllerConstant* constant = read.store.GetConstant();
        ASSERT_NE(constant, nullptr);
        const LayerConstant& synced = *constant->m_LayerArray[1];
        EXPECT_TRUE(std::isfinite(synced.m_DefaultWeight));
        ctrltest::StateMachineRig rig(*constant);
        // Into the moving state (its speed is the speed parameter) and out again by exit time,
        // through the blend of the transition whose values were damaged.
        std::string fault;
        for (int frame = 1; frame <= 120 && fault.empty(); ++frame)
        {
            rig.SetFloat(ctrltest::kBlendParam, frame > 20 && frame < 40 ? 1.0f : 0.0f);
            rig.Step(1.0f / 30.0f, frame == 1 ? 1u : 0u);
            const StateMachineMemory& m = *rig.memory;
            if (!std::isfinite(m.m_CurrentStatePreviousTime))
                fault = "current state time at frame " + std::to_string(frame);
            else if (m.m_InTransition && !(std::isfinite(m.m_NextStatePreviousTime) && std::isfinite(m.m_TransitionTime)))
                fault = "transition at frame " + std::to_string(frame);
        }
        EXPECT_EQ(fault, "");
        for (uint32_t i = 0; i < rig.Values().m_FloatCount; ++i)
        {
            EXPECT_TRUE(std::isfinite(rig.Values().m_FloatValues[i])) << i;
        }
    }
}

// Stored data of a holder that has no size field.
struct UnsizedController
{
    ControllerConstant* constant;
    static const char* GetTypeString() { return "AnimatorController"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*constant, "m_Controller");
    }
};

TEST(ControllerConstant, AConstantWithoutValueRecordsHasNoParameters)
{
    CountingAllocator allocator;
    ControllerConstant* constant = ctrltest::MakeController({}, {}, nullptr, allocator);
    constant->m_DefaultValues.Set(nullptr);
    EXPECT_TRUE(ValidateControllerConstant(*constant));
    ControllerMemory* memory = CreateControllerMemory(*constant, allocator);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->m_Values->m_FloatCount, 0u);
    ControllerScratch* scratch = CreateControllerScratch(*constant, allocator);
    EXPECT_EQ(scratch->parameterFlags, nullptr);
    DestroyControllerScratch(scratch, allocator);
    DestroyControllerMemory(memory, allocator);
}

TEST(ControllerConstant, TreeDataWithoutASizeReservesNothingAndStillReads)
{
    CountingAllocator allocator;
    UnsizedController stored{ctrltest::MakeSampleController(allocator)};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(stored, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(stored, tree);
    Holder holder;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, holder, allocator));
    ASSERT_NE(holder.store.GetConstant(), nullptr);
    EXPECT_EQ(holder.store.GetControllerSize(), 0u);
    EXPECT_EQ(holder.store.GetAllocator().GetLastBlockCapacity() % ControllerConstantStore::kControllerBlockSize, 0u);
    EXPECT_EQ(holder.store.GetConstant()->m_LayerCount, 3u);
    // Reading again reuses the root and reads over it.
    ControllerConstant* first = holder.store.GetConstant();
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, holder, allocator));
    EXPECT_EQ(holder.store.GetConstant(), first);
    EXPECT_TRUE(ValidateControllerConstant(*first));
}

TEST(ControllerConstant, CountsTheDataCannotHoldAreRefused)
{
    cliptest::LogCapture log; // the reader reports the damaged stream
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    dynamic_array<uint8_t> bytes = WriteConstant(*sample, allocator);
    // The layer count is the first word: claim far more layers than the data holds.
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(bytes.data(), &huge, 4);
    CountingAllocator reader;
    ControllerConstant read;
    EXPECT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, reader));
    EXPECT_EQ(read.m_LayerCount, 0u);
    EXPECT_LT(reader.m_Bytes, size_t(1) << 20);
    // A huge stored blob size is not reserved.
    Holder holder;
    dynamic_array<uint8_t> stored;
    const uint32_t size = 0xFFFFFFF0u;
    stored.resize(4);
    std::memcpy(stored.data(), &size, 4);
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    ASSERT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(stored, holder, allocator));
    EXPECT_LT(holder.store.GetAllocator().GetLastBlockCapacity(), size_t(1) << 20);
    // Truncated data reads as zeros: whatever is left is either valid or dropped.
    for (size_t cut : {size_t(8), size_t(40), bytes.size() / 2, bytes.size() - 3})
    {
        dynamic_array<uint8_t> shortBytes;
        shortBytes.assign(bytes.begin(), bytes.begin() + cut);
        const uint32_t original = 3;
        std::memcpy(shortBytes.data(), &original, 4);
        ControllerConstant partial;
        kinemotest::ReadRecord<BinaryReadTransfer>(shortBytes, partial, reader);
        (void)ValidateControllerConstant(partial);
    }
}

TEST(ControllerRuntime, MemoryAndScratchFollowTheConstant)
{
    CountingAllocator allocator;
    ControllerConstant* sample = ctrltest::MakeSampleController(allocator);
    sample->m_DefaultValues->m_IntValues[0] = 4;
    ControllerMemory* memory = CreateControllerMemory(*sample, allocator);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->m_FirstEval, 0);
    EXPECT_FALSE(memory->m_InPlayback);
    ASSERT_EQ(memory->m_LayerCount, 3u);
    EXPECT_FLOAT_EQ(memory->m_LayerWeights[0], 1.0f);
    EXPECT_FLOAT_EQ(memory->m_LayerWeights[1], 0.5f);
    EXPECT_FLOAT_EQ(memory->m_LayerWeights[2], 0.0f);
    EXPECT_EQ(memory->m_Values->m_IntValues[0], 4);
    EXPECT_FLOAT_EQ(memory->m_Values->m_FloatValues[0], 1.0f);
    ASSERT_EQ(memory->m_StateMachineCount, 2u);
    EXPECT_EQ(memory->m_StateMachineMemory[0]->m_MotionSetCount, 2u);
    EXPECT_EQ(memory->m_StateMachineMemory[0]->m_TransitionIndex, -1);
    EXPECT_EQ(memory->m_StateMachineMemory[0]->m_TransitionType, 1u);

    ControllerScratch* scratch = CreateControllerScratch(*sample, allocator);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->stateMachineCount, 2u);
    ASSERT_NE(scratch->parameterFlags, nullptr);
    EXPECT_EQ(scratch->parameterFlags[0] | scratch->parameterFlags[1] | scratch->parameterFlags[2], 0);
    ASSERT_NE(scratch->motionSetWeights, nullptr);
    StateMachineWorkspace* workspace = scratch->stateMachineWorkspaces[0];
    EXPECT_EQ(workspace->leafCapacity, 4u); // the planar tree's four nodes
    EXPECT_EQ(workspace->blendTrees->motionSetCount, 2u);
    EXPECT_EQ(workspace->values, sample->m_Values.Get());
    EXPECT_EQ(workspace->triggerFlags, scratch->parameterFlags);
    EXPECT_EQ(scratch->stateMachineOutputs[1]->currentStateMessage, uint32_t(kStateMessageNone));

    ControllerStepInput* step = CreateControllerStepInput(*sample, allocator);
    EXPECT_EQ(step->stepFactor, 1.0f);
    ASSERT_NE(step->layerEntries, nullptr);
    EXPECT_EQ(step->layerEntries[2].stateID, 0u);

    const size_t allocations = allocator.m_Allocations;
    (void)allocations;
    const size_t frees = allocator.m_Frees;
    DestroyControllerStepInput(step, allocator);
    DestroyControllerScratch(scratch, allocator);
    DestroyControllerMemory(memory, allocator);
    EXPECT_GT(allocator.m_Frees, frees);
    DestroyControllerMemory(nullptr, allocator);
    DestroyControllerScratch(nullptr, allocator);
    DestroyControllerStepInput(nullptr, allocator);
}

TEST(ControllerRuntime, AnEmptyControllerHasNoPerMachineRecords)
{
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    CountingAllocator builder;
    ControllerConstant* empty =
        ctrltest::MakeController({}, {}, ctrltest::MakeValues({{1, kFloatType}, {2, kFloatType}}, builder), builder);
    ControllerMemory* memory = CreateControllerMemory(*empty, allocator);
    EXPECT_TRUE(memory->m_StateMachineMemory.IsNull());
    EXPECT_TRUE(memory->m_LayerWeights.IsNull());
    ControllerScratch* scratch = CreateControllerScratch(*empty, allocator);
    EXPECT_EQ(scratch->stateMachineWorkspaces, nullptr);
    EXPECT_EQ(scratch->motionSetWeights, nullptr);
    EXPECT_EQ(scratch->parameterFlags, nullptr); // floats only
    ControllerStepInput* step = CreateControllerStepInput(*empty, allocator);
    EXPECT_EQ(step->layerEntries, nullptr);
    DestroyControllerStepInput(step, allocator);
    DestroyControllerScratch(scratch, allocator);
    DestroyControllerMemory(memory, allocator);
}

TEST(ControllerRuntime, ConstantCreatorPointsAtTheGivenRecords)
{
    CountingAllocator allocator;
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, allocator), nullptr};
    ValueArrayConstant* values = ctrltest::MakeValues({}, allocator);
    ControllerConstant* constant = CreateControllerConstant(2, layers, 0, nullptr, values, nullptr, allocator);
    ASSERT_EQ(constant->m_LayerCount, 2u);
    EXPECT_EQ(constant->m_LayerArray[0].Get(), layers[0]);
    EXPECT_TRUE(constant->m_LayerArray[1].IsNull());
    EXPECT_TRUE(constant->m_StateMachineArray.IsNull());
    EXPECT_EQ(constant->m_Values.Get(), values);
    EXPECT_TRUE(constant->m_DefaultValues.IsNull());
    const size_t frees = allocator.m_Frees;
    DestroyControllerConstant(constant, allocator);
    EXPECT_EQ(allocator.m_Frees - frees, 2u); // the layer slots and the record
    DestroyControllerConstant(nullptr, allocator);
}

TEST(StateMachineBehaviourRanges, LookupFindsExactKeysInStoredOrder)
{
    StateMachineBehaviourVectorDescription description;
    auto add = [&](uint32_t id, int32_t layer, uint32_t start, uint32_t count) {
        StateKeyRangePair pair;
        pair.first.m_StateID = id;
        pair.first.m_LayerIndex = layer;
        pair.second.m_StartIndex = start;
        pair.second.m_Count = count;
        description.m_StateMachineBehaviourRanges.push_back(pair);
    };
    add(5, -1, 0, 1);
    add(5, 0, 1, 2);
    add(5, 2, 3, 1);
    add(0x80000000u, 0, 4, 2);
    description.m_StateMachineBehaviourIndices = {0, 1, 2, 3, 9, 1};
    struct Case
    {
        uint32_t id;
        int32_t layer;
        uint32_t start, count;
    };
    const Case cases[] = {{5, -1, 0, 1}, {5, 0, 1, 2}, {5, 2, 3, 1}, {5, 1, 0, 0},
                          {0x80000000u, 0, 4, 2}, {0x80000000u, 1, 0, 0}, {6, 0, 0, 0}, {0, -1, 0, 0}};
    for (const Case& c : cases)
    {
        StateKey key;
        key.m_StateID = c.id;
        key.m_LayerIndex = c.layer;
        const StateRange range = FindStateMachineBehaviourRange(description, key);
        EXPECT_EQ(range.m_StartIndex, c.start) << c.id << " " << c.layer;
        EXPECT_EQ(range.m_Count, c.count) << c.id << " " << c.layer;
    }

    // Positions past the behaviour list are skipped, and so is a range past the index list.
    StateKey key;
    key.m_StateID = 0x80000000u;
    key.m_LayerIndex = 0;
    dynamic_array<uint32_t> positions;
    EXPECT_EQ(CollectStateMachineBehaviours(description, key, 4, positions), 1u);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], 1u);
    add(0x90000000u, 0, 5, 100);
    key.m_StateID = 0x90000000u;
    positions.clear();
    EXPECT_EQ(CollectStateMachineBehaviours(description, key, 10, positions), 1u);
    EXPECT_EQ(positions[0], 1u);
    description.m_StateMachineBehaviourRanges.pop_back();

    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(description);
    EXPECT_EQ(bytes.size(), 4u + 4 * 16 + 4 + 6 * 4);
    StateMachineBehaviourVectorDescription read;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
    ASSERT_EQ(read.m_StateMachineBehaviourRanges.size(), 4u);
    EXPECT_EQ(read.m_StateMachineBehaviourRanges[3].first.m_StateID, 0x80000000u);
    EXPECT_EQ(read.m_StateMachineBehaviourIndices[4], 9u);
    TypeTree tree;
    BuildTree(description, tree);
    const int ranges = cliptest::FindNode(tree, "m_StateMachineBehaviourRanges");
    ASSERT_GE(ranges, 0);
    EXPECT_STREQ(tree.GetString(tree.GetNodes()[ranges].m_TypeStrOffset), "map");
    EXPECT_STREQ(tree.GetString(tree.GetNodes()[cliptest::FindNode(tree, "first")].m_TypeStrOffset), "StateKey");
    EXPECT_STREQ(tree.GetString(tree.GetNodes()[cliptest::FindNode(tree, "first") - 1].m_TypeStrOffset), "pair");
    StateMachineBehaviourVectorDescription viaTree;
    ASSERT_TRUE(ReadWithTree(tree, bytes, viaTree));
    EXPECT_EQ(viaTree.m_StateMachineBehaviourRanges.size(), 4u);
    EXPECT_EQ(viaTree.m_StateMachineBehaviourRanges[1].second.m_Count, 2u);
}

} // namespace controllerconstanttests
