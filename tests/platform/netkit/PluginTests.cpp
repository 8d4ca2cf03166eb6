// The kit's plug-ins: the database's table form and request readers, and the NAT punch-through
// client's rewriting of a go-ahead on real loopback peers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/NatPunchthrough.h"
#include "platform/netkit/Peer.h"

namespace netkitplugintests
{
using namespace netkit;
using namespace netkit::database;

TEST(DatabaseTable, RoundTripsAndRefusesCountsBeyondItsData)
{
    Table table;
    table.columns = {{"Game name", kString}, {"Port", kNumeric}, {"IP address", kBinary}};
    Table::Row row;
    row.rowId = 9;
    row.cells.resize(3);
    row.cells[0].Set("Arena");
    row.cells[1].Set(4321.0);
    row.cells[2].Set("\0\1\2", 3);
    table.rows.push_back(row);
    Table::Row shortRow;
    shortRow.rowId = 10;
    shortRow.cells.resize(1); // an empty cell, fewer than the columns
    table.rows.push_back(shortRow);
    BitStream out;
    table.Serialize(out);

    BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
    Table read;
    ASSERT_TRUE(read.Deserialize(in));
    ASSERT_EQ(read.columns.size(), 3u);
    EXPECT_EQ(read.columns[2].name, "IP address");
    EXPECT_EQ(read.columns[2].type, kBinary);
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].rowId, 9u);
    EXPECT_TRUE(read.rows[0].cells[0] == row.cells[0]);
    EXPECT_EQ(read.rows[0].cells[1].number, 4321.0);
    EXPECT_EQ(read.rows[0].cells[2].bytes, std::string("\0\1\2", 3));
    ASSERT_EQ(read.rows[1].cells.size(), 1u);
    EXPECT_TRUE(read.rows[1].cells[0].blank);

    // Every cut of the form fails without reading past it.
    for (uint32_t n = 0; n + 1 < out.GetNumberOfBytesUsed(); ++n)
    {
        std::vector<uint8_t> cut(out.GetData(), out.GetData() + n);
        BitStream c(cut.data(), n, false);
        Table t;
        EXPECT_FALSE(t.Deserialize(c)) << n;
    }
    // Huge counts and lengths, and an unknown cell kind.
    const std::vector<std::vector<uint8_t>> bad = {
        {0xFF, 0xFF, 0, 0},
        {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 7},
    };
    for (const std::vector<uint8_t>& b : bad)
    {
        BitStream c(b.data(), uint32_t(b.size()), false);
        Table t;
        EXPECT_FALSE(t.Deserialize(c));
    }
}

TEST(DatabaseRequests, TheClientsRequestsReadBackWithTheirTagAndCells)
{
    // A peer that never started refuses to send, so the requests are built by hand here the
    // way the client writes them and read by the server's reader.
    const uint8_t tag[3] = {2, 0, 0};
    BitStream update;
    update.Write(uint8_t(kIdDatabaseUpdateRow));
    update.Write(reinterpret_cast<const char*>(tag), 3);
    WriteText(update, "shooter", 7);
    WriteText(update, "", 0);
    update.Write(uint8_t(kUpdateExisting));
    update.Write(true);
    update.Write(uint32_t(5));
    update.Write(uint8_t(1));
    WriteText(update, "Port", 4);
    update.Write(uint8_t(kNumeric));
    Cell port;
    port.Set(80.0);
    WriteCell(update, port);
    Request request;
    ASSERT_TRUE(ParseRequest(update.GetData(), update.GetNumberOfBytesUsed(), request));
    EXPECT_EQ(request.table, "shooter");
    EXPECT_EQ(request.tag[0], 2);
    EXPECT_TRUE(request.hasRowId);
    EXPECT_EQ(request.rowId, 5u);
    ASSERT_EQ(request.cells.size(), 1u);
    EXPECT_STREQ(request.cells[0].name, "Port");
    EXPECT_EQ(request.cells[0].value.number, 80.0);
    for (uint32_t n = 0; n < update.GetNumberOfBytesUsed(); ++n)
        EXPECT_FALSE(ParseRequest(update.GetData(), n, request)) << n;
    const uint8_t other[] = {78, 0, 0};
    EXPECT_FALSE(ParseRequest(other, sizeof(other), request));
}

Packet* WaitForPacket(Peer* peer)
{
    for (int i = 0; i < 30000; ++i)
    {
        if (Packet* p = peer->ReceiveIgnoreRPC())
            return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

struct PeerDeleter
{
    void operator()(Peer* p) const { Peer::DestroyInstance(p); }
};
using PeerPtr = std::unique_ptr<Peer, PeerDeleter>;
PeerPtr Started()
{
    PeerPtr p(Peer::GetInstance());
    SocketDescriptor socket(0, "127.0.0.1");
    EXPECT_TRUE(p->Startup(4, 10, &socket, 1));
    p->SetMaximumIncomingConnections(4);
    return p;
}

TEST(NatPunchthroughClient, TheFacilitatorsGoAheadBecomesASuccessFromTheOtherEnd)
{
    PeerPtr facilitator = Started();
    PeerPtr client = Started();
    NatPunchthroughClient punch;
    client->AttachPlugin(&punch);
    SystemAddress facilitatorAddress = facilitator->GetInternalID();
    ASSERT_TRUE(client->Connect("127.0.0.1", facilitatorAddress.port, nullptr, 0));
    Packet* p = WaitForPacket(client.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[0], kIdConnectionAccepted);
    client->DeallocatePacket(p);
    PeerGUID target;
    target.g = 77;
    ASSERT_TRUE(punch.RequestPath(target, facilitatorAddress));
    SystemAddress clientAddress;
    for (;;)
    {
        p = WaitForPacket(facilitator.get());
        ASSERT_NE(p, nullptr);
        int id = p->data[0];
        clientAddress = p->systemAddress;
        if (id == kIdNatPunchthroughRequest)
        {
            ASSERT_EQ(p->length, 9u);
            EXPECT_EQ(p->data[8], 77);
        }
        facilitator->DeallocatePacket(p);
        if (id == kIdNatPunchthroughRequest)
            break;
    }
    NatGoAhead message;
    message.other = target;
    message.otherAddress.SetBinaryAddress("127.0.0.1");
    message.otherAddress.port = 4444;
    message.initiator = true;
    BitStream out;
    WriteNatGoAhead(out, message);
    ASSERT_TRUE(facilitator->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    p = WaitForPacket(client.get());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->length, 2u);
    EXPECT_EQ(p->data[0], kIdNatPunchthroughSucceeded);
    EXPECT_EQ(p->data[1], 1);
    EXPECT_EQ(p->systemAddress, message.otherAddress);
    EXPECT_EQ(p->guid.g, 77u);
    client->DeallocatePacket(p);
    client->DetachPlugin(&punch);
    EXPECT_EQ(punch.GetPeer(), nullptr);
}

TEST(NatGoAhead, MalformedFormsAreRefused)
{
    NatGoAhead message;
    const uint8_t shortForm[] = {kIdNatGoAhead, 1, 2, 3};
    EXPECT_FALSE(ParseNatGoAhead(shortForm, sizeof(shortForm), message));
    const uint8_t otherId[16] = {kIdNatPunchthroughSucceeded};
    EXPECT_FALSE(ParseNatGoAhead(otherId, sizeof(otherId), message));
}
} // namespace netkitplugintests
