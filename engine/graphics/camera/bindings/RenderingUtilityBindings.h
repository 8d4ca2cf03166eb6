#pragma once
// Registers the small static internal calls around rendering that have no object of their own:
// QuarnEngine.GeometryUtility (frustum planes), QuarnEngine.Gizmos (drawn only by an editor, so
// no-ops here), QuarnEngine.SortingLayer, QuarnEngine.Rendering.SphericalHarmonicsL2 and the
// QuarnEngine.QualitySettings values that live outside the quality levels (queued frames on the
// graphics device, colour space in the player settings). RegisterGraphicsScriptingCalls calls it.
void RegisterRenderingUtilityScriptingCalls();
