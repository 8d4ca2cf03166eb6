#pragma once
// Loopback stand-ins of the outside servers the legacy networking talks to. Each is a kit peer
// bound to 127.0.0.1 on a port the system chooses; nothing runs on a thread of its own: the test
// calls Pump() (the kit's own thread does the transport).
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/NetKitTypes.h"
#include "platform/netkit/Peer.h"

namespace netkittest
{
class TestServer
{
public:
    TestServer();
    virtual ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    // Starts on 127.0.0.1 (or the given loopback address) with a system-chosen port.
    bool Start(uint16_t maxConnections = 16, const char* host = "127.0.0.1");
    // Handles every packet received so far.
    void Pump();
    netkit::Peer& GetPeer() { return *m_Peer; }
    const netkit::SystemAddress& GetAddress() const { return m_Address; }
    // Every id received, in order (the kit's connection ids too).
    const std::vector<int>& GetReceivedIds() const { return m_Ids; }
    int CountReceived(int id) const;
    bool Send(const netkit::BitStream& out, const netkit::SystemAddress& to);

protected:
    virtual void Handle(netkit::Packet& packet) = 0;
    netkit::Peer* m_Peer = nullptr;
    netkit::SystemAddress m_Address;
    std::vector<int> m_Ids;
};

void WriteAddress(netkit::BitStream& out, const netkit::SystemAddress& address);
bool ReadAddress(netkit::BitStream& in, netkit::SystemAddress& address);

// Tables by game type, rows of the eight columns behind four of its own and followed by the
// GUID text; answers 78 to 80 and sends 200 (row id) on a new row.
class TestMasterServer : public TestServer
{
public:
    struct Row
    {
        uint32_t rowId = 0;
        netkit::SystemAddress owner;
        std::string guid;
        std::map<std::string, netkit::database::Cell> cells;
    };
    struct TableData
    {
        std::string password;
        std::vector<Row> rows;
    };
    std::map<std::string, TableData> tables;
    // Row updates received (all tables) and the tag each carried.
    int updates = 0;
    int removals = 0;
    int queries = 0;
    // The peer of the last request (a registering host or a querying peer).
    netkit::SystemAddress lastSender;
    uint8_t lastTag[3] = {};
    uint32_t nextRowId = 1;
    // Answers table queries with these bytes instead of the table when set.
    std::vector<uint8_t> queryReplyOverride;

    // The table form of a game type, as a query answers it.
    netkit::database::Table BuildTable(const std::string& gameType) const;
    void SendRedirect(const netkit::SystemAddress& to, const netkit::SystemAddress& master,
                      const netkit::SystemAddress& facilitator);
    void SendText(const netkit::SystemAddress& to, const std::string& text);
    void SendBytes(const netkit::SystemAddress& to, const std::vector<uint8_t>& bytes);

protected:
    void Handle(netkit::Packet& packet) override;
};

// Keeps the GUID of each connected peer and answers punch-through requests: 69 for an unknown
// target, or the go-ahead to both ends; `failNext` answers 73 (initiator bit set) instead.
class TestFacilitator : public TestServer
{
public:
    std::map<uint64_t, netkit::SystemAddress> connected;
    bool failNext = false;
    int requests = 0;

protected:
    void Handle(netkit::Packet& packet) override;
};

// Server init (answers its relay port, 0 meaning none), client init, and relaying both ways:
// [134][client][message] from a server goes to the client as the message; anything from a
// client (133 unwrapped) goes to its server as [135][client][message]; a client's loss goes as
// an inner 19, and a server's [134][client][19] closes that client's connection.
class TestProxy : public TestServer
{
public:
    uint16_t relayPort = 40123;
    int32_t version = 1;
    std::vector<netkit::SystemAddress> servers;
    std::vector<netkit::SystemAddress> serverDrops; // clients a server let go, in order
    std::map<uint64_t, netkit::SystemAddress> clientServer; // by the client's packed address
    struct ClientInit
    {
        netkit::SystemAddress server;
        std::string password;
        bool nat = false;
    };
    std::vector<ClientInit> clientInits;

protected:
    void Handle(netkit::Packet& packet) override;
};

// The connection tester: on 253 connects back to the port asked (from its own port), or answers
// 254 when `cannotConnectBack`; on the NAT type request answers `natType`.
class TestConnectionTester : public TestServer
{
public:
    bool cannotConnectBack = false;
    uint8_t natType = 0;
    std::vector<int32_t> portsAsked;

protected:
    void Handle(netkit::Packet& packet) override;
};
} // namespace netkittest
