#pragma once
// The Transfer bodies of the serialized shader form's records, for every transfer kind.
// Included by SerializedShader.cpp (which instantiates them for the six kinds), by the shader
// asset and by tests that drive a transfer of their own; keep it out of other headers.
#include <type_traits>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/object/serialize/SerializeTraits.h"

class BinaryWriteTransfer;
class TypeTreeReadTransfer;

// A stored (text, text) pair of a tag map.
struct SerializedStringPair
{
    core::string first{kMemTempAlloc};
    core::string second{kMemTempAlloc};
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A stored (name, index) pair of a pass's name table.
struct SerializedNameIndexPair
{
    core::string first{kMemTempAlloc};
    int32_t second = 0;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The stored form of a map: a count and its pairs, with no alignment after it.
template <class Pair>
struct SerializedStoredMap : dynamic_array<Pair>
{
    SerializedStoredMap() : dynamic_array<Pair>(kMemTempAlloc) {}
};

template <class Pair>
struct SerializeTraits<SerializedStoredMap<Pair>> : SerializeContainerTraits<SerializedStoredMap<Pair>>
{
    static const char* GetTypeString() { return "map"; }
};

namespace serializedshader_detail
{
template <class TransferFunction>
constexpr bool kIsBinaryWrite = std::is_same_v<TransferFunction, BinaryWriteTransfer>;
template <class TransferFunction>
constexpr bool kIsTypeTreeRead = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;

// A signed byte field held as a wider signed integer in memory.
template <class TransferFunction, class Wide>
void TransferSInt8(TransferFunction& transfer, Wide& value, const char* name)
{
    int8_t stored = int8_t(value);
    transfer.Transfer(stored, name);
    if (transfer.IsReading())
        value = Wide(stored);
}

// A property name stored as text and held as a FastPropertyName id. "<noninit>" stands for an
// unbound value. Names are looked up only once the name registry runs: a lookup queued before
// start-up would keep the address of a record that may be gone by then.
template <class TransferFunction>
void TransferPropertyName(TransferFunction& transfer, int32_t& id)
{
    core::string text(FastPropertyName::GetName(id), kMemTempAlloc);
    transfer.Transfer(text, "name");
    if (transfer.IsReading())
        id = FastPropertyName::FromName(text.c_str());
}
} // namespace serializedshader_detail

template <class TransferFunction>
void SerializedShaderFloatValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(val, "val");
    serializedshader_detail::TransferPropertyName(transfer, name);
}

template <class TransferFunction>
void SerializedShaderVectorValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(w, "w");
    serializedshader_detail::TransferPropertyName(transfer, name);
}

template <class TransferFunction>
void SerializedShaderRTBlendState::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(srcBlend, "srcBlend");
    transfer.Transfer(destBlend, "destBlend");
    transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
    transfer.Transfer(destBlendAlpha, "destBlendAlpha");
    transfer.Transfer(blendOp, "blendOp");
    transfer.Transfer(blendOpAlpha, "blendOpAlpha");
    transfer.Transfer(colMask, "colMask");
}

template <class TransferFunction>
void SerializedStencilOp::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(pass, "pass");
    transfer.Transfer(fail, "fail");
    transfer.Transfer(zFail, "zFail");
    transfer.Transfer(comp, "comp");
}

template <class TransferFunction>
void SerializedTagMap::Transfer(TransferFunction& transfer)
{
    SerializedStoredMap<SerializedStringPair> stored;
    if (!transfer.IsReading())
    {
        // Texts in name order (byte-wise), whatever the order of the ids.
        std::map<core::string, core::string> texts;
        for (const SerializedTagIDMap::value_type& entry : tags)
            texts.insert(std::make_pair(GetShaderTagName(entry.first), GetShaderTagName(entry.second)));
        for (const auto& entry : texts)
        {
            SerializedStringPair pair;
            pair.first = entry.first;
            pair.second = entry.second;
            stored.push_back(pair);
        }
    }
    transfer.Transfer(stored, "tags");
    if (!transfer.IsReading())
        return;
    // The stored pairs go through a map of texts first (the first of equal texts stays), then
    // become ids in that map's order, replacing the values of tags already held.
    std::map<core::string, core::string> texts;
    for (const SerializedStringPair& pair : stored)
        texts.insert(std::make_pair(pair.first, pair.second));
    for (const auto& entry : texts)
        tags[GetShaderTagID(entry.first)] = GetShaderTagID(entry.second);
}

