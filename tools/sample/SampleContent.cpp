#include "tools/sample/SampleActor.h"
#include "tools/sample/SampleTimedEffect.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SamplePagedList.h"
#include "tools/sample/SampleNetwork.h"

#include <cstring>
#include "engine/files/scenes/PreloadData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/Log.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "tools/sample/SampleGUIClipShaders.h"
#include "tools/sample/SampleEffects.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/scripting/ManagedScript.h"
#include "tools/sample/SampleParticleLanding.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"
#include "tools/sample/SampleSceneHelpers.h"
#include "tools/sample/SampleUIShaders.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Object.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleClothAndCart.h"
#include "tools/sample/SampleVideoShaders.h"
#include "tools/sample/SampleGIDebugShaders.h"
#include "tools/sample/SampleGIShowcase.h"
#include "tools/sample/SamplePhysics.h"
#include "tools/sample/SamplePhysics2D.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleLightProbes.h"
#include "tools/sample/SampleNavAgents.h"
#include "tools/sample/SampleNavigation.h"
#include "tools/sample/SampleNavCarving.h"
#include "tools/sample/SampleVideo.h"
#include "tools/sample/SampleMovie.h"
#include "tools/sample/SampleProjector.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleProcedural.h"
#include "tools/sample/SampleAnimator.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleWorld.h"
#include "tools/sample/SampleUILists.h"
#include "tools/sample/SampleTextLabel.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleEventSystem.h"
#include "tools/sample/SampleSprites.h"
#include "tools/sample/SampleUIControls.h"
#include "tools/sample/SampleUIScreen.h"
#include "tools/sample/SampleUIPanel.h"
#include "tools/sample/SampleAudio.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleWind.h"
#include "tools/sample/SampleTerrain.h"
#include "tools/sample/SampleTerrainBall.h"
#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleRenderHelpers.h"
#include "tools/sample/SampleSplash.h"
#include "tools/sample/SampleLines.h"
#include "tools/sample/SampleLegacyAnimation.h"
#include "tools/sample/SampleTimeline.h"
#include "tools/sample/SampleAnimation.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/ui/core/UIComponentBase.h"

