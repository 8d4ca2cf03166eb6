// Input: one selector byte (bit 0: value records instead of a skeleton, bit 1: byte-swapped
// reader, bit 2: type-tree reader), then the serialized record. What passes the reader and the
// skeleton check is evaluated; nothing may read past the storage the reader made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzanimcore
{
// Keeps every block and frees them all at the end, as a chained allocator would.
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

struct AvatarLike
{
    kinemo::OffsetPtr<kinemo::skeleton::Skeleton> m_AvatarSkeleton;
    kinemo::OffsetPtr<kinemo::skeleton::SkeletonPose> m_AvatarSkeletonPose;
    static const char* GetTypeString() { return "AvatarLike"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_AvatarSkeleton);
        TRANSFER(m_AvatarSkeletonPose);
    }
};

struct ValuesLike
{
    kinemo::OffsetPtr<kinemo::ValueArrayConstant> m_Values;
    kinemo::OffsetPtr<kinemo::ValueArray> m_DefaultValues;
    static const char* GetTypeString() { return "ValuesLike"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Values);
        TRANSFER(m_DefaultValues);
    }
};

template <typename T>
bool Read(dynamic_array<uint8_t>& bytes, T& record, TrackingAllocator& allocator, uint8_t selector)
{
    MemoryCacheReader cacher(bytes);
    bool ok;
    if (selector & 4)
    {
        TypeTree tree;
        {
            T layout;
            TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(T)));
            build.Transfer(layout, "Base");
        }
        TypeTreeReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.InitRead(tree.Root(), 0, bytes.size(), (selector & 2) ? kSwapEndianess : 0u);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(record, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else if (selector & 2)
    {
        SwappedBinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(record, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(record, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    return ok;
}

void ExerciseSkeleton(AvatarLike& avatar, TrackingAllocator& allocator)
{
    using namespace kinemo::skeleton;
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.Get();
    const SkeletonPose* pose = avatar.m_AvatarSkeletonPose.Get();
    if (skeleton == nullptr || pose == nullptr || !ValidateSkeleton(*skeleton, pose))
        return;
    SkeletonPose* global = CreateSkeletonPose(*skeleton, allocator);
    SkeletonPose* local = CreateSkeletonPose(*skeleton, allocator);
    SkeletonPoseComputeGlobal(*skeleton, *pose, *global);
    SkeletonMatrixPose* matrices = CreateSkeletonMatrixPose(*skeleton, allocator);
    SkeletonMatrixPose* globalMatrices = CreateSkeletonMatrixPose(*skeleton, allocator);
    SkeletonPoseToMatrices(*pose, *matrices);
    SkeletonMatrixPoseComputeGlobal(*skeleton, *matrices, *globalMatrices);
    if (skeleton->m_Count != 0)
    {
        int32_t last = int32_t(skeleton->m_Count - 1);
        SkeletonPoseComputeLocalChain(*skeleton, *global, *local, last, 0);
        SkeletonPoseComputeGlobalChain(*skeleton, *local, *global, last, 0);
        SkeletonPoseComputeGlobalRotationChain(*skeleton, *local, *global, last, 0);
        SkeletonPoseComputeLocalRotationChain(*skeleton, *global, *local, last, 0);
        SkeletonPoseGlobalRotationWithScaleSigns(*skeleton, *pose, last);
        dynamic_array<int32_t> map(kMemAnimation);
        map.resize_initialized(skeleton->m_Count, 0);
        dynamic_array<int32_t> inverse(kMemAnimation);
        inverse.resize_initialized(skeleton->m_Count, 0);
        BuildSkeletonIndexMap(map.data(), *skeleton, *skeleton);
        InvertSkeletonIndexMap(inverse.data(), map.data(), *skeleton, *skeleton);
    }
}

void ExerciseValues(ValuesLike& values, TrackingAllocator& allocator)
{
    using namespace kinemo;
    const ValueArrayConstant* constant = values.m_Values.Get();
    if (constant == nullptr)
        return;
    FindValueIndex(constant, 0);
    ValueArray* a = CreateValueArray(constant, allocator);
    ValueArray* out = CreateValueArray(constant, allocator);
    ValueArrayMask* mask = CreateValueArrayMask(constant, allocator);
    ValueArrayMask* written = CreateValueArrayMask(constant, allocator);
    ValueArrayWeight* weights = CreateValueArrayWeight(constant, allocator);
    if (a == nullptr || out == nullptr || mask == nullptr || written == nullptr || weights == nullptr)
        return;
    // The stored defaults may have any shape: only copies bounded by both counts touch them.
    if (values.m_DefaultValues.Get() != nullptr)
        ValueArrayCopy(*values.m_DefaultValues.Get(), *a);
    ValueArrayMaskFill(*mask, true);
    ValueArrayAccumulate(*a, *mask, *out, *written, *weights, 0.5f);
    ValueArrayAccumulate(*a, *mask, *out, *written, *weights, 0.25f);
    ValueArrayFinishAccumulate(a, *mask, *weights, *out);
    ValueArrayLayerBlend(*a, *a, *mask, true, *out, *written, 0.5f);
    ValueArraySubtract(*a, *mask, *out);
    ValueArrayAddDelta(*a, *a, *mask, *out, 0.5f);
    dynamic_array<int32_t> map(kMemAnimation);
    map.resize_initialized(constant->m_Count, 0);
    for (uint32_t i = 0; i < constant->m_Count; ++i)
        map[i] = int32_t(i);
    ValueArrayCopyByMap(*constant, *a, *constant, *out, map.data());
}
} // namespace fuzzanimcore

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    fuzzanimcore::TrackingAllocator allocator;
    if (data[0] & 1)
    {
        fuzzanimcore::ValuesLike values;
        if (fuzzanimcore::Read(bytes, values, allocator, data[0]))
            fuzzanimcore::ExerciseValues(values, allocator);
    }
    else
    {
        fuzzanimcore::AvatarLike avatar;
        if (fuzzanimcore::Read(bytes, avatar, allocator, data[0]))
            fuzzanimcore::ExerciseSkeleton(avatar, allocator);
    }
    return 0;
}
