#pragma once
// The rendering API the application chose at launch and the objects its selection keeps: the
// GLES context of the last GLES attempt (its API and share group seed every display's own
// context). Metal has no framework bundle, device or command queue on Linux, so its getters
// answer null. Main thread, except the reads of the selected code.
#include <cstdint>
#include <memory>

namespace pal
{
class GLContext;
}

enum QuarnRenderingAPICode : int32_t
{
    apiNone = 0,
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
};

// 0 before the selection (and when no API could be made).
int32_t QuarnSelectedRenderingAPI();
// The selection stores its result here; tests choose the API directly.
void SetQuarnSelectedRenderingAPI(int32_t api);

// The context kept by the last GLES attempt; null when none was made.
pal::GLContext* GetGLESContext();
// Replaces the kept context (null drops it).
void SetGLESContext(std::unique_ptr<pal::GLContext> context);

// Metal is absent on this platform: always null.
void* GetMetalBundle();
void* GetMetalDevice();
void* GetMetalCommandQueue();

// Forgets the selection and drops the kept context (tests, and the end of the process).
void ResetRenderingAPISelection();
