#pragma once
// The serialized shader form: what a shader asset stores of its material properties,
// subshaders, passes, fixed-function state and per-stage program variants with their
// parameter tables. Every record transfers through the six transfer kinds (bodies in
// SerializedShaderTransfer.h, instantiated in SerializedShader.cpp). In memory, property names
// of state values are FastPropertyName ids, tags are ShaderTagID pairs and every parameter and
// sub-program carries the names its pass's name table gives it (ResolvePassNames); writing a
// pass rebuilds that table first (IndexPassNames).
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderTags.h"

// Byte-wise name order (core::string's operator<).
typedef std::map<core::string, int32_t, std::less<core::string>,
                 stl_allocator<std::pair<const core::string, int32_t>, kMemShader, 16>>
    SerializedNameIndexMap;
typedef std::map<ShaderTagID, ShaderTagID, std::less<ShaderTagID>,
                 stl_allocator<std::pair<const ShaderTagID, ShaderTagID>, kMemShader, 16>>
    SerializedTagIDMap;

// A render-state value: the value itself, or the material property it is bound to.
struct SerializedShaderFloatValue
{
    float val = 0.0f;
    int32_t name = -1; // FastPropertyName id; -1 unbound

    SerializedShaderFloatValue() = default;
    explicit SerializedShaderFloatValue(float value) : val(value) {}
    static const char* GetTypeString() { return "SerializedShaderFloatValue"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderVectorValue
{
    SerializedShaderFloatValue x, y, z, w;
    int32_t name = -1;

    static const char* GetTypeString() { return "SerializedShaderVectorValue"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderRTBlendState
{
    SerializedShaderFloatValue srcBlend{1.0f};
    SerializedShaderFloatValue destBlend{0.0f};
    SerializedShaderFloatValue srcBlendAlpha{1.0f};
    SerializedShaderFloatValue destBlendAlpha{0.0f};
    SerializedShaderFloatValue blendOp{0.0f};
    SerializedShaderFloatValue blendOpAlpha{0.0f};
    SerializedShaderFloatValue colMask{15.0f};

    static const char* GetTypeString() { return "SerializedShaderRTBlendState"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedStencilOp
{
    SerializedShaderFloatValue pass, fail, zFail, comp;

    static const char* GetTypeString() { return "SerializedStencilOp"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Tags as id pairs; stored as a map of name and value texts.
struct SerializedTagMap
{
    SerializedTagIDMap tags;

    static const char* GetTypeString() { return "SerializedTagMap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

enum
{
    kSerializedRenderTargetCount = 8
};

struct SerializedShaderState
{
    core::string m_Name{kMemShader};
    SerializedShaderRTBlendState rtBlend[kSerializedRenderTargetCount];
    bool rtSeparateBlend = false;
    SerializedShaderFloatValue zTest, zWrite, culling, offsetFactor, offsetUnits, alphaToMask;
    SerializedStencilOp stencilOp, stencilOpFront, stencilOpBack;
    SerializedShaderFloatValue stencilReadMask, stencilWriteMask, stencilRef;
    SerializedShaderFloatValue fogStart, fogEnd, fogDensity;
    SerializedShaderVectorValue fogColor;
    int32_t fogMode = -1;
    int32_t gpuProgramID = -1;
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;
    bool lighting = false;

    static const char* GetTypeString() { return "SerializedShaderState"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Program parameters. m_Name is not stored: ResolvePassNames sets it from the pass's table.
struct VectorParameter
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;
    int32_t m_ArraySize = 0;
    int8_t m_Type = 0;
    int8_t m_Dim = 0;

    static const char* GetTypeString() { return "VectorParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct MatrixParameter
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;
    int32_t m_ArraySize = 0;
    int8_t m_Type = 0;
    int8_t m_RowCount = 0;

    static const char* GetTypeString() { return "MatrixParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct TextureParameter
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;
    int32_t m_SamplerIndex = 0;
    int8_t m_Dim = 0;

    static const char* GetTypeString() { return "TextureParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BufferBinding
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;

    static const char* GetTypeString() { return "BufferBinding"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ConstantBuffer
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    dynamic_array<MatrixParameter> m_MatrixParams = dynamic_array<MatrixParameter>(kMemShader);
    dynamic_array<VectorParameter> m_VectorParams = dynamic_array<VectorParameter>(kMemShader);
    int32_t m_Size = 0;

    static const char* GetTypeString() { return "ConstantBuffer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct UAVParameter
{
    core::string m_Name{kMemShader};
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;
    int32_t m_OriginalIndex = 0;

    static const char* GetTypeString() { return "UAVParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SamplerParameter
{
    uint32_t sampler = 0;
    int32_t bindPoint = 0;

    static const char* GetTypeString() { return "SamplerParameter"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ShaderBindChannel
{
    int8_t source = -1;
    int8_t target = 0;

    static const char* GetTypeString() { return "ShaderBindChannel"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ParserBindChannels
{
    dynamic_array<ShaderBindChannel> m_Channels = dynamic_array<ShaderBindChannel>(kMemShader);
    int32_t m_SourceMap = 0;

    // Sets the source of the binding with that target, or appends the pair; a target of -1
    // adds no binding. The source's bit (source mod 32) of m_SourceMap is set either way.
    void Bind(int32_t source, int32_t target);

    static const char* GetTypeString() { return "ParserBindChannels"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One compiled variant of a program stage.
struct SerializedSubProgram
{
    SerializedSubProgram();

    uint32_t m_BlobIndex = 0xFFFFFFFFu; // entry of the shader's program data; all bits: none
    ParserBindChannels m_Channels;
    dynamic_array<uint16_t> m_KeywordIndices = dynamic_array<uint16_t>(kMemShader);
    int32_t m_ShaderHardwareTier = 3;
    int32_t m_GpuProgramType = 0;
    dynamic_array<VectorParameter> m_VectorParams = dynamic_array<VectorParameter>(kMemShader);
    dynamic_array<MatrixParameter> m_MatrixParams = dynamic_array<MatrixParameter>(kMemShader);
    dynamic_array<TextureParameter> m_TextureParams = dynamic_array<TextureParameter>(kMemShader);
    dynamic_array<BufferBinding> m_BufferParams = dynamic_array<BufferBinding>(kMemShader);
    dynamic_array<ConstantBuffer> m_ConstantBuffers = dynamic_array<ConstantBuffer>(kMemShader);
    dynamic_array<BufferBinding> m_ConstantBufferBindings = dynamic_array<BufferBinding>(kMemShader);
    dynamic_array<UAVParameter> m_UAVParams = dynamic_array<UAVParameter>(kMemShader);
    dynamic_array<SamplerParameter> m_Samplers = dynamic_array<SamplerParameter>(kMemShader);

    // Not stored: the keyword set (from m_KeywordIndices) and the program code (from a
    // program-data entry).
    ShaderKeywordSet m_KeywordSet;
    dynamic_array<uint8_t> m_Code = dynamic_array<uint8_t>(kMemShader);

    // Tier 0, 1 or 2 serves only that graphics tier; above 2 serves every tier.
    bool ServesTier(int32_t tier) const { return m_ShaderHardwareTier > 2 || m_ShaderHardwareTier == tier; }

    static const char* GetTypeString() { return "SerializedSubProgram"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedProgram
{
    dynamic_array<SerializedSubProgram> m_SubPrograms = dynamic_array<SerializedSubProgram>(kMemShader);

    static const char* GetTypeString() { return "SerializedProgram"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

enum
{
    // Slot 0 exists in memory only; slots 1 to 5 are vertex, fragment, geometry, hull, domain.
    kSerializedProgramSlotCount = 6
};

struct SerializedPass
{
    SerializedNameIndexMap m_NameIndices;
    int32_t m_Type = 0; // 0 normal, 1 taken from another shader, 2 grab pass
    SerializedShaderState m_State;
    uint32_t m_ProgramMask = 0; // bit k: program slot k used
    SerializedProgram m_Programs[kSerializedProgramSlotCount];
    bool m_HasInstancingVariant = false;
    core::string m_UseName{kMemShader};
    core::string m_Name{kMemShader};
    core::string m_TextureName{kMemShader};
    SerializedTagMap m_Tags;

    bool IsSlotUsed(int slot) const { return slot >= 0 && slot < kSerializedProgramSlotCount && (m_ProgramMask >> slot & 1u) != 0; }

    static const char* GetTypeString() { return "SerializedPass"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Sets every parameter's name of every program from m_NameIndices and rebuilds each used
// slot's sub-programs' keyword sets from their keyword indices (after a pass is read).
void ResolvePassNames(SerializedPass& pass);
// Rebuilds m_NameIndices from the names of the used slots' parameters and keywords and sets
// every name index and keyword index from it (before a pass is written).
void IndexPassNames(SerializedPass& pass);

struct SerializedTextureProperty
{
    core::string m_DefaultName{kMemShader};
    int32_t m_TexDim = 1;

    static const char* GetTypeString() { return "SerializedTextureProperty"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedProperty
{
    core::string m_Name{kMemShader};
    core::string m_Description{kMemShader};
    dynamic_array<core::string> m_Attributes = dynamic_array<core::string>(kMemShader);
    int32_t m_Type = 0; // 0 colour, 1 vector, 2 and 3 scalar, 4 texture
    uint32_t m_Flags = 0;
    float m_DefValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SerializedTextureProperty m_DefTexture;

    static const char* GetTypeString() { return "SerializedProperty"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedProperties
{
    dynamic_array<SerializedProperty> m_Props = dynamic_array<SerializedProperty>(kMemShader);

    static const char* GetTypeString() { return "SerializedProperties"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedSubShader
{
    dynamic_array<SerializedPass> m_Passes = dynamic_array<SerializedPass>(kMemShader);
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;

    static const char* GetTypeString() { return "SerializedSubShader"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShaderDependency
{
    core::string from{kMemShader};
    core::string to{kMemShader};

    static const char* GetTypeString() { return "SerializedShaderDependency"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SerializedShader
{
    SerializedProperties m_PropInfo;
    dynamic_array<SerializedSubShader> m_SubShaders = dynamic_array<SerializedSubShader>(kMemShader);
    core::string m_Name{kMemShader};
    core::string m_CustomEditorName{kMemShader};
    core::string m_FallbackName{kMemShader};
    dynamic_array<SerializedShaderDependency> m_Dependencies = dynamic_array<SerializedShaderDependency>(kMemShader);
    bool m_DisableNoSubshadersMessage = false;

    static const char* GetTypeString() { return "SerializedShader"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
