#pragma once
// GpuProgramMetal: one vertex or fragment function compiled at run time from Metal Shading
// Language source, and the writing of its parameter values into the device's constant memory.
//
// Program blob: bytes 0-3 the source offset s (little-endian), from byte 4 the zero-terminated
// entry point name, from s to the end the source text. The device's program factory slot
// receives only a pointer, so through it the source is read as zero-terminated text; callers
// that know the blob's length use CreateGpuProgramMetal directly.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/graphics/device/GpuProgram.h"

namespace mtl
{
class Device;
class Function;
class Library;
} // namespace mtl
class GfxDeviceMetal;
class GpuProgramParameters;

class GpuProgramMetal : public GpuProgram
{
public:
    GpuProgramMetal();
    ~GpuProgramMetal() override;

    mtl::Function* GetFunction() const { return m_Function; }
    int32_t GetStage() const { return m_Stage; }
    const char* GetName() const { return m_HasName ? m_Name.c_str() : nullptr; }
    void SetName(const char* name);

    // Stage from the program type (23 vertex, else fragment); failure marks it not supported.
    bool CreateFromShaderKitSource(int32_t programType, const char* entryName, const char* source, size_t length);
    // The device's built-in programs: the stage as given.
    bool CreateFromSource(int32_t stage, const char* source, size_t length, const char* entryName);

    // One error per program when a value does not fit its constant buffer.
    bool m_ReportedOverflow = false;

private:
    bool CreateFunction(const char* source, size_t length, const char* entryName);

    core::string m_Name;
    bool m_HasName = false;
    mtl::Function* m_Function = nullptr; // strong
    int32_t m_Stage = 0;
};

// Parses the blob (never reading outside [blob, blob + length)) and compiles it. A blob
// shorter than 4 bytes or whose entry name is not terminated before the source gives a program
// without a function, marked not supported; one whose source offset is not below its length a
// program without a function and without the flag.
GpuProgramMetal* CreateGpuProgramMetal(int32_t programType, const uint8_t* blob, size_t length);

// Compiles source of the given length with the process-wide MTLDevice; logs errors and
// warnings followed by the source line by line. The library (one reference) or null.
mtl::Library* CompileMetalLibrary(const char* source, size_t length, bool fastMath);

// Writes a program's values from a value blob into the current constant set, hands its textures
// and buffers on; returns the position after the buffer block, or null when the blob ends early.
const uint8_t* ApplyMetalProgramParameters(GfxDeviceMetal& device, GpuProgramMetal& program,
                                           const GpuProgramParameters& params, const uint8_t* cursor,
                                           const uint8_t* end);

// The bind index of the parameter record's constant buffer `index`: the reflection stores it in
// back-end array 0 (one entry per buffer, in list order); without an entry, the list position.
int32_t MetalConstantBufferBindIndex(const GpuProgramParameters& params, size_t index);

// Installs the Metal constructor into the device layer's program factory slot.
void RegisterGpuProgramMetalFactory();
