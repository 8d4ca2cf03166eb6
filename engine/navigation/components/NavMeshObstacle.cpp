#include "engine/navigation/components/NavMeshObstacle.h"
#include <algorithm>
#include <cmath>
#include <type_traits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/ShapeGeometry.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace navmeshobstacle_detail
{
int g_TransformSystem = -1;

Object* ProduceNavMeshObstacle(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NavMeshObstacle(label);
}

inline float AtLeast(float v, float floor)
{
    return v > floor ? v : floor;
}

inline float Snap3(float x)
{
    return std::floor(x / 0.001f + 0.5f) * 0.001f;
}

void OnVelocityMessage(void* receiver, int, MessageData& data)
{
    if (data.pointer != nullptr)
        static_cast<NavMeshObstacle*>(receiver)->OnDidVelocityChange(*static_cast<const Vector3f*>(data.pointer));
}
} // namespace navmeshobstacle_detail

NavMeshObstacle::NavMeshObstacle(MemLabelId label)
    : Behaviour(label), m_RegistryIndex(-1), m_Velocity(0, 0, 0), m_RecordedPosition(0, 0, 0),
      m_RecordedRotation(Quaternionf::identity()), m_RecordedScale(1, 1, 1), m_RecordedSizeSqr(0.0f),
      m_ChangeFlags(kForceRefresh), m_Moving(0), m_StationaryTime(0.0f), m_Version(0)
{
    Reset();
}

NavMeshObstacle::~NavMeshObstacle() {}

const Type* NavMeshObstacle::GetTypeRecord() const
{
    return &TypeStorage::NavMeshObstacle;
}
const Type* NavMeshObstacle::GetTypeStatic()
{
    return &TypeStorage::NavMeshObstacle;
}

void NavMeshObstacle::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = navmeshobstacle_detail::ProduceNavMeshObstacle;
    implementation.size = int32_t(sizeof(NavMeshObstacle));
    implementation.initializeClass = &NavMeshObstacle::OnClassStartup;
    implementation.cleanupClass = &NavMeshObstacle::OnClassShutdown;
    SetClassImplementation(TypeStorage::NavMeshObstacle, implementation);
}

void NavMeshObstacle::OnClassStartup()
{
    namespace d = navmeshobstacle_detail;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
        if (d::g_TransformSystem < 0)
            d::g_TransformSystem =
                dispatch->RegisterSystem(InterestAnyChange | InterestRotationOrScale | InterestScale);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::NavMeshObstacle, Messages::kOnDidVelocityChange,
                                                &d::OnVelocityMessage, Messages::kOnDidVelocityChange.parameterType);
}

void NavMeshObstacle::OnClassShutdown()
{
    namespace d = navmeshobstacle_detail;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
        dispatch->UnregisterSystem(d::g_TransformSystem);
    d::g_TransformSystem = -1;
}

int NavMeshObstacle::GetTransformChangeSystem()
{
    return navmeshobstacle_detail::g_TransformSystem;
}

void NavMeshObstacle::Reset()
{
    Behaviour::Reset();
    m_Shape = kBox;
    m_Center = Vector3f(0, 0, 0);
    m_Extents = Vector3f(0.5f, 1.0f, 0.5f);
    m_MoveThreshold = 0.1f;
    m_Carve = false;
    m_CarveOnlyStationary = true;
    m_TimeToStationary = 0.5f;
}

void NavMeshObstacle::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    m_ChangeFlags |= kForceRefresh;
}

void NavMeshObstacle::CheckConsistency()
{
    namespace d = navmeshobstacle_detail;
    if (m_Shape != kBox)
        m_Shape = kCapsule;
    m_Extents.x = d::AtLeast(m_Extents.x, 0.00001f);
    m_Extents.y = d::AtLeast(m_Extents.y, 0.00001f);
    m_Extents.z = d::AtLeast(m_Extents.z, 0.00001f);
    m_MoveThreshold = d::AtLeast(m_MoveThreshold, 0.0f);
    m_TimeToStationary = d::AtLeast(m_TimeToStationary, 0.0f);
}

