// The kit's peer walked as a game uses it, held against a peer written with the system's ENet
// directly (it speaks the kit's handshake itself): which ENet channel and flags each
// reliability takes, what arrives and in what order, message sizes up to and over the limits,
// many peers and thousands of messages, calls before the start and after the shutdown, and a
// hostile system at the limits with resident memory measured.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/platform/netkit/PeerTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace
{
using namespace netkit;

using netkittest::PeerPtr;

PeerPtr StartWalkPeer(uint16_t maxConnections, uint16_t incoming, const char* host = "127.0.0.1")
{
    return netkittest::StartPeer(maxConnections, incoming, host, 10);
}

// Bounded wait on a condition (never asserts on time; the bound is generous).
bool WaitFor(const std::function<bool()>& done, int boundMs = 60000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < until)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Every packet the kit peer hands out, copied (ids and bytes).
struct Got
{
    SystemAddress from;
    PeerGUID guid;
    std::vector<uint8_t> bytes;
};
void Drain(Peer* peer, std::vector<Got>& into)
{
    while (Packet* p = peer->ReceiveIgnoreRPC())
    {
        into.push_back({p->systemAddress, p->guid, std::vector<uint8_t>(p->data, p->data + p->length)});
        peer->DeallocatePacket(p);
    }
}
size_t CountId(const std::vector<Got>& got, uint8_t id)
{
    size_t n = 0;
    for (const Got& g : got)
        n += !g.bytes.empty() && g.bytes[0] == id ? 1 : 0;
    return n;
}
// Waits until the peer has handed out that many new incoming connections (into got).
bool WaitForJoins(Peer* peer, std::vector<Got>& got, size_t count)
{
    return WaitFor([&] {
        Drain(peer, got);
        return CountId(got, kIdNewIncomingConnection) == count;
    });
}

std::vector<uint8_t> Pattern(size_t length, uint8_t id, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = uint8_t(x >> 24);
    }
    if (length > 0)
        bytes[0] = id;
    return bytes;
}

// A peer of the system's ENet, serviced on the test's thread, that joins a kit peer by sending
// the kit's hello on channel 0 and waiting for its accept.
class EnetReference
{
public:
    struct Received
    {
        uint8_t channel;
        uint32_t flags;
        std::vector<uint8_t> bytes;
    };
    explicit EnetReference(const char* host = "127.0.0.1")
    {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host_ip(&address, host);
        address.port = 0;
        m_Host = enet_host_create(&address, 1, 35, 0, 0);
    }
    ~EnetReference()
    {
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }
    bool Ok() const { return m_Host != nullptr; }
    SystemAddress Address() const
    {
        SystemAddress a;
        a.binaryAddress = m_Host->address.host;
        a.port = m_Host->address.port;
        return a;
    }
    // Transport connection, then the kit's hello (guid big-endian, no password).
    bool Join(uint16_t port, uint64_t guid)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        m_Peer = enet_host_connect(m_Host, &address, 35, 0);
        if (m_Peer == nullptr || !Pump([&] { return m_Connected; }))
            return false;
        uint8_t hello[10] = {0xA0};
        for (int i = 0; i < 8; ++i)
            hello[1 + i] = uint8_t(guid >> (56 - 8 * i));
        hello[9] = 0;
        SendRaw(0, ENET_PACKET_FLAG_RELIABLE, hello, sizeof(hello));
        return Pump([&] {
            for (const Received& r : received)
                if (r.channel == 0 && !r.bytes.empty() && r.bytes[0] == 0xA1)
                    return true;
            return false;
        });
    }
    bool SendRaw(uint8_t channel, uint32_t flags, const uint8_t* data, size_t length)
    {
        ENetPacket* packet = enet_packet_create(data, length, flags);
        if (enet_peer_send(m_Peer, channel, packet) != 0)
        {
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }
    // Services the host until the condition holds (bounded).
    bool Pump(const std::function<bool()>& done, int boundMs = 60000)
    {
        return WaitFor(
            [&] {
                Service();
                return done();
            },
            boundMs);
    }
    void Service()
    {
        ENetEvent event;
        while (enet_host_service(m_Host, &event, 0) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                m_Connected = true;
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                disconnected = true;
                m_Peer = nullptr;
            }
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.push_back({event.channelID, event.packet->flags,
                                    std::vector<uint8_t>(event.packet->data,
                                                         event.packet->data + event.packet->dataLength)});
                enet_packet_destroy(event.packet);
            }
        }
    }
    ENetPeer* EnetPeer() const { return m_Peer; }
    std::vector<Received> received;
    bool disconnected = false;

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    bool m_Connected = false;
};

uint32_t GetIndex(const std::vector<uint8_t>& b)
{
    return b.size() < 6 ? 0xFFFFFFFFu : (uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5]);
}
std::vector<uint8_t> Indexed(uint8_t id, uint8_t tag, uint32_t index)
{
    return {id, tag, uint8_t(index >> 24), uint8_t(index >> 16), uint8_t(index >> 8), uint8_t(index)};
}
} // namespace

