// The manager against loopback stand-ins of its outside servers: the master server, the
// facilitator, the proxy and the connection tester, each a kit peer on 127.0.0.1 with a port
// the system chose. Wall-clock seconds come from a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "engine/network/ConnectionTester.h"
#include "engine/network/MasterServerInterface.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkServiceHosts.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkTestSupport.h"
#include "tests/support/netkit/TestNetkitServers.h"

namespace outsideservertests
{
namespace s = networktestsupport;
using namespace netkit;
using netkittest::TestConnectionTester;
using netkittest::TestFacilitator;
using netkittest::TestMasterServer;
using netkittest::TestProxy;
using netkittest::TestServer;

double gNow = 1000.0;
double VirtualClock()
{
    return gNow;
}
void FixedAddresses(std::vector<core::string>& out)
{
    out.push_back("127.0.0.2");
    out.push_back("127.0.0.3");
}

std::string Text(const SystemAddress& a, bool port = true)
{
    char text[32];
    a.ToString(port, text);
    return text;
}
std::string Text(const PeerGUID& g)
{
    char text[32];
    g.ToString(text);
    return text;
}

int CountBroadcasts(const std::string& name, int64_t value)
{
    int n = 0;
    for (const s::Broadcast& b : s::Broadcasts())
        n += b.message == name && b.value == value;
    return n;
}

class OutsideServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        SetNetworkManagerHooks(GetNetworkTrafficHooks());
        s::Manager().GetPeer()->SetOccasionalPing(false);
        s::Manager().SetDebugLevel(2);
        s::Manager().SetSendRate(1e-6f);
        s::Logs().clear();
        s::Broadcasts().clear();
        gNow = 1000.0;
        NetworkManager::SetWallClockFunction(&VirtualClock);
        MasterServerInterface::SetLocalAddressFunction(&FixedAddresses);
        made.push_back(s::MakeReceiver());
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const s::Logged& l : s::Logs())
                std::printf("log: %s\n", l.message.c_str());
        if (master != nullptr)
        {
            SetManagerPtr(kMasterServerInterfaceSlot, nullptr);
            DeleteObject(master);
            master = nullptr;
        }
        for (GameObject* go : made)
            s::DestroyObject(go);
        made.clear();
        s::ResetManager();
        SetNetworkManagerHooks(NetworkManagerHooks());
        NetworkManager::SetWallClockFunction(nullptr);
        MasterServerInterface::SetLocalAddressFunction(nullptr);
        SetPingHooks(PingHooks());
    }
    MasterServerInterface& MakeMaster(const SystemAddress& address)
    {
        master = static_cast<MasterServerInterface*>(
            Object::Produce(&TypeStorage::MasterServerInterface, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kMasterServerInterfaceSlot, master);
        master->SetMasterServerAddress(address);
        return *master;
    }
    void StartManager(PeerRole role, uint16_t incoming = 8)
    {
        Peer* peer = s::Manager().GetPeer();
        SocketDescriptor socket(0, "127.0.0.1");
        ASSERT_TRUE(peer->Startup(8, 10, &socket, 1));
        peer->SetMaximumIncomingConnections(incoming);
        s::Manager().SetPeerType(role);
        bound = peer->GetInternalID();
    }
    // Updates the manager, the master server client and every server until the predicate holds.
    bool Pump(std::vector<TestServer*> servers, const std::function<bool()>& done)
    {
        return s::PumpUntil([&] {
            if (master != nullptr)
                master->NetworkUpdate();
            for (TestServer* server : servers)
                server->Pump();
            return done();
        });
    }
    static void Connect(Peer* peer, const SystemAddress& to)
    {
        ASSERT_TRUE(peer->Connect("127.0.0.1", to.port, nullptr, 0));
    }
    static s::PeerPtr StartPeer(const char* host = "127.0.0.1")
    {
        s::PeerPtr peer(Peer::GetInstance());
        SocketDescriptor socket(0, host);
        EXPECT_TRUE(peer->Startup(4, 10, &socket, 1));
        peer->SetMaximumIncomingConnections(4);
        peer->SetOccasionalPing(false);
        return peer;
    }
    // Takes packets from a scripted peer until one with this id arrives (its bytes).
    std::vector<uint8_t> WaitFor(Peer* peer, int id, std::vector<TestServer*> servers, SystemAddress* from = nullptr)
    {
        std::vector<uint8_t> got;
        Pump(servers, [&] {
            while (Packet* p = peer->ReceiveIgnoreRPC())
            {
                bool match = p->length != 0 && p->data[0] == id;
                if (match)
                {
                    got.assign(p->data, p->data + p->length);
                    if (from != nullptr)
                        *from = p->systemAddress;
                }
                peer->DeallocatePacket(p);
                if (match)
                    return true;
            }
            return false;
        });
        return got;
    }
    static Packet MakePacket(std::vector<uint8_t>& bytes, const SystemAddress& from)
    {
        Packet p;
        p.data = bytes.data();
        p.length = uint32_t(bytes.size());
        p.bitSize = p.length * 8u;
        p.systemAddress = from;
        return p;
    }

    MasterServerInterface* master = nullptr;
    std::vector<GameObject*> made;
    SystemAddress bound;
};

// ---- master server ----

