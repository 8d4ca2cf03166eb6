#pragma once
// The humanoid rig of the animation core: the human's own skeleton and default pose, its 25 body
// bones with masses and colliders, two hands of 15 finger bones, handles, body proportions and
// twist/stretch settings; their defaults, stream forms and the fixed name tables.
#include <cstdint>
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{
namespace human
{

const int kHumanBoneCount = 25;
const int kHandBoneCount = 15;
const int kFingerCount = 5;
const int kPhalanxCount = 3;
const int kFingerMuscleCount = 4;
const int kBodyMuscleCount = 55;
const int kTDoFCount = 8;
const int kHumanNameCount = kFingerCount + kPhalanxCount + kFingerMuscleCount + kHumanBoneCount + kBodyMuscleCount;

enum HumanBone
{
    kHips = 0,
    kLeftUpperLeg,
    kRightUpperLeg,
    kLeftLowerLeg,
    kRightLowerLeg,
    kLeftFoot,
    kRightFoot,
    kSpine,
    kChest,
    kUpperChest,
    kNeck,
    kHead,
    kLeftShoulder,
    kRightShoulder,
    kLeftUpperArm,
    kRightUpperArm,
    kLeftLowerArm,
    kRightLowerArm,
    kLeftHand,
    kRightHand,
    kLeftToes,
    kRightToes,
    kLeftEye,
    kRightEye,
    kJaw
};

struct Hand
{
    Hand();
    int32_t m_HandBoneIndex[kHandBoneCount];
    static const char* GetTypeString() { return "Hand"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferStaticVector(transfer, m_HandBoneIndex, "m_HandBoneIndex");
    }
};

struct alignas(16) Handle
{
    math::xform m_X = math::IdentityXform();
    uint32_t m_ParentHumanIndex = 0xFFFFFFFFu;
    uint32_t m_ID = 0xFFFFFFFFu;
    static constexpr uint64_t kStreamSize = 48;
    static const char* GetTypeString() { return "Handle"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_X);
        TRANSFER(m_ParentHumanIndex);
        TRANSFER(m_ID);
    }
};

struct alignas(16) Collider
{
    math::xform m_X = math::IdentityXform();
    uint32_t m_Type = 1;
    uint32_t m_XMotionType = 0;
    uint32_t m_YMotionType = 0;
    uint32_t m_ZMotionType = 0;
    float m_MinLimitX = 0.0f;
    float m_MaxLimitX = 0.0f;
    float m_MaxLimitY = 0.0f;
    float m_MaxLimitZ = 0.0f;
    static constexpr uint64_t kStreamSize = 72;
    static const char* GetTypeString() { return "Collider"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_X);
        TRANSFER(m_Type);
        TRANSFER(m_XMotionType);
        TRANSFER(m_YMotionType);
        TRANSFER(m_ZMotionType);
        TRANSFER(m_MinLimitX);
        TRANSFER(m_MaxLimitX);
        TRANSFER(m_MaxLimitY);
        TRANSFER(m_MaxLimitZ);
    }
};

struct alignas(16) Human
{
    Human();

    math::xform m_RootX;
    OffsetPtr<skeleton::Skeleton> m_Skeleton;
    OffsetPtr<skeleton::SkeletonPose> m_SkeletonPose;
    OffsetPtr<Hand> m_LeftHand;
    OffsetPtr<Hand> m_RightHand;
    uint32_t m_HandlesCount;
    OffsetPtr<Handle> m_Handles;
    uint32_t m_ColliderCount;
    OffsetPtr<Collider> m_ColliderArray;
    int32_t m_HumanBoneIndex[kHumanBoneCount];
    float m_HumanBoneMass[kHumanBoneCount];
    int32_t m_ColliderIndex[kHumanBoneCount];
    float m_Scale;
    float m_ArmTwist;
    float m_ForeArmTwist;
    float m_UpperLegTwist;
    float m_LegTwist;
    float m_ArmStretch;
    float m_LegStretch;
    float m_FeetSpacing;
    bool m_HasLeftHand;
    bool m_HasRightHand;
    bool m_HasTDoF;

