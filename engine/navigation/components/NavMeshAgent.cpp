#include "engine/navigation/components/NavMeshAgent.h"
#include <cmath>
#include <limits>
#include <type_traits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/scripting/behaviour/ExecutionOrderTable.h"

namespace navmeshagent_detail
{
int g_TransformSystem = -1;
int g_ScaleSystem = -1;

Object* ProduceNavMeshAgent(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NavMeshAgent(label);
}

// "> floor, else floor": NaN fails the comparison too.
inline float AtLeast(float v, float floor)
{
    return v > floor ? v : floor;
}

// A base offset stands the pivot above the surface; one that is no finite number would carry
// the transform to NaN or infinity on every write-back.
inline float FiniteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Where the agent's base sits in the world: the pivot less the offset through the transform; a
// scale that is no finite number (NaN through the matrix even for an offset of 0) takes the
// offset unscaled along the world's up.
Vector3f BaseInWorld(const Transform& t, float offset)
{
    const Vector3f p = t.TransformPoint(Vector3f(0.0f, -offset, 0.0f));
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
        return p;
    return t.GetPosition() - Vector3f(0.0f, offset, 0.0f);
}

CrowdSimulation* Crowd()
{
    NavMeshManager* m = GetNavMeshManagerPtr();
    return m != nullptr ? m->GetCrowdSystem() : nullptr;
}
} // namespace navmeshagent_detail

NavMeshAgent::NavMeshAgent(MemLabelId label)
    : Behaviour(label), m_CrowdHandle(0), m_RegistryIndex(-1), m_SyncFlags(kSyncPosition | kSyncRotation | kSyncUpAxis)
{
    SetDefaults();
}

NavMeshAgent::~NavMeshAgent() {}

const Type* NavMeshAgent::GetTypeRecord() const
{
    return &TypeStorage::NavMeshAgent;
}
const Type* NavMeshAgent::GetTypeStatic()
{
    return &TypeStorage::NavMeshAgent;
}

void NavMeshAgent::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = navmeshagent_detail::ProduceNavMeshAgent;
    implementation.size = int32_t(sizeof(NavMeshAgent));
    implementation.initializeClass = &NavMeshAgent::OnClassStartup;
    implementation.cleanupClass = &NavMeshAgent::OnClassShutdown;
    SetClassImplementation(TypeStorage::NavMeshAgent, implementation);
}

void NavMeshAgent::OnClassStartup()
{
    namespace d = navmeshagent_detail;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        if (d::g_TransformSystem < 0)
            d::g_TransformSystem = dispatch->RegisterSystem(InterestAnyChange | InterestRotationOrScale);
        if (d::g_ScaleSystem < 0)
            d::g_ScaleSystem = dispatch->RegisterSystem(InterestScale);
    }
    // Loaded agents wake in the scripts' queue, ahead of the scripts of default order.
    ExecutionOrderTable::Set(&TypeStorage::NavMeshAgent, 15, -100);
}

void NavMeshAgent::OnClassShutdown()
{
    namespace d = navmeshagent_detail;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        dispatch->UnregisterSystem(d::g_TransformSystem);
        dispatch->UnregisterSystem(d::g_ScaleSystem);
    }
    d::g_TransformSystem = -1;
    d::g_ScaleSystem = -1;
}

int NavMeshAgent::GetTransformChangeSystem()
{
    return navmeshagent_detail::g_TransformSystem;
}
int NavMeshAgent::GetScaleChangeSystem()
{
    return navmeshagent_detail::g_ScaleSystem;
}

void NavMeshAgent::SetDefaults()
{
    m_AgentTypeID = 0;
    m_Radius = 0.5f;
    m_Height = 2.0f;
    m_BaseOffset = 0.0f;
    m_Speed = 3.5f;
    m_AngularSpeed = 120.0f;
    m_Acceleration = 8.0f;
    m_StoppingDistance = 0.0f;
    m_ObstacleAvoidanceType = 4;
    m_WalkableMask = 0xFFFFFFFFu;
    avoidancePriority = 50;
    m_AutoTraverseOffMeshLink = true;
    m_AutoBraking = true;
    m_AutoRepath = true;
}

