#include "engine/graphics/shaders/SerializedShader.h"

#include <algorithm>
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace serializedshader_detail
{
// Index -> name of a pass's name table; the first name (in table order) of an index wins.
struct IndexedName
{
    int32_t index;
    const core::string* name;
};

class NameLookup
{
public:
    explicit NameLookup(const SerializedNameIndexMap& names) : m_Entries(kMemTempAlloc)
    {
        m_Entries.reserve(names.size());
        for (const SerializedNameIndexMap::value_type& entry : names)
            m_Entries.push_back(IndexedName{entry.second, &entry.first});
        std::stable_sort(m_Entries.begin(), m_Entries.end(),
                         [](const IndexedName& a, const IndexedName& b) { return a.index < b.index; });
    }
    const core::string* Find(int32_t index) const
    {
        const IndexedName* it =
            std::lower_bound(m_Entries.begin(), m_Entries.end(), index,
                             [](const IndexedName& e, int32_t value) { return e.index < value; });
        return it != m_Entries.end() && it->index == index ? it->name : nullptr;
    }

private:
    dynamic_array<IndexedName> m_Entries;
};

template <class Parameter>
void ResolveName(const NameLookup& lookup, Parameter& parameter)
{
    if (parameter.m_NameIndex == -1)
        return;
    if (const core::string* name = lookup.Find(parameter.m_NameIndex))
        parameter.m_Name = *name;
    else
        parameter.m_Name.clear(); // an index past the table names nothing
}

template <class Array>
void ResolveNames(const NameLookup& lookup, Array& parameters)
{
    for (auto& parameter : parameters)
        ResolveName(lookup, parameter);
}

int32_t IndexName(SerializedNameIndexMap& names, const core::string& name)
{
    SerializedNameIndexMap::iterator it = names.find(name);
    if (it != names.end())
        return it->second;
    const int32_t index = int32_t(names.size());
    names.insert(SerializedNameIndexMap::value_type(core::string(name, kMemShader), index));
    return index;
}

template <class Array>
void IndexNames(SerializedNameIndexMap& names, Array& parameters)
{
    for (auto& parameter : parameters)
        parameter.m_NameIndex = IndexName(names, parameter.m_Name);
}
} // namespace serializedshader_detail

SerializedSubProgram::SerializedSubProgram()
{
    m_VectorParams.reserve(8);
    m_MatrixParams.reserve(4);
    m_TextureParams.reserve(4);
}

void ParserBindChannels::Bind(int32_t source, int32_t target)
{
    if (target != -1)
    {
        bool found = false;
        for (ShaderBindChannel& channel : m_Channels)
            if (channel.target == int8_t(target))
            {
                channel.source = int8_t(source);
                found = true;
                break;
            }
        if (!found)
        {
            ShaderBindChannel channel;
            channel.source = int8_t(source);
            channel.target = int8_t(target);
            m_Channels.push_back(channel);
        }
    }
    m_SourceMap |= int32_t(1u << (uint32_t(source) & 31u));
}

void ResolvePassNames(SerializedPass& pass)
{
    using namespace serializedshader_detail;
    const NameLookup lookup(pass.m_NameIndices);
    for (int slot = 0; slot < kSerializedProgramSlotCount; ++slot)
    {
        const bool used = pass.IsSlotUsed(slot);
        for (SerializedSubProgram& sub : pass.m_Programs[slot].m_SubPrograms)
        {
            ResolveNames(lookup, sub.m_VectorParams);
            ResolveNames(lookup, sub.m_MatrixParams);
            ResolveNames(lookup, sub.m_TextureParams);
            ResolveNames(lookup, sub.m_BufferParams);
            ResolveNames(lookup, sub.m_ConstantBuffers);
            for (ConstantBuffer& buffer : sub.m_ConstantBuffers)
            {
                ResolveNames(lookup, buffer.m_VectorParams);
                ResolveNames(lookup, buffer.m_MatrixParams);
            }
            ResolveNames(lookup, sub.m_ConstantBufferBindings);
            ResolveNames(lookup, sub.m_UAVParams);
            if (!used)
                continue;
            sub.m_KeywordSet.Reset();
            for (uint16_t keywordIndex : sub.m_KeywordIndices)
                if (const core::string* name = lookup.Find(keywordIndex))
                    sub.m_KeywordSet.Enable(ShaderKeywords::GetKeywordIndex(name->c_str(), name->size()));
        }
    }
}

void IndexPassNames(SerializedPass& pass)
{
    using namespace serializedshader_detail;
    SerializedNameIndexMap& names = pass.m_NameIndices;
    names.clear();
    dynamic_array<const char*> keywordNames(kMemTempAlloc);
    for (int slot = 0; slot < kSerializedProgramSlotCount; ++slot)
    {
        if (!pass.IsSlotUsed(slot))
            continue;
        for (SerializedSubProgram& sub : pass.m_Programs[slot].m_SubPrograms)
        {
            IndexNames(names, sub.m_VectorParams);
            IndexNames(names, sub.m_MatrixParams);
            IndexNames(names, sub.m_TextureParams);
            IndexNames(names, sub.m_UAVParams);
            IndexNames(names, sub.m_ConstantBuffers);
            for (ConstantBuffer& buffer : sub.m_ConstantBuffers)
            {
                IndexNames(names, buffer.m_VectorParams);
                IndexNames(names, buffer.m_MatrixParams);
            }
            IndexNames(names, sub.m_ConstantBufferBindings);
            IndexNames(names, sub.m_BufferParams);
            // Keywords in ascending keyword number.
            sub.m_KeywordIndices.clear();
            for (int keyword = 0; keyword < ShaderKeywordSet::kWordCount * 64; ++keyword)
                if (sub.m_KeywordSet.IsEnabled(keyword))
                    sub.m_KeywordIndices.push_back(
                        uint16_t(IndexName(names, core::string(ShaderKeywords::GetKeywordName(keyword), kMemTempAlloc))));
        }
    }
}

#define QUARN_INSTANTIATE_SERIALIZED_SHADER_RECORDS(X)                                                                 \
    X(SerializedShaderFloatValue)                                                                                      \
    X(SerializedShaderVectorValue)                                                                                     \
    X(SerializedShaderRTBlendState)                                                                                    \
    X(SerializedStencilOp)                                                                                             \
    X(SerializedTagMap)                                                                                                \
    X(SerializedShaderState)                                                                                           \
    X(VectorParameter)                                                                                                 \
    X(MatrixParameter)                                                                                                 \
    X(TextureParameter)                                                                                                \
    X(BufferBinding)                                                                                                   \
    X(ConstantBuffer)                                                                                                  \
    X(UAVParameter)                                                                                                    \
    X(SamplerParameter)                                                                                                \
    X(ShaderBindChannel)                                                                                               \
    X(ParserBindChannels)                                                                                              \
    X(SerializedSubProgram)                                                                                            \
    X(SerializedProgram)                                                                                               \
    X(SerializedPass)                                                                                                  \
    X(SerializedTextureProperty)                                                                                       \
    X(SerializedProperty)                                                                                              \
    X(SerializedProperties)                                                                                            \
    X(SerializedSubShader)                                                                                             \
    X(SerializedShaderDependency)                                                                                      \
    X(SerializedShader)
QUARN_INSTANTIATE_SERIALIZED_SHADER_RECORDS(INSTANTIATE_TEMPLATE_TRANSFER)
#undef QUARN_INSTANTIATE_SERIALIZED_SHADER_RECORDS
