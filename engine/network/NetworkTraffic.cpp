// State distribution, state receipt checks, RPC routing and the RPC buffer.
#include "engine/network/NetworkTraffic.h"
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkInstantiate.h"
#include "engine/network/NetworkRPCDelivery.h"
#include "engine/network/StatePacker.h"
#include "engine/object/GameObject.h"
#include "engine/player/services/DelayedCallManager.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

namespace networktraffic_detail
{
NetworkInstantiateHooks gInstantiateHooks;

struct AddressText
{
    char text[32];
    explicit AddressText(const netkit::SystemAddress& a) { a.ToString(true, text); }
};

// Appends bits laid out as in a message (a last part byte holds its bits at the top); the
// stream's own writes take a part byte by its low bits.
void AppendMessageBits(netkit::BitStream& out, const uint8_t* data, uint32_t bits)
{
    out.WriteBits(data, bits & ~7u);
    if ((bits & 7u) != 0)
    {
        uint8_t last = uint8_t(data[bits >> 3] >> (8u - (bits & 7u)));
        out.WriteBits(&last, bits & 7u);
    }
}

// The first player with that id, or null.
// Marks the remote system whose message is being delivered to scripts, for the time of a scope.
struct DeliveringFrom
{
    DeliveringFrom(NetworkManager& manager, const netkit::SystemAddress& from) : m_Manager(manager)
    {
        manager.SetDeliveringFrom(from);
    }
    ~DeliveringFrom() { m_Manager.SetDeliveringFrom(netkit::UNASSIGNED_SYSTEM_ADDRESS); }
    DeliveringFrom(const DeliveringFrom&) = delete;
    DeliveringFrom& operator=(const DeliveringFrom&) = delete;
    NetworkManager& m_Manager;
};

const PlayerRecord* FindPlayerById(NetworkManager& manager, int32_t playerID)
{
    for (const PlayerRecord& player : manager.GetPlayers())
        if (player.playerID == playerID)
            return &player;
    return nullptr;
}

// The record of the player a buffered call is charged to (none for the server's own calls).
PlayerRecord* BufferedRpcOwner(NetworkManager& manager, int32_t playerID)
{
    const PlayerRecord* found = FindPlayerById(manager, playerID);
    return found != nullptr ? manager.FindPlayer(found->address) : nullptr;
}
size_t BufferedRpcWeight(const BufferedRpc& entry)
{
    return entry.parameters.size() + entry.name.size() + kBufferedRpcRecordBytes;
}

bool GroupBit(uint32_t mask, uint32_t group)
{
    return ((mask >> (group % 32u)) & 1u) != 0;
}

// Sends one packed state message to a list of players (direct, or wrapped in 134 for a relayed
// player and sent to the proxy).
void SendToList(NetworkManager& manager, NetworkView& view, const std::vector<PlayerRecord>& list,
                const netkit::BitStream& message, netkit::PacketReliability reliability, bool initial)
{
    netkit::Peer* peer = manager.GetPeer();
    for (const PlayerRecord& player : list)
    {
        if (player.relayed)
        {
            netkit::BitStream wrapped;
            wrapped.Write(uint8_t(kProxyRelayToClient));
            wrapped.Write(uint32_t(~player.address.binaryAddress)); // an address goes complemented
            wrapped.Write(player.address.port);
            wrapped.Write(message);
            AddressText text(player.address);
            NETWORK_LOG_FULL(manager, view.GetInstanceID(),
                             initial ? "Sending initial state relay message through proxy, destination is %s"
                                     : "Sending state update relay message through proxy, destination is %s",
                             text.text);
            if (!peer->Send(&wrapped, netkit::HIGH_PRIORITY, reliability, 0, manager.GetProxyAddress(), false))
                NETWORK_LOG_ERROR(manager, view.GetInstanceID(),
                                  initial ? "Failed to send relayed initial update" : "Failed to send relayed state update");
        }
        else if (!peer->Send(&message, netkit::HIGH_PRIORITY, reliability, 0, player.address, false))
            NETWORK_LOG_ERROR(manager, view.GetInstanceID(),
                              initial ? "Failed to send initial update" : "Failed to send state update");
    }
}
} // namespace networktraffic_detail

void SetNetworkInstantiateHooks(const NetworkInstantiateHooks& hooks)
{
    networktraffic_detail::gInstantiateHooks = hooks;
}
const NetworkInstantiateHooks& GetNetworkInstantiateHooks()
{
    return networktraffic_detail::gInstantiateHooks;
}

