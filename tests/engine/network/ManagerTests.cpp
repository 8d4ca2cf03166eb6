#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageIdentifier.h"
#include "engine/object/Messages.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/object/GameObject.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkTestSupport.h"
#include "tests/support/netkit/TestNetkitServers.h"

namespace networkmanagertests
{
namespace s = networktestsupport;
using namespace netkit;

using networktestsupport::PeerPtr;

PeerPtr StartPeer(uint16_t maxConnections, uint16_t incoming, const char* host = "127.0.0.1")
{
    PeerPtr peer(Peer::GetInstance());
    SocketDescriptor socket(0, host);
    EXPECT_TRUE(peer->Startup(maxConnections, 30, &socket, 1));
    peer->SetMaximumIncomingConnections(incoming);
    return peer;
}

// Waits for the scripted peer's next packet (bounded; never asserts on time). The manager is
// updated meanwhile, so that its peer answers (and a stand-in server between them, when given).
Packet* NextPacket(Peer* peer, netkittest::TestServer* between = nullptr)
{
    for (int i = 0; i < 30000; ++i)
    {
        if (Packet* p = peer->ReceiveIgnoreRPC())
            return p;
        s::Manager().NetworkUpdate();
        if (between != nullptr)
            between->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

int NextId(Peer* peer, SystemAddress* from = nullptr, netkittest::TestServer* between = nullptr)
{
    Packet* p = NextPacket(peer, between);
    if (p == nullptr)
        return 0;
    int id = p->length ? p->data[0] : -1;
    if (from)
        *from = p->systemAddress;
    peer->DeallocatePacket(p);
    return id;
}

int CountPrefix(const std::string& prefix)
{
    return int(std::count_if(s::Logs().begin(), s::Logs().end(),
                             [&](const s::Logged& l) { return l.message.rfind(prefix, 0) == 0; }));
}
int CountContaining(const std::string& part)
{
    return int(std::count_if(s::Logs().begin(), s::Logs().end(),
                             [&](const s::Logged& l) { return l.message.find(part) != std::string::npos; }));
}

std::vector<std::string> BroadcastTexts()
{
    std::vector<std::string> out;
    for (const s::Broadcast& b : s::Broadcasts())
        out.push_back(b.message + "(" + std::to_string(b.value) + ")");
    return out;
}

extern double gManualTime;
double ManualTime();

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        // Pongs every 5 s would add packets to the queues the tests count.
        s::Manager().GetPeer()->SetOccasionalPing(false);
        s::Manager().SetDebugLevel(2);
        s::Logs().clear();
        s::Broadcasts().clear();
        s::OnBroadcast() = nullptr;
        receiver = s::MakeReceiver();
    }
    void TearDown() override
    {
        s::OnBroadcast() = nullptr;
        s::DestroyObject(receiver);
        s::ResetManager();
    }
    // The manager as a client of a scripted server peer: connects, answers the init request
    // with a ClientInit of the given batches.
    void ConnectClient(const std::vector<uint32_t>& batches, uint32_t statedCount)
    {
        server = StartPeer(4, 4);
        serverAddress = server->GetInternalID();
        Peer* peer = s::Manager().GetPeer();
        SocketDescriptor socket(0, "127.0.0.1");
        ASSERT_TRUE(peer->Startup(2, 30, &socket, 1));
        ASSERT_TRUE(peer->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
        ASSERT_EQ(NextId(server.get(), &clientAddress), kIdNewIncomingConnection);
        Packet* request = NextPacket(server.get());
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(request->length, 5u);
        EXPECT_EQ(request->data[0], kRequestClientInit);
        BitStream version(request->data, request->length, false);
        version.IgnoreBits(8);
        int32_t v = 0;
        ASSERT_TRUE(version.Read(v));
        EXPECT_EQ(v, 1);
        server->DeallocatePacket(request);
        BitStream init;
        init.Write(uint8_t(kClientInit));
        init.Write(int32_t(1));
        init.Write(int32_t(0));
        init.Write(int32_t(7));
        init.Write(uint32_t(50));
        init.Write(statedCount);
        for (uint32_t b : batches)
            init.Write(b);
        ASSERT_TRUE(server->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
        ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPeerType() == kClient; }));
    }
    // `outgoing`: connections the server makes itself (to a proxy) beside its incoming slots.
    void StartServer(uint16_t slots = 8, uint16_t outgoing = 0)
    {
        Peer* peer = s::Manager().GetPeer();
        SocketDescriptor socket(0, "127.0.0.1");
        ASSERT_TRUE(peer->Startup(uint16_t(slots + outgoing), 30, &socket, 1));
        peer->SetMaximumIncomingConnections(slots);
        s::Manager().SetPeerType(kServer);
        serverAddress = peer->GetInternalID();
    }
    // A fresh manager as a server on the manual clock set to `at`, for a row of a table.
    void RestartServerOnManualClock(double at, uint16_t slots = 8, uint16_t outgoing = 0)
    {
        s::ResetManager();
        s::Manager().GetPeer()->SetOccasionalPing(false);
        s::Manager().SetDebugLevel(2);
        s::Logs().clear();
        NetworkManager::SetRealTimeFunction(&ManualTime);
        gManualTime = at;
        StartServer(slots, outgoing);
    }
    // The manager's server takes relayed players from a stand-in proxy that holds `clients`
    // connections of clients beside the server's, the kits of both pinging every 20 ms.
    void RelayThrough(netkittest::TestProxy& proxy, uint16_t clients)
    {
        ASSERT_TRUE(proxy.Start(uint16_t(clients + 1)));
        proxy.GetPeer().SetIncomingHandshakeBudget(400); // a refused hello waits 300 ms, not 4.5 s
        proxy.GetPeer().SetOccasionalPing(true);
        proxy.GetPeer().SetPingInterval(20);
        NetworkManager& m = s::Manager();
        m.GetPeer()->SetOccasionalPing(true); // as the manager sets it
        m.GetPeer()->SetPingInterval(20);
        m.GetPeer()->SetIncomingHandshakeBudget(400);
        m.SetUseProxy(true);
        m.SetProxyAddress(proxy.GetAddress());
        ASSERT_TRUE(m.GetPeer()->Connect("127.0.0.1", proxy.GetAddress().port, nullptr, 0));
        ASSERT_TRUE(s::PumpUntil([&] {
            proxy.Pump();
            return s::CountLogs("Successfully initialized relay service from proxy server. Using port 40123.") == 1;
        }));
    }
    // A scripted client of the manager's server through the proxy: connects to the proxy and has
    // it relay the init request. `answer` is the proxy's answer to the connection (14, or 18 when
    // its slots are held); once accepted, `playerID` the id of the ClientInit it passed on.
    PeerPtr JoinThroughProxy(netkittest::TestProxy& proxy, const char* host, int* answer, int32_t* playerID)
    {
        PeerPtr client = StartPeer(1, 0, host);
        EXPECT_TRUE(client->Connect("127.0.0.1", proxy.GetAddress().port, nullptr, 0));
        *answer = NextId(client.get(), nullptr, &proxy);
        if (*answer != kIdConnectionAccepted)
            return client;
        BitStream init;
        init.Write(uint8_t(kProxyClientInit));
        init.Write(int32_t(1));
        netkittest::WriteAddress(init, serverAddress);
        init.Write0(); // no password
        init.Write0(); // no NAT
        init.Write(int32_t(1));
        EXPECT_TRUE(client->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false));
        Packet* got = NextPacket(client.get(), &proxy);
        EXPECT_NE(got, nullptr);
        if (got == nullptr)
            return client;
        EXPECT_EQ(got->data[0], kClientInit);
        BitStream in(got->data, got->length, false);
        in.IgnoreBits(8 + 32 + 32);
        EXPECT_TRUE(in.Read(*playerID));
        client->DeallocatePacket(got);
        return client;
    }
    // A scripted client of the manager's server: connects and asks for its init.
    PeerPtr JoinClient(int32_t* playerID, std::vector<uint32_t>* batches, const char* host = "127.0.0.1")
    {
        PeerPtr client = StartPeer(1, 0, host);
        EXPECT_TRUE(client->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
        EXPECT_EQ(NextId(client.get()), kIdConnectionAccepted);
        BitStream request;
        request.Write(uint8_t(kRequestClientInit));
        request.Write(int32_t(1));
        EXPECT_TRUE(client->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
        Packet* init = NextPacket(client.get());
        EXPECT_NE(init, nullptr);
        if (init == nullptr)
            return client;
        BitStream in(init->data, init->length, false);
        uint8_t id = 0;
        int32_t version = 0, serverPlayer = -1, player = -1;
        uint32_t size = 0, count = 0;
        EXPECT_TRUE(in.Read(id) && in.Read(version) && in.Read(serverPlayer) && in.Read(player) && in.Read(size) &&
                    in.Read(count));
        EXPECT_EQ(id, kClientInit);
        EXPECT_EQ(version, 1);
        EXPECT_EQ(serverPlayer, 0);
        EXPECT_EQ(size, 50u);
        EXPECT_EQ(count, 2u); // (100 - 1) / 50 + 1
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t b = 0;
            EXPECT_TRUE(in.Read(b));
            if (batches)
                batches->push_back(b);
        }
        EXPECT_EQ(in.GetNumberOfUnreadBits(), 0u);
        *playerID = player;
        client->DeallocatePacket(init);
        return client;
    }

    GameObject* receiver = nullptr;
    PeerPtr server;
    SystemAddress serverAddress;
    SystemAddress clientAddress;
};

