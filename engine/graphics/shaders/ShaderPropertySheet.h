#pragma once
// ShaderPropertySheet: the store of named shader property values (floats, vectors, matrices,
// textures with their scale/offset, texel-size and HDR-decode companions, buffers, and
// arrays of the numeric kinds), keyed by FastPropertyName id and grouped by kind. Lookups
// scan one kind's range linearly. Colours set in gamma space are stored linear when the
// project renders in linear colour space. A sheet is reference counted; one seen by other
// holders is copied before it is changed. It travels to the graphics worker in a flat form.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector4f.h"
#include <atomic>
#include "engine/core/memory/MemoryLabels.h"

class Texture;
class GfxDevice;

enum ShaderPropertyKind : int32_t
{
    kShaderPropFloat = 0,
    kShaderPropVector = 1,
    kShaderPropMatrix = 2,
    kShaderPropTexture = 3,
    kShaderPropBuffer = 4,
    kShaderPropKindCount = 5,
};

enum : uint32_t
{
    kShaderPropOffsetMask = 0xFFFFFu,
    kShaderPropArraySizeShift = 20,
    kShaderPropArraySizeMask = 0x3FFu,
    kShaderPropGammaFlag = 0x40000000u,
    kShaderPropAuxiliaryFlag = 0x80000000u,
    kShaderPropMaxArraySize = 1023,
};

enum ShaderPropertyFlags : uint32_t
{
    kShaderPropFlagGamma = 1,
    kShaderPropFlagAppendWithoutSearch = 2,
};

// Texture dimensions: 0 none, 1 any, 2 2D, 3 3D, 4 cube, 5 2D array, 6 cube array.
enum : int32_t
{
    kTexDimNone = 0,
    kTexDimAny = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCUBE = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
    kTexDimCount = 7,
};

// The 32-byte texture value of a texture property.
struct TexEnv
{
    int32_t textureId = 0;
    int32_t dimension = 0;
    int32_t declaredDimension = 1;
    int32_t bindingValue = 0;
    int32_t declaringNameId = -1;
    int32_t scaleOffsetIndex = -1; // companions: relative to the start of the vector range
    int32_t texelSizeIndex = -1;
    int32_t hdrDecodeIndex = -1;

    // Stores the texture; reports a dimension that the declared one does not accept.
    static void SetTextureInfo(TexEnv& entry, int32_t textureId, int32_t dimension, int32_t bindingValue,
                               int32_t nameId);
};
static_assert(sizeof(TexEnv) == 32, "TexEnv is 32 bytes");

// A texture property's id and the ids of its "_ST", "_TexelSize" and "_HDR" companions (-1:
// resolved by name when needed).
struct TexturePropertyNameSet
{
    int32_t name = -1;
    int32_t scaleOffsetName = -1;
    int32_t texelSizeName = -1;
    int32_t hdrName = -1;

    TexturePropertyNameSet() = default;
    explicit TexturePropertyNameSet(int32_t id) : name(id) {}
};

struct TextureBindingState
{
    int32_t textureId;
    int32_t dimension;
    int32_t bindingValue;
    Vector4f texelSize;
    Vector4f hdrDecode;
};

// The shader's description of a texture property.
struct TexturePropertyDeclaration
{
    int32_t nameId;            // the FastPropertyName of the declaration's name
    int32_t declaredDimension;
};

// The texture operations the sheet reads, over an opaque Texture; the texture classes fill
// the table when they land. Null entries answer 0 (texel size 1, not memoryless).
struct ShaderSheetTextureFunctions
{
    int32_t (*textureIdField)(const Texture* tex) = nullptr;
    int32_t (*textureIdQuery)(const Texture* tex) = nullptr;
    int32_t (*gpuWidth)(const Texture* tex) = nullptr;
    int32_t (*gpuHeight)(const Texture* tex) = nullptr;
    int32_t (*dataWidth)(const Texture* tex) = nullptr;
    int32_t (*dataHeight)(const Texture* tex) = nullptr;
    float (*texelSizeX)(const Texture* tex) = nullptr;
    float (*texelSizeY)(const Texture* tex) = nullptr;
    int32_t (*dimension)(const Texture* tex) = nullptr;
    int32_t (*lightmapFormat)(const Texture* tex) = nullptr;
    int32_t (*colorSpace)(const Texture* tex) = nullptr;
    int32_t (*bindingValue)(const Texture* tex) = nullptr;
    bool (*isMemorylessColor)(const Texture* tex) = nullptr;
};
ShaderSheetTextureFunctions& GetShaderSheetTextureFunctions();

// Shared by the sheet and the append path: sRGB <-> linear for one channel.
float ShaderSheetGammaToLinear(float v);
float ShaderSheetLinearToGamma(float v);

