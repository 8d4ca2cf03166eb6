#include "engine/network/NetworkManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/network/ConnectionTester.h"
#include "engine/network/MasterServerInterface.h"
#include "engine/network/NetworkServiceHosts.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/input/TimeManager.h"
#include "platform/netkit/Peer.h"

namespace networkmanager_detail
{
NetworkManagerHooks gHooks;

double DefaultRealTime()
{
    if (TimeManager* time = GetTimeManagerPtr())
        return time->GetRealtime();
    return double(netkit::GetTime()) / 1000.0;
}
NetworkManager::RealTimeFunction gRealTime = &DefaultRealTime;
double DefaultWallClock()
{
    return double(std::time(nullptr));
}
NetworkManager::WallClockFunction gWallClock = &DefaultWallClock;

Object* ProduceNetworkManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NetworkManager(label);
}

// "a.b.c.d:port"
struct AddressText
{
    char text[32];
    explicit AddressText(const netkit::SystemAddress& a) { a.ToString(true, text); }
};

void Broadcast(MessageIdentifier& message, int32_t value, bool withValue)
{
    MessageData data;
    if (withValue)
    {
        data.type = &TypeStorage::Int;
        data.intValue = value;
    }
    BroadcastMessageToAllGameObjects(message, data);
}

netkit::SystemAddress MakeAddress(uint32_t binary, uint16_t port)
{
    netkit::SystemAddress a;
    a.binaryAddress = binary;
    a.port = port;
    return a;
}

NetworkManager* ManagerOf(netkit::RPCParameters* call)
{
    return static_cast<NetworkManager*>(call->userData);
}

// (address, port) as one number, and with a message id below it.
uint64_t AddressKey(const netkit::SystemAddress& a)
{
    return (uint64_t(a.binaryAddress) << 16) | uint64_t(a.port);
}
netkit::SystemAddress AddressOfKey(uint64_t key)
{
    return MakeAddress(uint32_t(key >> 16), uint16_t(key & 0xFFFFu));
}
uint64_t RepeatKey(const netkit::SystemAddress& from, int32_t id)
{
    return (AddressKey(from) << 8) | uint64_t(uint8_t(id));
}
} // namespace networkmanager_detail

void SetNetworkManagerHooks(const NetworkManagerHooks& hooks)
{
    networkmanager_detail::gHooks = hooks;
}
const NetworkManagerHooks& GetNetworkManagerHooks()
{
    return networkmanager_detail::gHooks;
}

NetworkManager* GetNetworkManagerPtr()
{
    GameManager* m = GetGameManager(kNetworkManagerSlot);
    return m != nullptr && m->IsDerivedFrom(&TypeStorage::NetworkManager) ? static_cast<NetworkManager*>(m) : nullptr;
}

void NetworkManager::SetRealTimeFunction(RealTimeFunction function)
{
    networkmanager_detail::gRealTime = function != nullptr ? function : &networkmanager_detail::DefaultRealTime;
}

void NetworkManager::SetWallClockFunction(WallClockFunction function)
{
    networkmanager_detail::gWallClock = function != nullptr ? function : &networkmanager_detail::DefaultWallClock;
}
double NetworkManager::WallClock()
{
    return networkmanager_detail::gWallClock();
}

NetworkManager::NetworkManager(MemLabelId label)
    : GlobalGameManager(label), m_Players(kMemNetwork), m_NetworkViewIDAllocator(50, 100, 0, -1)
{
    namespace d = networkmanager_detail;
    m_ServerGUID.systemIndex = 0xFFFF;
    m_Peer = netkit::Peer::GetInstance();
    m_PeerType = kDisconnected;
    m_MessageQueueRunning = true;
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkInstantiate", &RPCNetworkInstantiate, this);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", &RPCReceiveViewIDBatch, this);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCRequestViewIDBatch", &RPCRequestViewIDBatch, this);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkDestroy", &RPCNetworkDestroy, this);
    m_Peer->SetOccasionalPing(true);
    m_DoNAT = false;
    m_MinimumAllocatableViewIDs = 100;
    Disconnect(0, true);
    m_ServerAddress = netkit::UNASSIGNED_SYSTEM_ADDRESS;
    m_ServerPassword.clear();
    m_FacilitatorAddress = d::MakeAddress(0, 50005);
    m_ConnTesterAddress = d::MakeAddress(0, 10737);
    m_ConnTesterStatus = -1;
    m_MaxConnections = 0;
    m_ProxyAddress = d::MakeAddress(0, 10746);
    m_UseProxy = false;
    m_ProxyPassword.clear();
}

NetworkManager::~NetworkManager()
{
    StopPingWorker();
    DestroyConnectionTester();
    if (m_Peer != nullptr)
    {
        netkit::Peer::DestroyInstance(m_Peer);
        m_Peer = nullptr;
    }
}

const Type* NetworkManager::GetTypeRecord() const
{
    return &TypeStorage::NetworkManager;
}
const Type* NetworkManager::GetTypeStatic()
{
    return &TypeStorage::NetworkManager;
}

void NetworkManager::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = networkmanager_detail::ProduceNetworkManager;
    implementation.size = int32_t(sizeof(NetworkManager));
    SetClassImplementation(TypeStorage::NetworkManager, implementation);
}

