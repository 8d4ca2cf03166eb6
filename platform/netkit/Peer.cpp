#include "platform/netkit/Peer.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/NatPunchthrough.h"

namespace netkit
{
const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;
const PeerGUID UNASSIGNED_PEER_GUID;

namespace peer_detail
{
// ENet channels: 0 the kit's own frames, 1 reliable, 2 unreliable (sequenced, or unsequenced
// by flag), 3 + n the reliable ordering channel n.
enum
{
    kKitChannel = 0,
    kReliableChannel = 1,
    kUnreliableChannel = 2,
    kFirstOrderedChannel = 3,
    kOrderingChannels = 32,
    kChannelCount = kFirstOrderedChannel + kOrderingChannels
};
// Frames on the kit channel.
enum : uint8_t
{
    kFrameHello = 0xA0,  // guid (64), password length (8), password
    kFrameAccept = 0xA1, // guid (64)
    kFramePing = 0xA2,   // time (64)
    kFramePong = 0xA3,   // time (64)
};
// Every kit frame is its kind byte and one 64-bit value (a guid or a time); a hello follows
// them with its password's length byte and the password.
const size_t kFrameValueOffset = 1;
const size_t kFrameHeaderSize = kFrameValueOffset + 8;
const size_t kHelloPasswordLengthOffset = kFrameHeaderSize;
const size_t kHelloPasswordOffset = kHelloPasswordLengthOffset + 1;
// The data a disconnect carries: a notice, or a refusal with the kit's id.
const uint32_t kDisconnectNotice = 0x5EE;
const uint32_t kRefusalFlag = 0x10000;
const uint64_t kPingIntervalMs = 5000;
const uint32_t kMaxPasswordLength = 255;
// An incoming connection has as long to send its hello as a connect attempt has for its answer.
const uint32_t kDefaultHandshakeBudgetMs = 12 * 500;
// What one connected system may have waiting for Receive (its data, each packet charged with
// kHeldPacketOverhead on top) before it is dropped: the owner may stop reading for a while.
const uint32_t kDefaultHoldLimitBytes = 8u << 20;
// What a held packet's record really takes besides its data: its block's packet header with the
// allocator's own header and rounding, and its slot in the queue (a 1-byte message was measured
// at 92 bytes of heap), so that the limit bounds the memory and not only the data.
const uint32_t kHeldPacketOverhead = 96;
static_assert(Peer::kMaximumMessageLength == kDefaultHoldLimitBytes - kHeldPacketOverhead,
              "a send takes what a default receiver holds");
// A shutdown waits at least this long for what was queued to be delivered.
const uint64_t kShutdownDeliveryBudgetMs = 1000;
// Warnings for the owner's thread; more than this many waiting are counted, not kept.
const size_t kMaxPendingWarnings = 64;
// Incoming connections one IPv4 address may have open without having said hello: a host that
// reconnects each connection as soon as it is dropped would otherwise keep every slot busy.
// Two, so that a client retrying while its old attempt is still being dropped gets through.
const uint32_t kMaxUnfinishedPerAddress = 2;
// Hellos that may wait for a slot at once; a further one is refused with 18 at once.
const uint32_t kMaxWaitingHellos = 4;

// The transport's own peers one address may hold, handshakes the kit never sees included (a
// transport connect never acknowledged): the kit's limit, one spare so that its refusal can be
// answered, and room for this peer's own connections to a master server, facilitator or proxy on
// that host.
size_t TransportPeersPerAddress(uint16_t kitLimit)
{
    return kitLimit == 0 ? size_t(ENET_PROTOCOL_MAXIMUM_PEER_ID) : size_t(kitLimit) + 4;
}

std::atomic<WarningHandler> gWarningHandler{nullptr};
std::atomic<RefusalHandler> gRefusalHandler{nullptr};
void ReportWarning(const char* text)
{
    if (WarningHandler handler = gWarningHandler.load(std::memory_order_acquire))
        handler(text);
}


// What an attempt that was disconnected before its accept reports: the refusal the data names
// when it is one this kit sends, else a failed attempt (the remote chooses the data, and any
// other id would be taken as the kit's word for something else).
uint8_t RefusalId(uint32_t disconnectData)
{
    for (uint8_t id :
         {kIdConnectionAttemptFailed, kIdAlreadyConnected, kIdNoFreeIncomingConnections, kIdInvalidPassword})
        if (disconnectData == (kRefusalFlag | id))
            return id;
    return kIdConnectionAttemptFailed;
}

// Ids only this kit produces: a connected system's data that claims one is not taken.
bool IsKitOnlyId(uint8_t id)
{
    return (id >= kIdConnectionAccepted && id <= kIdInvalidPassword) || id == kIdModifiedPacket || id == kIdPong ||
           id == kIdNatPunchthroughSucceeded;
}
// The id a message is dispatched by: the one after a time stamp when it carries one.
uint8_t EffectiveId(const uint8_t* data, size_t length)
{
    if (length >= kStampedMinimumLength && data[0] == kIdTimestamp)
        return data[kStampedIdOffset];
    return data[0];
}

void EnsureENet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        enet_initialize();
        // The library keeps its time base in a static set by the first call: make that call
        // before any kit thread runs.
        enet_time_get();
    });
}

struct Connection
{
    ENetPeer* peer = nullptr;
    SystemAddress address;
    PeerGUID guid;
    bool outgoing = false;
    bool handshaked = false;
    bool closing = false;
    bool warnedKitId = false;
    // Said a good hello while every slot was taken: waits for one to be given back.
    bool waitingForRoom = false;
    uint64_t serial = 0;
    // When the attempt started (outgoing) or the ENet connection came up (incoming), and how
    // long the hello and its answer may take from then.
    uint64_t startedAt = 0;
    uint32_t handshakeBudgetMs = kDefaultHandshakeBudgetMs;
    // Bytes of this connection's data waiting in the receive queue.
    uint64_t heldBytes = 0;
    std::string password; // sent in the hello of an outgoing connection
};

struct Held
{
    Packet* packet;
    uint64_t serial; // the connection whose data it is; 0 for the kit's own notices
    uint32_t charge;
};