TEST_F(ManagerTest, ConstructionDefaults)
{
    NetworkManager& m = s::Manager();
    EXPECT_EQ(m.GetPeerType(), kDisconnected);
    EXPECT_TRUE(m.GetMessageQueueRunning());
    EXPECT_EQ(m.GetPlayerID(), -1);
    EXPECT_EQ(m.GetLastPlayerID(), 0);
    EXPECT_EQ(m.GetLastSendTime(), -1.0f);
    EXPECT_EQ(m.GetSendGroupMask(), 0u);
    EXPECT_EQ(m.GetServerAddress(), UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_EQ(m.GetViewIdAllocator().GetBatchSize(), 50u);
    EXPECT_EQ(m.GetViewIdAllocator().GetMinimumAllocatableIds(), 100);
    EXPECT_EQ(m.GetMinimumAllocatableViewIDs(), 100);
    EXPECT_EQ(m.GetDebugLevel(), 2);
    EXPECT_EQ(m.GetSendRate(), 15.0f);
    EXPECT_FALSE(m.GetPeer()->IsActive());
    // The construction-time disconnect broadcast nothing.
    EXPECT_TRUE(s::Broadcasts().empty());
    // A disconnected manager's update does nothing and sends nothing.
    m.NetworkUpdate();
    EXPECT_EQ(m.GetLastSendTime(), -1.0f);
}

TEST_F(ManagerTest, ClientJoinsAScriptedServerAndLosesIt)
{
    ConnectClient({4, 5}, 2);
    NetworkManager& m = s::Manager();
    EXPECT_EQ(m.GetPlayerID(), 7);
    EXPECT_EQ(m.GetServerAddress(), serverAddress);
    EXPECT_EQ(m.GetSendGroupMask(), ~0u);
    ASSERT_EQ(m.GetPlayers().size(), 1u);
    EXPECT_EQ(m.GetPlayers()[0].playerID, 0);
    EXPECT_EQ(m.GetPlayers()[0].address, serverAddress);
    const ViewIdAllocator& ids = m.GetViewIdAllocator();
    ASSERT_EQ(ids.GetReceivedBatches().size(), 2u);
    EXPECT_EQ(ids.GetReceivedBatches()[1], 5u);
    EXPECT_EQ(ids.GetClientPlayerID(), 7);
    EXPECT_EQ(BroadcastTexts(), std::vector<std::string>{"OnConnectedToServer(-999)"});
    EXPECT_EQ(s::CountLogs("Set player ID to 7\n"), 1);

    // The server goes away with a notice.
    server->Shutdown(5000);
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPeerType() == kDisconnected; }));
    EXPECT_EQ(BroadcastTexts(),
              (std::vector<std::string>{"OnConnectedToServer(-999)", "OnDisconnectedFromServer(19)"}));
    EXPECT_TRUE(m.GetPlayers().empty());
    EXPECT_EQ(s::CountLogs("The server has disconnected from the client. Most likely the server has shut down."), 1);
}

TEST_F(ManagerTest, ClientInitReadsNoMoreBatchesThanThePacketHolds)
{
    ConnectClient({4, 5}, 1000000);
    EXPECT_EQ(s::Manager().GetViewIdAllocator().GetReceivedBatches().size(), 2u);
}

TEST_F(ManagerTest, DisconnectWhileConnectedBroadcastsAndResets)
{
    ConnectClient({1}, 1);
    s::Manager().Disconnect(5000, true);
    EXPECT_EQ(s::Broadcasts().back().message, "OnDisconnectedFromServer");
    EXPECT_EQ(s::Broadcasts().back().value, 19);
    EXPECT_EQ(s::Manager().GetPeerType(), kDisconnected);
    EXPECT_EQ(s::Manager().GetPlayerID(), -1);
    EXPECT_EQ(s::Manager().GetServerAddress(), UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_FALSE(s::Manager().GetPeer()->IsActive());
    EXPECT_EQ(NextId(server.get()), kIdDisconnectionNotification);
}

TEST_F(ManagerTest, ServerGivesPlayersIdsInitIndexesAndBatches)
{
    StartServer();
    int32_t first = 0, second = 0, third = 0;
    std::vector<uint32_t> batches;
    PeerPtr a = JoinClient(&first, &batches);
    PeerPtr b = JoinClient(&second, &batches);
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPlayers().size() == 2; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(batches, (std::vector<uint32_t>{0, 1, 2, 3}));
    NetworkManager& m = s::Manager();
    EXPECT_EQ(m.GetPlayers()[0].initIndex, 0);
    EXPECT_EQ(m.GetPlayers()[1].initIndex, 1);
    EXPECT_EQ(m.GetViewIdAllocator().FindOwner(120, 0), 2);
    EXPECT_FALSE(m.GetPlayers()[0].guid.empty());
    EXPECT_EQ(s::CountLogs("Sent initalization to player 2"), 1);
    EXPECT_EQ(s::CountLogs("Allocated 2 batches of size 50 for player 1"), 1);

    // The first player leaves: announced while still listed, its init index freed.
    bool listedDuring = false;
    s::OnBroadcast() = [&](const s::Broadcast& x) {
        if (x.message == "OnPlayerDisconnected")
        {
            const PlayerRecord* p = s::Manager().FindPlayer(s::Manager().GetPlayers()[0].address);
            listedDuring = p != nullptr && p->removed;
        }
    };
    a->Shutdown(5000);
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPlayers().size() == 1; }));
    EXPECT_TRUE(listedDuring);
    EXPECT_EQ(m.GetPlayers()[0].playerID, 2);
    EXPECT_FALSE(m.GetInitIndexes().test(0));

    // A newcomer takes the next player id and the lowest free init index, whose bits start
    // again in every view.
    NetworkView& view = *receiver->QueryComponent<NetworkView>();
    view.SetInitialStateSent(0, true);
    view.SetScope(0, false);
    PeerPtr c = JoinClient(&third, nullptr);
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPlayers().size() == 2; }));
    EXPECT_EQ(third, 3);
    EXPECT_EQ(m.GetPlayers()[1].initIndex, 0);
    EXPECT_FALSE(view.IsInitialStateSent(0));
    EXPECT_TRUE(view.m_InScope.test(0));
    EXPECT_EQ(BroadcastTexts(), (std::vector<std::string>{"OnPlayerConnected(1)", "OnPlayerConnected(2)",
                                                          "OnPlayerDisconnected(1)", "OnPlayerConnected(3)"}));

    // A repeated init request from a player is refused: no new id, index or batches.
    BitStream again;
    again.Write(uint8_t(kRequestClientInit));
    again.Write(int32_t(1));
    ASSERT_TRUE(b->Send(&again, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    BitStream marker;
    marker.Write(uint8_t(250));
    ASSERT_TRUE(b->Send(&marker, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(s::PumpUntil([] {
        return std::any_of(s::Logs().begin(), s::Logs().end(),
                           [](const s::Logged& l) { return l.message.rfind("Unhandled message 250 from ", 0) == 0; });
    }));
    EXPECT_EQ(m.GetPlayers().size(), 2u);
    EXPECT_EQ(m.GetLastPlayerID(), 3);

    // A client cannot hand its server a client init (it would become that client's client).
    BitStream init;
    init.Write(uint8_t(kClientInit));
    for (int i = 0; i < 5; ++i)
        init.Write(int32_t(1));
    ASSERT_TRUE(b->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(s::PumpUntil([] {
        return std::any_of(s::Logs().begin(), s::Logs().end(), [](const s::Logged& l) {
            return l.message.rfind("Ignored a client init from 127.0.0.1:", 0) == 0;
        });
    }));
    EXPECT_EQ(m.GetPeerType(), kServer);
    EXPECT_EQ(m.GetPlayers().size(), 2u);
    EXPECT_EQ(m.GetViewIdAllocator().GetBatchOwners().size(), 6u);
    EXPECT_TRUE(std::any_of(s::Logs().begin(), s::Logs().end(), [](const s::Logged& l) {
        return l.message.find("already a player") != std::string::npos;
    }));
}

TEST_F(ManagerTest, ServerAnswersBatchRequestsOfPlayersOnly)
{
    StartServer();
    int32_t player = 0;
    PeerPtr a = JoinClient(&player, nullptr);
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPlayers().size() == 1; }));
    struct Got
    {
        uint32_t batch = 0;
        int calls = 0;
    } got;
    a->RegisterAsRemoteProcedureCall(
        "__RPCReceiveViewIDBatch",
        [](RPCParameters* p) {
            Got* g = static_cast<Got*>(p->userData);
            BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
            in.Read(g->batch);
            g->calls++;
        },
        &got);
    ASSERT_TRUE(a->RPC("__RPCRequestViewIDBatch", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                       nullptr));
    for (int i = 0; i < 30000 && got.calls == 0; ++i)
    {
        if (Packet* p = a->Receive())
            a->DeallocatePacket(p);
        s::Manager().NetworkUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.batch, 2u);
    EXPECT_EQ(s::Manager().GetViewIdAllocator().FindOwner(100, 0), player);
}

// A player asking for view id batches without end is given as many as a player may have (a
// 64th of the ids that can be sent) and refused past them, logged once; another player is served.
TEST_F(ManagerTest, APlayerIsGivenNoMoreViewIdBatchesThanItsShare)
{
    StartServer();
    int32_t playerA = 0, playerB = 0;
    PeerPtr a = JoinClient(&playerA, nullptr);
    PeerPtr b = JoinClient(&playerB, nullptr, "127.0.0.2");
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPlayers().size() == 2; }));
    NetworkManager& m = s::Manager();
    const uint32_t most = m.GetViewIdAllocator().GetBatchesPerPlayer();
    EXPECT_EQ(most, (1u << 29) / 50 / 64);
    // Both have their init's two; the first is brought near its share as a long session would.
    for (const PlayerRecord& p : m.GetPlayers())
    {
        EXPECT_EQ(p.viewIdBatches, 2u);
    }
    const_cast<PlayerRecord&>(m.GetPlayers()[0]).viewIdBatches = most - 3;
    struct Got
    {
        int calls = 0;
    } gotA, gotB;
    auto count = [](RPCParameters* p) { static_cast<Got*>(p->userData)->calls++; };
    a->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", count, &gotA);
    b->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", count, &gotB);
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(a->RPC("__RPCRequestViewIDBatch", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress,
                           false, nullptr));
    }
    ASSERT_TRUE(b->RPC("__RPCRequestViewIDBatch", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                       nullptr));
    const std::string refused = "Refused a view id batch to player " + std::to_string(playerA) + ": it was given " +
                                std::to_string(most) + " batches, as many as a player may";
    ASSERT_TRUE(s::PumpUntil([&] {
        while (Packet* p = a->Receive())
            a->DeallocatePacket(p);
        while (Packet* p = b->Receive())
            b->DeallocatePacket(p);
        return gotA.calls == 3 && gotB.calls == 1 && s::CountLogs(refused) == 1;
    }));
    EXPECT_EQ(m.GetPlayers()[0].viewIdBatches, most);
    EXPECT_EQ(m.GetPlayers()[1].viewIdBatches, 3u);
    size_t ownedByA = 0;
    for (int32_t owner : m.GetViewIdAllocator().GetBatchOwners())
        ownedByA += owner == playerA ? 1 : 0;
    EXPECT_EQ(ownedByA, 5u); // the init's two and the three given
}

