#include "tools/sample/SampleLook.h"

#include <algorithm>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "game/world/DistanceCulling.h"
#include "game/world/GUIShowcase.h"
#include "game/world/GradientSkybox.h"
#include "game/world/QualityConfig.h"
#include "game/world/VerticalFog.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleDiagnostics.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleWorldShaders.h"

namespace samplelook_detail
{
using samplecontent::MadeObjects;

managed::Class* LookClass(const char* name)
{
    managed::Assembly* a = managed::OpenAssembly(gamenames::kGameAssembly);
    return a != nullptr ? a->image.FindClass(gamenames::kGameNamespace, name) : nullptr;
}

int LookScriptIndex(const std::vector<ManagedScript*>& scripts, managed::Class* klass)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && klass != nullptr && scripts[i]->GetScriptClassName() == klass->name &&
            scripts[i]->GetNamespace() == klass->nameSpace)
            return int(i);
    return -1;
}

// A behaviour of the class on the object (or an asset without one), written with its script.
template <typename T>
T* AddLookBehaviour(MadeObjects& level, SerializedFileWriter& writer, GameObject* go, long long localID,
                    const std::vector<ManagedScript*>& scripts, const char* className)
{
    const int index = LookScriptIndex(scripts, LookClass(className));
    if (index < 0)
        return nullptr;
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, localID));
    if (b == nullptr)
        return nullptr;
    if (go != nullptr)
        go->AddComponentInternal(b);
    b->SetScript(scripts[size_t(index)]->GetInstanceID());
    writer.AddObject(localID, *b, writer.AddScriptType(1, samplecontent::kFirstScriptLocalID + (long long)index));
    return dynamic_cast<T*>(static_cast<managed::Object*>(b->GetInstance()));
}

// A material of the scene on one of the sample's world shaders, with a surface colour.
Material* LookMaterial(MadeObjects& level, SerializedFileWriter& writer, long long localID, const char* name,
                       long long shader, const Vector4f& color)
{
    Material* m = static_cast<Material*>(level.Make(&TypeStorage::Material, localID));
    if (m == nullptr)
        return nullptr;
    m->SetName(name);
    m->SetShaderReference(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(samplecontent::kSampleShadersFile, shader));
    m->GetSavedProperties().InsertColor(FastPropertyName::FromName(samplecontent::kSampleFogSurfaceColorName), color);
    writer.AddObject(localID, *m);
    return m;
}

// A cube of the sample's meshes with a material of this scene.
samplecontent::MeshObject LookCube(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                                   long long material, const Vector3f& position, const Vector3f& scale,
                                   Transform* parent = nullptr)
{
    samplecontent::MeshObject m =
        samplecontent::AddMeshObject(level, writer, first, name, samplecontent::kSampleMeshesFile,
                                     samplecontent::kSampleCubeMeshLocalID, level.Stream().c_str(), material, parent);
    if (m.transform != nullptr)
    {
        m.transform->SetLocalPosition(position);
        m.transform->SetLocalScale(scale);
        m.renderer->SetLightProbeUsage(0);
    }
    return m;
}

GameObject* LookHolder(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                       const Vector3f& position, Transform** transformOut = nullptr)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* t = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || t == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(t);
    t->SetLocalPosition(position);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *t);
    if (transformOut != nullptr)
        *transformOut = t;
    return go;
}

template <typename T> managed::Ref<T> LookWrap(Object* o)
{
    return managed::Ref<T>(o != nullptr ? static_cast<T*>(GetScriptingWrapperForObject(o)) : nullptr);
}

managed::Ref<managed::Array> Points(const std::vector<Vector3f>& points)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
        a->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3{points[i].x, points[i].y, points[i].z};
    return a;
}

managed::Ref<managed::Array> Zeros(size_t count)
{
    return managed::Array::New(managed::ClassOf<int32_t>(), count);
}

