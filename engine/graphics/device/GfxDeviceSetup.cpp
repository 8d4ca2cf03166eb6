#include "engine/graphics/device/GfxDeviceSetup.h"
#include <atomic>
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"

namespace gfxdevicesetup_detail
{
// Plain pointers: the global device is written once before other threads may read it and
// cleared after the worker stopped; the real device and its owner are written while the
// main thread waits for the worker.
GfxDevice* g_GfxDevice = nullptr;
GfxDevice* g_RealGfxDevice = nullptr;
std::atomic<bool> g_HasRealOwner(false);
Thread::ThreadID g_RealGfxDeviceOwner;
int32_t g_GfxThreadingState = 0;
GfxThreadingMode g_ThreadingMode = kGfxThreadingModeAutomatic;
std::atomic<uint32_t> g_DynamicVBOFrame(0);

uint32_t NextDynamicVBOFrame()
{
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.advanceDynamicVBOFrame)
        return hooks.advanceDynamicVBOFrame();
    return g_DynamicVBOFrame.fetch_add(1);
}

void ApplyGraphicsJobsOption()
{
    if (!HasCommandLineArgument("force-gfx-jobs"))
        return;
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return;
    const core::string value = GetFirstValueForCommandLineArgument("force-gfx-jobs");
    bool enabled = settings->graphicsJobs;
    int32_t mode = settings->graphicsJobMode;
    ApplyGfxJobsOptionValue(value.c_str(), enabled, mode);
    settings->graphicsJobs = enabled;
    settings->graphicsJobMode = mode;
}

bool RendererInRecorderSet(int32_t renderer)
{
    return renderer >= 1 && renderer <= 32 && (kGfxRecorderRendererSet & (1u << (renderer - 1))) != 0;
}

bool RendererRecordedOnRequestOnly(int32_t renderer)
{
    return renderer >= 1 && renderer <= 32 && (kGfxRecorderOnRequestSet & (1u << (renderer - 1))) != 0;
}

void ReadThreadingOptionsStep(void*)
{
    ReadGfxThreadingOptions();
    InstallGfxPlayerSettingsHooks();
}
// The options are read while the runtime initialises, before any window or device exists.
RegisterRuntimeInitializeAndCleanup g_ReadThreadingOptionsRegistration(ReadThreadingOptionsStep, nullptr, 0);

bool PlayerAsksOnlyForMetal()
{
    BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr && build->m_GraphicsAPIs.size() == 1 && build->m_GraphicsAPIs[0] == kGfxRendererMetal;
}
} // namespace gfxdevicesetup_detail

void ApplyGfxJobsOptionValue(const char* value, bool& enabled, int32_t& mode)
{
    if (std::strcmp(value, "native") == 0)
    {
        enabled = true;
        mode = 0;
    }
    else if (std::strcmp(value, "legacy") == 0)
    {
        enabled = true;
        mode = 1;
    }
    else if (std::strcmp(value, "off") == 0)
        enabled = false;
    else
        enabled = true;
}

GfxDevice* GetGfxDevice()
{
    return gfxdevicesetup_detail::g_GfxDevice;
}

GfxDevice* GetRealGfxDevice()
{
    GfxDevice* real = gfxdevicesetup_detail::g_RealGfxDevice;
    return real != nullptr ? real : gfxdevicesetup_detail::g_GfxDevice;
}

bool IsGfxDevice()
{
    return gfxdevicesetup_detail::g_GfxDevice != nullptr;
}

void InstallGfxPlayerSettingsHooks()
{
    PlayerSettingsHooks hooks = GetPlayerSettingsHooks();
    hooks.hasGraphicsDevice = &IsGfxDevice;
    SetPlayerSettingsHooks(hooks);
}

void SetRealGfxDevice(GfxDevice* device)
{
    gfxdevicesetup_detail::g_RealGfxDevice = device;
    SetRealGfxDeviceThreadOwnership();
}