struct Outgoing
{
    SystemAddress target;
    bool broadcast = false;
    uint8_t channel = 0;
    uint32_t flags = 0;
    ENetPacket* packet = nullptr;
};

struct Registered
{
    RPCHandler handler;
    void* userData;
};

SystemAddress AddressOf(const ENetAddress& a)
{
    SystemAddress s;
    s.binaryAddress = a.host;
    s.port = a.port;
    return s;
}

void PutU64(uint8_t* out, uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = uint8_t(v);
}
uint64_t GetU64(const uint8_t* in)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | in[i];
    return v;
}
} // namespace peer_detail

struct Peer::State
{
    mutable std::mutex mutex;
    ENetHost* host = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    int wakeFd = -1;
    int sleepMs = 30;
    uint16_t maxConnections = 0;
    uint16_t maxIncoming = 0;
    PeerGUID guid;
    std::string incomingPassword;
    std::atomic<bool> occasionalPing{false};
    uint64_t lastPing = 0;
    std::atomic<uint64_t> pingIntervalMs{peer_detail::kPingIntervalMs}; // read by the loop outside the lock
    std::vector<peer_detail::Connection*> connections;
    std::vector<peer_detail::Outgoing> queues[NUMBER_OF_PRIORITIES];
    std::deque<peer_detail::Held> received;
    uint64_t nextSerial = 1;
    uint32_t incomingHandshakeBudgetMs = peer_detail::kDefaultHandshakeBudgetMs;
    uint32_t holdLimitBytes = peer_detail::kDefaultHoldLimitBytes;
    std::vector<std::string> pendingWarnings;
    uint32_t droppedWarnings = 0;
    uint16_t maxPerAddress = 0;
    bool perAddressSet = false;
    uint16_t PerAddress() const
    {
        return perAddressSet ? maxPerAddress : Peer::DefaultConnectionsPerAddress(maxIncoming);
    }
    // Refusals of incoming connections since the owner last received: per host, id and reason.
    std::map<std::tuple<uint32_t, uint8_t, const char*>, uint32_t> pendingRefusals;
    std::map<std::string, peer_detail::Registered> rpcs;
    std::vector<PluginInterface*> plugins;
    std::string rpcError;

    peer_detail::Connection* Find(const SystemAddress& a)
    {
        for (peer_detail::Connection* c : connections)
            if (c->address == a)
                return c;
        return nullptr;
    }
    // Incoming connections that may be held now: the incoming count, within the peer's size less
    // the connections it holds or is opening to others.
    uint16_t IncomingRoom() const
    {
        uint16_t outgoing = 0;
        for (peer_detail::Connection* c : connections)
            if (c->outgoing && !c->closing)
                ++outgoing;
        const uint16_t room = maxConnections > outgoing ? uint16_t(maxConnections - outgoing) : 0;
        return std::min(maxIncoming, room);
    }
    uint16_t HandshakedCount(bool incomingOnly) const
    {
        uint16_t n = 0;
        for (peer_detail::Connection* c : connections)
            if (c->handshaked && !c->closing && (!incomingOnly || !c->outgoing))
                ++n;
        return n;
    }
    void Queue(const SystemAddress& from, const PeerGUID& guid, const uint8_t* data, uint32_t length,
               peer_detail::Connection* owner = nullptr)
    {
        uint8_t* block = static_cast<uint8_t*>(::operator new(sizeof(Packet) + (length ? length : 1)));
        Packet* p = new (block) Packet();
        p->data = block + sizeof(Packet);
        if (length != 0)
            std::memcpy(p->data, data, length);
        p->length = length;
        p->bitSize = length * 8u;
        p->systemAddress = from;
        p->guid = guid;
        peer_detail::Held held{p, 0, 0};
        if (owner != nullptr)
        {
            held.serial = owner->serial;
            held.charge = length + peer_detail::kHeldPacketOverhead;
            owner->heldBytes += held.charge;
        }
        received.push_back(held);
    }
    // Takes the next packet off the queue and lifts its charge from its connection.
    Packet* PopReceived()
    {
        peer_detail::Held held = received.front();
        received.pop_front();
        if (held.serial != 0)
            for (peer_detail::Connection* c : connections)
                if (c->serial == held.serial)
                {
                    c->heldBytes -= std::min<uint64_t>(c->heldBytes, held.charge);
                    break;
                }
        return held.packet;
    }
    void Warn(std::string text)
    {
        if (pendingWarnings.size() >= peer_detail::kMaxPendingWarnings)
            ++droppedWarnings;
        else
            pendingWarnings.push_back(std::move(text));
    }
    void Refused(uint32_t host, uint8_t id, const char* reason)
    {
        // Bounded by the hosts and reasons, not by how often one host tries.
        if (pendingRefusals.size() < 4 * peer_detail::kMaxPendingWarnings ||
            pendingRefusals.count({host, id, reason}) != 0)
            ++pendingRefusals[{host, id, reason}];
        else
            ++droppedWarnings;
    }
    // Incoming connections from the host in any stage of their join (closing ones no longer count).
    uint32_t IncomingFrom(uint32_t host) const
    {
        uint32_t n = 0;
        for (const peer_detail::Connection* c : connections)
            if (!c->outgoing && !c->closing && c->address.binaryAddress == host)
                ++n;
        return n;
    }
    void Accept(peer_detail::Connection& c);
    void AdmitWaiting();
    void NewConnection(peer_detail::Connection* c)
    {
        c->serial = nextSerial++;
        c->startedAt = netkit::GetTime();
        connections.push_back(c);
    }
    void QueueId(const peer_detail::Connection& c, uint8_t id) { Queue(c.address, c.guid, &id, 1); }
    void Remove(peer_detail::Connection* c)
    {
        connections.erase(std::find(connections.begin(), connections.end(), c));
        if (c->peer != nullptr)
            c->peer->data = nullptr;
        delete c;
    }
    void SendKitFrame(peer_detail::Connection& c, const uint8_t* data, size_t length, bool reliable)
    {
        ENetPacket* packet = enet_packet_create(data, length, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(c.peer, peer_detail::kKitChannel, packet) != 0)
            enet_packet_destroy(packet);
    }
    // Set while a wake is signalled and not yet taken by the kit thread: one write per batch
    // of sends instead of one per send.
    mutable std::atomic<bool> wakePending{false};
    void Wake() const
    {
        if (wakeFd >= 0 && !wakePending.exchange(true, std::memory_order_acq_rel))
        {
            uint64_t one = 1;
            ssize_t r = ::write(wakeFd, &one, sizeof(one));
            (void)r;
        }
    }
    void Flush();
    void HandleEvent(ENetEvent& event);
    void HandleKitFrame(peer_detail::Connection& c, const uint8_t* data, size_t length);
    // A datagram's bytes from a connection (the kit's frames on channel 0, data on the rest).
    void HandleReceived(peer_detail::Connection& c, uint8_t channel, const uint8_t* data, size_t length);
    void DropUnfinishedHandshakes();
    // Drops a system past what it may have waiting: reported lost when the owner knew it.
    void DropOverHoldLimit(peer_detail::Connection& c);
    void DropOversizedGathering();
    void ServiceOnce();
    void Run();
    void FreeQueues();
};

