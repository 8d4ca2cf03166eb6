#include "engine/object/Behaviour.h"

#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ComponentSetEpoch.h"

Behaviour::~Behaviour() {}

const Type* Behaviour::GetTypeRecord() const
{
    return &TypeStorage::Behaviour;
}

const Type* Behaviour::GetTypeStatic()
{
    return &TypeStorage::Behaviour;
}

bool Behaviour::IsGameObjectActive() const
{
    return m_GameObject != nullptr && m_GameObject->IsActive();
}

void Behaviour::PostLoad(int mode)
{
    Component::PostLoad(mode);
    UpdateManagerState(IsGameObjectActive());
}

void Behaviour::Deactivate(int)
{
    RemoveFromManagers();
}

void Behaviour::SetEnabled(bool enabled)
{
    if (enabled == (m_Enabled != 0))
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateManagerState(IsGameObjectActive());
}

void Behaviour::RemoveFromManagers()
{
    if (m_AddedToManager == 0)
        return;
    m_AddedToManager = 0;
    BumpComponentSetEpoch();
    RemoveFromManager();
}

void Behaviour::UpdateManagerState(bool gameObjectActive)
{
    const bool belongs = gameObjectActive && m_Enabled != 0;
    if (belongs && m_AddedToManager == 0)
    {
        m_AddedToManager = 1;
        BumpComponentSetEpoch();
        AddToManager();
    }
    else if (!belongs && m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        BumpComponentSetEpoch();
        RemoveFromManager();
    }
}

void Behaviour::InitializeClass()
{
    CreateBehaviourManagers();
}

void Behaviour::CleanupClass()
{
    DestroyBehaviourManagers();
}

namespace
{
BehaviourTransferFunctions gBehaviourTransfers;

template <typename Kind>
void Forward(void (*body)(Behaviour&, Kind&), Behaviour& self, Kind& transfer)
{
    if (body != nullptr)
        body(self, transfer);
    else
        self.Component::Transfer(transfer);
}
} // namespace

void SetBehaviourTransferFunctions(const BehaviourTransferFunctions* functions)
{
    gBehaviourTransfers = functions != nullptr ? *functions : BehaviourTransferFunctions();
}

void Behaviour::Transfer(BinaryWriteTransfer& t) { Forward(gBehaviourTransfers.binaryWrite, *this, t); }
void Behaviour::Transfer(BinaryReadTransfer& t) { Forward(gBehaviourTransfers.binaryRead, *this, t); }
void Behaviour::Transfer(PPtrRemapTransfer& t) { Forward(gBehaviourTransfers.remap, *this, t); }
void Behaviour::Transfer(TypeTreeBuildTransfer& t) { Forward(gBehaviourTransfers.buildTypeTree, *this, t); }
void Behaviour::Transfer(SwappedBinaryReadTransfer& t) { Forward(gBehaviourTransfers.swappedBinaryRead, *this, t); }
void Behaviour::Transfer(TypeTreeReadTransfer& t) { Forward(gBehaviourTransfers.readTypeTree, *this, t); }

void SetBehaviourClassImplementation()
{
    // A module may have set a fuller implementation already; the class functions stay ours.
    const ClassImplementation* existing = GetClassImplementation(TypeStorage::Behaviour);
    ClassImplementation implementation = existing != nullptr ? *existing : ClassImplementation();
    implementation.initializeClass = Behaviour::InitializeClass;
    implementation.cleanupClass = Behaviour::CleanupClass;
    SetClassImplementation(TypeStorage::Behaviour, implementation);
}