void NetworkManager::Reset()
{
    GlobalGameManager::Reset();
    m_DebugLevel = 0;
    m_Sendrate = 15.0f;
    m_AssetToPrefab.clear();
}

void NetworkManager::CleanupBeforeDestroy()
{
    StopPingWorker();
    if (m_Peer != nullptr)
    {
        netkit::Peer::DestroyInstance(m_Peer);
        m_Peer = nullptr;
    }
    // The views stay alive; only their links go.
    while (NetworkViewListNode* n = m_SyncViews.first())
        NetworkViewList::unlink(*n, m_SyncViews);
    while (NetworkViewListNode* n = m_NonSyncViews.first())
        NetworkViewList::unlink(*n, m_NonSyncViews);
    while (NetworkViewListNode* n = m_AllViews.first())
        NetworkViewList::unlink(*n, m_AllViews);
    GlobalGameManager::CleanupBeforeDestroy();
}

// ---- logging ----

namespace networkmanager_detail
{
void WriteFormatted(const char* file, int line, int32_t mode, int32_t instanceID, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    WriteLogEntry(buffer, 0, file, line, mode, instanceID);
}
} // namespace networkmanager_detail

void NetworkManager::LogInfo(const char* file, int line, int32_t instanceID, const char* format, ...)
{
    if (m_DebugLevel < 1)
        return;
    va_list args;
    va_start(args, format);
    networkmanager_detail::WriteFormatted(file, line, kLogModeLog, instanceID, format, args);
    va_end(args);
}

void NetworkManager::LogFull(const char* file, int line, int32_t instanceID, const char* format, ...)
{
    if (m_DebugLevel < 2)
        return;
    va_list args;
    va_start(args, format);
    networkmanager_detail::WriteFormatted(file, line, kLogModeLog, instanceID, format, args);
    va_end(args);
}

void NetworkManager::LogError(const char* file, int line, int32_t instanceID, const char* format, ...)
{
    if (m_DebugLevel < 0)
        return;
    va_list args;
    va_start(args, format);
    networkmanager_detail::WriteFormatted(file, line, kLogModeError, instanceID, format, args);
    va_end(args);
}

void NetworkManager::LogFromPeer(const char* file, int line, const netkit::SystemAddress& from, int32_t id,
                                 int32_t instanceID, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFromPeerV(file, line, from, id, instanceID, format, args);
    va_end(args);
}

void LogFromDeliveringPeer(const char* file, int line, int32_t instanceID, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr && manager->GetDeliveringFrom() != netkit::UNASSIGNED_SYSTEM_ADDRESS)
        manager->LogFromPeerV(file, line, manager->GetDeliveringFrom(), netkit::kIdRemoteProcedureCall, instanceID,
                              format, args);
    else
        networkmanager_detail::WriteFormatted(file, line, kLogModeError, instanceID, format, args);
    va_end(args);
}

void NetworkManager::LogFromPeerV(const char* file, int line, const netkit::SystemAddress& from, int32_t id,
                                  int32_t instanceID, const char* format, va_list args)
{
    namespace d = networkmanager_detail;
    // Keyed by the line (its format): each kind of refusal is shown once for each system.
    core::LogRepeatCounter& repeat = m_RepeatCounts[{d::RepeatKey(from, id), reinterpret_cast<uintptr_t>(format)}];
    const bool due = repeat.Next();
    const uint32_t count = repeat.count;
    if (m_DebugLevel < 0 || !due)
        return;
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    char entry[1100];
    if (count == 1)
        std::snprintf(entry, sizeof(entry), "%s", text);
    else
        std::snprintf(entry, sizeof(entry), "%s, %u times so far", text, unsigned(count));
    WriteLogEntry(entry, 0, file, line, kLogModeError, instanceID);
}

// ---- lookups ----

int32_t NetworkManager::FindPlayerId(const netkit::SystemAddress& address) const
{
    for (const PlayerRecord& p : m_Players)
        if (p.address == address)
            return p.playerID;
    return -1;
}

PlayerRecord* NetworkManager::FindPlayer(const netkit::SystemAddress& address)
{
    for (PlayerRecord& p : m_Players)
        if (p.address == address)
            return &p;
    return nullptr;
}

bool NetworkManager::IsSendGroupEnabled(const netkit::SystemAddress& address, uint32_t group)
{
    PlayerRecord* p = FindPlayer(address);
    if (p == nullptr)
    {
        networkmanager_detail::AddressText text(address);
        NETWORK_LOG_INFO(*this, 0, "NetworkPlayer instance not found for address %s, probably not connected", text.text);
        return false;
    }
    return ((p->sendGroupMask >> (group % 32u)) & 1u) != 0;
}

NetworkView* NetworkManager::LookupView(const NetworkViewID& viewID)
{
    for (NetworkViewListNode* n = m_SyncViews.first(); n != nullptr; n = n->next)
        if (n->view->m_ViewID == viewID)
            return n->view;
    for (NetworkViewListNode* n = m_NonSyncViews.first(); n != nullptr; n = n->next)
        if (n->view->m_ViewID == viewID)
            return n->view;
    return nullptr;
}

NetworkView* NetworkManager::FindView(const NetworkViewID& viewID)
{
    if (NetworkView* view = LookupView(viewID))
        return view;
    char text[128];
    viewID.ToString(text);
    ErrorStringMsg("View ID %s not found during lookup. Strange behaviour may occur", text);
    return nullptr;
}

