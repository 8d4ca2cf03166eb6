#pragma once
// What the OpenGL ES graphics device asks of the platform about contexts and presenting: the
// master context is the main display surface's own context (made current at start-up), the
// current context is the pal context current on the thread, and a present hands the frame to
// the application delegate. FillGLESContextHooks writes them into the device's platform table.
#include <cstdint>

struct GfxPlatformFunctions;
class BlitProgramGLES;

namespace pal
{
class GLContext;
}

// The record handed to the application delegate with each present (it is not read there).
struct QuarnFrameStats
{
    int32_t backBufferWidth;
    int32_t backBufferHeight;
    int32_t msaaSamples;
};

// Keeps the selection's context, initialises the main display's rendering, makes its context
// current, tells the cameras the screen changed and forgets the blit program; true when a
// context exists.
bool InitGLESPlatform();
void ReleaseBlitProgram();
bool GetDefaultFramebuffer(uint32_t* name);
bool MakeMainDisplayContextCurrent();
void ClearCurrentContext();
pal::GLContext* GetCurrentContext();
pal::GLContext* GetKeptGLESContext();
void PresentGLESFrame();
// Compiled on first use in the current context, with sRGB output when the colour space is
// linear and the device writes sRGB; null without a GLES device or when it does not compile.
BlitProgramGLES* GetBlitProgram();

// The engine-facing notices of the rendering half of the application delegate.
void NotifyInitMainDisplayRendering();
void NotifyPresent(const QuarnFrameStats* stats);

void FillGLESContextHooks(GfxPlatformFunctions& functions);
// Forgets the cached contexts (tests).
void ResetGLESContextHooksForTests();
