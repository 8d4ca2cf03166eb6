#pragma once
// The loaded precomputed GI data: per radiosity system a RadiosityData record (the six loaded
// objects and the run-time buffers), per probe set a ProbeSetData record, and the lazily sorted
// hash sets of what is loaded and what is new. One reader per kind of file puts its object into
// the store.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"

namespace Enlighten
{
class InputWorkspace;
class RadSystemCore;
class ClusterAlbedoWorkspaceMaterialData;
class RadProbeSetCore;
struct VisibilityData;
struct DynamicMaterialWorkspace;
struct PointColourBuffer;
} // namespace Enlighten
namespace Geo
{
class GeoRGBXTexture;
class IGeoInputStream;
}
struct TexelGrid;
struct ProbeSetPositions;

// A set of 16-byte hashes sorted (and de-duplicated) only before a lookup or comparison, with a
// cached content hash: SpookyHash chained over the sorted elements from the seed {0, 0}.
class HashSet128
{
public:
    HashSet128();
    void Insert(const Hash128& hash);
    // Moves the last element into the erased one's place.
    bool Erase(const Hash128& hash);
    bool Contains(const Hash128& hash);
    void Clear();
    size_t Size() const { return m_Elements.size(); }
    bool Empty() const { return m_Elements.empty(); }
    // Sorted and de-duplicated elements.
    const dynamic_array<Hash128>& Sorted();
    const Hash128& GetContentHash();
    void MarkChanged()
    {
        m_NeedsSorting = true;
        m_Changed = true;
    }
    // Appends without sorting (merges).
    void AppendAll(const HashSet128& other);
    const dynamic_array<Hash128>& Raw() const { return m_Elements; }

private:
    dynamic_array<Hash128> m_Elements;
    bool m_NeedsSorting = false;
    Hash128 m_ContentHash;
    bool m_Changed = true;
};

// The number of differences; elements only in `next` go to added, only in `previous` to removed,
// both ascending. Equal content hashes give 0 without a walk.
size_t DiffHashSets(HashSet128& previous, HashSet128& next, dynamic_array<Hash128>& added, dynamic_array<Hash128>& removed);

// The emission an emissive texel of 255 stands for: the kit's fixed point, and the decode of the
// emissive debug textures.
constexpr float kGIEmissiveMaxValue = 97.0f;
// The side of a GI output atlas at most. Its three textures are made at the side the lightmap
// settings name (the renderers' stored texture coordinates are for that side), so the bounds keep
// a large stated side from costing gigabytes for a small system; real-time GI output is coarse
// and no real atlas comes near.
constexpr int32_t kMaxGIAtlasSize = 4096;
// Within that, an atlas is at most what the outputs placed in it need: twice the power of two at
// or above the side of the smallest square holding the longest of them and all their texels (a
// packer that fills half its square and rounds up to a power of two stays within it), and never
// less than this floor (a small scene's atlas of a few tiny systems).
constexpr int32_t kMinGIAtlasSizeAllowed = 128;
// The side an atlas may have for outputs of `longestSide` and `texels` in all.
int64_t GIAtlasSizeAllowed(int64_t longestSide, uint64_t texels);

struct RadiosityData
{
    Enlighten::InputWorkspace* inputWorkspace = nullptr;
    Enlighten::VisibilityData* visibilityData = nullptr;
    Enlighten::RadSystemCore* radSystemCore = nullptr;
    Enlighten::ClusterAlbedoWorkspaceMaterialData* materialData = nullptr;
    Geo::GeoRGBXTexture* rgbxTexture = nullptr;
    TexelGrid* texelGrid = nullptr;
    uint8_t* albedoTextureData = nullptr;
    uint8_t* emissiveTextureData = nullptr;
    Enlighten::DynamicMaterialWorkspace* dynamicMaterialWorkspace = nullptr;
    Enlighten::PointColourBuffer* albedoBuffer = nullptr;
    Enlighten::PointColourBuffer* emissiveBuffer = nullptr;
    // Scratch for finding the materials of an animated emission, made with the buffers.
    void* materialLookup = nullptr;
    // The albedo and emissive images hold a meta-pass render of the system's renderers; until
    // then the precomputed material data's own values are sent.
    bool albedoRendered = false;
};

struct ProbeSetData
{
    Enlighten::RadProbeSetCore* probeSetCore = nullptr;
    ProbeSetPositions* positions = nullptr;
};

bool AllocateRadiosityBuffers(RadiosityData& record);
void ReleaseRadiosityData(RadiosityData& record);
void ReleaseProbeSetData(ProbeSetData& record);

struct GIDataStore
{
    HashSet128 m_LoadedSystems;
    HashSet128 m_NewSystems;
    std::map<Hash128, RadiosityData> m_RadiosityData;
    HashSet128 m_LoadedProbeSets;
    HashSet128 m_NewProbeSets;
    std::map<Hash128, ProbeSetData> m_ProbeSetData;

    GIDataStore() = default;
    ~GIDataStore();
    GIDataStore(const GIDataStore&) = delete;
    GIDataStore& operator=(const GIDataStore&) = delete;
};

void MergeNewData(GIDataStore& store);
void UnloadSystem(GIDataStore& store, const Hash128& hash);
void UnloadProbeSet(GIDataStore& store, const Hash128& hash);

// The file kinds: each reads the file of `hash` under `folder` and stores its object in `store`
// (a record is made for the hash when it has none). False, with the message logged, when the file
// cannot be opened or its content is refused.
enum GIDataKind
{
    kGIInputWorkspace,
    kGIVisibility,
    kGISystemCore,
    kGIMaterialData,
    kGIRGBXTexture,
    kGITexelGrid,
    kGIProbeSetCore,
    kGIProbePositions,
    kGIDataKindCount
};
// The kind's file extension ("iws.neo", "vis", ...).
core::string GetGIDataExtension(GIDataKind kind);
bool ReadGIDataFile(GIDataStore& store, GIDataKind kind, const core::string& folder, const Hash128& hash);
// The reader alone, over any stream: true when the object was read and stored (fuzzing and tests).
bool ReadGIDataFromStream(GIDataStore& store, GIDataKind kind, const Hash128& hash, Geo::IGeoInputStream& stream);
