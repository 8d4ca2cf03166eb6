// The clip's stored form (version 6): name, flags, the curve arrays (rotations stored
// compressed or not), rate, wrap mode, bounds, the muscle clip with its size, the binding
// table and the events, with the conversions of older stored versions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace cliptransfer_detail
{
const uint32_t kClipArrayFlags = 1;
const uint32_t kCompressionFlags = 16;
const uint32_t kValueNodeFlags = 0x200000;
// Set by whoever creates the transfer: a compressed clip's rotation curves are not stored.
const uint32_t kOmitCompressedCurvesOption = 0x2000000;

template <typename TransferFunction>
constexpr bool kIsBinaryRead = std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                               std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;
template <typename TransferFunction>
constexpr bool kIsTreeRead = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
template <typename TransferFunction>
constexpr bool kIsTreeBuild = std::is_same_v<TransferFunction, TypeTreeBuildTransfer>;
template <typename TransferFunction>
constexpr bool kIsRemap = std::is_same_v<TransferFunction, PPtrRemapTransfer>;

struct StoredBoundsVector
{
    float x, y, z;
    static const char* GetTypeString() { return "Vector3f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueNodeFlags);
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(z);
    }
};

struct StoredBounds
{
    StoredBoundsVector m_Center;
    StoredBoundsVector m_Extent;
    static const char* GetTypeString() { return "AABB"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Center);
        TRANSFER(m_Extent);
    }
};

// Attribute names of the root curves before they were named after the root.
const char* const kMotionToRootNames[][2] = {
    {"MotionT.x", "RootT.x"}, {"MotionT.y", "RootT.y"}, {"MotionT.z", "RootT.z"}, {"MotionQ.x", "RootQ.x"},
    {"MotionQ.y", "RootQ.y"}, {"MotionQ.z", "RootQ.z"}, {"MotionQ.w", "RootQ.w"},
};

// Bytes of the stored data from the reader's position on (an upper bound for the type-tree
// reader, which reads at stored positions).
template <typename TransferFunction>
uint64_t RemainingBytes(TransferFunction& transfer)
{
    CachedReader& reader = transfer.GetCachedReader();
    size_t position;
    if constexpr (kIsTreeRead<TransferFunction>)
        position = transfer.GetActivePosition();
    else
        position = reader.GetPosition();
    const size_t end = reader.GetRangeEnd();
    return end > position ? uint64_t(end - position) : 0;
}
} // namespace cliptransfer_detail

void AnimationClip::RenameMotionCurvesToRoot()
{
    for (FloatCurve& c : m_FloatCurves)
    {
        if (c.classID != &TypeStorage::Animator)
            continue;
        for (const auto& names : cliptransfer_detail::kMotionToRootNames)
            if (std::strcmp(c.attribute.c_str(), names[0]) == 0)
            {
                c.attribute = names[1];
                break;
            }
    }
}

template <typename TransferFunction>
void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    using namespace cliptransfer_detail;
    const bool omitCompressed = m_Compressed && (transfer.GetFlags() & kOmitCompressedCurvesOption) != 0;
    if constexpr (kIsRemap<TransferFunction>)
        return;
    else if constexpr (kIsTreeBuild<TransferFunction>)
    {
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kClipArrayFlags);
        if (!omitCompressed)
        {
            dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kClipArrayFlags);
        }
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWriteTransfer>)
    {
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        if (!m_Compressed)
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kClipArrayFlags);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kClipArrayFlags);
        }
        else
        {
            QuaternionCurves none(kMemTempAlloc);
            transfer.Transfer(none, "m_RotationCurves", kClipArrayFlags);
            if (!omitCompressed)
            {
                CompressRotationCurves(compressed);
                transfer.Transfer(compressed, "m_CompressedRotationCurves", kClipArrayFlags);
            }
        }
    }
    else
    {
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        if (!m_Compressed)
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kClipArrayFlags);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kClipArrayFlags);
        }
        else
        {
            QuaternionCurves dropped(kMemTempAlloc);
            transfer.Transfer(dropped, "m_RotationCurves", kClipArrayFlags);
            if (!omitCompressed)
            {
                transfer.Transfer(compressed, "m_CompressedRotationCurves", kClipArrayFlags);
                if (transfer.DidReadLastProperty())
                    DecompressRotationCurves(compressed);
            }
        }
    }
}