// One item per engine level, with that level's engine values.
managed::Ref<managed::Array> QualityItems()
{
    dynamic_array<QualitySetting> levels(kMemTempAlloc);
    QualitySettings::MakeDefaultLevels(levels);
    const char* const names[4] = {"Very Low", "Low", "Medium", "High"};
    const size_t count = std::min<size_t>(4, levels.size());
    managed::Ref<managed::Array> items = managed::Array::New(VelmoraGame::QualityConfigItem::StaticClass(), count);
    for (size_t i = 0; i < count; ++i)
    {
        const QualitySetting& q = levels[i];
        managed::Ref<VelmoraGame::QualityConfigItem> item = managed::New<VelmoraGame::QualityConfigItem>();
        item->name = managed::String::NewUTF8(names[i]);
        item->pixelLightCount = q.pixelLightCount;
        item->masterTextureLimit = q.textureQuality;
        item->anisotropicFiltering = q.anisotropicTextures;
        item->antiAliasing = q.antiAliasing;
        item->softParticles = q.softParticles;
        item->softVegetation = q.softVegetation;
        // The sample's reflection probe refreshes at every level (as the project's level has it).
        item->realtimeReflectionProbes = true;
        item->billboardsFaceCameraPosition = q.billboardsFaceCameraPosition;
        item->shadows = q.shadows;
        item->shadowResolution = q.shadowResolution;
        item->shadowProjection = q.shadowProjection;
        item->shadowDistance = q.shadowDistance;
        item->shadowNearPlaneOffset = q.shadowNearPlaneOffset;
        item->shadowCascades = q.shadowCascades;
        item->shadowCascade2Split = q.shadowCascade2Split;
        item->shadowCascade4Split = QuarnEngine::Vector3{q.shadowCascade4Split.x, q.shadowCascade4Split.y,
                                                         q.shadowCascade4Split.z};
        item->blendWeights = q.blendWeights;
        item->vSyncCount = q.vSyncCount;
        item->lodBias = q.lodBias;
        item->maximumLODLevel = q.maximumLODLevel;
        item->particleRaycastBudget = q.particleRaycastBudget;
        item->asyncUploadTimeSlice = q.asyncUploadTimeSlice;
        item->asyncUploadBufferSize = q.asyncUploadBufferSize;
        items->SetRef(uint64_t(i), item.Get());
    }
    return items;
}

const char* const kLookClasses[] = {"VerticalFog",     "FogZone",         "GradientSkybox",
                                    "DistanceCulling", "DistanceRendererSwitch", "DistanceBillboard",
                                    "QualityConfig",   "GUIShowcase"};
} // namespace samplelook_detail

namespace samplegame
{
namespace sld = samplelook_detail;

void AddLookScripts(samplecontent::ProjectSettings& settings)
{
    for (const char* name : sld::kLookClasses)
        if (managed::Class* klass = sld::LookClass(name))
            if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) ==
                settings.runtimeScripts.end())
                settings.runtimeScripts.push_back(klass);
    AddDiagnosticsScripts(settings);
}

