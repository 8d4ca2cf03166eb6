#include <gtest/gtest.h>

#include <enet/enet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/platform/netkit/PeerTestSupport.h"

namespace
{
using namespace netkit;

// Polls until a packet arrives (bounded generously; nothing here asserts on time).
Packet* WaitForPacket(Peer* peer, bool ignoreRPC = true)
{
    for (int i = 0; i < 30000; ++i)
    {
        Packet* p = ignoreRPC ? peer->ReceiveIgnoreRPC() : peer->Receive();
        if (p != nullptr)
            return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// The next packet's id, the packet freed (0 when none came).
int NextId(Peer* peer, SystemAddress* from = nullptr)
{
    Packet* p = WaitForPacket(peer);
    if (p == nullptr)
        return 0;
    int id = p->length > 0 ? p->data[0] : -1;
    if (from != nullptr)
        *from = p->systemAddress;
    peer->DeallocatePacket(p);
    return id;
}

using netkittest::PeerPtr;
using netkittest::StartPeer;

struct Pair
{
    PeerPtr server;
    PeerPtr client;
    SystemAddress serverAddress;
    SystemAddress clientAddress;
};

Pair Connected(const char* password = nullptr)
{
    Pair pair;
    pair.server = StartPeer(4, 4);
    pair.client = StartPeer(1, 0);
    if (password != nullptr)
        pair.server->SetIncomingPassword(password, int(std::strlen(password)));
    pair.serverAddress = pair.server->GetInternalID();
    EXPECT_TRUE(pair.client->Connect("127.0.0.1", pair.serverAddress.port, password,
                                     password ? int(std::strlen(password)) : 0));
    EXPECT_EQ(NextId(pair.client.get()), kIdConnectionAccepted);
    EXPECT_EQ(NextId(pair.server.get(), &pair.clientAddress), kIdNewIncomingConnection);
    return pair;
}

TEST(NetKitPeer, BindsLoopbackOnAnyPortAndShakesHands)
{
    Pair pair = Connected();
    char text[32];
    pair.serverAddress.ToString(false, text);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_NE(pair.serverAddress.port, 0);
    EXPECT_EQ(pair.clientAddress, pair.client->GetInternalID());
    EXPECT_TRUE(pair.client->IsConnected(pair.serverAddress));
    EXPECT_TRUE(pair.server->IsConnected(pair.clientAddress));
    EXPECT_EQ(pair.server->NumberOfConnections(), 1);
    EXPECT_EQ(pair.server->GetMaximumNumberOfPeers(), 4);
    // Connecting again to a connected address is refused at once.
    EXPECT_FALSE(pair.client->Connect("127.0.0.1", pair.serverAddress.port, nullptr, 0));
}

TEST(NetKitPeer, RefusalsGiveTheKitsIds)
{
    // Wrong password: 23.
    {
        PeerPtr server = StartPeer(2, 2);
        server->SetIncomingPassword("secret", 6);
        int length = 0;
        server->GetIncomingPassword(nullptr, &length);
        EXPECT_EQ(length, 6);
        PeerPtr client = StartPeer(1, 0);
        ASSERT_TRUE(client->Connect("127.0.0.1", server->GetInternalID().port, "wrong", 5));
        EXPECT_EQ(NextId(client.get()), kIdInvalidPassword);
        EXPECT_EQ(server->GetQueuedPacketCount(), 0u);
    }
    // No incoming connections allowed: 18.
    {
        PeerPtr server = StartPeer(2, 0);
        PeerPtr client = StartPeer(1, 0);
        ASSERT_TRUE(client->Connect("127.0.0.1", server->GetInternalID().port, nullptr, 0));
        EXPECT_EQ(NextId(client.get()), kIdNoFreeIncomingConnections);
    }
    // Nothing listens: the attempt fails after its budget (15).
    {
        PeerPtr closed = StartPeer(1, 0);
        uint16_t port = closed->GetInternalID().port;
        closed.reset();
        PeerPtr client = StartPeer(1, 0);
        ASSERT_TRUE(client->Connect("127.0.0.1", port, nullptr, 0, 0, 2, 100));
        EXPECT_EQ(NextId(client.get()), kIdConnectionAttemptFailed);
    }
}

TEST(NetKitPeer, EveryClientGetsItsOwnGuidAndSlot)
{
    Pair pair = Connected();
    PeerPtr other = StartPeer(1, 0);
    ASSERT_TRUE(other->Connect("127.0.0.1", pair.serverAddress.port, nullptr, 0));
    EXPECT_EQ(NextId(other.get()), kIdConnectionAccepted);
    EXPECT_EQ(NextId(pair.server.get()), kIdNewIncomingConnection);
    EXPECT_EQ(pair.server->NumberOfConnections(), 2);
    EXPECT_NE(other->GetMyGUID(), pair.client->GetMyGUID());
}

TEST(NetKitPeer, AGuidThatIsConnectedAlreadyIsRefused)
{
    Pair pair = Connected();
    PeerPtr twin = StartPeer(1, 0);
    twin->SetMyGUID(pair.client->GetMyGUID().g);
    ASSERT_TRUE(twin->Connect("127.0.0.1", pair.serverAddress.port, nullptr, 0));
    EXPECT_EQ(NextId(twin.get()), kIdAlreadyConnected);
    EXPECT_EQ(pair.server->NumberOfConnections(), 1);
}

TEST(NetKitPeer, EveryReliabilityDeliversAndOrderedStaysInOrder)
{
    Pair pair = Connected();
    const PacketReliability kinds[] = {RELIABLE_ORDERED, RELIABLE, UNRELIABLE_SEQUENCED, UNRELIABLE};
    for (PacketReliability r : kinds)
    {
        BitStream s;
        s.Write(uint8_t(200));
        s.Write(uint8_t(r));
        ASSERT_TRUE(pair.client->Send(&s, HIGH_PRIORITY, r, 0, pair.serverAddress, false));
        Packet* p = WaitForPacket(pair.server.get());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->length, 2u);
        EXPECT_EQ(p->data[0], 200);
        EXPECT_EQ(p->data[1], uint8_t(r));
        EXPECT_EQ(p->systemAddress, pair.clientAddress);
        EXPECT_EQ(p->guid, pair.client->GetMyGUID());
        pair.server->DeallocatePacket(p);
    }
    for (uint32_t i = 0; i < 500; ++i)
    {
        BitStream s;
        s.Write(uint8_t(201));
        s.Write(i);
        ASSERT_TRUE(pair.client->Send(&s, i % 2 ? LOW_PRIORITY : HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                      pair.serverAddress, false));
    }
    // Priorities reorder within one flush, the ordering channel does not lose any: all 500
    // arrive, each once.
    std::vector<int> seen(500, 0);
    for (int n = 0; n < 500; ++n)
    {
        Packet* p = WaitForPacket(pair.server.get());
        ASSERT_NE(p, nullptr);
        BitStream in(p->data, p->length, false);
        uint8_t id = 0;
        uint32_t i = 0;
        ASSERT_TRUE(in.Read(id) && in.Read(i));
        ASSERT_LT(i, 500u);
        seen[i]++;
        pair.server->DeallocatePacket(p);
    }
    for (int count : seen)
        EXPECT_EQ(count, 1);
    // Sending to an address that is not connected is refused.
    BitStream s;
    s.Write(uint8_t(200));
    SystemAddress nobody = pair.serverAddress;
    nobody.port = uint16_t(nobody.port + 1);
    EXPECT_FALSE(pair.client->Send(&s, HIGH_PRIORITY, RELIABLE, 0, nobody, false));
    EXPECT_FALSE(pair.client->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 40, pair.serverAddress, false));
}

TEST(NetKitPeer, BroadcastReachesAllButTheExcludedAddress)
{
    PeerPtr server = StartPeer(4, 4);
    SystemAddress at = server->GetInternalID();
    PeerPtr a = StartPeer(1, 0), b = StartPeer(1, 0);
    ASSERT_TRUE(a->Connect("127.0.0.1", at.port, nullptr, 0));
    ASSERT_TRUE(b->Connect("127.0.0.1", at.port, nullptr, 0));
    EXPECT_EQ(NextId(a.get()), kIdConnectionAccepted);
    EXPECT_EQ(NextId(b.get()), kIdConnectionAccepted);
    EXPECT_EQ(NextId(server.get()), kIdNewIncomingConnection);
    EXPECT_EQ(NextId(server.get()), kIdNewIncomingConnection);
    BitStream s;
    s.Write(uint8_t(202));
    ASSERT_TRUE(server->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, a->GetInternalID(), true));
    ASSERT_TRUE(server->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS, true));
    // b gets both, a only the second: a's next packet is the second broadcast.
    EXPECT_EQ(NextId(b.get()), 202);
    EXPECT_EQ(NextId(b.get()), 202);
    EXPECT_EQ(NextId(a.get()), 202);
    // Nothing more for a: a marker sent after shows the queue order.
    BitStream marker;
    marker.Write(uint8_t(203));
    ASSERT_TRUE(server->Send(&marker, HIGH_PRIORITY, RELIABLE_ORDERED, 0, a->GetInternalID(), false));
    EXPECT_EQ(NextId(a.get()), 203);
}