void NavMeshAgent::Reset()
{
    Behaviour::Reset();
    SetDefaults();
    m_SyncFlags = kSyncPosition | kSyncRotation | kSyncUpAxis;
}

void NavMeshAgent::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    UpdateCrowdParameters();
}

void NavMeshAgent::CheckConsistency()
{
    namespace d = navmeshagent_detail;
    Behaviour::CheckConsistency();
    avoidancePriority = avoidancePriority < 0 ? 0 : (avoidancePriority > 99 ? 99 : avoidancePriority);
    m_Speed = m_Speed > 1e15f ? 1e15f : d::AtLeast(m_Speed, 0.0f);
    m_BaseOffset = d::FiniteOr(m_BaseOffset, 0.0f);
    m_StoppingDistance = d::AtLeast(m_StoppingDistance, 0.0f);
    m_Acceleration = d::AtLeast(m_Acceleration, 0.0f);
    m_AngularSpeed = d::AtLeast(m_AngularSpeed, 0.0f);
    m_Height = d::AtLeast(m_Height, 0.00001f);
    m_Radius = d::AtLeast(m_Radius, 0.00001f);
}

template <class TransferFunction> void NavMeshAgent::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_AgentTypeID, "m_AgentTypeID");
        transfer.Transfer(m_Radius, "m_Radius");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_Acceleration, "m_Acceleration");
        transfer.Transfer(avoidancePriority, "avoidancePriority");
        transfer.Transfer(m_AngularSpeed, "m_AngularSpeed");
        transfer.Transfer(m_StoppingDistance, "m_StoppingDistance");
        transfer.Transfer(m_AutoTraverseOffMeshLink, "m_AutoTraverseOffMeshLink");
        transfer.Transfer(m_AutoBraking, "m_AutoBraking");
        transfer.Transfer(m_AutoRepath, "m_AutoRepath");
        transfer.Align();
        transfer.Transfer(m_Height, "m_Height");
        transfer.Transfer(m_BaseOffset, "m_BaseOffset");
        transfer.Transfer(m_WalkableMask, "m_WalkableMask");
        transfer.Transfer(m_ObstacleAvoidanceType, "m_ObstacleAvoidanceType");
    }
}

void NavMeshAgent::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshAgent::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshAgent::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshAgent::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshAgent::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void NavMeshAgent::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void NavMeshAgent::AddToManager()
{
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->RegisterAgent(*this, m_RegistryIndex);
    AddToCrowd();
}

void NavMeshAgent::RemoveFromManager()
{
    RemoveFromCrowd();
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->UnregisterAgent(m_RegistryIndex);
}

void NavMeshAgent::HandleNavMeshAdded()
{
    if (m_CrowdHandle == 0)
        AddToCrowd();
}

void NavMeshAgent::AddToCrowd()
{
    namespace d = navmeshagent_detail;
    if (!IsPlayMode() || !IsAddedToManager() || GetGameObjectPtr() == nullptr)
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr || manager->GetNavMesh() == nullptr || manager->GetCrowdSystem() == nullptr)
    {
        WarningString("Failed to create agent because there is no valid NavMesh");
        return;
    }
    Transform& t = GetGameObject().GetTransform();
    const Vector3f position = d::BaseInWorld(t, m_BaseOffset);
    MemberSettings params;
    FillMemberSettings(params);
    CrowdSimulation& crowd = *manager->GetCrowdSystem();
    m_CrowdHandle = crowd.CreateAgent(position, m_WalkableMask, m_AgentTypeID, params);
    if (m_CrowdHandle == 0)
    {
        WriteLogEntry("Failed to create agent because it is not close enough to the NavMesh", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        return;
    }
    float costs[NavMeshProjectSettings::kAreaCount];
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    for (int i = 0; i < NavMeshProjectSettings::kAreaCount; ++i)
        costs[i] = project != nullptr ? project->GetAreaCost(i) : 1.0f;
    crowd.SetAreaCosts(m_CrowdHandle, costs, NavMeshProjectSettings::kAreaCount);
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        const TransformAccess a = t.GetTransformAccess();
        if ((m_SyncFlags & kSyncPosition) != 0 && d::g_TransformSystem >= 0)
            dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_TransformSystem, true);
        if (d::g_ScaleSystem >= 0)
            dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_ScaleSystem, true);
    }
}

