#include "engine/network/NetworkView.h"

#include <cstdio>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "platform/netkit/BitStream.h"

// ---- values ----

void NetworkViewID::ToString(char* buffer128) const
{
    if (m_Type == kSceneID)
        std::snprintf(buffer128, 128, "SceneID: %u Level Prefix: %u", m_ID, m_LevelPrefix);
    else
        std::snprintf(buffer128, 128, "AllocatedID: %u", m_ID);
}

core::string NetworkViewID::ToString() const
{
    char buffer[128];
    ToString(buffer);
    return core::string(buffer);
}

void NetworkBitSet::resize(size_t count, bool value)
{
    size_t old = m_Size;
    m_Words.resize_initialized((count + 31) / 32, 0u);
    m_Size = count;
    if (count > old)
        for (size_t i = old; i < count; ++i)
            set(i, value);
    // Bits past the end stay clear, so that a later growth starts clean.
    if (count & 31u)
        m_Words[count >> 5] &= (1u << (count & 31u)) - 1u;
}

size_t NetworkBitSet::find_first_clear() const
{
    for (size_t w = 0; w < m_Words.size(); ++w)
    {
        if (m_Words[w] == ~0u)
            continue;
        for (size_t b = 0; b < 32; ++b)
        {
            size_t i = w * 32 + b;
            if (i >= m_Size)
                return m_Size;
            if (!test(i))
                return i;
        }
    }
    return m_Size;
}

// ---- lists ----

void NetworkViewList::push_back(NetworkViewListNode& node)
{
    node.prev = m_Tail;
    node.next = nullptr;
    if (m_Tail != nullptr)
        m_Tail->next = &node;
    else
        m_Head = &node;
    m_Tail = &node;
    node.linked = true;
    ++m_Size;
}

void NetworkViewList::unlink(NetworkViewListNode& node, NetworkViewList& list)
{
    if (!node.linked)
        return;
    if (node.prev != nullptr)
        node.prev->next = node.next;
    else
        list.m_Head = node.next;
    if (node.next != nullptr)
        node.next->prev = node.prev;
    else
        list.m_Tail = node.prev;
    node.prev = node.next = nullptr;
    node.linked = false;
    --list.m_Size;
}

void NetworkViewList::clear()
{
    while (m_Head != nullptr)
        unlink(*m_Head, *this);
}

// ---- the view ----

namespace networkview_detail
{
NetworkViewScriptHooks gScriptHooks;

Object* ProduceNetworkView(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NetworkView(label);
}

// The list a view's manager link is in (the manager's synchronising or other list).
NetworkViewList* ListHolding(NetworkManager& manager, NetworkViewListNode& node)
{
    for (NetworkViewList* list : {&manager.GetSynchronisingViews(), &manager.GetNonSynchronisingViews()})
        for (NetworkViewListNode* n = list->first(); n != nullptr; n = n->next)
            if (n == &node)
                return list;
    return nullptr;
}

void Unlink(NetworkViewListNode& node, bool allViews)
{
    if (!node.linked)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    if (allViews)
        NetworkViewList::unlink(node, manager->GetAllViews());
    else if (NetworkViewList* list = ListHolding(*manager, node))
        NetworkViewList::unlink(node, *list);
}

const float kPositionPrecision = 0.00001f;
const float kRotationPrecision = 0.0001f;
const float kAnimationPrecision = 0.01f;
const size_t kAnimationStackBytes = 1999;
} // namespace networkview_detail

void SetNetworkViewScriptHooks(const NetworkViewScriptHooks& hooks)
{
    networkview_detail::gScriptHooks = hooks;
}
const NetworkViewScriptHooks& GetNetworkViewScriptHooks()
{
    return networkview_detail::gScriptHooks;
}

NetworkView::NetworkView(MemLabelId label) : Behaviour(label), m_SentState(kMemNetwork), m_ReceivedState(kMemNetwork)
{
    m_OwnerAddress.binaryAddress = 0;
    m_OwnerAddress.port = 0xFFFF;
    m_OwnerAddress.systemIndex = 0xFFFF;
    m_ManagerNode.view = this;
    m_AllViewsNode.view = this;
}