struct RpcLog
{
    std::atomic<int> calls{0};
    uint32_t bits = 0;
    uint32_t value = 0;
    bool flag = false;
    uint64_t stamp = 0;
    SystemAddress sender;
};

void RecordRpc(RPCParameters* p)
{
    RpcLog* log = static_cast<RpcLog*>(p->userData);
    BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
    log->bits = p->numberOfBitsOfData;
    in.Read(log->value);
    in.ReadBit(log->flag);
    log->stamp = p->remoteTimestamp;
    log->sender = p->sender;
    log->calls++;
}

TEST(NetKitPeer, NamedRemoteProceduresCarryBitsAndStamps)
{
    Pair pair = Connected();
    RpcLog log;
    pair.server->RegisterAsRemoteProcedureCall("__Test", &RecordRpc, &log);
    BitStream args;
    args.Write(uint32_t(0xCAFEF00D));
    args.Write1();
    uint64_t stamp = 123456789;
    ASSERT_TRUE(pair.client->RPC("__Test", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false, &stamp));
    Packet* p = WaitForPacket(pair.server.get());
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->length, 0u);
    EXPECT_EQ(p->data[0], kIdRemoteProcedureCall);
    EXPECT_EQ(pair.server->HandleRPCPacket(p->data, p->length, p->systemAddress), nullptr);
    // Every cut of the packet is refused with a message, never read beyond.
    for (uint32_t n = 0; n < p->length; ++n)
    {
        std::vector<uint8_t> cut(p->data, p->data + n);
        EXPECT_NE(pair.server->HandleRPCPacket(cut.data(), n, p->systemAddress), nullptr) << n;
    }
    pair.server->DeallocatePacket(p);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.bits, 33u);
    EXPECT_EQ(log.value, 0xCAFEF00Du);
    EXPECT_TRUE(log.flag);
    EXPECT_EQ(log.stamp, stamp);
    EXPECT_EQ(log.sender, pair.clientAddress);

    // Receive (unlike ReceiveIgnoreRPC) runs RPC packets itself.
    ASSERT_TRUE(pair.client->RPC("__Test", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false, nullptr));
    BitStream after;
    after.Write(uint8_t(204));
    ASSERT_TRUE(pair.client->Send(&after, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false));
    Packet* q = WaitForPacket(pair.server.get(), false);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->data[0], 204);
    pair.server->DeallocatePacket(q);
    EXPECT_EQ(log.calls.load(), 2);
    EXPECT_EQ(log.stamp, 0u);

    // An unknown name is reported.
    ASSERT_TRUE(pair.client->RPC("__Other", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false, nullptr));
    Packet* r = WaitForPacket(pair.server.get());
    ASSERT_NE(r, nullptr);
    const char* error = pair.server->HandleRPCPacket(r->data, r->length, r->systemAddress);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("__Other"), std::string::npos);
    pair.server->DeallocatePacket(r);
}

