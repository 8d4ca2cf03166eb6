#pragma once
// GlslGpuProgramGLES: a GPU program made from one combined GLSL text holding every stage. It
// cuts the text into stages, patches each for the driver, compiles, binds vertex attributes
// to fixed locations, links and reflects the program's uniforms, samplers, images, uniform
// blocks, atomic counters and storage blocks into its parameter record. ApplyGpuProgram
// sends a draw's values to GL, skipping plain values that have not changed. Runs only on the
// thread that owns the GL context.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"

class GfxDevice;
class GLApiGLES;
class GpuProgramParameters;
class UniformBufferCacheGLES;


// An image uniform: its property id and unit (bit 0x40000000 set for buffer images).
struct GlslImageRecordGLES
{
    int32_t nameId;
    int32_t unit;
};

enum : int32_t
{
    kGlslImageBufferBit = 0x40000000,
    kGlslSamplerBufferBit = int32_t(0x80000000u),
    kGlslVertexAttributeRows = 18,
};

class GlslGpuProgramGLES : public GpuProgram
{
public:
    GlslGpuProgramGLES(int32_t programType, const char* source, size_t length, GpuProgramCreateOutput& output);
    // Adopts a linked program (a compute program) for reflection; deleted with this object.
    explicit GlslGpuProgramGLES(uint32_t linkedProgram);
    ~GlslGpuProgramGLES() override;
    GlslGpuProgramGLES* AsGlslProgram() { return this; }

    uint32_t GetProgram() const { return m_Program; }
    uint32_t GetShader(int slot) const { return m_Shaders[slot]; }
    bool HasStage(int slot) const { return m_HasStage[slot]; }
    bool HasTessellation() const { return m_HasStage[4] || m_HasStage[5]; }
    int32_t GetGeometryInputPrimitive() const { return m_GeometryInputPrimitive; }
    int32_t GetPatchVertices() const { return m_PatchVertices; }
    uint32_t GetClipDistanceMask() const { return m_ClipDistanceMask; }
    const dynamic_array<int32_t>& GetUniformCacheOffsets() const { return m_UniformCacheOffsets; }
    const dynamic_array<uint32_t>& GetUniformCacheValues() const { return m_UniformCacheValues; }
    const dynamic_array<GlslImageRecordGLES>& GetImages() const { return m_Images; }
    // Uniform block indices whose name starts with "QuarnInstancing".
    const dynamic_array<int32_t>& GetInstancingBlocks() const { return m_InstancingBlocks; }
    int32_t GetTextureUnitCount() const { return m_TextureUnitCount; }
    // Whether the matrix at (constant buffer or -1, location) was declared as row vectors.
    bool IsRowVectorMatrix(int32_t constantBuffer, int32_t location) const;

    // Fills `params` from the linked program (bound by the caller). Also used for compute.
    void ReflectProgram(GLApiGLES& api, GpuProgramParameters& params, GpuProgramUsedNames* usedNames);
    // Binds the program and sends the blob's values (the layout of GpuProgramParameters.h).
    // Textures and slot items go to `device` when given; uniform-buffer values to `cache`.
    void ApplyGpuProgram(GLApiGLES& api, const GpuProgramParameters& params, const uint8_t* blob, size_t blobSize,
                         UniformBufferCacheGLES* cache, GfxDevice* device);
    // Binds the program with its tessellation, patch and clip-distance state.
    void ApplyProgramState(GLApiGLES& api) const;

    // Binds the attribute names the vertex text uses to locations in table order; returns the
    // channel mask (-1 when the limit stopped the walk).
    static uint32_t BindVertexAttributes(GLApiGLES& api, const char* vertexText, size_t length, uint32_t program);
    static const char* GetVertexAttributeName(int row);

private:
    bool CreateStagesAndLink(GLApiGLES& api, const char* source, size_t length, uint32_t& channelMask);
    uint32_t PrepareFragmentShader(GLApiGLES& api, const core::string& text);
    void UploadValues(GLApiGLES& api, const dynamic_array<GpuProgramValueParam>& list, int32_t cacheBase,
                      int32_t bufferIndex, int32_t cacheEntry, const uint8_t*& cursor, const uint8_t* end,
                      UniformBufferCacheGLES* cache);
    void UploadPlain(GLApiGLES& api, const GpuProgramValueParam& p, int32_t cacheOffset, uint32_t count,
                     const uint8_t* data, bool rowVectors);
    void WriteToBuffer(const GpuProgramValueParam& p, uint32_t count, const uint8_t* data, bool rowVectors,
                       UniformBufferCacheGLES& cache, int32_t entry);

    dynamic_array<int32_t> m_UniformCacheOffsets;
    dynamic_array<uint32_t> m_UniformCacheValues;
    uint32_t m_Shaders[6];
    bool m_HasStage[6]; // by shader slot; slot 0 unused
    uint32_t m_Program;
    int32_t m_GeometryInputPrimitive;
    int32_t m_PatchVertices;
    uint32_t m_ClipDistanceMask;
    int32_t m_TextureUnitCount;
    dynamic_array<GlslImageRecordGLES> m_Images;
    dynamic_array<int32_t> m_InstancingBlocks;
    dynamic_array<int64_t> m_RowVectorKeys; // (constant buffer + 1) << 32 | location
};

// The factory slot's constructor: null for an empty text, else a program (maybe unsupported).
GpuProgram* CreateGlslGpuProgramGLES(int32_t programType, const char* source, GpuProgramCreateOutput& output);
// Puts CreateGlslGpuProgramGLES in the GLSL factory slot (other slots are kept).
void RegisterGlslGpuProgramFactory();