void Peer::State::Flush()
{
    for (auto& queue : queues)
    {
        for (peer_detail::Outgoing& o : queue)
        {
            bool sentOnce = false;
            for (peer_detail::Connection* c : connections)
            {
                if (!c->handshaked || c->closing)
                    continue;
                bool isTarget = c->address == o.target;
                if (o.broadcast ? isTarget : !isTarget)
                    continue;
                if (enet_peer_send(c->peer, o.channel, o.packet) == 0)
                    sentOnce = true;
            }
            // ENet frees a packet once every peer it was sent to is done with it.
            if (!sentOnce)
                enet_packet_destroy(o.packet);
        }
        queue.clear();
    }
}

bool ParseHandshakeFrame(const uint8_t* data, size_t length, HandshakeFrame& frame)
{
    using namespace peer_detail;
    if (data == nullptr || length < kFrameHeaderSize)
        return false;
    frame = HandshakeFrame();
    frame.kind = data[0];
    frame.value = GetU64(data + kFrameValueOffset);
    switch (frame.kind)
    {
    case kFrameHello:
        if (length < kHelloPasswordOffset ||
            kHelloPasswordOffset + data[kHelloPasswordLengthOffset] != length)
            return false;
        frame.passwordLength = data[kHelloPasswordLengthOffset];
        frame.password = data + kHelloPasswordOffset;
        return true;
    case kFrameAccept:
    case kFramePing:
    case kFramePong:
        return length == kFrameHeaderSize;
    default:
        return false;
    }
}

void Peer::State::HandleKitFrame(peer_detail::Connection& c, const uint8_t* data, size_t length)
{
    using namespace peer_detail;
    HandshakeFrame frame;
    if (!ParseHandshakeFrame(data, length, frame))
        return;
    switch (frame.kind)
    {
    case kFrameHello:
    {
        if (c.outgoing || c.handshaked)
            return;
        std::string password(reinterpret_cast<const char*>(frame.password), frame.passwordLength);
        PeerGUID remote;
        remote.g = frame.value;
        uint32_t refusal = 0;
        if (password != incomingPassword)
            refusal = kIdInvalidPassword;
        else
        {
            for (Connection* other : connections)
                if (other != &c && other->handshaked && !other->closing && other->guid == remote)
                    refusal = kIdAlreadyConnected;
            if (refusal == 0 && HandshakedCount(true) >= IncomingRoom())
                refusal = kIdNoFreeIncomingConnections;
        }
        c.guid = remote;
        uint32_t waiting = 0;
        for (const Connection* other : connections)
            waiting += other->waitingForRoom && !other->closing ? 1 : 0;
        if (refusal == kIdNoFreeIncomingConnections && maxIncoming > 0 && waiting < kMaxWaitingHellos)
        {
            // Every slot taken: it waits for one (see AdmitWaiting), refused only when its time is up.
            c.waitingForRoom = true;
            return;
        }
        if (refusal != 0)
        {
            c.closing = true;
            Refused(c.address.binaryAddress, uint8_t(refusal),
                    refusal == kIdInvalidPassword    ? "its password is wrong"
                    : refusal == kIdAlreadyConnected ? "its identity is connected already"
                    : maxIncoming == 0               ? "this peer takes no incoming connections"
                                                     : "every connection is taken");
            enet_peer_disconnect_later(c.peer, kRefusalFlag | refusal);
            return;
        }
        Accept(c);
        return;
    }
    case kFrameAccept:
        if (!c.outgoing || c.handshaked)
            return;
        c.guid.g = frame.value;
        c.handshaked = true;
        QueueId(c, kIdConnectionAccepted);
        return;
    case kFramePing:
        if (c.handshaked)
        {
            uint8_t pong[kFrameHeaderSize];
            std::memcpy(pong, data, kFrameHeaderSize);
            pong[0] = kFramePong;
            SendKitFrame(c, pong, sizeof(pong), false);
        }
        return;
    case kFramePong:
        if (c.handshaked)
        {
            // The owner's pong message has the frame's layout, its id in place of the kind.
            uint8_t packet[kFrameHeaderSize];
            packet[0] = kIdPong;
            std::memcpy(packet + kFrameValueOffset, data + kFrameValueOffset, kFrameHeaderSize - kFrameValueOffset);
            Queue(c.address, c.guid, packet, sizeof(packet));
        }
        return;
    default:
        return;
    }
}

void Peer::State::Accept(peer_detail::Connection& c)
{
    using namespace peer_detail;
    c.waitingForRoom = false;
    c.handshaked = true;
    uint8_t accept[kFrameHeaderSize];
    accept[0] = kFrameAccept;
    PutU64(accept + kFrameValueOffset, guid.g);
    SendKitFrame(c, accept, sizeof(accept), true);
    QueueId(c, kIdNewIncomingConnection);
}