template <typename TransferFunction>
void AnimationClip::TransferMuscleClip(TransferFunction& transfer)
{
    using namespace cliptransfer_detail;
    void* savedUserData = transfer.GetUserData();
    transfer.SetUserData(static_cast<kinemo::memory::Allocator*>(&m_ClipAllocator));
    transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
    if constexpr (kIsTreeBuild<TransferFunction>)
    {
        kinemo::ClipMuscleConstant described;
        transfer.Transfer(described, "m_MuscleClip");
    }
    else
    {
        if (m_MuscleClip == nullptr)
        {
            uint64_t reserve = m_MuscleClipSize;
            // A stored size larger than the data that is left is damage: reads then take
            // ordinary blocks instead of one block of that size.
            if constexpr (kIsBinaryRead<TransferFunction> || kIsTreeRead<TransferFunction>)
                if (reserve > RemainingBytes(transfer))
                    reserve = 0;
            m_ClipAllocator.Reserve(size_t(reserve));
            void* memory = m_ClipAllocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16);
            if (memory != nullptr)
                m_MuscleClip = new (memory) kinemo::ClipMuscleConstant();
        }
        if (m_MuscleClip != nullptr)
            transfer.Transfer(*m_MuscleClip, "m_MuscleClip");
        if constexpr (kIsBinaryRead<TransferFunction> || kIsTreeRead<TransferFunction>)
        {
            if (m_MuscleClip != nullptr && !kinemo::ValidateMuscleClip(*m_MuscleClip))
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                    "Animation clip '%s' has a damaged muscle clip; it plays as an empty clip",
                                    GetName());
                m_MuscleClip = nullptr;
                m_MuscleClipSize = 0;
                m_ClipAllocator.Reset();
            }
        }
    }
    transfer.SetUserData(savedUserData);
}

template <typename TransferFunction>
void AnimationClip::TransferClip(TransferFunction& transfer)
{
    using namespace cliptransfer_detail;
    NamedObject::Transfer(transfer);
    transfer.SetVersion(6);
    if constexpr (kIsRemap<TransferFunction>)
    {
        // Only the fields that hold object references, in stored order.
        transfer.Transfer(m_FloatCurves, "m_FloatCurves", kClipArrayFlags);
        transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", kClipArrayFlags);
        transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
        transfer.Transfer(m_Events, "m_Events", kClipArrayFlags);
        return;
    }
    else
    {
        transfer.Transfer(m_Legacy, "m_Legacy");
        transfer.Transfer(m_Compressed, "m_Compressed", kCompressionFlags);
        transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve", kCompressionFlags);
        transfer.Align();
        TransferRotationCurves(transfer);
        transfer.Transfer(m_EulerCurves, "m_EulerCurves", kClipArrayFlags);
        transfer.Transfer(m_PositionCurves, "m_PositionCurves", kClipArrayFlags);
        transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kClipArrayFlags);
        transfer.Transfer(m_FloatCurves, "m_FloatCurves", kClipArrayFlags);
        transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", kClipArrayFlags);
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        // A stored rate of 0 or NaN would make every frame length infinite: the setter's floor.
        if (transfer.IsReading() && !(m_SampleRate >= 1e-5f))
            m_SampleRate = 60.0f;
        transfer.Transfer(m_WrapMode, "m_WrapMode");
        StoredBounds bounds{{m_Bounds.center.x, m_Bounds.center.y, m_Bounds.center.z},
                            {m_Bounds.extent.x, m_Bounds.extent.y, m_Bounds.extent.z}};
        transfer.Transfer(bounds, "m_Bounds");
        if (transfer.IsReading())
            m_Bounds = AABB(Vector3f(bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z),
                            Vector3f(bounds.m_Extent.x, bounds.m_Extent.y, bounds.m_Extent.z));
        if constexpr (kIsTreeRead<TransferFunction>)
        {
            if (transfer.IsVersionAtMost(4) && !IsHumanMotion())
                RenameMotionCurvesToRoot();
            if (transfer.IsVersionAtMost(5))
            {
                int32_t animationType = 1;
                transfer.Transfer(animationType, "m_AnimationType");
                m_Legacy = animationType == 1;
            }
        }
        TransferMuscleClip(transfer);
        transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
        transfer.Transfer(m_Events, "m_Events", kClipArrayFlags);
        if (transfer.IsReading())
            RepairStoredEvents();
    }
}

void AnimationClip::RepairStoredEvents()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Events.size(); ++i)
    {
        if (!std::isfinite(m_Events[i].time))
            continue;
        if (kept != i)
            m_Events[kept] = m_Events[i];
        ++kept;
    }
    if (kept != m_Events.size())
        m_Events.erase(m_Events.begin() + kept, m_Events.end());
    const auto earlier = [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; };
    if (!std::is_sorted(m_Events.begin(), m_Events.end(), earlier))
        std::stable_sort(m_Events.begin(), m_Events.end(), earlier);
}

void AnimationClip::Transfer(BinaryWriteTransfer& transfer)
{
    TransferClip(transfer);
}
void AnimationClip::Transfer(BinaryReadTransfer& transfer)
{
    TransferClip(transfer);
    AdvanceEventEpoch();
}
void AnimationClip::Transfer(PPtrRemapTransfer& transfer)
{
    TransferClip(transfer);
}
void AnimationClip::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferClip(transfer);
}
void AnimationClip::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferClip(transfer);
    AdvanceEventEpoch();
}
void AnimationClip::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferClip(transfer);
    AdvanceEventEpoch();
}