namespace samplecontent
{
bool (*addGameWidgets)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
bool (*addLateGameWidgets)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
bool (*addGameActors)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
bool (*addGameCutscene)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
bool (*addGameLook)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
bool (*addGameTimedEffect)(MadeObjects&, SerializedFileWriter&, const std::vector<ManagedScript*>&) = nullptr;
namespace samplecontent_detail
{
const char kManagersFile[] = "globalgamemanagers";
const char kManagersAssetsFile[] = "globalgamemanagers.assets";
const char kFirstSceneFile[] = "level0";
const char kSharedAssetsFile[] = "sharedassets0.assets";
const char kFirstScenePath[] = "Assets/Scenes/Start.scene";
const char kCoreAssembly[] = "mscorlib.dll";
const char kEngineAssembly[] = "QuarnEngine.dll";

// User layers of the sample (the engine's built-in layers stay as the tag manager makes them).
const struct
{
    uint32_t layer;
    const char* name;
} kUserLayers[] = {{8, "Scene"},
                   {9, "Effects"},
                   {10, "UIOverlay"},
                   {gamenames::kGroundLayerIndex, gamenames::kGroundLayerName},
                   {gamenames::kClickableLayerIndex, gamenames::kClickableLayerName},
                   {gamenames::kHighlightLayerIndex, gamenames::kHighlightLayerName},
                   {gamenames::kPlayerLayerIndex, gamenames::kPlayerLayerName},
                   {gamenames::kZoneLayerIndex, gamenames::kZoneLayerName},
                   {gamenames::kUpperGroundLayerIndex, gamenames::kUpperGroundLayerName}};

// The script objects of the managers' assets file, one per root script and then one per
// run-time script, at their local identifiers.
bool MakeScripts(MadeObjects& made, const ProjectSettings& settings, std::vector<ManagedScript*>& out)
{
    const size_t roots = settings.rootScripts.size();
    for (size_t i = 0; i < roots + settings.runtimeScripts.size(); ++i)
    {
        ManagedScript* script = made.MakeScript(kFirstScriptLocalID + (long long)i,
                                                i < roots ? settings.rootScripts[i] : settings.runtimeScripts[i - roots]);
        if (script == nullptr)
            return false;
        const ScriptingClassPtr klass = i < roots ? settings.rootScripts[i] : settings.runtimeScripts[i - roots];
        for (const auto& [ordered, order] : settings.executionOrders)
            if (ordered == klass)
                script->SetExecutionOrder(order);
        out.push_back(script);
    }
    return true;
}

void FillManager(int slot, Object& manager, const ProjectSettings& settings, const std::vector<ManagedScript*>& scripts)
{
    switch (slot)
    {
    case kPlayerSettingsSlot:
    {
        PlayerSettings& p = static_cast<PlayerSettings&>(manager);
        p.productName = settings.productName.c_str();
        p.companyName = settings.companyName.c_str();
        p.bundleVersion = settings.version.c_str();
        // The sample keeps running when its window loses focus (headless runs have none).
        p.runInBackground = true;
        // Only the shipped sample starts with the splash; the tests' samples go straight in.
        if (settings.splashScreen)
        {
            FillSampleSplashSettings(p);
            // A VR device's start-up splash shows the sprite sheet (2:1) on a clear background.
            p.GetSplashScreenSettingsForWrite().m_VirtualRealitySplashScreen =
                GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleSpriteSheetLocalID);
        }
        else
            p.GetSplashScreenSettingsForWrite().m_ShowQuarnSplashScreen = false;
        p.m_StackTraceTypes.resize_initialized(PlayerSettings::kStackTraceTypeCount, kStackTraceLogScriptOnly);
        p.m_StackTraceTypes[LogType_Log] = settings.plainLogStackTrace;
        break;
    }
    case kBuildSettingsSlot:
    {
        BuildSettings& b = static_cast<BuildSettings&>(manager);
        // The data version the player checks: this engine's own.
        b.m_Version = GetSerializedFileEngineVersion();
        b.scenes.clear();
        b.scenes.push_back(core::string(kFirstScenePath));
        for (const ProjectSettings::ExtraScene& scene : settings.extraScenes)
            b.scenes.push_back(core::string(scene.path.c_str()));
        // "None" first: the player runs as on a plain screen; "-vrmode cardboard" puts the built-in
        // phone-holder device in front.
        b.enabledVRDevices.clear();
        b.enabledVRDevices.push_back(core::string("None"));
        b.enabledVRDevices.push_back(core::string("cardboard"));
        // OpenGL ES 3 first, as a project that uses its deferred paths and its render targets
        // asks; ES 2 where the device offers no more.
        b.m_GraphicsAPIs.clear();
        b.m_GraphicsAPIs.push_back(11);
        b.m_GraphicsAPIs.push_back(8);
        break;
    }
    case kTagManagerSlot:
    {
        TagManager& t = static_cast<TagManager&>(manager);
        for (const auto& layer : kUserLayers)
            t.RegisterDefaultLayer(layer.layer, core::string(layer.name));
        break;
    }
    case kManagedRuntimeManagerSlot:
    {
        ManagedRuntimeManager& m = static_cast<ManagedRuntimeManager&>(manager);
        std::vector<core::string>& names = m.GetAssemblyNamesForWrite();
        names.clear();
        for (const std::string& a : settings.assemblies)
            names.push_back(core::string(a.c_str()));
        dynamic_array<int32_t>& list = m.GetScriptsForWrite();
        list.clear();
        for (ManagedScript* s : scripts)
            list.push_back(s->GetInstanceID());
        break;
    }
    case kAudioManagerSlot:
        FillSampleAudioSettings(manager);
        break;
    case kQuarnConnectSettingsSlot:
    {
        QuarnConnectSettings& c = static_cast<QuarnConnectSettings&>(manager);
        const std::string base = "http://127.0.0.1:" + std::to_string(settings.connectPort);
        c.m_TestMode = true;
        c.m_TestConfigUrl = (base + "/config").c_str();
        c.m_TestEventUrl = (base + "/v1/events").c_str();
        c.m_CrashReportingSettings.m_Enabled = false; // the sample reports no exceptions
        c.m_CrashReportingSettings.m_EventUrl = (base + "/crash").c_str();
        break;
    }
    case kScriptMapperSlot:
    {
        // The sample's shaders by name ("Standard" for default materials), in the shaders file.
        ScriptMapper& m = static_cast<ScriptMapper&>(manager);
        std::vector<SampleShader> shaders = SampleShaders();
        shaders.insert(shaders.end(), SampleUIShaders().begin(), SampleUIShaders().end());
        shaders.insert(shaders.end(), SampleBlitShaders().begin(), SampleBlitShaders().end());
        for (const SampleShader& shader : shaders)
            m.GetShaders().Insert(
                PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, shader.localID)),
                core::string(shader.name));
        // The cube filter's and the GUI textures' hidden shaders, found by name.
        for (const SampleShader& shader : SampleEffectShaders())
            m.GetShaders().Insert(
                PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleEffectsFile, shader.localID)),
                core::string(shader.name));
        // The terrain shaders, found by name by the terrain's splat materials.
        for (const SampleShader& shader : SampleTerrainShaders())
            m.GetShaders().Insert(
                PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleTerrainFile, shader.localID)),
                core::string(shader.name));
        for (const SampleShader& shader : SampleVideoShaders())
            m.GetShaders().Insert(
                PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleVideoFile, shader.localID)),
                core::string(shader.name));
        // The GI debug view's shaders, found by name.
        for (const SampleShader& shader : SampleGIDebugShaders())
            m.GetShaders().Insert(
                PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleGIDebugFile, shader.localID)),
                core::string(shader.name));
        // The immediate-mode GUI's clipped shaders, in the built-in resources.
        for (const SampleShader& shader : SampleGUIClipShaders())
            m.GetShaders().Insert(PPtr<Shader>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                      kSampleBuiltinResourcesStream, shader.localID)),
                                  core::string(shader.name));
        m.GetShaders().RebuildNameIndex();
        break;
    }
    case kNetworkManagerSlot:
        FillSampleNetworkManager(manager);
        break;
    default:
        FillGraphicsManager(slot, manager);
        break;
    }
}

