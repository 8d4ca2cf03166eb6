#include "engine/startup/PlayerGraphicsStartup.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/Version.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderTimeValues.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/object/GameManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace playergraphicsstartup_detail
{
const int kRendererSceneCleanupCallbacks = 37;
PlayerGraphicsHooks g_Hooks;
bool g_GraphicsInitialized = false;
bool g_RendererSceneCleanupRegistered = false;

void CallHook(void (*hook)())
{
    if (hook != nullptr)
        hook();
}

// Registered once per process; forwards to whichever renderer scene is installed.
void CleanupRendererScene()
{
    CallHook(g_Hooks.cleanupRendererScene);
}
} // namespace playergraphicsstartup_detail

void SetPlayerGraphicsHooks(const PlayerGraphicsHooks& hooks)
{
    playergraphicsstartup_detail::g_Hooks = hooks;
}

const PlayerGraphicsHooks& GetPlayerGraphicsHooks()
{
    return playergraphicsstartup_detail::g_Hooks;
}

bool IsEngineGraphicsInitialized()
{
    return playergraphicsstartup_detail::g_GraphicsInitialized;
}

bool InitializeEngineGraphics()
{
    namespace d = playergraphicsstartup_detail;
    if (d::g_GraphicsInitialized)
        return true;
    // Everything below sets itself up on the device; without one there is nothing to do it on.
    if (!IsGfxDevice())
        return false;
    const PlayerGraphicsHooks& h = d::g_Hooks;
    ConsolePrintf("Initialize engine version: %s\n", GetVersionWithRevision());

    // A queue made earlier (by a tool or test) is kept rather than leaked.
    if (GetJobQueueThreadCount() == 0)
        CreateJobSystem();
    d::CallHook(h.setupShaderSystemGlobals);
    d::CallHook(h.createGlobalShaderProperties);
    d::CallHook(h.graphicsInitializeClasses);
    GetMessageHandler().ResolveCallbacks();
    // The vertex formats that code declared statically get their device form now.
    ResolveStaticVertexFormats();

    GetBuiltinResourceManager().Initialize();
    d::CallHook(h.setupSkinningDevice);
    d::CallHook(h.setupShaderSystemDevice);
    if (GetGameManager(kGraphicsSettingsSlot) != nullptr)
        d::CallHook(h.loadGraphicsSettingsShaders);
    if (!d::g_RendererSceneCleanupRegistered)
    {
        EngineCallbacks::Get()[d::kRendererSceneCleanupCallbacks].Register(&d::CleanupRendererScene);
        d::g_RendererSceneCleanupRegistered = true;
    }
    d::g_GraphicsInitialized = true;
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Invoke();
    return true;
}

bool PlayerInitEngineGraphics()
{
    const PlayerGraphicsHooks& h = playergraphicsstartup_detail::g_Hooks;
    if (!InitializeEngineGraphics())
    {
        ConsolePrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    if (h.checkGpuSupport != nullptr)
    {
        const char* reason = h.checkGpuSupport();
        if (reason != nullptr && reason[0] != '\0')
        {
            ConsolePrintf("PlayerInitEngineGraphics: GPU not supported; %s\n", reason);
            return false;
        }
    }
    // The global shader values and keywords exist before any manager or scene sets them.
    GlobalShaderState::Create();
    // The built-in textures (white, black, the defaults per dimension) need the device: made
    // once here, so textureless draws (the UI's white texture among them) sample real texels.
    InitializeBuiltinTextures();
    // The error shader is loaded and built now: every shader that fails to build shares its
    // run-time shader, and materials without a shader draw with it. A missing built-in
    // resource is reported by the resource manager; drawing then skips what needed it.
    GetErrorShader();
    // Prints "PlayerInitEngineGraphics: %s\n" with the loader's error itself.
    if (!PlayerLoadGlobalManagersWithGraphics())
        return false;
    // The preloaded variant collections warm up, then the device's keyword defines are chosen.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        settings->WarmUpPreloadedShaders();
        settings->SelectPlatformDefines();
    }
    // Shaders read the time built-ins from the first frame on.
    if (h.updateShaderTimeValues != nullptr)
        h.updateShaderTimeValues(-1.0f);
    else
        SetShaderTimeValues(-1.0f);
    EngineCallbacks::Get()[kPlayerGraphicsInitializedCallbacks].Invoke();
    return true;
}

void CleanupEngineGraphics()
{
    namespace d = playergraphicsstartup_detail;
    if (!d::g_GraphicsInitialized)
        return;
    // The skybox's vertex buffers belong to this device.
    ReleaseSkyboxMeshes();
    d::CallHook(d::g_Hooks.releaseMaterialSystem);
    GetBuiltinResourceManager().UnloadAll();
    CleanupBuiltinResourceManager();
    d::CallHook(d::g_Hooks.releaseShaderSystem);
    // The shared error run-time shader has no owning object: it goes here, and every shader
    // still pointing at it returns to the unbuilt state.
    Shader::ReleaseErrorShader();
    GlobalShaderState::Destroy();
    d::g_GraphicsInitialized = false;
}
