// Input: one selector byte, then the bytes of a packet.
//   selector & 3: 0 a packet from the master server as it is (client or server role by bit 2),
//   1 a host-list reply (78 put before the bytes), 2 a relayed message from the proxy (135 put
//   before the bytes) to a server, 3 the kit's database request and NAT go-ahead readers.
// No peer is started but the query peer, and every address a packet names is moved onto
// 127.0.0.1 before it is handled, so nothing leaves this machine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/network/MasterServerInterface.h"
#include "engine/network/NetworkManager.h"
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/NatPunchthrough.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkProgramStart.h"

namespace fuzzmasterserver
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

void OntoLoopback(std::vector<uint8_t>& bytes, size_t at)
{
    // A complemented 127.0.0.1 in network order, as the address encoding writes it.
    uint32_t loopback = 0x0100007Fu;
    uint32_t complemented = ~loopback;
    uint8_t b[4];
    std::memcpy(b, &complemented, 4);
    for (int i = 0; i < 4 && at + size_t(i) < bytes.size(); ++i)
        bytes[at + size_t(i)] = b[3 - i];
}

struct World
{
    NetworkManager* manager = nullptr;
    MasterServerInterface* master = nullptr;
    netkit::SystemAddress masterAddress;
    netkit::SystemAddress proxy;
};

World& Start()
{
    static World world = [] {
        World w;
        w.manager = StartNetworkProgram(Quiet);
        w.master = static_cast<MasterServerInterface*>(
            Object::Produce(&TypeStorage::MasterServerInterface, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kMasterServerInterfaceSlot, w.master);
        w.masterAddress.SetBinaryAddress("127.0.0.1");
        w.masterAddress.port = 1;
        w.proxy = w.masterAddress;
        w.proxy.port = 2;
        return w;
    }();
    return world;
}
} // namespace fuzzmasterserver

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzzmasterserver;
    if (size < 1)
        return 0;
    f::World& w = f::Start();
    std::vector<uint8_t> bytes;
    switch (data[0] & 3)
    {
    case 1:
        bytes.push_back(netkit::kIdDatabaseQueryReply);
        break;
    case 2:
        bytes.push_back(kProxyRelayed);
        break;
    default:
        break;
    }
    bytes.insert(bytes.end(), data + 1, data + size);
    if (bytes.empty())
        return 0;
    netkit::Packet packet;
    packet.data = bytes.data();
    packet.length = uint32_t(bytes.size());
    packet.bitSize = packet.length * 8u;
    switch (data[0] & 3)
    {
    case 0:
    case 1:
        if (bytes[0] == kMasterServerRedirect)
        {
            f::OntoLoopback(bytes, 1);
            f::OntoLoopback(bytes, 7);
        }
        w.manager->SetPeerType((data[0] & 4) != 0 ? kServer : kClient);
        w.master->SetMasterServerAddress(w.masterAddress);
        packet.systemAddress = w.masterAddress;
        w.master->HandleMasterServerPacket(packet);
        break;
    case 2:
        w.manager->Disconnect(0, false);
        w.manager->SetPeerType(kServer);
        w.manager->SetProxyAddress(w.proxy);
        packet.systemAddress = w.proxy;
        w.manager->DispatchPacket(packet);
        break;
    default:
    {
        netkit::database::Request request;
        netkit::database::ParseRequest(bytes.data(), uint32_t(bytes.size()), request);
        netkit::NatGoAhead goAhead;
        netkit::ParseNatGoAhead(bytes.data(), uint32_t(bytes.size()), goAhead);
        break;
    }
    }
    return 0;
}