// Each reliability (and every ordering channel's edge) goes out on the ENet channel and with the
// flags the kit's map names, as a peer of ENet itself sees them: reliable ones all, in order,
// unreliable ones never twice, sequenced ones never older than the newest. Values outside the
// range are refused.
TEST(NetKitWalk, EachReliabilityTakesItsEnetChannelAndFlags)
{
    PeerPtr server = StartWalkPeer(4, 4);
    EnetReference ref;
    ASSERT_TRUE(ref.Ok());
    ASSERT_TRUE(ref.Join(server->GetInternalID().port, 0x1122334455667788ull));
    std::vector<Got> got;
    ASSERT_TRUE(WaitForJoins(server.get(), got, 1));
    EXPECT_EQ(got.back().guid.g, 0x1122334455667788ull);
    const SystemAddress to = got.back().from;
    EXPECT_EQ(to, ref.Address());

    struct Case
    {
        PacketReliability reliability;
        char ordering;
        uint8_t channel;
        uint32_t flags;
        bool all;
        bool ordered;
    };
    const Case cases[] = {
        {RELIABLE_ORDERED, 0, 3, ENET_PACKET_FLAG_RELIABLE, true, true},
        {RELIABLE_ORDERED, 7, 10, ENET_PACKET_FLAG_RELIABLE, true, true},
        {RELIABLE_ORDERED, 31, 34, ENET_PACKET_FLAG_RELIABLE, true, true},
        {RELIABLE, 9, 1, ENET_PACKET_FLAG_RELIABLE, true, false},
        {UNRELIABLE_SEQUENCED, 0, 2, 0, false, true},
        {UNRELIABLE, 0, 2, ENET_PACKET_FLAG_UNSEQUENCED, false, false},
    };
    const uint32_t kEach = 300;
    const size_t kCases = sizeof(cases) / sizeof(cases[0]);
    for (uint32_t i = 0; i < kEach; ++i)
        for (size_t k = 0; k < kCases; ++k)
        {
            std::vector<uint8_t> m = Indexed(200, uint8_t(k), i);
            ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(m.data()), uint32_t(m.size()),
                                     PacketPriority(i % NUMBER_OF_PRIORITIES), cases[k].reliability,
                                     cases[k].ordering, to, false));
        }
    auto reliableCount = [&] {
        size_t n = 0;
        for (const auto& r : ref.received)
            n += r.channel != 0 && r.bytes.size() == 6 && r.bytes[1] < 4 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(ref.Pump([&] { return reliableCount() == 4 * kEach; }));
    // The unreliable ones of the last flush may still be on their way.
    ref.Pump([] { return false; }, 200);
    std::vector<std::vector<uint32_t>> seen(kCases);
    for (const auto& r : ref.received)
    {
        if (r.channel == 0)
            continue;
        ASSERT_EQ(r.bytes.size(), 6u);
        const size_t k = r.bytes[1];
        ASSERT_LT(k, kCases);
        EXPECT_EQ(r.channel, cases[k].channel) << "case " << k;
        EXPECT_EQ(r.flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED), cases[k].flags) << "case " << k;
        seen[k].push_back(GetIndex(r.bytes));
    }
    for (size_t k = 0; k < kCases; ++k)
    {
        std::vector<uint32_t> sorted = seen[k];
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a repeat in case " << k;
        if (cases[k].all)
        {
            EXPECT_EQ(sorted.size(), kEach) << "case " << k;
        }
        else
        {
            EXPECT_GE(sorted.size(), 1u) << "case " << k;
        }
        // Priorities reorder within a flush, so order holds per priority class.
        if (cases[k].ordered)
            for (uint32_t prio = 0; prio < NUMBER_OF_PRIORITIES; ++prio)
            {
                uint32_t last = 0;
                bool first = true;
                for (uint32_t index : seen[k])
                {
                    if (index % NUMBER_OF_PRIORITIES != prio)
                        continue;
                    EXPECT_TRUE(first || index > last) << "case " << k << " index " << index << " after " << last;
                    first = false;
                    last = index;
                }
            }
    }
    // Out of range: a fifth priority, ordering channels past the 32nd, a null or empty message.
    const uint8_t one[1] = {200};
    EXPECT_FALSE(server->Send(reinterpret_cast<const char*>(one), 1, NUMBER_OF_PRIORITIES, RELIABLE, 0, to, false));
    EXPECT_FALSE(server->Send(reinterpret_cast<const char*>(one), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 32, to, false));
    EXPECT_FALSE(server->Send(reinterpret_cast<const char*>(one), 1, HIGH_PRIORITY, RELIABLE_ORDERED, char(-1), to,
                              false));
    EXPECT_FALSE(server->Send(nullptr, 1, HIGH_PRIORITY, RELIABLE, 0, to, false));
    EXPECT_FALSE(server->Send(reinterpret_cast<const char*>(one), 0, HIGH_PRIORITY, RELIABLE, 0, to, false));
}