TEST_F(OutsideServerTest, AHostRegistersAndAQueryListsItWithItsAddressesPortAndGuid)
{
    TestMasterServer server;
    ASSERT_TRUE(server.Start());
    StartManager(kServer);
    s::Manager().SetMaxConnections(4);
    MasterServerInterface& m = MakeMaster(server.GetAddress());

    m.RegisterHost("shooter", "Arena", "come in");
    EXPECT_TRUE(m.GetRegistrationPending());
    ASSERT_TRUE(Pump({&server}, [&] { return server.updates == 1 && m.GetRowId() != -1; }));
    EXPECT_TRUE(m.GetRegistered());
    EXPECT_FALSE(m.GetRegistrationPending());
    EXPECT_EQ(CountBroadcasts("OnMasterServerEvent", 3), 1);
    EXPECT_EQ(server.lastTag[0], 2);
    EXPECT_EQ(server.lastTag[1], 0);
    EXPECT_EQ(server.lastTag[2], 0);
    const TestMasterServer::Row& row = server.tables["shooter"].rows.at(0);
    EXPECT_EQ(m.GetRowId(), int32_t(row.rowId));
    // Not dedicated: the server counts as a player and as a slot.
    EXPECT_EQ(row.cells.at("Connected players").number, 1.0);
    EXPECT_EQ(row.cells.at("Player limit").number, 5.0);
    EXPECT_EQ(row.cells.at("Port").number, double(bound.port));
    EXPECT_EQ(row.cells.at("NAT").number, 0.0);
    EXPECT_EQ(row.cells.at("IP address").bytes.size(), 32u);
    EXPECT_EQ(s::CountLogs("Sent host registration to master server, registering a non-NAT assisted game as\n "
                           "\"Arena\", 1, 5, not password protected, \"come in\""),
              1);

    // A text from the master server reaches the log through the manager's peer.
    server.SendText(row.owner, "maintenance at noon");
    ASSERT_TRUE(Pump({&server}, [&] { return s::CountLogs("Message from master server: maintenance at noon") == 1; }));

    m.QueryHostList("shooter");
    EXPECT_TRUE(m.GetQueryPending());
    ASSERT_TRUE(Pump({&server}, [&] { return CountBroadcasts("OnMasterServerEvent", 4) == 1; }));
    ASSERT_EQ(m.GetHostList().size(), 1u);
    const HostData& host = m.GetHostList()[0];
    EXPECT_STREQ(host.gameType.c_str(), "shooter");
    EXPECT_STREQ(host.gameName.c_str(), "Arena");
    EXPECT_STREQ(host.comment.c_str(), "come in");
    ASSERT_EQ(host.addresses.size(), 2u);
    EXPECT_STREQ(host.addresses[0].c_str(), "127.0.0.2");
    EXPECT_STREQ(host.addresses[1].c_str(), "127.0.0.3");
    EXPECT_EQ(host.port, int32_t(bound.port));
    EXPECT_EQ(host.connectedPlayers, 1);
    EXPECT_EQ(host.playerLimit, 5);
    EXPECT_FALSE(host.passwordProtected);
    EXPECT_STREQ(host.guid.c_str(), Text(s::Manager().GetPeer()->GetMyGUID()).c_str());
    // The query came from the client's own query peer, not the manager's.
    EXPECT_NE(server.lastSender, row.owner);

    // Disconnect removes the row (of the last type queried, which is the registered one here).
    s::Manager().Disconnect(100, true);
    ASSERT_TRUE(Pump({&server}, [&] { return server.removals == 1; }));
    EXPECT_TRUE(server.tables["shooter"].rows.empty());
    EXPECT_EQ(m.GetRowId(), -1);
    EXPECT_FALSE(m.GetRegistered());

    // An unknown game type and a table behind a password.
    server.tables["locked"].password = "secret";
    m.QueryHostList("racing");
    ASSERT_TRUE(Pump({&server}, [&] { return s::CountLogs("Unkown game type") == 1; }));
    m.QueryHostList("locked");
    ASSERT_TRUE(Pump({&server}, [&] { return s::CountLogs("Incorrect master server password") == 1; }));
}

TEST_F(OutsideServerTest, RegistrationWithinTwoSecondsIsIgnoredAndUpdatesGoOnlyOnChange)
{
    TestMasterServer server;
    ASSERT_TRUE(server.Start());
    StartManager(kServer);
    MasterServerInterface& m = MakeMaster(server.GetAddress());
    m.RegisterHost("shooter", "Arena", "");
    ASSERT_TRUE(Pump({&server}, [&] { return server.updates == 1 && m.GetRowId() != -1; }));
    double first = m.GetLastUpdateTime();

    gNow += 1.5;
    m.RegisterHost("shooter", "Arena", "");
    EXPECT_EQ(m.GetLastUpdateTime(), first);
    // The same values, two and a half seconds after: sent even though nothing changed. Were the
    // ignored one sent, it would have arrived before this one on the ordered channel.
    gNow += 1.0;
    m.RegisterHost("shooter", "Arena", "");
    ASSERT_TRUE(Pump({&server}, [&] { return server.updates >= 2; }));
    EXPECT_EQ(server.updates, 2);

    // The periodic update: past the interval with unchanged values nothing is sent; a changed
    // player limit is sent with the row id (the server keeps one row).
    gNow += 11.0;
    m.NetworkUpdate();
    EXPECT_EQ(m.GetLastUpdateTime(), first + 2.5);
    s::Manager().SetMaxConnections(7);
    m.NetworkUpdate();
    ASSERT_TRUE(Pump({&server}, [&] { return server.updates == 3; }));
    ASSERT_EQ(server.tables["shooter"].rows.size(), 1u);
    EXPECT_EQ(server.tables["shooter"].rows[0].cells.at("Player limit").number, 8.0);
    EXPECT_EQ(s::CountLogs("Sent host update to master server with identifier " + std::to_string(m.GetRowId())), 1);

    // A one-character game name never updates periodically.
    m.UnregisterHost();
    gNow += 30.0;
    m.RegisterHost("shooter", "A", "");
    ASSERT_TRUE(Pump({&server}, [&] { return server.updates == 4; }));
    s::Manager().SetMaxConnections(9);
    gNow += 30.0;
    double last = m.GetLastUpdateTime();
    m.NetworkUpdate();
    EXPECT_EQ(m.GetLastUpdateTime(), last);
}

