#include "platform/netkit/NatPunchthrough.h"

#include "platform/netkit/BitStream.h"

namespace netkit
{
bool ParseNatGoAhead(const uint8_t* data, uint32_t length, NatGoAhead& message)
{
    if (data == nullptr || length == 0 || data[0] != kIdNatGoAhead)
        return false;
    BitStream in(data, length, false);
    in.IgnoreBits(8);
    uint64_t guid = 0;
    uint32_t complemented = 0;
    uint16_t port = 0;
    bool initiator = false;
    if (!in.Read(guid) || !in.Read(complemented) || !in.Read(port) || !in.Read(initiator))
        return false;
    message.other.g = guid;
    message.otherAddress.binaryAddress = ~complemented;
    message.otherAddress.port = port;
    message.initiator = initiator;
    return true;
}

void WriteNatGoAhead(BitStream& out, const NatGoAhead& message)
{
    out.Write(uint8_t(kIdNatGoAhead));
    out.Write(message.other.g);
    out.Write(uint32_t(~message.otherAddress.binaryAddress));
    out.Write(message.otherAddress.port);
    out.Write(message.initiator);
}

bool NatPunchthroughClient::OnReceive(Peer&, Packet& packet)
{
    NatGoAhead message;
    if (packet.length == 0 || packet.data[0] != kIdNatGoAhead)
        return true;
    if (!ParseNatGoAhead(packet.data, packet.length, message))
        return false; // a malformed go-ahead is the plug-in's own message: dropped
    // Only the facilitator asked may send this peer to connect somewhere; a go-ahead for the
    // other end only reports the incoming attempt.
    if (message.initiator && packet.systemAddress != m_Facilitator)
        return false;
    // Rewritten in place: the result is two bytes, the go-ahead at least fifteen.
    packet.data[0] = kIdNatPunchthroughSucceeded;
    packet.data[1] = message.initiator ? 1 : 0;
    packet.length = 2;
    packet.bitSize = 16;
    packet.systemAddress = message.otherAddress;
    packet.guid = message.other;
    return true;
}

bool NatPunchthroughClient::RequestPath(const PeerGUID& destination, const SystemAddress& facilitator)
{
    if (m_Peer == nullptr)
        return false;
    m_Facilitator = facilitator;
    BitStream out;
    out.Write(uint8_t(kIdNatPunchthroughRequest));
    out.Write(destination.g);
    return m_Peer->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator, false);
}

bool NatTypeDetectionClient::RequestNatType(const SystemAddress& tester)
{
    if (m_Peer == nullptr)
        return false;
    uint8_t id = kIdNatTypeDetectionRequest;
    return m_Peer->Send(reinterpret_cast<const char*>(&id), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, tester, false);
}
} // namespace netkit
