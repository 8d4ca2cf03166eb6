#include "tests/support/netkit/TestNetkitServers.h"

#include <cstring>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/NatPunchthrough.h"

namespace netkittest
{
namespace
{
uint64_t Key(const netkit::SystemAddress& a)
{
    return (uint64_t(a.binaryAddress) << 16) | a.port;
}
const char* const kOwnColumns[4] = {"Owner address", "Owner port", "Row identifier", "Last update"};
const char* const kRowColumns[8] = {"NAT",  "Game name",  "Connected players", "Player limit", "Password protected",
                                    "IP address", "Port", "Comment"};
} // namespace

TestServer::TestServer() : m_Peer(netkit::Peer::GetInstance()) {}

TestServer::~TestServer()
{
    netkit::Peer::DestroyInstance(m_Peer);
}

bool TestServer::Start(uint16_t maxConnections, const char* host)
{
    netkit::SocketDescriptor socket(0, host);
    if (!m_Peer->Startup(maxConnections, 10, &socket, 1))
        return false;
    m_Peer->SetMaximumIncomingConnections(maxConnections);
    m_Address = m_Peer->GetInternalID();
    m_Address.SetBinaryAddress(host);
    return true;
}

void TestServer::Pump()
{
    while (netkit::Packet* p = m_Peer->ReceiveIgnoreRPC())
    {
        if (p->length != 0)
        {
            m_Ids.push_back(p->data[0]);
            Handle(*p);
        }
        m_Peer->DeallocatePacket(p);
    }
}

int TestServer::CountReceived(int id) const
{
    int n = 0;
    for (int i : m_Ids)
        n += i == id;
    return n;
}

bool TestServer::Send(const netkit::BitStream& out, const netkit::SystemAddress& to)
{
    return m_Peer->Send(&out, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, to, false);
}

void WriteAddress(netkit::BitStream& out, const netkit::SystemAddress& address)
{
    out.Write(uint32_t(~address.binaryAddress));
    out.Write(address.port);
}

bool ReadAddress(netkit::BitStream& in, netkit::SystemAddress& address)
{
    uint32_t complemented = 0;
    uint16_t port = 0;
    if (!in.Read(complemented) || !in.Read(port))
        return false;
    address.binaryAddress = ~complemented;
    address.port = port;
    return true;
}

// ---- master server ----

netkit::database::Table TestMasterServer::BuildTable(const std::string& gameType) const
{
    netkit::database::Table table;
    for (const char* name : kOwnColumns)
        table.columns.push_back({name, netkit::database::kString});
    for (const char* name : kRowColumns)
        table.columns.push_back({name, netkit::database::kNumeric});
    table.columns.push_back({"GUID", netkit::database::kString});
    auto it = tables.find(gameType);
    if (it == tables.end())
        return table;
    for (const Row& row : it->second.rows)
    {
        netkit::database::Table::Row out;
        out.rowId = row.rowId;
        out.cells.resize(13);
        char text[32];
        row.owner.ToString(false, text);
        out.cells[0].Set(text);
        out.cells[1].Set(double(row.owner.port));
        out.cells[2].Set(double(row.rowId));
        out.cells[3].Set(0.0);
        for (int i = 0; i < 8; ++i)
        {
            auto cell = row.cells.find(kRowColumns[i]);
            if (cell != row.cells.end())
                out.cells[4 + i] = cell->second;
        }
        out.cells[12].Set(row.guid.c_str());
        table.rows.push_back(out);
    }
    return table;
}

void TestMasterServer::SendRedirect(const netkit::SystemAddress& to, const netkit::SystemAddress& master,
                                    const netkit::SystemAddress& facilitator)
{
    netkit::BitStream out;
    out.Write(uint8_t(201));
    WriteAddress(out, master);
    WriteAddress(out, facilitator);
    Send(out, to);
}

void TestMasterServer::SendText(const netkit::SystemAddress& to, const std::string& text)
{
    netkit::BitStream out;
    out.Write(uint8_t(202));
    out.Write(int32_t(text.size()));
    out.Write(text.data(), uint32_t(text.size()));
    Send(out, to);
}

void TestMasterServer::SendBytes(const netkit::SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    m_Peer->Send(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), netkit::HIGH_PRIORITY,
                 netkit::RELIABLE_ORDERED, 0, to, false);
}

