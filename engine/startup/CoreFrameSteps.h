#pragma once
// The core module's frame steps: the functions it stores into PlayerLoopCallbacks at the end
// of engine initialisation without graphics. Steps that reach a module not part of this
// program yet (cameras, screen, render buffers, renderer scene, texture streaming, procedural
// materials, material system, network managers, immediate-mode GUI, deferred platform events,
// the native message queue, mouse-event dispatch) call it through CoreFrameHooks; a null hook
// does nothing. The steps that render or present are in FrameRendering.h; their slots are
// filled here with the others.
#include <cstdint>

struct CoreFrameHooks
{
    // Slot 0: any enabled camera wants a depth texture with motion vectors (depthTextureMode
    // bit 4); when true, the frame is counted and every camera stores its matrices.
    bool (*anyCameraNeedsMotionVectors)() = nullptr;
    void (*countMotionVectorFrame)() = nullptr;
    void (*storePreviousViewProjection)() = nullptr;
    // Slot 1: hands the device this frame's texture-upload budget.
    void (*updateAsyncUploadBudget)() = nullptr;
    // Slot 14: screen size (false: no screen manager) and the inside-screen answer.
    bool (*getScreenSize)(int32_t* width, int32_t* height) = nullptr;
    void (*setMouseInsideScreen)(bool inside) = nullptr;
    // Slots 22, 23, 83, 84, 85, 99, 103, 104.
    void (*applyRendererSceneChanges)() = nullptr;
    void (*releaseUnusedTempRenderTextures)(int32_t frames) = nullptr;
    void (*updateProceduralMaterials)() = nullptr;
    bool (*isGfxDeviceValid)() = nullptr; // null: valid
    void (*updateTextureStreaming)() = nullptr;
    // Custom render textures initialised and updated before the cameras render (slot 84).
    void (*updateCustomRenderTextures)() = nullptr;
    void (*updateCameraManager)() = nullptr;
    void (*finishRendererScene)() = nullptr;
    void (*guiEndFrame)() = nullptr;
    void (*applyMaterialPropertyChanges)() = nullptr;
    // Slot 31: the platform layer's deferred events; slot 88: queued native messages.
    void (*processDeferredPlatformEvents)() = nullptr;
    void (*processSendMessageQueue)() = nullptr;
    // Slot 55: the managed mouse-event dispatcher, with its mode argument.
    void (*sendMouseEvents)(int32_t mode) = nullptr;
    // Slots 68, 69: the network managers' per-frame updates.
    void (*networkManagerUpdate)() = nullptr;
    void (*masterServerUpdate)() = nullptr;
    // Slot 101: the screen manager's end-of-frame step; true when the screen changed.
    bool (*screenManagerEndFrame)() = nullptr;
};

void SetCoreFrameHooks(const CoreFrameHooks& hooks);
const CoreFrameHooks& GetCoreFrameHooks();

// Fills (and at shutdown clears) the core slots, those that render or present included; slots
// the input manager and the script slots fill stay theirs.
void RegisterCorePlayerLoopSlots();
void UnregisterCorePlayerLoopSlots();

// The frame flags shared with the rendering and presenting steps.
bool IsFramePendingPresent();
void SetFramePendingPresent(bool pending);
bool IsPresentRequested();
void SetPresentRequested(bool requested);

// The slot functions, callable on their own.
void CoreUpdateTime();
void CoreUpdateAsyncUpload();
void CoreNoOp();
void CoreExecuteBackgroundWorkerCallbacks();
void CoreUpdateMouseInsideScreen();
void CoreCompletePlatformRequests();
void CoreUpdateRendererScene();
void CoreUpdateRenderBuffersAndFonts();
void CoreDeliverApplicationEvents();
void CoreExecuteSynchronizationContextTasks();
void CoreDispatchMouseEvents();
void CoreNetworkManagerUpdate();
void CoreMasterServerUpdate();
void CoreBeforeRenderCallbacks();
void CoreCanvasWillRender();
void CoreUpdateProceduralMaterials();
void CoreUpdateTextureStreaming();
void CoreUpdateCameraManager();
void CoreProcessSendMessageQueue();
void CoreCanvasBeforeRender();
void CoreFinishRendererScene();
void CoreVRPostPresent();
void CoreUpdateScreenManager();
void CoreGUIEndFrame();
void CoreUpdateShaderProperties();
void CoreMemoryFrameMaintenance();
