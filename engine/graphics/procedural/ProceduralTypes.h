#pragma once
// The records the procedural-material classes share: the material's inputs (`SubstanceInput`
// with its `SubstanceValue` and `SubstanceEnumItem`s), the output description of a procedural
// texture (`ProceduralTextureDesc`), texture parameters, the shared package record and the
// material's data record that travels to the worker thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/Object.h"
#include "platform/proctexkit/ProcTexKit.h"

class Image;
class Texture2D;
struct SubstanceLinkedData;

// The kit's form of one generated or supplied image.
typedef SubstanceKitImage SubstanceOutputImage;

struct TextureParameters
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;
    int32_t textureFormat = 64; // outside the format table: nothing yet
    static const char* GetTypeString() { return "TextureParameters"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    bool operator==(const TextureParameters& o) const = default;
};

struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    PPtr<Texture2D> texture;
    static const char* GetTypeString() { return "SubstanceValue"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    core::string text;
    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Input state bits.
enum SubstanceInputFlags : uint32_t
{
    kSubstanceInputNeverHint = 1,
    kSubstanceInputChanged = 2,
    kSubstanceInputHintAlways = 4,
    kSubstanceInputApplyAlways = 8,
    kSubstanceInputClamp = 0x10,
};

struct SubstanceInput
{
    SubstanceInput();
    core::string name;
    core::string label;
    core::string group;
    core::string visibleIf;
    int32_t type = 1;
    SubstanceValue value;
    int32_t internalType = 0;
    uint32_t internalIndex = 0;
    uint32_t internalIdentifier = 0;
    dynamic_array<core::string> componentLabels;
    float minimum;
    float maximum;
    float step = 0.0f;
    uint32_t flags = kSubstanceInputApplyAlways;
    std::set<uint32_t> alteredTexturesUID;
    dynamic_array<SubstanceEnumItem> enumValues;
    // Not stored: the identifier the input carries in the current link.
    uint32_t linkedIdentifier = 0;

    static const char* GetTypeString() { return "SubstanceInput"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Rounds integer components, limits clamped ones to minimum..maximum and keeps an
    // enumeration on one of its items.
    static void ClampValue(const SubstanceInput& input, SubstanceValue& value);
};
// Components a value of the kit input type carries (0 for images and unknown types).
int32_t SubstanceInputComponentCount(int32_t internalType);
bool SubstanceInputTypeIsInteger(int32_t internalType);
// An integer input's component as the kit takes it: NaN is 0, values beyond int32 saturate.
int32_t SubstanceInputToInt(float v);

// Description flags.
enum ProceduralTextureDescFlags : uint32_t
{
    kProceduralDescHasDeviceTexture = 2,
    kProceduralDescRebindOnGenerate = 4,
};

struct ProceduralTextureDesc
{
    int32_t textureID = 0; // instance id of the texture
    int32_t type = 0;
    uint32_t flags = 0;
    int32_t alphaSource = 0;
    int32_t targetFormat = 0;
    int32_t format = 0;
    bool alphaSourceIsGrayscale = true;
    bool alphaSourceIsInverted = false;
    int32_t mipmaps = 0;
    uint32_t sourceIdentifier = 0;
    uint64_t substanceTextureUID = 0;
    uint64_t alphaSourceUID = 0;
    int32_t uploadState = 0;
    bool valid = false;
    int32_t usageMode = 0;
};

// Upload states of a procedural texture.
enum ProceduralUploadState : int32_t
{
    kProceduralUploadNothing = 0,
    kProceduralUploadPlaceholder = 1,
    kProceduralUploadBaked = 3,
    kProceduralUploadGenerated = 4,
};

// The shared, reference-counted bytes of a package: held by the archive and by every material
// linked from it.
struct SubstancePackage
{
    int32_t memoryLabel;
    std::atomic<int32_t> referenceCount{1};
    std::map<core::string, void*> linkedBlobs;
    dynamic_array<uint8_t> m_PackageData;
    bool pushed = false;
    std::set<core::string> pushedNames;
    // Byte counts of the linked blobs, so that a runtime handle made from one is bounded.
    std::map<core::string, size_t> linkedBlobSizes;

    static SubstancePackage* Create();
    void AddReference() { referenceCount.fetch_add(1, std::memory_order_seq_cst); }
    // At 0 the record frees its blobs, its bytes and itself.
    void Release();
    // Copies a linked blob under a prototype name; false (with a warning) when the name is
    // already there or the copy cannot be allocated.
    bool StoreLinkedBlob(const core::string& name, const void* bytes, size_t size);
};

// Material flag bits that part of the module reads.
enum ProceduralMaterialFlags : uint32_t
{
    kProceduralFlagLoadingBit = 0x1,
    kProceduralFlagAnimated = 0x4,
    kProceduralFlagSharedTextures = 0x8,
    kProceduralFlagFusedLinkInputs = 0x20,
    kProceduralFlagGenerationRequested = 0x40,
    kProceduralFlagBlobInPackage = 0x80,
    kProceduralFlagBroken = 0x800,
    kProceduralFlagReadable = 0x1000,
    kProceduralFlagCacheWritten = 0x10000,
    kProceduralFlagTransient = 0x20000,
    kProceduralFlagFrozen = 0x40000,
    kProceduralFlagRebuildAll = 0x80000,
};

// One image input of a material: the texture feeding it, the kit's record, the last request,
// and the slot's own image and 16-bit buffer (never copied: a copy starts without them).
struct SubstanceTextureInput
{
    SubstanceTextureInput() = default;
    SubstanceTextureInput(const SubstanceTextureInput& other);
    SubstanceTextureInput& operator=(const SubstanceTextureInput& other);
    ~SubstanceTextureInput();
    void FreeBuffer();
    // The conversions a request's format asks for (see SubstanceGeneration.cpp).
    void ConvertImage(bool grey, bool sixteenBits, uint32_t bytesPerPixel);

    int32_t textureID = 0;
    SubstanceOutputImage image{};
    SubstanceKitImageRequest lastRequest{};
    Image* pixels = nullptr;
    uint8_t* buffer = nullptr;
};

// The part of a procedural material that travels to the worker thread (a copy) and back.
struct ProceduralMaterialData
{
    core::string m_PrototypeName;
    uint32_t m_Flags = 0;
    dynamic_array<SubstanceInput> m_Inputs;
    Hash128 m_Hash;
    int32_t m_LoadingBehavior = 1;
    int32_t materialID = 0;
    SubstancePackage* package = nullptr;
    SubstanceLinkedData* linkedData = nullptr;
    dynamic_array<ProceduralTextureDesc> textures;
    dynamic_array<SubstanceTextureInput> textureInputs;

    // Worker copies: a member-wise copy that takes a reference to the package and linked data.
    ProceduralMaterialData* CopyForWorker() const;
    // Gives up the references held (package, linked data).
    void ReleaseReferences();

    // The generation pass (SubstanceGeneration.cpp).
    bool Generate(std::map<int32_t, SubstanceOutputImage>& jobOutputs);
    void ApplyInputs(bool& changed, int32_t pass, std::set<uint32_t>& outputsToCompute);
    void ApplyOutputs(bool& changed, int32_t pass, std::set<uint32_t>& outputsToCompute,
                      const std::set<uint32_t>& outputsRead);
    // The cache files of generated images (SubstanceCache.cpp).
    core::string CacheFolder() const;
    bool ReadCache(std::map<int32_t, SubstanceOutputImage>& jobOutputs, std::set<uint32_t>& outputsRead);
    bool ReadCacheFile(const core::string& path, std::map<int32_t, SubstanceOutputImage>& jobOutputs,
                       const ProceduralTextureDesc& desc);
    void WriteCache(const std::map<int32_t, SubstanceOutputImage>& jobOutputs, const std::set<uint32_t>& outputsRead);
    bool WriteCacheFile(const core::string& path, const ProceduralTextureDesc& desc, const SubstanceOutputImage& image);
    bool UsesCache() const
    {
        return (m_LoadingBehavior == 4 || m_LoadingBehavior == 5) && (m_Flags & kProceduralFlagTransient) == 0;
    }
};

// Package identifier (high word) and linked identifier (low word) of an output description.
inline uint32_t PackageIdentifier(const ProceduralTextureDesc& d)
{
    return uint32_t(d.substanceTextureUID >> 32);
}
inline uint32_t LinkedIdentifier(const ProceduralTextureDesc& d)
{
    return uint32_t(d.substanceTextureUID);
}
inline void SetLinkedIdentifier(ProceduralTextureDesc& d, uint32_t id)
{
    d.substanceTextureUID = (d.substanceTextureUID & 0xFFFFFFFF00000000ull) | id;
}