// Hellos waiting for room take the slots given back, the longest waiting first.
void Peer::State::AdmitWaiting()
{
    for (peer_detail::Connection* c : connections)
    {
        if (!c->waitingForRoom || c->closing)
            continue;
        if (HandshakedCount(true) >= IncomingRoom())
            return;
        bool duplicate = false;
        for (peer_detail::Connection* other : connections)
            duplicate = duplicate || (other != c && other->handshaked && !other->closing && other->guid == c->guid);
        if (duplicate)
        {
            c->closing = true;
            c->waitingForRoom = false;
            Refused(c->address.binaryAddress, kIdAlreadyConnected, "its identity is connected already");
            enet_peer_disconnect_later(c->peer, peer_detail::kRefusalFlag | kIdAlreadyConnected);
            continue;
        }
        Accept(*c);
    }
}

void Peer::State::HandleEvent(ENetEvent& event)
{
    using namespace peer_detail;
    Connection* c = event.peer != nullptr ? static_cast<Connection*>(event.peer->data) : nullptr;
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (c == nullptr)
        {
            uint32_t unfinished = 0;
            for (const Connection* other : connections)
                if (!other->outgoing && !other->handshaked && other->address.binaryAddress == event.peer->address.host)
                    ++unfinished;
            const char* why = nullptr;
            if (unfinished >= kMaxUnfinishedPerAddress)
                why = "it has connections that have not said hello";
            else if (PerAddress() != 0 && IncomingFrom(event.peer->address.host) >= PerAddress())
                why = "it holds as many connections as one address may";
            if (why != nullptr)
            {
                Refused(event.peer->address.host, kIdNoFreeIncomingConnections, why);
                // Let go at once: a refusal waiting for its acknowledgement would hold the slot.
                enet_peer_disconnect_now(event.peer, kRefusalFlag | kIdNoFreeIncomingConnections);
                break;
            }
            c = new Connection();
            c->peer = event.peer;
            c->address = AddressOf(event.peer->address);
            c->handshakeBudgetMs = incomingHandshakeBudgetMs;
            event.peer->data = c;
            NewConnection(c);
        }
        if (c->outgoing)
        {
            std::vector<uint8_t> hello(kHelloPasswordOffset + c->password.size());
            hello[0] = kFrameHello;
            PutU64(hello.data() + kFrameValueOffset, guid.g);
            hello[kHelloPasswordLengthOffset] = uint8_t(c->password.size());
            std::memcpy(hello.data() + kHelloPasswordOffset, c->password.data(), c->password.size());
            SendKitFrame(*c, hello.data(), hello.size(), true);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (c != nullptr)
            HandleReceived(*c, event.channelID, event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (c != nullptr)
        {
            if (!c->closing)
            {
                if (c->handshaked)
                    QueueId(*c, event.data == kDisconnectNotice ? kIdDisconnectionNotification : kIdConnectionLost);
                else if (c->outgoing)
                    QueueId(*c, RefusalId(event.data));
            }
            Remove(c);
        }
        break;
    default:
        break;
    }
}

void Peer::State::HandleReceived(peer_detail::Connection& c, uint8_t channel, const uint8_t* data, size_t length)
{
    using namespace peer_detail;
    if (c.closing)
        return;
    if (channel == kKitChannel)
    {
        HandleKitFrame(c, data, length);
        return;
    }
    if (!c.handshaked || length == 0 || length > 0xFFFFFFFFu - kHeldPacketOverhead)
        return;
    char text[32];
    uint8_t id = EffectiveId(data, length);
    if (IsKitOnlyId(id))
    {
        // Taken as the kit's own, it would disconnect, connect or refuse on the sender's word.
        if (!c.warnedKitId)
        {
            c.warnedKitId = true;
            c.address.ToString(true, text);
            Warn(std::string("Dropped a message with the networking kit's own id ") + std::to_string(int(id)) +
                 " from " + text + "; further ones from it are dropped without a warning");
        }
        return;
    }
    if (c.heldBytes + length + kHeldPacketOverhead > holdLimitBytes)
    {
        DropOverHoldLimit(c);
        return;
    }
    Queue(c.address, c.guid, data, uint32_t(length), &c);
}

void Peer::State::DropOverHoldLimit(peer_detail::Connection& c)
{
    using namespace peer_detail;
    char text[32];
    c.address.ToString(true, text);
    Warn(std::string("Disconnected ") + text + ": it sent more than " + std::to_string(holdLimitBytes) +
         " bytes that were not received yet");
    // Reported as a lost connection: the owner forgets the system as it would after a loss.
    if (c.handshaked)
        QueueId(c, kIdConnectionLost);
    else if (c.outgoing)
        QueueId(c, kIdConnectionAttemptFailed);
    enet_peer_disconnect_now(c.peer, 0);
    Remove(&c);
}

// ENet sets a message's whole length aside at its first fragment and fills it as the fragments
// come, out of sight of HandleReceived: a system whose messages being gathered (and those
// waiting behind a lost one) pass what it may have waiting is dropped now, as it would be when
// they arrived, before it makes this peer gather what it will never hand out.
void Peer::State::DropOversizedGathering()
{
    for (size_t i = 0; i < connections.size();)
    {
        peer_detail::Connection* c = connections[i];
        uint64_t gathering = c->heldBytes;
        if (!c->closing && c->peer != nullptr)
            for (size_t k = 0; k < c->peer->channelCount; ++k)
                for (ENetList* list :
                     {&c->peer->channels[k].incomingReliableCommands, &c->peer->channels[k].incomingUnreliableCommands})
                    for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list);
                         it = enet_list_next(it))
                    {
                        const ENetIncomingCommand* command = reinterpret_cast<const ENetIncomingCommand*>(it);
                        if (command->packet != nullptr)
                            gathering += command->packet->dataLength + peer_detail::kHeldPacketOverhead;
                    }
        if (gathering <= holdLimitBytes)
        {
            ++i;
            continue;
        }
        DropOverHoldLimit(*c);
    }
}

