#include "engine/graphics/device/GpuProgramParameters.h"
#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace gpuprogramparams_detail
{
const int32_t kElementBytes[kGpuParamKindCount] = {4, 16, 64};

int32_t ResolveName(const char* name, GpuProgramUsedNames* usedNames)
{
    int32_t id = -1;
    // Before the registry starts Init would queue the address of this local: resolve nothing.
    if (name != nullptr && FastPropertyName::IsInitialized())
        FastPropertyName::Init(id, name);
    if (usedNames != nullptr && !IsBuiltinPropertyId(id))
        usedNames->Insert(id);
    return id;
}

dynamic_array<GpuProgramValueParam>* TargetList(GpuProgramParameters& params, int32_t constantBuffer)
{
    if (constantBuffer < 0)
        return &params.GetValueParamsForWrite();
    dynamic_array<GpuProgramConstantBuffer>& cbs = params.GetConstantBuffersForWrite();
    if (size_t(constantBuffer) >= cbs.size())
        return nullptr;
    return &cbs[size_t(constantBuffer)].values;
}

uint8_t ClampByte(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Scalars, then vectors, then matrices; by index within a kind.
void SortAndCount(dynamic_array<GpuProgramValueParam>& list, int32_t counts[kGpuParamKindCount])
{
    std::sort(list.begin(), list.end(),
              [](const GpuProgramValueParam& a, const GpuProgramValueParam& b)
              {
                  const int ka = a.GetKind(), kb = b.GetKind();
                  return ka != kb ? ka < kb : a.index < b.index;
              });
    for (int k = 0; k < kGpuParamKindCount; ++k)
        counts[k] = 0;
    for (const GpuProgramValueParam& p : list)
        ++counts[p.GetKind()];
}

int32_t ListBlobSize(const dynamic_array<GpuProgramValueParam>& list)
{
    int32_t size = 0;
    for (const GpuProgramValueParam& p : list)
        size += 4 + kElementBytes[p.GetKind()] * p.GetElementCount();
    return size + 4; // terminator
}

// Appends words and bytes to the blob; grows as it goes, so no section can overrun it.
class BlobWriter
{
public:
    explicit BlobWriter(dynamic_array<uint8_t>& blob) : m_Blob(blob) {}
    size_t Offset() const { return m_Blob.size(); }
    void Word(uint32_t v) { Bytes(&v, 4); }
    void Bytes(const void* data, size_t n)
    {
        const size_t at = m_Blob.size();
        m_Blob.resize_uninitialized(at + n);
        std::memcpy(m_Blob.data() + at, data, n);
    }
    void Zeros(size_t n)
    {
        const size_t at = m_Blob.size();
        m_Blob.resize_uninitialized(at + n);
        std::memset(m_Blob.data() + at, 0, n);
    }

private:
    dynamic_array<uint8_t>& m_Blob;
};

PropertyValueRef LookupValue(GpuProgramParamKind kind, const ShaderPropertySheet* a, const ShaderPropertySheet* b,
                             int32_t id)
{
    switch (kind)
    {
    case kGpuParamKindScalar:
        return ResolveFloatProperty(a, b, id);
    case kGpuParamKindVector:
        return ResolveVectorProperty(a, b, id);
    default:
        return ResolveMatrixProperty(a, b, id);
    }
}

bool IsPatchedSource(int32_t source)
{
    return source == kPropertySourceSecondSheet || source == kPropertySourceBuiltin ||
           source == kPropertySourceNotFound;
}

uint16_t Clamp16(int32_t v)
{
    return uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

void WriteValueList(BlobWriter& w, const dynamic_array<GpuProgramValueParam>& list, const ShaderPropertySheet* a,
                    const ShaderPropertySheet* b, GpuProgramPatchLists* patches)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        const GpuProgramValueParam& p = list[i];
        const GpuProgramParamKind kind = p.GetKind();
        const int32_t elements = p.GetElementCount();
        const int32_t bytes = kElementBytes[kind];
        w.Word(uint32_t(elements) << 16 | uint32_t(i));
        const size_t valueOffset = w.Offset();
        const PropertyValueRef ref = LookupValue(kind, a, b, p.nameId);
        // A value missing everywhere is zero here (the resolver's default is for direct use).
        int32_t available = 0;
        if (ref.source != kPropertySourceNotFound && ref.source != kPropertySourceNoProperty && ref.value != nullptr)
            available = std::min(std::max(ref.count, 1), elements);
        if (available > 0)
            w.Bytes(ref.value, size_t(available) * size_t(bytes));
        w.Zeros(size_t(elements - available) * size_t(bytes));
        if (patches != nullptr && IsPatchedSource(ref.source))
        {
            GpuProgramPatch patch = {};
            patch.blobOffset = valueOffset;
            patch.nameId = p.nameId;
            patch.sourceIndex = ref.offset;
            patch.sourceKind = ref.source;
            patch.availableCount = Clamp16(available);
            patch.arraySize = Clamp16(elements);
            patches->patches[kind].push_back(patch);
            patches->elementCounts[kind] += elements;
        }
    }
    w.Word(kGpuBlobTerminator);
}

// The one-sheet form: only the values the sheet holds.
void WriteSheetValueList(BlobWriter& w, const dynamic_array<GpuProgramValueParam>& list,
                         const ShaderPropertySheet& sheet)
{
    static const ShaderPropertyKind kSheetKinds[kGpuParamKindCount] = {kShaderPropFloat, kShaderPropVector,
                                                                       kShaderPropMatrix};
    for (size_t i = 0; i < list.size(); ++i)
    {
        const GpuProgramValueParam& p = list[i];
        const GpuProgramParamKind kind = p.GetKind();
        const int32_t index = sheet.FindPropertyIndex(p.nameId, kSheetKinds[kind]);
        if (index < 0)
            continue;
        const uint32_t d = sheet.GetDescriptor(index);
        const size_t offset = d & kShaderPropOffsetMask;
        const int32_t available = std::min(std::max(sheet.GetArraySize(index), 1), p.GetElementCount());
        const size_t bytes = size_t(available) * size_t(kElementBytes[kind]);
        if (offset + bytes > sheet.GetValueByteSize())
            continue;
        w.Word(uint32_t(available) << 16 | uint32_t(i));
        w.Bytes(sheet.GetValueData() + offset, bytes);
    }
    w.Word(kGpuBlobTerminator);
}

// `onlyFound`: the one-sheet form leaves out buffers the sheet does not hold.
void WriteTailSections(BlobWriter& w, const GpuProgramParameters& params, const ShaderPropertySheet* a,
                       const ShaderPropertySheet* b, GpuProgramPatchLists* patches, bool onlyFound)
{
    // Buffers.
    const dynamic_array<GpuProgramBufferParam>& buffers = params.GetBufferParams();
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        const PropertyValueRef ref = LookupShaderProperty(a, b, buffers[i].nameId, kShaderPropBuffer);
        int32_t handle = 0;
        const bool found =
            ref.value != nullptr && ref.source != kPropertySourceNotFound && ref.source != kPropertySourceNoProperty;
        if (found)
            std::memcpy(&handle, ref.value, 4);
        else if (onlyFound)
            continue;
        w.Word(uint32_t(buffers[i].index));
        const size_t at = w.Offset();
        w.Word(uint32_t(handle));
        if (patches != nullptr && IsPatchedSource(ref.source))
        {
            GpuProgramPatch patch = {};
            patch.blobOffset = at;
            patch.nameId = buffers[i].nameId;
            patch.sourceIndex = ref.offset;
            patch.sourceKind = ref.source;
            patch.availableCount = 1;
            patch.arraySize = 1;
            patches->patches[kGpuPatchBuffer].push_back(patch);
            patches->elementCounts[kGpuPatchBuffer] += 1;
        }
    }
    w.Word(0xFFFFFFFFu);
    w.Word(0);
    // 64-bit slot items.
    const dynamic_array<uint64_t>& slots = params.GetSlotParams();
    w.Word(uint32_t(slots.size()));
    if (!slots.empty())
        w.Bytes(slots.data(), slots.size() * sizeof(uint64_t));
}