netkit::SystemAddress NetworkManager::GetBoundAddress() const
{
    return m_Peer != nullptr ? m_Peer->GetInternalID(netkit::UNASSIGNED_SYSTEM_ADDRESS, 0)
                             : netkit::UNASSIGNED_SYSTEM_ADDRESS;
}

// ---- the per-frame update ----

void NetworkManager::NetworkUpdate()
{
    namespace d = networkmanager_detail;
    m_Packet = nullptr;
    if (m_MessageQueueRunning)
        m_Packet = m_Peer->ReceiveIgnoreRPC();

    if (m_PingThreadPending && int64_t(WallClock()) - m_PingThreadStartSecond >= 6)
    {
        m_PingThreadPending = false;
        NETWORK_LOG_ERROR(*this, 0, "Unable to connect internally to NAT target(s), no response.");
        d::Broadcast(Messages::kOnFailedToConnect, -5, true);
    }
    if (m_ConnTester != nullptr)
        m_ConnTesterStatus = m_ConnTester->PollTester(*this);
    if (!m_PingQueue.empty() && !m_PingThread.IsRunning())
        StartPingWorker();

    while (m_Packet != nullptr)
    {
        DispatchPacket(*m_Packet);
        m_Peer->DeallocatePacket(m_Packet);
        m_Packet = nullptr;
        if (m_MessageQueueRunning)
            m_Packet = m_Peer->ReceiveIgnoreRPC();
    }
    // Only once every queued packet was read: a request waiting behind a stopped queue counts.
    if (m_MessageQueueRunning && !m_AwaitingInit.empty())
        DropConnectionsWithoutInit();
    if (m_MessageQueueRunning && m_PeerType == kServer && m_PlayerIdleTimeout > 0.0 && !m_Players.empty())
        DropIdlePlayers();
    if (m_PeerType == kClient && m_Peer->IsActive())
        SendKeepAlive();

    if (m_Peer->IsActive())
    {
        float now = float(d::gRealTime());
        if (now > m_LastSendTime + 1.0f / m_Sendrate && !m_Players.empty())
        {
            SendStates();
            m_LastSendTime = now;
        }
        m_Peer->Sleep(0);
    }
}

void NetworkManager::DropConnectionsWithoutInit()
{
    namespace d = networkmanager_detail;
    const double now = d::gRealTime();
    for (auto it = m_AwaitingInit.begin(); it != m_AwaitingInit.end();)
    {
        if (now - it->second < m_InitRequestBudget)
        {
            ++it;
            continue;
        }
        netkit::SystemAddress address = d::AddressOfKey(it->first);
        it = m_AwaitingInit.erase(it);
        d::AddressText text(address);
        // Counted per host: one that reconnects as soon as it is dropped does not choose the lines.
        netkit::SystemAddress host = address;
        host.port = 0;
        NETWORK_LOG_FROM_PEER(*this, host, kRequestClientInit, 0,
                              "Dropped the connection of %s: it did not ask for its init in time", text.text);
        // At once (no notice waiting for an acknowledgement): the slot is what it held.
        m_Peer->CloseConnection(address, false, 0, netkit::LOW_PRIORITY);
        ForgetRepeated(address);
    }
}

void NetworkManager::DropIdlePlayers()
{
    namespace d = networkmanager_detail;
    const double now = d::gRealTime();
    std::vector<std::pair<netkit::SystemAddress, bool>> idle; // address, relayed
    for (const PlayerRecord& p : m_Players)
        if (now - p.lastHeard >= m_PlayerIdleTimeout)
            idle.emplace_back(p.address, p.relayed);
    for (const auto& [address, relayed] : idle)
    {
        d::AddressText text(address);
        netkit::SystemAddress host = address;
        host.port = 0;
        NETWORK_LOG_FROM_PEER(*this, host, kRequestClientInit, 0,
                              "Dropped player %d (%s): nothing heard from it for %.0f s", FindPlayerId(address),
                              text.text, m_PlayerIdleTimeout);
        // At once: its slot is what it held. A relayed player's connection is the proxy's, which
        // is told to let it go (the proxy's own connection stays). The players hear it left as
        // after a disconnection.
        if (relayed)
            SendRelayedDisconnect(address);
        else
            m_Peer->CloseConnection(address, false, 0, netkit::LOW_PRIORITY);
        ForgetRepeated(address);
        RemovePlayerByAddress(address);
    }
}

void NetworkManager::MarkHeard(const netkit::SystemAddress& address, bool relayed)
{
    if (m_PeerType != kServer || m_PlayerIdleTimeout <= 0.0)
        return;
    // By how it is reached too: a direct peer's packets never speak for a relayed player.
    for (PlayerRecord& p : m_Players)
        if (p.address == address && p.relayed == relayed)
        {
            p.lastHeard = networkmanager_detail::gRealTime();
            return;
        }
}

void NetworkManager::SendKeepAlive()
{
    // One byte every interval whatever else was sent: cheaper than telling what reached the
    // server's manager.
    const double now = networkmanager_detail::gRealTime();
    if (m_LastClientSend == 0.0)
        m_LastClientSend = now; // the init request just went
    if (now - m_LastClientSend < kKeepAliveInterval)
        return;
    const uint8_t alive[1] = {uint8_t(kKeepAlive)};
    m_Peer->Send(reinterpret_cast<const char*>(alive), 1, netkit::LOW_PRIORITY, netkit::RELIABLE, 0, m_ServerAddress,
                 false);
    m_LastClientSend = now;
}

