#pragma once
// The keyed-animation asset: curves per transform path (quaternion and Euler rotations,
// positions, scales), float and object-reference property curves, events, frame rate, wrap
// mode and bounds, and for clips the animator plays the runtime muscle clip with its binding
// table. Every change is announced to the clip's users ("OnDidModifyMotion") and to the legacy
// animation states that play it (through the legacy hook).
#include <cstdint>
#include <utility>
#include "engine/animation/AnimationClipBindingConstant.h"
#include "engine/animation/AnimationClipCurves.h"
#include "engine/animation/AnimationEvent.h"
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/module/Motion.h"
#include "engine/core/geometry/AABB.h"

namespace kinemo
{
struct ClipMuscleConstant;
}
class AnimationClip;

// A node of the intrusive circular list of legacy states that play a clip; the states own
// their nodes. A node that is in no list has null links.
class ClipStateListNode
{
public:
    ClipStateListNode() : m_Prev(nullptr), m_Next(nullptr) {}
    ~ClipStateListNode() { Unlink(); }
    ClipStateListNode(const ClipStateListNode&) = delete;
    ClipStateListNode& operator=(const ClipStateListNode&) = delete;

    bool IsInList() const { return m_Next != nullptr; }
    void Unlink();
    // Links this node in front of `position` (the list head: at the end of the list).
    void InsertBefore(ClipStateListNode& position);
    ClipStateListNode* GetNext() const { return m_Next; }

private:
    friend class ClipStateList;
    ClipStateListNode* m_Prev;
    ClipStateListNode* m_Next;
};

class ClipStateList
{
public:
    ClipStateList() { MakeEmpty(); }
    ~ClipStateList() { Clear(); }
    ClipStateList(const ClipStateList&) = delete;
    ClipStateList& operator=(const ClipStateList&) = delete;

    bool empty() const { return m_Head.m_Next == &m_Head; }
    size_t size() const;
    void push_back(ClipStateListNode& node) { node.InsertBefore(m_Head); }
    // Unlinks every node (their links cleared) and leaves the head pointing to itself.
    void Clear();
    ClipStateListNode* begin() const { return m_Head.m_Next; }
    const ClipStateListNode* end() const { return &m_Head; }

private:
    void MakeEmpty()
    {
        m_Head.m_Prev = &m_Head;
        m_Head.m_Next = &m_Head;
    }
    ClipStateListNode m_Head;
};

// Filled by the legacy animation module with its clip-change handler; called with (clip or
// null, the clip's state list). Empty while that module is not running.
typedef void (*AnimationClipLegacyHook)(AnimationClip* clip, ClipStateList& states);
void SetAnimationClipLegacyHook(AnimationClipLegacyHook hook);
AnimationClipLegacyHook GetAnimationClipLegacyHook();

// The human curve slot whose name has this CRC-32, or -1. Filled by the humanoid core; until
// then no name is a human curve.
typedef int (*FindHumanCurveFunction)(uint32_t nameCRC);
void SetFindHumanCurveFunction(FindHumanCurveFunction function);

class AnimationClip : public Motion
{
public:
    typedef dynamic_array<QuaternionCurve> QuaternionCurves;
    typedef dynamic_array<Vector3Curve> Vector3Curves;
    typedef dynamic_array<FloatCurve> FloatCurves;
    typedef dynamic_array<PPtrCurve> PPtrCurves;
    typedef dynamic_array<AnimationEvent> Events;
    typedef std::pair<float, float> Range;

    explicit AnimationClip(MemLabelId label);
    ~AnimationClip() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void SetName(const char* name) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    float GetAverageDuration() override;
    float GetAverageAngularSpeed() override;
    Vector3f GetAverageSpeed() override;
    float GetApparentSpeed() override;
    bool IsHumanMotion() override;
    bool IsLooping() override;
    bool IsLegacy() override { return m_Legacy; }
    // A new array (label DynamicArray) holding this clip's instance id.
    virtual dynamic_array<int32_t> CollectAnimationClips();