TEST_F(OutsideServerTest, RegistrationErrorsAreReported)
{
    SystemAddress nobody;
    nobody.SetBinaryAddress("127.0.0.1");
    nobody.port = 1;
    MasterServerInterface& m = MakeMaster(nobody);
    struct Case
    {
        const char* type;
        const char* name;
        const char* error;
        int event;
    } cases[] = {
        {"", "x", "Empty game type given during host registration, aborting", 0},
        {"t", "", "Empty game name given during host registration, aborting", 1},
        {"t", "x", "It's not possible to register a host until it is running.", 2},
    };
    for (const Case& c : cases)
    {
        m.RegisterHost(c.type, c.name, "");
        EXPECT_EQ(s::CountLogs(c.error), 1) << c.error;
        EXPECT_EQ(CountBroadcasts("OnMasterServerEvent", c.event), 1) << c.error;
    }
    m.QueryHostList("");
    EXPECT_EQ(s::CountLogs("Empty game type given in QueryHostList(), aborting query."), 1);

    // A dedicated server counts neither itself as a player nor its slot.
    s::Manager().SetMaxConnections(6);
    m.SetDedicated(true);
    EXPECT_TRUE(m.BuildRowCells());
    EXPECT_EQ(m.GetRowCells()[2].value.number, 0.0);
    EXPECT_EQ(m.GetRowCells()[3].value.number, 6.0);
    EXPECT_EQ(m.GetRowCells()[6].value.number, 0.0); // the peer is not running
    EXPECT_STREQ(m.GetRowCells()[5].name, "IP address");
    EXPECT_EQ(m.GetRowCells()[5].value.bytes.size(), 32u);
    EXPECT_FALSE(m.BuildRowCells()); // nothing changed

    // The quit puts every setting back.
    m.SetUpdateInterval(3);
    m.ManagerStopHook();
    EXPECT_EQ(m.GetUpdateInterval(), 10);
    EXPECT_FALSE(m.GetDedicated());
    EXPECT_EQ(m.GetMasterServerAddress().binaryAddress, 0u);
    EXPECT_EQ(m.GetMasterServerAddress().port, 23466);
    EXPECT_EQ(m.GetRowId(), -1);
    EXPECT_TRUE(m.GetHostList().empty());
}

netkit::database::Table::Row GoodRow(const char* name)
{
    netkit::database::Table::Row row;
    row.cells.resize(13);
    row.cells[4].Set(1.0);
    row.cells[5].Set(name);
    row.cells[6].Set(3.9);
    row.cells[7].Set(8.0);
    row.cells[8].Set(1.0);
    char block[32] = {};
    std::strcpy(block, "127.0.0.9");
    row.cells[9].Set(block, 16);
    row.cells[10].Set(4321.0);
    row.cells[11].Set("note");
    row.cells[12].Set("12345");
    return row;
}

TEST_F(OutsideServerTest, HostListRowsAreCheckedCellByCell)
{
    // Nothing listens there: the query only sets the type the entries are given.
    SystemAddress nobody;
    nobody.SetBinaryAddress("127.0.0.1");
    nobody.port = 1;
    MasterServerInterface& m = MakeMaster(nobody);
    m.QueryHostList("t");
    struct Case
    {
        const char* what;
        std::function<void(netkit::database::Table::Row&)> change;
        bool listed;
        std::vector<std::string> addresses;
        const char* error;
    };
    const char* malformed = "Received malformed data in the host list from the master server\n";
    std::vector<Case> cases = {
        {"good", [](auto&) {}, true, {"127.0.0.9"}, nullptr},
        {"no GUID cell", [](auto& r) { r.cells.resize(12); }, false, {}, malformed},
        {"game name a number", [](auto& r) { r.cells[5].Set(5.0); }, false, {}, malformed},
        {"port a text", [](auto& r) { r.cells[10].Set("4321"); }, false, {}, malformed},
        {"port zero", [](auto& r) { r.cells[10].Set(0.0); }, false, {}, malformed},
        {"empty IP block", [](auto& r) { r.cells[9].Set("", 0); }, false, {}, malformed},
        {"IP block a text", [](auto& r) { r.cells[9].Set("127.0.0.9"); }, false, {}, malformed},
        {"40-byte IP block", [](auto& r) { std::string b(40, '1'); r.cells[9].Set(b.data(), 40); }, true, {},
         "Malformed data inside IP information packet. Size was 40.000000"},
        {"slot without a zero, then an empty slot",
         [](auto& r) {
             std::string b(48, '\0');
             std::memcpy(&b[0], "1234567890123456", 16);
             std::memcpy(&b[32], "127.0.0.4", 9);
             r.cells[9].Set(b.data(), 48);
         },
         true, {"1234567890123456"}, nullptr},
        {"no comment", [](auto& r) { r.cells[11].Clear(); }, true, {"127.0.0.9"}, nullptr},
    };
    uint16_t port = 30000;
    for (const Case& c : cases)
    {
        s::Logs().clear();
        s::Broadcasts().clear();
        // Each case from a sender of its own: a sender's repeated line is only counted.
        SystemAddress from;
        from.port = ++port;
        netkit::database::Table table;
        table.rows.push_back(GoodRow("first"));
        table.rows.push_back(GoodRow("second"));
        c.change(table.rows[1]);
        BitStream out;
        out.Write(uint8_t(kIdDatabaseQueryReply));
        table.Serialize(out);
        std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
        Packet p = MakePacket(bytes, from);
        m.HandleMasterServerPacket(p);
        EXPECT_EQ(CountBroadcasts("OnMasterServerEvent", 4), 1) << c.what;
        ASSERT_EQ(m.GetHostList().size(), c.listed ? 2u : 1u) << c.what;
        EXPECT_STREQ(m.GetHostList()[0].gameName.c_str(), "first");
        if (c.error != nullptr)
        {
            EXPECT_EQ(s::CountLogs(c.error), 1) << c.what;
        }
        if (!c.listed)
            continue;
        const HostData& h = m.GetHostList()[1];
        ASSERT_EQ(h.addresses.size(), c.addresses.size()) << c.what;
        for (size_t i = 0; i < h.addresses.size(); ++i)
            EXPECT_STREQ(h.addresses[i].c_str(), c.addresses[i].c_str()) << c.what;
        EXPECT_STREQ(h.gameType.c_str(), "t");
        EXPECT_EQ(h.connectedPlayers, 3); // truncated
        EXPECT_EQ(h.port, 4321);
        EXPECT_TRUE(h.passwordProtected);
        EXPECT_STREQ(h.guid.c_str(), "12345");
    }
    // A table that cannot be read empties the list and still reports.
    s::Broadcasts().clear();
    std::vector<uint8_t> truncated = {kIdDatabaseQueryReply, 0, 5, 3};
    Packet p = MakePacket(truncated, SystemAddress());
    m.HandleMasterServerPacket(p);
    EXPECT_TRUE(m.GetHostList().empty());
    EXPECT_EQ(CountBroadcasts("OnMasterServerEvent", 4), 1);
}