// What a peer of ENet sends on each channel arrives as it was sent, from its address and with the
// identity it said hello with; the kit's channel takes only its frames.
TEST(NetKitWalk, WhatAnEnetPeerSendsOnEachChannelArrivesAsSent)
{
    PeerPtr server = StartWalkPeer(4, 4);
    EnetReference ref;
    ASSERT_TRUE(ref.Ok());
    const uint16_t port = server->GetInternalID().port;
    ASSERT_TRUE(ref.Join(port, 77));
    std::vector<Got> got;
    ASSERT_TRUE(WaitForJoins(server.get(), got, 1));
    got.clear();
    // Channel 0 with what is not a frame, a second hello, an accept: nothing is handed out.
    const uint8_t junk[] = {200, 1, 2, 3};
    uint8_t hello[10] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 99, 0};
    uint8_t accept[9] = {0xA1, 0, 0, 0, 0, 0, 0, 0, 5};
    ASSERT_TRUE(ref.SendRaw(0, ENET_PACKET_FLAG_RELIABLE, junk, sizeof(junk)));
    ASSERT_TRUE(ref.SendRaw(0, ENET_PACKET_FLAG_RELIABLE, hello, sizeof(hello)));
    ASSERT_TRUE(ref.SendRaw(0, ENET_PACKET_FLAG_RELIABLE, accept, sizeof(accept)));
    struct Case
    {
        uint8_t channel;
        uint32_t flags;
        size_t length;
    };
    const Case cases[] = {{1, ENET_PACKET_FLAG_RELIABLE, 6},   {1, ENET_PACKET_FLAG_RELIABLE, 3000},
                          {3, ENET_PACKET_FLAG_RELIABLE, 6},   {20, ENET_PACKET_FLAG_RELIABLE, 40},
                          {34, ENET_PACKET_FLAG_RELIABLE, 6},  {34, ENET_PACKET_FLAG_RELIABLE, 20000},
                          {2, 0, 6},                           {2, ENET_PACKET_FLAG_UNSEQUENCED, 6}};
    const size_t kCases = sizeof(cases) / sizeof(cases[0]);
    const uint32_t kEach = 200;
    std::map<std::pair<size_t, uint32_t>, std::vector<uint8_t>> sent;
    for (uint32_t i = 0; i < kEach; ++i)
        for (size_t k = 0; k < kCases; ++k)
        {
            std::vector<uint8_t> m = Pattern(cases[k].length, 200, uint32_t(k * 1000 + i));
            const std::vector<uint8_t> head = Indexed(200, uint8_t(k), i);
            std::copy(head.begin(), head.end(), m.begin());
            sent[std::make_pair(k, i)] = m;
            ASSERT_TRUE(ref.SendRaw(cases[k].channel, cases[k].flags, m.data(), m.size()));
        }
    size_t reliable = 0;
    for (size_t k = 0; k < kCases; ++k)
        reliable += cases[k].flags & ENET_PACKET_FLAG_RELIABLE ? kEach : 0;
    auto reliableGot = [&] {
        size_t n = 0;
        for (const Got& g : got)
            n += g.bytes.size() >= 6 && g.bytes[1] < kCases && (cases[g.bytes[1]].flags & ENET_PACKET_FLAG_RELIABLE)
                     ? 1
                     : 0;
        return n;
    };
    ASSERT_TRUE(ref.Pump([&] {
        Drain(server.get(), got);
        return reliableGot() == reliable;
    })) << reliableGot();
    ref.Pump([] { return false; }, 200);
    Drain(server.get(), got);
    std::vector<uint32_t> last(kCases, 0);
    std::vector<size_t> count(kCases, 0);
    for (const Got& g : got)
    {
        ASSERT_GE(g.bytes.size(), 6u);
        EXPECT_EQ(g.from, ref.Address());
        EXPECT_EQ(g.guid.g, 77u);
        const size_t k = g.bytes[1];
        ASSERT_LT(k, kCases);
        const uint32_t i = GetIndex(g.bytes);
        EXPECT_EQ(g.bytes, sent[std::make_pair(k, i)]) << "case " << k << " index " << i;
        // ENet delivers every channel's reliable and sequenced messages in order.
        if (cases[k].flags != ENET_PACKET_FLAG_UNSEQUENCED)
        {
            EXPECT_TRUE(count[k] == 0 || i > last[k]) << "case " << k;
        }
        last[k] = i;
        ++count[k];
    }
    for (size_t k = 0; k < kCases; ++k)
    {
        if (cases[k].flags & ENET_PACKET_FLAG_RELIABLE)
        {
            EXPECT_EQ(count[k], kEach) << "case " << k;
        }
        else
        {
            EXPECT_LE(count[k], kEach) << "case " << k;
        }
    }
    EXPECT_TRUE(server->IsConnected(ref.Address()));
}

