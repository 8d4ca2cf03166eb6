#pragma once
// The receiving side of network instantiation.
#include <cstdint>
#include "engine/network/NetworkManager.h"

class Transform;

// Gives every network view under `root` (depth first: a transform's own components in order,
// then its children) the next of `ids`; views beyond the ids keep theirs. A count that differs
// from the number of views is reported. Returns the number of views.
int AssignInstantiatedViewIDs(Transform& root, const NetworkViewID* ids, int count);
// Reads an instantiation message (group, prefab key, component index, pose, view ids) and creates
// the clone; null when the message, the prefab or the component index is wrong.
Object* InstantiateReceived(NetworkManager& manager, netkit::BitStream& stream, const netkit::SystemAddress& sender,
                            uint64_t timestamp);

// `OnNetworkInstantiate` over the clone's hierarchy is the scripting side's; null: not called.
struct NetworkInstantiateScriptHooks
{
    void (*callOnNetworkInstantiate)(Transform& root, const NetworkMessageInfo& info) = nullptr;
};
void SetNetworkInstantiateScriptHooks(const NetworkInstantiateScriptHooks& hooks);