// Points the behaviour's companion field at the prefab when its class has that field.
void SetCompanionField(ManagedBehaviour& behaviour, GameObject& companion)
{
    ScriptingClassPtr klass = behaviour.GetClass();
    ScriptingObjectPtr instance = behaviour.GetInstance();
    if (klass == nullptr || instance == nullptr)
        return;
    managed::Field* field = static_cast<managed::Class*>(klass)->GetFieldByName(gamenames::kBootstrapCompanionField);
    if (field == nullptr || field->type == nullptr)
        return;
    ScriptingObjectPtr wrapper = GetScriptingWrapperForObject(&companion);
    managed::Object* target = static_cast<managed::Object*>(wrapper);
    if (target == nullptr || (target->GetClass() != field->type && !target->GetClass()->IsSubclassOf(field->type)))
        return;
    auto* slot = reinterpret_cast<managed::Ref<managed::Object>*>(reinterpret_cast<char*>(static_cast<managed::Object*>(instance)) +
                                                                  field->offset);
    *slot = managed::Ref<managed::Object>(target);
}

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace samplecontent_detail

ScriptingScope::ScriptingScope(const ProjectSettings& settings)
{
    if (GetManagedRuntimeManagerPtr() != nullptr)
        return;
    m_Manager = static_cast<ManagedRuntimeManager*>(
        Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    if (m_Manager == nullptr)
        return;
    for (const std::string& a : settings.assemblies)
        m_Manager->GetAssemblyNamesForWrite().push_back(core::string(a.c_str()));
    SetManagerPtr(kManagedRuntimeManagerSlot, m_Manager);
    m_Manager->PostLoad(kDefaultAwakeFromLoad);
}

ScriptingScope::~ScriptingScope()
{
    if (m_Manager == nullptr)
        return;
    SetManagerPtr(kManagedRuntimeManagerSlot, nullptr);
    DeleteObject(m_Manager);
}

MadeObjects::~MadeObjects()
{
    // Game objects take their components with them; everything else goes on its own.
    for (int32_t id : m_IDs)
        if (Object* o = FindObjectInInstanceIDMap(id))
            if (o->IsDerivedFrom(&TypeStorage::GameObject))
                DestroyObjectImmediate(o, true);
    for (auto it = m_IDs.rbegin(); it != m_IDs.rend(); ++it)
        if (Object* o = FindObjectInInstanceIDMap(*it))
            DeleteObject(o);
    GetPersistentManager().UnloadStream(m_Stream.c_str());
}

Object* MadeObjects::Make(const Type* type, long long localID)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(m_Stream.c_str(), localID);
    Object* object = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
    if (object != nullptr)
    {
        object->Reset();
        m_IDs.push_back(id);
    }
    return object;
}