    Range GetRange();
    // The stop of the range.
    float GetLength() { return GetRange().second; }
    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate);
    void SetLegacy(bool legacy) { m_Legacy = legacy; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }
    bool IsCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    bool GetUseHighQualityCurve() const { return m_UseHighQualityCurve; }
    void SetUseHighQualityCurve(bool value) { m_UseHighQualityCurve = value; }

    bool IsEmpty() const;
    bool HasMuscleClip() const { return m_MuscleClip != nullptr && m_MuscleClipSize != 0; }
    kinemo::ClipMuscleConstant* GetRuntimeMuscleClip() const { return HasMuscleClip() ? m_MuscleClip : nullptr; }
    // The attached constant whatever its size (the stored form attaches a default one).
    kinemo::ClipMuscleConstant* GetMuscleClipPointer() const { return m_MuscleClip; }
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    // Attaches a constant placed in this clip's allocator, with its byte size.
    void SetMuscleClip(kinemo::ClipMuscleConstant* constant, uint32_t size);
    kinemo::memory::ChainedAllocator& GetClipAllocator() { return m_ClipAllocator; }
    AnimationClipBindingConstant& GetBindingConstant() { return m_ClipBindingConstant; }

    void EnsureQuaternionContinuity();
    // The one change announcement: optionally drops the runtime data, tells the users,
    // forgets the cached range and calls the legacy hook.
    void ClipWasModified(bool cleanupRuntimeData);

    void CompressRotationCurves(dynamic_array<CompressedAnimationCurve>& out);
    // A damaged compressed curve is dropped with an error; the others load.
    void DecompressRotationCurves(const dynamic_array<CompressedAnimationCurve>& in);

    // Inserts an event before the first one at or after its time.
    void AddEvent(const AnimationEvent& event);
    // Replaces every event (sorted by time); the argument may be the clip's own array.
    void SetEvents(const AnimationEvent* events, size_t count);
    const Events& GetEvents() const { return m_Events; }
    // Moves on whenever any clip's events may have changed (added, replaced, loaded) or a clip
    // playable took a clip that has events: a walk that found no events may keep that answer
    // while the number stays the same.
    static uint32_t GetEventEpoch();
    static void AdvanceEventEpoch();

    // Script editing of legacy clips (engine/animation/legacy/ClipCurveEditing.cpp): assigns
    // `curve` to a property of the object at `path`, or removes it when `curve` is null.
    void SetCurve(const core::string& path, const Type* klass, int32_t script, const core::string& property,
                  const AnimationCurve* curve, bool notify);
    // Empties every curve list (events stay) and announces the change.
    void ClearCurves();

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetEulerCurves() { return m_EulerCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    PPtrCurves& GetPPtrCurves() { return m_PPtrCurves; }
    ClipStateList& GetLegacyStates() { return m_LegacyStates; }

    // The two stored field names of older data.
    static void RegisterFieldRenames();

    template <typename TransferFunction>
    void TransferClip(TransferFunction& transfer);

private:
    void ResetCachedRange();
    // Events read from outside data: those at a time that is not finite are dropped (they would
    // fire on every update), the rest put in time order (equal times keep their order).
    void RepairStoredEvents();
    void CallLegacyHook(AnimationClip* clip);
    void AnnounceEventChange(float stopBefore);
    // Drops the muscle clip, its memory and the binding table.
    void ClearRuntimeData();
    template <typename TransferFunction>
    void TransferRotationCurves(TransferFunction& transfer);
    template <typename TransferFunction>
    void TransferMuscleClip(TransferFunction& transfer);
    void RenameMotionCurvesToRoot();

    kinemo::memory::ChainedAllocator m_ClipAllocator;
    ClipStateList m_LegacyStates;
    float m_SampleRate;
    bool m_Compressed;
    bool m_UseHighQualityCurve;
    int32_t m_WrapMode;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_EulerCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    PPtrCurves m_PPtrCurves;
    Events m_Events;
    bool m_Legacy;
    kinemo::ClipMuscleConstant* m_MuscleClip;
    uint32_t m_MuscleClipSize;
    AnimationClipBindingConstant m_ClipBindingConstant;
    Range m_CachedRange;
    AABB m_Bounds;
};

// The animator's override controller keeps {base clip, override clip} pairs.
struct ClipOverridePair
{
    PPtr<AnimationClip> originalClip;
    PPtr<AnimationClip> overrideClip;

    PPtr<AnimationClip> GetOverrideClip() const { return overrideClip; }
    // The override clip when it resolves to a live clip, else the base clip.
    PPtr<AnimationClip> GetEffectiveClip() const;
};
