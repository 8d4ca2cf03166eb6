#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/events/UIEventsRegistration.h"
#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/text/UITextRegistration.h"

#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/bindings/CanvasScriptCalls.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/bindings/CanvasBindings.h"
#include "engine/ui/core/Graphic.h"

namespace uimodule_detail
{
void FitCanvasesSlot()
{
    if (UI::CanvasManager* manager = UI::GetCanvasManager())
        manager->FitCanvases();
}

void PlaceCameraCanvasesSlot()
{
    if (UI::CanvasManager* manager = UI::GetCanvasManager())
        manager->PlaceCameraCanvases();
}

void UpdateCanvasesSlot()
{
    if (UI::CanvasManager* manager = UI::GetCanvasManager())
        manager->UpdateCanvases();
}

void UIModuleInitialize()
{
    UI::InstallCanvasPlayerLoopSlots();
    UI::InstallUIBatching();
}
void UIModuleLateInitialize() {}
void UIModuleCleanup()
{
    UI::RemoveUIBatching();
    UI::RemoveCanvasPlayerLoopSlots();
}
} // namespace uimodule_detail

namespace UI
{
void RegisterUIClasses()
{
    // Camera and world canvases are drawn by cameras through intermediate renderers.
    InstallCanvasIntermediateRenderers();
    RegisterCanvasClass();
    RegisterCanvasGroupClass();
    RegisterCanvasRendererClass();
    RegisterCanvasScriptingCalls();
    RegisterCanvasDrawingScriptCalls();
    // The UI library's managed classes ("QuarnEngine.UI.dll").
    UICore::RegisterUICoreScripting();
    // The event system, raycasters and input modules (same assembly, after the core).
    UIEvents::RegisterUIEventsScripting();
    // The interactive controls (same assembly, after the event system).
    UIControls::RegisterUIControlsScripting();
    // Text, the input field, the drop-down and the control factory (same assembly, after the events).
    UICore::RegisterUITextScripting();
}

void InstallCanvasPlayerLoopSlots()
{
    namespace d = uimodule_detail;
    PlayerLoopCallbacks[kCanvasEarlyUpdate] = &d::FitCanvasesSlot;
    PlayerLoopCallbacks[kCanvasUpdate] = &d::FitCanvasesSlot;
    PlayerLoopCallbacks[kCanvasWillRenderCanvases] = &d::PlaceCameraCanvasesSlot;
    PlayerLoopCallbacks[kCanvasBatchUpdate] = &d::UpdateCanvasesSlot;
}

void RemoveCanvasPlayerLoopSlots()
{
    namespace d = uimodule_detail;
    if (PlayerLoopCallbacks[kCanvasEarlyUpdate] == &d::FitCanvasesSlot)
        PlayerLoopCallbacks[kCanvasEarlyUpdate] = nullptr;
    if (PlayerLoopCallbacks[kCanvasUpdate] == &d::FitCanvasesSlot)
        PlayerLoopCallbacks[kCanvasUpdate] = nullptr;
    if (PlayerLoopCallbacks[kCanvasWillRenderCanvases] == &d::PlaceCameraCanvasesSlot)
        PlayerLoopCallbacks[kCanvasWillRenderCanvases] = nullptr;
    if (PlayerLoopCallbacks[kCanvasBatchUpdate] == &d::UpdateCanvasesSlot)
        PlayerLoopCallbacks[kCanvasBatchUpdate] = nullptr;
}
} // namespace UI

void RegisterUIModule(ModuleCallbacks& callbacks)
{
    namespace d = uimodule_detail;
    UI::RegisterUIClasses();
    callbacks.initializeLate.Register(&d::UIModuleLateInitialize);
    callbacks.initialize.Register(&d::UIModuleInitialize);
    callbacks.cleanup.Register(&d::UIModuleCleanup);
}