namespace
{
struct KitPair
{
    PeerPtr server;
    PeerPtr client;
    SystemAddress serverAddress;
    SystemAddress clientAddress;
};
// The next id the peer hands out (0 when none within the bound), the packet freed.
int WaitId(Peer* peer, SystemAddress* from = nullptr)
{
    Packet* p = nullptr;
    WaitFor([&] { return (p = peer->ReceiveIgnoreRPC()) != nullptr; });
    if (p == nullptr)
        return 0;
    const int id = p->length > 0 ? p->data[0] : -1;
    if (from != nullptr)
        *from = p->systemAddress;
    peer->DeallocatePacket(p);
    return id;
}
KitPair ConnectedPair()
{
    KitPair pair;
    pair.server = StartWalkPeer(4, 4);
    pair.client = StartWalkPeer(1, 0);
    pair.serverAddress = pair.server->GetInternalID();
    EXPECT_TRUE(pair.client->Connect("127.0.0.1", pair.serverAddress.port, nullptr, 0));
    EXPECT_EQ(WaitId(pair.client.get()), kIdConnectionAccepted);
    EXPECT_EQ(WaitId(pair.server.get(), &pair.clientAddress), kIdNewIncomingConnection);
    return pair;
}
} // namespace

// Message sizes from one byte over ENet's fragment edges to the most a receiver holds, reliable
// and unreliable (ENet sends a long unreliable one as reliable fragments): each arrives whole;
// one byte more than a receiver holds drops its sender; more than the transport carries is
// refused by the send.
TEST(NetKitWalk, MessageSizesUpToAndOverTheLimits)
{
    // ENet's fragments of the default MTU carry 1392 - 4 - 24 bytes.
    const size_t kFragment = 1364;
    const size_t kMost = Peer::kMaximumMessageLength; // the default hold limit less a packet's record
    EXPECT_EQ(kMost, (8u << 20) - 96);
    const size_t sizes[] = {1, 2, kFragment - 1, kFragment, kFragment + 1, 2 * kFragment + 1, 65536, 1u << 20,
                            4u << 20, kMost};
    const PacketReliability kinds[] = {RELIABLE_ORDERED, RELIABLE, UNRELIABLE_SEQUENCED, UNRELIABLE};
    KitPair pair = ConnectedPair();
    uint32_t seed = 1;
    for (size_t length : sizes)
        for (PacketReliability r : kinds)
        {
            if (length >= (1u << 20) && r != RELIABLE_ORDERED && r != UNRELIABLE)
                continue;
            const std::vector<uint8_t> m = Pattern(length, 200, seed++);
            ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(m.data()), uint32_t(length), HIGH_PRIORITY, r,
                                          0, pair.serverAddress, false));
            Packet* p = nullptr;
            // Unreliable small ones may be lost: they are sent again until one arrives.
            for (int attempt = 0; attempt < 20 && p == nullptr; ++attempt)
            {
                WaitFor([&] { return (p = pair.server->ReceiveIgnoreRPC()) != nullptr; },
                        r == RELIABLE || r == RELIABLE_ORDERED || length > kFragment ? 60000 : 500);
                if (p == nullptr)
                {
                    ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(m.data()), uint32_t(length),
                                                  HIGH_PRIORITY, r, 0, pair.serverAddress, false));
                }
            }
            ASSERT_NE(p, nullptr) << length << " bytes, reliability " << int(r);
            EXPECT_EQ(p->length, length);
            EXPECT_TRUE(p->length == length && std::memcmp(p->data, m.data(), length) == 0)
                << length << " bytes, reliability " << int(r);
            pair.server->DeallocatePacket(p);
        }
    EXPECT_EQ(pair.server->GetQueuedPacketCount(), 0u);
    // Longer than a default receiver holds (it would drop the sender) or than ENet carries
    // (32 MB): refused, not reported queued; the connection stays.
    for (size_t length : {kMost + 1, size_t(32u << 20) + 1})
    {
        std::vector<uint8_t> huge(length, 200);
        EXPECT_FALSE(pair.client->Send(reinterpret_cast<const char*>(huge.data()), uint32_t(huge.size()),
                                       HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false))
            << length;
        EXPECT_FALSE(pair.client->Send(reinterpret_cast<const char*>(huge.data()), uint32_t(huge.size()),
                                       HIGH_PRIORITY, UNRELIABLE, 0, pair.serverAddress, true))
            << length;
        BitStream args;
        args.Write(reinterpret_cast<const char*>(huge.data()), uint32_t(huge.size()));
        EXPECT_FALSE(pair.client->RPC("f", &args, HIGH_PRIORITY, RELIABLE, 0, pair.serverAddress, false, nullptr))
            << length;
    }
    const std::vector<uint8_t> last = Pattern(10, 200, 7);
    ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(last.data()), uint32_t(last.size()), HIGH_PRIORITY,
                                  RELIABLE_ORDERED, 0, pair.serverAddress, false));
    EXPECT_EQ(WaitId(pair.server.get()), 200);
    EXPECT_TRUE(pair.client->IsConnected(pair.serverAddress));
    EXPECT_TRUE(pair.server->IsConnected(pair.clientAddress));
}