template <class TransferFunction>
void SerializedShaderState::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Name, "m_Name");
    static const char* const kBlendNames[kSerializedRenderTargetCount] = {"rtBlend0", "rtBlend1", "rtBlend2",
                                                                          "rtBlend3", "rtBlend4", "rtBlend5",
                                                                          "rtBlend6", "rtBlend7"};
    for (int i = 0; i < kSerializedRenderTargetCount; ++i)
        transfer.Transfer(rtBlend[i], kBlendNames[i]);
    transfer.Transfer(rtSeparateBlend, "rtSeparateBlend");
    transfer.Align();
    if constexpr (serializedshader_detail::kIsTypeTreeRead<TransferFunction>)
    {
        // The first version kept one blend state in the state itself: it becomes render
        // target 0's.
        if (transfer.IsVersion(1))
        {
            SerializedShaderRTBlendState& b = rtBlend[0];
            transfer.Transfer(b.srcBlend, "srcBlend");
            transfer.Transfer(b.destBlend, "destBlend");
            transfer.Transfer(b.srcBlendAlpha, "srcBlendAlpha");
            transfer.Transfer(b.destBlendAlpha, "destBlendAlpha");
            transfer.Transfer(b.blendOp, "blendOp");
            transfer.Transfer(b.blendOpAlpha, "blendOpAlpha");
            transfer.Transfer(b.colMask, "colMask");
            rtSeparateBlend = false;
        }
    }
    transfer.Transfer(zTest, "zTest");
    transfer.Transfer(zWrite, "zWrite");
    transfer.Transfer(culling, "culling");
    transfer.Transfer(offsetFactor, "offsetFactor");
    transfer.Transfer(offsetUnits, "offsetUnits");
    transfer.Transfer(alphaToMask, "alphaToMask");
    transfer.Transfer(stencilOp, "stencilOp");
    transfer.Transfer(stencilOpFront, "stencilOpFront");
    transfer.Transfer(stencilOpBack, "stencilOpBack");
    transfer.Transfer(stencilReadMask, "stencilReadMask");
    transfer.Transfer(stencilWriteMask, "stencilWriteMask");
    transfer.Transfer(stencilRef, "stencilRef");
    transfer.Transfer(fogStart, "fogStart");
    transfer.Transfer(fogEnd, "fogEnd");
    transfer.Transfer(fogDensity, "fogDensity");
    transfer.Transfer(fogColor, "fogColor");
    transfer.Transfer(fogMode, "fogMode");
    transfer.Transfer(gpuProgramID, "gpuProgramID");
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_LOD, "m_LOD");
    transfer.Transfer(lighting, "lighting");
    transfer.Align();
}

template <class TransferFunction>
void VectorParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_ArraySize, "m_ArraySize");
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Dim, "m_Dim");
    transfer.Align();
}

template <class TransferFunction>
void MatrixParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_ArraySize, "m_ArraySize");
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_RowCount, "m_RowCount");
    transfer.Align();
}

template <class TransferFunction>
void TextureParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_SamplerIndex, "m_SamplerIndex");
    transfer.Transfer(m_Dim, "m_Dim");
    transfer.Align();
}

template <class TransferFunction>
void BufferBinding::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
}

template <class TransferFunction>
void ConstantBuffer::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_MatrixParams, "m_MatrixParams");
    transfer.Align();
    transfer.Transfer(m_VectorParams, "m_VectorParams");
    transfer.Align();
    transfer.Transfer(m_Size, "m_Size");
}

template <class TransferFunction>
void UAVParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_OriginalIndex, "m_OriginalIndex");
}

template <class TransferFunction>
void SamplerParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sampler, "sampler");
    transfer.Transfer(bindPoint, "bindPoint");
}

template <class TransferFunction>
void ShaderBindChannel::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(source, "source");
    transfer.Transfer(target, "target");
}

template <class TransferFunction>
void ParserBindChannels::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Channels, "m_Channels");
    transfer.Align();
    transfer.Align();
    transfer.Transfer(m_SourceMap, "m_SourceMap");
}