Object* MadeObjects::MakeStandIn(const Type* type, const char* stream, long long localID)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream, localID);
    if (Object* existing = FindObjectInInstanceIDMap(id))
        return existing;
    Object* object = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
    if (object != nullptr)
    {
        object->Reset();
        m_IDs.push_back(id);
    }
    return object;
}

ManagedScript* MadeObjects::MakeScript(long long localID, managed::Class* klass)
{
    ManagedScript* script = klass != nullptr ? static_cast<ManagedScript*>(Make(&TypeStorage::ManagedScript, localID)) : nullptr;
    if (script == nullptr)
        return nullptr;
    script->InitFromClass(klass);
    script->SetName(script->GetScriptClassName().c_str());
    script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return script;
}

ProjectSettings DefaultSampleSettings()
{
    ProjectSettings settings;
    // Serializable records (a text's font settings) are found only in listed assemblies.
    settings.assemblies = {samplecontent_detail::kCoreAssembly, samplecontent_detail::kEngineAssembly,
                           QuarnEngine::Timeline::kTimelineAssemblyName, UICore::kUIAssemblyName,
                           gamenames::kFrameworkAssembly, gamenames::kGameAssembly};
    if (managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly))
        if (managed::Class* bootstrap = game->image.FindClass(gamenames::kGameNamespace, gamenames::kBootstrapClass))
            settings.rootScripts.push_back(bootstrap);
    return settings;
}

bool WriteManagersFiles(const std::string& dataFolder, const ProjectSettings& settings)
{
    namespace d = samplecontent_detail;
    bool ok = true;
    {
        ScriptingScope scripting(settings);
        MadeObjects made(d::kManagersFile);
        // The scripts live in the graphics step's assets file, which start-up loads whole on
        // the main thread before any scene: a scene's behaviours find their script loaded.
        MadeObjects assets(d::kManagersAssetsFile);
        std::vector<ManagedScript*> scripts;
        if (!d::MakeScripts(assets, settings, scripts))
            return false;
        Object* preload = assets.Make(&TypeStorage::PreloadData, 1);
        if (preload == nullptr)
            return false;
        for (ManagedScript* s : scripts)
            static_cast<PreloadData*>(preload)->m_Assets.push_back(PPtr<Object>(s->GetInstanceID()));
        for (const std::pair<std::string, long long>& asset : settings.preloadAssets)
            static_cast<PreloadData*>(preload)->m_Assets.push_back(
                PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(asset.first.c_str(), asset.second)));
        SerializedFileWriter writer;
        writer.SetStreamPathName(d::kManagersFile);
        const ManagerTable& table = GetGameManagerTable();
        // Links the connected services' classes (their registration runs with the engine).
        (void)QuarnConnectSettings::GetTypeStatic();
        for (int slot = 0; slot < kGlobalManagerCount; ++slot)
        {
            // Managers whose class this program does not have yet are left out; they join the
            // file as their classes land.
            Object* manager = made.Make(table.types[slot], slot + 1);
            if (manager == nullptr)
                continue;
            d::FillManager(slot, *manager, settings, scripts);
            writer.AddObject(slot + 1, *manager);
        }
        ok = writer.WriteToFile(d::Join(dataFolder, d::kManagersFile).c_str());

        // The assets file: its preload table first (listing the scripts), then the scripts.
        SerializedFileWriter assetsWriter;
        assetsWriter.SetStreamPathName(d::kManagersAssetsFile);
        assetsWriter.AddObject(1, *preload);
        for (size_t i = 0; i < scripts.size(); ++i)
            assetsWriter.AddObject(kFirstScriptLocalID + (long long)i, *scripts[i]);
        ok = assetsWriter.WriteToFile(d::Join(dataFolder, d::kManagersAssetsFile).c_str()) && ok;
    }
    return ok;
}

