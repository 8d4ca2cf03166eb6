#include "tools/sample/SampleNetwork.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "engine/object/transform/Transform.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
bool WriteSampleNetwork(const std::string& dataFolder)
{
    MadeObjects made(kSampleNetworkFile);
    GameObject* go = static_cast<GameObject*>(made.Make(&TypeStorage::GameObject, kNetworkMarkerObjectLocalID));
    Transform* transform = static_cast<Transform*>(made.Make(&TypeStorage::Transform, kNetworkMarkerTransformLocalID));
    NetworkView* view = static_cast<NetworkView*>(made.Make(&TypeStorage::NetworkView, kNetworkMarkerViewLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    if (view == nullptr)
        return true; // a program without the networking classes leaves the prefab out
    go->SetName(kNetworkMarkerObjectName);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(view);
    view->m_Observed = transform->GetInstanceID();
    SerializedFileWriter writer;
    writer.SetStreamPathName(kSampleNetworkFile);
    writer.AddObject(kNetworkMarkerObjectLocalID, *go);
    writer.AddObject(kNetworkMarkerTransformLocalID, *transform);
    writer.AddObject(kNetworkMarkerViewLocalID, *view);
    std::string path = dataFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return writer.WriteToFile((path + kSampleNetworkFile).c_str());
}

void FillSampleNetworkManager(Object& manager)
{
    NetworkManager& network = static_cast<NetworkManager&>(manager);
    network.m_AssetToPrefab[SampleNetworkPrefabKey()] =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleNetworkFile, kNetworkMarkerObjectLocalID);
}
} // namespace samplecontent
