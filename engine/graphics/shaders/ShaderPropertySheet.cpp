#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/player/settings/PlayerSettings.h"

namespace shader_property_sheet_detail
{
const int32_t kElementSize[kShaderPropKindCount] = {4, 16, 64, 32, 4};
const uint32_t kHashSeed = 0x8F37154Bu;
const char* const kDimensionNames[kTexDimCount] = {"NONE", "any", "2D", "3D", "cubemap", "texarray", "cubearray"};
const char* const kCompanionSuffix[3] = {"_ST", "_TexelSize", "_HDR"};

ShaderSheetTextureFunctions g_TextureFunctions;

bool IsLinear()
{
    return GetActiveColorSpace() == 1;
}

uint32_t MakeDescriptor(size_t offset, int32_t arraySize)
{
    return static_cast<uint32_t>(offset) | (static_cast<uint32_t>(arraySize) << kShaderPropArraySizeShift);
}

// Names a dimension for the mismatch message; numbers outside the table print as numbers.
const char* DimensionName(int32_t dimension, char (&buffer)[16])
{
    if (dimension >= 0 && dimension < kTexDimCount)
        return kDimensionNames[dimension];
    snprintf(buffer, sizeof(buffer), "%d", dimension);
    return buffer;
}

int32_t CallInt(int32_t (*fn)(const Texture*), const Texture* tex)
{
    return fn != nullptr ? fn(tex) : 0;
}
float CallFloat(float (*fn)(const Texture*), const Texture* tex)
{
    return fn != nullptr ? fn(tex) : 1.0f;
}

bool NearlyEqual(float a, float b)
{
    return fabsf(a - b) <= 1e-6f;
}
} // namespace shader_property_sheet_detail

ShaderSheetTextureFunctions& GetShaderSheetTextureFunctions()
{
    return shader_property_sheet_detail::g_TextureFunctions;
}

float ShaderSheetGammaToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return powf((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return powf(v, 2.2f);
}

float ShaderSheetLinearToGamma(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * powf(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    return powf(v, 0.45454547f);
}

void TexEnv::SetTextureInfo(TexEnv& entry, int32_t textureId, int32_t dimension, int32_t bindingValue, int32_t nameId)
{
    using namespace shader_property_sheet_detail;
    entry.textureId = textureId;
    entry.dimension = dimension;
    if ((textureId != 0 || dimension != 0) && entry.declaredDimension != kTexDimAny &&
        entry.declaredDimension != dimension)
    {
        char given[16], declared[16];
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Error assigning %s texture to %s texture property '%s': Dimensions must match",
                            DimensionName(dimension, given), DimensionName(entry.declaredDimension, declared),
                            FastPropertyName::GetName(nameId));
    }
    entry.bindingValue = bindingValue;
}

// --- Life cycle ---------------------------------------------------------------------------

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label)
    : m_MemLabel(label), m_RefCount(1), m_KindBegin{0, 0, 0, 0, 0, 0}, m_Names(label),
      m_Descriptors(label), m_Values(label), m_Hash(0), m_LayoutHash(0), m_Flag(true)
{
}

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& source)
    : m_MemLabel(label), m_RefCount(1), m_KindBegin{0, 0, 0, 0, 0, 0}, m_Names(label),
      m_Descriptors(label), m_Values(label), m_Hash(0), m_LayoutHash(0), m_Flag(true)
{
    CopyFrom(source);
}

ShaderPropertySheet::~ShaderPropertySheet() {}

void ShaderPropertySheet::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label = m_MemLabel;
        ShaderPropertySheet* self = this;
        QUARN_DELETE(self, label);
    }
}

void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& source)
{
    if (&source == this)
        return;
    memcpy(m_KindBegin, source.m_KindBegin, sizeof(m_KindBegin));
    m_Names = source.m_Names;
    m_Descriptors = source.m_Descriptors;
    m_Values = source.m_Values;
    m_Hash = source.m_Hash;
    m_LayoutHash = source.m_LayoutHash;
    m_Flag = source.m_Flag;
}

void ShaderPropertySheet::Clear(bool keepMemory)
{
    memset(m_KindBegin, 0, sizeof(m_KindBegin));
    m_Hash = 0;
    m_LayoutHash = 0;
    // Borrowed memory (a flat form) is let go either way, so that refilling never writes
    // into the caller's buffer.
    if (keepMemory && m_Values.owns_data() && m_Names.owns_data() && m_Descriptors.owns_data())
    {
        m_Names.clear();
        m_Descriptors.clear();
        m_Values.clear();
    }
    else
    {
        m_Names.clear_dealloc();
        m_Descriptors.clear_dealloc();
        m_Values.clear_dealloc();
    }
}

void ShaderPropertySheet::Reserve(int32_t count)
{
    if (count <= 0)
        return;
    m_Names.reserve(static_cast<size_t>(count));
    m_Descriptors.reserve(static_cast<size_t>(count));
}

void ShaderPropertySheet::ReserveValueBytes(int32_t bytes)
{
    if (bytes > 0)
        m_Values.reserve(static_cast<size_t>(bytes));
}

// --- Hash and flat form -------------------------------------------------------------------