const uint8_t* ReadWord(const uint8_t* cursor, const uint8_t* end, uint32_t& v)
{
    if (cursor == nullptr || end - cursor < 4)
        return nullptr;
    std::memcpy(&v, cursor, 4);
    return cursor + 4;
}

const uint8_t* SkipValueList(const uint8_t* cursor, const uint8_t* end, const dynamic_array<GpuProgramValueParam>& list)
{
    for (;;)
    {
        uint32_t header;
        cursor = ReadWord(cursor, end, header);
        if (cursor == nullptr)
            return nullptr;
        if (header == kGpuBlobTerminator)
            return cursor;
        const uint32_t position = header & 0xFFFF;
        if (position >= list.size())
            return nullptr;
        const size_t bytes = size_t(header >> 16) * size_t(kElementBytes[list[position].GetKind()]);
        if (size_t(end - cursor) < bytes)
            return nullptr;
        cursor += bytes;
    }
}
} // namespace gpuprogramparams_detail

void GpuProgramUsedNames::Insert(int32_t id)
{
    int32_t* at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id)
        ids.insert(at, id);
}

bool GpuProgramUsedNames::Contains(int32_t id) const
{
    return std::binary_search(ids.begin(), ids.end(), id);
}

GpuProgramParameters::GpuProgramParameters()
    : m_KindCounts{0, 0, 0}, m_ValuesSize(0), m_ValueParams(kMemDynamicArray), m_TextureParams(kMemDynamicArray),
      m_BufferParams(kMemDynamicArray), m_SlotParams(kMemDynamicArray), m_ConstantBuffers(kMemDynamicArray),
      m_BackEnd0(kMemDynamicArray), m_BackEnd1(kMemDynamicArray), m_Finished(false)
{
}