// Eight clients from four addresses, each sending 1500 messages over four ordering channels, the
// reliable kind and every priority at once; then the server broadcasting 500 to all: every
// reliable message arrives once, each ordering channel of each client in order.
TEST(NetKitWalk, ManyPeersAndThousandsOfMessages)
{
    const int kClients = 8;
    const uint32_t kEach = 1500;
    PeerPtr server = StartWalkPeer(kClients, kClients);
    const uint16_t port = server->GetInternalID().port;
    std::vector<PeerPtr> clients;
    for (int i = 0; i < kClients; ++i)
    {
        const std::string host = "127.0.0." + std::to_string(2 + i / 2);
        clients.push_back(StartWalkPeer(1, 0, host.c_str()));
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port, nullptr, 0));
        ASSERT_EQ(WaitId(clients.back().get()), kIdConnectionAccepted) << "client " << i;
    }
    std::vector<Got> got;
    ASSERT_TRUE(WaitForJoins(server.get(), got, size_t(kClients)));
    std::map<uint64_t, int> whose;
    auto key = [](const SystemAddress& a) { return uint64_t(a.binaryAddress) << 16 | a.port; };
    for (int i = 0; i < kClients; ++i)
        whose[key(clients[i]->GetInternalID())] = i;
    got.clear();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t n = 0; n < kEach; ++n)
        for (int i = 0; i < kClients; ++i)
        {
            // Tag: the client; channel n % 5 (4: the reliable kind); a payload growing with n.
            std::vector<uint8_t> m = Indexed(200, uint8_t(i), n);
            m.resize(6 + n % 300, uint8_t(n));
            const uint8_t lane = uint8_t(n % 5);
            ASSERT_TRUE(clients[i]->Send(reinterpret_cast<const char*>(m.data()), uint32_t(m.size()),
                                         PacketPriority(lane % NUMBER_OF_PRIORITIES),
                                         lane == 4 ? RELIABLE : RELIABLE_ORDERED, char(lane), server->GetInternalID(),
                                         false));
        }
    ASSERT_TRUE(WaitFor([&] {
        Drain(server.get(), got);
        return got.size() >= kEach * kClients;
    })) << got.size();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[walk] %d clients x %u messages delivered in %.0f ms\n", kClients, kEach, ms);
    std::vector<std::vector<uint32_t>> last(kClients, std::vector<uint32_t>(5, 0));
    std::vector<std::vector<bool>> seen(kClients, std::vector<bool>(kEach, false));
    for (const Got& g : got)
    {
        ASSERT_GE(g.bytes.size(), 6u);
        const int i = g.bytes[1];
        ASSERT_LT(i, kClients);
        EXPECT_EQ(whose[key(g.from)], i);
        const uint32_t n = GetIndex(g.bytes);
        ASSERT_LT(n, kEach);
        EXPECT_EQ(g.bytes.size(), 6 + n % 300);
        EXPECT_FALSE(seen[i][n]) << "client " << i << " message " << n << " twice";
        seen[i][n] = true;
        const uint32_t lane = n % 5;
        if (lane < 4)
        {
            EXPECT_TRUE(n < 5 || n > last[i][lane]) << "client " << i << " lane " << lane;
            last[i][lane] = n;
        }
    }
    // The server's broadcast reaches each client in order, all of it.
    for (uint32_t n = 0; n < 500; ++n)
    {
        const std::vector<uint8_t> m = Indexed(201, 0, n);
        ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(m.data()), uint32_t(m.size()), MEDIUM_PRIORITY,
                                 RELIABLE_ORDERED, 3, UNASSIGNED_SYSTEM_ADDRESS, true));
    }
    for (int i = 0; i < kClients; ++i)
    {
        std::vector<Got> at;
        ASSERT_TRUE(WaitFor([&] {
            Drain(clients[i].get(), at);
            return at.size() >= 500;
        })) << "client " << i << " " << at.size();
        for (uint32_t n = 0; n < at.size(); ++n)
        {
            EXPECT_EQ(at[n].bytes, Indexed(201, 0, n)) << "client " << i;
        }
    }
}

