#include "tools/sample/SampleDebugWalk.h"

#include <algorithm>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/GameNames.h"
#include "game/world/DebugCharacterController.h"
#include "game/world/GameCamera.h"
#include "game/world/GroundMover.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleEventSystem.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
namespace sampledebugwalk_detail
{
const char kManagersAssets[] = "globalgamemanagers.assets";
const uint32_t kMainCameraTag = 5;

// Scene local identifiers, in writing order: the controller's object first, so that its script
// (in the managers' assets) is the scene's first outside reference.
// The transforms' identifiers are not read here; kept so the list shows every one in order.
const long long kControllerObjectLocal = 1, kControllerLocal = 3;
[[maybe_unused]] const long long kControllerTransformLocal = 2;
const long long kCameraObjectLocal = 10, kCameraLocal = 12, kFollowLocal = 13;
[[maybe_unused]] const long long kCameraTransformLocal = 11;
const long long kGroundFirstLocal = 20, kGroundColliderLocal = 24;
const long long kRenderSettingsLocal = 30, kSunObjectLocal = 31, kSunLightLocal = 33;
// The posts: four locals each from here.
const long long kPostFirstLocal = 40;
// The showcase's walker (four locals, then its ground mover).
const long long kWalkerFirstLocal = 70, kWalkerMoverLocal = 74, kWalkerHolderLocal = 75;
// Posts standing on the ground around the start (x, z): what the view shows moving as the
// character walks (the ground alone looks the same wherever the camera stands).
const float kPosts[][2] = {{-2.0f, 6.0f}, {5.0f, 8.0f}, {0.0f, 12.0f}, {7.0f, 3.0f}, {-4.0f, 1.0f}, {3.0f, 16.0f}};
// Bundle local identifiers (1 is the AssetBundle object).
const long long kCharacterFirstLocal = 2;

long long ScriptLocal(const std::vector<ManagedScript*>& scripts, managed::Class* klass)
{
    for (size_t i = 0; klass != nullptr && i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetClass() == klass)
            return kFirstScriptLocalID + (long long)i;
    return 0;
}

GameObject* MakeObject(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                       const Vector3f& position)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || transform == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *transform);
    return go;
}

