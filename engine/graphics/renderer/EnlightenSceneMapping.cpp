// The real-time GI scene mapping held by the lightmap settings: renderers, systems, atlases,
// probe sets and terrain chunks of the loaded scenes, their lookups, and the merge and cut of
// a scene's part with every index fix-up. The tables come from scene files, so every stored
// index is range-checked before it is used or shifted.
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"

namespace enlightenscenemapping_detail
{
EnlightenMappingHooks g_Hooks;

template <class T>
void EraseRange(dynamic_array<T>& array, size_t first, size_t end)
{
    first = std::min(first, array.size());
    end = std::clamp(end, first, array.size());
    if (first < end)
        array.erase(array.begin() + first, array.begin() + end);
}
} // namespace enlightenscenemapping_detail

EnlightenMappingHooks& GetEnlightenMappingHooks()
{
    return enlightenscenemapping_detail::g_Hooks;
}

EnlightenSceneMapping::EnlightenSceneMapping()
    : m_Renderers(kMemRenderer), m_Systems(kMemRenderer), m_Probesets(kMemRenderer), m_SceneSystemRanges(kMemRenderer),
      m_SystemAtlases(kMemRenderer), m_TerrainChunks(kMemRenderer), m_RendererIndex(kMemRenderer)
{
}

void EnlightenSceneMapping::Clear()
{
    m_Renderers.clear();
    m_Systems.clear();
    m_Probesets.clear();
    m_SceneSystemRanges.clear();
    m_SystemAtlases.clear();
    m_TerrainChunks.clear();
    m_RendererIndex.clear();
}

void EnlightenSceneMapping::RebuildRendererMap()
{
    m_RendererIndex.clear();
    m_RendererIndex.reserve(m_Renderers.size());
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererIndex.push_back(RendererIndexEntry{m_Renderers[i].renderer, int32_t(i)});
    std::stable_sort(m_RendererIndex.begin(), m_RendererIndex.end(),
                     [](const RendererIndexEntry& a, const RendererIndexEntry& b) { return a.instanceID < b.instanceID; });
    // A renderer listed twice keeps its first entry.
    auto last = std::unique(m_RendererIndex.begin(), m_RendererIndex.end(),
                            [](const RendererIndexEntry& a, const RendererIndexEntry& b) { return a.instanceID == b.instanceID; });
    m_RendererIndex.resize_uninitialized(size_t(last - m_RendererIndex.begin()));
}

int32_t EnlightenSceneMapping::FindRenderer(int32_t instanceID) const
{
    auto at = std::lower_bound(m_RendererIndex.begin(), m_RendererIndex.end(), instanceID,
                               [](const RendererIndexEntry& e, int32_t id) { return e.instanceID < id; });
    return at != m_RendererIndex.end() && at->instanceID == instanceID ? at->index : -1;
}

bool EnlightenSceneMapping::IndicesInRange() const
{
    const uint64_t renderers = m_Renderers.size(), systems = m_Systems.size(), atlases = m_SystemAtlases.size();
    for (const EnlightenRendererInformation& r : m_Renderers)
        if (r.systemId < -1 || (r.systemId >= 0 && uint64_t(r.systemId) >= systems))
            return false;
    for (const EnlightenSystemInformation& s : m_Systems)
        if (uint64_t(s.rendererIndex) + s.rendererSize > renderers || s.atlasIndex < 0 || uint64_t(s.atlasIndex) >= atlases)
            return false;
    for (const EnlightenSystemAtlasInformation& a : m_SystemAtlases)
        if (a.firstSystemId < 0 || uint64_t(a.firstSystemId) >= systems)
            return false;
    for (const EnlightenTerrainChunksInformation& t : m_TerrainChunks)
        if (t.firstSystemId < 0 || uint64_t(t.firstSystemId) >= systems)
            return false;
    for (const SceneIndexRange& r : m_SceneSystemRanges)
        if (r.first < 0 || r.count < 0 || uint64_t(r.first) + uint64_t(r.count) > systems)
            return false;
    return true;
}

