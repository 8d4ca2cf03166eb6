// The receiving side of network instantiation: the prefab named by its key is cloned, its
// network views take the ids the sender allocated, and the clones are awoken afterwards so that
// post-load sees those ids.
#include "engine/network/NetworkInstantiate.h"
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/StatePacker.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"

namespace networkinstantiate_detail
{
NetworkInstantiateScriptHooks gScriptHooks;

void CollectViews(Transform& transform, std::vector<NetworkView*>& views)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (go != nullptr)
        for (int i = 0; i < go->GetComponentCount(); ++i)
        {
            Component& c = go->GetComponentAtIndex(i);
            if (c.IsDerivedFrom(NetworkView::GetTypeStatic()))
                views.push_back(static_cast<NetworkView*>(&c));
        }
    for (Transform* child : transform.GetChildren())
        if (child != nullptr)
            CollectViews(*child, views);
}

Transform* RootTransformOf(Object* clone)
{
    if (clone == nullptr)
        return nullptr;
    if (clone->IsDerivedFrom(GameObject::GetTypeStatic()))
        return static_cast<GameObject*>(clone)->QueryTransform();
    if (clone->IsDerivedFrom(Component::GetTypeStatic()))
    {
        GameObject* go = static_cast<Component*>(clone)->GetGameObjectPtr();
        return go != nullptr ? go->QueryTransform() : nullptr;
    }
    return nullptr;
}
} // namespace networkinstantiate_detail

void SetNetworkInstantiateScriptHooks(const NetworkInstantiateScriptHooks& hooks)
{
    networkinstantiate_detail::gScriptHooks = hooks;
}

int AssignInstantiatedViewIDs(Transform& root, const NetworkViewID* ids, int count)
{
    std::vector<NetworkView*> views;
    networkinstantiate_detail::CollectViews(root, views);
    for (size_t i = 0; i < views.size() && int(i) < count; ++i)
        views[i]->SetViewID(ids[i]);
    if (int(views.size()) != count)
        NETWORK_LOG_FROM_DELIVERING_PEER(
            0, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    return int(views.size());
}

Object* InstantiateReceived(NetworkManager& manager, netkit::BitStream& stream, const netkit::SystemAddress& sender,
                            uint64_t timestamp)
{
    namespace d = networkinstantiate_detail;
    uint32_t group = 0;
    GUID key;
    uint8_t componentIndex = 255;
    int32_t count = 0;
    if (!stream.Read(group) || !stream.Read(key.data[0]) || !stream.Read(key.data[1]) || !stream.Read(key.data[2]) ||
        !stream.Read(key.data[3]) || !stream.Read(componentIndex))
    {
        NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate message could not be read");
        return nullptr;
    }
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    StatePacker packer(stream, nullptr, nullptr, 0, true);
    packer.SerializeVector3(position, 0.0f);
    packer.SerializeQuaternion(rotation, 0.0f);
    // Each view id takes at least 16 bits: a count beyond what remains is refused before storage.
    if (!packer.IsOk() || !stream.Read(count) || count < 0 || uint32_t(count) > stream.GetNumberOfUnreadBits() / 16u)
    {
        NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate message could not be read");
        return nullptr;
    }
    std::vector<NetworkViewID> ids(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        if (!ReadViewID(ids[size_t(i)], stream))
        {
            NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate message could not be read");
            return nullptr;
        }

    const std::map<GUID, int32_t>& prefabs = manager.GetAssetToPrefab();
    auto found = prefabs.find(key);
    if (found == prefabs.end())
    {
        NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    GameObject* prefab = PPtr<GameObject>(found->second).Dereference();
    if (prefab == nullptr)
    {
        NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    if (componentIndex != 255)
    {
        if (int(componentIndex) >= prefab->GetComponentCount())
        {
            NETWORK_LOG_FROM_PEER(manager, sender, netkit::kIdRemoteProcedureCall, 0, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = &prefab->GetComponentAtIndex(componentIndex);
    }

    TempRemapTable remap(kMemTempAlloc);
    Object* clone = CloneObjectImpl(*source, nullptr, remap);
    if (clone == nullptr)
        return nullptr;
    Transform* root = d::RootTransformOf(clone);
    GameObject* rootObject = root != nullptr ? root->GetGameObjectPtr() : nullptr;
    if (rootObject != nullptr)
    {
        core::string name(rootObject->GetName(), kMemTempAlloc);
        name += "(Clone)";
        rootObject->SetName(name.c_str());
    }
    if (root != nullptr)
    {
        root->SetPosition(Vector3f(position[0], position[1], position[2]));
        root->SetRotation(Quaternionf(rotation[0], rotation[1], rotation[2], rotation[3]));
        AssignInstantiatedViewIDs(*root, ids.data(), count);
    }
    AwakeAndActivateClonedObjects(&clone, remap);

    NetworkMessageInfo info;
    info.timestamp = double(timestamp) / 1000.0;
    info.sender = manager.FindPlayerId(sender);
    if (root != nullptr && d::gScriptHooks.callOnNetworkInstantiate != nullptr)
        d::gScriptHooks.callOnNetworkInstantiate(*root, info);
    return clone;
}