void ShaderPropertySheet::ComputeHash()
{
    using namespace shader_property_sheet_detail;
    const int32_t count = GetPropertyCount();
    if (count == 0)
    {
        m_Hash = 0;
        m_LayoutHash = 0;
        return;
    }
    uint32_t layout = ComputeXXHash32(m_Names.data(), sizeof(int32_t) * static_cast<size_t>(count), kHashSeed);
    layout = ComputeXXHash32(m_Descriptors.data(), sizeof(uint32_t) * static_cast<size_t>(count), layout);
    m_LayoutHash = static_cast<int32_t>(layout);
    m_Hash = static_cast<int32_t>(ComputeXXHash32(m_Values.data(), m_Values.size(), layout));
}

size_t ShaderPropertySheet::GetFlatSize() const
{
    return m_Values.size() + 4 * 2 * static_cast<size_t>(GetPropertyCount()) + 32;
}

void ShaderPropertySheet::WriteFlat(void* destination) const
{
    uint8_t* p = static_cast<uint8_t*>(destination);
    const size_t n = static_cast<size_t>(GetPropertyCount());
    memcpy(p, m_KindBegin, 24);
    p += 24;
    if (n != 0)
    {
        memcpy(p, m_Names.data(), 4 * n);
        memcpy(p + 4 * n, m_Descriptors.data(), 4 * n);
    }
    p += 8 * n;
    if (!m_Values.empty())
        memcpy(p, m_Values.data(), m_Values.size());
    p += m_Values.size();
    memcpy(p, &m_Hash, 4);
    memcpy(p + 4, &m_LayoutHash, 4);
}

bool ShaderPropertySheet::ReadFlat(const void* buffer, size_t size)
{
    using namespace shader_property_sheet_detail;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int32_t kinds[6];
    bool valid = p != nullptr && size >= 32 && (reinterpret_cast<uintptr_t>(p) & 3) == 0;
    size_t n = 0, valueBytes = 0;
    if (valid)
    {
        memcpy(kinds, p, sizeof(kinds));
        valid = kinds[0] == 0;
        for (int k = 0; valid && k < kShaderPropKindCount; ++k)
            valid = kinds[k + 1] >= kinds[k];
        if (valid)
        {
            n = static_cast<size_t>(kinds[5]);
            valid = n <= (size - 32) / 8;
        }
        if (valid)
            valueBytes = size - 32 - 8 * n;
    }
    // Every value must lie inside the value bytes, so that lookups stay in the buffer.
    const uint32_t* descriptors = reinterpret_cast<const uint32_t*>(p + 24 + 4 * n);
    for (int k = 0; valid && k < kShaderPropKindCount; ++k)
        for (int32_t i = kinds[k]; valid && i < kinds[k + 1]; ++i)
        {
            const uint32_t d = descriptors[i];
            const size_t offset = d & kShaderPropOffsetMask;
            const size_t count = (d >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask;
            valid = count >= 1 && offset + count * static_cast<size_t>(kElementSize[k]) <= valueBytes;
        }
    if (!valid)
    {
        Clear(false);
        return false;
    }
    memcpy(m_KindBegin, kinds, sizeof(kinds));
    uint8_t* base = const_cast<uint8_t*>(p);
    m_Names.assign_external(reinterpret_cast<int32_t*>(base + 24), n);
    m_Descriptors.assign_external(reinterpret_cast<uint32_t*>(base + 24 + 4 * n), n);
    m_Values.assign_external(base + 24 + 8 * n, valueBytes);
    memcpy(&m_Hash, p + size - 8, 4);
    memcpy(&m_LayoutHash, p + size - 4, 4);
    return true;
}

// --- Lookup -------------------------------------------------------------------------------

int32_t ShaderPropertySheet::FindOffset(int32_t id, ShaderPropertyKind kind) const
{
    const int32_t index = FindPropertyIndex(id, kind);
    return index < 0 ? -1 : static_cast<int32_t>(m_Descriptors[static_cast<size_t>(index)] & kShaderPropOffsetMask);
}

bool ShaderPropertySheet::HasProperty(int32_t id) const
{
    const int32_t count = GetPropertyCount();
    for (int32_t i = 0; i < count; ++i)
        if (m_Names[static_cast<size_t>(i)] == id)
            return true;
    return false;
}

float ShaderPropertySheet::GetFloatAsSet(int32_t index) const
{
    using namespace shader_property_sheet_detail;
    if (index < m_KindBegin[kShaderPropFloat] || index >= m_KindBegin[kShaderPropFloat + 1])
        return 0.0f;
    const uint32_t d = m_Descriptors[static_cast<size_t>(index)];
    float v = *GetFloatAt(static_cast<int32_t>(d & kShaderPropOffsetMask));
    if ((d & kShaderPropGammaFlag) != 0 && IsLinear())
        v = ShaderSheetLinearToGamma(v);
    return v;
}

Vector4f ShaderPropertySheet::GetVectorAsSet(int32_t index) const
{
    using namespace shader_property_sheet_detail;
    if (index < m_KindBegin[kShaderPropVector] || index >= m_KindBegin[kShaderPropVector + 1])
        return Vector4f();
    const uint32_t d = m_Descriptors[static_cast<size_t>(index)];
    const float* f = GetFloatAt(static_cast<int32_t>(d & kShaderPropOffsetMask));
    Vector4f v(f[0], f[1], f[2], f[3]);
    if ((d & kShaderPropGammaFlag) != 0 && IsLinear())
    {
        v.x = ShaderSheetLinearToGamma(v.x);
        v.y = ShaderSheetLinearToGamma(v.y);
        v.z = ShaderSheetLinearToGamma(v.z);
    }
    return v;
}

// --- Adding -------------------------------------------------------------------------------

int32_t ShaderPropertySheet::AddNewProperty(int32_t id, ShaderPropertyKind kind, int32_t arraySize)
{
    using namespace shader_property_sheet_detail;
    const size_t offset = m_Values.size();
    // Offsets have 20 bits: a value starting beyond them would corrupt the array-size bits.
    if (offset > kShaderPropOffsetMask)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Shader property '%s' not added: the property sheet's values exceed %u bytes",
                            FastPropertyName::GetName(id), kShaderPropOffsetMask + 1);
        return -1;
    }
    const int32_t index = m_KindBegin[kind + 1];
    for (int k = kind + 1; k <= kShaderPropKindCount; ++k)
        ++m_KindBegin[k];
    m_Names.insert(m_Names.begin() + index, id);
    m_Descriptors.insert(m_Descriptors.begin() + index, MakeDescriptor(offset, arraySize));
    const size_t newSize = offset + static_cast<size_t>(kElementSize[kind]) * static_cast<size_t>(arraySize);
    if (m_Values.capacity() < newSize)
        m_Values.reserve(newSize);
    m_Values.resize_uninitialized(newSize);
    return index;
}