void NavMeshAgent::RemoveFromCrowd()
{
    namespace d = navmeshagent_detail;
    if (m_CrowdHandle == 0)
        return;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch != nullptr && GetGameObjectPtr() != nullptr)
    {
        const TransformAccess a = GetGameObject().GetTransform().GetTransformAccess();
        if (d::g_TransformSystem >= 0 && dispatch->IsSystemInterested(a.hierarchy, a.index, d::g_TransformSystem))
            dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_TransformSystem, false);
        if (d::g_ScaleSystem >= 0)
            dispatch->SetSystemInterested(a.hierarchy, a.index, d::g_ScaleSystem, false);
    }
    if (CrowdSimulation* crowd = d::Crowd())
        crowd->DestroyAgent(m_CrowdHandle);
    m_CrowdHandle = 0;
}

void NavMeshAgent::UpdateCrowdParameters()
{
    CheckConsistency();
    if (m_CrowdHandle == 0)
        return;
    CrowdSimulation* crowd = navmeshagent_detail::Crowd();
    if (crowd == nullptr)
        return;
    MemberSettings params;
    FillMemberSettings(params);
    crowd->SetAgentParams(m_CrowdHandle, params);
    crowd->UpdateAgentFilter(m_CrowdHandle, m_WalkableMask, m_AgentTypeID);
}

void NavMeshAgent::FillMemberSettings(MemberSettings& params) const
{
    ComputeScaledSize(params.radius, params.height);
    params.maxAcceleration = m_Acceleration;
    params.maxSpeed = m_Speed;
    params.stoppingDistance = m_StoppingDistance;
    params.priority = uint8_t(99 - avoidancePriority);
    uint8_t flags = m_ObstacleAvoidanceType != 0 ? 1 : 0;
    flags |= m_AutoTraverseOffMeshLink ? 2 : 0;
    flags |= m_AutoBraking ? 4 : 0;
    flags |= m_AutoRepath ? 8 : 0;
    params.updateFlags = flags;
    params.avoidanceQuality = uint8_t(m_ObstacleAvoidanceType);
}

void NavMeshAgent::ComputeScaledSize(float& radius, float& height) const
{
    Vector3f s(1.0f, 1.0f, 1.0f);
    if (GetGameObjectPtr() != nullptr)
        s = GetGameObject().GetTransform().GetWorldScale();
    radius = m_Radius * std::max(std::fabs(s.x), std::fabs(s.z));
    height = m_Height * std::fabs(s.y);
    // A scale that is no finite number (an infinite one reaches the world scale as NaN) is
    // refused: the agent keeps the size it has in the crowd, or its unscaled one before it
    // joins. The smallest size would refuse every destination above the surface.
    const bool radiusSound = std::isfinite(s.x) && std::isfinite(s.z) && std::isfinite(radius);
    const bool heightSound = std::isfinite(s.y) && std::isfinite(height);
    if (!radiusSound || !heightSound)
    {
        CrowdSimulation* crowd = m_CrowdHandle != 0 ? navmeshagent_detail::Crowd() : nullptr;
        const CrowdMember* member = crowd != nullptr ? crowd->AgentFromHandle(m_CrowdHandle) : nullptr;
        if (!radiusSound)
            radius = member != nullptr ? member->params.radius : m_Radius;
        if (!heightSound)
            height = member != nullptr ? member->params.height : m_Height;
    }
    radius = navmeshagent_detail::AtLeast(radius, 0.00001f);
    height = navmeshagent_detail::AtLeast(height, 0.00001f);
}