NetworkView::~NetworkView()
{
    networkview_detail::Unlink(m_ManagerNode, false);
    networkview_detail::Unlink(m_AllViewsNode, true);
}

const Type* NetworkView::GetTypeRecord() const
{
    return &TypeStorage::NetworkView;
}
const Type* NetworkView::GetTypeStatic()
{
    return &TypeStorage::NetworkView;
}

namespace networkview_detail
{
void InitializeClass()
{
    SetRPCMethodCallback(&NetworkManager::RegisterRPCName);
}
void CleanupClass()
{
    SetRPCMethodCallback(nullptr);
}
} // namespace networkview_detail

void NetworkView::RegisterClass()
{
    ClassImplementation implementation;
    implementation.initializeClass = networkview_detail::InitializeClass;
    implementation.cleanupClass = networkview_detail::CleanupClass;
    implementation.factory = networkview_detail::ProduceNetworkView;
    implementation.size = int32_t(sizeof(NetworkView));
    SetClassImplementation(TypeStorage::NetworkView, implementation);
}

void NetworkView::CleanupBeforeDestroy()
{
    networkview_detail::Unlink(m_ManagerNode, false);
    networkview_detail::Unlink(m_AllViewsNode, true);
    Behaviour::CleanupBeforeDestroy();
}

void NetworkView::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    if (!m_AllViewsNode.linked)
        manager->GetAllViews().push_back(m_AllViewsNode);
    if ((mode & 1) != 0 && m_ViewID.m_Type == NetworkViewID::kSceneID)
        m_ViewID.m_LevelPrefix = manager->GetLevelPrefix();
}

void NetworkView::Reset()
{
    Behaviour::Reset();
    if (PPtr<Component>(m_Observed).Dereference() == nullptr && GetGameObjectPtr() != nullptr)
    {
        Transform* transform = GetGameObject().QueryTransform();
        m_Observed = transform != nullptr ? transform->GetInstanceID() : 0;
    }
}

void NetworkView::AddToManager()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    networkview_detail::Unlink(m_ManagerNode, false);
    if (m_StateSynchronization != 0)
        manager->GetSynchronisingViews().push_back(m_ManagerNode);
    else
        manager->GetNonSynchronisingViews().push_back(m_ManagerNode);
}

void NetworkView::RemoveFromManager()
{
    networkview_detail::Unlink(m_ManagerNode, false);
}

void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr)
    {
        char oldText[128], newText[128];
        m_ViewID.ToString(oldText);
        viewID.ToString(newText);
        NETWORK_LOG_FULL(*manager, GetInstanceID(), "Assigning a view ID: old view ID '%s', new view ID '%s'\n", oldText,
                         newText);
        int32_t owner = manager->GetViewIdAllocator().FindOwner(viewID);
        if (owner == manager->GetPlayerID())
            m_OwnerAddress = manager->GetBoundAddress();
        else if (manager->GetPeerType() == kServer)
        {
            m_OwnerAddress = netkit::UNASSIGNED_SYSTEM_ADDRESS;
            for (const PlayerRecord& p : manager->GetPlayers())
                if (p.playerID == owner)
                {
                    m_OwnerAddress = p.address;
                    break;
                }
        }
        else
            m_OwnerAddress.binaryAddress = 0;
        size_t size = manager->GetInitIndexes().size();
        m_InScope.resize(size, true);
    }
    m_ViewID = viewID;
}

void NetworkView::SetScope(uint32_t initIndex, bool inScope)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    char text[128];
    m_ViewID.ToString(text);
    if (initIndex < m_InScope.size())
    {
        m_InScope.set(initIndex, inScope);
        if (manager != nullptr)
            NETWORK_LOG_INFO(*manager, GetInstanceID(), "Scope index %d is now %s scope for %s", int(initIndex),
                             inScope ? "in" : "out of", text);
        return;
    }
    m_InScope.resize(size_t(initIndex) + 1, false);
    m_InScope.set(initIndex, inScope);
    if (manager != nullptr)
        NETWORK_LOG_INFO(*manager, GetInstanceID(), "New scope index %d is now %s scope for %s", int(initIndex),
                         inScope ? "in" : "out of", text);
}