TEST(NetKitPeer, RelayedRemoteProcedureCallsStartWithThePrefixAndTheDestination)
{
    Pair pair = Connected();
    BitStream args;
    args.Write(uint8_t(7));
    SystemAddress destination;
    destination.SetBinaryAddress("10.1.2.3");
    destination.port = 4000;
    ASSERT_TRUE(pair.client->RPC("__Relay", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, 134,
                                 destination, nullptr));
    Packet* p = WaitForPacket(pair.server.get());
    ASSERT_NE(p, nullptr);
    BitStream in(p->data, p->length, false);
    uint8_t prefix = 0;
    uint32_t complement = 0;
    uint16_t port = 0;
    ASSERT_TRUE(in.Read(prefix) && in.Read(complement) && in.Read(port));
    EXPECT_EQ(prefix, 134);
    EXPECT_EQ(~complement, destination.binaryAddress);
    EXPECT_EQ(port, 4000);
    EXPECT_EQ(p->data[7], kIdRemoteProcedureCall);
    pair.server->DeallocatePacket(p);
}

TEST(NetKitPeer, ShutdownAndCloseSendNotices)
{
    Pair pair = Connected();
    pair.server->Shutdown(5000);
    EXPECT_FALSE(pair.server->IsActive());
    EXPECT_EQ(NextId(pair.client.get()), kIdDisconnectionNotification);
    EXPECT_FALSE(pair.client->IsConnected(pair.serverAddress));

    Pair second = Connected();
    second.server->CloseConnection(second.clientAddress, true);
    EXPECT_EQ(NextId(second.client.get()), kIdDisconnectionNotification);
    EXPECT_EQ(second.server->NumberOfConnections(), 0);
}

