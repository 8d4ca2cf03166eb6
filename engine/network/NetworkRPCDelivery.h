#pragma once
// The delivery of an arrived remote procedure call to the scripts of a game object.
#include <cstdint>
#include "engine/network/NetworkTypes.h"

namespace netkit
{
class BitStream;
}
// As Component.h declares it (a plain forward declaration clashes with its using-declaration).
namespace Quarn
{
class Component;
}
using Quarn::Component;
class GameObject;
class NetworkView;

// The script side: finding a script's method (1 found, 0 not in this script, -1 error already
// logged) and invoking it with its arguments decoded from the stream (true when it ran without
// an exception). Null: no script has any method.
struct NetworkRPCScriptHooks
{
    int (*findRPCMethod)(Component& behaviour, const char* name, NetworkView& view, void** method) = nullptr;
    bool (*invokeRPCMethod)(Component& behaviour, void* method, netkit::BitStream& stream, int32_t sender,
                            const NetworkViewID& viewID, uint64_t timestamp, NetworkView& view) = nullptr;
};
void SetNetworkRPCScriptHooks(const NetworkRPCScriptHooks& hooks);

// Walks the game object's script behaviours (class exactly the script behaviour) in component
// order; the first whose call succeeds takes it. A failed call goes on to the next script.
void InvokeRPCOnGameObject(GameObject& gameObject, const char* name, netkit::BitStream& stream,
                           const netkit::SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestamp,
                           NetworkView& view);
