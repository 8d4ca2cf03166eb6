#pragma once
// The base of every back end's GPU program. Programs are destroyed through the virtual
// destructor and freed with the graphics-device label (GfxDevice::DestroyGpuProgram).
class GpuProgram
{
public:
    GpuProgram() {}
    virtual ~GpuProgram() {}
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;
};