int32_t ShaderPropertySheet::GetOrCreateProperty(int32_t id, ShaderPropertyKind kind, int32_t arraySize,
                                                 uint32_t flags)
{
    if ((flags & kShaderPropFlagAppendWithoutSearch) == 0)
    {
        const int32_t index = FindPropertyIndex(id, kind);
        if (index >= 0)
            return index;
    }
    return AddNewProperty(id, kind, arraySize);
}

// --- Numeric setters ----------------------------------------------------------------------

void ShaderPropertySheet::SetFloat(int32_t id, float value, uint32_t flags)
{
    using namespace shader_property_sheet_detail;
    const int32_t index = GetOrCreateProperty(id, kShaderPropFloat, 1, flags);
    if (index < 0)
        return;
    uint32_t& d = m_Descriptors[static_cast<size_t>(index)];
    if ((flags & kShaderPropFlagGamma) != 0)
        d |= kShaderPropGammaFlag;
    if ((d & kShaderPropGammaFlag) != 0 && IsLinear())
        value = ShaderSheetGammaToLinear(value);
    memcpy(FloatsAt(d), &value, sizeof(float));
}

void ShaderPropertySheet::WriteVectorConverted(int32_t index, const float v[4])
{
    using namespace shader_property_sheet_detail;
    const uint32_t d = m_Descriptors[static_cast<size_t>(index)];
    float out[4] = {v[0], v[1], v[2], v[3]};
    if ((d & kShaderPropGammaFlag) != 0 && IsLinear())
        for (int c = 0; c < 3; ++c)
            out[c] = ShaderSheetGammaToLinear(out[c]);
    memcpy(FloatsAt(d), out, sizeof(out));
}

void ShaderPropertySheet::SetVector(int32_t id, const float value[4], uint32_t flags)
{
    const float copy[4] = {value[0], value[1], value[2], value[3]};
    const int32_t index = GetOrCreateProperty(id, kShaderPropVector, 1, flags);
    if (index < 0)
        return;
    if ((flags & kShaderPropFlagGamma) != 0)
        m_Descriptors[static_cast<size_t>(index)] |= kShaderPropGammaFlag;
    WriteVectorConverted(index, copy);
}

void ShaderPropertySheet::SetVector(int32_t id, const Vector4f& value, uint32_t flags)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    SetVector(id, v, flags);
}

void ShaderPropertySheet::SetMatrix(int32_t id, const float value[16], uint32_t flags)
{
    float copy[16];
    memcpy(copy, value, sizeof(copy));
    const int32_t index = GetOrCreateProperty(id, kShaderPropMatrix, 1, flags);
    if (index < 0)
        return;
    memcpy(FloatsAt(m_Descriptors[static_cast<size_t>(index)]), copy, sizeof(copy));
}

void ShaderPropertySheet::SetBuffer(int32_t id, int32_t handle, uint32_t flags)
{
    const int32_t index = GetOrCreateProperty(id, kShaderPropBuffer, 1, flags);
    if (index < 0)
        return;
    memcpy(FloatsAt(m_Descriptors[static_cast<size_t>(index)]), &handle, sizeof(handle));
}

void ShaderPropertySheet::SetVectorComponent(int32_t id, int32_t component, const Vector4f& defaultValue,
                                             uint32_t flags, float value)
{
    using namespace shader_property_sheet_detail;
    if (component < 0 || component > 3)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Vector component %d of shader property '%s' is out of range (0-3)", component,
                            FastPropertyName::GetName(id));
        return;
    }
    const bool linear = IsLinear();
    float base[4];
    const int32_t existing = FindPropertyIndex(id, kShaderPropVector);
    if (existing >= 0)
        memcpy(base, FloatsAt(m_Descriptors[static_cast<size_t>(existing)]), sizeof(base));
    else
    {
        base[0] = defaultValue.x;
        base[1] = defaultValue.y;
        base[2] = defaultValue.z;
        base[3] = defaultValue.w;
        if ((flags & kShaderPropFlagGamma) != 0 && component != 3 && linear)
            for (int c = 0; c < 3; ++c)
                base[c] = ShaderSheetGammaToLinear(base[c]);
    }
    const int32_t index = GetOrCreateProperty(id, kShaderPropVector, 1, flags);
    if (index < 0)
        return;
    uint32_t& d = m_Descriptors[static_cast<size_t>(index)];
    if ((flags & kShaderPropFlagGamma) != 0)
        d |= kShaderPropGammaFlag;
    if (component != 3 && (d & kShaderPropGammaFlag) != 0 && linear)
        value = ShaderSheetGammaToLinear(value);
    base[component] = value;
    memcpy(FloatsAt(d), base, sizeof(base));
}