template <class TransferFunction>
void SerializedSubProgram::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_BlobIndex, "m_BlobIndex");
    transfer.Transfer(m_Channels, "m_Channels");
    transfer.Transfer(m_KeywordIndices, "m_KeywordIndices");
    transfer.Align();
    serializedshader_detail::TransferSInt8(transfer, m_ShaderHardwareTier, "m_ShaderHardwareTier");
    serializedshader_detail::TransferSInt8(transfer, m_GpuProgramType, "m_GpuProgramType");
    transfer.Align();
    transfer.Transfer(m_VectorParams, "m_VectorParams");
    transfer.Align();
    transfer.Transfer(m_MatrixParams, "m_MatrixParams");
    transfer.Align();
    transfer.Transfer(m_TextureParams, "m_TextureParams");
    transfer.Align();
    transfer.Transfer(m_BufferParams, "m_BufferParams");
    transfer.Align();
    transfer.Transfer(m_ConstantBuffers, "m_ConstantBuffers");
    transfer.Align();
    transfer.Transfer(m_ConstantBufferBindings, "m_ConstantBufferBindings");
    transfer.Align();
    transfer.Transfer(m_UAVParams, "m_UAVParams");
    transfer.Align();
    transfer.Transfer(m_Samplers, "m_Samplers");
    transfer.Align();
}

template <class TransferFunction>
void SerializedProgram::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SubPrograms, "m_SubPrograms");
    transfer.Align();
}

template <class TransferFunction>
void SerializedPass::Transfer(TransferFunction& transfer)
{
    if constexpr (serializedshader_detail::kIsBinaryWrite<TransferFunction>)
        IndexPassNames(*this);

    {
        SerializedStoredMap<SerializedNameIndexPair> stored;
        // Writers store the table; the type-tree reader starts from it, so a table missing
        // from the stored tree leaves it as it is.
        if (!transfer.IsReading() || transfer.IsTypeTreeTransfer())
            for (const SerializedNameIndexMap::value_type& entry : m_NameIndices)
            {
                SerializedNameIndexPair pair;
                pair.first = entry.first;
                pair.second = entry.second;
                stored.push_back(pair);
            }
        transfer.Transfer(stored, "m_NameIndices");
        if (transfer.IsReading())
        {
            // The first index of a name wins.
            m_NameIndices.clear();
            for (const SerializedNameIndexPair& pair : stored)
                m_NameIndices.insert(SerializedNameIndexMap::value_type(core::string(pair.first, kMemShader), pair.second));
        }
    }
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_State, "m_State");
    transfer.Transfer(m_ProgramMask, "m_ProgramMask");
    transfer.Transfer(m_Programs[1], "progVertex");
    transfer.Transfer(m_Programs[2], "progFragment");
    transfer.Transfer(m_Programs[3], "progGeometry");
    transfer.Transfer(m_Programs[4], "progHull");
    transfer.Transfer(m_Programs[5], "progDomain");
    transfer.Transfer(m_HasInstancingVariant, "m_HasInstancingVariant");
    transfer.Align();
    transfer.Transfer(m_UseName, "m_UseName");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_TextureName, "m_TextureName");
    transfer.Transfer(m_Tags, "m_Tags");

    if (transfer.IsReading())
        ResolvePassNames(*this);
}

template <class TransferFunction>
void SerializedTextureProperty::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_DefaultName, "m_DefaultName");
    transfer.Transfer(m_TexDim, "m_TexDim");
}

template <class TransferFunction>
void SerializedProperty::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Description, "m_Description");
    transfer.Transfer(m_Attributes, "m_Attributes");
    transfer.Align();
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Flags, "m_Flags");
    transfer.Transfer(m_DefValue[0], "m_DefValue[0]");
    transfer.Transfer(m_DefValue[1], "m_DefValue[1]");
    transfer.Transfer(m_DefValue[2], "m_DefValue[2]");
    transfer.Transfer(m_DefValue[3], "m_DefValue[3]");
    transfer.Transfer(m_DefTexture, "m_DefTexture");
}

template <class TransferFunction>
void SerializedProperties::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Props, "m_Props");
    transfer.Align();
}

template <class TransferFunction>
void SerializedSubShader::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Passes, "m_Passes");
    transfer.Align();
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_LOD, "m_LOD");
}

template <class TransferFunction>
void SerializedShaderDependency::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(from, "from");
    transfer.Transfer(to, "to");
}

template <class TransferFunction>
void SerializedShader::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_PropInfo, "m_PropInfo");
    transfer.Transfer(m_SubShaders, "m_SubShaders");
    transfer.Align();
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_CustomEditorName, "m_CustomEditorName");
    transfer.Transfer(m_FallbackName, "m_FallbackName");
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    transfer.Align();
    transfer.Transfer(m_DisableNoSubshadersMessage, "m_DisableNoSubshadersMessage");
    transfer.Align();
}