bool NetworkView::IsInScope(uint32_t initIndex)
{
    if (initIndex < m_InScope.size())
        return m_InScope.test(initIndex);
    SetScope(initIndex, true);
    return true;
}

void NetworkView::SetInitialStateSent(uint32_t initIndex, bool sent)
{
    if (initIndex < m_InitialStateSent.size())
    {
        m_InitialStateSent.set(initIndex, sent);
        NetworkManager* manager = GetNetworkManagerPtr();
        if (sent && manager != nullptr)
            NETWORK_LOG_INFO(*manager, GetInstanceID(), "Initial state being sent to index %d", int(initIndex));
        return;
    }
    if (!sent)
        return;
    m_InitialStateSent.resize(size_t(initIndex) + 1, false);
    m_InitialStateSent.set(initIndex);
}

NetworkView::ObservedKind NetworkView::Classify(Object*& observed) const
{
    observed = PPtr<Component>(m_Observed).Dereference();
    if (observed == nullptr)
        return kObservedNone;
    if (observed->IsDerivedFrom(&TypeStorage::Rigidbody))
        return kObservedRigidbody;
    if (observed->IsDerivedFrom(&TypeStorage::Transform))
        return kObservedTransform;
    if (observed->IsDerivedFrom(&TypeStorage::Animation))
        return kObservedAnimation;
    if (observed->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        return kObservedScript;
    return kObservedOther;
}

void NetworkView::SerializeState(ObservedKind kind, Object& observed, StatePacker& packer,
                                 const NetworkMessageInfo& info)
{
    namespace d = networkview_detail;
    switch (kind)
    {
    case kObservedRigidbody:
    {
        // The kinds share Object as their first and only base chain, so the address is the
        // component's.
        Rigidbody& body = *static_cast<Rigidbody*>(static_cast<void*>(&observed));
        PhysicsBodyState state;
        IPhysics* physics = GetIPhysics();
        if (packer.IsReading())
        {
            state = PhysicsBodyState();
            for (float& f : state.rotation)
                f = 0.0f; // the reader starts from an all-zero record
        }
        else if (physics != nullptr)
            physics->GetBodyState(body, state);
        packer.SerializeVector3(state.position, d::kPositionPrecision);
        packer.SerializeQuaternion(state.rotation, d::kRotationPrecision);
        packer.SerializeVector3(state.velocity, d::kPositionPrecision);
        packer.SerializeVector3(state.angularVelocity, d::kPositionPrecision);
        if (packer.IsReading() && physics != nullptr)
            physics->SetBodyState(body, state);
        return;
    }
    case kObservedTransform:
    {
        Transform& transform = static_cast<Transform&>(static_cast<Component&>(observed));
        Vector3f position = transform.GetLocalPosition();
        Quaternionf rotation = transform.GetLocalRotation();
        Vector3f scale = transform.GetLocalScale();
        float p[3] = {position.x, position.y, position.z};
        float r[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
        float s[3] = {scale.x, scale.y, scale.z};
        packer.SerializeVector3(p, d::kPositionPrecision);
        packer.SerializeQuaternion(r, d::kRotationPrecision);
        packer.SerializeVector3(s, d::kPositionPrecision);
        if (packer.IsReading())
            transform.SetLocalPositionRotationAndScale(Vector3f(p[0], p[1], p[2]), Quaternionf(r[0], r[1], r[2], r[3]),
                                                       Vector3f(s[0], s[1], s[2]));
        return;
    }
    case kObservedAnimation:
    {
        IAnimationStateNetworkProvider* provider = GetIAnimationStateNetworkProvider();
        if (provider == nullptr)
            return;
        Animation& animation = *static_cast<Animation*>(static_cast<void*>(&observed));
        int32_t count = provider->GetNetworkAnimationStateCount(animation);
        if (count <= 0)
            return;
        size_t bytes = size_t(count) * sizeof(NetworkAnimationState);
        NetworkAnimationState stackStates[d::kAnimationStackBytes / sizeof(NetworkAnimationState)];
        dynamic_array<NetworkAnimationState> heapStates(kMemTempAlloc);
        NetworkAnimationState* states = stackStates;
        if (bytes > d::kAnimationStackBytes)
        {
            heapStates.resize_initialized(size_t(count), NetworkAnimationState());
            states = heapStates.data();
        }
        provider->GetNetworkAnimationStates(animation, states, count);
        for (int32_t i = 0; i < count; ++i)
        {
            packer.SerializeBool(&states[i].enabled);
            packer.SerializeFloat(&states[i].weight, d::kAnimationPrecision);
            packer.SerializeFloat(&states[i].time, d::kAnimationPrecision);
        }
        if (packer.IsReading())
            provider->SetNetworkAnimationStates(animation, states, count);
        return;
    }
    case kObservedScript:
    {
        GameObject* go = GetGameObjectPtr();
        if (go == nullptr || !go->IsActive())
            return;
        if (d::gScriptHooks.serializeScriptState != nullptr)
            d::gScriptHooks.serializeScriptState(*this, observed, packer, info);
        return;
    }
    default:
        return;
    }
}

bool NetworkView::Pack(netkit::BitStream& stream, dynamic_array<uint8_t>* output, const uint8_t* referenceData,
                       int32_t referenceSize, uint8_t messageId)
{
    Object* observed = nullptr;
    ObservedKind kind = Classify(observed);
    if (kind == kObservedNone)
        return false;
    if (kind == kObservedOther)
    {
        ErrorStringMsg("Network View synchronization of  %s is not supported. Pack the state manually from a script.",
                       observed->GetTypeRecord()->GetName());
        return false;
    }
    NetworkManager* manager = GetNetworkManagerPtr();
    bool throughProxy = manager != nullptr && manager->GetUseProxy() && manager->GetPeerType() == kClient;
    stream.Reset();
    WriteStateHeader(stream, throughProxy, netkit::GetTime(), messageId, m_ViewID);
    StatePacker packer(stream, output, referenceData, referenceSize, false);
    NetworkMessageInfo info;
    info.timestamp = -1.0;
    info.sender = -1;
    info.viewID = m_ViewID;
    SerializeState(kind, *observed, packer, info);
    return packer.HasChanged();
}

void NetworkView::Unpack(netkit::BitStream& stream, const NetworkMessageInfo& info, uint8_t messageId)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    char text[128];
    m_ViewID.ToString(text);
    if (messageId == kStateInitial)
    {
        m_InitialStateReceived = true;
        m_ReceivedState.clear();
    }
    else if (m_StateSynchronization == 1 && !m_InitialStateReceived)
    {
        ErrorStringMsg("Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
                       text);
        return;
    }
    dynamic_array<uint8_t> output(kMemNetwork);
    bool reliable = m_StateSynchronization == 1;
    if (reliable)
        output.reserve(m_ReceivedState.size());
    StatePacker packer(stream, reliable ? &output : nullptr, reliable ? m_ReceivedState.data() : nullptr,
                       reliable ? int32_t(m_ReceivedState.size()) : 0, true);
    Object* observed = nullptr;
    ObservedKind kind = Classify(observed);
    if (kind == kObservedNone)
        WriteLogEntry("Receiving state for an object whose network view exists but the observed object no longer exists",
                      0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
    else if (kind == kObservedOther)
        WriteLogEntry("Network View synchronization error. Received packet but the observed class is not supported as "
                      "a synchronization type",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
    else
        SerializeState(kind, *observed, packer, info);
    if (manager != nullptr)
        NETWORK_LOG_FULL(*manager, GetInstanceID(), "Received state update for view ID %s\n", text);
    m_ReceivedState.swap(output);
    if (!reliable)
        m_ReceivedState.clear();
}