GpuProgramParameters* CreateGpuProgramParameters(GpuProgramCreateOutput& output)
{
    output.parameters = QUARN_NEW(GpuProgramParameters, kMemGfxDevice)();
    return output.parameters;
}

void DestroyGpuProgramParameters(GpuProgramParameters* params)
{
    if (params != nullptr)
        QuarnDeleteObject(params, kMemGfxDevice);
}

void AddVectorParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t columns, int32_t constantBuffer, GpuProgramUsedNames* usedNames)
{
    namespace d = gpuprogramparams_detail;
    const int32_t id = d::ResolveName(name, usedNames);
    dynamic_array<GpuProgramValueParam>* list = d::TargetList(params, constantBuffer);
    if (list == nullptr)
        return;
    list->push_back(GpuProgramValueParam{id, index, arraySize, type, 1, d::ClampByte(columns), 0});
}

void AddMatrixParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t rows, int32_t columns, int32_t constantBuffer, uint8_t flags,
                    GpuProgramUsedNames* usedNames)
{
    namespace d = gpuprogramparams_detail;
    int slot = -1;
    if (name != nullptr && FindBuiltinPerDrawMatrix(name, &slot) && slot >= 0 && slot < kGpuBuiltinMatrixSlotCount)
    {
        dynamic_array<GpuProgramConstantBuffer>& cbs = params.GetConstantBuffersForWrite();
        GpuProgramBuiltinMatrixSlot& s = params.GetBuiltinMatrixSlotForWrite(slot);
        s.location = index;
        s.rows = int16_t(rows);
        s.columns = int16_t(columns);
        if (constantBuffer >= 0 && size_t(constantBuffer) < cbs.size())
            s.constantBufferBinding =
                int32_t(uint32_t(constantBuffer & 0xFFFF) | uint32_t(cbs[size_t(constantBuffer)].nameId) << 16);
        s.flag = uint8_t(flags | kGpuParamBuiltinMatrixSlot);
        // Object-to-world and world-to-object live only in their slots.
        if (slot <= 1)
            return;
        flags = uint8_t(flags | kGpuParamBuiltinMatrixSlot);
    }
    const int32_t id = d::ResolveName(name, usedNames);
    dynamic_array<GpuProgramValueParam>* list = d::TargetList(params, constantBuffer);
    if (list == nullptr)
        return;
    list->push_back(GpuProgramValueParam{id, index, arraySize, type, d::ClampByte(rows), d::ClampByte(columns),
                                         uint8_t(flags | kGpuParamMatrix)});
}

void AddMatrixParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t arraySize, int32_t type,
                    int32_t rows, int32_t columns, int32_t constantBuffer, GpuProgramUsedNames* usedNames)
{
    AddMatrixParam(params, name, index, arraySize, type, rows, columns, constantBuffer, kGpuParamMatrix, usedNames);
}

void AddTextureParam(GpuProgramParameters& params, const char* name, int32_t unit, int32_t sampler,
                     GpuProgramUsedNames* usedNames, int32_t dimension)
{
    const int32_t id = gpuprogramparams_detail::ResolveName(name, usedNames);
    params.GetTextureParamsForWrite().push_back(GpuProgramTextureParam{id, unit, sampler, dimension});
}

void AddBufferParam(GpuProgramParameters& params, const char* name, int32_t index, int32_t value0, int32_t value1,
                    GpuProgramUsedNames* usedNames)
{
    const int32_t id = gpuprogramparams_detail::ResolveName(name, usedNames);
    params.GetBufferParamsForWrite().push_back(GpuProgramBufferParam{id, index, value0, value1});
}

int32_t AddConstantBuffer(GpuProgramParameters& params, const char* name, int32_t size, int32_t boundBuffer,
                          GpuProgramUsedNames* usedNames)
{
    const int32_t id = gpuprogramparams_detail::ResolveName(name, usedNames);
    dynamic_array<GpuProgramConstantBuffer>& cbs = params.GetConstantBuffersForWrite();
    cbs.push_back(GpuProgramConstantBuffer());
    GpuProgramConstantBuffer& cb = cbs.back();
    cb.nameId = id;
    cb.size = size;
    cb.boundBuffer = boundBuffer;
    return int32_t(cbs.size() - 1);
}

void AddBufferParamToConstantBuffer(GpuProgramParameters& params, const char* name, int32_t index, int32_t value0,
                                    int32_t value1, GpuProgramUsedNames* usedNames)
{
    AddBufferParam(params, name, index, value0, value1, usedNames);
    const int32_t id = params.GetBufferParams().back().nameId;
    dynamic_array<GpuProgramConstantBuffer>& cbs = params.GetConstantBuffersForWrite();
    for (GpuProgramConstantBuffer& cb : cbs)
    {
        if (cb.nameId == id)
        {
            cb.boundBuffer = 2;
            return;
        }
    }
    AddConstantBuffer(params, name, 0, 2, nullptr);
}

void FinishParams(GpuProgramParameters& params)
{
    namespace d = gpuprogramparams_detail;
    d::SortAndCount(params.m_ValueParams, params.m_KindCounts);
    int32_t size = d::ListBlobSize(params.m_ValueParams);
    for (GpuProgramConstantBuffer& cb : params.m_ConstantBuffers)
    {
        d::SortAndCount(cb.values, cb.kindCounts);
        size += cb.boundBuffer != 0 ? 4 : d::ListBlobSize(cb.values);
    }
    for (const GpuProgramBuiltinMatrixSlot& s : params.m_BuiltinMatrices)
        if (s.location >= 0)
            size += 20;
    size += 12 * int32_t(params.m_TextureParams.size());
    size += 8 * int32_t(params.m_BufferParams.size());
    size += 12;
    params.m_ValuesSize = size;
    params.m_Finished = true;
}