// More reliable data than the peer's window lets out at once, sent just before a shutdown with
// time to wait: all of it arrives, then the notice.
TEST(NetKitPeer, WhatIsSentBeforeAShutdownArrivesBeforeItsNotice)
{
    Pair pair = Connected();
    const uint32_t kMessages = 64;
    std::vector<uint8_t> payload(4000, 7);
    for (uint32_t i = 0; i < kMessages; ++i)
    {
        BitStream s;
        s.Write(uint8_t(202));
        s.Write(i);
        s.Write(reinterpret_cast<const char*>(payload.data()), uint32_t(payload.size()));
        ASSERT_TRUE(pair.server->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.clientAddress, false));
    }
    pair.server->Shutdown(5000);
    uint32_t next = 0;
    for (;;)
    {
        Packet* p = WaitForPacket(pair.client.get());
        ASSERT_NE(p, nullptr) << "after " << next << " messages";
        const int id = p->length > 0 ? p->data[0] : -1;
        if (id == 202)
        {
            BitStream in(p->data, p->length, false);
            uint8_t tag = 0;
            uint32_t i = 0;
            ASSERT_TRUE(in.Read(tag) && in.Read(i));
            EXPECT_EQ(i, next);
            ++next;
        }
        pair.client->DeallocatePacket(p);
        if (id != 202)
        {
            EXPECT_EQ(id, kIdDisconnectionNotification);
            break;
        }
    }
    EXPECT_EQ(next, kMessages);
}

