#include "engine/navigation/components/OffMeshLink.h"
#include <algorithm>
#include <limits>
#include <type_traits>
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace offmeshlink_detail
{
Object* ProduceOffMeshLink(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) OffMeshLink(label);
}

void SetRegistryIndex(OffMeshLink& link, int32_t index);

void OnNavMeshAdded(OffMeshLink& link)
{
    link.HandleNavMeshAdded();
}
void OnNavMeshCleanup(OffMeshLink& link)
{
    link.HandleNavMeshCleanup();
}
void OnUpdatePlayMode(OffMeshLink& link)
{
    link.UpdatePlayMode();
}
void OnRebuild(OffMeshLink& link)
{
    link.Rebuild();
}
uint64_t HandleOfObject(Object* object)
{
    if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::OffMeshLink))
        return 0;
    return static_cast<OffMeshLink*>(object)->GetLinkHandle();
}

const float kInfinity = std::numeric_limits<float>::infinity();
} // namespace offmeshlink_detail

OffMeshLink::OffMeshLink(MemLabelId label)
    : Behaviour(label), m_AreaIndex(0), m_AgentTypeID(0), m_CostOverride(-1.0f), m_BiDirectional(true),
      m_Activated(true), m_AutoUpdatePositions(false), m_LinkHandle(0), m_RegistryIndex(-1),
      m_PlacedEnd(offmeshlink_detail::kInfinity, offmeshlink_detail::kInfinity, offmeshlink_detail::kInfinity),
      m_PlacedStart(offmeshlink_detail::kInfinity, offmeshlink_detail::kInfinity, offmeshlink_detail::kInfinity),
      m_UpdateTolerance(0.5f), m_NeedsRebuild(false)
{
}

OffMeshLink::~OffMeshLink() {}

const Type* OffMeshLink::GetTypeRecord() const
{
    return &TypeStorage::OffMeshLink;
}
const Type* OffMeshLink::GetTypeStatic()
{
    return &TypeStorage::OffMeshLink;
}

void OffMeshLink::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = offmeshlink_detail::ProduceOffMeshLink;
    implementation.size = int32_t(sizeof(OffMeshLink));
    SetClassImplementation(TypeStorage::OffMeshLink, implementation);
}

void OffMeshLink::InstallManagerServices()
{
    namespace d = offmeshlink_detail;
    NavMeshManagerServices& s = GetNavMeshManagerServices();
    s.linkHandleNavMeshAdded = &d::OnNavMeshAdded;
    s.linkHandleNavMeshCleanup = &d::OnNavMeshCleanup;
    s.linkUpdatePlayMode = &d::OnUpdatePlayMode;
    s.linkRebuild = &d::OnRebuild;
    s.linkHandleOfObject = &d::HandleOfObject;
    s.setLinkRegistryIndex = &d::SetRegistryIndex;
}

void OffMeshLink::Reset()
{
    Behaviour::Reset();
}

void OffMeshLink::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    Rebuild();
}

template <class TransferFunction> void OffMeshLink::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_End, "m_End");
    }
    else
    {
        bool fromLayer = false;
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            fromLayer = transfer.IsVersionAtMost(2);
        if (fromLayer)
            transfer.Transfer(m_AreaIndex, "m_NavMeshLayer");
        else
            transfer.Transfer(m_AreaIndex, "m_AreaIndex");
        transfer.Transfer(m_AgentTypeID, "m_AgentTypeID");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_End, "m_End");
        transfer.Transfer(m_CostOverride, "m_CostOverride");
        transfer.Align();
        transfer.Transfer(m_BiDirectional, "m_BiDirectional");
        transfer.Transfer(m_Activated, "m_Activated");
        transfer.Transfer(m_AutoUpdatePositions, "m_AutoUpdatePositions");
    }
}

void OffMeshLink::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void OffMeshLink::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void OffMeshLink::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void OffMeshLink::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void OffMeshLink::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void OffMeshLink::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void OffMeshLink::AddToManager()
{
    if (m_RegistryIndex != -1)
        return;
    if (NavMeshManager* m = GetNavMeshManagerPtr())
    {
        m->RegisterOffMeshLink(*this, m_RegistryIndex);
        m_NeedsRebuild = true;
    }
}

void OffMeshLink::RemoveFromManager()
{
    RemoveLink();
    if (m_RegistryIndex != -1)
        if (NavMeshManager* m = GetNavMeshManagerPtr())
            m->UnregisterOffMeshLink(m_RegistryIndex);
}

void OffMeshLink::HandleNavMeshAdded()
{
    if (m_LinkHandle == 0)
        Rebuild();
}

void OffMeshLink::HandleNavMeshCleanup()
{
    RemoveLink();
}

void OffMeshLink::RemoveLink()
{
    if (m_LinkHandle == 0)
        return;
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->RemoveOffMeshLink(m_LinkHandle);
    m_LinkHandle = 0;
}

void OffMeshLink::Rebuild()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || !GetEnabled())
        return;
    RemoveLink();
    CreateLink();
    m_NeedsRebuild = false;
}

void OffMeshLink::CreateLink()
{
    Transform* end = m_End.Dereference();
    Transform* start = m_Start.Dereference();
    if (end == nullptr || start == nullptr)
        return;
    // Area 1 is not walkable; past 31 an area has no flag bit (and must not wrap to a small one).
    if (m_AreaIndex == 1 || m_AreaIndex > 31)
        return;
    const Vector3f s = start->GetPosition();
    const Vector3f e = end->GetPosition();
    NavMeshManager* m = GetNavMeshManagerPtr();
    m_LinkHandle = m != nullptr
                       ? m->AddOffMeshLink(s, e, GetInstanceID(), m_BiDirectional, uint8_t(m_AreaIndex), m_AgentTypeID)
                       : 0;
    if (m_LinkHandle != 0)
    {
        m->SetOffMeshLinkCostModifier(m_LinkHandle, m_CostOverride);
        m->SetOffMeshLinkActivated(m_LinkHandle, m_Activated);
        m->GetOffMeshLinkEndPoints(m_LinkHandle, m_PlacedStart, m_PlacedEnd);
        const Vector3f extents = m->GetQueryExtents(m_AgentTypeID);
        m_UpdateTolerance = std::min(extents.x, extents.y);
    }
    else
    {
        m_PlacedStart = s;
        m_PlacedEnd = e;
    }
}

bool OffMeshLink::EndsDrifted() const
{
    Transform* start = m_Start.Dereference();
    Transform* end = m_End.Dereference();
    if (start == nullptr || end == nullptr)
        return false;
    const float t2 = m_UpdateTolerance * m_UpdateTolerance;
    // Written as "not within" so a NaN distance counts as moved.
    if (!(SqrMagnitude(start->GetPosition() - m_PlacedStart) <= t2))
        return true;
    return !(SqrMagnitude(end->GetPosition() - m_PlacedEnd) <= t2);
}

void OffMeshLink::UpdatePlayMode()
{
    if (m_NeedsRebuild)
    {
        Rebuild();
        return;
    }
    if (m_AutoUpdatePositions && EndsDrifted())
        Rebuild();
}

void offmeshlink_detail::SetRegistryIndex(OffMeshLink& link, int32_t index)
{
    link.RegistryIndexRef() = index;
}