// ---- state distribution ----

void SendState(NetworkManager& manager, NetworkView& view, const netkit::SystemAddress& target, bool broadcast)
{
    namespace d = networktraffic_detail;
    std::vector<PlayerRecord> updates, initials;
    const dynamic_array<PlayerRecord>& players = manager.GetPlayers();
    std::vector<PlayerRecord> copy(players.begin(), players.end());
    bool client = manager.GetPeerType() == kClient;
    for (const PlayerRecord& player : copy)
    {
        bool addressed = broadcast ? player.address != target : player.address == target;
        if (!addressed)
            continue;
        if (!client && !manager.IsSendGroupEnabled(player.address, view.m_Group))
            continue;
        if (!view.IsInScope(uint32_t(player.initIndex)))
            continue;
        if (uint32_t(player.initIndex) < view.m_InitialStateSent.size() &&
            view.IsInitialStateSent(uint32_t(player.initIndex)))
            updates.push_back(player);
        else
        {
            initials.push_back(player);
            view.SetInitialStateSent(uint32_t(player.initIndex), true);
        }
    }
    char idText[128];
    view.m_ViewID.ToString(idText);
    netkit::BitStream message;
    if (!updates.empty())
    {
        bool delta = view.m_StateSynchronization == 1;
        dynamic_array<uint8_t> fresh(kMemNetwork);
        fresh.reserve(view.m_SentState.size());
        bool changed = view.Pack(message, delta ? &fresh : nullptr, delta ? view.m_SentState.data() : nullptr,
                                 delta ? int32_t(view.m_SentState.size()) : 0, kStateUpdate);
        if (changed)
        {
            d::SendToList(manager, view, updates, message, delta ? netkit::RELIABLE_ORDERED : netkit::UNRELIABLE_SEQUENCED,
                          false);
            NETWORK_LOG_FULL(manager, view.GetInstanceID(), "Sending generic state update, broadcast %s, view ID '%s'\n",
                             broadcast ? "on" : "off", idText);
            view.m_SentState = fresh;
        }
    }
    if (!initials.empty())
    {
        bool delta = view.m_StateSynchronization == 1;
        dynamic_array<uint8_t> fresh(kMemNetwork);
        view.Pack(message, delta ? &fresh : nullptr, nullptr, 0, kStateInitial);
        d::SendToList(manager, view, initials, message, netkit::RELIABLE_ORDERED, true);
        NETWORK_LOG_FULL(manager, view.GetInstanceID(), "Sending generic initial state update, broadcast %s, view ID '%s'\n",
                         broadcast ? "on" : "off", idText);
        view.m_SentState = fresh;
    }
}

