#include "engine/animation/AnimationClip.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/HumanCurveNames.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/CurveBuilding.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace animationclip_detail
{
const size_t kClipBlockSize = 4096;
// Human curve slots up to this one are the root and motion curves.
const int kLastRootCurveSlot = 13;

AnimationClipLegacyHook gLegacyHook = nullptr;
FindHumanCurveFunction gFindHumanCurve = nullptr;

AnimationClip::Range NoRange()
{
    const float inf = std::numeric_limits<float>::infinity();
    return AnimationClip::Range(inf, -inf);
}

bool IsNoRange(const AnimationClip::Range& range)
{
    const float inf = std::numeric_limits<float>::infinity();
    return range.first == inf && range.second == -inf;
}

template <typename Curve>
void WidenRange(AnimationClip::Range& range, const Curve& curve)
{
    const std::pair<float, float> r = curve.GetRange();
    range.first = std::min(range.first, r.first);
    range.second = std::max(range.second, r.second);
}

Object* ProduceAnimationClip(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AnimationClip(label);
}
} // namespace animationclip_detail

// ---- legacy state list ----------------------------------------------------------------------

void ClipStateListNode::Unlink()
{
    if (m_Next == nullptr)
        return;
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
}

void ClipStateListNode::InsertBefore(ClipStateListNode& position)
{
    Unlink();
    m_Next = &position;
    m_Prev = position.m_Prev;
    position.m_Prev->m_Next = this;
    position.m_Prev = this;
}

size_t ClipStateList::size() const
{
    size_t n = 0;
    for (const ClipStateListNode* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
        ++n;
    return n;
}

void ClipStateList::Clear()
{
    ClipStateListNode* node = m_Head.m_Next;
    while (node != &m_Head)
    {
        ClipStateListNode* next = node->m_Next;
        node->m_Prev = node->m_Next = nullptr;
        node = next;
    }
    MakeEmpty();
}

void SetAnimationClipLegacyHook(AnimationClipLegacyHook hook)
{
    animationclip_detail::gLegacyHook = hook;
}

AnimationClipLegacyHook GetAnimationClipLegacyHook()
{
    return animationclip_detail::gLegacyHook;
}

void SetFindHumanCurveFunction(FindHumanCurveFunction function)
{
    animationclip_detail::gFindHumanCurve = function;
}

// ---- AnimationClip ---------------------------------------------------------------------------

AnimationClip::AnimationClip(MemLabelId label)
    : Motion(label), m_ClipAllocator(animationclip_detail::kClipBlockSize, label), m_SampleRate(60.0f),
      m_Compressed(false), m_UseHighQualityCurve(true), m_WrapMode(0), m_RotationCurves(kMemDynamicArray),
      m_EulerCurves(kMemDynamicArray), m_PositionCurves(kMemDynamicArray), m_ScaleCurves(kMemDynamicArray),
      m_FloatCurves(kMemDynamicArray), m_PPtrCurves(kMemDynamicArray), m_Events(kMemDynamicArray), m_Legacy(false),
      m_MuscleClip(nullptr), m_MuscleClipSize(0), m_CachedRange(animationclip_detail::NoRange()),
      m_Bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0))
{
}

AnimationClip::~AnimationClip()
{
    // The members then go in reverse order of declaration: binding table, events, the curve
    // arrays (object-reference first, rotations last), the state list head, the allocator.
    ClearRuntimeData();
}

const Type* AnimationClip::GetTypeRecord() const
{
    return &TypeStorage::AnimationClip;
}

const Type* AnimationClip::GetTypeStatic()
{
    return &TypeStorage::AnimationClip;
}

void AnimationClip::ClearRuntimeData()
{
    m_MuscleClip = nullptr;
    m_MuscleClipSize = 0;
    m_ClipAllocator.Reset();
    m_ClipBindingConstant.Clear();
}

void AnimationClip::SetMuscleClip(kinemo::ClipMuscleConstant* constant, uint32_t size)
{
    m_MuscleClip = constant;
    m_MuscleClipSize = constant != nullptr ? size : 0;
}

void AnimationClip::ResetCachedRange()
{
    m_CachedRange = animationclip_detail::NoRange();
}

void AnimationClip::CallLegacyHook(AnimationClip* clip)
{
    if (animationclip_detail::gLegacyHook != nullptr)
        animationclip_detail::gLegacyHook(clip, m_LegacyStates);
}

