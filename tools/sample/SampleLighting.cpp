#include "tools/sample/SampleLighting.h"

#include "engine/core/math/Quaternionf.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
namespace samplelighting_detail
{
Light* MakeLightObject(MadeObjects& level, SerializedFileWriter& writer, const char* name, long long objectID,
                       long long transformID, long long lightID)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, objectID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, transformID));
    Light* light = static_cast<Light*>(level.Make(&TypeStorage::Light, lightID));
    if (go == nullptr || transform == nullptr || light == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(light);
    writer.AddObject(objectID, *go);
    writer.AddObject(transformID, *transform);
    writer.AddObject(lightID, *light);
    return light;
}
} // namespace samplelighting_detail

bool AddSceneLighting(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplelighting_detail;
    RenderSettings* settings = static_cast<RenderSettings*>(level.Make(&TypeStorage::RenderSettings, kRenderSettingsLocalID));
    if (settings == nullptr)
        return false;
    settings->SetAmbientMode(kAmbientTrilight);
    settings->SetAmbientSkyColor(ColorRGBAf(0.45f, 0.55f, 0.7f, 1.0f));
    settings->SetAmbientEquatorColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    settings->SetAmbientGroundColor(ColorRGBAf(0.15f, 0.12f, 0.1f, 1.0f));
    settings->SetFogMode(kFogLinear);
    settings->SetLinearFogStart(kSampleFogStart);
    settings->SetLinearFogEnd(kSampleFogEnd);
    settings->SetFogColor(ColorRGBAf(0.6f, 0.65f, 0.7f, 1.0f));
    settings->SetUseFog(true);
    settings->SetHaloStrength(kSampleHaloStrength);
    writer.AddObject(kRenderSettingsLocalID, *settings);

    Light* sun = d::MakeLightObject(level, writer, "Sun", kSunObjectLocalID, kSunTransformLocalID, kSunLightLocalID);
    if (sun == nullptr)
        return false;
    sun->SetType(kLightDirectional);
    sun->SetColor(ColorRGBAf(1.0f, 0.95f, 0.85f, 1.0f));
    sun->SetIntensity(1.2f);
    sun->GetGameObject().GetTransform().SetLocalRotation(Quaternionf(0.3826834f, 0.0f, 0.0f, 0.9238795f));
    // The sun casts hard shadows (the cube's onto the plane below it) at full resolution.
    sun->SetShadows(1);
    sun->SetShadowResolution(3);

    Light* lamp = d::MakeLightObject(level, writer, "Lamp", kLampObjectLocalID, kLampTransformLocalID, kLampLightLocalID);
    if (lamp == nullptr)
        return false;
    lamp->SetType(kLightPoint);
    lamp->SetColor(ColorRGBAf(1.0f, 0.6f, 0.2f, 1.0f));
    lamp->SetRange(kSampleLampRange);
    lamp->SetDrawHalo(true);
    // In front of the display cube, up and to the right: it lights the faces turned its way.
    lamp->SetIntensity(kSampleLampIntensity);
    lamp->GetGameObject().GetTransform().SetLocalPosition(
        Vector3f(kSampleLampPosition[0], kSampleLampPosition[1], kSampleLampPosition[2]));
    return true;
}
} // namespace samplecontent