    static const char* GetTypeString() { return "Human"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};

// Version-1 humans had 24 body bones: "UpperChest" came in at slot 9.
void InsertUpperChestSlot(Human& human);

// Reads a stored bone index list and reports how many entries it held (after the clamp), so
// the version upgrade can tell old 24-bone lists from full ones.
struct CountedBoneIndexRef
{
    int32_t* entries;
    int32_t stored;
};

template <typename TransferFunction> void Human::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_RootX);
    TRANSFER(m_Skeleton);
    TRANSFER(m_SkeletonPose);
    TRANSFER(m_LeftHand);
    TRANSFER(m_RightHand);
    TransferBlobArray(transfer, m_Handles, m_HandlesCount, "m_Handles");
    TransferBlobArray(transfer, m_ColliderArray, m_ColliderCount, "m_ColliderArray");
    int32_t storedBoneIndices = -1;
    if constexpr (
        requires { transfer.GetActiveNode(); } && requires { transfer.IsVersionAtMost(1); } &&
        !requires { transfer.GetCachedWriter(); })
    {
        if (transfer.IsReading())
        {
            CountedBoneIndexRef ref{m_HumanBoneIndex, -1};
            transfer.Transfer(ref, "m_HumanBoneIndex");
            storedBoneIndices = ref.stored;
        }
        else
            TransferStaticVector(transfer, m_HumanBoneIndex, "m_HumanBoneIndex");
    }
    else
        TransferStaticVector(transfer, m_HumanBoneIndex, "m_HumanBoneIndex");
    TransferStaticVector(transfer, m_HumanBoneMass, "m_HumanBoneMass");
    TransferStaticVector(transfer, m_ColliderIndex, "m_ColliderIndex");
    TRANSFER(m_Scale);
    TRANSFER(m_ArmTwist);
    TRANSFER(m_ForeArmTwist);
    TRANSFER(m_UpperLegTwist);
    TRANSFER(m_LegTwist);
    TRANSFER(m_ArmStretch);
    TRANSFER(m_LegStretch);
    TRANSFER(m_FeetSpacing);
    TRANSFER(m_HasLeftHand);
    TRANSFER(m_HasRightHand);
    TRANSFER(m_HasTDoF);
    transfer.Align();
    if (transfer.IsVersionAtMost(1) && storedBoneIndices >= 0 && storedBoneIndices <= kHumanBoneCount - 1)
        InsertUpperChestSlot(*this);
}

// Defaults of a new human (masses from the table, normalised by its sum 82.5), hand and pose.
void InitHuman(Human& human);
void InitHand(Hand& hand);

// Name tables; the index is not checked (callers stay in range).
const char* FingerName(uint32_t index);       // 0-4
const char* PhalanxName(uint32_t index);      // 0-2
const char* FingerMuscleName(uint32_t index); // 0-3
const char* HumanBoneName(uint32_t index);    // 0-24
const char* BodyMuscleName(uint32_t index);   // 0-54
// The five lists in one table: fingers, phalanges, finger muscles, bones, body muscles.
const char* const* HumanNameTable();

// Human bone of translation value 0-7; -1 for any other index.
int32_t TDoFBoneIndex(int32_t index);
// The bone in whose frame translation value 0-7 moves its bone; -1 for any other index.
int32_t TDoFReferenceBoneIndex(int32_t index);

// The rig has what the human passes read: its skeleton and pose valid and of one size, every
// body and hand bone index -1 or a node, the hips (a child of node 0), spine, head and the
// twelve limb bones present, the limb bones, the head, present eyes and the reference bones of
// translation values with axes, declared hands present, and present masses summing above 0.
// A human that fails is not evaluated: the passes below leave their outputs alone.
bool IsCompleteHuman(const Human& human);

// `m_Length` of the foot's axes (left when `left` is non-zero); 0 for an absent foot or one
// without axes.
float GetFootBottomHeight(const Human& human, int left);

} // namespace human
} // namespace kinemo

template <> struct SerializeTraits<kinemo::human::CountedBoneIndexRef>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "staticvector"; }
    template <typename TransferFunction>
    static void Transfer(kinemo::human::CountedBoneIndexRef& data, TransferFunction& transfer)
    {
        int32_t count = 0;
        if (!transfer.BeginArrayTransfer("Array", "Array", count))
            return;
        const int32_t kept =
            count < 0 ? 0 : (count < kinemo::human::kHumanBoneCount ? count : kinemo::human::kHumanBoneCount);
        for (int32_t i = 0; i < kept; ++i)
            transfer.Transfer(data.entries[i], "data");
        transfer.EndArrayTransfer();
        data.stored = kept;
    }
};