GpuProgramPatchLists::GpuProgramPatchLists() : elementCounts{0, 0, 0, 0, 0}
{
    for (dynamic_array<GpuProgramPatch>& list : patches)
        list.set_memory_label(kMemGfxDevice);
}

void GpuProgramPatchLists::Clear()
{
    for (int k = 0; k < kGpuPatchKindCount; ++k)
    {
        patches[k].clear();
        elementCounts[k] = 0;
    }
}

void PrepareValues(const GpuProgramParameters& params, const ShaderPropertySheet* sheetA,
                   const ShaderPropertySheet* sheetB, dynamic_array<uint8_t>& blob, GpuProgramPatchLists* patches,
                   bool* hasMissingTexture)
{
    namespace d = gpuprogramparams_detail;
    blob.reserve(blob.size() + size_t(params.GetValuesSize()));
    d::BlobWriter w(blob);
    d::WriteValueList(w, params.GetValueParams(), sheetA, sheetB, patches);
    for (const GpuProgramConstantBuffer& cb : params.GetConstantBuffers())
    {
        if (cb.boundBuffer != 0)
            w.Word(kGpuBlobTerminator);
        else
            d::WriteValueList(w, cb.values, sheetA, sheetB, patches);
    }
    const dynamic_array<GpuProgramTextureParam>& textures = params.GetTextureParams();
    w.Word(uint32_t(textures.size()));
    for (const GpuProgramTextureParam& t : textures)
    {
        const PropertyValueRef ref = ResolveTextureBinding(sheetA, sheetB, t.nameId, t.dimension);
        GfxTextureParam binding;
        MakeTextureBinding(ref.value, t.unit, t.sampler, &binding);
        const size_t at = w.Offset();
        w.Bytes(&binding, sizeof(binding));
        if (ref.source == kPropertySourceNotFound)
        {
            if (hasMissingTexture != nullptr)
                *hasMissingTexture = true;
            continue;
        }
        if (patches != nullptr && (ref.source == kPropertySourceSecondSheet || ref.source == kPropertySourceBuiltin))
        {
            GpuProgramPatch patch = {};
            patch.blobOffset = at;
            patch.nameId = ref.source == kPropertySourceBuiltin ? int32_t(uint32_t(ref.offset) | kShaderPropBuiltinMask)
                                                                : t.nameId;
            patch.sourceIndex = ref.offset;
            patch.sourceKind = ref.source;
            patch.unit = d::Clamp16(t.unit);
            patch.sampler = d::Clamp16(t.sampler);
            patch.availableCount = 1;
            patch.arraySize = 1;
            patches->patches[kGpuPatchTexture].push_back(patch);
            patches->elementCounts[kGpuPatchTexture] += 1;
        }
    }
    d::WriteTailSections(w, params, sheetA, sheetB, patches, false);
}

void PrepareValuesFromSheet(const GpuProgramParameters& params, const ShaderPropertySheet& sheet,
                            dynamic_array<uint8_t>& blob)
{
    namespace d = gpuprogramparams_detail;
    blob.reserve(blob.size() + size_t(params.GetValuesSize()));
    d::BlobWriter w(blob);
    d::WriteSheetValueList(w, params.GetValueParams(), sheet);
    for (const GpuProgramConstantBuffer& cb : params.GetConstantBuffers())
    {
        if (cb.boundBuffer == 2)
            w.Word(kGpuBlobTerminator);
        else
            d::WriteSheetValueList(w, cb.values, sheet);
    }
    // Only textures the sheet holds with a fitting dimension.
    const dynamic_array<GpuProgramTextureParam>& textures = params.GetTextureParams();
    const size_t countAt = w.Offset();
    w.Word(0);
    uint32_t count = 0;
    for (const GpuProgramTextureParam& t : textures)
    {
        const int32_t offset = sheet.FindTexture(t.nameId);
        if (offset < 0)
            continue;
        const TexEnv* entry = sheet.GetTexEnvAt(offset);
        if (t.dimension != kTexDimAny && entry->dimension != t.dimension)
            continue;
        GfxTextureParam binding;
        MakeTextureBinding(entry, t.unit, t.sampler, &binding);
        w.Bytes(&binding, sizeof(binding));
        ++count;
    }
    std::memcpy(blob.data() + countAt, &count, 4);
    d::WriteTailSections(w, params, &sheet, nullptr, nullptr, true);
}