TEST_F(OutsideServerTest, MasterServerMessagesAreReadWithinTheirPackets)
{
    MasterServerInterface& m = MakeMaster(SystemAddress());
    SystemAddress from;
    from.SetBinaryAddress("127.0.0.1");
    from.port = 23466;
    std::vector<uint8_t> text = {202, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> beyond = {202, 0, 0, 3, 232, 'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> negative = {202, 0xFF, 0xFF, 0xFF, 0xFF, 'h'};
    std::vector<uint8_t> rowId = {200, 0, 0, 0, 77};
    std::vector<uint8_t> shortRowId = {200, 0, 0};
    std::vector<uint8_t> shortRedirect = {201, 1, 2, 3};
    std::vector<uint8_t> unknown = {99, 1};
    for (std::vector<uint8_t>* bytes : {&text, &beyond, &negative, &rowId, &shortRowId, &shortRedirect, &unknown})
    {
        Packet p = MakePacket(*bytes, from);
        m.HandleMasterServerPacket(p);
    }
    int texts = 0;
    for (const s::Logged& l : s::Logs())
        texts += l.message.rfind("Message from master server:", 0) == 0;
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(s::CountLogs("Message from master server: hello"), 1);
    EXPECT_EQ(m.GetRowId(), 77);
    EXPECT_EQ(CountBroadcasts("OnMasterServerEvent", 3), 1);
    EXPECT_EQ(s::CountLogs("Received identifier 77 from master server"), 1);
    EXPECT_EQ(s::CountLogs("Unknown message from master server (" + Text(from) + ") 99"), 1);
    EXPECT_EQ(m.GetMasterServerAddress(), SystemAddress()); // the short redirect changed nothing
}

TEST_F(OutsideServerTest, ARedirectMovesHostUpdatesAndQueriesToTheSecondMasterServerAndFacilitator)
{
    TestMasterServer first, second;
    TestFacilitator oldFacilitator, newFacilitator;
    ASSERT_TRUE(first.Start() && second.Start() && oldFacilitator.Start() && newFacilitator.Start());
    StartManager(kServer);
    NetworkManager& n = s::Manager();
    n.SetFacilitatorAddress(oldFacilitator.GetAddress());
    Connect(n.GetPeer(), oldFacilitator.GetAddress());
    std::vector<TestServer*> all = {&first, &second, &oldFacilitator, &newFacilitator};
    // The facilitator sees the connection before the peer reads its acceptance: wait for both.
    const std::string connected = "Connected to facilitator at " + Text(oldFacilitator.GetAddress()) + "\n";
    ASSERT_TRUE(Pump(all, [&] { return oldFacilitator.connected.size() == 1 && s::CountLogs(connected) >= 1; }));
    EXPECT_EQ(s::CountLogs(connected), 1);

    MasterServerInterface& m = MakeMaster(first.GetAddress());
    m.RegisterHost("shooter", "Arena", "");
    ASSERT_TRUE(Pump(all, [&] { return first.updates == 1 && m.GetRowId() != -1; }));

    gNow += 5.0;
    first.SendRedirect(first.lastSender, second.GetAddress(), newFacilitator.GetAddress());
    ASSERT_TRUE(Pump(all, [&] { return second.updates == 1 && newFacilitator.connected.size() == 1; }));
    EXPECT_EQ(m.GetMasterServerAddress(), second.GetAddress());
    EXPECT_EQ(n.GetOldMasterServerAddress(), first.GetAddress());
    EXPECT_EQ(n.GetFacilitatorAddress(), newFacilitator.GetAddress());
    EXPECT_EQ(n.GetOldFacilitatorAddress(), oldFacilitator.GetAddress());
    EXPECT_EQ(s::CountLogs("Redirecting master server host updates to " + Text(second.GetAddress())), 1);
    EXPECT_EQ(s::CountLogs("Changing facilitator location to " + Text(newFacilitator.GetAddress())), 1);
    ASSERT_TRUE(Pump(all, [&] { return m.GetRegistered() && m.GetRowId() != -1; }));
    // The old ones' disconnections are ignored by the server.
    ASSERT_TRUE(Pump(all, [&] { return !n.GetPeer()->IsConnected(first.GetAddress(), true, true); }));

    // A querying peer is redirected too: its next query goes to the second server.
    s::Manager().SetPeerType(kClient);
    m.SetMasterServerAddress(first.GetAddress());
    m.QueryHostList("shooter");
    ASSERT_TRUE(Pump(all, [&] { return first.queries == 1; }));
    first.SendRedirect(first.lastSender, second.GetAddress(), newFacilitator.GetAddress());
    ASSERT_TRUE(Pump(all, [&] { return second.queries == 1; }));
    EXPECT_EQ(s::CountLogs("Redirecting master server host list queries to " + Text(second.GetAddress())), 1);
    ASSERT_TRUE(Pump(all, [&] { return CountBroadcasts("OnMasterServerEvent", 4) == 2; }));
    EXPECT_EQ(m.GetHostList().size(), 1u);
}

TEST_F(OutsideServerTest, AServerThatLosesItsFacilitatorReconnects)
{
    TestFacilitator facilitator;
    ASSERT_TRUE(facilitator.Start());
    StartManager(kServer);
    NetworkManager& n = s::Manager();
    n.SetFacilitatorAddress(facilitator.GetAddress());
    Connect(n.GetPeer(), facilitator.GetAddress());
    // The manager can see the accept before the facilitator has read its own new-connection
    // notice, so wait for both sides.
    ASSERT_TRUE(Pump({&facilitator}, [&] {
        return n.GetPeer()->IsConnected(facilitator.GetAddress()) && facilitator.connected.size() == 1;
    }));
    // The facilitator drops this peer (its notice arrives as 19): a new attempt starts at once.
    facilitator.GetPeer().CloseConnection(facilitator.connected.begin()->second, true);
    ASSERT_TRUE(Pump({&facilitator}, [&] { return s::CountLogs("Connection lost to NAT facilitator, reconnecting.\n") == 1; }));
    ASSERT_TRUE(Pump({&facilitator}, [&] { return n.GetPeer()->IsConnected(facilitator.GetAddress()); }));
    EXPECT_TRUE(n.GetPlayers().empty());
}

TEST_F(OutsideServerTest, AChangedFacilitatorWithoutAConnectionIsOnlyStored)
{
    StartManager(kServer);
    SystemAddress a, b;
    a.SetBinaryAddress("127.0.0.1");
    a.port = 1;
    b = a;
    b.port = 2;
    s::Manager().SetFacilitatorAddress(a);
    s::Manager().ChangeFacilitator(b);
    EXPECT_EQ(s::Manager().GetFacilitatorAddress(), b);
    EXPECT_EQ(s::Manager().GetOldFacilitatorAddress(), a);
    EXPECT_FALSE(s::Manager().GetPeer()->IsConnected(b, true, false));
}

// ---- proxy ----

TEST_F(OutsideServerTest, TheProxysRelayAnswerReportsTheServerInitialisation)
{
    struct Case
    {
        uint16_t port;
        int64_t event;
        const char* log;
    } cases[] = {
        {40123, -2, "Successfully initialized relay service from proxy server. Using port 40123."},
        {0, -1, "Failed to initialize relay service from proxy server. No available ports reported."},
    };
    for (const Case& c : cases)
    {
        s::ResetManager();
        s::Manager().SetDebugLevel(2);
        s::Logs().clear();
        s::Broadcasts().clear();
        TestProxy proxy;
        proxy.relayPort = c.port;
        ASSERT_TRUE(proxy.Start());
        StartManager(kServer);
        s::Manager().SetUseProxy(true);
        s::Manager().SetProxyAddress(proxy.GetAddress());
        Connect(s::Manager().GetPeer(), proxy.GetAddress());
        ASSERT_TRUE(Pump({&proxy}, [&] { return CountBroadcasts("OnServerInitialized", c.event) == 1; }));
        EXPECT_EQ(proxy.servers.size(), 1u);
        EXPECT_EQ(s::CountLogs(c.log), 1);
        EXPECT_EQ(s::CountLogs("Proxy version 1"), 1);
        EXPECT_EQ(s::Manager().GetPeerType(), kServer);
    }
    // Without proxy support the proxy's acceptance is an error.
    s::ResetManager();
    s::Logs().clear();
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    StartManager(kServer);
    s::Manager().SetProxyAddress(proxy.GetAddress());
    Connect(s::Manager().GetPeer(), proxy.GetAddress());
    ASSERT_TRUE(Pump({&proxy}, [&] {
        return s::CountLogs("Connected to proxy server but proxy support not enabled.") == 1;
    }));
    EXPECT_TRUE(proxy.servers.empty());
}

TEST_F(OutsideServerTest, AProxiedClientJoinsAndGetsItsInitAndStateThroughTheProxy)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    StartManager(kServer);
    NetworkManager& n = s::Manager();
    n.SetUseProxy(true);
    n.SetProxyAddress(proxy.GetAddress());
    Connect(n.GetPeer(), proxy.GetAddress());
    ASSERT_TRUE(Pump({&proxy}, [&] { return CountBroadcasts("OnServerInitialized", -2) == 1; }));

    // The client speaks to the proxy only.
    s::PeerPtr client = StartPeer();
    Connect(client.get(), proxy.GetAddress());
    ASSERT_FALSE(WaitFor(client.get(), kIdConnectionAccepted, {&proxy}).empty());
    BitStream init;
    init.Write(uint8_t(kProxyClientInit));
    init.Write(int32_t(1));
    init.Write(uint32_t(~bound.binaryAddress));
    init.Write(bound.port);
    init.Write0();
    init.Write0();
    init.Write(int32_t(1));
    ASSERT_TRUE(client->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false));
    SystemAddress from;
    std::vector<uint8_t> clientInit = WaitFor(client.get(), kClientInit, {&proxy}, &from);
    ASSERT_GE(clientInit.size(), 17u);
    EXPECT_EQ(from, proxy.GetAddress());
    ASSERT_EQ(n.GetPlayers().size(), 1u);
    PlayerRecord player = n.GetPlayers()[0];
    EXPECT_TRUE(player.relayed);
    EXPECT_EQ(player.address, client->GetInternalID());
    EXPECT_EQ(int32_t(clientInit[12]), player.playerID); // the new client's id, big-endian
    EXPECT_EQ(s::CountLogs("Registering new proxied client " + Text(player.address)), 1);

    // A state of the server's view reaches the client through the proxy.
    GameObject* go = CreateGameObjectWithComponents("moved", "Transform", "NetworkView", nullptr);
    made.push_back(go);
    NetworkView& view = *go->QueryComponent<NetworkView>();
    view.m_StateSynchronization = 2;
    NetworkViewID vid;
    vid.m_ID = 4;
    vid.m_Type = NetworkViewID::kSceneID;
    view.SetViewID(vid);
    SendState(n, view, view.m_OwnerAddress, true);
    std::vector<uint8_t> state = WaitFor(client.get(), kIdTimestamp, {&proxy}, &from);
    ASSERT_GE(state.size(), 10u);
    EXPECT_EQ(state[9], kStateInitial);
    EXPECT_EQ(from, proxy.GetAddress());

    // The client leaves: the proxy tells the server with an inner 19.
    client->Shutdown(200);
    ASSERT_TRUE(Pump({&proxy}, [&] { return n.GetPlayers().empty(); }));
    // Heard by both game objects with a view (the receiver and the moved one).
    EXPECT_EQ(CountBroadcasts("OnPlayerDisconnected", player.playerID), 2);
}