void AnimationClip::CleanupBeforeDestroy()
{
    CallLegacyHook(nullptr);
    m_LegacyStates.Clear();
    NotifyMotionUsers(Messages::kOnDidDeleteMotion);
    Motion::ClearCache();
}

void AnimationClip::PostLoad(int)
{
    ClipWasModified(false);
}

void AnimationClip::SetName(const char* name)
{
    const char* current = GetName();
    const bool changed = std::strcmp(current, name != nullptr ? name : "") != 0;
    NamedObject::SetName(name);
    if (changed)
        NotifyMotionUsers(Messages::kOnDidModifyMotion);
}

void AnimationClip::ClipWasModified(bool cleanupRuntimeData)
{
    if (cleanupRuntimeData)
        ClearRuntimeData();
    NotifyMotionUsers(Messages::kOnDidModifyMotion);
    ResetCachedRange();
    CallLegacyHook(this);
}

AnimationClip::Range AnimationClip::GetRange()
{
    using namespace animationclip_detail;
    if (!IsNoRange(m_CachedRange))
        return m_CachedRange;
    Range range = NoRange();
    if (!m_Legacy && m_MuscleClip != nullptr)
        range = Range(m_MuscleClip->m_StartTime, m_MuscleClip->m_StopTime);
    for (const QuaternionCurve& c : m_RotationCurves)
        WidenRange(range, c.curve);
    for (const Vector3Curve& c : m_EulerCurves)
        WidenRange(range, c.curve);
    for (const Vector3Curve& c : m_PositionCurves)
        WidenRange(range, c.curve);
    for (const Vector3Curve& c : m_ScaleCurves)
        WidenRange(range, c.curve);
    for (const FloatCurve& c : m_FloatCurves)
        WidenRange(range, c.curve);
    for (const PPtrCurve& c : m_PPtrCurves)
    {
        if (c.curve.empty())
            continue;
        // The last key shows for one frame.
        range.first = std::min(range.first, c.curve[0].time);
        range.second = std::max(range.second, c.curve[c.curve.size() - 1].time + 1.0f / m_SampleRate);
    }
    if (!m_Events.empty())
    {
        const float first = m_Events[0].time;
        const float last = m_Events[m_Events.size() - 1].time;
        if (std::isfinite(first))
            range.first = std::min(range.first, first);
        if (std::isfinite(last))
            range.second = std::max(range.second, last);
    }
    if (IsNoRange(range))
        range = Range(0.0f, 1.0f);
    m_CachedRange = range;
    return range;
}

void AnimationClip::SetSampleRate(float rate)
{
    // NaN is refused too: it would poison every frame-time computation.
    if (!(rate >= 1e-5f))
    {
        WriteLogEntry("Framerate of 0 or less is not allowed", 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        return;
    }
    m_SampleRate = rate;
    ClipWasModified(true);
}

bool AnimationClip::IsEmpty() const
{
    return m_MuscleClip == nullptr || m_MuscleClip->m_ValueArrayDeltaCount == 0;
}

float AnimationClip::GetAverageDuration()
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_StopTime - m_MuscleClip->m_StartTime : 0.0f;
}

float AnimationClip::GetAverageAngularSpeed()
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_AverageAngularSpeed : 0.0f;
}

Vector3f AnimationClip::GetAverageSpeed()
{
    if (m_MuscleClip == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const kinemo::math::float3& s = m_MuscleClip->m_AverageSpeed;
    return Vector3f(s.x, s.y, s.z);
}

float AnimationClip::GetApparentSpeed()
{
    const Vector3f v = GetAverageSpeed();
    const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float h = 0.5f * GetAverageAngularSpeed();
    const double hh = double(h) * double(h);
    return float(double(s) * (hh + 1.0));
}

bool AnimationClip::IsHumanMotion()
{
    if (m_MuscleClip != nullptr)
        return kinemo::AnyHumanCurve(*m_MuscleClip);
    if (animationclip_detail::gFindHumanCurve == nullptr)
        return false;
    for (const FloatCurve& c : m_FloatCurves)
    {
        if (c.classID != &TypeStorage::Animator)
            continue;
        const uint32_t crc = CRC32End(CRC32Update(CRC32Begin(), c.attribute.c_str(), c.attribute.size()));
        if (animationclip_detail::gFindHumanCurve(crc) > animationclip_detail::kLastRootCurveSlot)
            return true;
    }
    return false;
}

bool AnimationClip::IsLooping()
{
    return m_MuscleClip != nullptr && m_MuscleClip->m_LoopTime;
}

dynamic_array<int32_t> AnimationClip::CollectAnimationClips()
{
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(GetInstanceID());
    return clips;
}

void AnimationClip::EnsureQuaternionContinuity()
{
    for (QuaternionCurve& c : m_RotationCurves)
        ::EnsureQuaternionContinuity(c.curve);
    CallLegacyHook(this);
}

void AnimationClip::CompressRotationCurves(dynamic_array<CompressedAnimationCurve>& out)
{
    out.resize(m_RotationCurves.size());
    bool warned = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const AnimationCurveQuat& curve = m_RotationCurves[i].curve;
        if (!warned && curve.GetKeyCount() > 0 && curve.GetKey(0).time < -1e-5f)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, GetInstanceID(),
                                "Animation Clip %s contains negative time keys. This may cause your animation to "
                                "look wrong, as negative time keys are not supported in compressed animation clips!",
                                GetName());
            warned = true;
        }
        CompressQuaternionCurve(m_RotationCurves[i], out[i]);
    }
}

