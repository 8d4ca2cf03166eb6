#pragma once
// The project-wide manager of the legacy networking (manager slot 13): one kit peer, the role
// of this process, the players, the network views in three lists and the view-id allocator;
// once per frame it takes the peer's packets and dispatches them.
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include "engine/core/threads/Thread.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/utility/GUID.h"
#include "engine/network/NetworkTypes.h"
#include "engine/network/NetworkView.h"
#include "engine/network/ViewIdAllocator.h"
#include "engine/object/GameManager.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/NatPunchthrough.h"
#include "platform/netkit/Peer.h"

namespace netkit
{
class Peer;
struct Packet;
struct RPCParameters;
} // namespace netkit
class NetworkManager;
class ConnectionTester;
struct PingTime;

// A call the server keeps for players that join later (sent in buffer order).
struct BufferedRpc
{
    core::string name;
    NetworkViewID viewID;
    int32_t sender = -1;
    uint32_t group = 0;
    dynamic_array<uint8_t> parameters{kMemNetwork}; // an owned copy of the call's bits
    uint32_t bitCount = 0;
};

// What the traffic part of the networking adds (RPC routing and buffer, state distribution);
// each null hook takes the absent path: nothing is done.
struct NetworkManagerHooks
{
    // 127, 128: a state message from `packet`'s sender.
    void (*receiveState)(NetworkManager& manager, netkit::Packet& packet) = nullptr;
    // 130: removal of buffered calls.
    void (*removeBufferedRpcs)(NetworkManager& manager, netkit::Packet& packet) = nullptr;
    // A new player gets every buffered call.
    void (*sendBufferedRpcs)(NetworkManager& manager, int32_t playerID) = nullptr;
    // Sends one view's state (to the target, or with broadcast to all but it).
    void (*sendViewState)(NetworkManager& manager, NetworkView& view, const netkit::SystemAddress& target,
                          bool broadcast) = nullptr;
    // The engine RPCs "__RPCNetworkInstantiate" and "__RPCNetworkDestroy".
    void (*networkInstantiate)(NetworkManager& manager, netkit::RPCParameters& call) = nullptr;
    void (*networkDestroy)(NetworkManager& manager, netkit::RPCParameters& call) = nullptr;
    // A script's remote procedure arriving (its name was registered from the script cache).
    void (*receiveRPC)(NetworkManager& manager, netkit::RPCParameters& call) = nullptr;
};
void SetNetworkManagerHooks(const NetworkManagerHooks& hooks);
const NetworkManagerHooks& GetNetworkManagerHooks();

class NetworkManager : public GlobalGameManager
{
public:
    explicit NetworkManager(MemLabelId label);
    ~NetworkManager() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CleanupBeforeDestroy() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    // The quit sequence (when the quit goes ahead) and the per-frame update.
    void ManagerStopHook() override { OnApplicationQuit(); }
    void ManagerFrameHook() override { NetworkUpdate(); }

    void NetworkUpdate();
    // Dispatches one packet by its id (the update's step for each packet it takes).
    void DispatchPacket(netkit::Packet& packet);
    void OnApplicationQuit();
    void Disconnect(int32_t blockMilliseconds, bool resetSecurity);

    int32_t FindPlayerId(const netkit::SystemAddress& address) const;
    PlayerRecord* FindPlayer(const netkit::SystemAddress& address);
    bool IsSendGroupEnabled(const netkit::SystemAddress& address, uint32_t group);
    // The view with that id; FindView logs when there is none, LookupView does not (a remote
    // system's message names ids: its caller logs through LogFromPeer).
    NetworkView* FindView(const NetworkViewID& viewID);
    NetworkView* LookupView(const NetworkViewID& viewID);