TEST_F(OutsideServerTest, RelayedMessagesAreTakenFromTheProxyOnlyAndDispatchedByTheirInnerId)
{
    StartManager(kServer);
    NetworkManager& n = s::Manager();
    SystemAddress proxy;
    proxy.SetBinaryAddress("127.0.0.1");
    proxy.port = 10746;
    n.SetProxyAddress(proxy);
    SystemAddress client;
    client.SetBinaryAddress("127.0.0.5");
    client.port = 777;
    auto relayed = [&](std::vector<uint8_t> inner) {
        BitStream out;
        out.Write(uint8_t(kProxyRelayed));
        netkittest::WriteAddress(out, client);
        out.Write(reinterpret_cast<const char*>(inner.data()), uint32_t(inner.size()));
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    };
    // A relayed init from the proxy (any port at its address) makes a relayed player.
    std::vector<uint8_t> init = relayed({kRequestClientInit, 0, 0, 0, 1});
    SystemAddress fromProxy = proxy;
    fromProxy.port = 999;
    Packet p = MakePacket(init, fromProxy);
    n.DispatchPacket(p);
    ASSERT_EQ(n.GetPlayers().size(), 1u);
    EXPECT_TRUE(n.GetPlayers()[0].relayed);
    EXPECT_EQ(n.GetProxyAddress(), fromProxy);
    EXPECT_EQ(n.GetPlayers()[0].address, client);
    EXPECT_EQ(s::CountLogs("Network protocol version 1 connected"), 1);

    // From another address: dropped, the player stays.
    std::vector<uint8_t> leave = relayed({kIdDisconnectionNotification});
    SystemAddress rogue;
    rogue.SetBinaryAddress("127.0.0.2");
    rogue.port = 999;
    Packet bad = MakePacket(leave, rogue);
    n.DispatchPacket(bad);
    EXPECT_EQ(n.GetPlayers().size(), 1u);
    EXPECT_EQ(s::CountLogs("Ignored proxy message 135 from " + Text(rogue) + ", which is not the proxy server"), 1);
    std::vector<uint8_t> answer = {kProxyServerInit, 0, 0, 0, 1, 0, 0};
    Packet badAnswer = MakePacket(answer, rogue);
    n.DispatchPacket(badAnswer);
    EXPECT_EQ(CountBroadcasts("OnServerInitialized", -1), 0);

    // Unknown inner ids are logged; an unregistered client is still dispatched.
    std::vector<uint8_t> odd = relayed({200, 1});
    Packet oddPacket = MakePacket(odd, fromProxy);
    n.DispatchPacket(oddPacket);
    EXPECT_EQ(s::CountLogs("Unhandled relayed message 200 from " + Text(fromProxy)), 1);
    std::vector<uint8_t> truncated = {kProxyRelayed, 1, 2};
    Packet shortPacket = MakePacket(truncated, fromProxy);
    n.DispatchPacket(shortPacket);

    // The inner 19 from the proxy removes the player.
    Packet good = MakePacket(leave, fromProxy);
    n.DispatchPacket(good);
    EXPECT_TRUE(n.GetPlayers().empty());
    EXPECT_EQ(s::CountLogs("A proxied client has disconnected from this server. Player ID 1, IP " + Text(client)), 1);
}