const uint8_t* SkipBlobValueSections(const uint8_t* cursor, const uint8_t* end, const GpuProgramParameters& params)
{
    namespace d = gpuprogramparams_detail;
    cursor = d::SkipValueList(cursor, end, params.GetValueParams());
    for (const GpuProgramConstantBuffer& cb : params.GetConstantBuffers())
        cursor = d::SkipValueList(cursor, end, cb.values);
    return cursor;
}

const uint8_t* ApplyBlobTextures(const uint8_t* cursor, const uint8_t* end, GfxDevice& device, ShaderStage stage)
{
    uint32_t count;
    cursor = gpuprogramparams_detail::ReadWord(cursor, end, count);
    if (cursor == nullptr || size_t(end - cursor) / sizeof(GfxTextureParam) < count)
        return nullptr;
    if (count != 0)
    {
        // The records may sit at any 4-byte position of the blob.
        dynamic_array<GfxTextureParam> records(kMemTempAlloc);
        records.resize_uninitialized(count);
        std::memcpy(records.data(), cursor, count * sizeof(GfxTextureParam));
        device.SetTextures(stage, int(count), records.data());
    }
    return cursor + count * sizeof(GfxTextureParam);
}

const uint8_t* SkipBlobBuffers(const uint8_t* cursor, const uint8_t* end)
{
    for (;;)
    {
        uint32_t position, handle;
        cursor = gpuprogramparams_detail::ReadWord(cursor, end, position);
        cursor = gpuprogramparams_detail::ReadWord(cursor, end, handle);
        if (cursor == nullptr)
            return nullptr;
        if (position == 0xFFFFFFFFu)
            return cursor;
    }
}

const uint8_t* ApplyBlobSlotParams(const uint8_t* cursor, const uint8_t* end, GfxDevice& device, ShaderStage stage)
{
    uint32_t count;
    cursor = gpuprogramparams_detail::ReadWord(cursor, end, count);
    if (cursor == nullptr || size_t(end - cursor) / sizeof(uint64_t) < count)
        return nullptr;
    if (count != 0)
    {
        dynamic_array<uint64_t> items(kMemTempAlloc);
        items.resize_uninitialized(count);
        std::memcpy(items.data(), cursor, count * sizeof(uint64_t));
        device.SetTextureSlotParams(stage, int(count), items.data());
    }
    return cursor + count * sizeof(uint64_t);
}

void LayoutUniformCache(const GpuProgramParameters& params, dynamic_array<int32_t>& offsets,
                        dynamic_array<uint32_t>& values)
{
    offsets.clear();
    int32_t total = 0;
    const auto add = [&](const dynamic_array<GpuProgramValueParam>& list)
    {
        for (const GpuProgramValueParam& p : list)
        {
            offsets.push_back(total);
            total += int32_t(p.columns) * int32_t(p.rows) * p.GetElementCount();
        }
    };
    add(params.GetValueParams());
    for (const GpuProgramConstantBuffer& cb : params.GetConstantBuffers())
        add(cb.values);
    values.resize_uninitialized(size_t(total));
    for (uint32_t& v : values)
        v = 0x7FC00000u;
}