uint16_t NetworkManager::GetMaximumConnectionsPerAddress() const
{
    if (m_MaxConnectionsPerAddress >= 0)
        return uint16_t(m_MaxConnectionsPerAddress);
    return m_Peer != nullptr ? m_Peer->GetMaximumConnectionsPerAddress()
                             : netkit::Peer::DefaultConnectionsPerAddress(uint16_t(std::max(m_MaxConnections, 0)));
}

void NetworkManager::UseDefaultConnectionsPerAddress()
{
    m_MaxConnectionsPerAddress = -1;
    if (m_Peer != nullptr)
        m_Peer->UseDefaultConnectionsPerAddress();
}

void NetworkManager::SetMaximumConnectionsPerAddress(uint16_t count)
{
    m_MaxConnectionsPerAddress = count;
    if (m_Peer != nullptr)
        m_Peer->SetMaximumConnectionsPerAddress(count);
}

void NetworkManager::DispatchPacket(netkit::Packet& packet)
{
    if (packet.length == 0 || packet.data == nullptr)
        return;
    int32_t id = packet.data[0];
    if (id == netkit::kIdTimestamp && packet.length >= netkit::kStampedMinimumLength)
        id = packet.data[netkit::kStampedIdOffset];
    // Whatever a player's game sends shows it is there (a server's idle timeout). The kit's own
    // messages do not: its peer answers this peer's pings by itself, so a pong says nothing of
    // a game on the other side.
    // A relayed player's messages come inside the proxy's 135 (ReceiveProxyRelayed).
    if (!netkit::IsKitMessageId(uint8_t(id)))
        MarkHeard(packet.systemAddress, false);
    MasterServerInterface* master = GetMasterServerInterfacePtr();
    if (master != nullptr && packet.systemAddress == master->GetMasterServerAddress())
    {
        master->HandleMasterServerPacket(packet);
        return;
    }
    ProcessPacket(packet, id);
}

void NetworkManager::SendStates()
{
    const NetworkManagerHooks& hooks = networkmanager_detail::gHooks;
    netkit::SystemAddress bound = GetBoundAddress();
    for (NetworkViewListNode* n = m_SyncViews.first(); n != nullptr; n = n->next)
    {
        NetworkView& view = *n->view;
        if (((m_SendGroupMask >> (view.m_Group % 32u)) & 1u) == 0)
            continue;
        if (m_PeerType == kClient)
        {
            if (bound == view.m_OwnerAddress && hooks.sendViewState != nullptr)
                hooks.sendViewState(*this, view, m_ServerAddress, false);
        }
        else if (m_PeerType == kServer && hooks.sendViewState != nullptr)
            hooks.sendViewState(*this, view, view.m_OwnerAddress, true);
    }
}

void NetworkManager::ProcessPacket(netkit::Packet& packet, int32_t id)
{
    namespace d = networkmanager_detail;
    const NetworkManagerHooks& hooks = d::gHooks;
    d::AddressText sender(packet.systemAddress);
    switch (id)
    {
    case 1:
        return;
    case netkit::kIdRemoteProcedureCall:
        if (const char* error = m_Peer->HandleRPCPacket(packet.data, packet.length, packet.systemAddress))
            NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, id, 0, "%s", error);
        return;
    case netkit::kIdConnectionAccepted:
        ClientConnectionAccepted(packet);
        return;
    case netkit::kIdConnectionAttemptFailed:
        ErrorStringMsg("The connection request to %s failed. Are you sure the server can be connected to?", sender.text);
        d::Broadcast(Messages::kOnFailedToConnect, 15, true);
        return;
    case netkit::kIdAlreadyConnected:
        NETWORK_LOG_ERROR(*this, 0,
                          "Failed to connect to %s because this system is already connected. This can occur when the "
                          "network connection is disconnected too quickly for the remote system to receive the "
                          "disconnect notification, for example when using Network.Disconnect(0).",
                          sender.text);
        d::Broadcast(Messages::kOnFailedToConnect, 16, true);
        return;
    case netkit::kIdNewIncomingConnection:
        if (packet.systemAddress == m_ConnTesterAddress)
        {
            // The tester connected back to the game port: it is reachable.
            if (m_ConnTester != nullptr)
            {
                m_ConnTesterStatus = kTesterPublicReachable;
                m_ConnTester->ConnectedBack();
            }
            return;
        }
        if (m_PeerType == kServer)
        {
            NETWORK_LOG_INFO(*this, 0, "New connection established (%s)", sender.text);
            // It has the init request's budget to become a player; until then it holds a slot.
            m_AwaitingInit[d::AddressKey(packet.systemAddress)] = d::gRealTime();
        }
        else
        {
            m_Peer->CloseConnection(packet.systemAddress, true, 0, netkit::LOW_PRIORITY);
            NETWORK_LOG_ERROR(*this, 0, "New incoming connection but not a server.");
        }
        return;
    case netkit::kIdNoFreeIncomingConnections:
        ErrorString("The system we attempted to connect to is not accepting new connections.");
        d::Broadcast(Messages::kOnFailedToConnect, 18, true);
        return;
    case netkit::kIdDisconnectionNotification:
    case netkit::kIdConnectionLost:
        HandleDisconnection(packet, id);
        return;
    case netkit::kIdPublicKeyMismatch:
        ErrorString("We preset an RSA public key which does not match what the system we connected to is using.");
        d::Broadcast(Messages::kOnFailedToConnect, 21, true);
        return;
    case netkit::kIdConnectionBanned:
        ErrorString("We are banned from the system we attempted to connect to.");
        d::Broadcast(Messages::kOnFailedToConnect, 22, true);
        return;
    case netkit::kIdInvalidPassword:
        if (packet.systemAddress == m_ProxyAddress)
            ErrorString("The proxy server is using a password and has refused our connection because we did not set it "
                        "correctly.");
        else
            ErrorString("The remote system is using a password and has refused our connection because we did not set "
                        "the correct password.");
        d::Broadcast(Messages::kOnFailedToConnect, 23, true);
        return;
    case netkit::kIdModifiedPacket:
        ErrorString("A packet has been tampered with in transit.");
        return;
    case netkit::kIdPong:
        LogStringMsg("Received pong from %s", sender.text);
        HandleRelayPacket(packet, id);
        return;
    case 69:
    case 71:
    case 73:
        // Only the facilitator reports on punch-through; from anyone else these would fail
        // this peer's connection attempts on their word.
        if (packet.systemAddress != m_FacilitatorAddress)
        {
            NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, id, 0,
                                  "Ignored NAT punch-through message %d from %s, which is not the facilitator", int(id),
                                  sender.text);
            return;
        }
        HandleRelayPacket(packet, id);
        return;
    case 74:
    case kProxyRelayed:
    case kProxyServerInit:
        HandleRelayPacket(packet, id);
        return;
    case kStateUpdate:
    case kStateInitial:
        if (hooks.receiveState != nullptr)
            hooks.receiveState(*this, packet);
        return;
    case kClientInit:
        ReceiveClientInit(packet);
        return;
    case kRemoveBufferedRpcs:
        if (hooks.removeBufferedRpcs != nullptr)
            hooks.removeBufferedRpcs(*this, packet);
        return;
    case kRequestClientInit:
        NewClient(packet, netkit::UNASSIGNED_SYSTEM_ADDRESS);
        return;
    case kKeepAlive:
        return; // heard (DispatchPacket): nothing more to do
    default:
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, id, 0, "Unhandled message %d from %s", int(id), sender.text);
        return;
    }
}

