// Input: one selector byte, then a packet as a peer would send it.
//   bit 0..1 of the selector: 0 or 1 a run of packets dispatched to a manager in the client or
//   the server role (each packet says which), 2 a state
//   (after its header) unpacked into a reliable and an unreliable view, 3 view ids read until
//   the data ends.
// The managers' peers are not started, so sends are refused and nothing leaves the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkProgramStart.h"

namespace fuzznetworkpackets
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

struct World
{
    NetworkManager* manager = nullptr;
    NetworkView* reliable = nullptr;
    NetworkView* unreliable = nullptr;
};

World& Start()
{
    static World world = [] {
        World w;
        w.manager = StartNetworkProgram(Quiet);
        GameObject* a = CreateGameObjectWithComponents("a", "Transform", "NetworkView", nullptr);
        GameObject* b = CreateGameObjectWithComponents("b", "Transform", "NetworkView", nullptr);
        w.reliable = a->QueryComponent<NetworkView>();
        w.unreliable = b->QueryComponent<NetworkView>();
        w.unreliable->m_StateSynchronization = 2;
        return w;
    }();
    return world;
}
} // namespace fuzznetworkpackets

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzznetworkpackets;
    if (size < 2)
        return 0;
    f::World& w = f::Start();
    const uint8_t* body = data + 1;
    uint32_t length = uint32_t(size - 1);
    switch (data[0] & 3)
    {
    case 0:
    case 1:
    {
        // A run of packets, each [role and length: bit 7 server, bits 0..6 the length][bytes],
        // from a fresh manager state; a packet without a header byte of its own takes the rest.
        w.manager->Disconnect(0, false);
        w.manager->GetViewIdAllocator().Initialize(50, 100, 0, -1);
        uint32_t at = 0;
        while (at < length)
        {
            uint8_t header = body[at++];
            uint32_t n = header & 0x7Fu;
            if (n == 0 || n > length - at)
                n = length - at;
            if (n == 0)
                break;
            w.manager->SetPeerType((header & 0x80u) != 0 ? kServer : kClient);
            // Copied so the packet owns exactly its bytes, as the kit's do.
            uint8_t* copy = new uint8_t[n];
            std::memcpy(copy, body + at, n);
            netkit::Packet packet;
            packet.data = copy;
            packet.length = n;
            packet.bitSize = n * 8u;
            packet.systemAddress.binaryAddress = 0x0100007F;
            packet.systemAddress.port = uint16_t(1000 + (data[0] >> 2));
            w.manager->DispatchPacket(packet);
            delete[] copy;
            at += n;
        }
        break;
    }
    case 2:
    {
        for (NetworkView* view : {w.reliable, w.unreliable})
        {
            netkit::BitStream in(body, length, false);
            uint8_t id = (data[0] & 4) ? kStateInitial : kStateUpdate;
            view->Unpack(in, NetworkMessageInfo(), id);
        }
        break;
    }
    default:
    {
        netkit::BitStream in(body, length, false);
        NetworkViewID id;
        while (ReadViewID(id, in))
        {
        }
        break;
    }
    }
    return 0;
}