void AnimationClip::DecompressRotationCurves(const dynamic_array<CompressedAnimationCurve>& in)
{
    m_RotationCurves.resize(in.size());
    size_t kept = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (DecompressQuaternionCurve(in[i], m_RotationCurves[kept]))
        {
            ++kept;
            continue;
        }
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Animation clip '%s': compressed rotation curve '%s' is damaged and was dropped",
                            GetName(), in[i].m_Path.c_str());
        m_RotationCurves[kept] = QuaternionCurve();
    }
    m_RotationCurves.resize(kept);
}

void AnimationClip::AnnounceEventChange(float stopBefore)
{
    ResetCachedRange();
    const float stopAfter = GetRange().second;
    if (std::fabs(stopBefore - stopAfter) > 1e-5f || m_Legacy)
    {
        NotifyMotionUsers(Messages::kOnDidModifyMotion);
        CallLegacyHook(this);
    }
}

namespace
{
std::atomic<uint32_t> g_AnimationClipEventEpoch{1};
}

uint32_t AnimationClip::GetEventEpoch()
{
    return g_AnimationClipEventEpoch.load(std::memory_order_acquire);
}

void AnimationClip::AdvanceEventEpoch()
{
    g_AnimationClipEventEpoch.fetch_add(1, std::memory_order_acq_rel);
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
    const float stopBefore = GetRange().second;
    const AnimationEvent* position =
        std::lower_bound(m_Events.begin(), m_Events.end(), event,
                         [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    m_Events.insert(m_Events.begin() + (position - m_Events.begin()), event);
    AdvanceEventEpoch();
    AnnounceEventChange(stopBefore);
}

void AnimationClip::SetEvents(const AnimationEvent* events, size_t count)
{
    const float stopBefore = GetRange().second;
    if (events != m_Events.data())
        m_Events.assign(events, events + count);
    std::sort(m_Events.begin(), m_Events.end(),
              [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    AdvanceEventEpoch();
    AnnounceEventChange(stopBefore);
}

void AnimationClip::RegisterFieldRenames()
{
    RegisterFieldRename("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterFieldRename("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
    // The avatar constant's older names are registered with the animation classes until the
    // avatar asset has a class of its own.
    kinemo::RegisterAvatarConstantRenames();
}

PPtr<AnimationClip> ClipOverridePair::GetEffectiveClip() const
{
    return overrideClip.Dereference() != nullptr ? overrideClip : originalClip;
}

void RegisterAnimationClipClasses()
{
    ClassImplementation motion;
    motion.size = int32_t(sizeof(Motion));
    SetClassImplementation(TypeStorage::Motion, motion);
    ClassImplementation controller;
    controller.size = int32_t(sizeof(RuntimeAnimatorController));
    controller.initializeClass = &kinemo::RegisterControllerStoredFormRenames;
    SetClassImplementation(TypeStorage::RuntimeAnimatorController, controller);
    ClassImplementation clip;
    clip.factory = animationclip_detail::ProduceAnimationClip;
    clip.size = int32_t(sizeof(AnimationClip));
    clip.initializeClass = &AnimationClip::RegisterFieldRenames;
    SetClassImplementation(TypeStorage::AnimationClip, clip);
    // The humanoid core's curve names (built at runtime start-up) tell human curves apart.
    SetFindHumanCurveFunction(&kinemo::FindHumanCurve);
}