void NetworkManager::ForgetRepeated(const netkit::SystemAddress& from)
{
    namespace d = networkmanager_detail;
    auto it = m_RepeatCounts.lower_bound({d::RepeatKey(from, 0), 0});
    while (it != m_RepeatCounts.end() && it->first.first <= d::RepeatKey(from, 255))
    {
        if (it->second.TotalUnwritten())
        {
            d::AddressText sender(from);
            NETWORK_LOG_ERROR(*this, 0, "Refused message %d from %s %u times in all", int(it->first.first & 0xFFu),
                              sender.text, unsigned(it->second.count));
        }
        it = m_RepeatCounts.erase(it);
    }
}

void NetworkManager::ClientConnectionAccepted(netkit::Packet& packet)
{
    namespace d = networkmanager_detail;
    d::AddressText sender(packet.systemAddress);
    bool fromFacilitator = packet.systemAddress == m_FacilitatorAddress;
    if (fromFacilitator && m_DoNAT && m_PeerType != kServer)
    {
        HandleRelayPacket(packet, netkit::kIdConnectionAccepted);
        return;
    }
    if (fromFacilitator && m_PeerType == kServer)
    {
        NETWORK_LOG_INFO(*this, 0, "Connected to facilitator at %s\n", sender.text);
        return;
    }
    if (packet.systemAddress == m_ProxyAddress && m_PeerType == kServer)
    {
        HandleRelayPacket(packet, netkit::kIdConnectionAccepted);
        return;
    }
    m_BitStream.Reset();
    bool sent;
    if (m_UseProxy)
    {
        SendProxyClientInit();
        sent = m_Peer->Send(&m_BitStream, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, m_ProxyAddress, false);
        d::AddressText server(m_ServerAddress);
        NETWORK_LOG_INFO(*this, 0, "Sending init req. to %s, relayed through proxy", server.text);
    }
    else
    {
        m_BitStream.Write(uint8_t(kRequestClientInit));
        m_BitStream.Write(int32_t(1));
        m_ServerAddress = packet.systemAddress;
        sent = m_Peer->Send(&m_BitStream, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, m_ServerAddress, false);
    }
    if (!sent)
        ErrorString("Failed to send client init to server.");
    else
        NETWORK_LOG_INFO(*this, 0, "Connected to %s\n", sender.text);
}