// The reference-counted base has the shared-object layout (memory label, then the count, 1
// after construction). The device layer declares an opaque type under the shared-object
// template's name, so the sheet carries the two fields itself.
class ShaderPropertySheet
{
public:
    explicit ShaderPropertySheet(MemLabelId label);
    ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& source);
    ShaderPropertySheet(const ShaderPropertySheet&) = delete;
    ShaderPropertySheet& operator=(const ShaderPropertySheet&) = delete;
    virtual ~ShaderPropertySheet();

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that takes the count to zero destroys the sheet and frees it with its label.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_MemLabel; }

    // True while a derived sheet holds values not merged yet.
    virtual bool HasPendingValues() const { return false; }

    void CopyFrom(const ShaderPropertySheet& source);
    void Clear(bool keepMemory);
    void Reserve(int32_t count);
    void ReserveValueBytes(int32_t bytes);

    void ComputeHash();
    int32_t GetHash() const { return m_Hash; }
    int32_t GetLayoutHash() const { return m_LayoutHash; }
    size_t GetFlatSize() const;
    void WriteFlat(void* destination) const;
    // Borrows the buffer, which must outlive the sheet or its next growth. Refuses (false,
    // sheet left empty) a buffer whose contents do not describe a sheet.
    bool ReadFlat(const void* buffer, size_t size);
    bool ReadFlattened(const void* buffer, size_t size) { return ReadFlat(buffer, size); }

    // Byte offsets of values; -1 when absent.
    int32_t FindFloat(int32_t id) const { return FindOffset(id, kShaderPropFloat); }
    int32_t FindVector(int32_t id) const { return FindOffset(id, kShaderPropVector); }
    int32_t FindMatrix(int32_t id) const { return FindOffset(id, kShaderPropMatrix); }
    int32_t FindTexture(int32_t id) const { return FindOffset(id, kShaderPropTexture); }
    int32_t FindBuffer(int32_t id) const { return FindOffset(id, kShaderPropBuffer); }
    int32_t FindPropertyIndex(int32_t id, ShaderPropertyKind kind) const
    {
        if (static_cast<uint32_t>(kind) >= kShaderPropKindCount)
            return -1;
        const int32_t* names = m_Names.data();
        const int32_t end = m_KindBegin[kind + 1];
        for (int32_t i = m_KindBegin[kind]; i < end; ++i)
            if (names[i] == id)
                return i;
        return -1;
    }
    int32_t FindIndexInKind(int32_t id, ShaderPropertyKind kind) const { return FindPropertyIndex(id, kind); }
    bool HasProperty(int32_t id) const;
    float GetFloatAsSet(int32_t index) const;
    Vector4f GetVectorAsSet(int32_t index) const;

    void SetFloat(int32_t id, float value, uint32_t flags = 0);
    void SetVector(int32_t id, const Vector4f& value, uint32_t flags = 0);
    void SetVector(int32_t id, const float value[4], uint32_t flags = 0);
    void SetMatrix(int32_t id, const float value[16], uint32_t flags = 0);
    void SetBuffer(int32_t id, int32_t handle, uint32_t flags = 0);
    void SetVectorComponent(int32_t id, int32_t component, const Vector4f& defaultValue, uint32_t flags, float value);
    int32_t SetArray(int32_t id, ShaderPropertyKind kind, const void* source, int32_t count);
    // SetArray without the copy: the array's storage for the caller to write `count` elements
    // into (count capped as SetArray caps it, with its warnings), valid until the sheet next
    // grows; null when the property cannot be made.
    void* GetArrayForWriting(int32_t id, ShaderPropertyKind kind, int32_t& count);
    // Shortens the array whose values were added last (at the end of the value storage) to
    // `count` elements; false, the sheet unchanged, when the named array is not that one or
    // count is not between 1 and its size.
    bool ShrinkLastArray(int32_t id, ShaderPropertyKind kind, int32_t count);
    void AddArrayProperty(int32_t id, ShaderPropertyKind kind, int32_t count);

    void SetTexture(int32_t id, int32_t textureId, int32_t dimension, int32_t bindingValue);
    void SetTextureFromTexture(const TexturePropertyNameSet& names, const Texture* texture);
    void SetTextureWithScaleAndOffset(const TexturePropertyNameSet& names, const Texture* texture, const float scale[2],
                                      const float offset[2]);
    void SetTextureWithScaleAndOffsetDataSize(const TexturePropertyNameSet& names, const Texture* texture,
                                              const float scale[2], const float offset[2]);
    void SetTextureWithSize(const TexturePropertyNameSet& names, int32_t textureId, int32_t width, int32_t height,
                            float texelWidth, float texelHeight);
    void SetTextureFromState(const TexturePropertyNameSet& names, const TextureBindingState* state);
    void SetTextureScaleAndOffset(const TexturePropertyNameSet& names, const float scale[2], const float offset[2]);
    void SetTextureScaleOrOffsetComponent(const TexturePropertyNameSet& names, int32_t component, float value);
    void SetTextureRecord(int32_t id, const TexEnv& entry);
    int32_t GetOrCreateTextureProperty(const TexturePropertyNameSet& names);
    int32_t AddTextureProperty(const TexturePropertyNameSet& names, const TexturePropertyDeclaration* declaration);
    void RemoveTextureID(int32_t textureId);
    void CopyTexturePropertyFrom(const TexturePropertyNameSet& names, const ShaderPropertySheet& source);
    void LerpFrom(const ShaderPropertySheet& start, const ShaderPropertySheet& end, float t);

    // Raw access.
    int32_t GetKindBegin(int32_t kind) const { return m_KindBegin[kind]; }
    int32_t GetKindEnd(int32_t kind) const { return m_KindBegin[kind + 1]; }
    int32_t GetPropertyCount() const { return m_KindBegin[kShaderPropKindCount]; }
    int32_t GetName(int32_t index) const { return m_Names[static_cast<size_t>(index)]; }
    uint32_t GetDescriptor(int32_t index) const { return m_Descriptors[static_cast<size_t>(index)]; }
    int32_t GetArraySize(int32_t index) const
    {
        return static_cast<int32_t>((m_Descriptors[static_cast<size_t>(index)] >> kShaderPropArraySizeShift) &
                                    kShaderPropArraySizeMask);
    }
    const uint8_t* GetValueData() const { return m_Values.data(); }
    size_t GetValueByteSize() const { return m_Values.size(); }
    const float* GetFloatAt(int32_t offset) const { return reinterpret_cast<const float*>(m_Values.data() + offset); }
    const TexEnv* GetTexEnvAt(int32_t offset) const
    {
        return reinterpret_cast<const TexEnv*>(m_Values.data() + offset);
    }
    bool GetFlag() const { return m_Flag; }

