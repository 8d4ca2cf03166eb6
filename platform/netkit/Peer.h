#pragma once
// A peer of the networking kit: one ENet host serviced on a kit thread of its own. Received
// packets queue until `Receive`; sends queue per priority and are flushed from high to low on
// the kit thread. The connection handshake carries the peer's GUID and the password; its
// outcomes arrive as the kit's ids: 14 accepted, 15 attempt failed, 16 already connected, 17 new
// incoming, 18 no free connections, 19 disconnection notice, 20 connection lost, 23 invalid
// password. A connection that does not finish the handshake within its budget is dropped.
#include <cstdint>
#include "platform/netkit/NetKitTypes.h"

namespace netkit
{
class BitStream;
class Peer;

// Where the kit's warnings go (the engine installs its log); called on the thread that calls
// `Receive`, never on the kit thread. Without one they are dropped.
typedef void (*WarningHandler)(const char* message);
void SetWarningHandler(WarningHandler handler);
// Where the kit's refusals of incoming connections go (the engine counts them per address, as
// its other lines from remote systems): the refused host (port 0), the id it was refused with,
// why, and how many such refusals of that host happened since the last call. Called on the
// thread that calls `Receive`. Without one they are reported as warnings.
typedef void (*RefusalHandler)(const SystemAddress& host, uint8_t id, const char* reason, uint32_t times);
void SetRefusalHandler(RefusalHandler handler);

// What a registered remote procedure receives. `input` holds `numberOfBitsOfData` bits,
// starting at its first bit; it lives only during the call.
struct RPCParameters
{
    const uint8_t* input = nullptr;
    uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    PeerGUID senderGuid;
    // Kit time the sender stamped, or 0 without a stamp.
    uint64_t remoteTimestamp = 0;
    const char* functionName = nullptr;
    Peer* recipient = nullptr;
    // The handler's own context given at registration.
    void* userData = nullptr;
};
typedef void (*RPCHandler)(RPCParameters* parameters);

// A kit plug-in: told when it is attached to and detached from a peer.
class PluginInterface
{
public:
    virtual ~PluginInterface() {}
    virtual void OnAttach(Peer&) {}
    virtual void OnDetach(Peer&) {}
    // Sees each packet `Receive`/`ReceiveIgnoreRPC` is about to hand out, on the caller's
    // thread; may rewrite it in place (never longer). False consumes it (the peer frees it).
    virtual bool OnReceive(Peer&, Packet&) { return true; }
};

struct SocketDescriptor
{
    uint16_t port = 0;       // 0: any free port
    char hostAddress[32] = {}; // empty: every interface
    SocketDescriptor() = default;
    SocketDescriptor(uint16_t p, const char* host);
};

// A frame of the kit's own handshake (checked against its length; false when malformed).
struct HandshakeFrame
{
    uint8_t kind = 0; // 0xA0 hello, 0xA1 accept, 0xA2 ping, 0xA3 pong
    uint64_t value = 0; // the GUID (hello, accept) or the ping's time
    uint8_t passwordLength = 0;
    const uint8_t* password = nullptr; // points into the frame
};
bool ParseHandshakeFrame(const uint8_t* data, size_t length, HandshakeFrame& frame);

class Peer
{
public:
    // The kit's factory.
    static Peer* GetInstance();
    static void DestroyInstance(Peer* peer);

    // Binds the host and starts the kit thread, which sleeps at most threadSleepTimer ms
    // between services. The thread priority is not used.
    bool Startup(uint16_t maxConnections, int threadSleepTimer, const SocketDescriptor* socketDescriptors,
                 unsigned socketDescriptorCount, int threadPriority = -99999);
    // Connections other peers may open to this one (0 at start).
    void SetMaximumIncomingConnections(uint16_t count);
    uint16_t GetMaximumIncomingConnections() const;
    // Starts a connection attempt (attempts x timeBetweenSendConnectionAttemptsMS is the
    // budget); the outcome arrives as a packet. False when not started, the host does not
    // resolve, that address is connected already, or the peer holds as many connections as it
    // was started with. Incoming connections take what outgoing ones leave of that size.
    bool Connect(const char* host, uint16_t remotePort, const char* passwordData, int passwordDataLength,
                 unsigned connectionSocketIndex = 0, unsigned sendConnectionAttemptCount = 12,
                 unsigned timeBetweenSendConnectionAttemptsMS = 500, uint32_t timeoutTime = 0);
    // Sends disconnection notices, waits up to blockDuration ms for them to be acknowledged,
    // then stops. Queued packets are freed.
    void Shutdown(unsigned blockDuration, uint8_t orderingChannel = 0, PacketPriority priority = LOW_PRIORITY);
    bool IsActive() const;
    bool IsConnected(const AddressOrGUID& target, bool includeInProgress = false, bool includeDisconnecting = false);
    void CloseConnection(const AddressOrGUID& target, bool sendDisconnectionNotification, uint8_t orderingChannel = 0,
                         PacketPriority priority = LOW_PRIORITY);

