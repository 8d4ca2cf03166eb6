// The manager's side of the proxy relay and of NAT punch-through: the facilitator connection,
// the kit's punch-through results, the proxy's messages and the connection that follows a NAT
// target's answer.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkServiceHosts.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "platform/netkit/Peer.h"

namespace networkrelay_detail
{
struct AddressText
{
    char text[32];
    explicit AddressText(const netkit::SystemAddress& a, bool port = true) { a.ToString(port, text); }
};
struct GuidText
{
    char text[32];
    explicit GuidText(const netkit::PeerGUID& g) { g.ToString(text); }
};
void Broadcast(MessageIdentifier& message, int32_t value)
{
    MessageData data;
    data.type = &TypeStorage::Int;
    data.intValue = value;
    BroadcastMessageToAllGameObjects(message, data);
}
bool Connect(netkit::Peer& peer, const netkit::SystemAddress& address, const core::string& password)
{
    char host[16];
    address.ToString(false, host);
    return peer.Connect(host, address.port, password.empty() ? nullptr : password.c_str(), int(password.size()), 0, 12,
                        500);
}
} // namespace networkrelay_detail

NetworkServiceHosts& GetNetworkServiceHosts()
{
    static NetworkServiceHosts hosts;
    return hosts;
}

void NetworkManager::SetNATEnabled(bool enabled)
{
    if (enabled == m_DoNAT)
        return;
    m_DoNAT = enabled;
    if (enabled)
        m_Peer->AttachPlugin(&m_NatPunchthrough);
    else
        m_Peer->DetachPlugin(&m_NatPunchthrough);
}

void NetworkManager::SetNATTargetPingPending()
{
    m_PingThreadPending = true;
    m_PingThreadStartSecond = int64_t(WallClock());
}

void NetworkManager::ChangeFacilitator(const netkit::SystemAddress& address)
{
    namespace d = networkrelay_detail;
    // Asked before the close: this kit's close takes effect at once, so asked after it the
    // peer would never be connected to the previous facilitator and never move to the new one.
    bool wasConnected = m_Peer->IsConnected(m_FacilitatorAddress, false, false);
    m_Peer->CloseConnection(m_FacilitatorAddress, true, 0, netkit::LOW_PRIORITY);
    m_OldFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (wasConnected && !d::Connect(*m_Peer, m_FacilitatorAddress, core::string()))
        ErrorString("Internal problem connecting to new facilitator address");
}

int32_t NetworkManager::ConnectAsClient(const char* address, uint16_t port, const char* password)
{
    namespace d = networkrelay_detail;
    if (m_DoNAT)
        SetNATEnabled(false);
    core::string pass = password != nullptr ? password : "";
    if (m_UseProxy)
    {
        if (m_ProxyAddress.binaryAddress == 0)
        {
            char text[64];
            if (netkit::ResolveHostName(GetNetworkServiceHosts().proxy.c_str(), text, sizeof(text)))
                m_ProxyAddress.SetBinaryAddress(text);
            else
                ErrorString("Cannot resolve proxy address, make sure you are connected to the internet before "
                            "connecting to a server.");
        }
        if (!d::Connect(*m_Peer, m_ProxyAddress, m_ProxyPassword))
        {
            d::AddressText proxy(m_ProxyAddress);
            ErrorStringMsg("Failed to connect to proxy server at %s\n", proxy.text);
            return -2;
        }
        d::AddressText proxy(m_ProxyAddress);
        NETWORK_LOG_INFO(*this, 0, "Sent connect request to proxy at %s\n", proxy.text);
        netkit::SystemAddress server;
        server.binaryAddress = 0;
        server.SetBinaryAddress(address);
        server.port = port;
        m_ServerAddress = server;
        if (!pass.empty())
            m_ServerPassword = pass;
    }
    else
    {
        bool ok = address != nullptr &&
                  m_Peer->Connect(address, port, pass.empty() ? nullptr : pass.c_str(), int(pass.size()), 0, 12, 500);
        if (!ok)
        {
            ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                        "existing connections.");
            return -3;
        }
    }
    NETWORK_LOG_INFO(*this, 0, "Running as client. No player ID set yet.");
    return 0;
}

void NetworkManager::SendProxyClientInit()
{
    m_BitStream.Reset();
    m_BitStream.Write(uint8_t(kProxyClientInit));
    m_BitStream.Write(int32_t(1));
    m_BitStream.Write(uint32_t(~m_ServerAddress.binaryAddress));
    m_BitStream.Write(m_ServerAddress.port);
    m_BitStream.WriteBit(!m_ServerPassword.empty());
    if (!m_ServerPassword.empty())
    {
        m_BitStream.Write(uint64_t(m_ServerPassword.size()));
        m_BitStream.Write(m_ServerPassword.c_str(), uint32_t(m_ServerPassword.size()));
    }
    m_BitStream.WriteBit(m_DoNAT);
    m_BitStream.Write(int32_t(1));
}

