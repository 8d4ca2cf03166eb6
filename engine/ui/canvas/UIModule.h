#pragma once
// The UI module's registration: the Canvas, CanvasGroup and CanvasRenderer class
// implementations (set before the engine numbers its classes), their script calls, and the
// module's entry in the client's module list, which fills the canvas player-loop slots.
struct ModuleCallbacks;

namespace UI
{
void RegisterUIClasses();
// Fills slots 25 and 75 (fitting) and hooks 115 (camera canvases) and 116 (canvas update);
// the clean-up empties those it filled.
void InstallCanvasPlayerLoopSlots();
void RemoveCanvasPlayerLoopSlots();
} // namespace UI

void RegisterUIModule(ModuleCallbacks& callbacks);
