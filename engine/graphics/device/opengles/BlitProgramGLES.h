#pragma once
// A self-contained GL program that draws a texture over the current viewport with one
// triangle, optionally converting linear colour to sRGB. Lives in each context's
// framebuffer manager; created on first use.
#include <cstdint>

class GLApiGLES;
struct GLESDeviceStateBlock;

class BlitProgramGLES
{
public:
    // alphaMode 0: opaque output, 1: keep the texture's alpha. sRGBMode 1: linear to sRGB.
    // False when the program does not compile or link (nothing is kept then).
    bool Create(GLApiGLES& api, int32_t alphaMode, int32_t sRGBMode);
    void Release(GLApiGLES& api);
    // Draws the GL texture {name, target} with the given {u offset, v offset, u scale, v scale}.
    void Draw(GLESDeviceStateBlock& block, uint32_t textureName, uint32_t textureTarget, const float uvOffsetAndScale[4]);
    // Draws the texture of an engine texture id (a GLTextureGLES in TextureIdMap).
    void DrawTextureId(GLESDeviceStateBlock& block, uint32_t textureId, const float uvOffsetAndScale[4]);
    void DrawFull(GLESDeviceStateBlock& block, uint32_t textureName, uint32_t textureTarget);
    // Source rectangle in texels of a texture of the given size into the destination rectangle
    // of the viewport; viewport and scissor are restored afterwards.
    void DrawRect(GLESDeviceStateBlock& block, int32_t textureWidth, int32_t textureHeight, uint32_t textureName,
                  uint32_t textureTarget, const int32_t source[4], const int32_t destination[4]);
    static void UVForRect(int32_t textureWidth, int32_t textureHeight, const int32_t source[4], float out[4]);

    uint32_t program = 0;
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    int32_t texLocation = -1;
    int32_t uvLocation = -1;
};
