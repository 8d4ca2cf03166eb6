#include "engine/network/NetworkRPCDelivery.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "platform/netkit/BitStream.h"

namespace networkrpcdelivery_detail
{
NetworkRPCScriptHooks gHooks;
}

void SetNetworkRPCScriptHooks(const NetworkRPCScriptHooks& hooks)
{
    networkrpcdelivery_detail::gHooks = hooks;
}

void InvokeRPCOnGameObject(GameObject& gameObject, const char* name, netkit::BitStream& stream,
                           const netkit::SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestamp,
                           NetworkView& view)
{
    const NetworkRPCScriptHooks& hooks = networkrpcdelivery_detail::gHooks;
    uint32_t start = stream.GetReadOffset();
    NetworkManager* manager = GetNetworkManagerPtr();
    int32_t senderID = manager != nullptr ? manager->FindPlayerId(sender) : -1;
    bool found = false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component& c = gameObject.GetComponentAtIndex(i);
        if (c.GetTypeRecord() != &TypeStorage::ManagedBehaviour || hooks.findRPCMethod == nullptr)
            continue;
        void* method = nullptr;
        int result = hooks.findRPCMethod(c, name, view, &method);
        if (result == 0)
            continue;
        if (result < 0)
            return;
        found = true;
        stream.SetReadOffset(start);
        if (hooks.invokeRPCMethod != nullptr &&
            hooks.invokeRPCMethod(c, method, stream, senderID, viewID, timestamp, view))
            return;
    }
    if (!found)
        NETWORK_LOG_FROM_DELIVERING_PEER(
            view.GetInstanceID(), "RPC call failed because the function '%s' does not exist in any script attached to'%s'",
            name, gameObject.GetName());
}
