#pragma once
// The splat layers of a terrain data at run time: reading and checking the alphamaps (four splat
// weights per texel, splat s in alphamap s / 4, channel s mod 4), creating the missing ones, and
// the base map drawn far away (the weighted average of the splat textures) with its
// metallic/specular companion, both computed on the CPU, on the loading thread when every
// texture is already there.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/terrain/TerrainDataFormat.h"

class Texture2D;
struct TextureImageData;

// The alphamap and base map resolutions a terrain data accepts.
constexpr int32_t kMinimumSplatResolution = 16;
constexpr int32_t kMaximumSplatResolution = 2048;
// The splat layers a terrain data keeps: the pass materials draw eight alphamaps of four splats.
// A file naming more would make an alphamap per four of them and weigh every base-map texel by
// each; the rest are dropped on read with a message.
constexpr size_t kMaximumSplatLayers = 32;
// What the terrain datas of the process may make from their files together (missing alphamaps,
// zero records, base maps): at most kMaxMadeSplatBytes, of which those making more than
// kLargeMadeSplatBytes each (and the zero records) hold at most kMaxLargeMadeSplatBytes, so
// terrains of a real size still load beside stated ones of the largest size.
constexpr uint64_t kMaxMadeSplatBytes = uint64_t(512) << 20;
constexpr uint64_t kLargeMadeSplatBytes = uint64_t(32) << 20;
constexpr uint64_t kMaxLargeMadeSplatBytes = uint64_t(256) << 20;
class TerrainData;

class SplatDatabase : public SplatDatabaseData
{
public:
    explicit SplatDatabase(TerrainData* owner) : m_Owner(owner) {}
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    // Computes both base maps; `threaded` on the loading thread, which gives up unless every
    // splat texture and alphamap is loaded, and leaves the textures without instance ids.
    void RecalculateBasemap(bool threaded);
    // The base map, recomputed first when the active colour space changed since; null while it
    // has no instance id.
    Texture2D* GetBasemap();
    Texture2D* GetMetallicBasemap() const { return m_BaseMapMetallic; }
    // Creates every alphamap of 0 .. ceil(splats / 4) - 1 that does not resolve. The made zero
    // ones (all but the first) share one pixel record until something writes one of them, and get
    // no device texture: the pass materials draw them with one small zero texture.
    void CreateMissingAlphamaps();
    // Whether alphamap `index` is a made one that still holds the shared zero record: nothing has
    // written it since (a write to a shared record gives the writer its own copy first, and this
    // database keeps a reference of its own, so the record is never written in place). Also true
    // for another terrain data's made one on its zero record (a clone's entries name its source's).
    bool IsEmptyAlphamap(size_t index) const;
    // A base-map computation on the main thread gives a made alphamap whose four weights its scan
    // found zero at every texel (written back to nothing) the shared zero record again, so its own
    // pixels go, and its device texture at the pass materials' next update.
    //
    // IsEmptyAlphamap after giving made alphamap `index` the zero record again if the record it
    // holds now (a copy of its own made by a write or by an Apply that rebuilt its mip maps) is new
    // since the last call and holds only zeros; main thread, at every update of the pass materials.
    bool ShareIfEmpty(size_t index);
    // Main thread, after loading: missing alphamaps, then the base maps computed or finished.
    void PostLoad();
    // The weights of every splat at every alphamap texel, texel-major (texel t, splat s at
    // t x splats + s), checking the alphamaps with their messages. With `drawn`, only the splats
    // some texel weighs above zero are kept, in order, their indexes in *drawn (texel t, the
    // k-th of them at t x drawn->size() + k): a splat no texel shows costs the base map nothing.
    void ReadAlphamapWeights(dynamic_array<uint8_t>& weights, bool threaded, dynamic_array<uint32_t>* drawn = nullptr);
    // What the last base-map computation held and did: the splats it blended, the bytes of
    // alphamap weights it kept, the splat-pixel blends it made and the alphamaps whose pixels it
    // read (tests).
    struct BasemapCost
    {
        size_t splatsDrawn = 0;
        size_t weightBytes = 0;
        uint64_t blends = 0;
        size_t alphamapsRead = 0;
    };
    const BasemapCost& GetLastBasemapCost() const { return m_LastBasemapCost; }
    // The zero records something holds besides the process's list of them, one for each alphamap
    // resolution in use (tests); those only the list held are let go first.
    static size_t CountZeroRecords();
    // Charges what loading this terrain data makes (its missing alphamaps, a new zero record, its
    // base maps) to the process's total once, before any of it is made; a load that would pass the
    // total (or the large terrains' part of it) makes them at the least resolution instead and
    // says why. Given back when the terrain data goes.
    void AdmitMadeData(bool threaded);
    // The bytes the process's terrain datas made so far (zero records included).
    static uint64_t MadeBytesInProcess();
    // Destroys the base maps.
    void ReleaseBasemaps();
    // Destroys the alphamaps CreateMissingAlphamaps made (the entries marked `created`) that still
    // exist: they belong to this terrain data alone and go with it; and its reference to the zero
    // record, which every terrain data at its alphamap resolution shares.
    void ReleaseCreatedAlphamaps();
    bool IsBasemapDirty() const { return m_BaseMapDirty; }
    void SetBasemapDirty() { m_BaseMapDirty = true; }

private:
    void FinishBasemaps();
    void ShareEmptyAlphamaps(const dynamic_array<uint32_t>& drawn);
    // Whether `own` (an alphamap's record) has the zero record's shape at the alphamap resolution.
    bool CanShareZeroRecord(const TextureImageData* own) const;
    int32_t OwnerInstanceID() const;

    TerrainData* m_Owner;
    Texture2D* m_BaseMap = nullptr;
    Texture2D* m_BaseMapMetallic = nullptr;
    bool m_BaseMapDirty = true;
    BasemapCost m_LastBasemapCost;
    // The made zero alphamaps' shared pixel record (one for the process at this resolution), with
    // a reference of this database's.
    TextureImageData* m_ZeroAlphamapData = nullptr;
    // What AdmitMadeData charged for this terrain data (zero records are charged as they are made).
    uint64_t m_MadeBytes = 0;
    bool m_MadeLarge = false;
    bool m_MadeAdmitted = false;
    // The record ShareIfEmpty last read for each alphamap (compared, never dereferenced).
    dynamic_array<const TextureImageData*> m_CheckedAlphamapData;
};