template <class TransferFunction> void NavMeshObstacle::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Shape, "m_Shape");
        transfer.Transfer(m_Extents, "m_Extents");
        transfer.Transfer(m_MoveThreshold, "m_MoveThreshold");
        transfer.Transfer(m_Carve, "m_Carve");
        transfer.Transfer(m_CarveOnlyStationary, "m_CarveOnlyStationary");
        transfer.Align();
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_TimeToStationary, "m_TimeToStationary");
    }
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Absent sizes keep the current extents.
            float radius = m_Extents.x;
            float height = m_Extents.y * 2.0f;
            transfer.Transfer(radius, "m_Radius");
            transfer.Transfer(height, "m_Height");
            m_Shape = kCapsule;
            m_Extents = Vector3f(radius, height * 0.5f, radius);
            m_Center.y = height * 0.5f;
            m_CarveOnlyStationary = false;
        }
        else if (transfer.IsVersionAtMost(2))
        {
            Vector3f size = m_Extents * 2.0f;
            transfer.Transfer(size, "m_Size");
            if (m_Shape == kBox)
                m_Extents = size * 0.5f;
            else if (m_Shape == kCapsule)
            {
                m_Extents = Vector3f(size.x, size.y * 0.5f, size.z);
                m_Center.y = size.y * 0.5f;
            }
            m_CarveOnlyStationary = false;
        }
    }
}

void NavMeshObstacle::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshObstacle::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshObstacle::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshObstacle::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshObstacle::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshObstacle::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void NavMeshObstacle::AddToManager()
{
    namespace d = navmeshobstacle_detail;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch != nullptr && d::g_TransformSystem >= 0 && GetGameObjectPtr() != nullptr)
    {
        const TransformAccess a = GetGameObject().GetTransform().GetTransformAccess();
        dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_TransformSystem, true);
    }
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->RegisterObstacle(*this, m_RegistryIndex);
    m_ChangeFlags |= kForceRefresh;
}

void NavMeshObstacle::RemoveFromManager()
{
    namespace d = navmeshobstacle_detail;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch != nullptr && d::g_TransformSystem >= 0 && GetGameObjectPtr() != nullptr)
    {
        const TransformAccess a = GetGameObject().GetTransform().GetTransformAccess();
        dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_TransformSystem, false);
    }
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->UnregisterObstacle(m_RegistryIndex);
}

uint32_t NavMeshObstacle::GetSupportedMessages()
{
    const MessageIdentifier& m = Messages::kOnDidVelocityChange;
    if ((m.options & MessageOptionTrackedInMask) == 0 || m.messageID < 0 || m.messageID >= 32)
        return 0;
    return 1u << m.messageID;
}

void NavMeshObstacle::ResetToRendererBounds()
{
    namespace d = navmeshobstacle_detail;
    AABB bounds;
    const bool have = GetGameObjectPtr() != nullptr && CalculateLocalBoundsFromRenderer(GetGameObject(), bounds);
    const Vector3f c = have ? bounds.center : Vector3f(0, 0, 0);
    const Vector3f e = have ? bounds.extent : Vector3f(0, 0, 0);
    if (m_Shape == kBox)
    {
        if (have)
        {
            m_Center = Vector3f(d::Snap3(c.x), d::Snap3(c.y), d::Snap3(c.z));
            m_Extents = Vector3f(d::Snap3(e.x), d::Snap3(e.y), d::Snap3(e.z));
        }
        else
        {
            m_Center = Vector3f(0, 0, 0);
            m_Extents = Vector3f(0.5f, 0.5f, 0.5f);
        }
    }
    else if (m_Shape == kCapsule)
    {
        if (have)
        {
            m_Center = Vector3f(d::Snap3(c.x), d::Snap3(c.y), d::Snap3(c.z));
            const float r = d::Snap3(std::max(d::Snap3(e.x), d::Snap3(e.z)));
            m_Extents = Vector3f(r, d::Snap3(d::Snap3(e.y)), r);
        }
        else
        {
            m_Center = Vector3f(0, 0, 0);
            m_Extents = Vector3f(0.5f, 1.0f, 0.5f);
        }
    }
    else
    {
        ErrorStringObject("Unknown NavMeshObstacle shape", GetInstanceID());
        return;
    }
    m_ChangeFlags |= kForceRefresh;
}

