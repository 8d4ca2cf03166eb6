#pragma once
// GpuProgramParameters: where each shader property goes in one compiled program (filled by
// the back end's reflection), and the values blob built from property sheets for every draw
// or recorded pass. The blob, 32-bit little-endian words:
//   1. per global value parameter in kind order (scalars, vectors, matrices): a header
//      (element count << 16 | position in its list), then the elements (4, 16 or 64 bytes);
//   2. the terminator 0xFFFF;
//   3. per constant buffer: 0xFFFF when it is a bound buffer, else its values as 1 and 2;
//   4. the texture count, then {texture id, unit, sampler} per texture;
//   5. per buffer parameter {position, handle}, then (-1, 0);
//   6. the count of 64-bit slot items, then the items.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class ShaderPropertySheet;
struct GpuProgramCreateOutput;

// A sorted set of property name ids (the names a program reads).
struct GpuProgramUsedNames
{
    dynamic_array<int32_t> ids;
    void Insert(int32_t id);
    bool Contains(int32_t id) const;
};

enum GpuProgramParamFlags : uint8_t
{
    kGpuParamMatrix = 1,
    kGpuParamBuiltinMatrixSlot = 2,
};

enum GpuProgramParamKind : int32_t
{
    kGpuParamKindScalar = 0,
    kGpuParamKindVector = 1,
    kGpuParamKindMatrix = 2,
    kGpuParamKindCount = 3,
};

struct GpuProgramValueParam
{
    int32_t nameId;
    int32_t index;     // location or constant-buffer offset
    int32_t arraySize; // 0 means 1
    int32_t type;
    uint8_t rows;
    uint8_t columns;
    uint8_t flags;

    GpuProgramParamKind GetKind() const
    {
        return (flags & kGpuParamMatrix) ? kGpuParamKindMatrix
                                         : (columns <= 1 ? kGpuParamKindScalar : kGpuParamKindVector);
    }
    int32_t GetElementCount() const { return arraySize > 0 ? arraySize : 1; }
};

struct GpuProgramTextureParam
{
    int32_t nameId;
    int32_t unit;
    int32_t sampler;
    int32_t dimension; // texture dimension the program samples; 1 accepts any
};

struct GpuProgramBufferParam
{
    int32_t nameId;
    int32_t index;
    int32_t value0;
    int32_t value1;
};

struct GpuProgramConstantBuffer
{
    GpuProgramConstantBuffer() : values(kMemGfxDevice) {}
    dynamic_array<GpuProgramValueParam> values;
    int32_t kindCounts[kGpuParamKindCount] = {0, 0, 0};
    int32_t boundBuffer = 0; // non-zero: a bound compute buffer rather than values
    int32_t nameId = -1;
    int32_t size = 0;
};

// One per group-0 built-in name, in the order quarn_ObjectToWorld, quarn_WorldToObject,
// quarn_MatrixV, quarn_MatrixInvV, glstate_matrix_projection, quarn_MatrixVP.
struct GpuProgramBuiltinMatrixSlot
{
    int32_t location = -1;
    int16_t rows = 0;
    int16_t columns = 0;
    int32_t constantBufferBinding = -1; // first entry index | name id << 16
    uint8_t flag = 0;
};

enum
{
    kGpuBuiltinMatrixSlotCount = 6,
    kGpuBlobTerminator = 0xFFFF,
};

class GpuProgramParameters
{
public:
    GpuProgramParameters();

    int32_t GetKindCount(GpuProgramParamKind kind) const { return m_KindCounts[kind]; }
    int32_t GetValuesSize() const { return m_ValuesSize; }
    const dynamic_array<GpuProgramValueParam>& GetValueParams() const { return m_ValueParams; }
    const dynamic_array<GpuProgramTextureParam>& GetTextureParams() const { return m_TextureParams; }
    const dynamic_array<GpuProgramBufferParam>& GetBufferParams() const { return m_BufferParams; }
    const dynamic_array<uint64_t>& GetSlotParams() const { return m_SlotParams; }
    const dynamic_array<GpuProgramConstantBuffer>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const GpuProgramBuiltinMatrixSlot& GetBuiltinMatrixSlot(int slot) const { return m_BuiltinMatrices[slot]; }
    bool IsFinished() const { return m_Finished; }

    // Writable parts for the back ends' reflection.
    dynamic_array<GpuProgramValueParam>& GetValueParamsForWrite() { return m_ValueParams; }
    dynamic_array<GpuProgramTextureParam>& GetTextureParamsForWrite() { return m_TextureParams; }
    dynamic_array<GpuProgramBufferParam>& GetBufferParamsForWrite() { return m_BufferParams; }
    dynamic_array<uint64_t>& GetSlotParamsForWrite() { return m_SlotParams; }
    dynamic_array<GpuProgramConstantBuffer>& GetConstantBuffersForWrite() { return m_ConstantBuffers; }
    GpuProgramBuiltinMatrixSlot& GetBuiltinMatrixSlotForWrite(int slot) { return m_BuiltinMatrices[slot]; }
    dynamic_array<int32_t>& GetBackEndArray(int which) { return which == 0 ? m_BackEnd0 : m_BackEnd1; }

private:
    friend void FinishParams(GpuProgramParameters& params);

