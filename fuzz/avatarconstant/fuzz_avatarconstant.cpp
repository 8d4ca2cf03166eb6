// Input: one selector byte (bit 1: byte-swapped reader, bit 2: type-tree reader, bits 3-4: the
// stored version 1-3 the type tree claims), then the serialized avatar constant. A constant that
// validates is run through the avatar steps; a human one also through look-at and goal IK and
// the limb twists. Nothing may read outside the storage the reader made.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/AvatarMotion.h"
#include "engine/animation/kinemo/AvatarRuntime.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzavatarconstant
{
class TrackingAllocator : public kinemo::memory::Allocator
{
public:
    ~TrackingAllocator() override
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
    dynamic_array<void*> m_Blocks;
};

// The constant as a given stored version describes it.
struct VersionedAvatar
{
    kinemo::AvatarConstant* constant;
    int version;
    static const char* GetTypeString() { return "AvatarConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constant->Transfer(transfer);
        transfer.SetVersion(version);
    }
};

// The type tree each stored version describes, built once for every input that claims it
// (held for the process: nothing is torn down at exit).
const TypeTree& TreeOfVersion(int version)
{
    static TypeTree* const trees = [] {
        TypeTree* built = new TypeTree[3];
        for (int v = 1; v <= 3; ++v)
        {
            kinemo::AvatarConstant layout;
            VersionedAvatar described{&layout, v};
            TypeTreeBuildTransfer build(0, built[v - 1], &described, int32_t(sizeof(layout)));
            build.Transfer(described, "Base");
        }
        return built;
    }();
    return trees[version - 1];
}

bool Read(dynamic_array<uint8_t>& bytes, kinemo::AvatarConstant& constant, TrackingAllocator& allocator,
          uint8_t selector)
{
    MemoryCacheReader cacher(bytes);
    bool ok;
    if (selector & 4)
    {
        const int version = 1 + ((selector >> 3) & 3) % 3;
        const TypeTree& tree = TreeOfVersion(version);
        TypeTreeReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.InitRead(tree.Root(), 0, bytes.size(), (selector & 2) ? kSwapEndianess : 0u);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(constant, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else if (selector & 2)
    {
        SwappedBinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(constant, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(constant, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    return ok;
}

void Exercise(kinemo::AvatarConstant& constant, TrackingAllocator& allocator)
{
    using namespace kinemo;
    const AvatarConstantCheck check = ValidateAvatarConstant(constant);
    if (check == AvatarConstantCheck::kInvalid)
        return;
    if (check == AvatarConstantCheck::kGeneric)
        DropAvatarHuman(constant);
    const bool humanoid = check == AvatarConstantCheck::kHuman;
    AvatarFrameInput* input = CreateAvatarFrameInput(&constant, allocator);
    AvatarMemory* memory = CreateAvatarMemory(&constant, allocator);
    AvatarEvalOutput* output = CreateAvatarEvalOutput(&constant, allocator);
    AvatarScratch* scratch = CreateAvatarScratch(&constant, humanoid, allocator);
    if (input == nullptr || memory == nullptr || output == nullptr || scratch == nullptr)
        return;
    CreateAvatarScratchValues(*scratch, true, nullptr, allocator);
    if (scratch->motion == nullptr)
        return;
    input->deltaTime = 0.1f;
    input->feetGoals = 1;
    input->stabilizeFeet = 1;
    scratch->motion->deltaTime = 0.1f;
    scratch->motion->velocity = math::float4{0.1f, 0, 1.0f, 0};
    scratch->motion->leftFootDeltaX.t = math::float3{0, 0, 0.05f, 0};
    for (int frame = 0; frame < 2; ++frame)
    {
        ApplyRootMotion(constant, *input, *memory, *output, *scratch);
        if (humanoid && scratch->humanPose != nullptr)
        {
            HumanPose& pose = *scratch->humanPose;
            for (int i = 0; i < kHumanDoFCount; ++i)
                pose.m_DoFArray[i] = 0.4f * std::sin(float(i + frame));
            RetargetHumanPose(constant, *input, *scratch, *memory, *output, frame == 0);
            pose.m_LookAtPosition = math::float3{0.3f, 1.6f, 2.0f, 0};
            pose.m_LookAtWeight = math::float4{0.3f, 1, 1, 1};
            for (int g = 0; g < kHumanGoalCount; ++g)
            {
                pose.m_GoalArray[g].m_WeightR = 1.0f;
                pose.m_GoalArray[g].m_HintWeightT = 0.5f;
            }
            SolveGoals(constant, *scratch, *memory, *output, true);
            WriteAvatarSkeletonPose(constant, *scratch, *memory, *output);
        }
        IntegrateMotion(constant, *scratch, memory->m_AvatarX);
        UpdateFirstEvaluation(*memory, input->deltaTime);
    }
}
} // namespace fuzzavatarconstant

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    fuzzavatarconstant::TrackingAllocator allocator;
    kinemo::AvatarConstant constant;
    if (fuzzavatarconstant::Read(bytes, constant, allocator, data[0]))
        fuzzavatarconstant::Exercise(constant, allocator);
    return 0;
}
