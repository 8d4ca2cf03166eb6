#include "engine/startup/PlayerStartup.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/files/bundles/WebBundleLoadRegistration.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/renderer/LightProbeGroup.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/startup/FrameRendering.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/scripting/TextAsset.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/BatchDelete.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/files/scenes/SceneCleanup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/startup/NativePlugins.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace playerstartup_detail
{
void PreloadTableAssets(Object& preloadData, dynamic_array<int32_t>& outInstanceIDs)
{
    if (!preloadData.Is<PreloadData>())
        return;
    for (const PPtr<Object>& asset : static_cast<PreloadData&>(preloadData).m_Assets)
        if (asset.GetInstanceID() != 0)
            outInstanceIDs.push_back(asset.GetInstanceID());
}

void RenderOffscreenCameras()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RenderOffscreenCameras();
}
void RenderDisplayCameras(int32_t display)
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RenderCameras(display, nullptr);
}

PlayerStartupHooks g_Hooks;
bool g_RuntimeInitialized = false;
bool g_EngineInitialized = false;

void CallHook(void (*hook)())
{
    if (hook != nullptr)
        hook();
}

// The occlusion settings (slot 24) of every loaded scene, for the renderer scene's rebuild.
int32_t LoadedSceneOcclusionManagers(Object** out, int32_t capacity)
{
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    if (scenes == nullptr)
        return 0;
    const int32_t count = int32_t(scenes->GetSceneCount());
    for (int32_t i = 0; i < count && i < capacity; ++i)
        out[i] = Scene::GetManager(*scenes->GetSceneAt(size_t(i)), kOcclusionCullingSettingsSlot);
    return count;
}
void ApplyRendererSceneChanges()
{
    GetRendererScene().ApplyPendingChanges();
}
void FinishRendererScene()
{
    GetRendererScene().EndOfFrame();
    // Meshes queued for the frame (Graphics.DrawMesh) are drawn once: after the frame, with or
    // without rendering, the camera manager deletes them.
    GetClearIntermediateRenderersCallbacks().Invoke<>();
}

void AgeTemporaryRenderTextures(int32_t frames)
{
    if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
        manager->AgeAndTrim(frames);
}

// After a scene load: the camera manager's update as the frame runs it (read when called, so
// that a module installed later is the one run), and the current quality level applied again.
void UpdateCameraManagerAfterLoad()
{
    if (GetCoreFrameHooks().updateCameraManager != nullptr)
        GetCoreFrameHooks().updateCameraManager();
}

void ReapplyQualityLevel()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(-1, false);
}

core::string JoinFolder(const char* folder, const char* name)
{
    core::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path[path.size() - 1] != '/')
        path += '/';
    path += name;
    return path;
}

// The scene services the script bindings reach.
bool KeepAcrossLoads(Object* object)
{
    return GetRuntimeSceneManager().DontDestroyOnLoad(object);
}

PreloadManagerOperation* StartUnloadUnusedAssets()
{
    return CreateUnloadUnusedAssetsOperation(true);
}

// Application's data, streaming-assets, persistent-data and temporary-cache paths.
core::string ApplicationPathForScripts(int32_t which)
{
    switch (which)
    {
    case 0:
        return GetPlayerDataPath();
    case 1:
        return GetStreamingAssetsPath();
    case 2:
        return GetPersistentDataPath();
    case 3:
        return GetTemporaryCachePath();
    default:
        return core::string();
    }
}
} // namespace playerstartup_detail

void SetPlayerStartupHooks(const PlayerStartupHooks& hooks)
{
    playerstartup_detail::g_Hooks = hooks;
}

const PlayerStartupHooks& GetPlayerStartupHooks()
{
    return playerstartup_detail::g_Hooks;
}

bool IsPlayerRuntimeInitialized()
{
    return playerstartup_detail::g_RuntimeInitialized;
}

