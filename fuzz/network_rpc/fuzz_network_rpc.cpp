// Input: one selector byte, then the bits of a call as the kit hands them over.
//   bit 0 of the selector: 0 a script call (view id, mode, target, arguments) received by the
//   server from a player, 1 an instantiation message received; bits 1..3: unused bits at the end
//   of the last byte.
// The manager's peer is not started, so sends are refused and nothing leaves the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkInstantiate.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkProgramStart.h"

namespace fuzznetworkrpc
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
    GameObject* prefab = nullptr;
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
        NetworkViewID id;
        id.m_ID = 3;
        w.reliable->SetViewID(id);
        // A prefab of three views, the root and two children.
        w.prefab = CreateGameObjectWithComponents("p", "Transform", "NetworkView", nullptr);
        for (const char* name : {"c1", "c2"})
            CreateGameObjectWithComponents(name, "Transform", "NetworkView", nullptr)
                ->GetTransform()
                .SetParent(&w.prefab->GetTransform());
        w.manager->m_AssetToPrefab[GUID(1, 2, 3, 4)] = w.prefab->GetInstanceID();
        w.manager->SetPeerType(kServer);
        // The sender is a player, so that calls get past the group filter into routing and
        // delivery.
        PlayerRecord player;
        player.playerID = 1;
        player.address.binaryAddress = 0x0100007F;
        player.address.port = 1000;
        const_cast<dynamic_array<PlayerRecord>&>(w.manager->GetPlayers()).push_back(player);
        return w;
    }();
    return world;
}
} // namespace fuzznetworkrpc

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzznetworkrpc;
    if (size < 2)
        return 0;
    f::World& w = f::Start();
    uint32_t length = uint32_t(size - 1);
    uint32_t bits = length * 8u - ((data[0] >> 1) & 7u);
    // Copied so the call owns exactly its bytes, as the kit's do.
    uint8_t* copy = new uint8_t[length];
    std::memcpy(copy, data + 1, length);
    netkit::RPCParameters call;
    call.input = copy;
    call.numberOfBitsOfData = bits;
    call.sender = w.manager->GetPlayers()[0].address;
    call.remoteTimestamp = 1000;
    call.recipient = w.manager->GetPeer();
    call.userData = w.manager;
    if ((data[0] & 1) == 0)
    {
        call.functionName = "Hit";
        ReceiveRPC(*w.manager, call);
        // Keep the buffer from growing across runs.
        w.manager->GetRPCBuffer().clear();
    }
    else
    {
        netkit::BitStream in(copy, length, false);
        if (Object* clone = InstantiateReceived(*w.manager, in, call.sender, 1000))
        {
            GameObject* go = clone->IsDerivedFrom(GameObject::GetTypeStatic())
                                 ? static_cast<GameObject*>(clone)
                                 : static_cast<Component*>(clone)->GetGameObjectPtr();
            DestroyObjectImmediate(go);
        }
    }
    delete[] copy;
    return 0;
}