TEST_F(ManagerTest, ClientTakesBatchesFromTheServerOnly)
{
    ConnectClient({1}, 1);
    BitStream batch;
    batch.Write(uint32_t(9));
    ASSERT_TRUE(server->RPC("__RPCReceiveViewIDBatch", &batch, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress,
                            false, nullptr));
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetViewIdAllocator().GetReceivedBatches().size() == 2; }));
    EXPECT_EQ(s::Manager().GetViewIdAllocator().GetReceivedBatches()[1], 9u);
    EXPECT_EQ(s::Manager().GetViewIdAllocator().GetPendingBatchRequests(), -1);
    // Without an index the call is refused.
    ASSERT_TRUE(server->RPC("__RPCReceiveViewIDBatch", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress,
                            false, nullptr));
    ASSERT_TRUE(s::PumpUntil([] { return s::CountLogs("Failed receiving RPC batch index") == 1; }));
    EXPECT_EQ(s::Manager().GetViewIdAllocator().GetReceivedBatches().size(), 2u);
}

TEST_F(ManagerTest, TimeStampedAndUnknownPacketsAndAStoppedQueue)
{
    ConnectClient({1}, 1);
    // Shorter than 10 bytes: id 27 itself; longer: the byte at offset 9.
    const uint8_t shortStamp[4] = {27, 1, 2, 3};
    uint8_t longStamp[12] = {27, 0, 0, 0, 0, 0, 0, 0, 1, 201, 0, 0};
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(shortStamp), 4, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                             clientAddress, false));
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(longStamp), 12, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                             clientAddress, false));
    auto logged = [](const char* prefix) {
        return std::any_of(s::Logs().begin(), s::Logs().end(),
                           [&](const s::Logged& l) { return l.message.rfind(prefix, 0) == 0; });
    };
    ASSERT_TRUE(s::PumpUntil([&] { return logged("Unhandled message 201 from 127.0.0.1:"); }));
    EXPECT_TRUE(logged("Unhandled message 27 from 127.0.0.1:"));

    // A truncated client init is refused without effect.
    const uint8_t truncated[3] = {kClientInit, 0, 0};
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(truncated), 3, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                             clientAddress, false));
    ASSERT_TRUE(s::PumpUntil([&] { return logged("Received a truncated client init"); }));
    EXPECT_EQ(s::Manager().GetPlayers().size(), 1u);

    // Stop the queue while a packet is handled: the ones after it stay in the peer.
    s::Logs().clear();
    const uint8_t one[1] = {240}, two[1] = {241};
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(one), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(two), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    // Wait until both are queued in the manager's peer without taking them.
    for (int i = 0; i < 30000 && s::Manager().GetPeer()->GetQueuedPacketCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s::Manager().GetPeer()->GetQueuedPacketCount(), 2u);
    s::Manager().SetMessageQueueRunning(false);
    s::Manager().NetworkUpdate();
    EXPECT_EQ(s::Manager().GetPeer()->GetQueuedPacketCount(), 2u);
    s::Manager().SetMessageQueueRunning(true);
    s::Manager().NetworkUpdate();
    EXPECT_EQ(s::Manager().GetPeer()->GetQueuedPacketCount(), 0u);
    EXPECT_TRUE(logged("Unhandled message 240 from"));
    EXPECT_TRUE(logged("Unhandled message 241 from"));
}

// A player's data that claims one of the kit's own ids (as it is, or after a time stamp) is
// dropped by the kit with one warning for the peer: no disconnection, no new init, no failed
// connection, no server address taken from the client.
TEST_F(ManagerTest, APlayersDataWithTheKitsOwnIdsIsDropped)
{
    StartServer();
    NetworkManager& m = s::Manager();
    int32_t player = 0;
    PeerPtr client = JoinClient(&player, nullptr);
    ASSERT_TRUE(s::PumpUntil([&] { return m.GetPlayers().size() == 1; }));
    const size_t owners = m.GetViewIdAllocator().GetBatchOwners().size();
    s::Broadcasts().clear();
    s::Logs().clear();
    const uint8_t kitIds[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26, 28, 74};
    // The NAT results only the facilitator may send, from a client.
    const uint8_t facilitatorIds[] = {69, 71, 73};
    auto send = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(client->Send(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), HIGH_PRIORITY,
                                 RELIABLE_ORDERED, 0, serverAddress, false));
    };
    for (uint8_t id : kitIds)
    {
        send({id, 0x01, 0, 0, 0, 0, 0, 0, 0, 7});
        send({kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, id, 0x01});
    }
    for (uint8_t id : facilitatorIds)
        send({id, 0x80, 0, 0, 0, 0, 0, 0, 7});
    // A disconnection notice then a new init request, over and over: the player stays one.
    for (int i = 0; i < 200; ++i)
    {
        send({kIdDisconnectionNotification});
        send({kRequestClientInit, 0, 0, 0, 1});
    }
    send({250});
    ASSERT_TRUE(s::PumpUntil([] { return CountPrefix("Unhandled message 250 from 127.0.0.1:") == 1; }));

    EXPECT_EQ(m.GetPeerType(), kServer);
    ASSERT_EQ(m.GetPlayers().size(), 1u);
    EXPECT_EQ(m.GetPlayers()[0].playerID, player);
    EXPECT_EQ(m.GetLastPlayerID(), player);
    EXPECT_EQ(m.GetViewIdAllocator().GetBatchOwners().size(), owners);
    EXPECT_EQ(m.GetServerAddress(), UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_EQ(BroadcastTexts(), std::vector<std::string>{});
    EXPECT_EQ(CountPrefix("Dropped a message with the networking kit's own id 14 from "), 1);
    EXPECT_EQ(CountPrefix("Dropped a message with the networking kit's own id"), 1);
    // Nothing went back to the client: no init request, no second init.
    const uint8_t ping[1] = {251};
    ASSERT_TRUE(m.GetPeer()->Send(reinterpret_cast<const char*>(ping), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                  m.GetPlayers()[0].address, false));
    EXPECT_EQ(NextId(client.get()), 251);
}

// The same refused message over and over: logged once, then only counted.
TEST_F(ManagerTest, RepeatedUnknownMessagesOfAPeerAreLoggedOnceThenCounted)
{
    ConnectClient({1}, 1);
    s::Logs().clear();
    const uint8_t unknown[2] = {240, 0};
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(unknown), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                 clientAddress, false));
    const uint8_t last[1] = {241};
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(last), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress,
                             false));
    ASSERT_TRUE(s::PumpUntil([] { return CountPrefix("Unhandled message 241 from ") == 1; }));
    EXPECT_EQ(CountPrefix("Unhandled message 240 from "), 4); // the first, then at 10, 100 and 1000
    EXPECT_EQ(CountContaining(", 1000 times so far"), 1);
    EXPECT_LE(s::Logs().size(), 10u);
}

