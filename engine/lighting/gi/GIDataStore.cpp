#include "engine/lighting/gi/GIDataStore.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/utility/SpookyHash.h"
#include "engine/files/FileAccessor.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "platform/gikit/GiData.h"
#include "platform/gikit/GiSolver.h"

HashSet128::HashSet128() : m_Elements(kMemDefault) {}

void HashSet128::Insert(const Hash128& hash)
{
    m_Elements.push_back(hash);
    MarkChanged();
}

bool HashSet128::Erase(const Hash128& hash)
{
    for (size_t i = 0; i < m_Elements.size(); ++i)
        if (m_Elements[i] == hash)
        {
            m_Elements[i] = m_Elements.back();
            m_Elements.pop_back();
            MarkChanged();
            return true;
        }
    return false;
}

bool HashSet128::Contains(const Hash128& hash)
{
    const dynamic_array<Hash128>& s = Sorted();
    return std::binary_search(s.begin(), s.end(), hash);
}

void HashSet128::Clear()
{
    m_Elements.clear();
    MarkChanged();
}

const dynamic_array<Hash128>& HashSet128::Sorted()
{
    if (m_NeedsSorting)
    {
        std::sort(m_Elements.begin(), m_Elements.end());
        m_Elements.resize_uninitialized(size_t(std::unique(m_Elements.begin(), m_Elements.end()) - m_Elements.begin()));
        m_NeedsSorting = false;
    }
    return m_Elements;
}

const Hash128& HashSet128::GetContentHash()
{
    if (m_Changed)
    {
        const dynamic_array<Hash128>& s = Sorted();
        uint64_t h[2] = {0, 0};
        for (const Hash128& e : s)
            SpookyHash::Hash128(e.hashData.bytes, 16, &h[0], &h[1]);
        m_ContentHash = Hash128(h[0], h[1]);
        m_Changed = false;
    }
    return m_ContentHash;
}

void HashSet128::AppendAll(const HashSet128& other)
{
    for (const Hash128& e : other.m_Elements)
        m_Elements.push_back(e);
    MarkChanged();
}

size_t DiffHashSets(HashSet128& previous, HashSet128& next, dynamic_array<Hash128>& added, dynamic_array<Hash128>& removed)
{
    if (previous.GetContentHash() == next.GetContentHash())
        return 0;
    const dynamic_array<Hash128>& a = previous.Sorted();
    const dynamic_array<Hash128>& b = next.Sorted();
    size_t i = 0, j = 0, count = 0;
    while (i < a.size() || j < b.size())
    {
        if (j == b.size() || (i < a.size() && a[i] < b[j]))
        {
            removed.push_back(a[i++]);
            ++count;
        }
        else if (i == a.size() || b[j] < a[i])
        {
            added.push_back(b[j++]);
            ++count;
        }
        else
        {
            ++i;
            ++j;
        }
    }
    return count;
}

namespace gidatastore
{
template <typename T>
void FreeKit(T*& p, const char* annotation)
{
    Geo::AlignedFree(p, annotation);
    p = nullptr;
}
} // namespace gidatastore

bool AllocateRadiosityBuffers(RadiosityData& r)
{
    using namespace Enlighten;
    if (r.radSystemCore == nullptr || r.materialData == nullptr || r.inputWorkspace == nullptr)
        return false;
    gidatastore::FreeKit(r.dynamicMaterialWorkspace, "DynamicMaterialWorkspace");
    void* mem = Geo::AlignedMalloc(CalcDynamicMaterialWorkspaceSize(r.materialData), 16, "DynamicMaterialWorkspace");
    r.dynamicMaterialWorkspace = InitialiseDynamicMaterialWorkspace(r.materialData, mem);
    if (r.dynamicMaterialWorkspace == nullptr)
        Geo::AlignedFree(mem, "DynamicMaterialWorkspace");
    gidatastore::FreeKit(r.albedoBuffer, "AlbedoBuffer");
    mem = Geo::AlignedMalloc(CalcAlbedoBufferSize(r.inputWorkspace), 16, "AlbedoBuffer");
    r.albedoBuffer = CreateAlbedoBuffer(r.inputWorkspace, mem);
    gidatastore::FreeKit(r.emissiveBuffer, "EmissiveBuffer");
    mem = Geo::AlignedMalloc(CalcEmissiveBufferSize(r.inputWorkspace), 16, "EmissiveBuffer");
    r.emissiveBuffer = CreateEmissiveBuffer(r.inputWorkspace, mem);
    gidatastore::FreeKit(r.materialLookup, "MaterialLookup");
    const uint64_t lookupBytes = CalcMaterialGuidsLookupWorkspaceSize(r.materialData);
    r.materialLookup = lookupBytes != 0 ? Geo::AlignedMalloc(lookupBytes, 16, "MaterialLookup") : nullptr;

    int32_t width = 0, height = 0;
    GetAlbedoOutputSize(r.radSystemCore, width, height);
    gidatastore::FreeKit(r.albedoTextureData, "AlbedoTextureData");
    gidatastore::FreeKit(r.emissiveTextureData, "EmissiveTextureData");
    uint64_t bytes = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4;
    r.albedoTextureData = static_cast<uint8_t*>(Geo::AlignedMalloc(bytes, 16, "AlbedoTextureData"));
    r.emissiveTextureData = static_cast<uint8_t*>(Geo::AlignedMalloc(bytes, 16, "EmissiveTextureData"));
    if (r.albedoTextureData != nullptr)
        std::memset(r.albedoTextureData, 0, bytes);
    if (r.emissiveTextureData != nullptr)
        std::memset(r.emissiveTextureData, 0, bytes);
    return r.dynamicMaterialWorkspace != nullptr && r.albedoBuffer != nullptr && r.emissiveBuffer != nullptr &&
           r.albedoTextureData != nullptr && r.emissiveTextureData != nullptr;
}