void TestMasterServer::Handle(netkit::Packet& packet)
{
    using namespace netkit::database;
    Request request;
    if (!ParseRequest(packet.data, packet.length, request))
        return;
    std::memcpy(lastTag, request.tag, sizeof(lastTag));
    lastSender = packet.systemAddress;
    char guid[32];
    packet.guid.ToString(guid);
    if (request.id == netkit::kIdDatabaseUpdateRow)
    {
        ++updates;
        TableData& table = tables[request.table];
        Row* row = nullptr;
        for (Row& r : table.rows)
            if (request.hasRowId ? r.rowId == request.rowId : r.owner == packet.systemAddress)
                row = &r;
        bool added = row == nullptr;
        if (added)
        {
            table.rows.push_back(Row());
            row = &table.rows.back();
            row->rowId = nextRowId++;
        }
        row->owner = packet.systemAddress;
        row->guid = guid;
        for (const CellUpdate& update : request.cells)
            row->cells[update.name] = update.value;
        if (added)
        {
            netkit::BitStream out;
            out.Write(uint8_t(200));
            out.Write(row->rowId);
            Send(out, packet.systemAddress);
        }
        return;
    }
    auto it = tables.find(request.table);
    if (request.id == netkit::kIdDatabaseRemoveRow)
    {
        ++removals;
        if (it != tables.end())
            for (size_t i = 0; i < it->second.rows.size(); ++i)
                if (it->second.rows[i].rowId == request.rowId && it->second.rows[i].owner == packet.systemAddress)
                {
                    it->second.rows.erase(it->second.rows.begin() + long(i));
                    break;
                }
        return;
    }
    ++queries;
    uint8_t id = 0;
    if (!queryReplyOverride.empty())
    {
        SendBytes(packet.systemAddress, queryReplyOverride);
        return;
    }
    if (it == tables.end())
        id = netkit::kIdDatabaseUnknownTable;
    else if (it->second.password != request.password)
        id = netkit::kIdDatabaseIncorrectPassword;
    netkit::BitStream out;
    if (id != 0)
        out.Write(id);
    else
    {
        out.Write(uint8_t(netkit::kIdDatabaseQueryReply));
        BuildTable(request.table).Serialize(out);
    }
    Send(out, packet.systemAddress);
}

// ---- facilitator ----

void TestFacilitator::Handle(netkit::Packet& packet)
{
    uint8_t id = packet.data[0];
    if (id == netkit::kIdNewIncomingConnection)
    {
        connected[packet.guid.g] = packet.systemAddress;
        return;
    }
    if (id != netkit::kIdNatPunchthroughRequest)
        return;
    ++requests;
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    uint64_t target = 0;
    if (!in.Read(target))
        return;
    netkit::BitStream out;
    auto it = connected.find(target);
    if (it == connected.end())
    {
        out.Write(uint8_t(netkit::kIdNatTargetNotConnected));
        out.Write(target);
        Send(out, packet.systemAddress);
        return;
    }
    if (failNext)
    {
        failNext = false;
        out.Write(uint8_t(netkit::kIdNatPunchthroughFailed));
        out.Write(true);
        Send(out, packet.systemAddress);
        return;
    }
    netkit::NatGoAhead toInitiator;
    toInitiator.other.g = target;
    toInitiator.otherAddress = it->second;
    toInitiator.initiator = true;
    netkit::WriteNatGoAhead(out, toInitiator);
    Send(out, packet.systemAddress);
    netkit::NatGoAhead toTarget;
    toTarget.other = packet.guid;
    toTarget.otherAddress = packet.systemAddress;
    toTarget.initiator = false;
    netkit::BitStream second;
    netkit::WriteNatGoAhead(second, toTarget);
    Send(second, it->second);
}