    int32_t m_KindCounts[kGpuParamKindCount];
    int32_t m_ValuesSize;
    dynamic_array<GpuProgramValueParam> m_ValueParams;
    dynamic_array<GpuProgramTextureParam> m_TextureParams;
    dynamic_array<GpuProgramBufferParam> m_BufferParams;
    dynamic_array<uint64_t> m_SlotParams;
    dynamic_array<GpuProgramConstantBuffer> m_ConstantBuffers;
    dynamic_array<int32_t> m_BackEnd0;
    dynamic_array<int32_t> m_BackEnd1;
    GpuProgramBuiltinMatrixSlot m_BuiltinMatrices[kGpuBuiltinMatrixSlotCount];
    bool m_Finished;
};

GpuProgramParameters* CreateGpuProgramParameters(GpuProgramCreateOutput& output);
void DestroyGpuProgramParameters(GpuProgramParameters* params);

// Parameter building. Names resolve through FastPropertyName; names that are not built in
// (and unresolved ones) join `usedNames` when given. A constant-buffer index of -1 adds to the
// global list; an index outside the buffers is refused.
void AddVectorParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t columns, int32_t constantBuffer, GpuProgramUsedNames* usedNames);
void AddMatrixParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t rows, int32_t columns, int32_t constantBuffer, uint8_t flags,
                    GpuProgramUsedNames* usedNames);
void AddMatrixParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t rows, int32_t columns, int32_t constantBuffer, GpuProgramUsedNames* usedNames);
void AddTextureParam(GpuProgramParameters& params, const char* name, int32_t unit, int32_t sampler,
                     GpuProgramUsedNames* usedNames, int32_t dimension = 1);
void AddBufferParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t value0, int32_t value1,
                    GpuProgramUsedNames* usedNames);
// Appends a constant buffer; returns its index.
int32_t AddConstantBuffer(GpuProgramParameters& params, const char* name, int32_t size, int32_t boundBuffer,
                          GpuProgramUsedNames* usedNames);
// A compute buffer bound in a constant buffer's place: a buffer parameter, and the constant
// buffer of that name (appended when missing) is marked bound (flag 2).
void AddBufferParamToConstantBuffer(GpuProgramParameters& params, const char* name, int32_t index, int32_t value0,
                                    int32_t value1, GpuProgramUsedNames* usedNames);
// Sorts each value list into scalars, vectors, matrices; counts them; computes the blob size.
void FinishParams(GpuProgramParameters& params);

// Patch records of a pass recorded into a display list: where a value of sheet B, of the
// device's built-ins or a missing value landed in the blob, so a replay can refresh it.
struct GpuProgramPatch
{
    uint64_t blobOffset;
    int32_t nameId; // textures of source 2: the built-in index with the top two bits set
    int32_t sourceIndex;
    int32_t sourceKind;
    uint16_t unit;
    uint16_t sampler;
    uint16_t availableCount;
    uint16_t arraySize;
    uint32_t reserved;
};
static_assert(sizeof(GpuProgramPatch) == 32, "patch records are 32 bytes");

enum GpuProgramPatchKind : int32_t
{
    kGpuPatchScalar = 0,
    kGpuPatchVector = 1,
    kGpuPatchMatrix = 2,
    kGpuPatchTexture = 3,
    kGpuPatchBuffer = 4,
    kGpuPatchKindCount = 5,
};

struct GpuProgramPatchLists
{
    GpuProgramPatchLists();
    dynamic_array<GpuProgramPatch> patches[kGpuPatchKindCount];
    int32_t elementCounts[kGpuPatchKindCount];
    void Clear();
};

// The two-sheet form: sheet A (a material's), then sheet B (per object), then the built-ins.
// `hasMissingTexture` becomes true when a texture was not found anywhere.
void PrepareValues(const GpuProgramParameters& params, const ShaderPropertySheet* sheetA,
                   const ShaderPropertySheet* sheetB, dynamic_array<uint8_t>& blob, GpuProgramPatchLists* patches,
                   bool* hasMissingTexture);
// The one-sheet form that applies a sheet over the bound values: only what the sheet holds is
// written (values it lacks and textures not of the parameter's dimension are left out).
void PrepareValuesFromSheet(const GpuProgramParameters& params, const ShaderPropertySheet& sheet,
                            dynamic_array<uint8_t>& blob);

// Blob readers. Each returns the cursor after its section, or null when the section runs past
// `end`.
const uint8_t* SkipBlobValueSections(const uint8_t* cursor, const uint8_t* end, const GpuProgramParameters& params);
const uint8_t* ApplyBlobTextures(const uint8_t* cursor, const uint8_t* end, GfxDevice& device, ShaderStage stage);
const uint8_t* SkipBlobBuffers(const uint8_t* cursor, const uint8_t* end);
const uint8_t* ApplyBlobSlotParams(const uint8_t* cursor, const uint8_t* end, GfxDevice& device, ShaderStage stage);

// The OpenGL program's CPU copy of its uniform values: one running float offset per value
// parameter (global ones, then each constant buffer's), every float a quiet NaN.
void LayoutUniformCache(const GpuProgramParameters& params, dynamic_array<int32_t>& offsets,
                        dynamic_array<uint32_t>& values);