bool WriteScene(const std::string& dataFolder, const ProjectSettings& settings)
{
    ScriptingScope scripting(settings);
    MadeObjects scriptObjects(kManagersAssets);
    MadeObjects level(kDebugWalkSceneFile);
    // The scripts as the managers' assets file holds them (the same local identifiers).
    std::vector<ManagedScript*> scripts;
    const size_t roots = settings.rootScripts.size();
    for (size_t i = 0; i < roots + settings.runtimeScripts.size(); ++i)
        scripts.push_back(scriptObjects.MakeScript(kFirstScriptLocalID + (long long)i,
                                                   i < roots ? settings.rootScripts[i] : settings.runtimeScripts[i - roots]));
    const long long controllerScript = ScriptLocal(scripts, VelmoraGame::DebugCharacterController::StaticClass());
    const long long followScript = ScriptLocal(scripts, VelmoraGame::GameCamera::StaticClass());
    const long long moverScript = ScriptLocal(scripts, VelmoraGame::GroundMover::StaticClass());
    if (controllerScript == 0 || followScript == 0 || moverScript == 0)
        return false;
    SerializedFileWriter writer;
    writer.SetStreamPathName(kDebugWalkSceneFile);

    // The controller where the character starts; its character asset stays empty (the default).
    GameObject* walk = MakeObject(level, writer, kControllerObjectLocal, kDebugWalkControllerName,
                                  Vector3f(kDebugWalkStartX, 0.0f, kDebugWalkStartZ));
    if (walk == nullptr || AddUIScriptBehaviour(level, writer, *walk, kControllerLocal, controllerScript, scripts) == nullptr)
        return false;

    // The main camera with its follow camera: one placement behind and above the character.
    GameObject* cameraObject = MakeObject(level, writer, kCameraObjectLocal, "Main Camera",
                                          Vector3f(kDebugWalkStartX, 4.0f, kDebugWalkStartZ - 8.0f));
    Camera* camera = static_cast<Camera*>(level.Make(&TypeStorage::Camera, kCameraLocal));
    if (cameraObject == nullptr || camera == nullptr)
        return false;
    cameraObject->SetTag(kMainCameraTag);
    cameraObject->AddComponentInternal(camera);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.35f, 0.5f, 0.7f, 1.0f));
    writer.AddObject(kCameraLocal, *camera);
    auto* follow = dynamic_cast<VelmoraGame::GameCamera*>(
        AddUIScriptBehaviour(level, writer, *cameraObject, kFollowLocal, followScript, scripts));
    if (follow == nullptr)
        return false;
    managed::Ref<VelmoraGame::CameraTransform> placement = managed::New<VelmoraGame::CameraTransform>();
    placement->name = managed::Ref<managed::String>(managed::String::NewUTF8("Behind"));
    placement->fieldOfView = 50.0f;
    placement->offset = QuarnEngine::Vector3(kDebugWalkCameraOffset[0], kDebugWalkCameraOffset[1], kDebugWalkCameraOffset[2]);
    placement->pitch = kDebugWalkCameraPitch;
    placement->lerpSpeed = 2.0f;
    managed::Ref<managed::Array> placements = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 1);
    placements->SetRef(0, placement.Get());
    follow->followTransforms = placements;

    // The ground: the sample cube flattened to a slab whose top is at height 0, on the ground
    // layer, with a box collider the controller's rays meet.
    const MeshObject ground = AddMeshObject(level, writer, kGroundFirstLocal, kDebugWalkGroundName, kSampleMeshesFile,
                                            kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    BoxCollider* box = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kGroundColliderLocal));
    if (ground.transform == nullptr || box == nullptr)
        return false;
    GameObject* groundObject = ground.transform->GetGameObjectPtr();
    groundObject->SetLayer(uint32_t(gamenames::kGroundLayerIndex));
    ground.transform->SetLocalPosition(Vector3f(0.0f, -0.05f, 0.0f));
    ground.transform->SetLocalScale(Vector3f(2.0f * kDebugWalkGroundHalfSize, 0.1f, 2.0f * kDebugWalkGroundHalfSize));
    groundObject->AddComponentInternal(box);
    writer.AddObject(kGroundColliderLocal, *box);

    // Lit like the showcase: its three-colour ambient, and a sun from behind the camera's left,
    // high up, so the ground's top, the character's faces and the posts each take their own shade.
    // (The writer takes objects in ascending local identifier order.)
    RenderSettings* render = static_cast<RenderSettings*>(level.Make(&TypeStorage::RenderSettings, kRenderSettingsLocal));
    if (render == nullptr)
        return false;
    render->SetAmbientMode(kAmbientTrilight);
    render->SetAmbientSkyColor(ColorRGBAf(0.45f, 0.55f, 0.7f, 1.0f));
    render->SetAmbientEquatorColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    render->SetAmbientGroundColor(ColorRGBAf(0.15f, 0.12f, 0.1f, 1.0f));
    writer.AddObject(kRenderSettingsLocal, *render);
    GameObject* sunObject = MakeObject(level, writer, kSunObjectLocal, "Walk Sun", Vector3f(0.0f, 10.0f, 0.0f));
    Light* sun = static_cast<Light*>(level.Make(&TypeStorage::Light, kSunLightLocal));
    if (sunObject == nullptr || sun == nullptr)
        return false;
    sunObject->AddComponentInternal(sun);
    sun->SetType(kLightDirectional);
    sun->SetColor(ColorRGBAf(1.0f, 0.95f, 0.85f, 1.0f));
    sun->SetIntensity(1.1f);
    // Hard shadows, as the showcase's sun casts them (the posts' and the walker's on the ground).
    sun->SetShadows(1);
    // 50 degrees down, turned 30 degrees about the vertical.
    sunObject->GetTransform().SetLocalRotation(Quaternionf(0.4082f, 0.2346f, -0.1094f, 0.8754f));
    writer.AddObject(kSunLightLocal, *sun);

    for (size_t i = 0; i < sizeof(kPosts) / sizeof(kPosts[0]); ++i)
    {
        const MeshObject post = AddMeshObject(level, writer, kPostFirstLocal + 4 * (long long)i, "Walk Post",
                                              kSampleMeshesFile, kSampleCubeMeshLocalID, kSampleMaterialsFile,
                                              kSampleStandardMaterialLocalID);
        if (post.transform == nullptr)
            return false;
        post.transform->SetLocalPosition(Vector3f(kPosts[i][0], 0.75f, kPosts[i][1]));
        post.transform->SetLocalScale(Vector3f(0.4f, 1.5f, 0.4f));
    }

    // The walker the showcase's script walks when it opens the scene: with the game's bootstrap
    // running the controller stands down (it is for the level run on its own), so the script
    // takes this cube, where the controller stands, with its ground mover. Inactive until then.
    const MeshObject walker = AddMeshObject(level, writer, kWalkerFirstLocal, kDebugWalkWalkerName, kSampleMeshesFile,
                                            kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    if (walker.transform == nullptr)
        return false;
    GameObject* walkerObject = walker.transform->GetGameObjectPtr();
    walker.transform->SetLocalPosition(Vector3f(kDebugWalkStartX, 0.5f, kDebugWalkStartZ));
    walker.transform->SetLocalScale(Vector3f(0.6f, 1.0f, 0.6f));
    walkerObject->SetLayer(uint32_t(gamenames::kPlayerLayerIndex));
    if (AddUIScriptBehaviour(level, writer, *walkerObject, kWalkerMoverLocal, moverScript, scripts) == nullptr)
        return false;
    walkerObject->SetSelfActive(false);
    // Under an active holder, where the script finds it (a search by name sees active objects only).
    GameObject* holder = MakeObject(level, writer, kWalkerHolderLocal, kDebugWalkWalkerHolderName, Vector3f(0.0f, 0.0f, 0.0f));
    if (holder == nullptr)
        return false;
    walker.transform->SetParent(&holder->GetTransform(), LocalValuesStay);

    // An overlay canvas with its event system (the first scene's, at the same local identifiers,
    // after everything above): the main script puts the button back to the showcase on it.
    if (!AddSceneCanvas(level, writer) || !AddSceneEventSystem(level, writer, scripts))
        return false;
    return writer.WriteToFile((dataFolder + "/" + kDebugWalkSceneFile).c_str());
}

