#include "engine/startup/CoreFrameSteps.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/startup/FrameRendering.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnSynchronizationContext.h"

namespace coreframesteps_detail
{
CoreFrameHooks g_Hooks;
bool g_PresentRequested = false;
bool g_FramePendingPresent = false;

struct CoreSlot
{
    int32_t slot;
    PlayerLoopCallback callback;
};
const CoreSlot kCoreSlots[] = {
    {kUpdateTime, &CoreUpdateTime},
    {kUpdateAsyncUpload, &CoreUpdateAsyncUpload},
    {kCoreNoOp1, &CoreNoOp},
    {kExecuteBackgroundWorkerCallbacks, &CoreExecuteBackgroundWorkerCallbacks},
    {kUpdateMouseInsideScreen, &CoreUpdateMouseInsideScreen},
    {kCoreNoOp2, &CoreNoOp},
    {kPresentBeforeFrame, &PresentBeforeFrame},
    {kResetFrameStatsBeforeFrame, &ResetFrameStatsBeforeFrame},
    {kCompletePlatformRequests, &CoreCompletePlatformRequests},
    {kUpdateRendererScene, &CoreUpdateRendererScene},
    {kUpdateRenderBuffersAndFonts, &CoreUpdateRenderBuffersAndFonts},
    {kDeliverApplicationEvents, &CoreDeliverApplicationEvents},
    {kCoreNoOp3, &CoreNoOp},
    {kExecuteSynchronizationContextTasks, &CoreExecuteSynchronizationContextTasks},
    {kDispatchMouseEvents, &CoreDispatchMouseEvents},
    {kNetworkManagerUpdate, &CoreNetworkManagerUpdate},
    {kMasterServerUpdate, &CoreMasterServerUpdate},
    {kBeforeRenderCallbacks, &CoreBeforeRenderCallbacks},
    {kCanvasWillRender, &CoreCanvasWillRender},
    {kUpdateProceduralMaterials, &CoreUpdateProceduralMaterials},
    {kUpdateTextureStreaming, &CoreUpdateTextureStreaming},
    {kUpdateCameraManager, &CoreUpdateCameraManager},
    {kProcessSendMessageQueue, &CoreProcessSendMessageQueue},
    {kCanvasBeforeRender, &CoreCanvasBeforeRender},
    {kRenderFrame, &CoreRenderFrame},
    {kUpdateCamerasWithoutRendering, &UpdateCamerasWithoutRendering},
    {kEndFrameAndPresent, &CoreEndFrameAndPresent},
    {kFinishRendererScene, &CoreFinishRendererScene},
    {kVRPostPresent, &CoreVRPostPresent},
    {kUpdateScreenManager, &CoreUpdateScreenManager},
    {kGUIEndFrame, &CoreGUIEndFrame},
    {kUpdateShaderProperties, &CoreUpdateShaderProperties},
    {kMemoryFrameMaintenance, &CoreMemoryFrameMaintenance},
    {kResetFrameStatsAfterFrame, &ResetFrameStatsAfterFrame},
};
} // namespace coreframesteps_detail

void SetCoreFrameHooks(const CoreFrameHooks& hooks)
{
    coreframesteps_detail::g_Hooks = hooks;
}

const CoreFrameHooks& GetCoreFrameHooks()
{
    return coreframesteps_detail::g_Hooks;
}

void RegisterCorePlayerLoopSlots()
{
    for (const coreframesteps_detail::CoreSlot& entry : coreframesteps_detail::kCoreSlots)
        if (entry.callback != nullptr)
            PlayerLoopCallbacks[entry.slot] = entry.callback;
}

void UnregisterCorePlayerLoopSlots()
{
    for (const coreframesteps_detail::CoreSlot& entry : coreframesteps_detail::kCoreSlots)
        if (entry.callback != nullptr && PlayerLoopCallbacks[entry.slot] == entry.callback)
            PlayerLoopCallbacks[entry.slot] = nullptr;
}

bool IsFramePendingPresent()
{
    return coreframesteps_detail::g_FramePendingPresent;
}
void SetFramePendingPresent(bool pending)
{
    coreframesteps_detail::g_FramePendingPresent = pending;
}
bool IsPresentRequested()
{
    return coreframesteps_detail::g_PresentRequested;
}
void SetPresentRequested(bool requested)
{
    coreframesteps_detail::g_PresentRequested = requested;
}

void CoreUpdateTime()
{
    const CoreFrameHooks& h = coreframesteps_detail::g_Hooks;
    if (h.anyCameraNeedsMotionVectors != nullptr && h.anyCameraNeedsMotionVectors())
    {
        if (h.countMotionVectorFrame != nullptr)
            h.countMotionVectorFrame();
        if (h.storePreviousViewProjection != nullptr)
            h.storePreviousViewProjection();
    }
    if (TimeManager* time = GetTimeManagerPtr())
        time->Update();
}

void CoreUpdateAsyncUpload()
{
    if (coreframesteps_detail::g_Hooks.updateAsyncUploadBudget != nullptr)
        coreframesteps_detail::g_Hooks.updateAsyncUploadBudget();
}

void CoreNoOp() {}

void CoreExecuteBackgroundWorkerCallbacks()
{
    if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->ExecuteMainThreadCallbacks();
}