void ReleaseRadiosityData(RadiosityData& r)
{
    if (r.inputWorkspace != nullptr)
        r.inputWorkspace->Release();
    r.inputWorkspace = nullptr;
    Enlighten::ReleaseVisibilityData(r.visibilityData);
    r.visibilityData = nullptr;
    if (r.radSystemCore != nullptr)
        r.radSystemCore->Release();
    r.radSystemCore = nullptr;
    if (r.materialData != nullptr)
        r.materialData->Release();
    r.materialData = nullptr;
    if (r.rgbxTexture != nullptr)
        r.rgbxTexture->Release();
    r.rgbxTexture = nullptr;
    DestroyTexelGrid(r.texelGrid);
    r.texelGrid = nullptr;
    gidatastore::FreeKit(r.dynamicMaterialWorkspace, "DynamicMaterialWorkspace");
    gidatastore::FreeKit(r.albedoBuffer, "AlbedoBuffer");
    gidatastore::FreeKit(r.emissiveBuffer, "EmissiveBuffer");
    gidatastore::FreeKit(r.materialLookup, "MaterialLookup");
    gidatastore::FreeKit(r.albedoTextureData, "AlbedoTextureData");
    gidatastore::FreeKit(r.emissiveTextureData, "EmissiveTextureData");
}

void ReleaseProbeSetData(ProbeSetData& r)
{
    if (r.probeSetCore != nullptr)
        r.probeSetCore->Release();
    r.probeSetCore = nullptr;
    ReleaseProbeSetPositions(r.positions);
    r.positions = nullptr;
}

GIDataStore::~GIDataStore()
{
    for (auto& e : m_RadiosityData)
        ReleaseRadiosityData(e.second);
    for (auto& e : m_ProbeSetData)
        ReleaseProbeSetData(e.second);
}

void MergeNewData(GIDataStore& store)
{
    store.m_LoadedSystems.AppendAll(store.m_NewSystems);
    store.m_LoadedProbeSets.AppendAll(store.m_NewProbeSets);
    store.m_NewSystems.Clear();
    store.m_NewProbeSets.Clear();
}

void UnloadSystem(GIDataStore& store, const Hash128& hash)
{
    auto it = store.m_RadiosityData.find(hash);
    if (it != store.m_RadiosityData.end())
    {
        ReleaseRadiosityData(it->second);
        store.m_RadiosityData.erase(it);
    }
    store.m_LoadedSystems.Erase(hash);
    store.m_NewSystems.Erase(hash);
}

void UnloadProbeSet(GIDataStore& store, const Hash128& hash)
{
    auto it = store.m_ProbeSetData.find(hash);
    if (it != store.m_ProbeSetData.end())
    {
        ReleaseProbeSetData(it->second);
        store.m_ProbeSetData.erase(it);
    }
    store.m_LoadedProbeSets.Erase(hash);
    store.m_NewProbeSets.Erase(hash);
}