void SetRealGfxDeviceThreadOwnership()
{
    gfxdevicesetup_detail::g_RealGfxDeviceOwner = Thread::GetCurrentThreadID();
    gfxdevicesetup_detail::g_HasRealOwner.store(true, std::memory_order_release);
}

bool IsRealGfxDeviceThreadOwner()
{
    if (gfxdevicesetup_detail::g_RealGfxDevice == nullptr)
        return true;
    return gfxdevicesetup_detail::g_HasRealOwner.load(std::memory_order_acquire) &&
           Thread::EqualsCurrentThreadID(gfxdevicesetup_detail::g_RealGfxDeviceOwner);
}

GfxDevice* GetGfxDeviceForCallingThread()
{
    GfxDevice* device = gfxdevicesetup_detail::g_GfxDevice;
    if (device != nullptr && CurrentThreadIsMainThread())
        return device;
    return GetRealGfxDevice();
}

void DestroyGfxDevice()
{
    GfxDevice* device = gfxdevicesetup_detail::g_GfxDevice;
    if (device == nullptr)
        return;
    QuarnDeleteObject(device, kMemGfxDevice);
    gfxdevicesetup_detail::g_GfxDevice = nullptr;
    ClearGraphicsCapsStrings();
    DestroyTextureIdMap();
    if (GetGfxModuleHooks().destroyRenderBufferIdMap)
        GetGfxModuleHooks().destroyRenderBufferIdMap();
}

void DestroyRealGfxDevice()
{
    GfxDevice* real = gfxdevicesetup_detail::g_RealGfxDevice;
    if (real == nullptr)
        return;
    gfxdevicesetup_detail::g_RealGfxDevice = nullptr;
    gfxdevicesetup_detail::g_HasRealOwner.store(false, std::memory_order_release);
    QuarnDeleteObject(real, kMemGfxDevice);
}

void SetGfxThreadingState(int32_t state)
{
    gfxdevicesetup_detail::g_GfxThreadingState = state;
}

int32_t GetGfxThreadingState()
{
    return gfxdevicesetup_detail::g_GfxThreadingState;
}

GfxThreadingMode GetGfxThreadingMode()
{
    return gfxdevicesetup_detail::g_ThreadingMode;
}

void SetGfxThreadingMode(GfxThreadingMode mode)
{
    gfxdevicesetup_detail::g_ThreadingMode = mode;
}

void ReadGfxThreadingOptions()
{
    if (HasCommandLineArgument("force-gfx-direct"))
        gfxdevicesetup_detail::g_ThreadingMode = kGfxThreadingModeDirect;
    else if (HasCommandLineArgument("force-gfx-st"))
        gfxdevicesetup_detail::g_ThreadingMode = kGfxThreadingModeSingleThreaded;
    else if (HasCommandLineArgument("force-gfx-mt"))
        gfxdevicesetup_detail::g_ThreadingMode = kGfxThreadingModeMultiThreaded;
}

int32_t GfxRendererForPlatformAPI(int32_t api)
{
    switch (api)
    {
    case 2: return kGfxRendererGLES2;
    case 3: return kGfxRendererGLES3;
    case 4: return kGfxRendererMetal;
    default: return kGfxRendererNone;
    }
}

uint32_t ComputeGfxDeviceCreationFlags(int32_t renderer, uint32_t extraFlags)
{
    const GfxThreadingMode mode = gfxdevicesetup_detail::g_ThreadingMode;
    uint32_t flags = extraFlags;
    if (mode == kGfxThreadingModeMultiThreaded ||
        (mode != kGfxThreadingModeSingleThreaded && GfxGetProcessorCount() > 1 && IsInteractiveRun()))
        flags |= kGfxCreateThreaded;
    // OpenGL ES keeps the direct device unless the recorder was asked for.
    if (mode == kGfxThreadingModeDirect || !gfxdevicesetup_detail::RendererInRecorderSet(renderer) ||
        (mode == kGfxThreadingModeAutomatic && gfxdevicesetup_detail::RendererRecordedOnRequestOnly(renderer)))
        flags |= kGfxCreateDirect;
    return flags;
}