TEST(NetKitPeer, AConnectionDroppedWithoutNoticeIsLost)
{
    Pair pair = Connected();
    // The server forgets the client without a word: the client's traffic goes unanswered
    // until ENet gives the connection up (seconds; the wait is bounded generously).
    pair.server->CloseConnection(pair.clientAddress, false);
    Packet* p = nullptr;
    for (int i = 0; i < 120000 && p == nullptr; ++i)
    {
        p = pair.client->ReceiveIgnoreRPC();
        if (p == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[0], kIdConnectionLost);
    EXPECT_EQ(p->systemAddress, pair.serverAddress);
    pair.client->DeallocatePacket(p);
    EXPECT_FALSE(pair.client->IsConnected(pair.serverAddress));
}

TEST(NetKitPeer, OccasionalPingGivesPongs)
{
    Pair pair = Connected();
    uint64_t before = GetTime();
    pair.client->SetOccasionalPing(true);
    // The first ping goes out after the 5 s interval; wait for its pong (bounded at 30 s).
    Packet* p = WaitForPacket(pair.client.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[0], kIdPong);
    ASSERT_EQ(p->length, 9u);
    BitStream in(p->data, p->length, false);
    in.IgnoreBits(8);
    uint64_t sent = 0;
    ASSERT_TRUE(in.Read(sent));
    EXPECT_GE(sent, before);
    pair.client->DeallocatePacket(p);
}

TEST(NetKitTypes, AddressTextAndHostNames)
{
    SystemAddress a;
    ASSERT_TRUE(a.SetBinaryAddress("192.168.1.20"));
    a.port = 25000;
    char text[32];
    a.ToString(true, text);
    EXPECT_STREQ(text, "192.168.1.20:25000");
    EXPECT_FALSE(a.SetBinaryAddress("not an address"));
    EXPECT_EQ(UNASSIGNED_SYSTEM_ADDRESS.binaryAddress, 0xFFFFFFFFu);
    EXPECT_EQ(UNASSIGNED_SYSTEM_ADDRESS.port, 0xFFFF);
    char resolved[64];
    ASSERT_TRUE(ResolveHostName("localhost", resolved, sizeof(resolved)));
    EXPECT_STREQ(resolved, "127.0.0.1");
}
} // namespace

// ---- hostile peers ----

namespace peerhostile
{
// Engine log entries written during a test (warnings are written on the receiving thread).
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> w;
    return w;
}
void RecordWarning(const char* message)
{
    Warnings().push_back(message);
}
int CountWarnings(const std::string& prefix)
{
    int n = 0;
    for (const std::string& w : Warnings())
        if (w.rfind(prefix, 0) == 0)
            ++n;
    return n;
}
struct LogRecorder
{
    LogRecorder()
    {
        Warnings().clear();
        SetWarningHandler(&RecordWarning);
    }
    ~LogRecorder() { SetWarningHandler(nullptr); }
};

// A bare host of the system's ENet library (on 127.0.0.1 unless told): it connects and accepts
// at the ENet level and never says a word of the kit's handshake. Its own thread services it.
// It may connect again to the same port as soon as a connection is dropped (`reconnects` more
// times), or disconnect each connection as soon as it is up, with the given data.
class RawHost
{
public:
    explicit RawHost(size_t peers, const char* host = "127.0.0.1", int reconnects = 0, int64_t disconnectWith = -1)
        : m_Reconnects(reconnects), m_DisconnectWith(disconnectWith)
    {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host_ip(&address, host);
        address.port = 0;
        m_Host = enet_host_create(&address, peers, 35, 0, 0);
        if (m_Host != nullptr)
            m_Thread = std::thread([this] { Run(); });
    }
    ~RawHost()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }
    bool Ok() const { return m_Host != nullptr; }
    uint16_t Port() const { return m_Host->address.port; }
    bool Connect(uint16_t port)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        std::lock_guard<std::mutex> lock(m_Mutex);
        return enet_host_connect(m_Host, &address, 35, 0) != nullptr;
    }
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};

private:
    void Run()
    {
        while (!m_Stop)
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                ENetEvent event;
                while (enet_host_service(m_Host, &event, 0) > 0)
                {
                    if (event.type == ENET_EVENT_TYPE_CONNECT)
                    {
                        ++connects;
                        if (m_DisconnectWith >= 0)
                            enet_peer_disconnect(event.peer, uint32_t(m_DisconnectWith));
                    }
                    else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    {
                        if (m_Reconnects > 0)
                        {
                            --m_Reconnects;
                            enet_host_connect(m_Host, &event.peer->address, 35, 0);
                        }
                        ++disconnects;
                    }
                    else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int m_Reconnects;
    const int64_t m_DisconnectWith;
    ENetHost* m_Host = nullptr;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::atomic<bool> m_Stop{false};
};

// Bounded wait for a condition another thread makes true (never asserts on time).
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 30000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
} // namespace peerhostile