core::string GetGIDataExtension(GIDataKind kind)
{
    // The kinds whose layout depends on the processor carry its variant.
    core::string variant = ".";
    variant += GetKitDataFormatName(-1);
    switch (kind)
    {
        case kGIInputWorkspace: return core::string("iws") + variant;
        case kGIVisibility: return "vis";
        case kGISystemCore: return core::string("rsc") + variant;
        case kGIMaterialData: return "caw";
        case kGIRGBXTexture: return "rgb";
        case kGITexelGrid: return "ecm";
        case kGIProbeSetCore: return core::string("rpc") + variant;
        case kGIProbePositions: return "pos";
        default: return "";
    }
}

namespace gidatastore
{
template <typename T>
void Store(T*& field, T* object, void (*release)(T*))
{
    if (field != nullptr)
        release(field);
    field = object;
}
} // namespace gidatastore

bool ReadGIDataFromStream(GIDataStore& store, GIDataKind kind, const Hash128& hash, Geo::IGeoInputStream& stream)
{
    using namespace Enlighten;
    if (kind == kGIProbeSetCore || kind == kGIProbePositions)
    {
        if (kind == kGIProbeSetCore)
        {
            RadProbeSetCore* core = ReadRadProbeSetCore(stream, kAllSections);
            if (core == nullptr)
                return false;
            gidatastore::Store<RadProbeSetCore>(store.m_ProbeSetData[hash].probeSetCore, core, [](RadProbeSetCore* p) { p->Release(); });
            return true;
        }
        ProbeSetPositions* positions = ReadProbeSetPositions(stream);
        if (positions == nullptr)
            return false;
        gidatastore::Store<ProbeSetPositions>(store.m_ProbeSetData[hash].positions, positions, &ReleaseProbeSetPositions);
        return true;
    }
    switch (kind)
    {
        case kGIInputWorkspace:
        {
            InputWorkspace* o = ReadInputWorkspace(stream, kAllSections);
            if (o == nullptr)
                return false;
            gidatastore::Store<InputWorkspace>(store.m_RadiosityData[hash].inputWorkspace, o, [](InputWorkspace* p) { p->Release(); });
            return true;
        }
        case kGIVisibility:
        {
            VisibilityData* o = ReadVisibilityData(stream);
            if (o == nullptr)
                return false;
            gidatastore::Store<VisibilityData>(store.m_RadiosityData[hash].visibilityData, o, &ReleaseVisibilityData);
            return true;
        }
        case kGISystemCore:
        {
            // The run time needs the texel weights alone (section 4).
            RadSystemCore* o = ReadRadSystemCore(stream, 4);
            if (o == nullptr)
                return false;
            gidatastore::Store<RadSystemCore>(store.m_RadiosityData[hash].radSystemCore, o, [](RadSystemCore* p) { p->Release(); });
            return true;
        }
        case kGIMaterialData:
        {
            ClusterAlbedoWorkspaceMaterialData* o = ReadClusterAlbedoWorkspaceMaterialData(stream);
            if (o == nullptr)
                return false;
            gidatastore::Store<ClusterAlbedoWorkspaceMaterialData>(store.m_RadiosityData[hash].materialData, o,
                                                                   [](ClusterAlbedoWorkspaceMaterialData* p) { p->Release(); });
            return true;
        }
        case kGIRGBXTexture:
        {
            Geo::GeoRGBXTexture* o = Geo::GeoRGBXTexture::Create();
            if (o == nullptr)
                return false;
            if (!o->Read(stream))
            {
                o->Release();
                return false;
            }
            gidatastore::Store<Geo::GeoRGBXTexture>(store.m_RadiosityData[hash].rgbxTexture, o, [](Geo::GeoRGBXTexture* p) { p->Release(); });
            return true;
        }
        case kGITexelGrid:
        {
            TexelGrid* grid = CreateTexelGrid(0, 0);
            if (!ReadTexelGrid(*grid, stream))
            {
                DestroyTexelGrid(grid);
                return false;
            }
            gidatastore::Store<TexelGrid>(store.m_RadiosityData[hash].texelGrid, grid, &DestroyTexelGrid);
            return true;
        }
        default: return false;
    }
}

bool ReadGIDataFile(GIDataStore& store, GIDataKind kind, const core::string& folder, const Hash128& hash)
{
    core::string name = MakeGIDataFileName(hash, GetGIDataExtension(kind));
    FileAccessor accessor;
    if (!OpenGIDataFile(accessor, folder, name, false))
        return false;
    bool ok;
    {
        QuarnGeoStream stream(&accessor);
        ok = ReadGIDataFromStream(store, kind, hash, stream);
    }
    if (!ok)
        ErrorStringMsg("Failed reading from: '%s'.\n", name.c_str());
    accessor.Close();
    return ok;
}