bool AddSampleLook(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                   const std::vector<ManagedScript*>& scripts)
{
    namespace sc = samplecontent;
    for (const char* name : sld::kLookClasses)
        if (sld::LookScriptIndex(scripts, sld::LookClass(name)) < 0)
            return true; // a program without the game's classes has no look
    PersistentManager& pm = GetPersistentManager();
    Object* cameraFound = PPtr<Object>(pm.GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), sc::kMainCameraObjectLocalID));
    auto* cameraObject = dynamic_cast<GameObject*>(cameraFound);
    if (cameraObject == nullptr)
        return false;

    // The camera's height fog: blue-grey, from 1 unit up down to the shadow plane.
    auto* fog = sld::AddLookBehaviour<VelmoraGame::VerticalFog>(level, writer, cameraObject, sc::kLookFogLocalID, scripts,
                                                                "VerticalFog");
    if (fog == nullptr)
        return false;
    fog->fogColor = QuarnEngine::Color{0.62f, 0.68f, 0.78f, 1.0f};
    fog->fogDensity = sc::kLookFogDensity;
    fog->fogStartHeight = 1.0f;
    fog->fogEndHeight = -1.5f;
    // The sky shows behind the scene.
    if (Camera* camera = cameraObject->QueryComponent<Camera>())
        camera->SetClearFlags(kCameraClearSkybox);

    // The materials on the fog shader.
    const long long fogShader = sc::kSampleVerticalFogLocalID;
    if (sld::LookMaterial(level, writer, sc::kLookStoneMaterialLocalID, "Look Stone", fogShader,
                          Vector4f(0.85f, 0.78f, 0.62f, 1.0f)) == nullptr ||
        sld::LookMaterial(level, writer, sc::kLookNearMaterialLocalID, "Look Near", fogShader,
                          Vector4f(0.3f, 0.85f, 0.35f, 1.0f)) == nullptr ||
        sld::LookMaterial(level, writer, sc::kLookMidMaterialLocalID, "Look Mid", fogShader,
                          Vector4f(0.95f, 0.8f, 0.2f, 1.0f)) == nullptr ||
        sld::LookMaterial(level, writer, sc::kLookFarMaterialLocalID, "Look Far", fogShader,
                          Vector4f(0.9f, 0.3f, 0.25f, 1.0f)) == nullptr ||
        sld::LookMaterial(level, writer, sc::kLookCardMaterialLocalID, "Look Card", fogShader,
                          Vector4f(0.55f, 0.6f, 0.95f, 1.0f)) == nullptr)
        return false;

    // The quality asset: one item per engine level.
    auto* quality = sld::AddLookBehaviour<VelmoraGame::QualityConfig>(level, writer, nullptr, sc::kLookQualityLocalID,
                                                                      scripts, "QualityConfig");
    if (quality == nullptr)
        return false;
    Object* qualityFound = PPtr<Object>(pm.GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), sc::kLookQualityLocalID));
    if (auto* holder = dynamic_cast<ManagedBehaviour*>(qualityFound))
        holder->SetName(sc::kLookQualityName);
    quality->items = sld::QualityItems();

    // The sky.
    GameObject* skyObject = sld::LookHolder(level, writer, sc::kLookSkyLocalID, sc::kLookSkyName, Vector3f(0, 0, 0));
    auto* sky = skyObject != nullptr ? sld::AddLookBehaviour<VelmoraGame::GradientSkybox>(
                                           level, writer, skyObject, sc::kLookSkyLocalID + 2, scripts, "GradientSkybox")
                                     : nullptr;
    if (sky == nullptr)
        return false;
    sky->skyShader = sld::LookWrap<managed::Object>(
        level.MakeStandIn(&TypeStorage::Shader, sc::kSampleShadersFile, sc::kSampleGradientSkyLocalID));

    // The culling manager; its lists are filled below.
    GameObject* cullingObject =
        sld::LookHolder(level, writer, sc::kLookCullingLocalID, sc::kLookCullingName, Vector3f(0, 0, 0));
    auto* culling = cullingObject != nullptr
                        ? sld::AddLookBehaviour<VelmoraGame::DistanceCulling>(level, writer, cullingObject,
                                                                              sc::kLookCullingLocalID + 2, scripts,
                                                                              "DistanceCulling")
                        : nullptr;
    if (culling == nullptr)
        return false;

    // The fog zone around the falling cube's resting place: denser, warmer fog while it lies there.
    GameObject* zoneObject = sld::LookHolder(level, writer, sc::kLookZoneLocalID, sc::kLookZoneName, Vector3f(0, 0.5f, 0));
    if (zoneObject == nullptr)
        return false;
    if (BoxCollider* box = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, sc::kLookZoneLocalID + 2)))
    {
        box->SetSize(Vector3f(2.0f, 2.0f, 2.0f));
        box->SetIsTrigger(true);
        zoneObject->AddComponentInternal(box);
        writer.AddObject(sc::kLookZoneLocalID + 2, *box);
    }
    auto* zone = sld::AddLookBehaviour<VelmoraGame::FogZone>(level, writer, zoneObject, sc::kLookZoneLocalID + 3, scripts,
                                                             "FogZone");
    if (zone == nullptr)
        return false;
    zone->verticalFog = managed::Ref<VelmoraGame::VerticalFog>(fog);
    zone->fogColor = QuarnEngine::Color{0.82f, 0.66f, 0.52f, 1.0f};
    zone->density = sc::kLookZoneDensity;
    zone->startHeight = 2.0f;
    zone->endHeight = -1.5f;
    zone->transmitTime = 1.5f;

    // The posts going away on the left.
    for (int i = 0; i < sc::kLookPostCount; ++i)
        if (sld::LookCube(level, writer, sc::kLookPostsLocalID + 4 * i, ("Look Post " + std::to_string(i)).c_str(),
                          sc::kLookStoneMaterialLocalID, Vector3f(-4.0f, -0.7f, -2.0f + 5.0f * float(i)),
                          Vector3f(0.6f, 1.6f, 0.6f))
                .transform == nullptr)
            return false;

    // The towers on the right: near, mid and far versions under one root each.
    std::vector<Vector3f> towerPositions;
    managed::Ref<managed::Array> towers = managed::Array::New(VelmoraGame::DistanceRendererSwitch::StaticClass(),
                                                              size_t(sc::kLookTowerCount));
    const float towerZ[sc::kLookTowerCount] = {-3.0f, 5.0f, 16.0f};
    for (int i = 0; i < sc::kLookTowerCount; ++i)
    {
        const long long first = sc::kLookTowersLocalID + 15 * i;
        const Vector3f at(4.0f, -1.0f, towerZ[i]);
        Transform* root = nullptr;
        GameObject* rootObject =
            sld::LookHolder(level, writer, first, ("Look Tower " + std::to_string(i)).c_str(), at, &root);
        auto* item = rootObject != nullptr ? sld::AddLookBehaviour<VelmoraGame::DistanceRendererSwitch>(
                                                 level, writer, rootObject, first + 2, scripts, "DistanceRendererSwitch")
                                           : nullptr;
        if (item == nullptr)
            return false;
        const struct
        {
            const char* name;
            long long material;
            Vector3f position, scale;
        } versions[3] = {{"Near", sc::kLookNearMaterialLocalID, Vector3f(0, 0.8f, 0), Vector3f(0.8f, 1.6f, 0.8f)},
                         {"Mid", sc::kLookMidMaterialLocalID, Vector3f(0, 0.6f, 0), Vector3f(0.7f, 1.2f, 0.7f)},
                         {"Far", sc::kLookFarMaterialLocalID, Vector3f(0, 0.4f, 0), Vector3f(0.6f, 0.8f, 0.6f)}};
        managed::Ref<QuarnEngine::Component> renderers[3];
        for (int v = 0; v < 3; ++v)
        {
            samplecontent::MeshObject m =
                sld::LookCube(level, writer, first + 3 + 4 * v,
                              ("Look Tower " + std::to_string(i) + " " + versions[v].name).c_str(), versions[v].material,
                              versions[v].position, versions[v].scale, root);
            if (m.renderer == nullptr)
                return false;
            // Off until the culling's first pass picks the band.
            m.renderer->SetEnabled(false);
            renderers[v] = sld::LookWrap<QuarnEngine::Component>(m.renderer);
        }
        item->nearRenderer = renderers[0];
        item->midRenderer = renderers[1];
        item->farRenderer = renderers[2];
        towers->SetRef(uint64_t(i), item);
        towerPositions.push_back(at);
    }

    // The cards: turned toward the camera about the vertical axis, hidden beyond 25 units.
    std::vector<Vector3f> cardPositions;
    managed::Ref<managed::Array> cards =
        managed::Array::New(VelmoraGame::DistanceBillboard::StaticClass(), size_t(sc::kLookCardCount));
    const Vector3f cardAt[sc::kLookCardCount] = {Vector3f(-1.5f, 1.2f, 6.0f), Vector3f(1.5f, 1.2f, 40.0f)};
    for (int i = 0; i < sc::kLookCardCount; ++i)
    {
        const long long first = sc::kLookCardsLocalID + 5 * i;
        samplecontent::MeshObject m = sld::LookCube(level, writer, first, ("Look Card " + std::to_string(i)).c_str(),
                                                    sc::kLookCardMaterialLocalID, cardAt[i], Vector3f(1.2f, 1.2f, 0.05f));
        if (m.renderer == nullptr)
            return false;
        m.renderer->SetEnabled(false);
        auto* card = sld::AddLookBehaviour<VelmoraGame::DistanceBillboard>(level, writer, m.transform->GetGameObjectPtr(),
                                                                          first + 4, scripts, "DistanceBillboard");
        if (card == nullptr)
            return false;
        card->renderer = sld::LookWrap<QuarnEngine::Component>(m.renderer);
        card->pivot = sld::LookWrap<QuarnEngine::Transform>(m.transform);
        cards->SetRef(uint64_t(i), card);
        cardPositions.push_back(cardAt[i]);
    }

    culling->mode = 1;
    culling->nearDistance = 10.0f;
    culling->midDistance = 20.0f;
    culling->maxDistance = 40.0f;
    culling->billboardDistance = 25.0f;
    culling->objectPositions = sld::Points(towerPositions);
    culling->objectItems = towers;
    culling->objectStates = sld::Zeros(towerPositions.size());
    culling->billboardPositions = sld::Points(cardPositions);
    culling->billboardItems = cards;
    culling->billboardStates = sld::Zeros(cardPositions.size());
    // The immediate-mode GUI's panel; the "GUI" screen shows it.
    GameObject* panelObject =
        sld::LookHolder(level, writer, sc::kLookGUIShowcaseLocalID, sc::kLookGUIShowcaseName, Vector3f(0, 0, 0));
    if (panelObject == nullptr ||
        sld::AddLookBehaviour<VelmoraGame::GUIShowcase>(level, writer, panelObject, sc::kLookGUIShowcaseLocalID + 2,
                                                        scripts, "GUIShowcase") == nullptr)
        return false;
    return AddSampleDiagnostics(level, writer, scripts);
}
} // namespace samplegame