// ---- proxy ----

void TestProxy::Handle(netkit::Packet& packet)
{
    uint8_t id = packet.data[0];
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    auto client = clientServer.find(Key(packet.systemAddress));
    if (id == netkit::kIdNewIncomingConnection)
        return;
    if (id == netkit::kIdDisconnectionNotification || id == netkit::kIdConnectionLost)
    {
        if (client != clientServer.end())
        {
            netkit::BitStream out;
            out.Write(uint8_t(135));
            WriteAddress(out, packet.systemAddress);
            out.Write(uint8_t(netkit::kIdDisconnectionNotification));
            Send(out, client->second);
            clientServer.erase(client);
        }
        return;
    }
    if (id == 136)
    {
        servers.push_back(packet.systemAddress);
        netkit::BitStream out;
        out.Write(uint8_t(136));
        out.Write(version);
        out.Write(relayPort);
        Send(out, packet.systemAddress);
        return;
    }
    if (id == 132)
    {
        int32_t one = 0, two = 0;
        ClientInit init;
        bool hasPassword = false;
        if (!in.Read(one) || !ReadAddress(in, init.server) || !in.Read(hasPassword))
            return;
        if (hasPassword)
        {
            uint64_t length = 0;
            if (!in.Read(length) || length > in.GetNumberOfUnreadBits() / 8u)
                return;
            init.password.resize(size_t(length));
            if (length != 0 && !in.Read(&init.password[0], uint32_t(length)))
                return;
        }
        if (!in.Read(init.nat) || !in.Read(two))
            return;
        clientInits.push_back(init);
        clientServer[Key(packet.systemAddress)] = init.server;
        netkit::BitStream out;
        out.Write(uint8_t(135));
        WriteAddress(out, packet.systemAddress);
        out.Write(uint8_t(131));
        out.Write(version);
        Send(out, init.server);
        return;
    }
    if (id == 134)
    {
        netkit::SystemAddress destination;
        if (!ReadAddress(in, destination))
            return;
        if (in.GetNumberOfUnreadBits() == 8 && packet.data[packet.length - 1] == netkit::kIdDisconnectionNotification)
        {
            // The server let the client go: close its connection, without reporting the loss back.
            serverDrops.push_back(destination);
            clientServer.erase(Key(destination));
            m_Peer->CloseConnection(destination, true);
            return;
        }
        netkit::BitStream out;
        out.Write(in);
        Send(out, destination);
        return;
    }
    if (client != clientServer.end())
    {
        netkit::BitStream out;
        out.Write(uint8_t(135));
        WriteAddress(out, packet.systemAddress);
        if (id == 133)
            out.Write(in);
        else
            out.Write(reinterpret_cast<const char*>(packet.data), packet.length);
        Send(out, client->second);
    }
}

// ---- connection tester ----

void TestConnectionTester::Handle(netkit::Packet& packet)
{
    uint8_t id = packet.data[0];
    if (id == netkit::kIdNatTypeDetectionRequest)
    {
        netkit::BitStream out;
        out.Write(uint8_t(netkit::kIdNatTypeDetectionResult));
        out.Write(natType);
        Send(out, packet.systemAddress);
        return;
    }
    if (id != 253)
        return;
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    int32_t port = 0;
    if (!in.Read(port))
        return;
    portsAsked.push_back(port);
    if (cannotConnectBack || port <= 0 || port > 65535)
    {
        netkit::BitStream out;
        out.Write(uint8_t(254));
        Send(out, packet.systemAddress);
        return;
    }
    char host[16];
    packet.systemAddress.ToString(false, host);
    m_Peer->Connect(host, uint16_t(port), nullptr, 0, 0, 12, 500);
}
} // namespace netkittest