TEST_F(OutsideServerTest, AClientConnectsThroughTheProxyAndTakesItsInitFromIt)
{
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    // The server is a scripted peer connected to the proxy.
    s::PeerPtr server = StartPeer();
    Connect(server.get(), proxy.GetAddress());
    ASSERT_FALSE(WaitFor(server.get(), kIdConnectionAccepted, {&proxy}).empty());
    StartManager(kDisconnected, 0);
    NetworkManager& n = s::Manager();
    n.SetUseProxy(true);
    n.SetProxyAddress(proxy.GetAddress());
    SystemAddress serverAddress = server->GetInternalID();
    ASSERT_EQ(n.ConnectAsClient("127.0.0.1", serverAddress.port, "pw"), 0);
    EXPECT_EQ(s::CountLogs("Sent connect request to proxy at " + Text(proxy.GetAddress()) + "\n"), 1);
    EXPECT_EQ(s::CountLogs("Running as client. No player ID set yet."), 1);

    SystemAddress from;
    std::vector<uint8_t> request = WaitFor(server.get(), kProxyRelayed, {&proxy}, &from);
    ASSERT_EQ(request.size(), 12u);
    EXPECT_EQ(request[7], kRequestClientInit);
    ASSERT_EQ(proxy.clientInits.size(), 1u);
    EXPECT_EQ(proxy.clientInits[0].server, serverAddress);
    EXPECT_EQ(proxy.clientInits[0].password, "pw");
    EXPECT_FALSE(proxy.clientInits[0].nat);

    // The server answers through the proxy.
    BitStream answer;
    answer.Write(uint8_t(kProxyRelayToClient));
    answer.Write(reinterpret_cast<const char*>(request.data() + 1), 6);
    answer.Write(uint8_t(kClientInit));
    answer.Write(int32_t(1));
    answer.Write(int32_t(0));
    answer.Write(int32_t(3));
    answer.Write(uint32_t(50));
    answer.Write(uint32_t(0));
    ASSERT_TRUE(server->Send(&answer, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false));
    ASSERT_TRUE(Pump({&proxy}, [&] { return n.GetPeerType() == kClient; }));
    EXPECT_EQ(n.GetPlayerID(), 3);
    EXPECT_EQ(n.GetServerAddress(), proxy.GetAddress());
    EXPECT_EQ(CountBroadcasts("OnConnectedToServer", -999), 1);

    // The proxy goes: the client is told it is disconnected from the server.
    proxy.GetPeer().Shutdown(200);
    ASSERT_TRUE(Pump({}, [&] { return s::CountLogs("Lost connection to proxy server at " + Text(proxy.GetAddress())) == 1; }));
    EXPECT_GE(CountBroadcasts("OnDisconnectedFromServer", 19) + CountBroadcasts("OnDisconnectedFromServer", 20), 1);

    // A refused proxy connection: the proxy address is this very peer.
    s::Logs().clear();
    n.SetProxyAddress(n.GetPeer()->GetInternalID());
    SystemAddress self = n.GetPeer()->GetInternalID();
    n.GetPeer()->Shutdown(0);
    EXPECT_EQ(n.ConnectAsClient("127.0.0.1", 1, ""), -2);
    EXPECT_EQ(s::CountLogs("Failed to connect to proxy server at " + Text(self) + "\n"), 1);
    n.SetUseProxy(false);
    EXPECT_EQ(n.ConnectAsClient("127.0.0.1", 1, ""), -3);
}