protected:
    MemLabelId m_MemLabel;
    std::atomic<int32_t> m_RefCount;

    int32_t FindOffset(int32_t id, ShaderPropertyKind kind) const;
    int32_t AddNewProperty(int32_t id, ShaderPropertyKind kind, int32_t arraySize);
    int32_t GetOrCreateProperty(int32_t id, ShaderPropertyKind kind, int32_t arraySize, uint32_t flags);
    // SetArray's lookup and caps: the property's index (-1: none made), `count` capped.
    int32_t ArrayIndexForWriting(int32_t id, ShaderPropertyKind kind, int32_t& count);
    int32_t GetOrCreateAuxiliaryVector(int32_t id, int32_t cachedId, const char* suffix);
    void UpdateTextureFromTexture(int32_t offset, const TexturePropertyNameSet& names, const Texture* texture,
                                  bool ownIdAndGpuSize);
    void SetScaleOffsetVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4]);
    void SetTexelSizeVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4]);
    void SetHDRDecodeVector(int32_t offset, const TexturePropertyNameSet& names, const float v[4]);
    void SetTextureScaleOffsetSnapped(int32_t offset, const TexturePropertyNameSet& names, const float v[4]);
    void CopyVectorPropertyFrom(const ShaderPropertySheet& source, int32_t sourceIndex);
    void WriteCompanion(int32_t offset, int32_t which, const TexturePropertyNameSet& names, const float v[4]);
    TexEnv* TexEnvAt(int32_t offset) { return reinterpret_cast<TexEnv*>(m_Values.data() + offset); }
    float* FloatsAt(uint32_t descriptor) { return reinterpret_cast<float*>(m_Values.data() + (descriptor & kShaderPropOffsetMask)); }
    void WriteVectorConverted(int32_t index, const float v[4]);
    void EnsureOwned();

    int32_t m_KindBegin[6];
    dynamic_array<int32_t> m_Names;
    dynamic_array<uint32_t> m_Descriptors;
    dynamic_array<uint8_t, 4> m_Values;
    int32_t m_Hash;
    int32_t m_LayoutHash;
    bool m_Flag;
};

// A per-draw sheet that appends new vectors to a side buffer and merges them into the kind
// ranges once, before the sheet goes to the device.
class DynamicPropertySheet : public ShaderPropertySheet
{
public:
    struct PendingRecord
    {
        uint32_t kind;
        int32_t name;
        uint32_t descriptor;
    };

    explicit DynamicPropertySheet(MemLabelId label) : ShaderPropertySheet(label), m_Appended(label), m_Target(nullptr) {}
    // A per-draw sheet in temporary memory beside the target device's built-in values.
    explicit DynamicPropertySheet(GfxDevice* target)
        : ShaderPropertySheet(kMemTempAlloc), m_Appended(kMemTempAlloc), m_Target(target)
    {
    }
    bool HasPendingValues() const override { return !m_Appended.empty(); }
    bool HasDynamicEntries() const { return HasPendingValues(); }
    GfxDevice* GetTargetDevice() const { return m_Target; }

    void SetVectorOrAppend(int32_t id, const Vector4f& value, uint32_t flags);
    void MergeAppendedProperties();
    size_t GetPendingCount() const { return m_Appended.size(); }

private:
    dynamic_array<PendingRecord> m_Appended;
    GfxDevice* m_Target;
};
