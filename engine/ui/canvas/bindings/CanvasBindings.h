#pragma once
// The script side of the canvas module: the managed Canvas class's static will-render event
// (AddWillRenderListener, RemoveWillRenderListener, SendWillRenderCanvases, UpdateCanvasesNow),
// the internal calls of CanvasRenderer (state, materials, textures, mesh, clipping, cull, depth)
// and its three vertex-stream calls.
namespace managed
{
class Delegate;
}

namespace UI
{
// Registers the internal calls (again: the same entries replaced) and queues the managed
// members for the engine assembly.
void RegisterCanvasScriptingCalls();

// The will-render event's listener chain (null while empty), for tests and diagnostics.
managed::Delegate* GetWillRenderCanvasesListeners();
} // namespace UI
