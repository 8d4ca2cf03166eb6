#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include <cmath>

namespace kinemo
{
namespace human
{
namespace
{
const float kDefaultBoneMass[kHumanBoneCount] = {12.0f, 10.0f, 10.0f, 4.0f, 4.0f, 0.8f, 0.8f, 2.5f, 12.0f,
                                                 12.0f, 1.0f,  4.0f,  0.5f, 0.5f, 2.0f, 2.0f, 1.5f, 1.5f,
                                                 0.5f,  0.5f,  0.2f,  0.2f, 0.0f, 0.0f, 0.0f};
const float kDefaultBoneMassSum = 82.5f;

const int32_t kTDoFBones[kTDoFCount] = {kSpine,        kChest,         kUpperChest,   kNeck,
                                        kLeftUpperLeg, kRightUpperLeg, kLeftShoulder, kRightShoulder};
// Reference bone of each translation value: its offsets are measured in this bone's frame.
const int32_t kTDoFReferenceBones[kTDoFCount] = {kHips, kSpine, kChest,      kUpperChest,
                                                 kHips, kHips,  kUpperChest, kUpperChest};

const char* const kHumanNames[kHumanNameCount] = {
    // fingers
    "Thumb", "Index", "Middle", "Ring", "Little",
    // phalanges
    "Proximal", "Intermediate", "Distal",
    // finger muscles
    "1 Stretched", "Spread", "2 Stretched", "3 Stretched",
    // body bones
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine", "Chest",
    "UpperChest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
    "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw",
    // body muscles
    "Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "UpperChest Front-Back", "UpperChest Left-Right", "UpperChest Twist Left-Right",
    "Neck Nod Down-Up", "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up", "Head Tilt Left-Right",
    "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up", "Right Eye In-Out", "Jaw Close",
    "Jaw Left-Right", "Left Upper Leg Front-Back", "Left Upper Leg In-Out", "Left Upper Leg Twist In-Out",
    "Left Lower Leg Stretch", "Left Lower Leg Twist In-Out", "Left Foot Up-Down", "Left Foot Twist In-Out",
    "Left Toes Up-Down", "Right Upper Leg Front-Back", "Right Upper Leg In-Out", "Right Upper Leg Twist In-Out",
    "Right Lower Leg Stretch", "Right Lower Leg Twist In-Out", "Right Foot Up-Down", "Right Foot Twist In-Out",
    "Right Toes Up-Down", "Left Shoulder Down-Up", "Left Shoulder Front-Back", "Left Arm Down-Up",
    "Left Arm Front-Back", "Left Arm Twist In-Out", "Left Forearm Stretch", "Left Forearm Twist In-Out",
    "Left Hand Down-Up", "Left Hand In-Out", "Right Shoulder Down-Up", "Right Shoulder Front-Back", "Right Arm Down-Up",
    "Right Arm Front-Back", "Right Arm Twist In-Out", "Right Forearm Stretch", "Right Forearm Twist In-Out",
    "Right Hand Down-Up", "Right Hand In-Out"};

const uint32_t kFingerNameStart = 0;
const uint32_t kPhalanxNameStart = kFingerNameStart + kFingerCount;
const uint32_t kFingerMuscleNameStart = kPhalanxNameStart + kPhalanxCount;
const uint32_t kBoneNameStart = kFingerMuscleNameStart + kFingerMuscleCount;
const uint32_t kBodyMuscleNameStart = kBoneNameStart + kHumanBoneCount;

// The bones every human pass reads without a check.
const int32_t kRequiredBones[] = {kHips,          kLeftUpperLeg, kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg,
                                  kLeftFoot,      kRightFoot,    kSpine,         kHead,         kLeftUpperArm,
                                  kRightUpperArm, kLeftLowerArm, kRightLowerArm, kLeftHand,     kRightHand};
// Of those, the ones whose axes are read (limb solving and twist, foot heights, the look-at).
const int32_t kBonesWithAxes[] = {kLeftUpperLeg,  kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg, kLeftFoot,
                                  kRightFoot,     kHead,          kLeftUpperArm, kRightUpperArm, kLeftLowerArm,
                                  kRightLowerArm, kLeftHand,      kRightHand};

bool IsNodeOrAbsent(int32_t index, uint32_t nodeCount)
{
    return index == -1 || (index >= 0 && uint32_t(index) < nodeCount);
}

bool NodeHasAxes(const skeleton::Skeleton& skeleton, int32_t node)
{
    return node >= 0 && skeleton.m_Node[uint32_t(node)].m_AxesId >= 0;
}

bool HandIndicesValid(const Hand* hand, uint32_t nodeCount)
{
    if (hand == nullptr)
        return true;
    for (int32_t index : hand->m_HandBoneIndex)
        if (!IsNodeOrAbsent(index, nodeCount))
            return false;
    return true;
}
} // namespace

Hand::Hand()
{
    InitHand(*this);
}

Human::Human()
{
    InitHuman(*this);
}

void InitHand(Hand& hand)
{
    for (int32_t& index : hand.m_HandBoneIndex)
        index = -1;
}

void InitHuman(Human& human)
{
    human.m_RootX = math::IdentityXform();
    human.m_Skeleton.Set(nullptr);
    human.m_SkeletonPose.Set(nullptr);
    human.m_LeftHand.Set(nullptr);
    human.m_RightHand.Set(nullptr);
    human.m_HandlesCount = 0;
    human.m_Handles.Set(nullptr);
    human.m_ColliderCount = 0;
    human.m_ColliderArray.Set(nullptr);
    for (int i = 0; i < kHumanBoneCount; ++i)
    {
        human.m_HumanBoneIndex[i] = -1;
        human.m_ColliderIndex[i] = -1;
        human.m_HumanBoneMass[i] = kDefaultBoneMass[i] / kDefaultBoneMassSum;
    }
    human.m_Scale = 1.0f;
    human.m_ArmTwist = 0.5f;
    human.m_ForeArmTwist = 0.5f;
    human.m_UpperLegTwist = 0.5f;
    human.m_LegTwist = 0.5f;
    human.m_ArmStretch = 0.05f;
    human.m_LegStretch = 0.05f;
    human.m_FeetSpacing = 0.0f;
    human.m_HasLeftHand = false;
    human.m_HasRightHand = false;
    human.m_HasTDoF = false;
}

void InsertUpperChestSlot(Human& human)
{
    for (int i = kHumanBoneCount - 2; i >= kUpperChest; --i)
        human.m_HumanBoneIndex[i + 1] = human.m_HumanBoneIndex[i];
    human.m_HumanBoneIndex[kUpperChest] = -1;
}

const char* FingerName(uint32_t index)
{
    return kHumanNames[kFingerNameStart + index];
}
const char* PhalanxName(uint32_t index)
{
    return kHumanNames[kPhalanxNameStart + index];
}
const char* FingerMuscleName(uint32_t index)
{
    return kHumanNames[kFingerMuscleNameStart + index];
}
const char* HumanBoneName(uint32_t index)
{
    return kHumanNames[kBoneNameStart + index];
}
const char* BodyMuscleName(uint32_t index)
{
    return kHumanNames[kBodyMuscleNameStart + index];
}
const char* const* HumanNameTable()
{
    return kHumanNames;
}

int32_t TDoFBoneIndex(int32_t index)
{
    return uint32_t(index) < uint32_t(kTDoFCount) ? kTDoFBones[index] : -1;
}

int32_t TDoFReferenceBoneIndex(int32_t index)
{
    return uint32_t(index) < uint32_t(kTDoFCount) ? kTDoFReferenceBones[index] : -1;
}

bool IsCompleteHuman(const Human& human)
{
    const skeleton::Skeleton* skeleton = human.m_Skeleton.Get();
    const skeleton::SkeletonPose* pose = human.m_SkeletonPose.Get();
    if (skeleton == nullptr || pose == nullptr || skeleton->m_Count == 0 ||
        !skeleton::ValidateSkeleton(*skeleton, pose))
        return false;
    const uint32_t nodeCount = skeleton->m_Count;
    for (int32_t index : human.m_HumanBoneIndex)
        if (!IsNodeOrAbsent(index, nodeCount))
            return false;
    if (!HandIndicesValid(human.m_LeftHand.Get(), nodeCount) || !HandIndicesValid(human.m_RightHand.Get(), nodeCount))
        return false;
    if ((human.m_HasLeftHand && human.m_LeftHand.IsNull()) || (human.m_HasRightHand && human.m_RightHand.IsNull()))
        return false;
    for (int32_t bone : kRequiredBones)
        if (human.m_HumanBoneIndex[bone] < 0)
            return false;
    // The hips are placed relative to the body transform written into node 0.
    const int32_t hips = human.m_HumanBoneIndex[kHips];
    if (hips == 0 || skeleton->m_Node[uint32_t(hips)].m_ParentId != 0)
        return false;
    for (int32_t bone : kBonesWithAxes)
        if (!NodeHasAxes(*skeleton, human.m_HumanBoneIndex[bone]))
            return false;
    for (int32_t eye : {int32_t(kLeftEye), int32_t(kRightEye)})
    {
        const int32_t node = human.m_HumanBoneIndex[eye];
        if (node >= 0 && !NodeHasAxes(*skeleton, node))
            return false;
    }
    if (human.m_HasTDoF)
        for (int k = 0; k < kTDoFCount; ++k)
        {
            const int32_t bone = human.m_HumanBoneIndex[kTDoFBones[k]];
            const int32_t reference = human.m_HumanBoneIndex[kTDoFReferenceBones[k]];
            if (bone >= 0 && reference >= 0 && !NodeHasAxes(*skeleton, reference))
                return false;
        }
    // The body centre divides by this sum.
    float massSum = 0.0f;
    for (int i = 0; i < kHumanBoneCount; ++i)
        if (human.m_HumanBoneIndex[i] >= 0)
            massSum += human.m_HumanBoneMass[i];
    return massSum > 0.0f && std::isfinite(massSum);
}

float GetFootBottomHeight(const Human& human, int left)
{
    const skeleton::Skeleton* skeleton = human.m_Skeleton.Get();
    const int32_t node = human.m_HumanBoneIndex[left != 0 ? kLeftFoot : kRightFoot];
    if (skeleton == nullptr || node < 0 || uint32_t(node) >= skeleton->m_Count)
        return 0.0f;
    const int32_t axes = skeleton->m_Node[uint32_t(node)].m_AxesId;
    if (axes < 0 || uint32_t(axes) >= skeleton->m_AxesCount)
        return 0.0f;
    return skeleton->m_AxesArray[uint32_t(axes)].m_Length;
}

HumanPoseMask HumanPoseMaskFull()
{
    HumanPoseMask mask;
    mask.word0 = 0xFFFFFFFFu;
    mask.word1 = 0xFFFFFFFFu;
    mask.word2 = 63u;
    return mask;
}

bool HumanPoseMaskHasLeftFootGoal(const HumanPoseMask& mask)
{
    return HumanPoseMaskTest(mask, kHumanMaskFirstGoalBit + 0);
}

bool HumanPoseMaskHasRightFootGoal(const HumanPoseMask& mask)
{
    return HumanPoseMaskTest(mask, kHumanMaskFirstGoalBit + 1);
}

} // namespace human
} // namespace kinemo
