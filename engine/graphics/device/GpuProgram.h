#pragma once
// The base of every back end's GPU program, the creation dispatch by program type and the
// helpers that read shader texts. Programs are created with the graphics-device label and
// destroyed through the virtual destructor (GfxDevice::DestroyGpuProgram).
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"

class GpuProgramParameters;
struct GpuProgramUsedNames;

class GpuProgram
{
public:
    GpuProgram() {}
    virtual ~GpuProgram() {}
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    virtual bool IsSupported() const { return !m_NotSupported; }

    int32_t m_ID = -1;
    bool m_NotSupported = false;
    bool m_SecondFlag = false;
    int32_t m_Value = 1; // the back ends give it its meaning
    // Two groups of four binding indices, -1 until the back end fills them.
    int32_t m_BindingGroups[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
};

// Program stages as the device numbers them (six; a vertex-and-fragment program covers 1 and 2).
enum ShaderProgramStage : int32_t
{
    kProgramStageCompute = 0,
    kProgramStageVertex = 1,
    kProgramStageFragment = 2,
};

// Program types as stored in shader assets.
enum GpuProgramType : int32_t
{
    kGpuProgramNone = 1,
    kGpuProgramGLSLFirst = 2,
    kGpuProgramGLSLLast = 8,
    kGpuProgramOtherAPIFirst = 9,
    kGpuProgramOtherAPILast = 22,
    kGpuProgramMetalVS = 23,
    kGpuProgramMetalFS = 24,
    kGpuProgramOtherAPI25 = 25,
};

// What the shader system hands to program creation and receives back: the shader's name for
// messages, the set collecting the property names the program uses, the vertex channels it
// reads, the parameter record reflection fills, and two groups of four binding indices.
struct GpuProgramCreateOutput
{
    const char* shaderName = nullptr;
    GpuProgramUsedNames* usedNames = nullptr;
    uint32_t channelMask = 0;
    GpuProgramParameters* parameters = nullptr;
    int32_t bindingGroups[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
};

// The back ends' program constructors, registered when they land (null: no program).
typedef GpuProgram* (*GpuProgramFactory)(int32_t programType, const char* source, GpuProgramCreateOutput& output);
struct GpuProgramFactories
{
    GpuProgramFactory createGlsl = nullptr;  // GlslGpuProgramGLES
    GpuProgramFactory createMetal = nullptr; // GpuProgramMetal
};
void SetGpuProgramFactories(const GpuProgramFactories& factories);
const GpuProgramFactories& GetGpuProgramFactories();

// The body of GfxDevice::CreateGpuProgram for a device of the given renderer. Unknown types
// write the recognised-type warning and give null; types of other APIs give null silently.
GpuProgram* CreateGpuProgramForRenderer(int32_t renderer, int32_t programType, const char* source,
                                        GpuProgramCreateOutput* output);
// Whether shader loading drops sub programs of this type on the current device.
bool IsGpuProgramTypeSkipped(int32_t programType);
bool IsGpuProgramTypeSkippedOnRenderer(int32_t renderer, int32_t programType);

// The text of every "#ifdef <name>" section of the source (nested #if blocks included); with
// `rest`, the source without those sections. Never reads outside [source, source + length).
core::string ExtractShaderSection(const char* name, const char* source, size_t length, core::string* rest);
core::string ExtractShaderSection(const char* name, const core::string& source, core::string* rest);

// True when the name ends with "[0]" (reported in endsWithIndex) or the array size is above 1.
bool IsArrayParameterName(const char* name, size_t length, int arraySize, bool* endsWithIndex);
