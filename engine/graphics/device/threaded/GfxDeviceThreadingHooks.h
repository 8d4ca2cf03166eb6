#pragma once
// What the threaded device (its client on the recording thread and its worker on the render
// thread) needs of modules the device layer may not link: the platform runtime, the shader module
// and the VR device install these at start-up.
#include <cstdint>

class GpuProgram;
class GpuProgramParameters;
class ShaderSubProgram;

// Null entries: nothing.
struct GfxDeviceThreadingHooks
{
    // The platform runtime's autorelease pool around each replayed command.
    void* (*autoreleasePoolPush)() = nullptr;
    void (*autoreleasePoolPop)(void* token) = nullptr;
    // The program and parameter record of a shader sub program (the shader module's type).
    GpuProgram* (*getSubProgramGpuProgram)(ShaderSubProgram* subProgram) = nullptr;
    const GpuProgramParameters* (*getSubProgramParameters)(ShaderSubProgram* subProgram) = nullptr;
    // The sub program's stage type (6: a program covering stages 1 and 2); null: the stage it
    // is bound to.
    int32_t (*getSubProgramStage)(ShaderSubProgram* subProgram) = nullptr;
    // The VR device's answer to "skip the present wait this frame" (null: never).
    bool (*vrDeviceSkipsFramePacing)(void* vrDevice) = nullptr;
};
void SetGfxDeviceThreadingHooks(const GfxDeviceThreadingHooks& hooks);
const GfxDeviceThreadingHooks& GetGfxDeviceThreadingHooks();