void EnlightenSceneMapping::DropInvalidEntries()
{
    // The stored indices steer later lookups and the merge offsets: an entry pointing outside
    // its array is dropped so nothing indexes past them.
    bool dropped = false;
    const size_t systems = m_Systems.size(), atlases = m_SystemAtlases.size(), renderers = m_Renderers.size();
    for (size_t i = 0; i < m_Renderers.size();)
    {
        if (m_Renderers[i].systemId < -1 || (m_Renderers[i].systemId >= 0 && size_t(m_Renderers[i].systemId) >= systems))
        {
            m_Renderers.erase(m_Renderers.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    for (size_t i = 0; i < m_Systems.size();)
    {
        const EnlightenSystemInformation& s = m_Systems[i];
        const uint64_t end = uint64_t(s.rendererIndex) + uint64_t(s.rendererSize);
        if (end > renderers || end > m_Renderers.size() || s.atlasIndex < 0 || size_t(s.atlasIndex) >= atlases)
        {
            m_Systems.erase(m_Systems.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    for (size_t i = 0; i < m_SystemAtlases.size();)
    {
        if (m_SystemAtlases[i].firstSystemId < 0 || size_t(m_SystemAtlases[i].firstSystemId) >= m_Systems.size())
        {
            m_SystemAtlases.erase(m_SystemAtlases.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    for (size_t i = 0; i < m_TerrainChunks.size();)
    {
        if (m_TerrainChunks[i].firstSystemId < 0 || size_t(m_TerrainChunks[i].firstSystemId) >= m_Systems.size())
        {
            m_TerrainChunks.erase(m_TerrainChunks.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    // Dropping can leave systems pointing past the shrunk arrays: those go too.
    for (size_t i = 0; i < m_Systems.size();)
    {
        const EnlightenSystemInformation& s = m_Systems[i];
        if (uint64_t(s.rendererIndex) + s.rendererSize > m_Renderers.size() || size_t(s.atlasIndex) >= m_SystemAtlases.size())
        {
            m_Systems.erase(m_Systems.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    for (EnlightenRendererInformation& r : m_Renderers)
        if (r.systemId >= 0 && size_t(r.systemId) >= m_Systems.size())
            r.systemId = -1;
    for (size_t i = 0; i < m_SceneSystemRanges.size();)
    {
        const SceneIndexRange& r = m_SceneSystemRanges[i];
        if (r.first < 0 || r.count < 0 || uint64_t(r.first) + uint64_t(r.count) > m_Systems.size())
        {
            m_SceneSystemRanges.erase(m_SceneSystemRanges.begin() + i);
            dropped = true;
        }
        else
            ++i;
    }
    if (dropped)
        ErrorString("Realtime GI scene mapping entries point outside their arrays and were dropped.");
}

// ---- lookups

const EnlightenRendererInformation* EnlightenSceneMapping::GetFirstRendererOfSystem(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return nullptr;
    const uint32_t index = m_Systems[size_t(systemIndex)].rendererIndex;
    return index < m_Renderers.size() ? &m_Renderers[index] : nullptr;
}

uint32_t EnlightenSceneMapping::GetRendererCountOfSystem(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return 0;
    return m_Systems[size_t(systemIndex)].rendererSize;
}

const EnlightenRendererInformation* EnlightenSceneMapping::FindRendererInformation(int32_t instanceID) const
{
    const int32_t index = FindRenderer(instanceID);
    return index >= 0 && size_t(index) < m_Renderers.size() ? &m_Renderers[size_t(index)] : nullptr;
}

Hash128 EnlightenSceneMapping::GetRendererInstanceHash(int32_t instanceID) const
{
    const EnlightenRendererInformation* r = FindRendererInformation(instanceID);
    return r != nullptr ? r->instanceHash : Hash128();
}

Hash128 EnlightenSceneMapping::GetRendererInputSystemHash(int32_t instanceID) const
{
    const EnlightenRendererInformation* r = FindRendererInformation(instanceID);
    if (r == nullptr || r->systemId < 0 || size_t(r->systemId) >= m_Systems.size())
        return Hash128();
    return m_Systems[size_t(r->systemId)].inputSystemHash;
}

void EnlightenSceneMapping::GetRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    out.resize_uninitialized(m_Systems.size());
    for (size_t i = 0; i < m_Systems.size(); ++i)
        out[i] = m_Systems[i].radiositySystemHash;
}

void EnlightenSceneMapping::GetProbesetHashes(dynamic_array<Hash128>& out) const
{
    out.resize_uninitialized(m_Probesets.size());
    for (size_t i = 0; i < m_Probesets.size(); ++i)
        out[i] = m_Probesets[i];
}

int32_t EnlightenSceneMapping::FindSystemIndex(const Hash128& hash) const
{
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash == hash)
            return int32_t(i);
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::FindSystem(const Hash128& hash) const
{
    const int32_t index = FindSystemIndex(hash);
    return index >= 0 ? &m_Systems[size_t(index)] : nullptr;
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetSystemAtlas(const EnlightenSystemInformation* system) const
{
    if (system == nullptr || system->atlasIndex < 0 || size_t(system->atlasIndex) >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[size_t(system->atlasIndex)];
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::FindSystemAtlas(const Hash128& hash) const
{
    return GetSystemAtlas(FindSystem(hash));
}

int32_t EnlightenSceneMapping::FindSceneRange(const dynamic_array<SceneIndexRange>& list, int32_t sceneHandle)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].scene == sceneHandle)
            return int32_t(i);
    return -1;
}

int32_t EnlightenSceneMapping::FindSceneRange(int32_t sceneHandle) const
{
    return FindSceneRange(m_SceneSystemRanges, sceneHandle);
}

int32_t EnlightenSceneMapping::TerrainIdOf(const EnlightenTerrainChunksInformation& chunks) const
{
    const EnlightenRendererInformation* first = GetFirstRendererOfSystem(chunks.firstSystemId);
    return first != nullptr ? first->renderer : 0;
}

bool EnlightenSceneMapping::GetTerrainChunks(int32_t* firstSystemId, int32_t terrainInstanceID, int32_t* chunksInX,
                                             int32_t* chunksInY) const
{
    for (const EnlightenTerrainChunksInformation& t : m_TerrainChunks)
    {
        if (GetFirstRendererOfSystem(t.firstSystemId) == nullptr || TerrainIdOf(t) != terrainInstanceID)
            continue;
        if (firstSystemId != nullptr)
            *firstSystemId = t.firstSystemId;
        if (chunksInX != nullptr)
            *chunksInX = t.numChunksInX;
        if (chunksInY != nullptr)
            *chunksInY = t.numChunksInY;
        return true;
    }
    return false;
}

Hash128 EnlightenSceneMapping::GetTerrainOrRendererInstanceHash(int32_t instanceID) const
{
    for (const EnlightenTerrainChunksInformation& t : m_TerrainChunks)
    {
        const EnlightenRendererInformation* first = GetFirstRendererOfSystem(t.firstSystemId);
        if (first != nullptr && first->renderer == instanceID)
            return first->instanceHash;
    }
    return GetRendererInstanceHash(instanceID);
}

bool EnlightenSceneMapping::GetTerrainChunkScaleOffset(Vector4f& out, int32_t terrainInstanceID,
                                                       const Hash128& inputHash) const
{
    for (const EnlightenTerrainChunksInformation& t : m_TerrainChunks)
    {
        const int64_t x = t.numChunksInX, y = t.numChunksInY;
        if (x * y < 1 || x < 1 || GetFirstRendererOfSystem(t.firstSystemId) == nullptr ||
            TerrainIdOf(t) != terrainInstanceID)
            continue;
        for (int64_t j = 0; j < x * y; ++j)
        {
            const int64_t system = int64_t(t.firstSystemId) + j;
            if (system >= int64_t(m_Systems.size()))
                break;
            if (m_Systems[size_t(system)].inputSystemHash == inputHash)
            {
                out = Vector4f(1.0f / float(x), 1.0f / float(y), float(j % x) / float(x), float(j / x) / float(y));
                return true;
            }
        }
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkCounts(int32_t* chunksInX, int32_t* chunksInY, const Hash128& inputHash) const
{
    for (const EnlightenTerrainChunksInformation& t : m_TerrainChunks)
    {
        if (t.firstSystemId < 0 || size_t(t.firstSystemId) >= m_Systems.size() ||
            !(m_Systems[size_t(t.firstSystemId)].inputSystemHash == inputHash))
            continue;
        if (chunksInX != nullptr)
            *chunksInX = t.numChunksInX;
        if (chunksInY != nullptr)
            *chunksInY = t.numChunksInY;
        return true;
    }
    return false;
}

Vector4f ComputeRendererDynamicLightmapST(const BaseRenderer* renderer, const EnlightenRendererInformation& record)
{
    const Vector4f& s = record.dynamicLightmapSTInSystem;
    const EnlightenMappingHooks& hooks = enlightenscenemapping_detail::g_Hooks;
    if (renderer == nullptr || hooks.rendererHasOwnDynamicLightmapUVs == nullptr ||
        !hooks.rendererHasOwnDynamicLightmapUVs(*renderer))
        return s;
    const Vector4f& d = renderer->GetLightmapScaleOffset(1);
    return Vector4f(s.x / d.x, s.y / d.y, s.z - (d.z / d.x) * s.x, s.w - (d.w / d.y) * s.y);
}

void CollectSceneRenderers(dynamic_array<Renderer*>& out)
{
    ObjectArray found(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Renderer, found, false);
    out.reserve(out.size() + found.size());
    for (Object* object : found)
        if (object != nullptr && !object->IsPersistent())
            out.push_back(static_cast<Renderer*>(static_cast<Component*>(object)));
}

// ---- changes

void SetSingleSceneRange(int32_t sceneHandle, int32_t count, dynamic_array<SceneIndexRange>& list)
{
    list.clear();
    if (count != 0)
        list.push_back(SceneIndexRange{sceneHandle, 0, count});
}

void AppendSceneRange(int32_t sceneHandle, int32_t first, int32_t count, dynamic_array<SceneIndexRange>& list)
{
    list.push_back(SceneIndexRange{sceneHandle, first, count});
}

void EnlightenSceneMapping::SetSingleSceneRange(int32_t sceneHandle)
{
    ::SetSingleSceneRange(sceneHandle, int32_t(m_Systems.size()), m_SceneSystemRanges);
}

bool EnlightenSceneMapping::AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other)
{
    // The other scene's indices are shifted and later cut by: they must lie inside its own
    // tables, or a later lookup or removal would index outside ours.
    if (!other.IndicesInRange())
    {
        ErrorString("The loaded scene's realtime GI mapping refers outside its own tables and is ignored.");
        return false;
    }
    const int32_t r = int32_t(m_Renderers.size()), s = int32_t(m_Systems.size()), a = int32_t(m_SystemAtlases.size());
    const size_t t = m_TerrainChunks.size();
    AppendSceneRange(sceneHandle, s, int32_t(other.m_Systems.size()), m_SceneSystemRanges);
    for (const EnlightenRendererInformation& x : other.m_Renderers)
        m_Renderers.push_back(x);
    for (const EnlightenSystemInformation& x : other.m_Systems)
        m_Systems.push_back(x);
    for (const EnlightenSystemAtlasInformation& x : other.m_SystemAtlases)
        m_SystemAtlases.push_back(x);
    for (const EnlightenTerrainChunksInformation& x : other.m_TerrainChunks)
        m_TerrainChunks.push_back(x);
    for (size_t i = size_t(r); i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId += s;
    for (size_t i = size_t(s); i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex += uint32_t(r);
        m_Systems[i].atlasIndex += a;
    }
    for (size_t i = size_t(a); i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId += s;
    for (size_t i = t; i < m_TerrainChunks.size(); ++i)
        m_TerrainChunks[i].firstSystemId += s;
    RebuildRendererMap();
    return true;
}

std::pair<int32_t, int32_t> EnlightenSceneMapping::RemoveScene(int32_t rangeIndex)
{
    namespace d = enlightenscenemapping_detail;
    if (rangeIndex < 0 || size_t(rangeIndex) >= m_SceneSystemRanges.size())
        return std::pair<int32_t, int32_t>(-1, 0);
    const bool wasLast = size_t(rangeIndex) + 1 == m_SceneSystemRanges.size();
    const SceneIndexRange range = m_SceneSystemRanges[size_t(rangeIndex)];
    const int32_t F = range.first, N = range.count;
    if (N <= 0 || F < 0 || uint64_t(F) + uint64_t(N) > m_Systems.size())
    {
        // Nothing of ours to cut (or a range that does not fit, which appends never make).
        if (N != 0)
            ErrorString("Realtime GI scene range lies outside the mapping's systems; only the range is removed.");
        m_SceneSystemRanges.erase(m_SceneSystemRanges.begin() + rangeIndex);
        return std::pair<int32_t, int32_t>(-1, 0);
    }
    const EnlightenSystemInformation& firstSystem = m_Systems[size_t(F)];
    const EnlightenSystemInformation& lastSystem = m_Systems[size_t(F + N - 1)];
    const uint32_t I = std::min<uint32_t>(firstSystem.rendererIndex, uint32_t(m_Renderers.size()));
    const uint64_t rendererEnd =
        std::min<uint64_t>(uint64_t(lastSystem.rendererIndex) + lastSystem.rendererSize, m_Renderers.size());
    const uint32_t H = rendererEnd > I ? uint32_t(rendererEnd - I) : 0u;
    int32_t smallest = firstSystem.atlasIndex, largest = firstSystem.atlasIndex;
    for (int32_t i = F; i < F + N; ++i)
    {
        smallest = std::min(smallest, m_Systems[size_t(i)].atlasIndex);
        largest = std::max(largest, m_Systems[size_t(i)].atlasIndex);
    }
    const int32_t atlasCount = int32_t(m_SystemAtlases.size());
    const int32_t G = std::clamp(smallest, 0, atlasCount);
    const int32_t E = std::clamp(largest + 1, G, atlasCount);

    d::EraseRange(m_Renderers, I, size_t(I) + H);
    d::EraseRange(m_Systems, size_t(F), size_t(F) + size_t(N));
    m_SceneSystemRanges.erase(m_SceneSystemRanges.begin() + rangeIndex);
    d::EraseRange(m_SystemAtlases, size_t(G), size_t(E));

    for (size_t i = I; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId -= N;
    for (size_t i = size_t(F); i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex -= H;
        m_Systems[i].atlasIndex -= E - G;
    }
    for (size_t i = size_t(rangeIndex); i < m_SceneSystemRanges.size(); ++i)
        m_SceneSystemRanges[i].first -= N;
    for (size_t i = size_t(G); i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId -= N;
    for (size_t i = 0; i < m_TerrainChunks.size();)
    {
        EnlightenTerrainChunksInformation& t = m_TerrainChunks[i];
        if (t.firstSystemId >= F && t.firstSystemId < F + N)
        {
            m_TerrainChunks.erase(m_TerrainChunks.begin() + i);
            continue;
        }
        if (t.firstSystemId >= F + N)
            t.firstSystemId -= N;
        ++i;
    }
    RebuildRendererMap();
    if (wasLast)
        return std::pair<int32_t, int32_t>(-1, 0);
    return std::pair<int32_t, int32_t>(E, -(E - G));
}