void NetworkManager::ReceiveClientInit(netkit::Packet& packet)
{
    namespace d = networkmanager_detail;
    // Only the server this peer asked for its init may give one: any other peer (a client of
    // this server included) would otherwise turn this peer into its client.
    // Through the proxy, the init comes from the proxy.
    const netkit::SystemAddress& expected = m_UseProxy ? m_ProxyAddress : m_ServerAddress;
    if (m_PeerType == kServer || packet.systemAddress != expected)
    {
        d::AddressText text(packet.systemAddress);
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kClientInit, 0,
                              "Ignored a client init from %s, which is not the server this peer connected to",
                              text.text);
        return;
    }
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    int32_t version = 0, serverPlayer = 0, ownPlayer = 0;
    uint32_t batchSize = 0, batchCount = 0;
    if (!in.Read(version) || !in.Read(serverPlayer) || !in.Read(ownPlayer) || !in.Read(batchSize) ||
        !in.Read(batchCount))
    {
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kClientInit, 0,
                              "Received a truncated client init from the server");
        return;
    }
    // One init per connection: a repeat would add another record of the server's player and
    // start the view id allocation over.
    if (m_PeerType == kClient)
    {
        d::AddressText text(packet.systemAddress);
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kClientInit, 0, "Ignored a repeated client init from %s",
                              text.text);
        return;
    }
    m_PlayerID = ownPlayer;
    m_NetworkViewIDAllocator.Initialize(batchSize, m_MinimumAllocatableViewIDs, serverPlayer, ownPlayer);
    // Never more batches than the packet holds.
    for (uint32_t i = 0; i < batchCount; ++i)
    {
        uint32_t batch = 0;
        if (!in.Read(batch))
            break;
        m_NetworkViewIDAllocator.FeedBatch(batch);
    }
    PlayerRecord server;
    server.playerID = serverPlayer;
    server.initIndex = 0;
    server.address = packet.systemAddress;
    m_Players.push_back(server);
    m_PeerType = kClient;
    m_SendGroupMask = ~0u;
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    d::Broadcast(Messages::kOnConnectedToServer, 0, false);
    NETWORK_LOG_INFO(*this, 0, "Set player ID to %d\n", m_PlayerID);
}

int32_t NetworkManager::AllocateInitIndex()
{
    size_t index = m_UsedInitIndices.find_first_clear();
    if (index < m_UsedInitIndices.size())
    {
        m_UsedInitIndices.set(index);
        for (NetworkViewListNode* n = m_AllViews.first(); n != nullptr; n = n->next)
        {
            n->view->SetInitialStateSent(uint32_t(index), false);
            if (index < n->view->m_InScope.size())
                n->view->m_InScope.set(index);
            else
            {
                n->view->m_InScope.resize(index + 1, false);
                n->view->m_InScope.set(index);
            }
        }
        return int32_t(index);
    }
    index = m_UsedInitIndices.size();
    m_UsedInitIndices.resize(index + 1, false);
    m_UsedInitIndices.set(index);
    for (NetworkViewListNode* n = m_AllViews.first(); n != nullptr; n = n->next)
    {
        if (n->view->m_InScope.size() <= index)
            n->view->m_InScope.resize(index + 1, false);
        n->view->m_InScope.set(index);
    }
    return int32_t(index);
}

void NetworkManager::NewClient(netkit::Packet& packet, const netkit::SystemAddress& relayedAddress)
{
    namespace d = networkmanager_detail;
    const NetworkManagerHooks& hooks = d::gHooks;
    bool relayed = relayedAddress != netkit::UNASSIGNED_SYSTEM_ADDRESS;
    netkit::SystemAddress clientAddress = relayed ? relayedAddress : packet.systemAddress;
    // One init per connection: a repeated request would hand out player ids, init indexes
    // and batches without limit.
    if (FindPlayer(clientAddress) != nullptr)
    {
        d::AddressText text(clientAddress);
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kRequestClientInit, 0,
                              "Client init requested again by %s, which is already a player; ignored", text.text);
        return;
    }
    const uint16_t perAddress = GetMaximumConnectionsPerAddress();
    if (relayed && perAddress != 0)
    {
        // Relayed players all come over the proxy's one connection: the kit cannot count their
        // addresses, so the players are counted here.
        uint32_t fromHost = 0;
        for (const PlayerRecord& p : m_Players)
            if (p.relayed && p.address.binaryAddress == clientAddress.binaryAddress)
                ++fromHost;
        if (fromHost >= perAddress)
        {
            netkit::SystemAddress host = clientAddress;
            host.port = 0;
            d::AddressText text(host);
            NETWORK_LOG_FROM_PEER(*this, host, kRequestClientInit, 0,
                                  "Refused a relayed client init from %s: it holds as many players as one address may",
                                  text.text);
            return;
        }
    }
    if (!relayed)
        m_AwaitingInit.erase(d::AddressKey(clientAddress));
    netkit::BitStream in(packet.data, packet.length, false);
    // A relayed request follows the proxy's id and the client's address.
    in.IgnoreBits(relayed ? 64 : 8);
    int32_t version = 0;
    in.Read(version);

    int32_t playerID = ++m_HighestPlayerID;
    NETWORK_LOG_FULL(*this, 0, "Network protocol version %d connected", version);
    int32_t initIndex = AllocateInitIndex();

    PlayerRecord record;
    record.playerID = playerID;
    record.initIndex = initIndex;
    record.lastHeard = d::gRealTime();
    char guidText[32];
    packet.guid.ToString(guidText);
    record.guid = guidText;
    m_BitStream.Reset();
    if (relayed)
    {
        record.address = relayedAddress;
        record.relayed = true;
        d::AddressText text(relayedAddress);
        NETWORK_LOG_INFO(*this, 0, "Registering new proxied client %s", text.text);
        m_BitStream.Write(uint8_t(kProxyRelayToClient));
        m_BitStream.Write(uint32_t(~relayedAddress.binaryAddress));
        m_BitStream.Write(relayedAddress.port);
    }
    else
        record.address = packet.systemAddress;
    m_Players.push_back(record);

    uint32_t batchSize = m_NetworkViewIDAllocator.GetBatchSize();
    // Unsigned: a batch size taken from an earlier server's init may be any 32-bit value.
    uint32_t wanted = m_MinimumAllocatableViewIDs > 1 ? uint32_t(m_MinimumAllocatableViewIDs - 1) : 0u;
    uint32_t batchCount = batchSize == 0 ? 1u : wanted / batchSize + 1u;
    batchCount = std::min(batchCount, m_NetworkViewIDAllocator.GetBatchesPerPlayer());
    m_Players.back().viewIdBatches = batchCount;
    m_BitStream.Write(uint8_t(kClientInit));
    m_BitStream.Write(int32_t(1));
    m_BitStream.Write(m_NetworkViewIDAllocator.GetServerPlayerID());
    m_BitStream.Write(playerID);
    m_BitStream.Write(batchSize);
    m_BitStream.Write(batchCount);
    for (uint32_t i = 0; i < batchCount; ++i)
        m_BitStream.Write(m_NetworkViewIDAllocator.AllocateBatch(playerID));
    NETWORK_LOG_FULL(*this, 0, "Allocated %d batches of size %d for player %d", int(batchCount), int(batchSize), playerID);

    if (!m_Peer->Send(&m_BitStream, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, packet.systemAddress, false))
        ErrorString("Failed to send initialization message to new client");
    else
        NETWORK_LOG_INFO(*this, 0, "Sent initalization to player %d", playerID);
    if (hooks.sendBufferedRpcs != nullptr)
        hooks.sendBufferedRpcs(*this, playerID);
    d::Broadcast(Messages::kOnPlayerConnected, playerID, true);
}

