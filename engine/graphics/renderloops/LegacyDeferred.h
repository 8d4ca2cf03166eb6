#pragma once
// The legacy deferred lighting path (a light pre-pass) of a camera's opaque objects: the objects
// write normals and specular power into "Deferred NormalsSpec" over the camera target's depth,
// the lights add into the "Light Buffer" (see DeferredLights.h), and the objects are drawn a
// second time with their final pass, which reads it as "_LightBuffer". Objects without a pre-pass
// sub-shader go back to the forward loop through the hand-back list. Main thread only.
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderloops/RenderLoop.h"

class CullResults;
class Material;
struct RenderNode;

// `CompareDeferredObjects` with one more tie-break: the nodes' draw order, larger first.
bool CompareLegacyDeferredObjects(const RenderNode* nodes, bool sortByDistance, const RenderObject& a,
                                  const RenderObject& b);
// The graphics settings' legacy deferred light material (null when its shader is missing or has
// fewer than 2 passes).
Material* GetLegacyDeferredMaterial();
// Renders the pre-pass part of `opaque`; the objects to draw forward land in `handBack`. False
// when a target could not be made (or the camera's target has no depth): nothing was drawn and
// the caller draws the opaque list forward.
bool RenderLegacyDeferred(RenderLoopContext& context, dynamic_array<RenderObject>& opaque,
                          dynamic_array<RenderObject>& handBack, CullResults& results);
