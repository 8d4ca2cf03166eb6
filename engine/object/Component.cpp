#include "engine/object/Component.h"

#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"

namespace
{
ComponentTransferFunctions gComponentTransfers;
MarkObjectReachableFunction gMarkObjectReachable = nullptr;

template <typename Kind>
void Forward(void (*body)(Component&, Kind&), Component& self, Kind& transfer)
{
    if (body != nullptr)
        body(self, transfer);
}
} // namespace

void SetComponentTransferFunctions(const ComponentTransferFunctions* functions)
{
    gComponentTransfers = functions != nullptr ? *functions : ComponentTransferFunctions();
}
const ComponentTransferFunctions& GetComponentTransferFunctions()
{
    return gComponentTransfers;
}

void SetMarkObjectReachableFunction(MarkObjectReachableFunction function)
{
    gMarkObjectReachable = function;
}
MarkObjectReachableFunction GetMarkObjectReachableFunction()
{
    return gMarkObjectReachable;
}

namespace Quarn
{
Component::~Component()
{
    m_GameObject = nullptr;
}

const Type* Component::GetTypeRecord() const
{
    return &TypeStorage::Component;
}
const Type* Component::GetTypeStatic()
{
    return &TypeStorage::Component;
}

void Component::PostLoad(int) {}

const char* Component::GetName() const
{
    if (m_GameObject != nullptr)
        return m_GameObject->GetName();
    return GetTypeRecord()->GetName();
}

void Component::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

void Component::SetEnabled(bool)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                        "Component of class '%s' does not support SetEnabled calls. Do not call SetEnabled on this "
                        "class.",
                        GetTypeRecord()->GetName());
}

int32_t Component::GetGameObjectInstanceID() const
{
    return m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0;
}

void Component::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    if (m_GameObject != nullptr)
        m_GameObject->SendMessage(message, data);
}

bool Component::IsActive() const
{
    return m_GameObject != nullptr && m_GameObject->IsActive();
}

void Component::CollectGameObjectReference(GenericSlowGarbageCollector& collector)
{
    if (gMarkObjectReachable != nullptr)
        gMarkObjectReachable(GetGameObjectInstanceID(), collector);
}

void Component::CheckConsistency()
{
    GameObject* go = m_GameObject;
    if (go == nullptr || go->GetComponentIndex(this) != -1)
        return;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, go->GetInstanceID(),
                        "CheckConsistency: GameObject does not reference component %s. Fixing.",
                        GetTypeRecord()->GetName());
    go->AddComponentInternal(this);
}

void Component::Transfer(BinaryWriteTransfer& t) { Forward(gComponentTransfers.binaryWrite, *this, t); }
void Component::Transfer(BinaryReadTransfer& t) { Forward(gComponentTransfers.binaryRead, *this, t); }
void Component::Transfer(PPtrRemapTransfer& t) { Forward(gComponentTransfers.remap, *this, t); }
void Component::Transfer(TypeTreeBuildTransfer& t) { Forward(gComponentTransfers.buildTypeTree, *this, t); }
void Component::Transfer(SwappedBinaryReadTransfer& t) { Forward(gComponentTransfers.swappedBinaryRead, *this, t); }
void Component::Transfer(TypeTreeReadTransfer& t) { Forward(gComponentTransfers.readTypeTree, *this, t); }
} // namespace Quarn
