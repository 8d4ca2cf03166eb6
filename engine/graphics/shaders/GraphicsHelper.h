#pragma once
// Small routines between rendering code and the graphics device: clears (direct or drawn as a
// quad with the internal clear shader), the blit quad, the stage parameter values of a pass
// for a threaded device and render targets from surface lists.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class GfxDevice;
class GpuProgram;
class GpuProgramParameters;
class ShaderPropertySheet;
class ShaderSubProgram;
namespace ShaderKit
{
class RuntimeShader;
}

namespace GraphicsHelper
{
void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil, ShaderPropertySheet* properties);
void ClearWithQuad(uint32_t clearFlags, const float color[4], ShaderPropertySheet* properties);

struct BlitRect
{
    float x, y, width, height;
};
bool FillBlitQuad(GfxDevice& device, bool flip, const BlitRect& source, DynamicVBOChunkHandle& chunk);
void DrawBlitQuad(GfxDevice& device, uint32_t channelMask, const DynamicVBOChunkHandle& chunk);

// Per stage with a variant: the variant's program, parameters and a pointer to its values in
// `buffer` (taken after every append).
void PrepareStageParameters(dynamic_array<uint8_t>& buffer, GpuProgram* programs[6],
                            const GpuProgramParameters* parameters[6], const uint8_t* data[6],
                            ShaderSubProgram* const stages[6], const ShaderPropertySheet* material,
                            const ShaderPropertySheet* context);

// False (an error logged, nothing bound) for a colour count outside 0..8.
bool SetRenderTargets(GfxDevice& device, int colorCount, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                      int mipLevel, int cubeFace, int depthSlice, uint32_t flags);
} // namespace GraphicsHelper

// The internal clear shader ("Internal-Clear.shader" among the built-in resources), filled by
// the resource loader when it lands; null: clears drawn as quads draw nothing.
typedef ShaderKit::RuntimeShader* (*InternalClearShaderFunc)();
void SetInternalClearShaderHook(InternalClearShaderFunc hook);