void NetworkManager::HandleRelayPacket(netkit::Packet& packet, int32_t id)
{
    namespace d = networkrelay_detail;
    d::AddressText sender(packet.systemAddress);
    switch (id)
    {
    case netkit::kIdConnectionAccepted:
        if (packet.systemAddress == m_FacilitatorAddress && m_DoNAT && m_PeerType != kServer)
        {
            NETWORK_LOG_INFO(*this, 0, "Connected to facilitator at %s\n", sender.text);
            d::GuidText guid(m_ServerGUID);
            d::AddressText facilitator(m_FacilitatorAddress);
            NETWORK_LOG_INFO(*this, 0, "Doing NAT punch through to %s using %s\n", guid.text, facilitator.text);
            m_NatPunchthrough.RequestPath(m_ServerGUID, m_FacilitatorAddress);
        }
        else if (packet.systemAddress == m_ProxyAddress && m_PeerType == kServer)
        {
            if (!m_UseProxy)
            {
                ErrorString("Connected to proxy server but proxy support not enabled.");
                return;
            }
            m_BitStream.Reset();
            m_BitStream.Write(uint8_t(kProxyServerInit));
            m_BitStream.Write(int32_t(1));
            if (!m_Peer->Send(&m_BitStream, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, m_ProxyAddress, false))
                ErrorString("Failed to send server init to proxy server.");
            else
            {
                d::AddressText proxy(m_ProxyAddress);
                NETWORK_LOG_INFO(*this, 0, "Sending init req. to proxy server at %s", proxy.text);
            }
        }
        return;
    case netkit::kIdDisconnectionNotification:
    case netkit::kIdConnectionLost:
        if (packet.systemAddress == m_FacilitatorAddress && m_PeerType == kServer)
        {
            if (d::Connect(*m_Peer, m_FacilitatorAddress, core::string()))
                LogString("Connection lost to NAT facilitator, reconnecting.\n");
            else
            {
                d::AddressText facilitator(m_FacilitatorAddress);
                ErrorStringMsg("Failed to reconnect to NAT facilitator at %s\n", facilitator.text);
            }
        }
        else if (packet.systemAddress == m_ProxyAddress)
        {
            d::AddressText proxy(m_ProxyAddress);
            NETWORK_LOG_FULL(*this, 0, "Lost connection to proxy server at %s", proxy.text);
            if (m_PeerType == kClient)
                d::Broadcast(Messages::kOnDisconnectedFromServer, id);
        }
        return;
    case netkit::kIdPong:
        if (m_PingThreadPending)
        {
            m_PingThreadPending = false;
            d::AddressText host(packet.systemAddress, false);
            ConnectAsClient(host.text, packet.systemAddress.port, m_ServerPassword.c_str());
        }
        return;
    case netkit::kIdNatTargetNotConnected:
    case netkit::kIdNatTargetConnectionLost:
    case netkit::kIdNatPunchthroughFailed:
    case netkit::kIdNatPunchthroughSucceeded:
        PunchthroughResult(packet, id);
        return;
    case kProxyServerInit:
    case kProxyRelayed:
        // Only the proxy may speak for relayed clients: anyone else could remove players or
        // pose as them.
        if (m_ProxyAddress.binaryAddress == 0 || packet.systemAddress.binaryAddress != m_ProxyAddress.binaryAddress)
        {
            NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, id, 0,
                                  "Ignored proxy message %d from %s, which is not the proxy server", int(id),
                                  sender.text);
            return;
        }
        if (id == kProxyServerInit)
            ReceiveProxyServerInit(packet);
        else
            ReceiveProxyRelayed(packet);
        return;
    default:
        return;
    }
}

void NetworkManager::PunchthroughResult(netkit::Packet& packet, int32_t id)
{
    namespace d = networkrelay_detail;
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    d::AddressText sender(packet.systemAddress);
    if (id == netkit::kIdNatTargetNotConnected || id == netkit::kIdNatTargetConnectionLost)
    {
        netkit::PeerGUID guid;
        uint64_t value = 0;
        if (in.Read(value))
            guid.g = value;
        d::GuidText text(guid);
        if (id == netkit::kIdNatTargetNotConnected)
            ErrorStringMsg("NAT target %s not connected to NAT facilitator %s\n", text.text, sender.text);
        else
            ErrorStringMsg("Connection to target %s lost\n", text.text);
        d::Broadcast(Messages::kOnFailedToConnect, id);
        return;
    }
    d::GuidText senderGuid(packet.guid);
    if (id == netkit::kIdNatPunchthroughFailed)
    {
        bool initiator = false;
        in.ReadBit(initiator);
        if (initiator)
        {
            ErrorStringMsg("Initiating NAT punchthrough attempt to target %s failed\n", senderGuid.text);
            d::Broadcast(Messages::kOnFailedToConnect, id);
        }
        else
            ErrorStringMsg("Receiving NAT punchthrough attempt from target %s failed\n", senderGuid.text);
        return;
    }
    bool initiated = packet.length >= 2 && packet.data[1] != 0;
    if (initiated)
    {
        NETWORK_LOG_INFO(*this, 0, "Successfully performed NAT punchthrough to %s\n", sender.text);
        m_ServerAddress = packet.systemAddress;
        if (!d::Connect(*m_Peer, m_ServerAddress, m_ServerPassword))
            ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                        "existing connections.");
    }
    else
        NETWORK_LOG_INFO(*this, 0, "Successfully accepted NAT punchthrough connection from %s\n", sender.text);
}