void CoreUpdateMouseInsideScreen()
{
    const CoreFrameHooks& h = coreframesteps_detail::g_Hooks;
    if (IsBatchmode() || h.getScreenSize == nullptr || h.setMouseInsideScreen == nullptr)
        return;
    InputManager* input = GetInputManagerPtr();
    int32_t width = 0, height = 0;
    if (input == nullptr || !h.getScreenSize(&width, &height))
        return;
    const float x = input->GetMousePositionX();
    const float y = input->GetMousePositionY();
    h.setMouseInsideScreen(x >= 0.0f && y >= 0.0f && x <= float(width) && y <= float(height));
}

void CoreCompletePlatformRequests()
{
    // No part of this program queues platform requests; the list they would sit in is empty.
}

void CoreUpdateRendererScene()
{
    if (IsPlayerRenderingEnabled() && coreframesteps_detail::g_Hooks.applyRendererSceneChanges != nullptr)
        coreframesteps_detail::g_Hooks.applyRendererSceneChanges();
}

void CoreUpdateRenderBuffersAndFonts()
{
    if (coreframesteps_detail::g_Hooks.releaseUnusedTempRenderTextures != nullptr)
        coreframesteps_detail::g_Hooks.releaseUnusedTempRenderTextures(15);
    CallPlayerLoopSlot(kUpdateFontTextures);
}

void CoreDeliverApplicationEvents()
{
    if (coreframesteps_detail::g_Hooks.processDeferredPlatformEvents != nullptr)
        coreframesteps_detail::g_Hooks.processDeferredPlatformEvents();
}

void CoreExecuteSynchronizationContextTasks()
{
    QuarnEngine::QuarnSynchronizationContext::ExecuteTasks();
}

void CoreDispatchMouseEvents()
{
    if (!IsWorldPlayingThisFrame() || coreframesteps_detail::g_Hooks.sendMouseEvents == nullptr)
        return;
    BuildSettings* build = GetBuildSettingsPtr();
    if (build != nullptr && build->usesOnMouseEvents)
        coreframesteps_detail::g_Hooks.sendMouseEvents(1);
}

void CoreNetworkManagerUpdate()
{
    if (IsWorldPlayingThisFrame() && coreframesteps_detail::g_Hooks.networkManagerUpdate != nullptr)
        coreframesteps_detail::g_Hooks.networkManagerUpdate();
}

void CoreMasterServerUpdate()
{
    if (IsWorldPlayingThisFrame() && coreframesteps_detail::g_Hooks.masterServerUpdate != nullptr)
        coreframesteps_detail::g_Hooks.masterServerUpdate();
}

void CoreBeforeRenderCallbacks()
{
    CallPlayerLoopSlot(kVRBeforeRender);
    CallPlayerLoopSlot(kSpareSlot123);
    CallPlayerLoopSlot(kInvokeOnBeforeRender);
}

void CoreCanvasWillRender()
{
    CallPlayerLoopSlot(kCanvasWillRenderCanvases);
    CallPlayerLoopSlot(kCanvasBatchUpdate);
}

void CoreUpdateProceduralMaterials()
{
    if (coreframesteps_detail::g_Hooks.updateProceduralMaterials != nullptr)
        coreframesteps_detail::g_Hooks.updateProceduralMaterials();
}

void CoreUpdateTextureStreaming()
{
    const CoreFrameHooks& h = coreframesteps_detail::g_Hooks;
    if (!IsPlayerRenderingEnabled())
        return;
    const bool deviceValid = h.isGfxDeviceValid == nullptr || h.isGfxDeviceValid();
    if (deviceValid && h.updateTextureStreaming != nullptr)
        h.updateTextureStreaming();
    if (deviceValid && h.updateCustomRenderTextures != nullptr)
        h.updateCustomRenderTextures();
}

void CoreUpdateCameraManager()
{
    if (coreframesteps_detail::g_Hooks.updateCameraManager != nullptr)
        coreframesteps_detail::g_Hooks.updateCameraManager();
}

void CoreProcessSendMessageQueue()
{
    if (coreframesteps_detail::g_Hooks.processSendMessageQueue != nullptr)
        coreframesteps_detail::g_Hooks.processSendMessageQueue();
}

void CoreCanvasBeforeRender()
{
    CallPlayerLoopSlot(kCanvasRenderOverlays2);
    CallPlayerLoopSlot(kCanvasRenderOverlays1);
}

void CoreFinishRendererScene()
{
    if (coreframesteps_detail::g_Hooks.finishRendererScene != nullptr)
        coreframesteps_detail::g_Hooks.finishRendererScene();
}

void CoreVRPostPresent()
{
    if (IsPlayerRenderingEnabled())
        CallPlayerLoopSlot(kVRPostPresentHook);
}

void CoreUpdateScreenManager()
{
    if (coreframesteps_detail::g_Hooks.screenManagerEndFrame != nullptr &&
        coreframesteps_detail::g_Hooks.screenManagerEndFrame())
    {
        coreframesteps_detail::g_FramePendingPresent = false;
        coreframesteps_detail::g_PresentRequested = true;
    }
}

void CoreGUIEndFrame()
{
    if (coreframesteps_detail::g_Hooks.guiEndFrame != nullptr)
        coreframesteps_detail::g_Hooks.guiEndFrame();
}

void CoreUpdateShaderProperties()
{
    if (coreframesteps_detail::g_Hooks.applyMaterialPropertyChanges != nullptr)
        coreframesteps_detail::g_Hooks.applyMaterialPropertyChanges();
}

void CoreMemoryFrameMaintenance()
{
    // Objects other threads let go of that must be released here: a game that never collects
    // held them (and what they keep) for its whole run.
    ScriptingReleaseObjectsDroppedElsewhere();
    GetMemoryManager().FrameMaintenance(false);
}