void Peer::State::DropUnfinishedHandshakes()
{
    using namespace peer_detail;
    uint64_t now = netkit::GetTime();
    for (size_t i = 0; i < connections.size();)
    {
        Connection* c = connections[i];
        // A hello waiting for room gives up before its sender's attempt does, so that the sender
        // hears it was refused for room (18) rather than that its attempt failed.
        const uint64_t budget = c->waitingForRoom ? uint64_t(c->handshakeBudgetMs) * 3 / 4 : c->handshakeBudgetMs;
        if (c->handshaked || now - c->startedAt < budget)
        {
            ++i;
            continue;
        }
        if (c->waitingForRoom && !c->closing)
        {
            Refused(c->address.binaryAddress, kIdNoFreeIncomingConnections, "every connection is taken");
            enet_peer_disconnect_now(c->peer, kRefusalFlag | kIdNoFreeIncomingConnections);
            Remove(c);
            continue;
        }
        // An incoming system that never said hello, or a remote that never accepted: its slot
        // is given back (the connecting side hears the attempt failed).
        if (c->outgoing && !c->closing)
            QueueId(*c, kIdConnectionAttemptFailed);
        enet_peer_disconnect_now(c->peer, kRefusalFlag | kIdConnectionAttemptFailed);
        Remove(c);
    }
}

void Peer::State::ServiceOnce()
{
    using namespace peer_detail;
    Flush();
    if (occasionalPing)
    {
        uint64_t now = netkit::GetTime();
        if (now - lastPing >= pingIntervalMs)
        {
            lastPing = now;
            uint8_t ping[kFrameHeaderSize];
            ping[0] = kFramePing;
            PutU64(ping + kFrameValueOffset, now);
            for (Connection* c : connections)
                if (c->handshaked && !c->closing)
                    SendKitFrame(*c, ping, sizeof(ping), false);
        }
    }
    ENetEvent event;
    int r = enet_host_service(host, &event, 0);
    while (r > 0)
    {
        HandleEvent(event);
        r = enet_host_check_events(host, &event);
    }
    DropOversizedGathering();
    AdmitWaiting();
    DropUnfinishedHandshakes();
    enet_host_flush(host);
}

void Peer::State::Run()
{
    while (!stop.load(std::memory_order_acquire))
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ServiceOnce();
        }
        pollfd fds[2] = {{host->socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int waitMs = sleepMs;
        const uint64_t pingWait = std::min<uint64_t>(pingIntervalMs.load(std::memory_order_relaxed), 1000);
        if (occasionalPing && uint64_t(waitMs) > pingWait)
            waitMs = int(pingWait);
        ::poll(fds, 2, waitMs);
        if (fds[1].revents & POLLIN)
        {
            uint64_t count;
            ssize_t n = ::read(wakeFd, &count, sizeof(count));
            (void)n;
            wakePending.store(false, std::memory_order_release);
        }
    }
}

void Peer::State::FreeQueues()
{
    for (auto& queue : queues)
    {
        for (peer_detail::Outgoing& o : queue)
            enet_packet_destroy(o.packet);
        queue.clear();
    }
    for (peer_detail::Held& held : received)
        ::operator delete(static_cast<void*>(held.packet));
    received.clear();
}

SocketDescriptor::SocketDescriptor(uint16_t p, const char* h) : port(p)
{
    if (h != nullptr)
        std::snprintf(hostAddress, sizeof(hostAddress), "%s", h);
}

Peer* Peer::GetInstance()
{
    return new Peer();
}
void Peer::DestroyInstance(Peer* peer)
{
    delete peer;
}

Peer::Peer() : m(new State())
{
    std::random_device device;
    m->guid.g = (uint64_t(device()) << 32) ^ device();
    if (m->guid.g == ~uint64_t(0))
        m->guid.g = 1;
}

Peer::~Peer()
{
    Shutdown(0);
    for (PluginInterface* plugin : m->plugins)
        plugin->OnDetach(*this);
    delete m;
}

bool Peer::Startup(uint16_t maxConnections, int threadSleepTimer, const SocketDescriptor* socketDescriptors,
                   unsigned socketDescriptorCount, int)
{
    peer_detail::EnsureENet();
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host != nullptr)
        return true;
    if (maxConnections == 0)
        return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    if (socketDescriptors != nullptr && socketDescriptorCount > 0)
    {
        address.port = socketDescriptors[0].port;
        if (socketDescriptors[0].hostAddress[0] != 0 &&
            enet_address_set_host_ip(&address, socketDescriptors[0].hostAddress) != 0)
            return false;
    }
    // One spare slot, so that a refusal for lack of room can still be answered, and room for the
    // hellos that wait for a slot.
    m->host = enet_host_create(&address, size_t(maxConnections) + 1 + peer_detail::kMaxWaitingHellos,
                               peer_detail::kChannelCount, 0, 0);
    if (m->host == nullptr)
        return false;
    m->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m->maxConnections = maxConnections;
    m->sleepMs = threadSleepTimer < 0 ? 0 : threadSleepTimer;
    m->stop.store(false);
    m->lastPing = netkit::GetTime();
    m->host->duplicatePeers = peer_detail::TransportPeersPerAddress(m->PerAddress());
    m->thread = std::thread([state = m] { state->Run(); });
    return true;
}

void Peer::SetMaximumIncomingConnections(uint16_t count)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->maxIncoming = count;
    if (m->host != nullptr)
        m->host->duplicatePeers = peer_detail::TransportPeersPerAddress(m->PerAddress());
}
uint16_t Peer::GetMaximumIncomingConnections() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->maxIncoming;
}

bool Peer::Connect(const char* host, uint16_t remotePort, const char* passwordData, int passwordDataLength, unsigned,
                   unsigned sendConnectionAttemptCount, unsigned timeBetweenSendConnectionAttemptsMS, uint32_t)
{
    if (host == nullptr)
        return false;
    ENetAddress address;
    if (enet_address_set_host(&address, host) != 0)
        return false;
    address.port = remotePort;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr || m->Find(peer_detail::AddressOf(address)) != nullptr)
        return false;
    // Every connection held or being opened counts against the peer's size.
    uint16_t held = 0;
    for (const peer_detail::Connection* c : m->connections)
        if (!c->closing && (c->outgoing || c->handshaked))
            ++held;
    if (held >= m->maxConnections)
        return false;
    ENetPeer* enetPeer = enet_host_connect(m->host, &address, peer_detail::kChannelCount, 0);
    if (enetPeer == nullptr)
        return false;
    uint32_t budget = sendConnectionAttemptCount * timeBetweenSendConnectionAttemptsMS;
    if (budget == 0)
        budget = 500;
    enet_peer_timeout(enetPeer, 32, budget, budget);
    auto* c = new peer_detail::Connection();
    c->peer = enetPeer;
    c->address = peer_detail::AddressOf(address);
    c->outgoing = true;
    c->handshakeBudgetMs = budget;
    if (passwordData != nullptr && passwordDataLength > 0)
        c->password.assign(passwordData, std::min<size_t>(size_t(passwordDataLength), peer_detail::kMaxPasswordLength));
    enetPeer->data = c;
    m->NewConnection(c);
    m->Wake();
    return true;
}