int32_t ShaderPropertySheet::ArrayIndexForWriting(int32_t id, ShaderPropertyKind kind, int32_t& count)
{
    using namespace shader_property_sheet_detail;
    if (kind < kShaderPropFloat || kind > kShaderPropMatrix || count <= 0)
        return -1;
    if (count > static_cast<int32_t>(kShaderPropMaxArraySize))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                            "Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).",
                            FastPropertyName::GetName(id), count, static_cast<int>(kShaderPropMaxArraySize));
        count = kShaderPropMaxArraySize;
    }
    const int32_t index = GetOrCreateProperty(id, kind, count, 0);
    if (index < 0)
        return -1;
    const int32_t size = GetArraySize(index);
    if (size < count)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                            "Property (%s) exceeds previous array size (%d vs %d). Cap to previous size.",
                            FastPropertyName::GetName(id), count, size);
        count = size;
    }
    return index;
}

void* ShaderPropertySheet::GetArrayForWriting(int32_t id, ShaderPropertyKind kind, int32_t& count)
{
    const int32_t index = ArrayIndexForWriting(id, kind, count);
    return index < 0 ? nullptr : FloatsAt(m_Descriptors[static_cast<size_t>(index)]);
}

int32_t ShaderPropertySheet::SetArray(int32_t id, ShaderPropertyKind kind, const void* source, int32_t count)
{
    using namespace shader_property_sheet_detail;
    const int32_t index = ArrayIndexForWriting(id, kind, count);
    if (index < 0)
        return -1;
    void* dst = FloatsAt(m_Descriptors[static_cast<size_t>(index)]);
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(kElementSize[kind]);
    if (source != nullptr)
        memmove(dst, source, bytes);
    else
        memset(dst, 0, bytes);
    return index;
}

bool ShaderPropertySheet::ShrinkLastArray(int32_t id, ShaderPropertyKind kind, int32_t count)
{
    using namespace shader_property_sheet_detail;
    if (kind < kShaderPropFloat || kind > kShaderPropMatrix)
        return false;
    const int32_t index = FindPropertyIndex(id, kind);
    if (index < 0)
        return false;
    uint32_t& d = m_Descriptors[static_cast<size_t>(index)];
    const int32_t size = GetArraySize(index);
    const size_t offset = d & kShaderPropOffsetMask;
    if (count < 1 || count > size || offset + static_cast<size_t>(size) * kElementSize[kind] != m_Values.size())
        return false;
    d = (d & ~(kShaderPropArraySizeMask << kShaderPropArraySizeShift)) |
        (static_cast<uint32_t>(count) << kShaderPropArraySizeShift);
    m_Values.resize_uninitialized(offset + static_cast<size_t>(count) * kElementSize[kind]);
    return true;
}

void ShaderPropertySheet::AddArrayProperty(int32_t id, ShaderPropertyKind kind, int32_t count)
{
    if (kind < kShaderPropFloat || kind > kShaderPropMatrix || count <= 0)
        return;
    if (FindPropertyIndex(id, kind) >= 0)
        return;
    if (count > static_cast<int32_t>(kShaderPropMaxArraySize))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                            "Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).",
                            FastPropertyName::GetName(id), count, static_cast<int>(kShaderPropMaxArraySize));
        count = kShaderPropMaxArraySize;
    }
    AddNewProperty(id, kind, count);
}

// --- Textures -----------------------------------------------------------------------------