// The calls a script makes before the start, after the shutdown and across a restart (a scene
// change that shuts the network down and starts it again): refused or empty, never a crash, and
// nothing of the first session reaches the second.
TEST(NetKitWalk, CallsBeforeTheStartAfterTheShutdownAndAcrossARestart)
{
    PeerPtr idle(Peer::GetInstance());
    const uint8_t one[2] = {200, 1};
    SystemAddress somewhere;
    somewhere.SetBinaryAddress("127.0.0.1");
    somewhere.port = 9;
    auto everyCallRefused = [&](Peer* p) {
        EXPECT_FALSE(p->IsActive());
        EXPECT_FALSE(p->Connect("127.0.0.1", 9, nullptr, 0));
        EXPECT_FALSE(p->Send(reinterpret_cast<const char*>(one), 2, HIGH_PRIORITY, RELIABLE, 0, somewhere, false));
        EXPECT_FALSE(p->Send(reinterpret_cast<const char*>(one), 2, HIGH_PRIORITY, RELIABLE, 0, somewhere, true));
        BitStream args;
        args.Write(uint8_t(1));
        EXPECT_FALSE(p->RPC("f", &args, HIGH_PRIORITY, RELIABLE, 0, somewhere, true, nullptr));
        EXPECT_EQ(p->Receive(), nullptr);
        EXPECT_EQ(p->NumberOfConnections(), 0);
        EXPECT_FALSE(p->IsConnected(somewhere, true, true));
        p->CloseConnection(somewhere, true);
        p->Shutdown(0);
    };
    everyCallRefused(idle.get());
    SocketDescriptor bad(0, "not-an-address");
    EXPECT_FALSE(idle->Startup(4, 10, &bad, 1));
    SocketDescriptor any(0, "127.0.0.1");
    EXPECT_FALSE(idle->Startup(0, 10, &any, 1));
    everyCallRefused(idle.get());

    KitPair pair = ConnectedPair();
    const uint16_t firstPort = pair.serverAddress.port;
    // A port that is taken cannot be bound twice.
    {
        PeerPtr second(Peer::GetInstance());
        SocketDescriptor taken(firstPort, "127.0.0.1");
        EXPECT_FALSE(second->Startup(4, 10, &taken, 1));
    }
    // Queued for the server and never received: the restart starts empty.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(one), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                      pair.serverAddress, false));
    ASSERT_TRUE(WaitFor([&] { return pair.server->GetQueuedPacketCount() >= 20; }));
    pair.server->Shutdown(100);
    everyCallRefused(pair.server.get());
    pair.server->Shutdown(100);
    EXPECT_EQ(WaitId(pair.client.get()), kIdDisconnectionNotification);
    // Started again on the same port: a new session, the client joins it afresh.
    SocketDescriptor same(firstPort, "127.0.0.1");
    ASSERT_TRUE(pair.server->Startup(4, 10, &same, 1));
    EXPECT_TRUE(pair.server->Startup(4, 10, &same, 1)); // started already
    pair.server->SetMaximumIncomingConnections(4);
    EXPECT_EQ(pair.server->GetQueuedPacketCount(), 0u);
    EXPECT_EQ(pair.server->NumberOfConnections(), 0);
    ASSERT_TRUE(pair.client->Connect("127.0.0.1", firstPort, nullptr, 0));
    EXPECT_EQ(WaitId(pair.client.get()), kIdConnectionAccepted);
    EXPECT_EQ(WaitId(pair.server.get()), kIdNewIncomingConnection);
    ASSERT_TRUE(pair.client->Send(reinterpret_cast<const char*>(one), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                  pair.serverAddress, false));
    EXPECT_EQ(WaitId(pair.server.get()), 200);
    EXPECT_EQ(pair.server->GetQueuedPacketCount(), 0u);
}

// The connections a peer was started with bound every connection it holds: incoming ones set
// higher than that, or outgoing ones on top, never take it past its size.
TEST(NetKitWalk, APeerNeverHoldsMoreConnectionsThanItWasStartedWith)
{
    struct Case
    {
        const char* name;
        uint16_t maxConnections;
        uint16_t incoming;
        int clients;
        int accepted;
    };
    const Case cases[] = {
        {"incoming as the size", 2, 2, 4, 2},
        {"incoming over the size", 2, 10, 6, 2},
        {"incoming under the size", 4, 1, 3, 1},
        {"one", 1, 1, 3, 1},
    };
    for (const Case& c : cases)
    {
        PeerPtr server = StartWalkPeer(c.maxConnections, c.incoming);
        // A hello finding every slot taken waits 3/4 of this for one, then is refused (18).
        server->SetIncomingHandshakeBudget(400);
        const uint16_t port = server->GetInternalID().port;
        std::vector<PeerPtr> clients;
        int accepted = 0, refused = 0;
        for (int i = 0; i < c.clients; ++i)
        {
            const std::string host = "127.0.1." + std::to_string(2 + i);
            clients.push_back(StartWalkPeer(1, 0, host.c_str()));
            ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port, nullptr, 0, 0, 4, 250));
            const int id = WaitId(clients.back().get());
            accepted += id == kIdConnectionAccepted ? 1 : 0;
            refused += id == kIdNoFreeIncomingConnections ? 1 : 0;
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(refused, c.clients - c.accepted) << c.name;
        EXPECT_LE(server->NumberOfConnections(), c.maxConnections) << c.name;
    }
    // Outgoing ones count too: a peer of size 1 connected to one server cannot connect to another.
    PeerPtr a = StartWalkPeer(2, 2), b = StartWalkPeer(2, 2);
    PeerPtr client = StartWalkPeer(1, 0);
    ASSERT_TRUE(client->Connect("127.0.0.1", a->GetInternalID().port, nullptr, 0));
    EXPECT_EQ(WaitId(client.get()), kIdConnectionAccepted);
    EXPECT_FALSE(client->Connect("127.0.0.1", b->GetInternalID().port, nullptr, 0));
    EXPECT_EQ(client->NumberOfConnections(), 1);
}