void PlayerInitRuntime()
{
    if (playerstartup_detail::g_RuntimeInitialized)
        return;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    playerstartup_detail::g_RuntimeInitialized = true;
    // The 1 MiB "ALLOC_TEMP_THREAD" of the main thread, unless it already has one.
    GetMemoryManager().InitializeMainThread();
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

bool InitializeEngineNoGraphics()
{
    const PlayerStartupHooks& h = playerstartup_detail::g_Hooks;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    // Class registration and numbering must not run twice in one process.
    if (playerstartup_detail::g_EngineInitialized)
        return true;
    playerstartup_detail::g_EngineInitialized = true;
    StartBatchDeleteThread();

    // Every class linked into the program, with the transfer bodies the loaders use; the
    // managed behaviour class goes in before the classes are numbered.
    // Transforms come with their own factories; without them no scene's hierarchy loads.
    SetTransformClassImplementations();
    RegisterScriptingNativeClasses();
    RegisterManagedBehaviourNativeClass();
    RegisterPreloadDataClass();
    // The managers' preload table loads its listed assets with the managers.
    SetPreloadDataAssetsFunction(&playerstartup_detail::PreloadTableAssets);
    RegisterProjectGraphicsManagerClasses();
    RegisterTextureClasses();
    RegisterRendererClasses();
    RegisterLightmapSettingsClass();
    RegisterLightProbeGroupClass();
    RegisterOcclusionCullingClasses();
    RegisterProjectorClass();
    RegisterRuntimeInitializeOnLoadManagerClass();
    RegisterAssetBundleClasses();
    RegisterAssetBundleManifestClass();
    RegisterAndNumberNativeClasses();
    // The classes' own set-up (active lists, behaviour managers, message handlers); paired with
    // the clean-up pass of CleanupEngineSystems.
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    InstallTransformTransfers();
    InstallGameObjectTransfers();
    InstallBehaviourTransfers();
    InstallTagManagerTransfers();
    InstallScriptingManagerHooks();
    InstallManagedBehaviourHooks();
    // The core script bindings, as internal calls the managed classes resolve by name.
    RegisterObjectBindings();
    RegisterTransformBindings();
    RegisterRuntimeBindings();
    RegisterPlayerPrefsBindings();
    RegisterApplicationInfoBindings();
    // Objects kept across scene loads and unused-asset unloads come from the scene module, the
    // application's paths from the file system; a hook set earlier (a tool or test) is kept.
    CoreBindingHooks bindingHooks = GetCoreBindingHooks();
    if (bindingHooks.dontDestroyOnLoad == nullptr)
        bindingHooks.dontDestroyOnLoad = &playerstartup_detail::KeepAcrossLoads;
    if (bindingHooks.applicationPath == nullptr)
        bindingHooks.applicationPath = &playerstartup_detail::ApplicationPathForScripts;
    SetCoreBindingHooks(bindingHooks);
    AssetBundleBindingHooks& bundleBindingHooks = GetAssetBundleBindingHooks();
    if (bundleBindingHooks.createUnloadUnusedAssetsOperation == nullptr)
        bundleBindingHooks.createUnloadUnusedAssetsOperation = &playerstartup_detail::StartUnloadUnusedAssets;
    // Bundle downloads served through the bundle cache.
    RegisterWebBundleLoadOperation();
    // The OpenGL ES back end, so the platform's device creation finds it for renderers 8, 11, 17.
    RegisterGLESDevice();
    BuildNoTraversalTypes();
    // Application messages ("OnApplicationQuit", "OnApplicationPause", ...) reach game objects.
    PlayerServiceHooks& serviceHooks = GetPlayerServiceHooks();
    if (serviceHooks.broadcastMessageToAllGameObjects == nullptr)
        serviceHooks.broadcastMessageToAllGameObjects = &BroadcastMessageToAllGameObjects;
    // The player pauses once the build settings are loaded (without this nothing could pause it).
    if (serviceHooks.buildSettingsLoaded == nullptr)
        serviceHooks.buildSettingsLoaded = [] { return GetBuildSettingsPtr() != nullptr; };
    UnusedAssetCollectorHooks collectorHooks = GetUnusedAssetCollectorHooks();
    FillAssetBundleCollectorHooks(collectorHooks);
    SetUnusedAssetCollectorHooks(collectorHooks);
    // Memory warnings reach the scripts' Application.LowMemoryEvent.
    if (playerstartup_detail::g_Hooks.callManagedLowMemory == nullptr)
        playerstartup_detail::g_Hooks.callManagedLowMemory = &PlayerCallManagedLowMemory;

    // The temporary render-texture pool lives from here to shutdown and ages once a frame.
    if (playerstartup_detail::g_Hooks.createRenderBufferManager == nullptr)
        playerstartup_detail::g_Hooks.createRenderBufferManager = &CreateRenderBufferManager;
    if (playerstartup_detail::g_Hooks.releaseRenderBufferManager == nullptr)
        playerstartup_detail::g_Hooks.releaseRenderBufferManager = &ReleaseRenderBufferManager;
    // Renderers join the renderer scene; the player loop applies its queued changes and ends
    // its frame; the rebuild of the static part finds the loaded scenes' occlusion settings.
    InstallRendererSceneServices();
    // Projectors draw with the shaders module's materials (receivers through the mesh drawing).
    InstallProjectorMaterialHooks();
    // Command buffers' procedural draws go to the device through the immediate drawing.
    InstallImmediateDrawingHooks();
    // Every enabled camera is culled and rendered each frame: the off-screen ones, then each
    // display's, through the camera manager.
    InstallCameraRendering();
    {
        FrameRenderingHooks frames = GetFrameRenderingHooks();
        if (frames.renderOffscreenCameras == nullptr)
            frames.renderOffscreenCameras = &playerstartup_detail::RenderOffscreenCameras;
        if (frames.renderDisplayCameras == nullptr)
            frames.renderDisplayCameras = &playerstartup_detail::RenderDisplayCameras;
        if (frames.drawFrameOverlay == nullptr)
            frames.drawFrameOverlay = &DrawEngineSplashFrame;
        SetFrameRenderingHooks(frames);
    }
    if (GetOcclusionCullingHooks().loadedSceneOcclusionManagers == nullptr)
        GetOcclusionCullingHooks().loadedSceneOcclusionManagers = &playerstartup_detail::LoadedSceneOcclusionManagers;
    if (GetCoreFrameHooks().applyRendererSceneChanges == nullptr)
    {
        CoreFrameHooks frameHooks = GetCoreFrameHooks();
        frameHooks.applyRendererSceneChanges = &playerstartup_detail::ApplyRendererSceneChanges;
        frameHooks.finishRendererScene = &playerstartup_detail::FinishRendererScene;
        SetCoreFrameHooks(frameHooks);
    }
    // Once a frame before the cameras: the renderers' frame hooks and transform updates.
    if (GetCoreFrameHooks().updateCameraManager == nullptr)
    {
        CoreFrameHooks frameHooks = GetCoreFrameHooks();
        frameHooks.updateCameraManager = &RendererSceneFrameStep;
        SetCoreFrameHooks(frameHooks);
    }
    {
        SceneCleanupHooks& cleanup = GetSceneCleanupHooks();
        if (cleanup.updateCameraManager == nullptr)
            cleanup.updateCameraManager = &playerstartup_detail::UpdateCameraManagerAfterLoad;
        if (cleanup.reapplyQualityLevel == nullptr)
            cleanup.reapplyQualityLevel = &playerstartup_detail::ReapplyQualityLevel;
    }
    // A quality level's texture limit and anisotropic mode reach the textures, loaded and to come.
    InstallQualitySettingsTextureHooks();
    if (GetCoreFrameHooks().updateCustomRenderTextures == nullptr)
    {
        CoreFrameHooks frameHooks = GetCoreFrameHooks();
        frameHooks.updateCustomRenderTextures = &UpdateCustomRenderTexturesFrameStep;
        SetCoreFrameHooks(frameHooks);
    }
    if (GetCoreFrameHooks().releaseUnusedTempRenderTextures == nullptr)
    {
        CoreFrameHooks frameHooks = GetCoreFrameHooks();
        frameHooks.releaseUnusedTempRenderTextures = &playerstartup_detail::AgeTemporaryRenderTextures;
        SetCoreFrameHooks(frameHooks);
    }

    playerstartup_detail::CallHook(h.createScriptingBaseObjects);
    CreateManagedAttributeManager();
    if (GetAsyncReadManager() == nullptr)
        CreateAsyncReadManager();

    GetMessageHandler().Initialize(GetTypeRegistry());
    ClearManagerTable();
    ResolveManagerTypes();

    playerstartup_detail::CallHook(h.createRenderBufferManager);
    CreateNativePluginList();
    InstallNativePluginHooks();
    RunModuleInitializeCallbacks();
    playerstartup_detail::CallHook(h.createScreenManager);
    GetTypeRegistry()->PostInitializeAllClasses();

    RegisterInputPlayerLoopSlots();
    RegisterScriptPlayerLoopSlots();
    RegisterCorePlayerLoopSlots();
    return true;
}

bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* applicationFolder)
{
    FileSystem::SetCurrentDirectory(dataFolder);
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    GetPersistentManager().AddSearchRoot(dataFolder);
    GetPersistentManager().SetPathRemap(
        "library/quarn default resources",
        playerstartup_detail::JoinFolder(applicationFolder, "Data/quarn default resources").c_str());
    GetPersistentManager().SetPathRemap("resources/quarn_builtin_extra", "Resources/quarn_builtin_extra");

    if (!InitializeEngineNoGraphics())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    GetFileSystem().InstallPlayerDataArchive(dataFolder,
                                             playerstartup_detail::JoinFolder(dataFolder, "data.quarn3d").c_str());
    // Both the missing-file and the load-error messages are printed by the loader.
    if (!PlayerLoadGlobalManagersWithoutGraphics(dataFolder))
        return false;
    EngineCallbacks::Get()[kInitializedEngineNoGraphicsCallbacks].Invoke();
    return true;
}