void NetworkManager::HandleDisconnection(netkit::Packet& packet, int32_t id)
{
    namespace d = networkmanager_detail;
    const netkit::SystemAddress& from = packet.systemAddress;
    ForgetRepeated(from);
    m_AwaitingInit.erase(d::AddressKey(from));
    if (m_PeerType == kServer && (from == m_OldMasterServerAddress || from == m_OldFacilitatorAddress))
        return;
    if (from == m_ConnTesterAddress)
        return;
    if ((from == m_FacilitatorAddress && m_PeerType == kServer) || from == m_ProxyAddress)
    {
        HandleRelayPacket(packet, id);
        return;
    }
    if (m_PeerType == kServer)
    {
        d::AddressText text(from);
        NETWORK_LOG_INFO(*this, 0, "A client has disconnected from this server. Player ID %d, IP %s", FindPlayerId(from),
                         text.text);
        RemovePlayerByAddress(from);
        return;
    }
    LogString("The server has disconnected from the client. Most likely the server has shut down.");
    d::Broadcast(Messages::kOnDisconnectedFromServer, id, true);
    m_PeerType = kDisconnected;
    m_Players.clear();
}

void NetworkManager::RemovePlayerByAddress(const netkit::SystemAddress& address)
{
    PlayerRecord* record = FindPlayer(address);
    if (record == nullptr)
    {
        ErrorString("A client which was not in the connected player list disconnected. ???");
        return;
    }
    record->removed = true;
    int32_t playerID = record->playerID;
    networkmanager_detail::Broadcast(Messages::kOnPlayerDisconnected, playerID, true);
    // The broadcast may have changed the list: look the record up again.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        if (m_Players[i].address == address)
        {
            if (m_Players[i].initIndex >= 0)
                m_UsedInitIndices.reset(size_t(m_Players[i].initIndex));
            m_Players.erase(m_Players.begin() + i);
            break;
        }
    }
}

void NetworkManager::Disconnect(int32_t blockMilliseconds, bool resetSecurity)
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
    {
        master->UnregisterHost();
        master->ShutdownQueryPeer(200);
    }
    m_Peer->Shutdown(unsigned(blockMilliseconds < 0 ? 0 : blockMilliseconds), 0, netkit::LOW_PRIORITY);
    if (m_PeerType == kServer || m_PeerType == kClient)
        networkmanager_detail::Broadcast(Messages::kOnDisconnectedFromServer, 19, true);
    if (resetSecurity)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword(nullptr, 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    m_LastClientSend = 0.0;
    m_MessageQueueRunning = true;
    m_SendGroupMask = 0;
    m_RPCBuffer.clear();
    m_ServerAddress = netkit::UNASSIGNED_SYSTEM_ADDRESS;
    m_ServerPassword.clear();
    m_PlayerID = -1;
    m_HighestPlayerID = 0;
    m_LevelPrefix = 0;
    m_LastSendTime = -1.0f;
    m_PingThreadPending = false;
    m_UsedInitIndices.clear();
    m_RepeatCounts.clear();
    m_AwaitingInit.clear();
    for (NetworkViewListNode* n = m_AllViews.first(); n != nullptr; n = n->next)
    {
        n->view->m_InitialStateSent.clear();
        n->view->m_OwnerAddress.binaryAddress = 0;
    }
}