namespace
{
// ENet peers from addresses of their own (prefix + 2, + 3, ...) joined to the kit peer at port.
bool JoinEnetPeers(std::vector<std::unique_ptr<EnetReference>>& into, int count, const std::string& prefix,
                   uint16_t port, uint64_t firstGuid)
{
    for (int i = 0; i < count; ++i)
    {
        into.push_back(std::make_unique<EnetReference>((prefix + std::to_string(2 + i)).c_str()));
        if (!into.back()->Ok() || !into.back()->Join(port, firstGuid + uint64_t(i)))
            return false;
    }
    return true;
}
} // namespace

// Hostile systems that joined, each sending one reliable message longer than a receiver holds
// (24 MB, in 18,000 of ENet's fragments) at once: nothing of it is handed out, and the server
// does not gather what it will never hand out; meanwhile a real client's traffic still passes.
TEST(NetKitWalk, OversizedMessagesOfHostileSystemsAreNotGathered)
{
    const int kHostile = 4;
    const size_t kLength = 24u << 20;
    PeerPtr server = StartWalkPeer(8, 8);
    const uint16_t port = server->GetInternalID().port;
    std::vector<std::unique_ptr<EnetReference>> hostile;
    ASSERT_TRUE(JoinEnetPeers(hostile, kHostile, "127.0.2.", port, 1000));
    KitPair real;
    real.client = StartWalkPeer(1, 0);
    real.serverAddress = server->GetInternalID();
    ASSERT_TRUE(real.client->Connect("127.0.0.1", port, nullptr, 0));
    ASSERT_EQ(WaitId(real.client.get()), kIdConnectionAccepted);
    std::vector<Got> got;
    ASSERT_TRUE(WaitForJoins(server.get(), got, size_t(kHostile + 1)));
    got.clear();
    // One buffer shared by every hostile send (ENet's fragments point into it), touched first.
    std::vector<uint8_t> payload = Pattern(kLength, 200, 5);
    testsupport::PeakResidentBytesSinceReset();
    const size_t before = testsupport::ResidentBytes();
    std::vector<ENetPacket*> packets;
    for (auto& h : hostile)
    {
        ENetPacket* p = enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE);
        ASSERT_EQ(enet_peer_send(h->EnetPeer(), 3, p), 0);
    }
    // The hostile hosts push their fragments while the real client's messages go through.
    const auto start = std::chrono::steady_clock::now();
    uint32_t sentReal = 0;
    auto pumpAll = [&] {
        for (auto& h : hostile)
            h->Service();
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            pumpAll();
            if (sentReal < 200)
            {
                const std::vector<uint8_t> m = Indexed(201, 0, sentReal++);
                EXPECT_TRUE(real.client->Send(reinterpret_cast<const char*>(m.data()), uint32_t(m.size()),
                                              HIGH_PRIORITY, RELIABLE_ORDERED, 0, real.serverAddress, false));
            }
            Drain(server.get(), got);
            return CountId(got, 201) == 200 && CountId(got, kIdConnectionLost) == size_t(kHostile);
        },
        120000))
        << CountId(got, 201) << " " << CountId(got, kIdConnectionLost);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t peak = testsupport::PeakResidentBytesSinceReset();
    std::printf("[walk] %d hostile 24 MB messages: dropped in %.0f ms; resident %zu MB before, peak %zu MB\n",
                kHostile, ms, before >> 20, peak >> 20);
    EXPECT_EQ(CountId(got, 200), 0u);
    EXPECT_TRUE(real.client->IsConnected(real.serverAddress));
    EXPECT_EQ(server->NumberOfConnections(), 1);
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        // What the hostile ones may make the server hold: far under one of their messages each.
        EXPECT_LT(peak, before + kLength) << "peak " << (peak >> 20) << " MB over " << (before >> 20) << " MB";
    }
}

// A system leaving while its long message is half on its way, by each way ENet lets it leave:
// nothing of the message is handed out, the leaving is reported as the kit's notice says, and
// another client's traffic is untouched.
TEST(NetKitWalk, ASystemLeavingMidMessageDeliversNoPartOfIt)
{
    struct Case
    {
        const char* name;
        uint32_t data; // what the disconnect carries
        int expected;
    };
    const Case cases[] = {
        {"the kit's notice", 0x5EE, kIdDisconnectionNotification},
        {"no notice", 0, kIdConnectionLost},
        {"a refusal id of its own", 0x10000 | kIdNoFreeIncomingConnections, kIdConnectionLost},
    };
    const size_t kLength = 4u << 20;
    std::vector<uint8_t> payload = Pattern(kLength, 200, 3);
    for (const Case& c : cases)
    {
        PeerPtr server = StartWalkPeer(4, 4);
        const uint16_t port = server->GetInternalID().port;
        EnetReference ref;
        ASSERT_TRUE(ref.Ok());
        ASSERT_TRUE(ref.Join(port, 5));
        std::vector<Got> got;
        ASSERT_TRUE(WaitForJoins(server.get(), got, 1));
        got.clear();
        ENetPacket* p = enet_packet_create(payload.data(), payload.size(),
                                           ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE);
        ASSERT_EQ(enet_peer_send(ref.EnetPeer(), 3, p), 0);
        // Half on its way: ENet has had a part of the fragments acknowledged.
        ENetPeer* enetPeer = ref.EnetPeer();
        ASSERT_TRUE(ref.Pump([&] { return enetPeer->reliableDataInTransit > 0 && enetPeer->outgoingDataTotal > kLength / 4; }))
            << c.name;
        Drain(server.get(), got);
        ASSERT_EQ(got.size(), 0u) << c.name;
        enet_peer_disconnect_now(enetPeer, c.data);
        ref.Service();
        ASSERT_TRUE(WaitFor([&] {
            Drain(server.get(), got);
            return !got.empty();
        }))
            << c.name;
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{uint8_t(c.expected)}) << c.name;
        EXPECT_EQ(server->NumberOfConnections(), 0) << c.name;
        EXPECT_EQ(server->GetQueuedPacketCount(), 0u) << c.name;
    }
}