void Peer::Shutdown(unsigned blockDuration, uint8_t, PacketPriority)
{
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        if (m->host == nullptr)
            return;
        m->stop.store(true, std::memory_order_release);
        m->Wake();
    }
    if (m->thread.joinable())
        m->thread.join();
    std::lock_guard<std::mutex> lock(m->mutex);
    m->Flush();
    // Every connection goes with ENet's disconnect-later: the notice follows what is queued or
    // in flight (a plain disconnect drops it), closes asked earlier included.
    for (size_t i = 0; i < m->connections.size();)
    {
        peer_detail::Connection* c = m->connections[i];
        if (!c->handshaked && !c->closing)
        {
            // An attempt or a hello still open: nothing of the owner's is queued for it.
            enet_peer_disconnect_now(c->peer, peer_detail::kRefusalFlag | kIdConnectionAttemptFailed);
            m->Remove(c);
            continue;
        }
        if (!c->closing)
            enet_peer_disconnect_later(c->peer, peer_detail::kDisconnectNotice);
        c->closing = true;
        ++i;
    }
    enet_host_flush(m->host);
    // First what was queued is delivered (ENet starts the disconnect only once every reliable
    // message was acknowledged), for at least the delivery budget; then the notices'
    // acknowledgements are awaited within the block time.
    const uint64_t start = netkit::GetTime();
    const uint64_t blockDeadline = start + blockDuration;
    const uint64_t deliveryDeadline = start + std::max<uint64_t>(blockDuration, peer_detail::kShutdownDeliveryBudgetMs);
    for (;;)
    {
        bool delivering = false, disconnecting = false;
        for (peer_detail::Connection* c : m->connections)
        {
            if (c->peer == nullptr)
                continue;
            if (c->peer->state == ENET_PEER_STATE_CONNECTED || c->peer->state == ENET_PEER_STATE_DISCONNECT_LATER)
                delivering = true;
            else if (c->peer->state != ENET_PEER_STATE_DISCONNECTED && c->peer->state != ENET_PEER_STATE_ZOMBIE)
                disconnecting = true;
        }
        uint64_t now = netkit::GetTime();
        uint64_t deadline = delivering ? deliveryDeadline : blockDeadline;
        if ((!delivering && !disconnecting) || now >= deadline)
            break;
        ENetEvent event;
        int r = enet_host_service(m->host, &event, uint32_t(std::min<uint64_t>(deadline - now, 20)));
        while (r > 0)
        {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data != nullptr)
                m->Remove(static_cast<peer_detail::Connection*>(event.peer->data));
            r = enet_host_check_events(m->host, &event);
        }
    }
    // The notices started last go out before the host does.
    enet_host_flush(m->host);
    while (!m->connections.empty())
        m->Remove(m->connections.back());
    m->FreeQueues();
    enet_host_destroy(m->host);
    m->host = nullptr;
    ::close(m->wakeFd);
    m->wakeFd = -1;
}

bool Peer::IsActive() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->host != nullptr;
}

bool Peer::IsConnected(const AddressOrGUID& target, bool includeInProgress, bool includeDisconnecting)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    for (peer_detail::Connection* c : m->connections)
    {
        if (!(c->address == target.systemAddress) && !(target.guid != UNASSIGNED_PEER_GUID && c->guid == target.guid))
            continue;
        if (c->closing && !includeDisconnecting)
            continue;
        if (!c->handshaked && !includeInProgress)
            continue;
        return true;
    }
    return false;
}

void Peer::CloseConnection(const AddressOrGUID& target, bool sendDisconnectionNotification, uint8_t, PacketPriority)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    peer_detail::Connection* c = m->Find(target.systemAddress);
    if (c == nullptr || c->closing)
        return;
    // What was sent to it before the close goes first (a closing connection takes no more).
    m->Flush();
    c->closing = true;
    if (sendDisconnectionNotification)
        enet_peer_disconnect_later(c->peer, peer_detail::kDisconnectNotice);
    else
    {
        enet_peer_reset(c->peer);
        m->Remove(c);
    }
    m->Wake();
}

bool Peer::Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
                char orderingChannel, const AddressOrGUID& target, bool broadcast)
{
    if (bitStream == nullptr)
        return false;
    return Send(reinterpret_cast<const char*>(bitStream->GetData()), bitStream->GetNumberOfBytesUsed(), priority,
                reliability, orderingChannel, target, broadcast);
}

bool Peer::Send(const char* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
                char orderingChannel, const AddressOrGUID& target, bool broadcast)
{
    using namespace peer_detail;
    // Longer than a receiver of the default holds: it would drop this peer (or the transport
    // would not carry it), so the send is refused rather than reported queued.
    if (data == nullptr || length == 0 || length > kMaximumMessageLength || unsigned(priority) >= NUMBER_OF_PRIORITIES)
        return false;
    uint8_t channel = kUnreliableChannel;
    uint32_t flags = 0;
    switch (reliability)
    {
    case RELIABLE_ORDERED:
        if (uint8_t(orderingChannel) >= kOrderingChannels)
            return false;
        channel = uint8_t(kFirstOrderedChannel + uint8_t(orderingChannel));
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    case RELIABLE:
        channel = kReliableChannel;
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    case UNRELIABLE_SEQUENCED:
        break;
    case UNRELIABLE:
    default:
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
        break;
    }
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        return false;
    if (!broadcast)
    {
        Connection* c = m->Find(target.systemAddress);
        if (c == nullptr || !c->handshaked || c->closing)
            return false;
    }
    Outgoing o;
    o.target = target.systemAddress;
    o.broadcast = broadcast;
    o.channel = channel;
    o.flags = flags;
    o.packet = enet_packet_create(data, length, flags);
    if (o.packet == nullptr)
        return false;
    m->queues[priority].push_back(o);
    m->Wake();
    return true;
}

