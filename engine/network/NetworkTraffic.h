#pragma once
// The traffic of the legacy networking: who receives a view's state and in which form, how a
// received state is checked, and the routing of remote procedure calls with the server's buffer
// of calls for players that join later.
#include <cstdint>
#include "engine/network/NetworkManager.h"

namespace netkit
{
class BitStream;
}
class Object;
class GameObject;

// The manager's hooks filled with this file's operations.
NetworkManagerHooks GetNetworkTrafficHooks();

void SendState(NetworkManager& manager, NetworkView& view, const netkit::SystemAddress& target, bool broadcast);
void ReceiveState(NetworkManager& manager, netkit::Packet& packet);

// mode: the three bits of a call (low two: receivers, bit 2: buffered).
void RelayRpc(NetworkManager& manager, const char* name, int32_t mode, const NetworkViewID& viewID, uint32_t group,
              uint64_t timestamp, const netkit::SystemAddress& sender, netkit::BitStream& parameters);
// timestamp: null for none.
void SendRpcToPlayers(NetworkManager& manager, const char* name, const netkit::BitStream& parameters,
                      netkit::PacketPriority priority, const netkit::SystemAddress& excluded, const uint64_t* timestamp,
                      uint32_t group);
void RelayRpcToPlayer(NetworkManager& manager, const char* name, const netkit::BitStream& parameters, int32_t playerID);
// What one remote player's calls in the RPC buffer may weigh: their bits and names, each with
// kBufferedRpcRecordBytes for its record. A call past it is run and relayed, not buffered (logged
// as a line from that player). A game's buffered calls (a few per object) stay far below.
const size_t kBufferedRpcBytesPerPlayer = 4u << 20;
const size_t kBufferedRpcRecordBytes = 128;
void BufferRpc(NetworkManager& manager, const char* name, int32_t senderPlayerID, const NetworkViewID& viewID,
               uint32_t group, const netkit::BitStream& parameters);
void SendBufferedRpcs(NetworkManager& manager, int32_t playerID);
void RemoveBufferedRpcs(NetworkManager& manager, int32_t playerID, const NetworkViewID& viewID, uint32_t groupMask);
// Message 130 as the server receives it.
void ReceiveRemoveBufferedRpcs(NetworkManager& manager, netkit::Packet& packet);
// A script's remote procedure arriving: header, relay to one target, group filter, routing and
// local delivery.
void ReceiveRPC(NetworkManager& manager, netkit::RPCParameters& call);
void HandleNetworkInstantiate(NetworkManager& manager, netkit::RPCParameters& call);
void HandleNetworkDestroy(NetworkManager& manager, netkit::RPCParameters& call);

// Replacements of the receiving side (null: `InstantiateReceived`, the scripting destroy with no
// delay, `InvokeRPCOnGameObject`).
struct NetworkInstantiateHooks
{
    Object* (*instantiateReceived)(NetworkManager& manager, netkit::BitStream& stream,
                                   const netkit::SystemAddress& sender, uint64_t timestamp) = nullptr;
    // The scripting destroy with no delay.
    void (*destroyObject)(Object& gameObject) = nullptr;
    // The delivery of an arrived call to the scripts of the view's game object, the stream
    // positioned after the header.
    void (*invokeRPCOnGameObject)(GameObject& gameObject, const char* name, netkit::BitStream& stream,
                                  const netkit::SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestamp,
                                  NetworkView& view) = nullptr;
};
void SetNetworkInstantiateHooks(const NetworkInstantiateHooks& hooks);
const NetworkInstantiateHooks& GetNetworkInstantiateHooks();