GfxDevice* CreateClientGfxDevice(int32_t renderer, uint32_t flags)
{
    if (flags & kGfxCreateDirect)
        return CreateRealGfxDevice(renderer, (flags & kGfxCreateBackEndFlag) != 0);
    // The recorder comes with its own module; until it is installed there is no device.
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.createClientDevice == nullptr)
    {
        SetGfxThreadingState(0);
        return nullptr;
    }
    return hooks.createClientDevice(renderer, flags);
}

GfxDevice* CreateRealGfxDevice(int32_t renderer, int32_t)
{
    if (renderer < kGfxRendererGLES2 || renderer > kGfxRendererGLCore)
        return nullptr;
    if (renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererGLCore)
    {
        GfxDeviceFactory factory = GetGLESDeviceFactory();
        return factory != nullptr ? factory(renderer) : nullptr;
    }
    if (renderer == kGfxRendererMetal)
    {
        const int32_t os = GfxGetOSVersion();
        if ((os == 101202 || os == 101203) && !HasCommandLineArgument("force-metal") &&
            !gfxdevicesetup_detail::PlayerAsksOnlyForMetal())
        {
            if (IsInteractiveRun())
                WriteLogEntry("Metal support disabled for macOS versions 10.12.2 and 10.12.3\n", 0, __FILE__,
                              __LINE__, kLogModeLog, 0);
            return nullptr;
        }
        GfxDeviceFactory factory = GetMetalDeviceFactory();
        return factory != nullptr ? factory(renderer) : nullptr;
    }
    return nullptr;
}

GfxDevice* InitializeGfxDevice(uint32_t extraFlags)
{
    gfxdevicesetup_detail::ApplyGraphicsJobsOption();
    if ((extraFlags & kGfxCreateSecondary) == 0)
        EngineCallbacks::Get()[kBeforeGfxDeviceCreationCallbacks].Invoke<>();

    const int32_t renderer = GfxRendererForPlatformAPI(GfxGetSelectedRenderingAPI());
    const uint32_t flags = ComputeGfxDeviceCreationFlags(renderer, extraFlags);
    GfxDevice* device = CreateClientGfxDevice(renderer, flags);
    if (device == nullptr)
        return nullptr;

    if ((extraFlags & kGfxCreateSecondary) == 0)
    {
        gfxdevicesetup_detail::g_GfxDevice = device;
        GetGraphicsCaps().SharedCapsPostInit(GetRealGfxDevice()->GetRenderer());
        CreateTextureIdMap();
        const GfxModuleHooks& hooks = GetGfxModuleHooks();
        if (hooks.createRenderBufferIdMap)
            hooks.createRenderBufferIdMap();
        if (hooks.setActiveRenderTexture)
            hooks.setActiveRenderTexture(nullptr, 0, -1, 0, 0);
        PlayerLoopCallbacks[kGraphicsDeviceUpdate] = &GfxDeviceFrameHook;
    }
    else
        GetGraphicsCaps().SharedCapsPostInit(device->GetRenderer());

    GfxNotifyGfxInited();
    return device;
}

void GfxDeviceFrameHook()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || device->ManagesOwnFrameEnd())
        return;
    device->SyncGraphicsJobs();
    device->SignalDynamicVBOFrame(gfxdevicesetup_detail::NextDynamicVBOFrame());
}

void ResetGfxDeviceGlobalsForTests()
{
    gfxdevicesetup_detail::g_GfxDevice = nullptr;
    gfxdevicesetup_detail::g_RealGfxDevice = nullptr;
    gfxdevicesetup_detail::g_HasRealOwner.store(false);
    gfxdevicesetup_detail::g_GfxThreadingState = 0;
    gfxdevicesetup_detail::g_ThreadingMode = kGfxThreadingModeAutomatic;
}
