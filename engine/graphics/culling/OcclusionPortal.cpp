#include "engine/graphics/culling/OcclusionPortal.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace occlusionportal_detail
{
// The active portals, a doubly linked ring; `first` is the most recently linked.
OcclusionPortal* g_First = nullptr;

Object* ProduceArea(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) OcclusionArea(label);
}
Object* ProducePortal(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) OcclusionPortal(label);
}
} // namespace occlusionportal_detail

// ---- OcclusionArea

OcclusionArea::OcclusionArea(MemLabelId label)
    : Component(label), m_Size(1, 1, 1), m_Center(0, 0, 0), m_IsViewVolume(true)
{
}

OcclusionArea::~OcclusionArea() = default;

void OcclusionArea::Reset()
{
    Component::Reset();
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
    m_IsViewVolume = true;
}

const Type* OcclusionArea::GetTypeRecord() const
{
    return &TypeStorage::OcclusionArea;
}

const Type* OcclusionArea::GetTypeStatic()
{
    return &TypeStorage::OcclusionArea;
}

template <class TransferFunction>
void OcclusionArea::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    Component::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_IsViewVolume, "m_IsViewVolume");
    transfer.Align();
}

void OcclusionArea::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void OcclusionArea::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionArea::Transfer(PPtrRemapTransfer& transfer) { Component::Transfer(transfer); }
void OcclusionArea::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void OcclusionArea::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionArea::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- OcclusionPortal

OcclusionPortal::OcclusionPortal(MemLabelId label)
    : Component(label), m_Center(0, 0, 0), m_Size(1, 1, 1), m_Open(true), m_Prev(nullptr), m_Next(nullptr),
      m_PortalIndex(-1)
{
}

OcclusionPortal::~OcclusionPortal()
{
    Unlink();
}

const Type* OcclusionPortal::GetTypeRecord() const
{
    return &TypeStorage::OcclusionPortal;
}

const Type* OcclusionPortal::GetTypeStatic()
{
    return &TypeStorage::OcclusionPortal;
}

bool OcclusionPortal::IsOpen() const
{
    return !IsAttached() || !GetGameObject().IsActive() || m_Open;
}

void OcclusionPortal::SetOpen(bool open)
{
    m_Open = open;
    if (m_PortalIndex != -1)
        WriteGateState(IsOpen());
}

void OcclusionPortal::WriteGateState(bool open)
{
    RendererScene* scene = GetRendererScenePtr();
    if (scene == nullptr || scene->GetPortalState() == nullptr)
        return; // no portal state buffer: nothing reads gates
    GetOcclusionKit().SetGateState(scene->GetPortalState(), m_PortalIndex, open);
}

void OcclusionPortal::Link()
{
    OcclusionPortal*& first = occlusionportal_detail::g_First;
    if (first == nullptr)
    {
        m_Next = this;
        m_Prev = this;
    }
    else
    {
        m_Next = first;
        m_Prev = first->m_Prev;
        first->m_Prev->m_Next = this;
        first->m_Prev = this;
    }
    first = this;
}

void OcclusionPortal::Unlink()
{
    if (m_Prev == nullptr)
        return;
    OcclusionPortal*& first = occlusionportal_detail::g_First;
    if (m_Next == this)
    {
        first = nullptr;
    }
    else
    {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        if (first == this)
            first = m_Next;
    }
    m_Next = nullptr;
    m_Prev = nullptr;
}

OcclusionPortal* OcclusionPortal::GetFirstActive()
{
    return occlusionportal_detail::g_First;
}

OcclusionPortal* OcclusionPortal::GetNextActive() const
{
    return m_Next == occlusionportal_detail::g_First ? nullptr : m_Next;
}

void OcclusionPortal::ResetAllPortalIndices()
{
    for (OcclusionPortal* p = GetFirstActive(); p != nullptr; p = p->GetNextActive())
        p->m_PortalIndex = -1;
}

void OcclusionPortal::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (!IsLinked() && IsAttached() && GetGameObject().IsActive())
        Link();
    if (m_PortalIndex != -1)
        WriteGateState(IsOpen());
}

void OcclusionPortal::RemoveFromManagers()
{
    if (m_PortalIndex != -1)
        WriteGateState(true);
    Unlink();
}

void OcclusionPortal::Deactivate(int mode)
{
    RemoveFromManagers();
    Component::Deactivate(mode);
}

void OcclusionPortal::CleanupBeforeDestroy()
{
    RemoveFromManagers();
    Component::CleanupBeforeDestroy();
}

template <class TransferFunction>
void OcclusionPortal::TransferFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Open, "m_Open");
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Size, "m_Size");
}

void OcclusionPortal::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void OcclusionPortal::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionPortal::Transfer(PPtrRemapTransfer& transfer) { Component::Transfer(transfer); }
void OcclusionPortal::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void OcclusionPortal::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionPortal::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void RegisterOcclusionPortalClasses()
{
    namespace d = occlusionportal_detail;
    ClassImplementation area;
    area.factory = d::ProduceArea;
    area.size = int32_t(sizeof(OcclusionArea));
    SetClassImplementation(TypeStorage::OcclusionArea, area);
    ClassImplementation portal;
    portal.factory = d::ProducePortal;
    portal.size = int32_t(sizeof(OcclusionPortal));
    SetClassImplementation(TypeStorage::OcclusionPortal, portal);
}