// Systems that connect at the transport level and never say hello are dropped after the
// handshake budget, so they cannot keep every slot; a full server still refuses with 18.
TEST(NetKitPeerHostile, ConnectionsThatNeverSayHelloAreDroppedAfterTheBudget)
{
    namespace h = peerhostile;
    PeerPtr server = StartPeer(8, 8);
    server->SetIncomingHandshakeBudget(300);
    const uint16_t port = server->GetInternalID().port;
    h::RawHost raw(9);
    ASSERT_TRUE(raw.Ok());
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(raw.Connect(port));
    // All nine slots (the spare one too) taken at the transport level, then given back.
    ASSERT_TRUE(h::WaitUntil([&] { return raw.connects == 9; }));
    ASSERT_TRUE(h::WaitUntil([&] { return raw.disconnects == 9; }));
    EXPECT_EQ(server->NumberOfConnections(), 0);

    // Eight clients, each from an address of its own (one address holds three at most on 8 slots).
    std::vector<PeerPtr> clients;
    for (int i = 0; i < 8; ++i)
    {
        const std::string host = "127.0.0." + std::to_string(2 + i);
        clients.push_back(StartPeer(1, 0, host.c_str()));
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port, nullptr, 0));
        EXPECT_EQ(NextId(clients.back().get()), kIdConnectionAccepted) << "client " << i;
    }
    PeerPtr late = StartPeer(1, 0);
    ASSERT_TRUE(late->Connect("127.0.0.1", port, nullptr, 0));
    EXPECT_EQ(NextId(late.get()), kIdNoFreeIncomingConnections);
    EXPECT_EQ(server->NumberOfConnections(), 8);
}

// A remote that accepts at the transport level but never sends the kit's accept: the attempt
// fails with 15 once its attempts x interval have passed.
TEST(NetKitPeerHostile, ARemoteThatNeverAcceptsFailsTheAttempt)
{
    namespace h = peerhostile;
    h::RawHost raw(2);
    ASSERT_TRUE(raw.Ok());
    PeerPtr client = StartPeer(1, 0);
    ASSERT_TRUE(client->Connect("127.0.0.1", raw.Port(), nullptr, 0, 0, 3, 100));
    ASSERT_TRUE(h::WaitUntil([&] { return raw.connects == 1; }));
    SystemAddress from;
    EXPECT_EQ(NextId(client.get(), &from), kIdConnectionAttemptFailed);
    EXPECT_EQ(from.port, raw.Port());
    EXPECT_FALSE(client->IsConnected(from, true, true));
    EXPECT_TRUE(h::WaitUntil([&] { return raw.disconnects == 1; }));
}

// A connected system's data that claims an id only the kit produces (as it is or after a time
// stamp) is dropped, with one warning for that system.
TEST(NetKitPeerHostile, DataWithTheKitsOwnIdsIsDroppedWithOneWarning)
{
    namespace h = peerhostile;
    h::LogRecorder recorder;
    Pair pair = Connected();
    const uint8_t ids[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26, 28, 74};
    for (uint8_t id : ids)
    {
        const uint8_t plain[3] = {id, 1, 2};
        const uint8_t stamped[11] = {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 5, id, 1};
        ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(plain), 3, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                      pair.serverAddress, false));
        ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(stamped), 11, HIGH_PRIORITY, UNRELIABLE, 0,
                                      pair.serverAddress, false));
    }
    // Ids of users and of the kit's other messages pass.
    const uint8_t passing[][2] = {{kIdUserPacketEnum, 0}, {200, 0}, {kIdTimestamp, 0}, {13, 0}, {69, 0}};
    for (const auto& bytes : passing)
        ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(bytes), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                      pair.serverAddress, false));
    std::vector<int> got;
    for (size_t i = 0; i < sizeof(passing) / sizeof(passing[0]); ++i)
        got.push_back(NextId(pair.server.get()));
    EXPECT_EQ(got, (std::vector<int>{kIdUserPacketEnum, 200, kIdTimestamp, 13, 69}));
    EXPECT_EQ(pair.server->GetQueuedPacketCount(), 0u);
    EXPECT_EQ(h::CountWarnings("Dropped a message with the networking kit's own id 14 from 127.0.0.1:"), 1);
    EXPECT_EQ(h::CountWarnings("Dropped a message with the networking kit's own id"), 1);
    EXPECT_TRUE(pair.server->IsConnected(pair.clientAddress));
}