// ---- NAT punch-through ----

TEST_F(OutsideServerTest, NatPunchthroughThroughTheFacilitatorConnectsTheClientToTheServer)
{
    TestFacilitator facilitator;
    ASSERT_TRUE(facilitator.Start());
    // The server is a scripted peer known to the facilitator.
    s::PeerPtr server = StartPeer();
    server->SetMyGUID(4242);
    NatPunchthroughClient serverPunch;
    server->AttachPlugin(&serverPunch);
    Connect(server.get(), facilitator.GetAddress());
    ASSERT_FALSE(WaitFor(server.get(), kIdConnectionAccepted, {&facilitator}).empty());
    ASSERT_TRUE(Pump({&facilitator}, [&] { return facilitator.connected.count(4242) == 1; }));

    StartManager(kDisconnected, 0);
    NetworkManager& n = s::Manager();
    n.SetNATEnabled(true);
    PeerGUID target;
    target.g = 4242;
    n.SetServerGUID(target);
    n.SetFacilitatorAddress(facilitator.GetAddress());
    Connect(n.GetPeer(), facilitator.GetAddress());
    std::vector<uint8_t> accepted = WaitFor(server.get(), kIdNatPunchthroughSucceeded, {&facilitator});
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[1], 0); // the target's side
    ASSERT_FALSE(WaitFor(server.get(), kIdNewIncomingConnection, {&facilitator}).empty());
    EXPECT_EQ(n.GetServerAddress(), server->GetInternalID());
    EXPECT_EQ(s::CountLogs("Doing NAT punch through to 4242 using " + Text(facilitator.GetAddress()) + "\n"), 1);
    EXPECT_EQ(s::CountLogs("Successfully performed NAT punchthrough to " + Text(server->GetInternalID()) + "\n"), 1);
    server->DetachPlugin(&serverPunch);

    // An unknown target, then a failed attempt.
    s::Broadcasts().clear();
    target.g = 999;
    n.SetServerGUID(target);
    ASSERT_TRUE(n.GetNatPunchthroughClient().RequestPath(target, facilitator.GetAddress()));
    ASSERT_TRUE(Pump({&facilitator}, [&] { return CountBroadcasts("OnFailedToConnect", 69) == 1; }));
    EXPECT_EQ(s::CountLogs("NAT target 999 not connected to NAT facilitator " + Text(facilitator.GetAddress()) + "\n"),
              1);
    facilitator.failNext = true;
    target.g = 4242;
    ASSERT_TRUE(n.GetNatPunchthroughClient().RequestPath(target, facilitator.GetAddress()));
    ASSERT_TRUE(Pump({&facilitator}, [&] { return CountBroadcasts("OnFailedToConnect", 73) == 1; }));
}

TEST_F(OutsideServerTest, PunchthroughResultsAndTheNatTargetGiveUp)
{
    NetworkManager& n = s::Manager();
    SystemAddress from;
    from.SetBinaryAddress("127.0.0.1");
    from.port = 5000;
    std::vector<uint8_t> lost = {kIdNatTargetConnectionLost, 0, 0, 0, 0, 0, 0, 0, 7};
    std::vector<uint8_t> failedHere = {kIdNatPunchthroughFailed, 0x00};
    std::vector<uint8_t> accepted = {kIdNatPunchthroughSucceeded, 0};
    // 69, 71 and 73 are the facilitator's: from anyone else they are refused, logged once.
    SystemAddress other = from;
    other.port = 5001;
    n.SetFacilitatorAddress(from);
    std::vector<uint8_t> notConnected = {kIdNatTargetNotConnected, 0, 0, 0, 0, 0, 0, 0, 7};
    std::vector<uint8_t> failedThere = {kIdNatPunchthroughFailed, 0x80};
    for (int round = 0; round < 3; ++round)
        for (std::vector<uint8_t>* b : {&notConnected, &lost, &failedThere})
        {
            Packet p = MakePacket(*b, other);
            n.DispatchPacket(p);
        }
    EXPECT_EQ(CountBroadcasts("OnFailedToConnect", 69) + CountBroadcasts("OnFailedToConnect", 71) +
                  CountBroadcasts("OnFailedToConnect", 73),
              0);
    for (int id : {69, 71, 73})
        EXPECT_EQ(s::CountLogs("Ignored NAT punch-through message " + std::to_string(id) + " from " + Text(other) +
                               ", which is not the facilitator"),
                  1);
    for (std::vector<uint8_t>* b : {&lost, &failedHere, &accepted})
    {
        Packet p = MakePacket(*b, from);
        p.guid.g = 55;
        n.DispatchPacket(p);
    }
    EXPECT_EQ(CountBroadcasts("OnFailedToConnect", 71), 1);
    EXPECT_EQ(s::CountLogs("Connection to target 7 lost\n"), 1);
    EXPECT_EQ(s::CountLogs("Receiving NAT punchthrough attempt from target 55 failed\n"), 1);
    EXPECT_EQ(CountBroadcasts("OnFailedToConnect", 73), 0);
    EXPECT_EQ(s::CountLogs("Successfully accepted NAT punchthrough connection from " + Text(from) + "\n"), 1);

    // No NAT target answers: given up after six whole seconds.
    n.SetNATTargetPingPending();
    gNow += 5.9;
    n.NetworkUpdate();
    EXPECT_EQ(CountBroadcasts("OnFailedToConnect", -5), 0);
    gNow += 0.2;
    n.NetworkUpdate();
    EXPECT_EQ(CountBroadcasts("OnFailedToConnect", -5), 1);
    EXPECT_EQ(s::CountLogs("Unable to connect internally to NAT target(s), no response."), 1);
    EXPECT_FALSE(n.GetNATTargetPingPending());

    // The first pong wins and connects; a later one is only logged.
    StartManager(kDisconnected, 0);
    s::PeerPtr target = StartPeer();
    SystemAddress targetAddress = target->GetInternalID();
    n.SetNATTargetPingPending();
    std::vector<uint8_t> pong = {kIdPong, 0, 0, 0, 0, 0, 0, 0, 1};
    Packet first = MakePacket(pong, targetAddress);
    n.DispatchPacket(first);
    EXPECT_FALSE(n.GetNATTargetPingPending());
    Packet second = MakePacket(pong, from);
    n.DispatchPacket(second);
    EXPECT_EQ(s::CountLogs("Received pong from " + Text(from)), 1);
    EXPECT_EQ(s::CountLogs("Running as client. No player ID set yet."), 1);
    ASSERT_FALSE(WaitFor(target.get(), kIdNewIncomingConnection, {}).empty());
}

