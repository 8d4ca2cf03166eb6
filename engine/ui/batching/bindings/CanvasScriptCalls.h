#pragma once
// The internal calls of the managed Canvas (settings, sorting, pixel rect, the default UI
// materials), of the UI system's profiler markers (no effect) and the three of
// RectTransformUtility (screen-point test, point and rect pixel snapping).
namespace UI
{
// Registers them (again: the same entries replaced).
void RegisterCanvasDrawingScriptCalls();
} // namespace UI