// While nobody receives, one system's data is held up to the limit; past it the system is
// dropped and reported lost.
TEST(NetKitPeerHostile, DataHeldForReceiveIsBoundedPerSystem)
{
    namespace h = peerhostile;
    h::LogRecorder recorder;
    Pair pair = Connected();
    const uint32_t kLimit = 64 * 1024;
    pair.server->SetReceiveHoldLimit(kLimit);
    std::vector<uint8_t> payload(2000, 9);
    payload[0] = 200;
    // The sends stop being taken once the server has dropped the client.
    int sent = 0;
    while (sent < 100 && pair.client->Send(reinterpret_cast<const char*>(payload.data()), uint32_t(payload.size()),
                                           HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false))
        ++sent;
    // Each held packet is weighed with its 96-byte record, as the peer weighs it: the 32nd of
    // 2,000 bytes passes the limit. The client may learn of the drop right after it (the
    // server's thread is quick on a busy machine) or some sends later.
    const size_t kHeldRecord = 96;
    EXPECT_GT(sent * (payload.size() + kHeldRecord), kLimit);
    EXPECT_EQ(NextId(pair.client.get()), kIdConnectionLost);
    uint64_t held = 0;
    int last = 0;
    while (Packet* p = pair.server->ReceiveIgnoreRPC())
    {
        last = p->data[0];
        if (last == 200)
            held += p->length;
        pair.server->DeallocatePacket(p);
    }
    EXPECT_EQ(last, kIdConnectionLost);
    EXPECT_LE(held, kLimit);
    EXPECT_GT(held, 0u);
    EXPECT_EQ(h::CountWarnings("Disconnected 127.0.0.1:"), 1);
    EXPECT_EQ(pair.server->NumberOfConnections(), 0);
}