void PlayerSendMouseEvents(int32_t mode)
{
    // The managed dispatcher, by name through the core class cache (null before the engine's
    // assembly loaded).
    ScriptingMethodPtr method = GetCoreScriptingClasses().SendMouseEvents_DoSendMouseEvents;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddInt(mode);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
    if (exception != nullptr)
        LogManagedException(exception, 0, nullptr);
}

void PlayerCallManagedLowMemory()
{
    // Called only while the scripting manager exists, whose loading built the cache.
    ScriptingMethodPtr method = GetCoreScriptingClasses().Application_CallLowMemory;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

void PlayerLowMemory()
{
    EngineCallbacks::Get()[kLowMemoryCallbacks].Invoke();
    if (GetGameManager(kManagedRuntimeManagerSlot) != nullptr && playerstartup_detail::g_Hooks.callManagedLowMemory)
        playerstartup_detail::g_Hooks.callManagedLowMemory();
    // What the listeners let go (and the heap's free pages kept since) leaves the resident set.
    ReturnFreedMemoryAfterDeletes();
}

void PlayerCleanupRuntime()
{
    if (!playerstartup_detail::g_RuntimeInitialized)
        return;
    playerstartup_detail::g_RuntimeInitialized = false;
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    DestroyNativePluginList();
    if (GetFileSystemPointer() != nullptr)
        DestroyFileSystem();
    GetMemoryManager().FrameMaintenance(true);
}