bool WriteCharacterBundle(const std::string& path, const BundlePlan& plan)
{
    BundleFile file(plan.name);
    if (file.Bundle() == nullptr)
        return false;
    const MeshObject body = AddMeshObject(file.Objects(), file.Writer(), kCharacterFirstLocal,
                                          VelmoraGame::DebugCharacterController::kDefaultAsset, kSampleMeshesFile,
                                          kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    if (body.transform == nullptr)
        return false;
    GameObject* go = body.transform->GetGameObjectPtr();
    body.transform->SetLocalScale(Vector3f(0.6f, 1.0f, 0.6f));
    // The prefab last in its preload range: its components are read before it.
    const std::vector<int32_t> preload = {body.transform->GetInstanceID(),
                                          go->QueryComponentByType(&TypeStorage::MeshFilter)->GetInstanceID(),
                                          body.renderer->GetInstanceID(), go->GetInstanceID()};
    AddBundleContainerEntry(*file.Bundle(), kDebugWalkCharacterAssetPath, preload);
    return file.Write(path, std::string());
}
} // namespace sampledebugwalk_detail

bool WriteDebugWalkScene(const std::string& dataFolder, const ProjectSettings& settings)
{
    // No scene may take the roots while they are built.
    const TransformSceneHooks savedHooks = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    const bool ok = sampledebugwalk_detail::WriteScene(dataFolder, settings);
    SetTransformSceneHooks(&savedHooks);
    return ok;
}

void AddDebugWalkContent(ProjectSettings& settings)
{
    managed::Class* klass = VelmoraGame::DebugCharacterController::StaticClass();
    if (klass == nullptr)
        return; // the game assembly is not registered: no scene
    if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
    for (managed::Class* script : {VelmoraGame::GameCamera::StaticClass(), VelmoraGame::GroundMover::StaticClass()})
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), script) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(script);
    bool listed = false;
    for (const ProjectSettings::ExtraScene& scene : settings.extraScenes)
        listed = listed || scene.path == kDebugWalkScenePath;
    if (!listed)
        settings.extraScenes.push_back({kDebugWalkScenePath, &WriteDebugWalkScene});

    BundlePlan plan;
    plan.name = VelmoraGame::DebugCharacterController::kDefaultBundle;
    // The hash covers the prefab's path and what it is made of (this file's constants).
    plan.assets.push_back({kDebugWalkCharacterAssetPath, "GameObject DebugCharacter: sample cube 0.6 x 1 x 0.6\n"});
    plan.write = &sampledebugwalk_detail::WriteCharacterBundle;
    AddSampleContentBundle(plan);
}
} // namespace samplecontent