int32_t ShaderPropertySheet::AddTextureProperty(const TexturePropertyNameSet& names,
                                                const TexturePropertyDeclaration* declaration)
{
    const int32_t index = AddNewProperty(names.name, kShaderPropTexture, 1);
    if (index < 0)
        return -1;
    const int32_t offset = static_cast<int32_t>(m_Descriptors[static_cast<size_t>(index)] & kShaderPropOffsetMask);
    TexEnv entry;
    if (declaration != nullptr)
    {
        entry.declaredDimension = declaration->declaredDimension;
        entry.declaringNameId = declaration->nameId;
    }
    memcpy(TexEnvAt(offset), &entry, sizeof(entry));
    const float scaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float texelSize[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const Vector4f hdr = GetTextureDecodeValues(0, 0);
    const float hdrValues[4] = {hdr.x, hdr.y, hdr.z, hdr.w};
    SetScaleOffsetVector(offset, names, scaleOffset);
    SetTexelSizeVector(offset, names, texelSize);
    SetHDRDecodeVector(offset, names, hdrValues);
    return offset;
}

int32_t ShaderPropertySheet::GetOrCreateTextureProperty(const TexturePropertyNameSet& names)
{
    const int32_t offset = FindTexture(names.name);
    if (offset >= 0)
        return offset;
    return AddTextureProperty(names, nullptr);
}

void ShaderPropertySheet::SetTexture(int32_t id, int32_t textureId, int32_t dimension, int32_t bindingValue)
{
    int32_t offset = FindTexture(id);
    if (offset < 0)
    {
        const int32_t index = AddNewProperty(id, kShaderPropTexture, 1);
        if (index < 0)
            return;
        offset = static_cast<int32_t>(m_Descriptors[static_cast<size_t>(index)] & kShaderPropOffsetMask);
        const TexEnv entry;
        memcpy(TexEnvAt(offset), &entry, sizeof(entry));
    }
    TexEnv::SetTextureInfo(*TexEnvAt(offset), textureId, dimension, bindingValue, id);
}

void ShaderPropertySheet::UpdateTextureFromTexture(int32_t offset, const TexturePropertyNameSet& names,
                                                   const Texture* texture, bool ownIdAndGpuSize)
{
    using namespace shader_property_sheet_detail;
    float texel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vector4f hdr = GetTextureDecodeValues(0, 0);
    if (texture == nullptr)
        TexEnv::SetTextureInfo(*TexEnvAt(offset), 0, 0, 0, names.name);
    else
    {
        const ShaderSheetTextureFunctions& fn = g_TextureFunctions;
        const int32_t id = ownIdAndGpuSize ? CallInt(fn.textureIdField, texture) : CallInt(fn.textureIdQuery, texture);
        TexEnv::SetTextureInfo(*TexEnvAt(offset), id, CallInt(fn.dimension, texture),
                               CallInt(fn.bindingValue, texture), names.name);
        texel[0] = CallFloat(fn.texelSizeX, texture);
        texel[1] = CallFloat(fn.texelSizeY, texture);
        texel[2] = static_cast<float>(ownIdAndGpuSize ? CallInt(fn.gpuWidth, texture) : CallInt(fn.dataWidth, texture));
        texel[3] =
            static_cast<float>(ownIdAndGpuSize ? CallInt(fn.gpuHeight, texture) : CallInt(fn.dataHeight, texture));
        hdr = GetTextureDecodeValues(CallInt(fn.lightmapFormat, texture),
                                     IsLinear() ? CallInt(fn.colorSpace, texture) : 0);
    }
    const float hdrValues[4] = {hdr.x, hdr.y, hdr.z, hdr.w};
    SetTexelSizeVector(offset, names, texel);
    SetHDRDecodeVector(offset, names, hdrValues);
}

void ShaderPropertySheet::SetTextureFromTexture(const TexturePropertyNameSet& names, const Texture* texture)
{
    const ShaderSheetTextureFunctions& fn = GetShaderSheetTextureFunctions();
    if (texture != nullptr && fn.isMemorylessColor != nullptr && fn.isMemorylessColor(texture))
        texture = nullptr;
    const int32_t offset = GetOrCreateTextureProperty(names);
    if (offset < 0)
        return;
    UpdateTextureFromTexture(offset, names, texture, true);
}

void ShaderPropertySheet::SetTextureWithScaleAndOffset(const TexturePropertyNameSet& names, const Texture* texture,
                                                       const float scale[2], const float offset[2])
{
    const ShaderSheetTextureFunctions& fn = GetShaderSheetTextureFunctions();
    if (texture != nullptr && fn.isMemorylessColor != nullptr && fn.isMemorylessColor(texture))
        texture = nullptr;
    const int32_t valueOffset = GetOrCreateTextureProperty(names);
    if (valueOffset < 0)
        return;
    UpdateTextureFromTexture(valueOffset, names, texture, true);
    const float v[4] = {scale[0], scale[1], offset[0], offset[1]};
    SetTextureScaleOffsetSnapped(valueOffset, names, v);
}

void ShaderPropertySheet::SetTextureWithScaleAndOffsetDataSize(const TexturePropertyNameSet& names,
                                                               const Texture* texture, const float scale[2],
                                                               const float offset[2])
{
    const ShaderSheetTextureFunctions& fn = GetShaderSheetTextureFunctions();
    if (texture != nullptr && fn.isMemorylessColor != nullptr && fn.isMemorylessColor(texture))
        texture = nullptr;
    const int32_t valueOffset = GetOrCreateTextureProperty(names);
    if (valueOffset < 0)
        return;
    UpdateTextureFromTexture(valueOffset, names, texture, false);
    const float v[4] = {scale[0], scale[1], offset[0], offset[1]};
    SetTextureScaleOffsetSnapped(valueOffset, names, v);
}

void ShaderPropertySheet::SetTextureWithSize(const TexturePropertyNameSet& names, int32_t textureId, int32_t width,
                                             int32_t height, float texelWidth, float texelHeight)
{
    const int32_t offset = GetOrCreateTextureProperty(names);
    if (offset < 0)
        return;
    float texel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (textureId != 0)
    {
        TexEnv::SetTextureInfo(*TexEnvAt(offset), textureId, kTexDim2D, 0, names.name);
        texel[0] = texelWidth;
        texel[1] = texelHeight;
        texel[2] = static_cast<float>(width);
        texel[3] = static_cast<float>(height);
    }
    else
        TexEnv::SetTextureInfo(*TexEnvAt(offset), 0, 0, 0, names.name);
    const Vector4f hdr = GetTextureDecodeValues(0, 0);
    const float hdrValues[4] = {hdr.x, hdr.y, hdr.z, hdr.w};
    SetTexelSizeVector(offset, names, texel);
    SetHDRDecodeVector(offset, names, hdrValues);
}

void ShaderPropertySheet::SetTextureFromState(const TexturePropertyNameSet& names, const TextureBindingState* state)
{
    const int32_t offset = GetOrCreateTextureProperty(names);
    if (offset < 0)
        return;
    if (state == nullptr || state->textureId == 0)
    {
        UpdateTextureFromTexture(offset, names, nullptr, true);
        return;
    }
    const TextureBindingState copy = *state;
    TexEnv::SetTextureInfo(*TexEnvAt(offset), copy.textureId, copy.dimension, copy.bindingValue, names.name);
    const float texel[4] = {copy.texelSize.x, copy.texelSize.y, copy.texelSize.z, copy.texelSize.w};
    const float hdr[4] = {copy.hdrDecode.x, copy.hdrDecode.y, copy.hdrDecode.z, copy.hdrDecode.w};
    SetTexelSizeVector(offset, names, texel);
    SetHDRDecodeVector(offset, names, hdr);
}

void ShaderPropertySheet::SetTextureScaleAndOffset(const TexturePropertyNameSet& names, const float scale[2],
                                                   const float offset[2])
{
    const float v[4] = {scale[0], scale[1], offset[0], offset[1]};
    const int32_t valueOffset = GetOrCreateTextureProperty(names);
    if (valueOffset < 0)
        return;
    SetTextureScaleOffsetSnapped(valueOffset, names, v);
}

void ShaderPropertySheet::SetTextureScaleOrOffsetComponent(const TexturePropertyNameSet& names, int32_t component,
                                                           float value)
{
    if (component < 0 || component > 3)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Scale/offset component %d of texture property '%s' is out of range (0-3)", component,
                            FastPropertyName::GetName(names.name));
        return;
    }
    const int32_t offset = GetOrCreateTextureProperty(names);
    if (offset < 0)
        return;
    float v[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const int32_t cached = TexEnvAt(offset)->scaleOffsetIndex;
    const int32_t vectorCount = m_KindBegin[kShaderPropVector + 1] - m_KindBegin[kShaderPropVector];
    if (cached >= 0 && cached < vectorCount)
        memcpy(v, FloatsAt(m_Descriptors[static_cast<size_t>(m_KindBegin[kShaderPropVector] + cached)]), sizeof(v));
    v[component] = value;
    SetTextureScaleOffsetSnapped(offset, names, v);
}

