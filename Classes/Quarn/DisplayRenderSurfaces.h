#pragma once
// The bridge between the display surfaces' GL objects and the engine's render surfaces: wrap a
// texture or renderbuffer as an engine surface, make empty surfaces, release them, make a pair
// the active target, copy the engine's picture onto the presentable buffer at the end of a
// frame, reset cameras whose targets disappear, and the player's depth, anti-aliasing and
// colour-space answers. OpenGL ES only (Metal is absent on Linux). Main thread, except
// CopyToSystemSurfaces, which runs on the thread of the real graphics device.
#include <cstdint>

struct RenderSurfaceBase;

struct QuarnRenderSurfaceDesc
{
    int32_t width;
    int32_t height;
    int32_t layers;
    int32_t samples;
    bool backBuffer;
};

// colour 1 colour, 0 depth; glTexture 0 for a renderbuffer surface. Re-created in place when
// existing is given. Null without a GLES device.
RenderSurfaceBase* CreateRenderSurfaceGLES(RenderSurfaceBase* existing, int32_t color, uint32_t glTexture,
                                           uint32_t glRenderbuffer, uint32_t glFormat,
                                           const QuarnRenderSurfaceDesc& desc);
// An empty surface of the descriptor's size (reset in place when existing is given).
RenderSurfaceBase* CreateDummyRenderSurface(RenderSurfaceBase* existing, int32_t color,
                                            const QuarnRenderSurfaceDesc& desc);
// Releases the engine surface; the GL objects under it stay with their display surface.
void DestroyRenderSurface(RenderSurfaceBase* surface);
void SetRenderTargetPair(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// The engine lets go of every display buffer it may still draw into (its back buffer and its
// active target) before the displays' surfaces are destroyed.
void ReleaseDisplayRenderTargets();
// Draws the source's texture onto the system surfaces with the engine's blit program.
void CopyToSystemSurfaces(RenderSurfaceBase* source, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth);
// After glFinish, cameras rendering into either surface get the default target.
void ResetCamerasTargeting(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Maps the texture id to the record (insert or replace) under the map's write lock.
void RegisterTextureRecord(uint32_t textureID, intptr_t record);

// The screen-capture service is not in this program: nothing is ever pending.
bool QuarnIsScreenCapturePending();
void QuarnCaptureScreen();

bool QuarnDisableDepthAndStencilBuffers();
// The quality level's anti-aliasing when quality settings exist, else the default; 0..4.
int32_t QuarnGetAntiAliasing(int32_t defaultSamples);
bool QuarnUseLinearColorSpace();

// Calls into modules not in this program yet; null entries take the absent path.
struct DisplayRenderSurfaceHooks
{
    // Every camera whose colour target is color or depth target is depth gets the default target.
    void (*resetCameras)(RenderSurfaceBase* color, RenderSurfaceBase* depth) = nullptr;
    // The current quality level's anti-aliasing; false when there are no quality settings.
    bool (*qualityAntiAliasing)(int32_t* samples) = nullptr;
    // The active colour space (1: linear); false when unknown.
    bool (*activeColorSpace)(int32_t* space) = nullptr;
};
DisplayRenderSurfaceHooks& GetDisplayRenderSurfaceHooks();

// The engine texture id the copy points at the source (the screen manager's blit-source
// texture's id); made on first use, released with the device.
uint32_t GetBlitSourceTextureID();
// Gives the id back (engine clean-up, before the device goes).
void ReleaseBlitSourceTexture();
void ForgetBlitSourceTextureForTests();