void ReceiveState(NetworkManager& manager, netkit::Packet& packet)
{
    namespace d = networktraffic_detail;
    netkit::BitStream in(packet.data, packet.length, false);
    NetworkMessageInfo info;
    uint8_t id = 0;
    if (!in.Read(id))
        return;
    if (id == netkit::kIdTimestamp)
    {
        uint64_t time = 0;
        if (!in.Read(time) || !in.Read(id))
            return;
        info.timestamp = double(time) / 1000.0;
    }
    if (id != kStateUpdate && id != kStateInitial)
        return;
    NetworkViewID viewID;
    if (!ReadViewID(viewID, in))
        return;
    info.sender = manager.FindPlayerId(packet.systemAddress);
    char idText[128];
    viewID.ToString(idText);
    NetworkView* view = manager.LookupView(viewID);
    if (view == nullptr)
    {
        NETWORK_LOG_FROM_PEER(manager, packet.systemAddress, id, 0,
                              "Received state update for view id' %s' but the NetworkView doesn't exist", idText);
        return;
    }
    info.viewID = view->m_ViewID;
    PlayerRecord* player = manager.FindPlayer(packet.systemAddress);
    if (player == nullptr || !d::GroupBit(player->receiveGroupMask, view->m_Group))
    {
        NETWORK_LOG_INFO(manager, view->GetInstanceID(),
                         "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                         idText, int(view->m_Group));
        return;
    }
    if (manager.GetPeerType() == kClient)
    {
        if (view->m_OwnerAddress.binaryAddress != 0)
        {
            NETWORK_LOG_FROM_PEER(manager, packet.systemAddress, id, view->GetInstanceID(),
                                  "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        const netkit::SystemAddress& expected =
            manager.GetUseProxy() ? manager.GetProxyAddress() : manager.GetServerAddress();
        if (packet.systemAddress != expected)
        {
            d::AddressText text(packet.systemAddress);
            NETWORK_LOG_FROM_PEER(
                manager, packet.systemAddress, id, view->GetInstanceID(),
                "State update was received from someone else than the server. Packet was ignored. Sender was %s",
                text.text);
            return;
        }
    }
    // Checked here as well as by the view, so that the sender's repeats are counted.
    if (id == kStateUpdate && view->m_StateSynchronization == 1 && !view->m_InitialStateReceived)
    {
        NETWORK_LOG_FROM_PEER(
            manager, packet.systemAddress, id, view->GetInstanceID(),
            "Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
            idText);
        return;
    }
    view->Unpack(in, info, id);
}

// ---- RPC routing and buffer ----

void RelayRpc(NetworkManager& manager, const char* name, int32_t mode, const NetworkViewID& viewID, uint32_t group,
              uint64_t timestamp, const netkit::SystemAddress& sender, netkit::BitStream& parameters)
{
    namespace d = networktraffic_detail;
    d::AddressText text(sender);
    NETWORK_LOG_FULL(manager, 0, "Relay RPC - name: %s - mode %d - sender %s", name, int(mode & 3), text.text);
    if (manager.GetPeerType() != kServer)
        return;
    if ((mode & 3) == 1 || (mode & 3) == 2)
        SendRpcToPlayers(manager, name, parameters, netkit::HIGH_PRIORITY, sender, &timestamp, group);
    if ((mode & 4) != 0)
        BufferRpc(manager, name, manager.FindPlayerId(sender), viewID, group, parameters);
}

void SendRpcToPlayers(NetworkManager& manager, const char* name, const netkit::BitStream& parameters,
                      netkit::PacketPriority priority, const netkit::SystemAddress& excluded, const uint64_t* timestamp,
                      uint32_t group)
{
    netkit::Peer* peer = manager.GetPeer();
    const dynamic_array<PlayerRecord>& players = manager.GetPlayers();
    std::vector<PlayerRecord> copy(players.begin(), players.end());
    for (const PlayerRecord& player : copy)
    {
        if (player.address == excluded || player.removed || !manager.IsSendGroupEnabled(player.address, group))
            continue;
        if (player.relayed)
        {
            if (!peer->RPC(name, &parameters, priority, netkit::RELIABLE_ORDERED, 0, manager.GetProxyAddress(),
                           uint8_t(kProxyRelayToClient), player.address, timestamp))
                NETWORK_LOG_ERROR(manager, 0, "Couldn't send RPC function '%s' through proxy\n", name);
        }
        else if (!peer->RPC(name, &parameters, priority, netkit::RELIABLE_ORDERED, 0, player.address, false, timestamp))
            NETWORK_LOG_ERROR(manager, 0, "Couldn't send RPC function '%s'\n", name);
    }
}

void RelayRpcToPlayer(NetworkManager& manager, const char* name, const netkit::BitStream& parameters, int32_t playerID)
{
    namespace d = networktraffic_detail;
    const PlayerRecord* found = d::FindPlayerById(manager, playerID);
    if (found == nullptr)
    {
        NETWORK_LOG_ERROR(manager, 0, "Couldn't relay RPC call '%s' because the player %d is not connected", name,
                          playerID);
        return;
    }
    PlayerRecord player = *found;
    uint64_t now = manager.GetPeer()->GetTime();
    bool sent;
    if (player.relayed)
    {
        d::AddressText text(player.address);
        NETWORK_LOG_FULL(manager, 0, "Server sending proxied relay specific target RPC '%s' to %s", name, text.text);
        sent = manager.GetPeer()->RPC(name, &parameters, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0,
                                      manager.GetProxyAddress(), uint8_t(kProxyRelayToClient), player.address, &now);
    }
    else
        sent = manager.GetPeer()->RPC(name, &parameters, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0,
                                      player.address, false, &now);
    if (!sent)
        NETWORK_LOG_ERROR(manager, 0, "Couldn't relay RPC call '%s'", name);
}

void BufferRpc(NetworkManager& manager, const char* name, int32_t senderPlayerID, const NetworkViewID& viewID,
               uint32_t group, const netkit::BitStream& parameters)
{
    BufferedRpc entry;
    entry.name = name;
    entry.viewID = viewID;
    entry.sender = senderPlayerID;
    entry.group = group;
    entry.bitCount = parameters.GetNumberOfBitsUsed();
    entry.parameters.assign(parameters.GetData(), parameters.GetData() + parameters.GetNumberOfBytesUsed());
    // A remote player's buffered calls are kept up to its share: its calls beyond are run and
    // relayed but not kept for later joiners, so no player's game makes the buffer grow unbounded.
    if (PlayerRecord* owner = networktraffic_detail::BufferedRpcOwner(manager, senderPlayerID))
    {
        const size_t weight = networktraffic_detail::BufferedRpcWeight(entry);
        if (owner->bufferedRpcBytes + weight > kBufferedRpcBytesPerPlayer)
        {
            NETWORK_LOG_FROM_PEER(manager, owner->address, netkit::kIdRemoteProcedureCall, 0,
                                  "RPC '%s' of player %d was not buffered: the player's buffered calls would weigh "
                                  "more than %u bytes",
                                  name, int(senderPlayerID), unsigned(kBufferedRpcBytesPerPlayer));
            return;
        }
        owner->bufferedRpcBytes += weight;
    }
    manager.GetRPCBuffer().push_back(std::move(entry));
    NETWORK_LOG_INFO(manager, 0, "Added RPC '%s' to buffer.", name);
}

void SendBufferedRpcs(NetworkManager& manager, int32_t playerID)
{
    namespace d = networktraffic_detail;
    const PlayerRecord* found = d::FindPlayerById(manager, playerID);
    if (found == nullptr)
        return;
    PlayerRecord player = *found;
    netkit::Peer* peer = manager.GetPeer();
    uint64_t now = peer->GetTime();
    for (const BufferedRpc& entry : manager.GetRPCBuffer())
    {
        netkit::BitStream parameters;
        networktraffic_detail::AppendMessageBits(parameters, entry.parameters.data(), entry.bitCount);
        if (player.relayed)
        {
            if (!peer->RPC(entry.name.c_str(), &parameters, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0,
                           manager.GetProxyAddress(), uint8_t(kProxyRelayToClient), player.address, &now))
                ErrorString("Couldn't send buffered RPCs to proxied client");
        }
        else if (!peer->RPC(entry.name.c_str(), &parameters, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0,
                            player.address, false, &now))
            ErrorString("Couldn't send buffered RPCs to client");
    }
}

void RemoveBufferedRpcs(NetworkManager& manager, int32_t playerID, const NetworkViewID& viewID, uint32_t groupMask)
{
    namespace d = networktraffic_detail;
    if (manager.GetPeerType() == kClient)
    {
        netkit::BitStream& out = manager.GetScratchStream();
        out.Reset();
        out.Write(uint8_t(kRemoveBufferedRpcs));
        out.Write(playerID);
        WriteViewID(viewID, out);
        out.Write(groupMask);
        if (manager.GetPeer()->Send(&out, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, manager.GetServerAddress(),
                                    false))
            NETWORK_LOG_INFO(manager, 0, "Sent remove RPCs player command to server");
        else
            NETWORK_LOG_ERROR(manager, 0, "Failed to send remove RPCs command to network");
        return;
    }
    bool wildcard = viewID.m_LevelPrefix == 0 && viewID.m_ID == 0 && viewID.m_Type == 0;
    int removed = 0;
    std::list<BufferedRpc>& buffer = manager.GetRPCBuffer();
    for (auto it = buffer.begin(); it != buffer.end();)
    {
        bool matches = d::GroupBit(groupMask, it->group) && (wildcard || it->viewID == viewID) &&
                       (playerID == -1 || playerID == it->sender);
        if (!matches)
        {
            ++it;
            continue;
        }
        char text[128];
        it->viewID.ToString(text);
        NETWORK_LOG_INFO(manager, 0, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.",
                         it->name.c_str(), text, it->sender, int(it->group));
        if (PlayerRecord* owner = d::BufferedRpcOwner(manager, it->sender))
            owner->bufferedRpcBytes -= std::min(owner->bufferedRpcBytes, d::BufferedRpcWeight(*it));
        it = buffer.erase(it);
        ++removed;
    }
    NETWORK_LOG_INFO(manager, 0, "%d RPC function were removed with RemoveRPC", removed);
}

void ReceiveRemoveBufferedRpcs(NetworkManager& manager, netkit::Packet& packet)
{
    namespace d = networktraffic_detail;
    if (manager.GetPeerType() != kServer)
        return;
    // Only a player may edit the buffer: anyone else could erase every player's calls.
    if (manager.FindPlayerId(packet.systemAddress) == -1)
    {
        d::AddressText text(packet.systemAddress);
        NETWORK_LOG_FROM_PEER(manager, packet.systemAddress, kRemoveBufferedRpcs, 0,
                              "Ignored a remove RPCs command from %s, which is not a player", text.text);
        return;
    }
    netkit::BitStream in(packet.data, packet.length, false);
    int32_t playerID = -1;
    NetworkViewID viewID;
    uint32_t groupMask = 0;
    if (!in.IgnoreBits(8) || !in.Read(playerID) || !ReadViewID(viewID, in) || !in.Read(groupMask))
    {
        NETWORK_LOG_FROM_PEER(manager, packet.systemAddress, kRemoveBufferedRpcs, 0,
                              "Failed to read a remove RPCs command");
        return;
    }
    RemoveBufferedRpcs(manager, playerID, viewID, groupMask);
}

void HandleNetworkInstantiate(NetworkManager& manager, netkit::RPCParameters& call)
{
    netkit::BitStream parameters(call.input, (call.numberOfBitsOfData + 7u) / 8u, false);
    uint32_t group = 0;
    if (!parameters.Read(group))
        return;
    PlayerRecord* player = manager.FindPlayer(call.sender);
    if (player == nullptr || !networktraffic_detail::GroupBit(player->receiveGroupMask, group))
    {
        NETWORK_LOG_INFO(manager, 0, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    parameters.ResetReadPointer();
    Object* made = nullptr;
    networktraffic_detail::DeliveringFrom delivering(manager, call.sender);
    if (networktraffic_detail::gInstantiateHooks.instantiateReceived != nullptr)
        made = networktraffic_detail::gInstantiateHooks.instantiateReceived(manager, parameters, call.sender,
                                                                            call.remoteTimestamp);
    else
        made = InstantiateReceived(manager, parameters, call.sender, call.remoteTimestamp);
    // A message this peer could not read or has no prefab for is not passed on: relayed and
    // buffered it would reach every later joiner too (the reason is logged already).
    if (made == nullptr)
        return;
    parameters.ResetReadPointer();
    // The copy holds exactly the call's bits (the wrapped input is padded to whole bytes).
    netkit::BitStream exact;
    networktraffic_detail::AppendMessageBits(exact, call.input, call.numberOfBitsOfData);
    RelayRpc(manager, "__RPCNetworkInstantiate", 6, NetworkViewID(), group, call.remoteTimestamp, call.sender, exact);
}

void HandleNetworkDestroy(NetworkManager& manager, netkit::RPCParameters& call)
{
    namespace d = networktraffic_detail;
    // A peer that never became a player may not destroy anything nor have it spread.
    if (manager.FindPlayer(call.sender) == nullptr)
    {
        d::AddressText text(call.sender);
        NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                              "Ignored Network.Destroy from %s, which is not a player", text.text);
        return;
    }
    netkit::BitStream parameters(call.input, (call.numberOfBitsOfData + 7u) / 8u, false);
    NetworkViewID viewID;
    if (!ReadViewID(viewID, parameters))
    {
        // Unchecked, the untouched id (all zero) would name a view.
        d::AddressText sender(call.sender);
        NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                              "Ignored a Network.Destroy from %s without a view id", sender.text);
        return;
    }
    char text[128];
    viewID.ToString(text);
    NETWORK_LOG_FULL(manager, 0, "Network destroying view ID '%s'", text);
    uint32_t group = 0;
    if (NetworkView* view = manager.LookupView(viewID))
    {
        group = view->m_Group;
        if (GameObject* go = view->GetGameObjectPtr())
        {
            if (d::gInstantiateHooks.destroyObject != nullptr)
                d::gInstantiateHooks.destroyObject(*go);
            else
                DestroyObjectDelayed(go, 0.0f);
        }
    }
    else
        NETWORK_LOG_FROM_PEER(
            manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
            "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.", text);
    if (manager.GetPeerType() == kServer)
    {
        netkit::BitStream exact;
        networktraffic_detail::AppendMessageBits(exact, call.input, call.numberOfBitsOfData);
        SendRpcToPlayers(manager, "__RPCNetworkDestroy", exact, netkit::HIGH_PRIORITY, call.sender, nullptr, group);
    }
}

void ReceiveRPC(NetworkManager& manager, netkit::RPCParameters& call)
{
    namespace d = networktraffic_detail;
    const char* name = call.functionName != nullptr ? call.functionName : "";
    // Exactly the call's bits (a wrap would pad to whole bytes), so every read is bounded by them.
    netkit::BitStream in;
    d::AppendMessageBits(in, call.input, call.numberOfBitsOfData);
    NetworkViewID viewID;
    uint8_t modeBits = 0;
    if (!ReadViewID(viewID, in) || !in.ReadBits(&modeBits, 3))
    {
        NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                              "Failed to read the header of RPC '%s'", name);
        return;
    }
    // ReadBits fills a part byte by its low bits.
    int32_t mode = modeBits & 7;
    d::AddressText sender(call.sender);
    NETWORK_LOG_FULL(manager, 0, "Received RPC '%s'- mode %d - sender %s", name, int(mode & 3), sender.text);
    uint32_t end = call.numberOfBitsOfData;
    if ((mode & 3) == 3 && in.GetReadOffset() < end)
    {
        bool targeted = false;
        in.ReadBit(targeted);
        if (targeted)
        {
            int32_t target = -1;
            if (end - in.GetReadOffset() < 32 || !in.Read(target))
            {
                NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                                      "Failed to read the target of RPC '%s'", name);
                return;
            }
            if (d::FindPlayerById(manager, target) == nullptr)
            {
                NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                                      "Couldn't relay RPC call '%s' because the player %d is not connected", name,
                                      target);
                return;
            }
            NETWORK_LOG_FULL(manager, 0, "Relaying RPC '%s' to player %d", name, target);
            netkit::BitStream out;
            WriteViewID(viewID, out);
            uint8_t three = uint8_t(mode & 7);
            out.WriteBits(&three, 3);
            out.Write0();
            uint32_t remaining = end - in.GetReadOffset();
            std::vector<uint8_t> rest((remaining + 7u) / 8u);
            if (remaining > 0 && in.ReadBits(rest.data(), remaining))
                out.WriteBits(rest.data(), remaining);
            RelayRpcToPlayer(manager, name, out, target);
            return;
        }
    }
    NetworkView* view = manager.LookupView(viewID);
    if (view == nullptr)
    {
        char text[128];
        viewID.ToString(text);
        NETWORK_LOG_FROM_PEER(manager, call.sender, netkit::kIdRemoteProcedureCall, 0,
                              "Could't invoke RPC function '%s' because the networkView '%s' doesn't exist", name, text);
        return;
    }
    PlayerRecord* player = manager.FindPlayer(call.sender);
    if (player == nullptr || !d::GroupBit(player->receiveGroupMask, view->m_Group))
    {
        NETWORK_LOG_INFO(manager, view->GetInstanceID(), "RPC %s is ignored since the group of the network view is disabled.",
                         name);
        return;
    }
    uint32_t headerEnd = in.GetReadOffset();
    RelayRpc(manager, name, mode, view->m_ViewID, view->m_Group, call.remoteTimestamp, call.sender, in);
    in.SetReadOffset(headerEnd);
    if (view->GetGameObjectPtr() == nullptr)
        return;
    d::DeliveringFrom delivering(manager, call.sender);
    if (d::gInstantiateHooks.invokeRPCOnGameObject != nullptr)
        d::gInstantiateHooks.invokeRPCOnGameObject(*view->GetGameObjectPtr(), name, in, call.sender, view->m_ViewID,
                                                   call.remoteTimestamp, *view);
    else
        InvokeRPCOnGameObject(*view->GetGameObjectPtr(), name, in, call.sender, view->m_ViewID, call.remoteTimestamp,
                              *view);
}

NetworkManagerHooks GetNetworkTrafficHooks()
{
    NetworkManagerHooks hooks = GetNetworkManagerHooks();
    hooks.receiveState = &ReceiveState;
    hooks.removeBufferedRpcs = &ReceiveRemoveBufferedRpcs;
    hooks.sendBufferedRpcs = &SendBufferedRpcs;
    hooks.sendViewState = &SendState;
    hooks.networkInstantiate = &HandleNetworkInstantiate;
    hooks.networkDestroy = &HandleNetworkDestroy;
    hooks.receiveRPC = &ReceiveRPC;
    return hooks;
}