void Peer::RegisterAsRemoteProcedureCall(const char* uniqueID, RPCHandler handler, void* userData)
{
    if (uniqueID == nullptr || handler == nullptr || std::strlen(uniqueID) > 255)
        return;
    std::lock_guard<std::mutex> lock(m->mutex);
    m->rpcs[uniqueID] = peer_detail::Registered{handler, userData};
}

void Peer::UnregisterAsRemoteProcedureCall(const char* uniqueID)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->rpcs.erase(uniqueID);
}

namespace peer_detail
{
// [11][name length (8)][name][stamped (1 bit)][time (64) when stamped][bit count (32)][bits]
bool WriteRPCFrame(BitStream& out, const char* uniqueID, const BitStream* parameters, const uint64_t* timestamp)
{
    size_t nameLength = uniqueID != nullptr ? std::strlen(uniqueID) : 0;
    if (nameLength == 0 || nameLength > 255)
        return false;
    out.Write(uint8_t(kIdRemoteProcedureCall));
    out.Write(uint8_t(nameLength));
    out.Write(uniqueID, uint32_t(nameLength));
    out.WriteBit(timestamp != nullptr);
    if (timestamp != nullptr)
        out.Write(*timestamp);
    uint32_t bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    out.Write(bits);
    if (bits >= 8)
        out.WriteBits(parameters->GetData(), bits & ~7u);
    if (bits & 7u)
    {
        uint8_t last = uint8_t(parameters->GetData()[bits >> 3] >> (8 - (bits & 7u)));
        out.WriteBits(&last, bits & 7u);
    }
    return true;
}
} // namespace peer_detail

bool Peer::RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
               PacketReliability reliability, char orderingChannel, const AddressOrGUID& target, bool broadcast,
               const uint64_t* includedTimestamp)
{
    BitStream frame;
    if (!peer_detail::WriteRPCFrame(frame, uniqueID, parameters, includedTimestamp))
        return false;
    return Send(&frame, priority, reliability, orderingChannel, target, broadcast);
}

bool Peer::RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
               PacketReliability reliability, char orderingChannel, const SystemAddress& relay, uint8_t relayPrefixId,
               const SystemAddress& destination, const uint64_t* includedTimestamp)
{
    BitStream frame;
    frame.Write(relayPrefixId);
    frame.Write(uint32_t(~destination.binaryAddress));
    frame.Write(destination.port);
    if (!peer_detail::WriteRPCFrame(frame, uniqueID, parameters, includedTimestamp))
        return false;
    return Send(&frame, priority, reliability, orderingChannel, relay, false);
}

const char* Peer::HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender)
{
    if (data == nullptr || length > 0x1FFFFFFFu)
        return "Remote procedure call packet is empty";
    BitStream in(data, length, false);
    uint8_t id = 0, nameLength = 0;
    char name[256];
    if (!in.Read(id) || id != kIdRemoteProcedureCall || !in.Read(nameLength) || nameLength == 0 ||
        !in.Read(name, nameLength))
        return "Remote procedure call packet has no valid name";
    name[nameLength] = 0;
    bool stamped = false;
    uint64_t stamp = 0;
    uint32_t bits = 0;
    if (!in.ReadBit(stamped) || (stamped && !in.Read(stamp)) || !in.Read(bits) || bits > in.GetNumberOfUnreadBits())
        return "Remote procedure call packet is truncated";
    BitStream parameters;
    BitStream part(data, length, false);
    part.SetReadOffset(in.GetReadOffset());
    // Copy exactly `bits` bits, aligned to the start of the handler's buffer.
    uint32_t whole = bits & ~7u;
    std::vector<uint8_t> scratch((bits + 7u) / 8u + 1u);
    part.ReadBits(scratch.data(), whole);
    if (bits & 7u)
        part.ReadBits(scratch.data() + (whole >> 3), bits & 7u);
    parameters.WriteBits(scratch.data(), whole);
    if (bits & 7u)
        parameters.WriteBits(scratch.data() + (whole >> 3), bits & 7u);

    peer_detail::Registered registered{};
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        auto it = m->rpcs.find(name);
        if (it == m->rpcs.end())
        {
            m->rpcError = std::string("Remote procedure call ") + name + " is not registered";
            return m->rpcError.c_str();
        }
        registered = it->second;
    }
    RPCParameters call;
    call.input = parameters.GetData();
    call.numberOfBitsOfData = bits;
    call.sender = sender;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        if (peer_detail::Connection* c = m->Find(sender))
            call.senderGuid = c->guid;
    }
    call.remoteTimestamp = stamped ? stamp : 0;
    call.functionName = name;
    call.recipient = this;
    call.userData = registered.userData;
    registered.handler(&call);
    return nullptr;
}

Packet* Peer::ReceiveIgnoreRPC()
{
    for (;;)
    {
        Packet* p = nullptr;
        std::vector<PluginInterface*> plugins;
        std::vector<std::string> warnings;
        std::map<std::tuple<uint32_t, uint8_t, const char*>, uint32_t> refusals;
        uint32_t droppedWarnings = 0;
        {
            std::lock_guard<std::mutex> lock(m->mutex);
            warnings.swap(m->pendingWarnings);
            refusals.swap(m->pendingRefusals);
            droppedWarnings = m->droppedWarnings;
            m->droppedWarnings = 0;
            if (!m->received.empty())
                p = m->PopReceived();
            plugins = m->plugins;
        }
        // The kit thread only collects these: the log is written on the owner's thread.
        for (const std::string& warning : warnings)
            peer_detail::ReportWarning(warning.c_str());
        for (const auto& refusal : refusals)
        {
            SystemAddress host;
            host.binaryAddress = std::get<0>(refusal.first);
            host.port = 0;
            if (RefusalHandler handler = peer_detail::gRefusalHandler.load(std::memory_order_acquire))
                handler(host, std::get<1>(refusal.first), std::get<2>(refusal.first), refusal.second);
            else
            {
                char text[32];
                host.ToString(false, text);
                peer_detail::ReportWarning((std::string("Refused ") + std::to_string(refusal.second) +
                                            " incoming connections from " + text + ": " + std::get<2>(refusal.first))
                                               .c_str());
            }
        }
        if (droppedWarnings != 0)
            peer_detail::ReportWarning(
                (std::to_string(droppedWarnings) + " more warnings of the networking kit were not kept").c_str());
        if (p == nullptr)
            return nullptr;
        bool keep = true;
        for (PluginInterface* plugin : plugins)
            if (!(keep = plugin->OnReceive(*this, *p)))
                break;
        if (keep)
            return p;
        DeallocatePacket(p);
    }
}

