#pragma once
// The deferred shading path of a camera's opaque objects: sorted objects write their surfaces
// into a G-buffer of four targets ("Deferred GBuffer") over the "Deferred Depth" texture, every
// visible light adds its light into the lighting buffer from a screen quad that reads them, and
// the final pass resolves the lighting buffer into the camera's target. Objects without a
// deferred pass go back to the forward loop through the hand-back list. Main thread but for the
// sort and preparation job.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderloops/RenderLoop.h"

class CullResults;
class Material;
struct RenderNode;

// Stencil bits of the layers some light excludes: layers of the mask take the bits 3, 2, 1, 0 in
// layer order; later layers keep -1; the count counts every layer of the mask.
struct LayerStencilBits
{
    uint32_t layerMask = 0;
    int32_t bits[32];
    int32_t count = 0;
    LayerStencilBits();
};
// From the visible lights' culling masks (the mask is the complement of the AND of the non-zero
// ones; 0 without lights).
void ComputeLayerStencilBits(const uint32_t* lightCullingMasks, size_t lightCount, LayerStencilBits& out);

// The G-buffer order (true when a goes first).
bool CompareDeferredObjects(const RenderNode* nodes, bool sortByDistance, const RenderObject& a, const RenderObject& b);
// The deferred sub-shader of an object (its own, else the shader's deferred one); -1 when none.
int32_t DeferredSubShaderIndex(const RenderObject& object);

// The G-buffer pass's stencil state: read 0xFF, write 0xCF, compare always, replace on pass.
// The object's reference: 128, plus 64 when it has no baked lighting, plus its layer's bit.
uint8_t DeferredObjectStencilRef(bool lightmapped, int32_t layerStencilBit);

// Renders the deferred part of `opaque`; the objects to draw forward land in `handBack`.
// False when a G-buffer target could not be made: nothing was drawn and the caller draws the
// opaque list forward for this frame.
bool RenderDeferredShading(RenderLoopContext& context, const dynamic_array<RenderObject>& opaque,
                           dynamic_array<RenderObject>& handBack, CullResults& results);
// The graphics settings' deferred material (null when its shader is missing or has fewer than 2
// passes).
Material* GetDeferredShadingMaterial();
