// Input: one selector byte, then the bytes as a peer would send them.
//   0: a handshake frame;  1: an RPC packet handed to a peer with two registered procedures
//   (which read their arguments back);  2: a compressed string;  3: reads of widths taken from
//   the input itself over the rest;  4 to 7: an ENet channel byte, then a datagram's data as a
//   connected client sends it to a server peer (ids included), taken on the path of every
//   received datagram and then received with the kit's plug-ins and procedures.
// Nothing may be read outside the input; decoded strings stay inside their buffer; data with an
// id only the kit produces never reaches the receiver.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>
#include "engine/core/log/Log.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/NatPunchthrough.h"
#include "platform/netkit/Peer.h"
#include "platform/netkit/StringCompressor.h"

namespace fuzznetkitframes
{
void ReadArguments(netkit::RPCParameters* call)
{
    netkit::BitStream in(call->input, (call->numberOfBitsOfData + 7u) / 8u, false);
    uint32_t value = 0;
    while (in.Read(value))
    {
    }
    char text[4096];
    in.ResetReadPointer();
    netkit::StringCompressor::Instance().DecodeString(text, sizeof(text), &in);
}

netkit::Peer& PeerForRPCs()
{
    static netkit::Peer* peer = [] {
        netkit::Peer* p = netkit::Peer::GetInstance();
        p->RegisterAsRemoteProcedureCall("A", &ReadArguments);
        p->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", &ReadArguments);
        return p;
    }();
    return *peer;
}
bool Quiet(int, const char*, va_list)
{
    return false;
}

// A server peer and a client connected to it on loopback, made once (again if the server has
// dropped the client).
struct Loopback
{
    netkit::Peer* server = nullptr;
    netkit::Peer* client = nullptr;
    netkit::SystemAddress clientAddress;
    netkit::NatPunchthroughClient nat;
    netkit::LightweightDatabaseClient database;
};

// Receives everything queued. With `fromPeer` the server only holds what the injected data
// made: nothing may claim the kit's connection ids, and no punch-through result may send this
// peer anywhere (no facilitator was asked).
void Drain(netkit::Peer& peer, bool fromPeer)
{
    while (netkit::Packet* p = peer.Receive())
    {
        if (fromPeer && p->length != 0)
        {
            uint8_t id = p->length >= 10 && p->data[0] == netkit::kIdTimestamp ? p->data[9] : p->data[0];
            if ((id >= netkit::kIdConnectionAccepted && id <= netkit::kIdInvalidPassword) ||
                id == netkit::kIdModifiedPacket)
                __builtin_trap();
            if (id == netkit::kIdNatPunchthroughSucceeded && (p->length < 2 || p->data[1] != 0))
                __builtin_trap();
        }
        peer.DeallocatePacket(p);
    }
}

bool Connect(Loopback& l)
{
    netkit::SocketDescriptor socket(0, "127.0.0.1");
    l.server = netkit::Peer::GetInstance();
    l.client = netkit::Peer::GetInstance();
    if (!l.server->Startup(2, 10, &socket, 1) || !l.client->Startup(1, 10, &socket, 1))
        return false;
    l.server->SetMaximumIncomingConnections(2);
    l.server->RegisterAsRemoteProcedureCall("A", &ReadArguments);
    l.server->AttachPlugin(&l.nat);
    l.server->AttachPlugin(&l.database);
    if (!l.client->Connect("127.0.0.1", l.server->GetInternalID().port, nullptr, 0))
        return false;
    for (int i = 0; i < 10000; ++i)
    {
        if (netkit::Packet* p = l.server->ReceiveIgnoreRPC())
        {
            bool joined = p->length == 1 && p->data[0] == netkit::kIdNewIncomingConnection;
            if (joined)
                l.clientAddress = p->systemAddress;
            l.server->DeallocatePacket(p);
            if (joined)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

Loopback& Connected()
{
    static Loopback loopback;
    if (loopback.server != nullptr && loopback.server->IsConnected(loopback.clientAddress))
        return loopback;
    SetConsoleHook(Quiet);
    if (loopback.server != nullptr)
    {
        loopback.server->DetachPlugin(&loopback.nat);
        loopback.server->DetachPlugin(&loopback.database);
        netkit::Peer::DestroyInstance(loopback.server);
        netkit::Peer::DestroyInstance(loopback.client);
        loopback.server = loopback.client = nullptr;
    }
    if (!Connect(loopback))
        __builtin_trap(); // loopback must work for this target to mean anything
    return loopback;
}
} // namespace fuzznetkitframes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzznetkitframes;
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0] % 8)
    {
    case 0:
    {
        netkit::HandshakeFrame frame;
        if (netkit::ParseHandshakeFrame(body, length, frame) && frame.password != nullptr)
        {
            volatile uint8_t sum = 0;
            for (uint8_t i = 0; i < frame.passwordLength; ++i)
                sum = uint8_t(sum + frame.password[i]);
        }
        break;
    }
    case 1:
    {
        netkit::SystemAddress sender;
        sender.binaryAddress = 0x0100007F;
        sender.port = 1;
        f::PeerForRPCs().HandleRPCPacket(body, uint32_t(length), sender);
        break;
    }
    case 2:
    {
        netkit::BitStream in(body, uint32_t(length), false);
        char text[4096];
        while (netkit::StringCompressor::Instance().DecodeString(text, sizeof(text), &in) &&
               in.GetNumberOfUnreadBits() >= 32)
        {
            if (std::strlen(text) >= sizeof(text))
                __builtin_trap();
        }
        break;
    }
    case 3:
    {
        if (length < 1)
            break;
        size_t widths = body[0] % 16 + 1;
        if (length < 1 + widths)
            break;
        netkit::BitStream in(body + 1 + widths, uint32_t(length - 1 - widths), false);
        uint8_t out[8];
        for (int round = 0; round < 64; ++round)
        {
            uint32_t bits = body[1 + round % widths] % 65u;
            uint32_t before = in.GetReadOffset();
            bool ok = in.ReadBits(out, bits);
            if (!ok && in.GetReadOffset() != before)
                __builtin_trap();
            if (in.GetReadOffset() > in.GetNumberOfBitsUsed())
                __builtin_trap();
        }
        break;
    }
    default:
    {
        if (length < 1)
            break;
        f::Loopback& l = f::Connected();
        l.server->InjectReceived(l.clientAddress, body[0] % 35, body + 1, uint32_t(length - 1));
        f::Drain(*l.server, true);
        f::Drain(*l.client, false);
        break;
    }
    }
    return 0;
}
