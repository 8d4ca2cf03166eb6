#pragma once
// Registers the internal calls of QuarnEngine.Texture, Texture2D, RenderTexture and
// RenderBufferHelper (run by RegisterTextureScriptingCalls; registering again replaces the same
// entries). A texture wrapper without its native texture raises NullReferenceException; the
// pixel calls of a texture that is not readable raise QuarnException naming it.
#include <cstdint>

#include "engine/scripting/api/RenderBuffer.h"

// The script's RenderBuffer value (16 bytes): the render texture's instance id and its surface.
typedef QuarnEngine::RenderBuffer ScriptingRenderBuffer;

// The buffer's surface while it is still a surface of its live render texture, else null (the
// texture released, recreated or destroyed since the script took the buffer).
RenderSurfaceBase* LiveRenderBufferSurface(const ScriptingRenderBuffer* buffer);

void RegisterTextureBindings();

// The length of GetPixels32's array: max(W >> mip, B) x max(H >> mip, B) with the data size W x H
// and the format's block size B (64-bit, so sizes from asset data cannot overflow it).
int64_t TexturePixels32Length(int32_t width, int32_t height, int32_t mip, int32_t blockSize);
// RenderTexture.depth bits to the depth format: 0 or less none, 1..16 16-bit, above 24-bit.
int32_t RenderTextureDepthFormatFromBits(int32_t bits);
int32_t RenderTextureDepthBitsFromFormat(int32_t format);