bool WriteFirstScene(const std::string& dataFolder, const ProjectSettings& settings)
{
    namespace d = samplecontent_detail;
    // No scene may take the roots while they are built.
    const TransformSceneHooks savedHooks = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    bool ok = true;
    {
        ScriptingScope scripting(settings);
        MadeObjects scriptObjects(d::kManagersAssetsFile);
        MadeObjects shared(d::kSharedAssetsFile);
        // Stand-ins of the sprite file's objects the UI panel's stored references name.
        MadeObjects spriteAssets(kSampleSpritesFile);
        // Stand-ins of the animation file's clips the timeline's clip assets name.
        MadeObjects animationAssets(kSampleAnimationFile);
        // Stand-ins of the materials file's objects, for the framework renderer props' fields.
        MadeObjects materialAssets(kSampleMaterialsFile);
        MadeObjects level(d::kFirstSceneFile);
        std::vector<ManagedScript*> scripts;
        ok = d::MakeScripts(scriptObjects, settings, scripts);

        // The companion prefab: a game object with its transform, in the shared assets.
        GameObject* companion = static_cast<GameObject*>(shared.Make(&TypeStorage::GameObject, 1));
        Transform* companionTransform = static_cast<Transform*>(shared.Make(&TypeStorage::Transform, 2));
        ok = ok && companion != nullptr && companionTransform != nullptr;
        if (ok)
        {
            companion->SetName(gamenames::kCompanionObjectName);
            companion->SetSelfActive(true);
            companion->AddComponentInternal(companionTransform);
            SerializedFileWriter writer;
            writer.SetStreamPathName(d::kSharedAssetsFile);
            writer.AddObject(1, *companion);
            writer.AddObject(2, *companionTransform);
            ok = writer.WriteToFile(d::Join(dataFolder, d::kSharedAssetsFile).c_str());
        }

        // The scene: the root object with its transform and one behaviour per root script.
        GameObject* root = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, 1));
        Transform* rootTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, 2));
        ok = ok && root != nullptr && rootTransform != nullptr;
        if (ok)
        {
            root->SetName(gamenames::kRootObjectName);
            root->SetSelfActive(true);
            root->AddComponentInternal(rootTransform);
            SerializedFileWriter writer;
            writer.SetStreamPathName(d::kFirstSceneFile);
            writer.AddObject(1, *root);
            writer.AddObject(2, *rootTransform);
            for (size_t i = 0; ok && i < scripts.size() && i < settings.rootScripts.size(); ++i)
            {
                const long long local = 3 + (long long)i;
                ManagedBehaviour* behaviour =
                    static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, local));
                ok = behaviour != nullptr;
                if (!ok)
                    break;
                root->AddComponentInternal(behaviour);
                behaviour->SetScript(scripts[i]->GetInstanceID());
                d::SetCompanionField(*behaviour, *companion);
                // The loader gives the behaviour its class from this script type: the script in
                // the managers' assets file, the first file the scene refers to (the behaviour's
                // script is its first reference outside the scene).
                writer.AddObject(local, *behaviour, writer.AddScriptType(1, kFirstScriptLocalID + (long long)i));
            }
            ok = ok && AddMainCamera(level, writer);
            // The writer takes objects in ascending local id order (see the ranges in SamplePhysics.h).
            ok = ok && AddSampleAudio(level, writer, dataFolder);
            ok = ok && AddPhysicsObjects(level, writer);
            ok = ok && AddSceneLighting(level, writer);
            ok = ok && AddSceneLightProbes(level, writer);
            ok = ok && AddSampleProjector(level, writer);
            ok = ok && AddDisplayCube(level, writer, scripts);
            ok = ok && AddShadowPlane(level, writer);
            ok = ok && AddSceneCanvas(level, writer);
            ok = ok && AddSceneEventSystem(level, writer, scripts);
            ok = ok && AddSampleTextLabel(level, writer);
            ok = ok && AddSampleParticles(level, writer);
            ok = ok && AddSamplePictures(level, writer);
            ok = ok && AddProbeSphere(level, writer);
            ok = ok && AddLODPillar(level, writer);
            ok = ok && AddPhysics2DObjects(level, writer);
            ok = ok && AddSampleBillboard(level, writer);
            ok = ok && AddSceneUIPanel(level, spriteAssets, writer, scripts);
            ok = ok && AddSceneUIControls(level, writer, scripts);
            ok = ok && AddSampleSkinnedBar(level, writer);
            ok = ok && AddSampleReflections(level, writer);
            ok = ok && AddSampleLines(level, writer);
            ok = ok && AddSampleLegacyAnimation(level, writer);
            ok = ok && AddSceneUIScreen(level, writer, scripts);
            ok = ok && AddSampleLensFlare(level, writer);
            ok = ok && AddSampleHalo(level, writer);
            ok = ok && AddSampleAudioEffects(level, writer);
            ok = ok && AddSampleAudioMixer(level, writer);
            ok = ok && AddSampleAnimated(level, writer);
            ok = ok && AddSampleRenderProps(level, materialAssets, writer, scripts);
            ok = ok && AddSampleTrailsAndLegacyParticles(level, writer);
            ok = ok && AddSampleParticleLanding(level, writer);
            ok = ok && AddBody2DMaskObjects(writer);
            ok = ok && AddSceneUIEffects(level, writer, scripts);
            ok = ok && (addGameWidgets == nullptr || addGameWidgets(level, writer, scripts));
            ok = ok && AddSampleWorld(level, writer, scripts);
            ok = ok && (addLateGameWidgets == nullptr || addLateGameWidgets(level, writer, scripts));
            ok = ok && AddSampleUILists(level, writer, scripts);
            ok = ok && AddSampleTimeline(level, animationAssets, writer);
            ok = ok && (addGameActors == nullptr || addGameActors(level, writer, scripts));
            ok = ok && (addGameCutscene == nullptr || addGameCutscene(level, writer, scripts));
            ok = ok && (addGameLook == nullptr || addGameLook(level, writer, scripts));
            ok = ok && (addGameTimedEffect == nullptr || addGameTimedEffect(level, writer, scripts));
            ok = ok && AddSampleSceneHelperHolder(level, writer);
            ok = ok && AddSampleNavMeshSettings(level, writer);
            ok = ok && AddSampleClothAndCart(level, writer);
            ok = ok && AddSampleNavAgents(level, writer, scripts);
            ok = ok && AddSampleProceduralTiles(level, writer);
            // Local ids ascend in writing order: the crate and link (16240), the video (16300), the wind
            // (17234).
            ok = ok && AddSampleNavCarving(level, writer);
            ok = ok && AddSampleVideo(level, writer); // 16300
            ok = ok && AddSampleWind(level, writer);
            ok = ok && AddSampleTerrain(level, writer); // 17300
            ok = ok && AddSampleMovie(level, writer); // 17400
            ok = ok && AddSampleGIShowcase(level, writer,
                                           GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                               level.Stream().c_str(), kLightmapSettingsLocalID)); // 17600
            ok = ok && AddSampleTerrainBall(level, writer); // 17700
            ok = ok && writer.WriteToFile(d::Join(dataFolder, d::kFirstSceneFile).c_str());
            // The script types above name the managers' assets file as the scene's first external.
            if (ok && !scripts.empty())
            {
                dynamic_array<PersistentFileIdentifier> externals(kMemTempAlloc);
                GetPersistentManager().GetExternals(d::kFirstSceneFile, externals);
                ok = !externals.empty() && externals[0].pathName == d::kManagersAssetsFile;
            }
        }
    }
    SetTransformSceneHooks(&savedHooks);
    return ok;
}
} // namespace samplecontent