// The attacker's flood: joined hostile systems sending the smallest messages as fast as ENet
// takes them while the owner does not receive (a long frame, a scene load). What each may make
// the peer hold is the hold limit weighed as the peer weighs it: the resident cost stays within a
// small multiple of the limits, the floods are dropped, a real client stays.
TEST(NetKitWalk, FloodsOfTheSmallestMessagesAreHeldWithinTheLimit)
{
    const int kHostile = 2;
    const uint32_t kLimit = 4u << 20;
    PeerPtr server = StartWalkPeer(8, 8);
    server->SetReceiveHoldLimit(kLimit);
    const uint16_t port = server->GetInternalID().port;
    std::vector<std::unique_ptr<EnetReference>> hostile;
    ASSERT_TRUE(JoinEnetPeers(hostile, kHostile, "127.0.3.", port, 2000));
    PeerPtr real = StartWalkPeer(1, 0);
    ASSERT_TRUE(real->Connect("127.0.0.1", port, nullptr, 0));
    ASSERT_EQ(WaitId(real.get()), kIdConnectionAccepted);
    std::vector<Got> got;
    ASSERT_TRUE(WaitForJoins(server.get(), got, size_t(kHostile + 1)));
    got.clear();
    testsupport::PeakResidentBytesSinceReset();
    const size_t before = testsupport::ResidentBytes();
    const size_t heapBefore = mallinfo2().uordblks;
    const uint8_t one[1] = {200};
    // 1-byte messages, each charged 97 bytes: about 43,200 fill the limit; each sends up to
    // 200,000, in batches that ENet packs into datagrams, until it is dropped.
    std::vector<size_t> sent(kHostile, 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] {
        bool all = true;
        for (int i = 0; i < kHostile; ++i)
        {
            EnetReference& h = *hostile[i];
            for (int n = 0; n < 2000 && !h.disconnected && h.EnetPeer() != nullptr && sent[i] < 200000; ++n, ++sent[i])
                h.SendRaw(3, ENET_PACKET_FLAG_RELIABLE, one, 1);
            h.Service();
            all = all && h.disconnected;
        }
        return all;
    }))
        << sent[0] << " " << sent[1];
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t peak = testsupport::PeakResidentBytesSinceReset();
    // The floods' senders are gone: what the heap still holds is what the peer keeps for Receive.
    const size_t heapHeld = mallinfo2().uordblks;
    // The real client's message, after the floods, is held and handed out.
    const uint8_t mine[2] = {201, 1};
    ASSERT_TRUE(real->Send(reinterpret_cast<const char*>(mine), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                           server->GetInternalID(), false));
    ASSERT_TRUE(WaitFor([&] {
        Drain(server.get(), got);
        return CountId(got, 201) == 1;
    }));
    const size_t held = CountId(got, 200);
    const size_t heapGrowth = heapHeld > heapBefore ? heapHeld - heapBefore : 0;
    std::printf("[walk] %d floods of 1-byte messages: %zu and %zu sent, %zu held in %zu KB of heap, dropped in %.0f "
                "ms; resident %zu MB before, peak %zu MB (the ENet senders in this process included)\n",
                kHostile, sent[0], sent[1], held, heapGrowth >> 10, ms, before >> 20, peak >> 20);
    EXPECT_EQ(CountId(got, kIdConnectionLost), size_t(kHostile));
    const size_t kCharge = 1 + 96;
    EXPECT_LE(held, size_t(kHostile) * kLimit / kCharge);
    EXPECT_GT(held, size_t(kHostile) * kLimit / kCharge * 9 / 10);
    EXPECT_EQ(server->NumberOfConnections(), 1);
    EXPECT_TRUE(real->IsConnected(server->GetInternalID()));
    // Under the sanitizers every one of these smallest blocks has the sanitizer's own guards and
    // stays in its quarantine once freed: the weight of a record is the program's only elsewhere.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // What the floods make the peer hold, records and all, is within the limits it was given.
    EXPECT_LE(heapGrowth, size_t(kHostile) * kLimit) << held << " held";
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        // The held data, ENet's queues of both sides and the senders' own: a few times the limits.
        EXPECT_LT(peak, before + 6 * size_t(kHostile) * kLimit)
            << "peak " << (peak >> 20) << " MB over " << (before >> 20) << " MB";
    }
#endif
}