void NetworkManager::ReceiveProxyServerInit(netkit::Packet& packet)
{
    namespace d = networkrelay_detail;
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    int32_t version = 0;
    uint16_t port = 0;
    if (!in.Read(version) || !in.Read(port))
    {
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kProxyServerInit, 0,
                              "Received a truncated proxy server init answer");
        return;
    }
    NETWORK_LOG_FULL(*this, 0, "Proxy version %d", int(version));
    if (port == 0)
    {
        NETWORK_LOG_FULL(*this, 0, "Failed to initialize relay service from proxy server. No available ports reported.");
        d::Broadcast(Messages::kOnServerInitialized, -1);
    }
    else
    {
        NETWORK_LOG_FULL(*this, 0, "Successfully initialized relay service from proxy server. Using port %u.",
                         unsigned(port));
        d::Broadcast(Messages::kOnServerInitialized, -2);
    }
}

void NetworkManager::ReceiveProxyRelayed(netkit::Packet& packet)
{
    namespace d = networkrelay_detail;
    m_BitStream.Reset();
    m_BitStream.Write(reinterpret_cast<const char*>(packet.data), packet.length);
    m_BitStream.IgnoreBits(8);
    uint32_t complemented = 0;
    netkit::SystemAddress client;
    if (!m_BitStream.Read(complemented) || !m_BitStream.Read(client.port))
    {
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kProxyRelayed, 0, "Received a truncated relayed message");
        return;
    }
    client.binaryAddress = ~complemented;
    m_ProxyAddress = packet.systemAddress;
    if (packet.length < 8)
    {
        d::AddressText sender(packet.systemAddress);
        NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kProxyRelayed, 0, "Unhandled relayed message %d from %s", -1,
                              sender.text);
        return;
    }
    uint32_t innerAt = 7;
    int32_t inner = packet.data[7];
    if (inner == netkit::kIdTimestamp && packet.length > 16)
        inner = packet.data[16];
    d::AddressText clientText(client);
    if (inner == netkit::kIdRemoteProcedureCall)
    {
        if (const char* error = m_Peer->HandleRPCPacket(packet.data + innerAt, packet.length - innerAt, client))
            NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kProxyRelayed, 0, "Error receiving proxy RPC: %s", error);
        return;
    }
    // What the relayed player's game sends shows it is there, as a direct player's packets do;
    // the kit's ids (the proxy's word that it left among them) do not.
    if (!netkit::IsKitMessageId(uint8_t(inner)))
        MarkHeard(client, true);
    if (inner == netkit::kIdDisconnectionNotification)
    {
        NETWORK_LOG_INFO(*this, 0, "A proxied client has disconnected from this server. Player ID %d, IP %s",
                         FindPlayerId(client), clientText.text);
        RemovePlayerByAddress(client);
        return;
    }
    if (inner == kStateUpdate || inner == kStateInitial)
    {
        NETWORK_LOG_FULL(*this, 0, "State update from client %s, through proxy", clientText.text);
        const NetworkManagerHooks& hooks = GetNetworkManagerHooks();
        if (hooks.receiveState != nullptr)
        {
            // The inner message as a packet of the client's.
            netkit::Packet relayed;
            relayed.systemAddress = client;
            relayed.guid = packet.guid;
            relayed.data = packet.data + innerAt;
            relayed.length = packet.length - innerAt;
            relayed.bitSize = relayed.length * 8u;
            hooks.receiveState(*this, relayed);
        }
        return;
    }
    if (inner == kRequestClientInit)
    {
        m_BitStream.IgnoreBits(8);
        int32_t version = 0;
        m_BitStream.Read(version);
        NETWORK_LOG_FULL(*this, 0, "Proxy version %d", int(version));
        NewClient(packet, client);
        return;
    }
    if (inner == kKeepAlive)
        return; // heard (above): nothing more to do
    d::AddressText sender(packet.systemAddress);
    NETWORK_LOG_FROM_PEER(*this, packet.systemAddress, kProxyRelayed, 0, "Unhandled relayed message %d from %s",
                          int(inner), sender.text);
}

void NetworkManager::SendRelayedDisconnect(const netkit::SystemAddress& client)
{
    // The same inner 19 the proxy uses for a client that left, the other way: addressed to the
    // client, the proxy closes its connection. Reliable, so that the proxy hears it.
    netkit::BitStream out;
    out.Write(uint8_t(kProxyRelayToClient));
    out.Write(uint32_t(~client.binaryAddress));
    out.Write(client.port);
    out.Write(uint8_t(netkit::kIdDisconnectionNotification));
    if (!m_Peer->Send(&out, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, m_ProxyAddress, false))
    {
        networkrelay_detail::AddressText text(client);
        NETWORK_LOG_ERROR(*this, 0, "Failed to tell the proxy server to disconnect relayed client %s", text.text);
    }
}
