#pragma once
// The kit's NAT punch-through client and NAT type detection plug-ins, in this kit's own protocol
// with a facilitator and a tester (no other program speaks it):
//   punch-through request (client to facilitator)  [70][uint64 target GUID]
//   go-ahead (facilitator to both ends)            [72][uint64 other GUID][other's address][bit initiator]
//   results the facilitator sends as they are       69 [uint64 GUID] target not connected,
//                                                   71 [uint64 GUID] connection to the target lost,
//                                                   73 [bit initiator] punch-through failed
//   NAT type request (client to tester)            [107]
//   NAT type result (tester to client)             [108][uint8 type 0..4]
// An address is the complemented IPv4 (network order) and the uint16 port. The client turns a
// go-ahead into the result 74 ([74][initiator byte]) that comes from the other end: there is
// no translating device between peers on one machine, so the path is open at once.
#include <cstdint>
#include "platform/netkit/NetKitTypes.h"
#include "platform/netkit/Peer.h"

namespace netkit
{
enum NatMessageId : uint8_t
{
    kIdNatTargetNotConnected = 69,
    kIdNatPunchthroughRequest = 70,
    kIdNatTargetConnectionLost = 71,
    kIdNatGoAhead = 72,
    kIdNatPunchthroughFailed = 73,
    kIdNatPunchthroughSucceeded = 74,
    kIdNatTypeDetectionRequest = 107,
    kIdNatTypeDetectionResult = 108
};

enum NatType : uint8_t
{
    kNatNone = 0,
    kNatFullCone = 1,
    kNatAddressRestricted = 2,
    kNatPortRestricted = 3,
    kNatSymmetric = 4
};

class NatPunchthroughClient : public PluginInterface
{
public:
    // The value is the kit's (how many go-ahead attempts it would make); kept, not used here.
    explicit NatPunchthroughClient(int attempts = 50) : m_Attempts(attempts) {}
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override
    {
        if (m_Peer == &peer)
            m_Peer = nullptr;
    }
    bool OnReceive(Peer& peer, Packet& packet) override;
    // Asks the facilitator for a path to the target; false when not attached or refused.
    bool RequestPath(const PeerGUID& destination, const SystemAddress& facilitator);
    Peer* GetPeer() const { return m_Peer; }
    int GetAttempts() const { return m_Attempts; }

private:
    Peer* m_Peer = nullptr;
    SystemAddress m_Facilitator;
    int m_Attempts;
};

class NatTypeDetectionClient : public PluginInterface
{
public:
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override
    {
        if (m_Peer == &peer)
            m_Peer = nullptr;
    }
    // Asks the tester which kind of NAT this peer sits behind; the answer arrives as 108.
    bool RequestNatType(const SystemAddress& tester);
    Peer* GetPeer() const { return m_Peer; }

private:
    Peer* m_Peer = nullptr;
};

// The go-ahead message, as the facilitator writes it and the client reads it.
struct NatGoAhead
{
    PeerGUID other;
    SystemAddress otherAddress;
    bool initiator = false;
};
bool ParseNatGoAhead(const uint8_t* data, uint32_t length, NatGoAhead& message);
void WriteNatGoAhead(class BitStream& out, const NatGoAhead& message);
} // namespace netkit