Packet* Peer::Receive()
{
    for (;;)
    {
        Packet* p = ReceiveIgnoreRPC();
        if (p == nullptr || p->length == 0 || p->data[0] != kIdRemoteProcedureCall)
            return p;
        HandleRPCPacket(p->data, p->length, p->systemAddress);
        DeallocatePacket(p);
    }
}

void Peer::DeallocatePacket(Packet* packet)
{
    if (packet != nullptr)
        ::operator delete(static_cast<void*>(packet));
}

uint16_t Peer::NumberOfConnections() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->HandshakedCount(false);
}

uint16_t Peer::GetMaximumNumberOfPeers() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->maxConnections;
}

SystemAddress Peer::GetInternalID(const SystemAddress&, int) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        return UNASSIGNED_SYSTEM_ADDRESS;
    return peer_detail::AddressOf(m->host->address);
}

PeerGUID Peer::GetMyGUID() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->guid;
}

void Peer::SetMyGUID(uint64_t guid)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->guid.g = guid;
}

void Peer::SetIncomingPassword(const char* passwordData, int passwordDataLength)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (passwordData == nullptr || passwordDataLength <= 0)
        m->incomingPassword.clear();
    else
        m->incomingPassword.assign(passwordData,
                                   std::min<size_t>(size_t(passwordDataLength), peer_detail::kMaxPasswordLength));
}

void Peer::GetIncomingPassword(char* passwordData, int* passwordDataLength)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (passwordDataLength == nullptr)
        return;
    if (passwordData == nullptr)
    {
        *passwordDataLength = int(m->incomingPassword.size());
        return;
    }
    int n = std::min(*passwordDataLength, int(m->incomingPassword.size()));
    if (n > 0)
        std::memcpy(passwordData, m->incomingPassword.data(), size_t(n));
    *passwordDataLength = n < 0 ? 0 : n;
}

void Peer::SetOccasionalPing(bool doPing)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->occasionalPing = doPing;
}

void Peer::SetPingInterval(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->pingIntervalMs = milliseconds > 0 ? milliseconds : peer_detail::kPingIntervalMs;
}

void Peer::AttachPlugin(PluginInterface* plugin)
{
    if (plugin == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        if (std::find(m->plugins.begin(), m->plugins.end(), plugin) != m->plugins.end())
            return;
        m->plugins.push_back(plugin);
    }
    plugin->OnAttach(*this);
}

void Peer::DetachPlugin(PluginInterface* plugin)
{
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        auto it = std::find(m->plugins.begin(), m->plugins.end(), plugin);
        if (it == m->plugins.end())
            return;
        m->plugins.erase(it);
    }
    plugin->OnDetach(*this);
}

void Peer::Sleep(unsigned milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t Peer::GetQueuedPacketCount() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return uint32_t(m->received.size());
}

void Peer::SetMaximumConnectionsPerAddress(uint16_t count)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->maxPerAddress = count;
    m->perAddressSet = true;
    if (m->host != nullptr)
        m->host->duplicatePeers = peer_detail::TransportPeersPerAddress(count);
}

void Peer::UseDefaultConnectionsPerAddress()
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->perAddressSet = false;
    if (m->host != nullptr)
        m->host->duplicatePeers = peer_detail::TransportPeersPerAddress(m->PerAddress());
}

uint32_t Peer::GetWaitingHelloCount() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    uint32_t n = 0;
    for (const peer_detail::Connection* c : m->connections)
        n += c->waitingForRoom && !c->closing ? 1 : 0;
    return n;
}

uint16_t Peer::GetMaximumConnectionsPerAddress() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->PerAddress();
}

void Peer::SetIncomingHandshakeBudget(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->incomingHandshakeBudgetMs = milliseconds;
}

void Peer::SetReceiveHoldLimit(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->holdLimitBytes = bytes;
}

bool Peer::InjectReceived(const SystemAddress& from, uint8_t channel, const uint8_t* data, uint32_t length)
{
    if (data == nullptr && length != 0)
        return false;
    std::lock_guard<std::mutex> lock(m->mutex);
    peer_detail::Connection* c = m->Find(from);
    if (c == nullptr)
        return false;
    m->HandleReceived(*c, channel, data, length);
    return true;
}

void SetRefusalHandler(RefusalHandler handler)
{
    peer_detail::gRefusalHandler.store(handler, std::memory_order_release);
}

void SetWarningHandler(WarningHandler handler)
{
    peer_detail::gWarningHandler.store(handler, std::memory_order_release);
}

bool IsKitMessageId(uint8_t id)
{
    return peer_detail::IsKitOnlyId(id);
}

uint64_t GetTime()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

bool ResolveHostName(const char* hostName, char* dest, uint32_t destSize)
{
    if (hostName == nullptr || dest == nullptr || destSize < INET_ADDRSTRLEN)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &result) != 0 || result == nullptr)
        return false;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    bool ok = inet_ntop(AF_INET, &in->sin_addr, dest, destSize) != nullptr;
    freeaddrinfo(result);
    return ok;
}

void SystemAddress::ToString(bool writePort, char* dest) const
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&binaryAddress);
    if (writePort)
        std::snprintf(dest, 22, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], unsigned(port));
    else
        std::snprintf(dest, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool SystemAddress::SetBinaryAddress(const char* text)
{
    in_addr a;
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1)
        return false;
    binaryAddress = a.s_addr;
    return true;
}

void PeerGUID::ToString(char* dest) const
{
    std::snprintf(dest, 21, "%llu", static_cast<unsigned long long>(g));
}
} // namespace netkit