void NavMeshAgent::ResetToRendererBounds()
{
    float r = 0.5f, h = 2.0f, o = 0.0f;
    AABB bounds;
    if (GetGameObjectPtr() != nullptr && CalculateLocalBoundsFromRenderer(GetGameObject(), bounds))
    {
        const Vector3f c = bounds.center;
        const Vector3f e = bounds.extent;
        r = std::max(c.x + e.x, c.z + e.z);
        h = 2.0f * (c.y + e.y);
        o = c.y + e.y;
    }
    m_Radius = r;
    UpdateCrowdParameters();
    m_Height = h;
    UpdateCrowdParameters();
    ChangeBaseOffset(o);

    float radius = 0.0f, height = 0.0f;
    ComputeScaledSize(radius, height);
    int32_t best = 0;
    float bestScore = std::numeric_limits<float>::infinity();
    if (const NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        for (int i = 0; i < project->GetSettingsCount(); ++i)
        {
            const NavMeshBuildSettings& s = *project->GetSettingsByIndex(i);
            const float dr = s.agentRadius - radius;
            const float score = dr * dr + std::fabs(s.agentHeight - height);
            if (score < bestScore)
            {
                bestScore = score;
                best = s.agentTypeID;
            }
        }
    m_AgentTypeID = best;
}

float NavMeshAgent::ScaledBaseOffset(float offset, float scaleY)
{
    const float v = offset * scaleY;
    return std::isfinite(v) ? v : offset;
}

void NavMeshAgent::ChangeBaseOffset(float offset)
{
    m_BaseOffset = navmeshagent_detail::FiniteOr(offset, 0.0f);
    if (m_CrowdHandle != 0 && (m_SyncFlags & kSyncPosition) != 0)
    {
        SynchronizeSimulationIfMoved();
        MoveTransformToSimulation();
    }
}

void NavMeshAgent::SynchronizeSimulationIfMoved()
{
    namespace d = navmeshagent_detail;
    if (m_CrowdHandle == 0)
    {
        ErrorString("\"SynchronizeSimulationIfMoved\" can only be called on an active agent that has been placed on a "
                    "NavMesh.");
        return;
    }
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (dispatch == nullptr || manager == nullptr || GetGameObjectPtr() == nullptr || d::g_TransformSystem < 0)
        return;
    const TransformAccess a = GetGameObject().GetTransform().GetTransformAccess();
    if ((a.hierarchy->systemChanged[a.index] & (1u << d::g_TransformSystem)) != 0)
        manager->SyncSingleAgentTransform(*this);
}

void NavMeshAgent::MoveTransformToSimulation()
{
    CrowdSimulation* crowd = navmeshagent_detail::Crowd();
    if (crowd == nullptr || GetGameObjectPtr() == nullptr)
        return;
    const CrowdMember* member = crowd->AgentFromHandle(m_CrowdHandle);
    if (member == nullptr)
        return;
    Transform& t = GetGameObject().GetTransform();
    const Vector3f d = navmeshagent_detail::BaseInWorld(t, m_BaseOffset) - t.GetPosition();
    t.SetPosition(member->simulatedPosition - d);
}

uint64_t NavMeshAgent::GetTraversalLink() const
{
    if (m_CrowdHandle == 0)
        return 0;
    CrowdSimulation* crowd = navmeshagent_detail::Crowd();
    const OffMeshTraversal* traversal = crowd != nullptr ? crowd->GetOffMeshTraversal(m_CrowdHandle) : nullptr;
    return traversal != nullptr ? traversal->linkPolygon : 0;
}

void NavMeshAgent::SetTraversalLink(uint64_t ref)
{
    if (m_CrowdHandle == 0)
        return;
    if (CrowdSimulation* crowd = navmeshagent_detail::Crowd())
        crowd->SetTraversalLink(m_CrowdHandle, ref);
}

Vector3f NavMeshAgent::GetSurfaceUp() const
{
    const CrowdSimulation* crowd = navmeshagent_detail::Crowd();
    if (crowd == nullptr || m_CrowdHandle == 0)
        return Vector3f(0.0f, 1.0f, 0.0f);
    return crowd->AgentUpVector(m_CrowdHandle);
}