    // The log operations: informational from debug level 1, full from 2, errors unless negative.
    void LogInfo(const char* file, int line, int32_t instanceID, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void LogFull(const char* file, int line, int32_t instanceID, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void LogError(const char* file, int line, int32_t instanceID, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // An error a remote system's message caused (`id` the message's id): logged the first time
    // that system causes that line, then only as a count at 10, 100, ... times and when the
    // system goes, since a peer may send the same message at line rate. Every log line a remote
    // system's data can cause goes through here (NETWORK_LOG_FROM_PEER).
    void LogFromPeer(const char* file, int line, const netkit::SystemAddress& from, int32_t id, int32_t instanceID,
                     const char* format, ...) __attribute__((format(printf, 7, 8)));
    void LogFromPeerV(const char* file, int line, const netkit::SystemAddress& from, int32_t id, int32_t instanceID,
                      const char* format, va_list args);
    // The remote system whose message is being delivered to scripts (unassigned otherwise): the
    // script layer's errors about that message are that system's (NETWORK_LOG_FROM_DELIVERING_PEER).
    void SetDeliveringFrom(const netkit::SystemAddress& from) { m_DeliveringFrom = from; }
    const netkit::SystemAddress& GetDeliveringFrom() const { return m_DeliveringFrom; }

    // The view lists (Part of the network view's membership).
    NetworkViewList& GetSynchronisingViews() { return m_SyncViews; }
    NetworkViewList& GetNonSynchronisingViews() { return m_NonSyncViews; }
    NetworkViewList& GetAllViews() { return m_AllViews; }

    netkit::Peer* GetPeer() const { return m_Peer; }
    PeerRole GetPeerType() const { return m_PeerType; }
    // Placing the manager in a role belongs to operations outside this system; tests use it.
    void SetPeerType(PeerRole role) { m_PeerType = role; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetMessageQueueRunning(bool run) { m_MessageQueueRunning = run; }
    int32_t GetPlayerID() const { return m_PlayerID; }
    int32_t GetLastPlayerID() const { return m_HighestPlayerID; }
    uint32_t GetLevelPrefix() const { return m_LevelPrefix; }
    uint32_t GetSendGroupMask() const { return m_SendGroupMask; }
    // The groups whose state this peer sends (a server started here sends every group).
    void SetSendGroupMask(uint32_t mask) { m_SendGroupMask = mask; }
    const netkit::SystemAddress& GetServerAddress() const { return m_ServerAddress; }
    const dynamic_array<PlayerRecord>& GetPlayers() const { return m_Players; }
    const NetworkBitSet& GetInitIndexes() const { return m_UsedInitIndices; }
    ViewIdAllocator& GetViewIdAllocator() { return m_NetworkViewIDAllocator; }
    bool GetUseProxy() const { return m_UseProxy; }
    float GetLastSendTime() const { return m_LastSendTime; }
    int32_t GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    const std::map<GUID, int32_t>& GetAssetToPrefab() const { return m_AssetToPrefab; }
    netkit::SystemAddress GetBoundAddress() const;
    int32_t GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    const netkit::SystemAddress& GetProxyAddress() const { return m_ProxyAddress; }
    netkit::BitStream& GetScratchStream() { return m_BitStream; }
    // The RPC buffer (server): appended at the end, freed by Disconnect.
    std::list<BufferedRpc>& GetRPCBuffer() { return m_RPCBuffer; }

    // How long (real time, seconds) an incoming connection of a server has to ask for its init
    // (131) before it is dropped, unless set: half the kit's connect budget (12 attempts x 500 ms),
    // so that a client whose hello waits for a slot held by a connection that never asks gets
    // that slot within its own attempt (a real client asks at once).
    static constexpr double kDefaultInitRequestBudget = 3.0;
    void SetInitRequestBudget(double seconds) { m_InitRequestBudget = seconds; }
    size_t GetConnectionsAwaitingInit() const { return m_AwaitingInit.size(); }
    // How many connections and players one IPv4 address may hold on a server, at every stage of
    // the join (the kit's transport, hello and init stages, and players relayed by a proxy), 0 for
    // no limit. Unless set, the kit's share of the server's incoming connections (a quarter, at
    // least 3: netkit::Peer::DefaultConnectionsPerAddress), so that a few addresses never hold
    // every slot.
    void SetMaximumConnectionsPerAddress(uint16_t count);
    void UseDefaultConnectionsPerAddress();
    uint16_t GetMaximumConnectionsPerAddress() const;
    // A server drops a player whose game it has heard nothing from for this long (the kit's own
    // messages, pongs among them, do not count: real time, seconds, the
    // manager's own clock at its updates); 0 keeps every player. On by default: a connection that
    // joined and then fell silent would hold its slot for good. A client of this manager sends
    // a keep-alive (137) every kKeepAliveInterval, so an idle real player
    // (one without views of its own) is never dropped while the timeout is well above that
    // interval; a timeout of the interval or less drops such a player between two keep-alives.
    static constexpr double kDefaultPlayerIdleTimeout = 300.0;
    static constexpr double kKeepAliveInterval = 30.0;
    void SetPlayerIdleTimeout(double seconds) { m_PlayerIdleTimeout = seconds > 0.0 ? seconds : 0.0; }
    double GetPlayerIdleTimeout() const { return m_PlayerIdleTimeout; }

    // Allocates the lowest free init index (growing the set when none is free).
    int32_t AllocateInitIndex();
    // Real time in seconds (the time manager's, else the kit's clock); tests replace it.
    typedef double (*RealTimeFunction)();
    static void SetRealTimeFunction(RealTimeFunction function);
    // Wall-clock seconds (the NAT-target give-up, the master server's updates, the connection
    // tester's time-out); tests replace it with a virtual clock.
    typedef double (*WallClockFunction)();
    static void SetWallClockFunction(WallClockFunction function);
    static double WallClock();

    // ---- proxy relay and NAT punch-through ----
    // 69, 71, 73, 74, 135, 136, a NAT target's pong (28), and the facilitator's and the proxy's
    // connection events (14, 19, 20).
    void HandleRelayPacket(netkit::Packet& packet, int32_t id);
    // A redirect from the master server names a new facilitator.
    void ChangeFacilitator(const netkit::SystemAddress& address);
    // 0, -2 (the proxy refused) or -3 (the server refused).
    int32_t ConnectAsClient(const char* address, uint16_t port, const char* password);
    // The settings that operations outside this system set (tests use them).
    void SetUseProxy(bool use) { m_UseProxy = use; }
    void SetProxyAddress(const netkit::SystemAddress& address) { m_ProxyAddress = address; }
    void SetProxyPassword(const char* password) { m_ProxyPassword = password != nullptr ? password : ""; }
    const netkit::SystemAddress& GetFacilitatorAddress() const { return m_FacilitatorAddress; }
    const netkit::SystemAddress& GetOldFacilitatorAddress() const { return m_OldFacilitatorAddress; }
    void SetFacilitatorAddress(const netkit::SystemAddress& address) { m_FacilitatorAddress = address; }
    // Sets the NAT flag, attaching or detaching the punch-through client.
    void SetNATEnabled(bool enabled);
    bool GetNATEnabled() const { return m_DoNAT; }
    netkit::NatPunchthroughClient& GetNatPunchthroughClient() { return m_NatPunchthrough; }
    void SetServerGUID(const netkit::PeerGUID& guid) { m_ServerGUID = guid; }
    const netkit::PeerGUID& GetServerGUID() const { return m_ServerGUID; }
    const core::string& GetServerPassword() const { return m_ServerPassword; }
    void SetServerPassword(const char* password) { m_ServerPassword = password != nullptr ? password : ""; }
    // Marks the NAT targets as pinged now (the pings themselves are sent elsewhere).
    void SetNATTargetPingPending();
    bool GetNATTargetPingPending() const { return m_PingThreadPending; }
    int32_t GetMaxConnections() const { return m_MaxConnections; }
    void SetMaxConnections(int32_t count) { m_MaxConnections = count; }
    const netkit::SystemAddress& GetOldMasterServerAddress() const { return m_OldMasterServerAddress; }
    void SetOldMasterServerAddress(const netkit::SystemAddress& address) { m_OldMasterServerAddress = address; }

    // ---- connection tester and ping ----
    const netkit::SystemAddress& GetConnTesterAddress() const { return m_ConnTesterAddress; }
    void SetConnTesterAddress(const netkit::SystemAddress& address) { m_ConnTesterAddress = address; }
    int32_t GetConnTesterStatus() const { return m_ConnTesterStatus; }
    ConnectionTester* GetConnectionTester() const { return m_ConnTester; }
    // Creates the tester (mode 1: NAT type, other: public address), starts its peer and
    // connects it to the tester address; the old tester is destroyed first.
    ConnectionTester* CreateConnectionTester(int32_t mode);
    void DestroyConnectionTester();
    // Queues a ping; the queue holds one reference, handed to the worker.
    void QueuePing(PingTime* ping);
    size_t GetQueuedPingCount() const { return m_PingQueue.size(); }
    // Joins the ping worker (tests: after a ping is done).
    void WaitForPingWorker() { m_PingThread.WaitForExit(false); }

    static void RegisterClass();
    // Registers a script method carrying the RPC attribute as a remote procedure of the peer
    // (the script cache's RPC-name hook, installed by the network view's class).
    static void RegisterRPCName(const char* name, uint32_t flags);

    int32_t m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    std::map<GUID, int32_t> m_AssetToPrefab; // prefab key -> GameObject instance id

private:
    void ProcessPacket(netkit::Packet& packet, int32_t id);
    void ClientConnectionAccepted(netkit::Packet& packet);
    void ReceiveClientInit(netkit::Packet& packet);
    void NewClient(netkit::Packet& packet, const netkit::SystemAddress& relayedAddress);
    void HandleDisconnection(netkit::Packet& packet, int32_t id);
    void RemovePlayerByAddress(const netkit::SystemAddress& address);
    void SendStates();
    void SendProxyClientInit();
    void ReceiveProxyServerInit(netkit::Packet& packet);
    void ReceiveProxyRelayed(netkit::Packet& packet);
    // Tells the proxy that this server dropped a relayed player ([134][client][19]): the proxy
    // holds the player's connection, so only it can let the client go.
    void SendRelayedDisconnect(const netkit::SystemAddress& client);
    // A server's player at that address (reached directly, or through the proxy) was heard now.
    void MarkHeard(const netkit::SystemAddress& address, bool relayed);
    void PunchthroughResult(netkit::Packet& packet, int32_t id);
    // Closes the connections that have not asked for their init within the budget.
    void DropConnectionsWithoutInit();
    // A server's players it heard nothing from for the idle timeout are dropped.
    void DropIdlePlayers();
    void SendKeepAlive();
    void ForgetRepeated(const netkit::SystemAddress& from);
    void StartPingWorker();
    void StopPingWorker();
    static void RPCRequestViewIDBatch(netkit::RPCParameters* call);
    static void RPCReceiveViewIDBatch(netkit::RPCParameters* call);
    static void RPCNetworkInstantiate(netkit::RPCParameters* call);
    static void RPCNetworkDestroy(netkit::RPCParameters* call);
    static void ReceiveRPC(netkit::RPCParameters* call);

    bool m_MessageQueueRunning = true;
    float m_LastSendTime = -1.0f;
    PeerRole m_PeerType = kDisconnected;
    int32_t m_PlayerID = -1;
    int32_t m_HighestPlayerID = 0;
    int32_t m_MinimumAllocatableViewIDs = 100;
    netkit::Peer* m_Peer = nullptr;
    netkit::Packet* m_Packet = nullptr;
    uint32_t m_LevelPrefix = 0;
    netkit::BitStream m_BitStream;
    netkit::SystemAddress m_ServerAddress;
    core::string m_ServerPassword;
    netkit::PeerGUID m_ServerGUID;
    NetworkViewList m_SyncViews;
    NetworkViewList m_NonSyncViews;
    NetworkViewList m_AllViews;
    dynamic_array<PlayerRecord> m_Players;
    ViewIdAllocator m_NetworkViewIDAllocator;
    uint32_t m_SendGroupMask = 0;
    bool m_DoNAT = false;
    netkit::NatPunchthroughClient m_NatPunchthrough{50};
    netkit::SystemAddress m_FacilitatorAddress;
    bool m_PingThreadPending = false; // NAT-target ping pending
    int64_t m_PingThreadStartSecond = 0;
    netkit::SystemAddress m_OldMasterServerAddress;
    netkit::SystemAddress m_OldFacilitatorAddress;
    NetworkBitSet m_UsedInitIndices;
    ConnectionTester* m_ConnTester = nullptr;
    int32_t m_ConnTesterStatus = -1;
    netkit::SystemAddress m_ConnTesterAddress;
    int32_t m_MaxConnections = 0;
    netkit::SystemAddress m_ProxyAddress;
    bool m_UseProxy = false;
    core::string m_ProxyPassword;
    std::list<BufferedRpc> m_RPCBuffer;
    Thread m_PingThread;
    std::deque<PingTime*> m_PingQueue;
    // Lines a remote system caused, per (address, port, message id) and line (its format), since
    // the system connected.
    std::map<std::pair<uint64_t, uintptr_t>, core::LogRepeatCounter> m_RepeatCounts;
    // A server's incoming connections that have not asked for their init, per (address, port),
    // with the real time each came.
    std::map<uint64_t, double> m_AwaitingInit;
    double m_InitRequestBudget = kDefaultInitRequestBudget;
    int32_t m_MaxConnectionsPerAddress = -1; // -1: the kit's share of the server's size
    double m_PlayerIdleTimeout = kDefaultPlayerIdleTimeout;
    double m_LastClientSend = 0.0; // real time of the client's last keep-alive (0: none yet)
    netkit::SystemAddress m_DeliveringFrom;
};

// The manager in slot 13, or null.
NetworkManager* GetNetworkManagerPtr();

// An error about a remote system's message found while it is delivered to scripts: counted for
// that system as LogFromPeer does while the manager delivers one, else logged for the object.
void LogFromDeliveringPeer(const char* file, int line, int32_t instanceID, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
#define NETWORK_LOG_FROM_DELIVERING_PEER(instanceID, ...) LogFromDeliveringPeer(__FILE__, __LINE__, (instanceID), __VA_ARGS__)

#define NETWORK_LOG_INFO(manager, instanceID, ...) (manager).LogInfo(__FILE__, __LINE__, (instanceID), __VA_ARGS__)
#define NETWORK_LOG_FULL(manager, instanceID, ...) (manager).LogFull(__FILE__, __LINE__, (instanceID), __VA_ARGS__)
#define NETWORK_LOG_ERROR(manager, instanceID, ...) (manager).LogError(__FILE__, __LINE__, (instanceID), __VA_ARGS__)
#define NETWORK_LOG_FROM_PEER(manager, from, id, instanceID, ...)                                                      \
    (manager).LogFromPeer(__FILE__, __LINE__, (from), (id), (instanceID), __VA_ARGS__)

// The module's registration function (the client's module list): classes, the per-frame and
// quit hooks.
struct ModuleCallbacks;
void RegisterNetworkModule(ModuleCallbacks& callbacks);
void RegisterNetworkClasses();