// What is queued just before a shutdown or a close arrives, then the notice, whatever the block
// time (the window lets only part of it out at once).
TEST(NetKitPeerHostile, AShutdownDeliversWhatWasQueuedBeforeItsNotice)
{
    struct Case
    {
        const char* name;
        bool closeFirst;
        unsigned block;
    };
    const Case cases[] = {{"shutdown without waiting", false, 0},
                          {"shutdown with time to wait", false, 100},
                          {"close then shutdown", true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair = Connected();
        const uint32_t kMessages = 64;
        std::vector<uint8_t> payload(4000, 7);
        payload[0] = 202;
        for (uint32_t i = 0; i < kMessages; ++i)
        {
            payload[1] = uint8_t(i);
            ASSERT_TRUE(pair.server->Send(reinterpret_cast<const char*>(payload.data()), uint32_t(payload.size()),
                                          HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.clientAddress, false));
        }
        if (c.closeFirst)
            pair.server->CloseConnection(pair.clientAddress, true);
        pair.server->Shutdown(c.block);
        uint32_t next = 0;
        int id = 0;
        while ((id = NextId(pair.client.get())) == 202)
            ++next;
        EXPECT_EQ(next, kMessages);
        EXPECT_EQ(id, kIdDisconnectionNotification);
    }
}

// A host that keeps connections open without saying hello holds at most two slots per address
// (however often it reconnects what is dropped); the rest stay free for other systems. A real
// client from the same address is refused with 18. The hello budget is long here: only the
// per-address limit frees the slots.
TEST(NetKitPeerHostile, OneAddressHoldsAtMostTwoUnfinishedConnections)
{
    namespace h = peerhostile;
    struct Attacker
    {
        const char* host;
        int connections;
    };
    struct Case
    {
        const char* name;
        std::vector<Attacker> attackers;
        int reconnects;           // of the first attacker, each as soon as one is dropped
        const char* clientHost;   // the real client's address
        int expected;             // what the real client hears
    };
    const Case cases[] = {
        {"nine silent connections of one address", {{"127.0.0.1", 9}}, 0, "127.0.0.2", kIdConnectionAccepted},
        {"each reconnected as soon as it is dropped", {{"127.0.0.1", 9}}, 40, "127.0.0.2", kIdConnectionAccepted},
        {"two addresses sharing the slots", {{"127.0.0.1", 5}, {"127.0.0.3", 4}}, 0, "127.0.0.2",
         kIdConnectionAccepted},
        {"a client from the attacker's address", {{"127.0.0.1", 9}}, 0, "127.0.0.1", kIdNoFreeIncomingConnections},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PeerPtr server = StartPeer(8, 8);
        server->SetIncomingHandshakeBudget(600000);
        const uint16_t port = server->GetInternalID().port;
        std::vector<std::unique_ptr<h::RawHost>> raws;
        for (size_t i = 0; i < c.attackers.size(); ++i)
        {
            raws.push_back(std::make_unique<h::RawHost>(size_t(c.attackers[i].connections), c.attackers[i].host,
                                                        i == 0 ? c.reconnects : 0));
            ASSERT_TRUE(raws.back()->Ok());
        }
        for (size_t i = 0; i < c.attackers.size(); ++i)
            for (int k = 0; k < c.attackers[i].connections; ++k)
                ASSERT_TRUE(raws[i]->Connect(port));
        // Every attempt came up at the transport level; all but two per address were dropped.
        for (size_t i = 0; i < c.attackers.size(); ++i)
        {
            const int extra = i == 0 ? c.reconnects : 0;
            h::RawHost& raw = *raws[i];
            const int dropped = c.attackers[i].connections - 2 + extra;
            ASSERT_TRUE(h::WaitUntil([&] { return raw.connects == c.attackers[i].connections + extra; }));
            ASSERT_TRUE(h::WaitUntil([&] { return raw.disconnects == dropped; }));
        }
        PeerPtr client = StartPeer(1, 0, c.clientHost);
        ASSERT_TRUE(client->Connect("127.0.0.1", port, nullptr, 0, 0, 12, 250));
        EXPECT_EQ(NextId(client.get()), c.expected);
        EXPECT_EQ(server->NumberOfConnections(), c.expected == kIdConnectionAccepted ? 1 : 0);
        // The held ones are still held: the limit, not the budget, made the room.
        for (size_t i = 0; i < c.attackers.size(); ++i)
            EXPECT_EQ(raws[i]->connects - raws[i]->disconnects, 2);
    }
}

// A refusal is the remote's disconnect data: only the refusals the kit itself sends are taken
// as such; any other value (an id the kit or its owner means otherwise) is a failed attempt.
TEST(NetKitPeerHostile, OnlyTheKitsOwnRefusalsAreTaken)
{
    namespace h = peerhostile;
    const uint32_t kRefusal = 0x10000; // what the kit sets in a refusal's disconnect data
    struct Case
    {
        int64_t data;
        int expected;
    };
    const Case cases[] = {
        {kRefusal | kIdConnectionAttemptFailed, kIdConnectionAttemptFailed},
        {kRefusal | kIdAlreadyConnected, kIdAlreadyConnected},
        {kRefusal | kIdNoFreeIncomingConnections, kIdNoFreeIncomingConnections},
        {kRefusal | kIdInvalidPassword, kIdInvalidPassword},
        {kRefusal | kIdConnectionAccepted, kIdConnectionAttemptFailed},
        {kRefusal | kIdNewIncomingConnection, kIdConnectionAttemptFailed},
        {kRefusal | kIdDisconnectionNotification, kIdConnectionAttemptFailed},
        {kRefusal | kIdConnectionLost, kIdConnectionAttemptFailed},
        {kRefusal | 131, kIdConnectionAttemptFailed},
        {kRefusal | 0xFF, kIdConnectionAttemptFailed},
        {kRefusal | 0xFF00 | kIdInvalidPassword, kIdConnectionAttemptFailed},
        {0x5EE, kIdConnectionAttemptFailed}, // the kit's notice, before any accept
        {0, kIdConnectionAttemptFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data);
        h::RawHost raw(1, "127.0.0.1", 0, c.data);
        ASSERT_TRUE(raw.Ok());
        PeerPtr client = StartPeer(1, 0);
        ASSERT_TRUE(client->Connect("127.0.0.1", raw.Port(), nullptr, 0));
        EXPECT_EQ(NextId(client.get()), c.expected);
        EXPECT_EQ(client->GetQueuedPacketCount(), 0u);
    }
}