void ShaderPropertySheet::SetTextureScaleOffsetSnapped(int32_t offset, const TexturePropertyNameSet& names,
                                                       const float v[4])
{
    using namespace shader_property_sheet_detail;
    float out[4] = {v[0], v[1], v[2], v[3]};
    if (NearlyEqual(out[0], 1.0f) && NearlyEqual(out[1], 1.0f))
    {
        out[0] = 1.0f;
        out[1] = 1.0f;
    }
    if (NearlyEqual(out[2], 0.0f) && NearlyEqual(out[3], 0.0f))
    {
        out[2] = 0.0f;
        out[3] = 0.0f;
    }
    SetScaleOffsetVector(offset, names, out);
}

void ShaderPropertySheet::SetScaleOffsetVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4])
{
    WriteCompanion(offset, 0, names, v);
}
void ShaderPropertySheet::SetTexelSizeVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4])
{
    WriteCompanion(offset, 1, names, v);
}
void ShaderPropertySheet::SetHDRDecodeVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4])
{
    WriteCompanion(offset, 2, names, v);
}

void ShaderPropertySheet::WriteCompanion(int32_t offset, int32_t which, const TexturePropertyNameSet& names,
                                         const float v[4])
{
    using namespace shader_property_sheet_detail;
    const float copy[4] = {v[0], v[1], v[2], v[3]};
    int32_t cached = (&TexEnvAt(offset)->scaleOffsetIndex)[which];
    const int32_t vectorCount = m_KindBegin[kShaderPropVector + 1] - m_KindBegin[kShaderPropVector];
    // An index that does not lie in the vector range (a record put back from elsewhere) is
    // resolved again by name.
    if (cached < 0 || cached >= vectorCount)
    {
        const int32_t cachedId = which == 0 ? names.scaleOffsetName : which == 1 ? names.texelSizeName : names.hdrName;
        cached = GetOrCreateAuxiliaryVector(names.name, cachedId, kCompanionSuffix[which]);
        if (cached < 0)
            return;
        (&TexEnvAt(offset)->scaleOffsetIndex)[which] = cached;
    }
    const uint32_t d = m_Descriptors[static_cast<size_t>(m_KindBegin[kShaderPropVector] + cached)];
    memcpy(FloatsAt(d), copy, sizeof(copy));
}

