// The first scene's lens flare source with the main camera's flare layer, and its halo
// (SampleEffects.h).
#include "tools/sample/SampleEffects.h"

#include "engine/graphics/effects/Flare.h"
#include "engine/lighting/Halo.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
bool AddSampleLensFlare(MadeObjects& level, SerializedFileWriter& writer)
{
    auto* lens = static_cast<LensFlare*>(level.Make(&TypeStorage::LensFlare, kFlareSourceLensFlareLocalID));
    if (lens == nullptr)
        return true;
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kFlareSourceObjectLocalID));
    auto* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kFlareSourceTransformLocalID));
    auto* layer = static_cast<FlareLayer*>(level.Make(&TypeStorage::FlareLayer, kMainCameraFlareLayerLocalID));
    if (go == nullptr || transform == nullptr || layer == nullptr)
        return false;
    go->SetName(kFlareSourceObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(
        Vector3f(kSampleFlareSourcePosition[0], kSampleFlareSourcePosition[1], kSampleFlareSourcePosition[2]));
    go->AddComponentInternal(lens);
    const int32_t flareID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleEffectsFile, kSampleFlareLocalID);
    lens->SetFlareInstanceID(flareID);
    lens->SetBrightness(1.0f);
    lens->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    // The main camera (already made by the camera's part of the scene) draws the flares.
    Object* cameraObject = PPtrDereference(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kMainCameraObjectLocalID));
    if (cameraObject == nullptr || !cameraObject->Is<GameObject>())
        return false;
    static_cast<GameObject*>(cameraObject)->AddComponentInternal(layer);
    writer.AddObject(kFlareSourceObjectLocalID, *go);
    writer.AddObject(kFlareSourceTransformLocalID, *transform);
    writer.AddObject(kFlareSourceLensFlareLocalID, *lens);
    writer.AddObject(kMainCameraFlareLayerLocalID, *layer);
    return true;
}

bool AddSampleHalo(MadeObjects& level, SerializedFileWriter& writer)
{
    auto* halo = static_cast<Halo*>(level.Make(&TypeStorage::Halo, kSampleHaloLocalID));
    if (halo == nullptr)
        return true;
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleHaloObjectLocalID));
    auto* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleHaloTransformLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName(kSampleHaloObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kSampleHaloPosition[0], kSampleHaloPosition[1], kSampleHaloPosition[2]));
    go->AddComponentInternal(halo);
    halo->SetColor(ColorRGBA32(255, 200, 120, 255));
    halo->SetSize(kSampleHaloSize);
    writer.AddObject(kSampleHaloObjectLocalID, *go);
    writer.AddObject(kSampleHaloTransformLocalID, *transform);
    writer.AddObject(kSampleHaloLocalID, *halo);
    return true;
}
} // namespace samplecontent
