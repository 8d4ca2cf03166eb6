// Input: one selector byte, then a packet as a peer would send it.
//   bit 0..1 of the selector: 0 dispatch to a client manager, 1 to a server manager, 2 a state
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
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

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
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterNetworkClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        SetConsoleHook(Quiet);
        w.manager = static_cast<NetworkManager*>(
            Object::Produce(&TypeStorage::NetworkManager, 0, kMemBaseObject, kCreateObjectDefault));
        w.manager->Reset();
        SetManagerPtr(kNetworkManagerSlot, w.manager);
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
        w.manager->Disconnect(0, false);
        w.manager->SetPeerType((data[0] & 3) == 1 ? kServer : kClient);
        // Copied so the packet owns exactly its bytes, as the kit's do.
        uint8_t* copy = new uint8_t[length];
        std::memcpy(copy, body, length);
        netkit::Packet packet;
        packet.data = copy;
        packet.length = length;
        packet.bitSize = length * 8u;
        packet.systemAddress.binaryAddress = 0x0100007F;
        packet.systemAddress.port = uint16_t(1000 + (data[0] >> 2));
        w.manager->DispatchPacket(packet);
        // The same packet a second time (repeated requests, second disconnections).
        w.manager->DispatchPacket(packet);
        delete[] copy;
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