    // The longest message a send takes: what a receiver holds by default (8 MB) less the record
    // it charges per packet. A longer one would make a receiver drop the sender.
    static const uint32_t kMaximumMessageLength = (8u << 20) - 96;
    // Queues the stream's bits (whole bytes; the last byte padded) to the target, or with
    // broadcast to every connected system but the target. True when queued; false for a message
    // longer than kMaximumMessageLength.
    bool Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability, char orderingChannel,
              const AddressOrGUID& target, bool broadcast);
    bool Send(const char* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
              char orderingChannel, const AddressOrGUID& target, bool broadcast);

    // Named remote procedures.
    void RegisterAsRemoteProcedureCall(const char* uniqueID, RPCHandler handler, void* userData = nullptr);
    void UnregisterAsRemoteProcedureCall(const char* uniqueID);
    // includedTimestamp: stamp the call with that kit time (null: no stamp).
    bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             char orderingChannel, const AddressOrGUID& target, bool broadcast, const uint64_t* includedTimestamp);
    // The same call sent to a relay (proxy): prefixed by relayPrefixId and the destination.
    bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             char orderingChannel, const SystemAddress& relay, uint8_t relayPrefixId, const SystemAddress& destination,
             const uint64_t* includedTimestamp);
    // Runs the handler an RPC packet names; null on success, else what went wrong.
    const char* HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender);

    // The next packet, or null. `Receive` runs RPC packets' handlers itself and skips them.
    Packet* Receive();
    Packet* ReceiveIgnoreRPC();
    void DeallocatePacket(Packet* packet);

    uint16_t NumberOfConnections() const;
    uint16_t GetMaximumNumberOfPeers() const;
    // This peer's bound address (the arguments are the kit's: unassigned address, index 0).
    SystemAddress GetInternalID(const SystemAddress& systemAddress = UNASSIGNED_SYSTEM_ADDRESS, int index = 0) const;
    PeerGUID GetMyGUID() const;
    // Replaces the random GUID before any connection (tests: two peers claiming one identity).
    void SetMyGUID(uint64_t guid);

    void SetIncomingPassword(const char* passwordData, int passwordDataLength);
    // Copies up to *passwordDataLength bytes (a null buffer only asks the length); sets the
    // length.
    void GetIncomingPassword(char* passwordData, int* passwordDataLength);
    // There is no encryption on this transport: nothing to disable.
    void DisableSecurity() {}
    // Pings every connected system every 5 s; each answer arrives as a pong (28).
    void SetOccasionalPing(bool doPing);
    // How often those pings go (milliseconds; 0 the default 5 s).
    void SetPingInterval(uint32_t milliseconds);

    void AttachPlugin(PluginInterface* plugin);
    void DetachPlugin(PluginInterface* plugin);

    uint64_t GetTime() const { return netkit::GetTime(); }
    void Sleep(unsigned milliseconds);

    // Packets queued for Receive (tests).
    uint32_t GetQueuedPacketCount() const;

    // How long an incoming connection has to send its hello before it is dropped (12 x 500 ms
    // unless set; tests shorten it). A connect attempt's own budget is its attempts x interval.
    // One IPv4 address holds at most two incoming connections that have not said hello; a
    // further one is refused with 18 at once. A hello that finds every slot taken waits (unanswered)
    // for three quarters of that budget, taking the first slot given back, and is then refused with
    // 18: connections that never finish joining are let go by their owner within that time.
    void SetIncomingHandshakeBudget(uint32_t milliseconds);
    // How many incoming connections one IPv4 address may hold at every stage of its join, said
    // hello or not (0: no limit). A further one is refused with 18 at once. Unless set, a share
    // that scales with the incoming connections (DefaultConnectionsPerAddress): a few addresses
    // cannot hold every slot of a server of any size, and clients sharing a machine still join.
    // A quarter of them, at least 3 (three clients of one machine join an 8-slot server, two
    // addresses cannot fill it).
    static uint16_t DefaultConnectionsPerAddress(uint16_t incoming) { return incoming / 4 > 3 ? incoming / 4 : 3; }
    void SetMaximumConnectionsPerAddress(uint16_t count);
    // Back to the share of the incoming connections.
    void UseDefaultConnectionsPerAddress();
    // The limit in force: the one set, else the share of the incoming connections.
    uint16_t GetMaximumConnectionsPerAddress() const;
    // Hellos waiting for a slot (tests).
    uint32_t GetWaitingHelloCount() const;
    // How many bytes of one connected system's data may wait for Receive (8 MB unless set); a
    // system past it is dropped and reported lost (20).
    void SetReceiveHoldLimit(uint32_t bytes);
    // Takes bytes as the connected system at `from` sent them on that ENet channel (0: the kit's
    // frames; 1 and up: data): the path every received datagram takes. False when no connection
    // has that address. Tests and fuzzing.
    bool InjectReceived(const SystemAddress& from, uint8_t channel, const uint8_t* data, uint32_t length);

    struct State;

private:
    Peer();
    ~Peer();
    State* m;
};
} // namespace netkit