void NetworkManager::OnApplicationQuit()
{
    namespace d = networkmanager_detail;
    Disconnect(100, true);
    m_MinimumAllocatableViewIDs = 100;
    SetNATEnabled(false);
    m_FacilitatorAddress = d::MakeAddress(0, 50005);
    m_ConnTesterAddress = d::MakeAddress(0, 10737);
    DestroyConnectionTester();
    m_ConnTesterStatus = -1;
    m_MaxConnections = 0;
    StopPingWorker();
    m_ProxyAddress = d::MakeAddress(0, 10746);
    m_UseProxy = false;
    m_ProxyPassword.clear();
}

// ---- the engine RPCs ----

void NetworkManager::RPCRequestViewIDBatch(netkit::RPCParameters* call)
{
    NetworkManager& self = *networkmanager_detail::ManagerOf(call);
    int32_t player = self.FindPlayerId(call->sender);
    if (player == -1)
    {
        NETWORK_LOG_FROM_PEER(self, call->sender, netkit::kIdRemoteProcedureCall, 0,
                              "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    PlayerRecord* record = self.FindPlayer(call->sender);
    const uint32_t most = self.m_NetworkViewIDAllocator.GetBatchesPerPlayer();
    if (record != nullptr && record->viewIdBatches >= most)
    {
        NETWORK_LOG_FROM_PEER(self, call->sender, netkit::kIdRemoteProcedureCall, 0,
                              "Refused a view id batch to player %d: it was given %u batches, as many as a player may",
                              int(player), unsigned(most));
        return;
    }
    if (record != nullptr)
        ++record->viewIdBatches;
    uint32_t batch = self.m_NetworkViewIDAllocator.AllocateBatch(player);
    netkit::BitStream out;
    out.Write(batch);
    if (self.m_Peer->RPC("__RPCReceiveViewIDBatch", &out, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0,
                         call->sender, false, nullptr))
        NETWORK_LOG_FULL(self, 0, "Sent batch %d of size %d to %d\n", int(batch),
                         int(self.m_NetworkViewIDAllocator.GetBatchSize()), player);
    else
        NETWORK_LOG_ERROR(self, 0, "Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(netkit::RPCParameters* call)
{
    NetworkManager& self = *networkmanager_detail::ManagerOf(call);
    netkit::BitStream in(call->input, (call->numberOfBitsOfData + 7u) / 8u, false);
    uint32_t batch = 0;
    if (call->numberOfBitsOfData >= 32 && in.Read(batch) && call->sender == self.m_ServerAddress)
    {
        self.m_NetworkViewIDAllocator.FeedBatch(batch);
        self.m_NetworkViewIDAllocator.DecrementPendingBatchRequests();
    }
    else
        NETWORK_LOG_FROM_PEER(self, call->sender, netkit::kIdRemoteProcedureCall, 0, "Failed receiving RPC batch index");
}

void NetworkManager::RPCNetworkInstantiate(netkit::RPCParameters* call)
{
    NetworkManager& self = *networkmanager_detail::ManagerOf(call);
    if (networkmanager_detail::gHooks.networkInstantiate != nullptr)
        networkmanager_detail::gHooks.networkInstantiate(self, *call);
}

void NetworkManager::RPCNetworkDestroy(netkit::RPCParameters* call)
{
    NetworkManager& self = *networkmanager_detail::ManagerOf(call);
    if (networkmanager_detail::gHooks.networkDestroy != nullptr)
        networkmanager_detail::gHooks.networkDestroy(self, *call);
}

void NetworkManager::ReceiveRPC(netkit::RPCParameters* call)
{
    NetworkManager& self = *networkmanager_detail::ManagerOf(call);
    if (networkmanager_detail::gHooks.receiveRPC != nullptr)
        networkmanager_detail::gHooks.receiveRPC(self, *call);
}

void NetworkManager::RegisterRPCName(const char* name, uint32_t)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr && manager->m_Peer != nullptr && name != nullptr)
        manager->m_Peer->RegisterAsRemoteProcedureCall(name, &ReceiveRPC, manager);
}

// ---- connection tester and ping worker ----

ConnectionTester* NetworkManager::CreateConnectionTester(int32_t mode)
{
    DestroyConnectionTester();
    if (m_ConnTesterAddress.binaryAddress == 0)
    {
        char text[64];
        if (netkit::ResolveHostName(GetNetworkServiceHosts().connectionTester.c_str(), text, sizeof(text)))
            m_ConnTesterAddress.SetBinaryAddress(text);
    }
    m_ConnTester = new ConnectionTester(m_ConnTesterAddress, mode);
    m_ConnTester->Connect();
    m_ConnTesterStatus = m_ConnTester->GetStatus();
    return m_ConnTester;
}

void NetworkManager::DestroyConnectionTester()
{
    if (m_ConnTester == nullptr)
        return;
    m_ConnTester->DestroyTester();
    delete m_ConnTester;
    m_ConnTester = nullptr;
}

void NetworkManager::QueuePing(PingTime* ping)
{
    if (ping != nullptr)
        m_PingQueue.push_back(ping);
}

void NetworkManager::StartPingWorker()
{
    m_PingThread.WaitForExit(false);
    PingTime* ping = m_PingQueue.front();
    m_PingQueue.pop_front();
    m_PingThread.SetName("Network ping");
    m_PingThread.Run(&RunPing, ping);
}

void NetworkManager::StopPingWorker()
{
    m_PingThread.WaitForExit(true);
    while (!m_PingQueue.empty())
    {
        ReleasePing(m_PingQueue.front());
        m_PingQueue.pop_front();
    }
}
