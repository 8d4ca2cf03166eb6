// Input: one selector byte, then the bytes as a peer would send them.
//   0: a handshake frame;  1: an RPC packet handed to a peer with two registered procedures
//   (which read their arguments back);  2: a compressed string;  3: reads of widths taken from
//   the input itself over the rest.
// Nothing may be read outside the input; decoded strings stay inside their buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "platform/netkit/BitStream.h"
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
} // namespace fuzznetkitframes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzznetkitframes;
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0] % 4)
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
    default:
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
    }
    return 0;
}