Vector3f NavMeshObstacle::ComputeScaledExtents() const
{
    Vector3f s(1, 1, 1);
    if (GetGameObjectPtr() != nullptr)
        s = GetGameObject().GetTransform().GetWorldScale();
    // A scale that is no number gives the smallest size, as the stored extents' floor: the crowd's
    // avoidance and the carving both take these.
    namespace d = navmeshobstacle_detail;
    const Vector3f& e = m_Extents;
    const float y = d::AtLeast(std::fabs(s.y) * e.y, 0.00001f);
    if (m_Shape != kCapsule)
        return Vector3f(d::AtLeast(std::fabs(s.x) * e.x, 0.00001f), y, d::AtLeast(std::fabs(s.z) * e.z, 0.00001f));
    const float r = d::AtLeast(std::max(std::fabs(s.x), std::fabs(s.z)) * e.x, 0.00001f);
    return Vector3f(r, y, r);
}

void NavMeshObstacle::ComputeWorldPose(Vector3f& centre, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const
{
    if (GetGameObjectPtr() == nullptr)
    {
        centre = m_Center;
        axisX = Vector3f(1, 0, 0);
        axisY = Vector3f(0, 1, 0);
        axisZ = Vector3f(0, 0, 1);
        return;
    }
    const Transform& t = GetGameObject().GetTransform();
    centre = t.TransformPoint(m_Center);
    Matrix3x3f m;
    QuaternionToMatrix3x3(t.GetRotation(), m);
    axisX = Vector3f(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
    axisY = Vector3f(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1));
    axisZ = Vector3f(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2));
}

void NavMeshObstacle::FillCarveRecord(ObstacleCarveRecord& record) const
{
    record.shape = m_Shape;
    record.extents = ComputeScaledExtents();
    ComputeWorldPose(record.centre, record.axisX, record.axisY, record.axisZ);
    const Vector3f h = m_Shape != kCapsule ? BoxHalfExtents(record.extents, record.axisX, record.axisY, record.axisZ)
                                           : CapsuleHalfExtents(record.extents, record.axisY);
    record.boundsMin = record.centre - h;
    record.boundsMax = record.centre + h;
}

bool NavMeshObstacle::MovedBeyond(float t) const
{
    if (m_ChangeFlags == 0)
        return false;
    if (m_ChangeFlags & kForceRefresh)
        return true;
    if (GetGameObjectPtr() == nullptr)
        return false;
    const Transform& tr = GetGameObject().GetTransform();
    const float t2 = t * t;
    if ((m_ChangeFlags & kPositionChanged) && SqrMagnitude(m_RecordedPosition - tr.GetPosition()) > t2)
        return true;
    if (m_ChangeFlags & kRotationChanged)
    {
        const float dot = std::min(std::fabs(Dot(m_RecordedRotation, tr.GetRotation())), 1.0f);
        const float a = 2.0f * std::acos(dot);
        if (a * a * SqrMagnitude(m_RecordedScale) * m_RecordedSizeSqr > t2)
            return true;
    }
    if ((m_ChangeFlags & kScaleChanged) && SqrMagnitude(m_RecordedScale - tr.GetWorldScale()) * m_RecordedSizeSqr > t2)
        return true;
    return false;
}

void NavMeshObstacle::RecordTransformState()
{
    if (GetGameObjectPtr() != nullptr)
    {
        const Transform& t = GetGameObject().GetTransform();
        m_RecordedPosition = t.GetPosition();
        m_RecordedRotation = t.GetRotation();
        m_RecordedScale = t.GetWorldScale();
    }
    m_RecordedSizeSqr = SqrMagnitude(ComputeScaledExtents());
    m_ChangeFlags = 0;
}

void NavMeshObstacle::UpdateMovementState(float dt)
{
    if (m_ChangeFlags & kForceRefresh)
    {
        ++m_Version;
        RecordTransformState();
    }
    const float t = std::max(m_MoveThreshold, 0.00001f);
    if (m_CarveOnlyStationary)
    {
        if (m_Moving)
        {
            if (!MovedBeyond(std::max(0.1f * m_MoveThreshold, 0.00001f)))
            {
                m_StationaryTime += dt;
                if (m_StationaryTime > m_TimeToStationary)
                {
                    m_Moving = 0;
                    ++m_Version;
                }
                return;
            }
            m_StationaryTime = 0.0f;
            RecordTransformState();
        }
        else if (MovedBeyond(t))
        {
            m_Moving = 1;
            m_StationaryTime = 0.0f;
            ++m_Version;
            RecordTransformState();
        }
        return;
    }
    if (MovedBeyond(t))
    {
        ++m_Version;
        RecordTransformState();
    }
    m_Moving = 0;
    m_StationaryTime = 0.0f;
}