// A server that sends its init again does not add a second record of its player.
TEST_F(ManagerTest, ARepeatedClientInitKeepsOneServerRecord)
{
    ConnectClient({1}, 1);
    NetworkManager& m = s::Manager();
    ASSERT_EQ(m.GetPlayers().size(), 1u);
    BitStream init;
    init.Write(uint8_t(kClientInit));
    init.Write(int32_t(1));
    init.Write(int32_t(0));
    init.Write(int32_t(9));
    init.Write(uint32_t(50));
    init.Write(uint32_t(0));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(server->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    const uint8_t marker[1] = {241};
    ASSERT_TRUE(server->Send(reinterpret_cast<const char*>(marker), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress,
                             false));
    ASSERT_TRUE(s::PumpUntil([] { return CountPrefix("Unhandled message 241 from ") == 1; }));
    // Logged once; the repeats after it are counted (a server may send them at line rate).
    EXPECT_EQ(CountPrefix("Ignored a repeated client init from "), 1);
    EXPECT_EQ(m.GetPlayers().size(), 1u);
    EXPECT_EQ(m.GetPlayerID(), 7);
}

TEST_F(ManagerTest, QueueStoppedFromAHandlerLeavesTheRestInThePeer)
{
    StartServer();
    s::OnBroadcast() = [](const s::Broadcast& b) {
        if (b.message == "OnPlayerConnected")
            s::Manager().SetMessageQueueRunning(false);
    };
    PeerPtr client = StartPeer(1, 0);
    ASSERT_TRUE(client->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    ASSERT_EQ(NextId(client.get()), kIdConnectionAccepted);
    BitStream request;
    request.Write(uint8_t(kRequestClientInit));
    request.Write(int32_t(1));
    const uint8_t after[1] = {242};
    ASSERT_TRUE(client->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(client->Send(reinterpret_cast<const char*>(after), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    Peer* peer = s::Manager().GetPeer();
    // The new connection (17) may have been handled while the client waited; wait for the
    // request and the marker behind it (and 17 if it is still there), then one update.
    auto newConnectionHandled = [] {
        return std::any_of(s::Logs().begin(), s::Logs().end(),
                           [](const s::Logged& l) { return l.message.rfind("New connection established (", 0) == 0; });
    };
    for (int i = 0; i < 30000 && peer->GetQueuedPacketCount() < (newConnectionHandled() ? 2u : 3u); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(peer->GetQueuedPacketCount(), newConnectionHandled() ? 2u : 3u);
    s::Manager().NetworkUpdate();
    EXPECT_FALSE(s::Manager().GetMessageQueueRunning());
    EXPECT_EQ(peer->GetQueuedPacketCount(), 1u);
    EXPECT_EQ(s::Manager().GetPlayers().size(), 1u);
}

TEST_F(ManagerTest, ConnectionFailuresBroadcastTheirIds)
{
    PeerPtr locked = StartPeer(2, 2);
    locked->SetIncomingPassword("pw", 2);
    Peer* peer = s::Manager().GetPeer();
    SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(peer->Startup(2, 30, &socket, 1));
    ASSERT_TRUE(peer->Connect("127.0.0.1", locked->GetInternalID().port, "no", 2));
    ASSERT_TRUE(s::PumpUntil([] { return !s::Broadcasts().empty(); }));
    EXPECT_EQ(BroadcastTexts(), std::vector<std::string>{"OnFailedToConnect(23)"});
    EXPECT_EQ(s::CountLogs("The remote system is using a password and has refused our connection because we did "
                           "not set the correct password."),
              1);
    PeerPtr full = StartPeer(2, 0);
    ASSERT_TRUE(peer->Connect("127.0.0.1", full->GetInternalID().port, nullptr, 0));
    ASSERT_TRUE(s::PumpUntil([] { return s::Broadcasts().size() == 2; }));
    EXPECT_EQ(s::Broadcasts()[1].value, 18);
    // A peer with this manager's GUID is connected there already: 16.
    PeerPtr busy = StartPeer(4, 4);
    PeerPtr twin = StartPeer(1, 0);
    twin->SetMyGUID(peer->GetMyGUID().g);
    ASSERT_TRUE(twin->Connect("127.0.0.1", busy->GetInternalID().port, nullptr, 0));
    ASSERT_EQ(NextId(twin.get()), kIdConnectionAccepted);
    ASSERT_TRUE(peer->Connect("127.0.0.1", busy->GetInternalID().port, nullptr, 0));
    ASSERT_TRUE(s::PumpUntil([] { return s::Broadcasts().size() == 3; }));
    EXPECT_EQ(s::Broadcasts()[2].value, 16);
    // An incoming connection to a manager that is not a server is closed.
    PeerPtr intruder = StartPeer(1, 0);
    peer->SetMaximumIncomingConnections(1);
    ASSERT_TRUE(intruder->Connect("127.0.0.1", peer->GetInternalID().port, nullptr, 0));
    ASSERT_TRUE(s::PumpUntil([] { return s::CountLogs("New incoming connection but not a server.") == 1; }));
    EXPECT_EQ(NextId(intruder.get()), kIdConnectionAccepted);
    EXPECT_EQ(NextId(intruder.get()), kIdDisconnectionNotification);
}

TEST_F(ManagerTest, UnknownClientDisconnectingChangesNothing)
{
    StartServer();
    // A connection that never asked for its init leaves: not a player.
    PeerPtr stranger = StartPeer(1, 0);
    ASSERT_TRUE(stranger->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    ASSERT_EQ(NextId(stranger.get()), kIdConnectionAccepted);
    ASSERT_TRUE(s::PumpUntil([] {
        return std::any_of(s::Logs().begin(), s::Logs().end(),
                           [](const s::Logged& l) { return l.message.rfind("New connection established (", 0) == 0; });
    }));
    stranger->Shutdown(5000);
    ASSERT_TRUE(s::PumpUntil(
        [] { return s::CountLogs("A client which was not in the connected player list disconnected. ???") == 1; }));
    EXPECT_TRUE(s::Manager().GetPlayers().empty());
    EXPECT_TRUE(s::Broadcasts().empty());
}
} // namespace networkmanagertests

namespace networkmanagertests
{
double gManualTime = 0.0;
double ManualTime()
{
    return gManualTime;
}
int gStateSends = 0;
bool gStateBroadcast = false;
void CountStateSend(NetworkManager&, NetworkView&, const SystemAddress&, bool broadcast)
{
    ++gStateSends;
    gStateBroadcast = broadcast;
}

TEST_F(ManagerTest, StatesGoOutAtTheSendRateOnlyWithPlayersAndFromTheOwner)
{
    NetworkManagerHooks hooks;
    hooks.sendViewState = &CountStateSend;
    SetNetworkManagerHooks(hooks);
    NetworkManager::SetRealTimeFunction(&ManualTime);
    gStateSends = 0;
    gManualTime = 100.0;
    NetworkView& view = *receiver->QueryComponent<NetworkView>();

    // Started but without players: nothing is sent and the send time stays.
    Peer* peer = s::Manager().GetPeer();
    SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(peer->Startup(2, 30, &socket, 1));
    s::Manager().NetworkUpdate();
    EXPECT_EQ(gStateSends, 0);
    EXPECT_EQ(s::Manager().GetLastSendTime(), -1.0f);
    peer->Shutdown(0);

    ConnectClient({1}, 1);
    // A client sends only the views it owns.
    s::Manager().NetworkUpdate();
    EXPECT_EQ(gStateSends, 0);
    EXPECT_EQ(s::Manager().GetLastSendTime(), 100.0f);
    view.m_OwnerAddress = s::Manager().GetBoundAddress();
    gManualTime = 100.05; // within 1 / 15 s of the last send
    s::Manager().NetworkUpdate();
    EXPECT_EQ(gStateSends, 0);
    gManualTime = 100.1;
    s::Manager().NetworkUpdate();
    EXPECT_EQ(gStateSends, 1);
    EXPECT_FALSE(gStateBroadcast);
    // As a server every synchronising view goes out with broadcast.
    s::Manager().SetPeerType(kServer);
    gManualTime = 101.0;
    s::Manager().NetworkUpdate();
    EXPECT_EQ(gStateSends, 2);
    EXPECT_TRUE(gStateBroadcast);

    NetworkManager::SetRealTimeFunction(nullptr);
    SetNetworkManagerHooks(NetworkManagerHooks());
}

TEST_F(ManagerTest, QuitDisconnects)
{
    ConnectClient({1}, 1);
    s::Manager().ManagerStopHook();
    EXPECT_EQ(s::Broadcasts().back().message, "OnDisconnectedFromServer");
    EXPECT_EQ(s::Broadcasts().back().value, 19);
    EXPECT_FALSE(s::Manager().GetPeer()->IsActive());
    EXPECT_EQ(s::Manager().GetPeerType(), kDisconnected);
}

TEST(NetworkMessages, TheNineAreRegisteredWithTheirArgumentTypes)
{
    struct Expected
    {
        const MessageIdentifier* message;
        const char* name;
        const char* type;
    };
    const Expected expected[] = {
        {&Messages::kOnFailedToConnectToMasterServer, "OnFailedToConnectToMasterServer", "NetworkConnectionError"},
        {&Messages::kOnDisconnectedFromMasterServer, "OnDisconnectedFromMasterServer", "NetworkDisconnection"},
        {&Messages::kOnMasterServerEvent, "OnMasterServerEvent", "MasterServerEvent"},
        {&Messages::kOnServerInitialized, "OnServerInitialized", "NetworkPlayer"},
        {&Messages::kOnPlayerConnected, "OnPlayerConnected", "NetworkPlayer"},
        {&Messages::kOnConnectedToServer, "OnConnectedToServer", nullptr},
        {&Messages::kOnPlayerDisconnected, "OnPlayerDisconnected", "NetworkPlayer"},
        {&Messages::kOnDisconnectedFromServer, "OnDisconnectedFromServer", "NetworkDisconnection"},
        {&Messages::kOnFailedToConnect, "OnFailedToConnect", "NetworkConnectionError"},
    };
    for (const Expected& e : expected)
    {
        EXPECT_STREQ(e.message->messageName, e.name);
        EXPECT_EQ(e.message->options, 1);
        if (e.type == nullptr)
        {
            EXPECT_EQ(e.message->scriptParameterTypeName, nullptr);
            EXPECT_EQ(e.message->parameterType, nullptr);
        }
        else
        {
            EXPECT_STREQ(e.message->scriptParameterTypeName, e.type);
            EXPECT_EQ(e.message->parameterType, &TypeStorage::Int);
        }
    }
}

TEST(NetworkModule, FillsTheFrameAndQuitHooks)
{
    ModuleCallbacks callbacks;
    RegisterNetworkModule(callbacks);
    callbacks.initialize.Invoke<>();
    ASSERT_NE(GetCoreFrameHooks().networkManagerUpdate, nullptr);
    ASSERT_NE(GetPlayerStartupHooks().disconnectNetwork, nullptr);
    // The frame hook runs the manager's update: a queued packet is taken.
    NetworkManager& m = s::ResetManager();
    s::Logs().clear();
    PeerPtr server = StartPeer(2, 2);
    SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(m.GetPeer()->Startup(2, 30, &socket, 1));
    ASSERT_TRUE(m.GetPeer()->Connect("127.0.0.1", server->GetInternalID().port, nullptr, 0));
    for (int i = 0; i < 30000 && m.GetPeer()->GetQueuedPacketCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GetCoreFrameHooks().networkManagerUpdate();
    EXPECT_EQ(m.GetPeer()->GetQueuedPacketCount(), 0u);
    EXPECT_EQ(m.GetServerAddress(), server->GetInternalID()); // the accepted connection was handled
    GetPlayerStartupHooks().disconnectNetwork();
    EXPECT_FALSE(m.GetPeer()->IsActive());
    callbacks.cleanup.Invoke<>();
    EXPECT_EQ(GetCoreFrameHooks().networkManagerUpdate, nullptr);
    s::ResetManager();
}
} // namespace networkmanagertests

namespace networkmanagertests
{
int gScriptCalls = 0;
uint32_t gScriptBits = 0;
void CountScriptRPC(NetworkManager&, RPCParameters& call)
{
    ++gScriptCalls;
    gScriptBits = call.numberOfBitsOfData;
}

TEST_F(ManagerTest, ScriptRemoteProceduresRegisteredByNameReachTheHook)
{
    NetworkManagerHooks hooks;
    hooks.receiveRPC = &CountScriptRPC;
    SetNetworkManagerHooks(hooks);
    gScriptCalls = 0;
    ConnectClient({1}, 1);
    NetworkManager::RegisterRPCName("Hit", 0);
    BitStream args;
    args.Write(int32_t(3));
    ASSERT_TRUE(server->RPC("Hit", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false, nullptr));
    ASSERT_TRUE(s::PumpUntil([] { return gScriptCalls == 1; }));
    EXPECT_EQ(gScriptBits, 32u);
    // A name nobody registered is reported by the kit and logged.
    ASSERT_TRUE(server->RPC("Miss", &args, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false, nullptr));
    ASSERT_TRUE(s::PumpUntil([] {
        return std::any_of(s::Logs().begin(), s::Logs().end(),
                           [](const s::Logged& l) { return l.message.find("Miss") != std::string::npos; });
    }));
    SetNetworkManagerHooks(NetworkManagerHooks());
}
} // namespace networkmanagertests

namespace networkmanagertests
{
TEST_F(ManagerTest, ALostServerGivesTheLossId)
{
    ConnectClient({1}, 1);
    // The server drops the connection without a notice: the kit reports the loss.
    server->CloseConnection(clientAddress, false);
    // ENet gives a silent connection up within its 30 s maximum: wait well beyond that.
    ASSERT_TRUE(s::PumpUntil([] { return s::Manager().GetPeerType() == kDisconnected; }, 120000));
    EXPECT_EQ(s::Broadcasts().back().message, "OnDisconnectedFromServer");
    EXPECT_EQ(s::Broadcasts().back().value, 20);
    EXPECT_TRUE(s::Manager().GetPlayers().empty());
}

// Connections that finished the kit's handshake but never ask for their init hold a slot only
// for the init budget (the manager's real-time clock decides, here a manual one); players stay.
TEST_F(ManagerTest, ConnectionsThatNeverAskForTheirInitAreDroppedAfterTheBudget)
{
    NetworkManager::SetRealTimeFunction(&ManualTime);
    gManualTime = 100.0;
    StartServer();
    NetworkManager& m = s::Manager();
    // Eight, each from an address of its own (one address holds three at most); a client that
    // comes while they hold every slot waits for one (the table of each stage's attack below).
    std::vector<PeerPtr> silent;
    for (int i = 0; i < 8; ++i)
    {
        const std::string host = "127.0.0." + std::to_string(2 + i);
        silent.push_back(StartPeer(1, 0, host.c_str()));
        ASSERT_TRUE(silent.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
        ASSERT_EQ(NextId(silent.back().get()), kIdConnectionAccepted) << i;
    }
    ASSERT_TRUE(s::PumpUntil([&] { return m.GetConnectionsAwaitingInit() == 8; }));

    struct Step
    {
        double at; // seconds after the connections came
        uint16_t connections;
    };
    const Step steps[] = {{0.0, 8},
                          {NetworkManager::kDefaultInitRequestBudget - 0.01, 8},
                          {NetworkManager::kDefaultInitRequestBudget, 0},
                          {NetworkManager::kDefaultInitRequestBudget + 1000.0, 0}};
    for (const Step& step : steps)
    {
        gManualTime = 100.0 + step.at;
        m.NetworkUpdate();
        EXPECT_EQ(m.GetPeer()->NumberOfConnections(), step.connections) << step.at;
    }
    EXPECT_EQ(m.GetConnectionsAwaitingInit(), 0u);
    EXPECT_EQ(CountPrefix("Dropped the connection of 127.0.0."), 8);

    // The room is there again; a client that asks for its init in time is never dropped.
    int32_t player = 0;
    PeerPtr real = JoinClient(&player, nullptr);
    ASSERT_TRUE(s::PumpUntil([&] { return m.GetPlayers().size() == 1; }));
    EXPECT_EQ(player, 1);
    gManualTime += NetworkManager::kDefaultPlayerIdleTimeout - 1.0; // silent, but within the idle drop
    m.NetworkUpdate();
    EXPECT_EQ(m.GetPeer()->NumberOfConnections(), 1);
    EXPECT_EQ(m.GetPlayers().size(), 1u);
    NetworkManager::SetRealTimeFunction(nullptr);
}

// One address holds a bounded number of slots at every stage of its join: eight kit peers from one
// address that finish the hello (and ask for their init, the reproduction: then they were eight
// players holding every slot of an 8-slot server, and a client from elsewhere was refused with 18
// every time, with no line logged) get four slots; the rest are refused at once with one counted
// line; a real client from another address joins. Players heard from for no longer than the idle
// timeout are dropped on the server's own clock; connections that never ask leave after the init
// budget.
TEST_F(ManagerTest, OneAddressHoldsABoundedNumberOfSlotsAtEveryStage)
{
    enum Stage
    {
        kHello,       // finish the kit's hello, never ask for the init
        kInitRequest, // ask for the init once, then say nothing
    };
    struct Case
    {
        const char* what;
        Stage stage;
        double heard;     // manual seconds after the start when the real client speaks
        double advance;   // manual seconds before the update that drops them
        const char* drop; // the line each dropped one logs
    };
    const Case cases[] = {
        {"eight hellos from one address", kHello, 1.0, NetworkManager::kDefaultInitRequestBudget,
         "Dropped the connection of 127.0.0.1:"},
        {"eight init requests from one address, then silence", kInitRequest, 20.0, 31.0, "Dropped player "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RestartServerOnManualClock(100.0);
        NetworkManager& m = s::Manager();
        m.SetPlayerIdleTimeout(30.0);
        std::vector<PeerPtr> attackers;
        int accepted = 0, refused = 0;
        for (int i = 0; i < 8; ++i)
        {
            attackers.push_back(StartPeer(1, 0));
            ASSERT_TRUE(attackers.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
            const int id = NextId(attackers.back().get());
            accepted += id == kIdConnectionAccepted ? 1 : 0;
            refused += id == kIdNoFreeIncomingConnections ? 1 : 0;
            if (id == kIdConnectionAccepted && c.stage == kInitRequest)
            {
                BitStream request;
                request.Write(uint8_t(kRequestClientInit));
                request.Write(int32_t(1));
                ASSERT_TRUE(attackers.back()->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
                ASSERT_EQ(NextId(attackers.back().get()), kClientInit);
            }
        }
        // The share of an 8-slot server: a quarter, at least 3.
        const uint16_t share = Peer::DefaultConnectionsPerAddress(8);
        EXPECT_EQ(share, 3u);
        EXPECT_EQ(m.GetMaximumConnectionsPerAddress(), share);
        EXPECT_EQ(accepted, share);
        EXPECT_EQ(refused, 8 - share);
        const size_t held = c.stage == kInitRequest ? share : 0u;
        ASSERT_TRUE(s::PumpUntil([&] {
            return m.GetPlayers().size() == held && m.GetConnectionsAwaitingInit() == share - held &&
                   CountPrefix("Refused an incoming connection from 127.0.0.1: it holds as many") == 1;
        }));

        // A real client from another address joins at once and keeps talking.
        int32_t player = 0;
        PeerPtr real = JoinClient(&player, nullptr, "127.0.0.2");
        ASSERT_TRUE(s::PumpUntil([&] { return m.GetPlayers().size() == held + 1; }));
        gManualTime = 100.0 + c.heard;
        const uint8_t hello[1] = {1};
        ASSERT_TRUE(real->Send(reinterpret_cast<const char*>(hello), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                               serverAddress, false));
        ASSERT_TRUE(s::PumpUntil([&] {
            for (const PlayerRecord& p : m.GetPlayers())
                if (p.playerID == player)
                    return p.lastHeard == gManualTime;
            return false;
        }));
        gManualTime = 100.0 + c.advance;
        m.NetworkUpdate();
        // All dropped, one line: the drops of one host go through the repeat counter too.
        EXPECT_EQ(CountPrefix(c.drop), 1);
        ASSERT_EQ(m.GetPlayers().size(), 1u);
        EXPECT_EQ(m.GetPlayers()[0].playerID, player);
        EXPECT_EQ(m.GetPeer()->NumberOfConnections(), 1);
        // The refusals were one line, not one per attempt.
        EXPECT_EQ(CountPrefix("Refused an incoming connection from 127.0.0.1"), 1);
        NetworkManager::SetRealTimeFunction(nullptr);
    }
}

// The defaults keep a server open to a real client: one address holds a share of the slots that
// scales with the server (two addresses of four peers each once held every slot of an 8-slot
// server), and players that joined and fell silent are dropped after minutes (from eight
// addresses the slots are all held, and a real client gets one once they go). Nothing is set.
TEST_F(ManagerTest, DefaultsKeepAServerOpenToARealClient)
{
    struct Case
    {
        const char* what;
        int addresses;
        int peersEach;
        bool fullUntilIdle; // every slot held until the idle drop
    };
    const Case cases[] = {
        {"two addresses, four peers each", 2, 4, false},
        {"eight addresses, two peers each", 8, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RestartServerOnManualClock(100.0);
        NetworkManager& m = s::Manager();
        EXPECT_EQ(m.GetPlayerIdleTimeout(), NetworkManager::kDefaultPlayerIdleTimeout);
        EXPECT_GE(NetworkManager::kDefaultPlayerIdleTimeout, 60.0); // minutes, not seconds
        m.GetPeer()->SetIncomingHandshakeBudget(400); // a refused hello waits 300 ms, not 4.5 s
        std::vector<PeerPtr> attackers;
        int players = 0;
        for (int a = 0; a < c.addresses; ++a)
            for (int k = 0; k < c.peersEach; ++k)
            {
                const std::string host = "127.0.0." + std::to_string(20 + a);
                attackers.push_back(StartPeer(1, 0, host.c_str()));
                ASSERT_TRUE(attackers.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
                if (NextId(attackers.back().get()) != kIdConnectionAccepted)
                    continue;
                BitStream request;
                request.Write(uint8_t(kRequestClientInit));
                request.Write(int32_t(1));
                ASSERT_TRUE(attackers.back()->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
                ASSERT_EQ(NextId(attackers.back().get()), kClientInit);
                ++players;
            }
        EXPECT_EQ(players, std::min(8, c.addresses * int(Peer::DefaultConnectionsPerAddress(8))));
        if (c.fullUntilIdle)
        {
            PeerPtr early = StartPeer(1, 0, "127.0.0.60");
            ASSERT_TRUE(early->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
            EXPECT_EQ(NextId(early.get()), kIdNoFreeIncomingConnections);
            // Silent for the idle time: each is dropped, its slot given back.
            gManualTime = 100.0 + NetworkManager::kDefaultPlayerIdleTimeout;
            m.NetworkUpdate();
            EXPECT_TRUE(s::PumpUntil([&] { return m.GetPlayers().empty(); }));
        }
        int32_t player = 0;
        PeerPtr real = JoinClient(&player, nullptr, "127.0.0.50");
        ASSERT_TRUE(s::PumpUntil([&] {
            for (const PlayerRecord& p : m.GetPlayers())
                if (p.playerID == player)
                    return true;
            return false;
        }));
        NetworkManager::SetRealTimeFunction(nullptr);
    }
}

// With the kit's ping on as the manager sets it, every joined peer's kit answers the server's
// pings by itself. Those pongs say nothing of a game: peers that joined and then sent nothing of
// the game's are dropped after the idle time however many addresses hold the slots, while a real
// client that says it is there (a keep-alive within the idle time) joins and is kept.
TEST_F(ManagerTest, SilentPlayersAreDroppedThoughTheirKitAnswersPings)
{
    struct Case
    {
        uint16_t slots;
        int addresses;
        int peersEach;
    };
    const Case cases[] = {{8, 2, 2}, {8, 4, 2}, {8, 8, 2}, {32, 16, 2}};
    const double idle = NetworkManager::kDefaultPlayerIdleTimeout;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.addresses) + " addresses of " + std::to_string(c.peersEach) + " on " +
                     std::to_string(c.slots) + " slots");
        RestartServerOnManualClock(100.0, c.slots);
        NetworkManager& m = s::Manager();
        Peer* serverPeer = m.GetPeer();
        serverPeer->SetOccasionalPing(true); // as the manager sets it
        serverPeer->SetPingInterval(20);     // its rounds come within the test, not every 5 s
        serverPeer->SetIncomingHandshakeBudget(400); // a refused hello waits 300 ms, not 4.5 s
        const int share = int(Peer::DefaultConnectionsPerAddress(c.slots));
        const int expected = std::min(int(c.slots), c.addresses * std::min(c.peersEach, share));
        std::vector<PeerPtr> attackers;
        int players = 0;
        for (int k = 0; k < c.peersEach; ++k)
            for (int a = 0; a < c.addresses && players < int(c.slots); ++a)
            {
                const std::string host = "127.0.1." + std::to_string(20 + a);
                attackers.push_back(StartPeer(1, 0, host.c_str()));
                ASSERT_TRUE(attackers.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
                if (NextId(attackers.back().get()) != kIdConnectionAccepted)
                    continue;
                BitStream request;
                request.Write(uint8_t(kRequestClientInit));
                request.Write(int32_t(1));
                ASSERT_TRUE(attackers.back()->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
                ASSERT_EQ(NextId(attackers.back().get()), kClientInit);
                ++players;
            }
        ASSERT_EQ(players, expected);
        ASSERT_EQ(int(m.GetPlayers().size()), expected);

        const bool full = expected == int(c.slots);
        int32_t realID = -1;
        PeerPtr real;
        auto realIsPlayer = [&] {
            for (const PlayerRecord& p : m.GetPlayers())
                if (p.playerID == realID)
                    return true;
            return false;
        };
        auto keepAlive = [&] {
            const uint8_t alive[1] = {uint8_t(kKeepAlive)};
            ASSERT_TRUE(real->Send(reinterpret_cast<const char*>(alive), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                   serverAddress, false));
            ASSERT_TRUE(s::PumpUntil([&] {
                for (const PlayerRecord& p : m.GetPlayers())
                    if (p.playerID == realID)
                        return p.lastHeard == gManualTime;
                return false;
            }));
        };
        if (full)
        {
            PeerPtr early = StartPeer(1, 0, "127.0.0.60");
            ASSERT_TRUE(early->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
            EXPECT_EQ(NextId(early.get()), kIdNoFreeIncomingConnections);
        }
        else
        {
            real = JoinClient(&realID, nullptr, "127.0.0.50");
            ASSERT_TRUE(s::PumpUntil(realIsPlayer));
        }

        // Just within the idle time: the real client speaks, and every joined kit answers pings.
        gManualTime = 100.0 + idle - 1.0;
        if (real)
            keepAlive();
        s::Logs().clear();
        const int connections = players + (real ? 1 : 0);
        ASSERT_TRUE(s::PumpUntil([&] { return CountContaining("Received pong from") >= 3 * connections; }));

        // Past it: the silent ones go, and the slots are open again.
        gManualTime = 100.0 + idle + 1.0;
        EXPECT_TRUE(s::PumpUntil([&] { return int(m.GetPlayers().size()) == (real ? 1 : 0); }));
        if (!real)
        {
            real = JoinClient(&realID, nullptr, "127.0.0.50");
            ASSERT_TRUE(s::PumpUntil(realIsPlayer));
        }
        EXPECT_TRUE(realIsPlayer());

        // The real client is kept for as long as it says it is there.
        double heard = 0.0;
        for (const PlayerRecord& p : m.GetPlayers())
            if (p.playerID == realID)
                heard = p.lastHeard;
        for (int round = 0; round < 2; ++round)
        {
            gManualTime = heard + idle - 1.0;
            keepAlive();
            heard = gManualTime;
        }
        gManualTime = heard + idle - 0.5;
        m.NetworkUpdate();
        EXPECT_TRUE(realIsPlayer());
        NetworkManager::SetRealTimeFunction(nullptr);
    }
}

// The player with this id on the manager, or null.
const PlayerRecord* PlayerOf(int32_t id)
{
    for (const PlayerRecord& p : s::Manager().GetPlayers())
        if (p.playerID == id)
            return &p;
    return nullptr;
}

// Sends a scripted client's message (a relayed one's to the proxy) and waits until the server has
// heard that player at the manual time now.
bool SpeakAndWaitHeard(Peer* from, const SystemAddress& to, const std::vector<uint8_t>& bytes, int32_t player,
                       netkittest::TestProxy* proxy)
{
    if (!from->Send(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), HIGH_PRIORITY,
                    RELIABLE_ORDERED, 0, to, false))
        return false;
    return s::PumpUntil([&] {
        if (proxy != nullptr)
            proxy->Pump();
        const PlayerRecord* p = PlayerOf(player);
        return p != nullptr && p->lastHeard == gManualTime;
    });
}

// Players relayed by a proxy all come over the proxy's one connection, whose kit answers the
// server's pings, and the proxy passes on what their kits send it (their pongs among them, as
// inner 28). Neither says anything of a game: relayed players whose game sent nothing are dropped
// after the idle time, the proxy is told to let them go, and its slots take a real client; relayed
// players whose game speaks through the proxy (a keep-alive, a state, a time-stamped state) stay.
TEST_F(ManagerTest, SilentRelayedPlayersAreDroppedThroughTheProxyAndSpeakingOnesKept)
{
    const double idle = NetworkManager::kDefaultPlayerIdleTimeout;
    RestartServerOnManualClock(100.0, 8, 1);
    NetworkManager& m = s::Manager();
    netkittest::TestProxy proxy;
    RelayThrough(proxy, 6);
    const std::vector<uint8_t> speech[3] = {
        {kKeepAlive},
        {kProxyRelayToServer, kStateUpdate, 0, 0, 0, 4},
        {kProxyRelayToServer, kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, kStateInitial, 0, 0, 0, 4},
    };
    struct Relayed
    {
        PeerPtr peer;
        int32_t player = -1;
        int speaks = -1; // its line of `speech`, -1 silent
    };
    // Three addresses of two: the first of each speaks, the second is silent.
    std::vector<Relayed> relayed;
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 2; ++k)
        {
            Relayed r;
            int answer = 0;
            const std::string host = "127.0.2." + std::to_string(20 + a);
            r.peer = JoinThroughProxy(proxy, host.c_str(), &answer, &r.player);
            ASSERT_EQ(answer, kIdConnectionAccepted);
            r.speaks = k == 0 ? a : -1;
            relayed.push_back(std::move(r));
        }
    ASSERT_EQ(m.GetPlayers().size(), 6u);
    std::vector<SystemAddress> silent;
    for (const Relayed& r : relayed)
    {
        const PlayerRecord* p = PlayerOf(r.player);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->relayed);
        if (r.speaks < 0)
            silent.push_back(p->address);
    }
    int answer = 0;
    int32_t realID = -1;
    PeerPtr early = JoinThroughProxy(proxy, "127.0.2.60", &answer, &realID);
    EXPECT_EQ(answer, kIdNoFreeIncomingConnections) << "the proxy's slots are held";

    // Just within the idle time the speaking ones speak, and every kit answers pings: the server's
    // pongs from the proxy, the proxy's from the server and every relayed client (passed on).
    gManualTime = 100.0 + idle - 1.0;
    for (const Relayed& r : relayed)
        if (r.speaks >= 0)
        {
            SCOPED_TRACE(r.speaks);
            EXPECT_TRUE(SpeakAndWaitHeard(r.peer.get(), proxy.GetAddress(), speech[r.speaks], r.player, &proxy));
        }
    s::Logs().clear();
    const int proxyPongs = proxy.CountReceived(kIdPong);
    ASSERT_TRUE(s::PumpUntil([&] {
        proxy.Pump();
        return CountContaining("Received pong from") >= 3 && proxy.CountReceived(kIdPong) >= proxyPongs + 3 * 7;
    }));

    // Past it: the silent ones go, each through the proxy, and its slots take a real client.
    gManualTime = 100.0 + idle + 1.0;
    ASSERT_TRUE(s::PumpUntil([&] {
        proxy.Pump();
        return m.GetPlayers().size() == 3u && proxy.serverDrops.size() == 3u;
    }));
    std::vector<SystemAddress> dropped = proxy.serverDrops;
    auto byKey = [](const SystemAddress& x, const SystemAddress& y) {
        return std::make_pair(x.binaryAddress, x.port) < std::make_pair(y.binaryAddress, y.port);
    };
    std::sort(dropped.begin(), dropped.end(), byKey);
    std::sort(silent.begin(), silent.end(), byKey);
    EXPECT_EQ(dropped, silent);
    EXPECT_EQ(CountPrefix("Dropped player "), 3);
    for (const Relayed& r : relayed)
        EXPECT_EQ(PlayerOf(r.player) != nullptr, r.speaks >= 0) << r.player;
    PeerPtr real = JoinThroughProxy(proxy, "127.0.2.60", &answer, &realID);
    ASSERT_EQ(answer, kIdConnectionAccepted);
    ASSERT_NE(PlayerOf(realID), nullptr);

    // Those that speak are kept for as long as they do (the relayed ones last spoke before it).
    double heard = 100.0 + idle - 1.0;
    for (int round = 0; round < 2; ++round)
    {
        gManualTime = heard + idle - 1.0;
        EXPECT_TRUE(SpeakAndWaitHeard(real.get(), proxy.GetAddress(), speech[0], realID, &proxy));
        for (const Relayed& r : relayed)
            if (r.speaks >= 0)
            {
                EXPECT_TRUE(SpeakAndWaitHeard(r.peer.get(), proxy.GetAddress(), speech[r.speaks], r.player, &proxy));
            }
        heard = gManualTime;
    }
    gManualTime = heard + idle - 0.5;
    m.NetworkUpdate();
    EXPECT_EQ(m.GetPlayers().size(), 4u);
    EXPECT_NE(PlayerOf(realID), nullptr);
    EXPECT_EQ(CountContaining("Unhandled relayed message 137"), 0) << "a keep-alive is taken quietly";
    NetworkManager::SetRealTimeFunction(nullptr);
}

// Direct and relayed peers of 2, 4 and 8 addresses fill the server's slots and the proxy's, the
// kits of all answering pings: silent, all are dropped after the idle time (the relayed ones
// through the proxy), and a real client of either kind joins and is kept while it speaks.
TEST_F(ManagerTest, DirectAndRelayedSilentPlayersFillingTheSlotsAreShed)
{
    struct Case
    {
        uint16_t slots; // the server's, and the proxy's for clients
        int addresses;
    };
    const Case cases[] = {{4, 2}, {8, 4}, {8, 8}};
    const double idle = NetworkManager::kDefaultPlayerIdleTimeout;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.addresses) + " addresses on " + std::to_string(c.slots) + " slots");
        RestartServerOnManualClock(100.0, c.slots, 1);
        NetworkManager& m = s::Manager();
        netkittest::TestProxy proxy;
        RelayThrough(proxy, c.slots);
        std::vector<PeerPtr> attackers;
        int direct = 0, relayed = 0;
        for (int k = 0; k < 2; ++k)
            for (int a = 0; a < c.addresses; ++a)
            {
                if (direct < c.slots)
                {
                    const std::string host = "127.0.1." + std::to_string(20 + a);
                    attackers.push_back(StartPeer(1, 0, host.c_str()));
                    ASSERT_TRUE(attackers.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
                    ASSERT_EQ(NextId(attackers.back().get(), nullptr, &proxy), kIdConnectionAccepted);
                    BitStream request;
                    request.Write(uint8_t(kRequestClientInit));
                    request.Write(int32_t(1));
                    ASSERT_TRUE(
                        attackers.back()->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
                    ASSERT_EQ(NextId(attackers.back().get(), nullptr, &proxy), kClientInit);
                    ++direct;
                }
                if (relayed < c.slots)
                {
                    const std::string host = "127.0.2." + std::to_string(20 + a);
                    int answer = 0;
                    int32_t id = -1;
                    attackers.push_back(JoinThroughProxy(proxy, host.c_str(), &answer, &id));
                    ASSERT_EQ(answer, kIdConnectionAccepted);
                    ++relayed;
                }
            }
        ASSERT_EQ(direct, c.slots);
        ASSERT_EQ(relayed, c.slots);
        ASSERT_EQ(int(m.GetPlayers().size()), 2 * c.slots);
        int answer = 0;
        int32_t relayedID = -1, directID = -1;
        {
            PeerPtr early = StartPeer(1, 0, "127.0.0.60");
            ASSERT_TRUE(early->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
            EXPECT_EQ(NextId(early.get(), nullptr, &proxy), kIdNoFreeIncomingConnections);
            PeerPtr earlyRelayed = JoinThroughProxy(proxy, "127.0.2.60", &answer, &relayedID);
            EXPECT_EQ(answer, kIdNoFreeIncomingConnections);
        }

        gManualTime = 100.0 + idle - 1.0;
        s::Logs().clear();
        const int proxyPongs = proxy.CountReceived(kIdPong);
        ASSERT_TRUE(s::PumpUntil([&] {
            proxy.Pump();
            return CountContaining("Received pong from") >= 3 * (c.slots + 1) &&
                   proxy.CountReceived(kIdPong) >= proxyPongs + 3 * (c.slots + 1);
        }));

        gManualTime = 100.0 + idle + 1.0;
        ASSERT_TRUE(s::PumpUntil([&] {
            proxy.Pump();
            return m.GetPlayers().empty() && int(proxy.serverDrops.size()) == c.slots;
        }));
        PeerPtr realRelayed = JoinThroughProxy(proxy, "127.0.2.60", &answer, &relayedID);
        ASSERT_EQ(answer, kIdConnectionAccepted);
        PeerPtr realDirect = JoinClient(&directID, nullptr, "127.0.0.50");
        ASSERT_TRUE(s::PumpUntil([&] { return PlayerOf(directID) != nullptr && PlayerOf(relayedID) != nullptr; }));

        double heard = gManualTime;
        const std::vector<uint8_t> alive = {kKeepAlive};
        for (int round = 0; round < 2; ++round)
        {
            gManualTime = heard + idle - 1.0;
            EXPECT_TRUE(SpeakAndWaitHeard(realRelayed.get(), proxy.GetAddress(), alive, relayedID, &proxy));
            EXPECT_TRUE(SpeakAndWaitHeard(realDirect.get(), serverAddress, alive, directID, &proxy));
            heard = gManualTime;
        }
        gManualTime = heard + idle - 0.5;
        m.NetworkUpdate();
        EXPECT_EQ(m.GetPlayers().size(), 2u);
        NetworkManager::SetRealTimeFunction(nullptr);
    }
}

// A client of this manager says it is there every kKeepAliveInterval, so a player that has
// nothing else to send is never taken for an idle one; the server takes the keep-alive quietly.
TEST_F(ManagerTest, AClientSendsKeepAlivesThatTheServerTakesQuietly)
{
    NetworkManager::SetRealTimeFunction(&ManualTime);
    gManualTime = 100.0;
    ConnectClient({}, 0);
    NetworkManager& m = s::Manager();
    m.NetworkUpdate(); // the first look starts the interval
    gManualTime = 100.0 + NetworkManager::kKeepAliveInterval;
    m.NetworkUpdate();
    ASSERT_EQ(NextId(server.get()), int(kKeepAlive));
    static_assert(NetworkManager::kKeepAliveInterval * 4 <= NetworkManager::kDefaultPlayerIdleTimeout,
                  "several keep-alives within the idle time");
    NetworkManager::SetRealTimeFunction(nullptr);

    // The server side: a keep-alive counts as heard and logs nothing.
    s::ResetManager();
    s::Manager().GetPeer()->SetOccasionalPing(false);
    s::Logs().clear();
    NetworkManager::SetRealTimeFunction(&ManualTime);
    gManualTime = 500.0;
    StartServer();
    NetworkManager& host = s::Manager();
    int32_t player = 0;
    PeerPtr client = JoinClient(&player, nullptr);
    ASSERT_TRUE(s::PumpUntil([&] { return host.GetPlayers().size() == 1u; }));
    gManualTime = 500.0 + NetworkManager::kDefaultPlayerIdleTimeout - 1.0;
    const uint8_t alive[1] = {uint8_t(kKeepAlive)};
    ASSERT_TRUE(client->Send(reinterpret_cast<const char*>(alive), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress,
                             false));
    ASSERT_TRUE(s::PumpUntil([&] { return host.GetPlayers()[0].lastHeard == gManualTime; }));
    gManualTime = 500.0 + NetworkManager::kDefaultPlayerIdleTimeout + 1.0;
    host.NetworkUpdate();
    EXPECT_EQ(host.GetPlayers().size(), 1u) << "heard within the idle time";
    EXPECT_EQ(CountContaining("Unhandled message"), 0);
    NetworkManager::SetRealTimeFunction(nullptr);
}

// While every slot is held by connections that never ask for their init (from eight addresses),
// a client's hello waits for a slot instead of being refused at once: it joins as soon as the init
// budget lets them go. When the slots are held by players, it is refused with 18 once its wait
// is over.
TEST_F(ManagerTest, AHelloWaitsForASlotHeldByAConnectionThatNeverJoins)
{
    for (bool players : {false, true})
    {
        SCOPED_TRACE(players ? "held by players" : "held by connections that never ask");
        s::ResetManager();
        s::Manager().GetPeer()->SetOccasionalPing(false);
        s::Logs().clear();
        NetworkManager::SetRealTimeFunction(&ManualTime);
        gManualTime = 100.0;
        StartServer();
        NetworkManager& m = s::Manager();
        m.GetPeer()->SetIncomingHandshakeBudget(players ? 400 : 600000);
        std::vector<PeerPtr> holders;
        for (int i = 0; i < 8; ++i)
        {
            const std::string host = "127.0.0." + std::to_string(10 + i);
            if (players)
            {
                int32_t id = 0;
                holders.push_back(JoinClient(&id, nullptr, host.c_str()));
                continue;
            }
            holders.push_back(StartPeer(1, 0, host.c_str()));
            ASSERT_TRUE(holders.back()->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
            ASSERT_EQ(NextId(holders.back().get()), kIdConnectionAccepted);
        }
        PeerPtr real = StartPeer(1, 0, "127.0.0.50");
        ASSERT_TRUE(real->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
        if (players)
        {
            EXPECT_EQ(NextId(real.get()), kIdNoFreeIncomingConnections);
            EXPECT_TRUE(s::PumpUntil([] { return CountPrefix("Refused an incoming connection from 127.0.0.50: every connection is taken") == 1; }));
            NetworkManager::SetRealTimeFunction(nullptr);
            continue;
        }
        ASSERT_TRUE(s::PumpUntil([&] { return m.GetPeer()->GetWaitingHelloCount() == 1; }));
        gManualTime = 100.0 + NetworkManager::kDefaultInitRequestBudget;
        m.NetworkUpdate();
        EXPECT_EQ(NextId(real.get()), kIdConnectionAccepted);
        EXPECT_EQ(m.GetPeer()->GetWaitingHelloCount(), 0u);
        NetworkManager::SetRealTimeFunction(nullptr);
    }
}

// Every line a remote system's message can cause is counted per system: 100 copies give the
// first line and the counts at 10 and 100, whatever the message.
TEST_F(ManagerTest, EveryLineAPeerCausesIsLoggedOnceThenCounted)
{
    SetNetworkManagerHooks(GetNetworkTrafficHooks());
    StartServer();
    NetworkManager& m = s::Manager();
    m.SetInitRequestBudget(1e9);
    NetworkManager::RegisterRPCName("Marker", 0);
    int32_t playerID = 0;
    PeerPtr player = JoinClient(&playerID, nullptr);
    PeerPtr stranger = StartPeer(1, 0);
    ASSERT_TRUE(stranger->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    ASSERT_EQ(NextId(stranger.get()), kIdConnectionAccepted);
    ASSERT_TRUE(s::PumpUntil([&] { return m.GetConnectionsAwaitingInit() == 1; }));

    NetworkViewID missing;
    missing.m_ID = 4321;
    BitStream missingView;
    WriteViewID(missing, missingView);
    BitStream rpcToMissingView;
    WriteViewID(missing, rpcToMissingView);
    uint8_t mode = 0;
    rpcToMissingView.WriteBits(&mode, 3);
    BitStream noArguments;

    enum Kind
    {
        kBytes,
        kRpc
    };
    struct Case
    {
        const char* line; // the start of the logged line
        bool fromPlayer;
        Kind kind;
        std::vector<uint8_t> bytes; // kBytes: the message
        const char* rpc;            // kRpc: the name and its arguments
        const BitStream* arguments;
    };
    auto stateUpdate = [&] {
        std::vector<uint8_t> out{uint8_t(kStateUpdate)};
        BitStream id;
        WriteViewID(missing, id);
        out.insert(out.end(), id.GetData(), id.GetData() + id.GetNumberOfBytesUsed());
        return out;
    };
    const Case cases[] = {
        {"Client init requested again by 127.0.0.1:", true, kBytes, {kRequestClientInit, 0, 0, 0, 1}, nullptr, nullptr},
        {"Ignored a client init from 127.0.0.1:", true, kBytes, {kClientInit, 0, 0, 0, 1}, nullptr, nullptr},
        {"Ignored proxy message 135 from ", true, kBytes, {kProxyRelayed, 1, 2, 3}, nullptr, nullptr},
        {"Ignored proxy message 136 from ", true, kBytes, {kProxyServerInit, 1}, nullptr, nullptr},
        {"Unhandled message 240 from ", true, kBytes, {240}, nullptr, nullptr},
        {"Ignored NAT punch-through message 69 from ", true, kBytes, {69}, nullptr, nullptr},
        {"Ignored a remove RPCs command from ", false, kBytes, {kRemoveBufferedRpcs, 0}, nullptr, nullptr},
        {"Received state update for view id'", true, kBytes, stateUpdate(), nullptr, nullptr},
        {"Remote procedure call Nope is not registered", true, kRpc, {}, "Nope", &noArguments},
        {"Failed to send RPC batch to because he is not in the player list!", false, kRpc, {},
         "__RPCRequestViewIDBatch", &noArguments},
        {"Ignored Network.Destroy from ", false, kRpc, {}, "__RPCNetworkDestroy", &missingView},
        {"Couldn't perform remote Network.Destroy", true, kRpc, {}, "__RPCNetworkDestroy", &missingView},
        {"Could't invoke RPC function 'Marker'", true, kRpc, {}, "Marker", &rpcToMissingView},
        {"Failed to read the header of RPC 'Marker'", true, kRpc, {}, "Marker", &noArguments},
    };
    uint8_t marker = 240;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        Peer* from = c.fromPlayer ? player.get() : stranger.get();
        for (int i = 0; i < 100; ++i)
        {
            if (c.kind == kBytes)
                ASSERT_TRUE(from->Send(reinterpret_cast<const char*>(c.bytes.data()), uint32_t(c.bytes.size()),
                                       HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
            else
                ASSERT_TRUE(
                    from->RPC(c.rpc, c.arguments, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr));
        }
        // A marker of its own after the copies, on the same ordered channel: once it is logged,
        // every copy was read.
        ++marker;
        ASSERT_TRUE(from->Send(reinterpret_cast<const char*>(&marker), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                               serverAddress, false));
        const std::string markerLine = "Unhandled message " + std::to_string(marker) + " from ";
        ASSERT_TRUE(s::PumpUntil([&] { return CountPrefix(markerLine) == 1; }));
        EXPECT_EQ(CountPrefix(c.line), 3);
        EXPECT_EQ(CountContaining(", 10 times so far"), 1);
        EXPECT_EQ(CountContaining(", 100 times so far"), 1);
        s::Logs().clear();
    }
    EXPECT_EQ(m.GetPlayers().size(), 1u);
    SetNetworkManagerHooks(NetworkManagerHooks());
}
} // namespace networkmanagertests