// ---- connection tester ----

TEST_F(OutsideServerTest, TheConnectionTesterReportsEachStatus)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        bool cannotConnectBack;
        uint8_t natType;
        int32_t status;
    } cases[] = {
        {"connected back", 2, false, 0, kTesterPublicReachable},
        {"cannot connect back", 2, true, 0, kTesterPortBlocked},
        {"no NAT", 1, false, 0, kTesterPublicReachable},
        {"full cone", 1, false, 1, kTesterFullCone},
        {"address restricted", 1, false, 2, kTesterAddressRestrictedCone},
        {"port restricted", 1, false, 3, kTesterPortRestrictedCone},
        {"symmetric", 1, false, 4, kTesterSymmetric},
        {"invalid type", 1, false, 9, kTesterError},
    };
    for (const Case& c : cases)
    {
        s::ResetManager();
        s::Manager().SetDebugLevel(2);
        s::Logs().clear();
        TestConnectionTester tester;
        tester.cannotConnectBack = c.cannotConnectBack;
        tester.natType = c.natType;
        ASSERT_TRUE(tester.Start());
        StartManager(kServer);
        NetworkManager& n = s::Manager();
        n.SetConnTesterAddress(tester.GetAddress());
        ConnectionTester* t = n.CreateConnectionTester(c.mode);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(n.GetConnTesterStatus(), kTesterUndetermined);
        ASSERT_TRUE(Pump({&tester}, [&] { return t->GetMode() == 0; })) << c.what;
        EXPECT_EQ(t->GetStatus(), c.status) << c.what;
        n.NetworkUpdate();
        EXPECT_EQ(n.GetConnTesterStatus(), c.status) << c.what;
        if (c.mode == 2)
        {
            ASSERT_EQ(tester.portsAsked.size(), 1u);
            EXPECT_EQ(tester.portsAsked[0], int32_t(bound.port));
            EXPECT_EQ(s::CountLogs("Connection Tester requesting test on external IP and port " +
                                   std::to_string(bound.port)),
                      1);
        }
        if (c.status == kTesterError)
        {
            EXPECT_EQ(s::CountLogs("Connection Tester returned invalid NAT type."), 1);
        }
    }
}

TEST_F(OutsideServerTest, TheConnectionTesterTimesOutAfterSixtySecondsAndReportsALostTester)
{
    TestConnectionTester tester;
    ASSERT_TRUE(tester.Start());
    StartManager(kServer);
    NetworkManager& n = s::Manager();
    n.SetConnTesterAddress(tester.GetAddress());
    // The tester never answers a NAT type request it does not get: the test waits.
    ConnectionTester* t = n.CreateConnectionTester(1);
    ASSERT_TRUE(Pump({}, [&] { return t->GetPeer()->NumberOfConnections() == 1; }));
    gNow += 60.0;
    EXPECT_EQ(t->PollTester(n), kTesterUndetermined);
    gNow += 0.5;
    EXPECT_EQ(t->PollTester(n), kTesterError);
    EXPECT_EQ(s::CountLogs("Timeout during connection test"), 1);
    EXPECT_EQ(t->GetMode(), 0);

    // The tester disconnects: -2.
    t = n.CreateConnectionTester(1);
    ASSERT_TRUE(Pump({}, [&] { return t->GetPeer()->NumberOfConnections() == 1; }));
    tester.GetPeer().Shutdown(200);
    ASSERT_TRUE(Pump({}, [&] { return t->GetMode() == 0; }));
    EXPECT_EQ(t->GetStatus(), kTesterError);
    EXPECT_EQ(s::CountLogs("Disconnected from connection tester.") + s::CountLogs("Lost connection to connection tester."),
              1);
    n.OnApplicationQuit();
    EXPECT_EQ(n.GetConnectionTester(), nullptr);
    EXPECT_EQ(n.GetConnTesterStatus(), kTesterUndetermined);
}

// The master server is a remote system too: each line its data causes is logged once, then
// counted (100 copies: the first and the counts at 10 and 100).
TEST_F(OutsideServerTest, MasterServerLinesAreLoggedOnceThenCounted)
{
    MasterServerInterface& m = MakeMaster(SystemAddress());
    SystemAddress from;
    from.SetBinaryAddress("127.0.0.1");
    from.port = 23467;
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::string line;
    };
    Case cases[] = {
        {{99, 1}, "Unknown message from master server (" + Text(from) + ") 99"},
        {{202, 0, 0, 0, 2, 'h', 'i'}, "Message from master server: hi"},
        {{200, 0, 0}, "Received a truncated identifier from the master server"},
        {{201, 1, 2, 3}, "Received a truncated redirect from the master server"},
        {{uint8_t(kIdDatabaseUnknownTable)}, "Unkown game type"},
    };
    for (Case& c : cases)
    {
        s::Logs().clear();
        for (int i = 0; i < 100; ++i)
        {
            Packet p = MakePacket(c.bytes, from);
            m.HandleMasterServerPacket(p);
        }
        EXPECT_EQ(s::CountLogs(c.line), 1) << c.line;
        EXPECT_EQ(s::CountLogs(c.line + ", 10 times so far"), 1) << c.line;
        EXPECT_EQ(s::CountLogs(c.line + ", 100 times so far"), 1) << c.line;
        EXPECT_EQ(s::Logs().size(), 3u) << c.line;
    }
}
} // namespace outsideservertests