int32_t ShaderPropertySheet::GetOrCreateAuxiliaryVector(int32_t id, int32_t cachedId, const char* suffix)
{
    int32_t nameId = cachedId;
    if (nameId == -1)
    {
        const char* base = FastPropertyName::GetName(id);
        const size_t baseLength = strlen(base), suffixLength = strlen(suffix);
        dynamic_array<char> name(kMemTempAlloc);
        name.resize_uninitialized(baseLength + suffixLength + 1, true);
        memcpy(name.data(), base, baseLength);
        memcpy(name.data() + baseLength, suffix, suffixLength + 1);
        nameId = FastPropertyName::FromName(name.data());
    }
    const int32_t index = GetOrCreateProperty(nameId, kShaderPropVector, 1, 0);
    if (index < 0)
        return -1;
    m_Descriptors[static_cast<size_t>(index)] |= kShaderPropAuxiliaryFlag;
    return index - m_KindBegin[kShaderPropVector];
}

void ShaderPropertySheet::RemoveTextureID(int32_t textureId)
{
    for (int32_t i = m_KindBegin[kShaderPropTexture]; i < m_KindBegin[kShaderPropTexture + 1]; ++i)
    {
        TexEnv* entry = TexEnvAt(static_cast<int32_t>(m_Descriptors[static_cast<size_t>(i)] & kShaderPropOffsetMask));
        if (entry->textureId == textureId)
            entry->textureId = 0;
    }
}

void ShaderPropertySheet::SetTextureRecord(int32_t id, const TexEnv& entry)
{
    const TexEnv copy = entry;
    const int32_t offset = GetOrCreateTextureProperty(TexturePropertyNameSet(id));
    if (offset < 0)
        return;
    memcpy(TexEnvAt(offset), &copy, sizeof(copy));
}

void ShaderPropertySheet::CopyVectorPropertyFrom(const ShaderPropertySheet& source, int32_t sourceIndex)
{
    const int32_t id = source.m_Names[static_cast<size_t>(sourceIndex)];
    const uint32_t sourceDescriptor = source.m_Descriptors[static_cast<size_t>(sourceIndex)];
    float value[4];
    memcpy(value, source.GetFloatAt(static_cast<int32_t>(sourceDescriptor & kShaderPropOffsetMask)), sizeof(value));
    SetVector(id, value, 0);
    const int32_t index = FindPropertyIndex(id, kShaderPropVector);
    if (index >= 0)
        m_Descriptors[static_cast<size_t>(index)] |= sourceDescriptor & (kShaderPropGammaFlag | kShaderPropAuxiliaryFlag);
}

void ShaderPropertySheet::CopyTexturePropertyFrom(const TexturePropertyNameSet& names, const ShaderPropertySheet& source)
{
    const int32_t sourceOffset = source.FindTexture(names.name);
    if (sourceOffset < 0)
        return;
    const TexEnv sourceEntry = *source.GetTexEnvAt(sourceOffset);
    const int32_t sourceVectorBegin = source.m_KindBegin[kShaderPropVector];
    const int32_t sourceVectorCount = source.m_KindBegin[kShaderPropVector + 1] - sourceVectorBegin;
    // Source indices are resolved to absolute ones before this sheet changes (source may be this).
    int32_t companions[3] = {sourceEntry.scaleOffsetIndex, sourceEntry.texelSizeIndex, sourceEntry.hdrDecodeIndex};
    int32_t companionIds[3];
    uint32_t companionDescriptors[3];
    float companionValues[3][4];
    for (int c = 0; c < 3; ++c)
    {
        if (companions[c] < 0 || companions[c] >= sourceVectorCount)
        {
            companions[c] = -1;
            continue;
        }
        const size_t i = static_cast<size_t>(sourceVectorBegin + companions[c]);
        companionIds[c] = source.m_Names[i];
        companionDescriptors[c] = source.m_Descriptors[i];
        memcpy(companionValues[c], source.GetFloatAt(static_cast<int32_t>(companionDescriptors[c] & kShaderPropOffsetMask)),
               sizeof(companionValues[c]));
    }
    const int32_t offset = GetOrCreateTextureProperty(names);
    if (offset < 0)
        return;
    TexEnv* entry = TexEnvAt(offset);
    memcpy(static_cast<void*>(entry), &sourceEntry, 5 * sizeof(int32_t));
    entry->scaleOffsetIndex = -1;
    entry->texelSizeIndex = -1;
    entry->hdrDecodeIndex = -1;
    for (int c = 0; c < 3; ++c)
    {
        if (companions[c] < 0)
            continue;
        SetVector(companionIds[c], companionValues[c], 0);
        const int32_t index = FindPropertyIndex(companionIds[c], kShaderPropVector);
        if (index >= 0)
            m_Descriptors[static_cast<size_t>(index)] |=
                companionDescriptors[c] & (kShaderPropGammaFlag | kShaderPropAuxiliaryFlag);
    }
}

void ShaderPropertySheet::LerpFrom(const ShaderPropertySheet& start, const ShaderPropertySheet& end, float t)
{
    using namespace shader_property_sheet_detail;
    const bool linear = IsLinear();
    for (int32_t i = start.m_KindBegin[kShaderPropFloat]; i < start.m_KindBegin[kShaderPropFloat + 1]; ++i)
    {
        const int32_t id = start.m_Names[static_cast<size_t>(i)];
        const uint32_t d = start.m_Descriptors[static_cast<size_t>(i)];
        const float s = *start.GetFloatAt(static_cast<int32_t>(d & kShaderPropOffsetMask));
        const int32_t endOffset = end.FindFloat(id);
        const float e = endOffset >= 0 ? *end.GetFloatAt(endOffset) : 0.0f;
        float r = e * t + s * (1.0f - t);
        const bool gamma = (d & kShaderPropGammaFlag) != 0;
        if (gamma && linear)
            r = ShaderSheetLinearToGamma(r);
        SetFloat(id, r, gamma ? static_cast<uint32_t>(kShaderPropFlagGamma) : 0u);
    }
    for (int32_t i = start.m_KindBegin[kShaderPropVector]; i < start.m_KindBegin[kShaderPropVector + 1]; ++i)
    {
        const int32_t id = start.m_Names[static_cast<size_t>(i)];
        const uint32_t d = start.m_Descriptors[static_cast<size_t>(i)];
        float s[4], e[4] = {0.0f, 0.0f, 0.0f, 0.0f}, r[4];
        memcpy(s, start.GetFloatAt(static_cast<int32_t>(d & kShaderPropOffsetMask)), sizeof(s));
        const int32_t endOffset = end.FindVector(id);
        if (endOffset >= 0)
            memcpy(e, end.GetFloatAt(endOffset), sizeof(e));
        const bool gamma = (d & kShaderPropGammaFlag) != 0;
        for (int c = 0; c < 4; ++c)
        {
            r[c] = e[c] * t + s[c] * (1.0f - t);
            if (c < 3 && gamma && linear)
                r[c] = ShaderSheetLinearToGamma(r[c]);
        }
        SetVector(id, r, gamma ? static_cast<uint32_t>(kShaderPropFlagGamma) : 0u);
    }
}

// --- Append buffer ------------------------------------------------------------------------

void DynamicPropertySheet::SetVectorOrAppend(int32_t id, const Vector4f& value, uint32_t flags)
{
    using namespace shader_property_sheet_detail;
    const float v[4] = {value.x, value.y, value.z, value.w};
    if ((flags & kShaderPropFlagAppendWithoutSearch) == 0)
    {
        const int32_t index = FindPropertyIndex(id, kShaderPropVector);
        if (index >= 0)
        {
            if ((flags & kShaderPropFlagGamma) != 0)
                m_Descriptors[static_cast<size_t>(index)] |= kShaderPropGammaFlag;
            WriteVectorConverted(index, v);
            return;
        }
    }
    const size_t offset = m_Values.size();
    if (offset > kShaderPropOffsetMask)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Shader property '%s' not added: the property sheet's values exceed %u bytes",
                            FastPropertyName::GetName(id), kShaderPropOffsetMask + 1);
        return;
    }
    const uint32_t gamma = (flags & kShaderPropFlagGamma) != 0 ? static_cast<uint32_t>(kShaderPropGammaFlag) : 0u;
    m_Appended.push_back({static_cast<uint32_t>(kShaderPropVector), id, MakeDescriptor(offset, 1) | gamma});
    m_Values.resize_uninitialized(offset + 16);
    float out[4] = {v[0], v[1], v[2], v[3]};
    if (gamma != 0 && IsLinear())
        for (int c = 0; c < 3; ++c)
            out[c] = ShaderSheetGammaToLinear(out[c]);
    memcpy(m_Values.data() + offset, out, sizeof(out));
}

void DynamicPropertySheet::MergeAppendedProperties()
{
    if (m_Appended.empty())
        return;
    int32_t pending[kShaderPropKindCount] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < m_Appended.size(); ++i)
        if (m_Appended[i].kind <= kShaderPropMatrix)
            ++pending[m_Appended[i].kind];
    // shift[k]: how far the entries of kind k move (the pending entries of the kinds before).
    int32_t shift[kShaderPropKindCount + 1] = {0, 0, 0, 0, 0, 0};
    for (int k = 1; k <= kShaderPropKindCount; ++k)
        shift[k] = shift[k - 1] + (k - 1 <= kShaderPropMatrix ? pending[k - 1] : 0);
    const int32_t total = shift[kShaderPropKindCount];
    int32_t oldBegin[6];
    memcpy(oldBegin, m_KindBegin, sizeof(oldBegin));
    const size_t oldCount = static_cast<size_t>(oldBegin[kShaderPropKindCount]);
    m_Names.resize_uninitialized(oldCount + static_cast<size_t>(total));
    m_Descriptors.resize_uninitialized(oldCount + static_cast<size_t>(total));
    for (int k = kShaderPropKindCount - 1; k >= 0; --k)
    {
        if (shift[k] == 0)
            continue;
        for (int32_t i = oldBegin[k + 1] - 1; i >= oldBegin[k]; --i)
        {
            m_Names[static_cast<size_t>(i + shift[k])] = m_Names[static_cast<size_t>(i)];
            m_Descriptors[static_cast<size_t>(i + shift[k])] = m_Descriptors[static_cast<size_t>(i)];
        }
    }
    int32_t insertAt[3];
    for (int k = 0; k <= kShaderPropMatrix; ++k)
        insertAt[k] = oldBegin[k + 1] + shift[k];
    for (int b = 1; b <= kShaderPropKindCount; ++b)
        m_KindBegin[b] = oldBegin[b] + shift[b];
    for (size_t i = 0; i < m_Appended.size(); ++i)
    {
        const PendingRecord& r = m_Appended[i];
        if (r.kind > kShaderPropMatrix)
            continue;
        const size_t at = static_cast<size_t>(insertAt[r.kind]++);
        m_Names[at] = r.name;
        m_Descriptors[at] = r.descriptor;
    }
    m_Appended.clear();
}
