#include "engine/terrain/DetailDatabase.h"
#include <algorithm>
#include <map>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture2DPacking.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"

namespace detaildatabase_detail
{
// One kind of broken-prototype line (its text without the object name) and its repeats.
struct DetailWarningRepeat
{
    core::LogRepeatCounter counter;
    int32_t instance = 0;
    core::string lastReason; // the total names the last prototype
};
const uint32_t kAtlasHideFlags = 61;
const int32_t kWrapClamp = 1;
const int kMaximumAtlasSize = 2048;

Texture2D* AsTexture2D(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::Texture2D) ? static_cast<Texture2D*>(object)
                                                                               : nullptr;
}

// The prototype's source geometry from its prefab's mesh; the reason it cannot serve, else empty.
core::string ReadPrototypeMesh(DetailPrototype& prototype, GameObject& go, Texture2D*& texture)
{
    const core::string name(go.GetName());
    Quarn::Renderer* renderer = go.QueryComponent<Quarn::Renderer>();
    if (renderer == nullptr)
        return core::string("Missing renderer ") + name;
    if (renderer->GetMaterialCount() != 1)
        return name + core::string(" must have exactly one material.");
    Material* material = PPtr<Material>(renderer->GetMaterial(0)).Dereference();
    if (material == nullptr)
        return core::string("Missing material ") + name;
    MeshFilter* filter = go.QueryComponent<MeshFilter>();
    if (filter == nullptr)
        return core::string("Missing mesh filter ") + name;
    Mesh* mesh = PPtr<Mesh>(filter->GetSharedMesh()).Dereference();
    if (mesh == nullptr)
        return core::string("Missing mesh ") + name;
    const size_t count = mesh->GetVertexCount();
    prototype.vertices.resize_uninitialized(count);
    if (count != 0)
        mesh->ExtractVertexArray(prototype.vertices.data());
    if (count == 0)
        return core::string("No vertices available ") + name;
    const uint32_t channels = mesh->GetAvailableChannels();
    prototype.colors.resize_uninitialized(count);
    if ((channels & (1u << kShaderChannelColor)) != 0)
        mesh->ExtractColorArray(prototype.colors.data());
    else
        std::fill(prototype.colors.begin(), prototype.colors.end(), ColorRGBA32(255, 255, 255, 255));
    prototype.normals.resize_uninitialized(count);
    const StrideIterator normals = (channels & (1u << kShaderChannelNormal)) != 0
                                       ? mesh->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3)
                                       : StrideIterator{nullptr, 0};
    for (size_t i = 0; i < count; ++i)
        prototype.normals[i] = normals.IsNull() ? Vector3f(0.0f, 1.0f, 0.0f) : normals.LoadVector3(i);
    const StrideIterator uvs = (channels & (1u << kShaderChannelTexCoord0)) != 0
                                   ? mesh->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2)
                                   : StrideIterator{nullptr, 0};
    if (uvs.IsNull())
        return core::string("No uvs available ") + name;
    prototype.uvs.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&prototype.uvs[i], uvs.At(i), sizeof(Vector2f));
    dynamic_array<int32_t> indices(kMemTempAlloc);
    mesh->GetTriangles(indices);
    if (indices.empty())
        return core::string("No triangles available ") + name;
    prototype.triangles.resize_uninitialized(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        prototype.triangles[i] = uint16_t(indices[i]);
    texture = AsTexture2D(material->GetTexture(terrainids::kDetailPrototypeMainTex.index));
    return core::string();
}

void MakeGrassQuad(DetailPrototype& prototype)
{
    const Vector3f positions[4] = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0),
                                   Vector3f(0.5f, 0, 0)};
    const ColorRGBA32 low(160, 160, 160, 0), high(255, 255, 255, 255);
    const ColorRGBA32 colors[4] = {low, high, high, low};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    const uint16_t triangles[6] = {0, 1, 2, 2, 3, 0};
    prototype.vertices.assign(positions, positions + 4);
    prototype.colors.assign(colors, colors + 4);
    prototype.uvs.assign(uvs, uvs + 4);
    prototype.triangles.assign(triangles, triangles + 6);
}
} // namespace detaildatabase_detail

void ClearDetailPrototypeMesh(DetailPrototype& prototype)
{
    prototype.vertices.resize_uninitialized(0);
    prototype.uvs.resize_uninitialized(0);
    prototype.colors.resize_uninitialized(0);
    prototype.triangles.resize_uninitialized(0);
}

void DetailPrototype::ClearGeneratedGeometry()
{
    ClearDetailPrototypeMesh(*this);
}

int32_t DetailDatabase::OwnerInstanceID() const
{
    return m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
}

void DetailDatabase::SetupPrototypes(dynamic_array<Texture2D*>& textures)
{
    namespace d = detaildatabase_detail;
    using d::DetailWarningRepeat;
    textures.resize_initialized(m_DetailPrototypes.size(), nullptr);
    // The stored list chooses how many prototypes are broken: each kind of line (its text
    // without the object's name) is written through a repeat counter, its total at the end.
    std::map<core::string, detaildatabase_detail::DetailWarningRepeat> repeats;
    for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        textures[i] = nullptr;
        GameObject* go = PPtr<GameObject>(prototype.prototype).Dereference();
        Texture2D* grass = d::AsTexture2D(PPtrDereference(prototype.prototypeTexture));
        core::string reason;
        Texture2D* texture = nullptr;
        if (prototype.usePrototypeMesh != 0 && go != nullptr)
            reason = d::ReadPrototypeMesh(prototype, *go, texture);
        else if (prototype.usePrototypeMesh == 0 && grass != nullptr)
        {
            d::MakeGrassQuad(prototype);
            texture = grass;
        }
        else if (go != nullptr)
            reason = core::string("Missing prototype ") + core::string(go->GetName());
        else
            reason = core::string("Missing prototype");
        if (!reason.empty())
        {
            ClearDetailPrototypeMesh(prototype);
            const int32_t instance = go != nullptr ? go->GetInstanceID() : 0;
            core::string kind = reason;
            const core::string name = go != nullptr ? core::string(go->GetName()) : core::string();
            const size_t at = name.empty() ? core::string::npos : kind.find(name);
            if (at != core::string::npos)
                kind.replace(at, name.size(), "\x01");
            DetailWarningRepeat& repeat = repeats[kind];
            repeat.instance = instance;
            repeat.lastReason = reason;
            if (repeat.counter.Next())
            {
                if (repeat.counter.count > 1)
                    reason += Format(", %u times so far", unsigned(repeat.counter.count));
                WriteLogEntry(reason.c_str(), 0, "", 0, kLogModeWarning, instance);
            }
            continue;
        }
        textures[i] = texture;
    }
    for (const auto& entry : repeats)
        if (entry.second.counter.TotalUnwritten())
        {
            const core::string total = Format("%s (%u detail prototypes in all)", entry.second.lastReason.c_str(),
                                              unsigned(entry.second.counter.count));
            WriteLogEntry(total.c_str(), 0, "", 0, kLogModeWarning, entry.second.instance);
        }
}

void DetailDatabase::RemapPrototypeUVs(const PackRect* rects)
{
    for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
    {
        const PackRect& r = rects[i];
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(r.x + r.width * uv.x, r.y + r.height * uv.y);
    }
}

void DetailDatabase::PackTextureAtlas(Texture2D* const* textures, PackRect* rects, int count, bool upload)
{
    if (m_AtlasTexture == nullptr)
        return;
    bool srgb = false;
    for (int i = 0; i < count; ++i)
        srgb = srgb || (textures[i] != nullptr && textures[i]->GetStoredColorSpace() != 0);
    m_AtlasTexture->SetStoredColorSpaceNoApply(srgb ? 1 : 0);
    for (int i = 0; i < count; ++i)
        rects[i] = PackRect{0, 0, 0, 0};
    PackTextures(*m_AtlasTexture, detaildatabase_detail::kMaximumAtlasSize, count, textures, rects, 0, upload, false);
}

void DetailDatabase::RefreshPrototypes()
{
    namespace d = detaildatabase_detail;
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    SetupPrototypes(textures);

    if (m_AtlasTexture != nullptr && m_AtlasTexture->GetInstanceID() == 0)
    {
        // Packed while loading: only the main thread hands out instance ids and uploads.
        Object::AllocateInstanceID(m_AtlasTexture);
        m_AtlasTexture->SetWrapMode(d::kWrapClamp);
        if (m_PreloadedAtlasRects.size() >= m_DetailPrototypes.size())
            RemapPrototypeUVs(m_PreloadedAtlasRects.data());
        m_PreloadedAtlasRects.clear_dealloc();
        m_AtlasTexture->SetIsReadable(true);
        m_AtlasTexture->PostLoad(0);
        m_PrototypesDirty = false;
        return;
    }
    if (m_AtlasTexture == nullptr)
    {
        Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
        m_AtlasTexture = static_cast<Texture2D*>(object);
        m_AtlasTexture->Reset();
        m_AtlasTexture->InitTexture(2, 2, kTexFormatARGB32, kTextureCreateMipMaps, 1, -1, 0);
        m_AtlasTexture->SetHideFlags(d::kAtlasHideFlags);
        m_AtlasTexture->SetWrapMode(d::kWrapClamp);
    }
    dynamic_array<PackRect> rects(kMemTempAlloc);
    rects.resize_initialized(textures.size(), PackRect{0, 0, 0, 0});
    PackTextureAtlas(textures.data(), rects.data(), int(textures.size()), true);
    RemapPrototypeUVs(rects.data());
    m_PrototypesDirty = false;
}

void DetailDatabase::RemoveInvalidLayers()
{
    const size_t prototypes = m_DetailPrototypes.size();
    const size_t cells = size_t(std::max(0, m_PatchSamples)) * size_t(std::max(0, m_PatchSamples));
    dynamic_array<uint8_t> invalid(kMemTempAlloc);
    for (DetailPatch& patch : m_Patches)
    {
        for (size_t layer = 0; layer < patch.layerIndices.size();)
        {
            const uint8_t index = patch.layerIndices[layer];
            if (index < prototypes)
            {
                ++layer;
                continue;
            }
            if (invalid.size() <= index)
                invalid.resize_initialized(size_t(index) + 1, 0);
            invalid[index] = 1;
            patch.layerIndices.erase(patch.layerIndices.begin() + layer);
            const size_t from = std::min(layer * cells, patch.numberOfObjects.size());
            const size_t to = std::min(from + cells, patch.numberOfObjects.size());
            patch.numberOfObjects.erase(patch.numberOfObjects.begin() + from, patch.numberOfObjects.begin() + to);
        }
    }
    for (size_t i = 0; i < invalid.size(); ++i)
        if (invalid[i] != 0)
            WriteLogEntryFormat(0, "", 0, kLogModeError, OwnerInstanceID(), "Detail removed: invalid detail layer %d",
                                int(i));
}

void DetailDatabase::RepairPatches()
{
    const int32_t owner = OwnerInstanceID();
    if (m_PatchSamples < 1 || m_PatchSamples > kMaximumDetailResolutionPerPatch)
    {
        const int32_t clamped = std::clamp(m_PatchSamples, 1, kMaximumDetailResolutionPerPatch);
        WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                            "Terrain data has %d detail samples per patch; they are clamped to %d", m_PatchSamples,
                            clamped);
        m_PatchSamples = clamped;
    }
    const int64_t side = std::max(0, m_PatchCount);
    const uint64_t wanted = uint64_t(side) * uint64_t(side);
    if (m_Patches.size() != wanted)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                            "Terrain data holds %zu detail patches where %llu are needed; the details are cleared",
                            m_Patches.size(), (unsigned long long)wanted);
        m_Patches.clear();
        m_PatchCount = 0;
    }
    // Counts are what the layers are read from: layers without their counts go (nothing is
    // allocated for a damaged file), surplus counts are dropped.
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    bool repaired = false;
    for (DetailPatch& patch : m_Patches)
    {
        const size_t layers = std::min(patch.layerIndices.size(), patch.numberOfObjects.size() / cells);
        if (layers == patch.layerIndices.size() && patch.numberOfObjects.size() == layers * cells)
            continue;
        repaired = true;
        patch.layerIndices.resize_uninitialized(layers);
        patch.numberOfObjects.resize_uninitialized(layers * cells);
    }
    if (repaired)
        WriteLogEntry("Terrain data holds detail patches whose counts do not match their layers; the layers without "
                      "counts are removed",
                      0, "", 0, kLogModeError, owner);
}

void DetailDatabase::PrepareTextureAtlas()
{
    namespace d = detaildatabase_detail;
    if (m_PreloadTextureAtlasData.empty())
        return;
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    textures.reserve(m_PreloadTextureAtlasData.size());
    for (const terrainfields::Texture2DReference& reference : m_PreloadTextureAtlasData)
    {
        Texture2D* texture = d::AsTexture2D(InstanceIDToObjectThreadSafe(reference.instanceID, true));
        if (texture == nullptr)
            return;
        textures.push_back(texture);
    }
    const Type& type = TypeStorage::Texture2D;
    Object* object = type.factory != nullptr ? type.factory(kMemBaseObject, kCreateObjectFromNonMainThread) : nullptr;
    if (object == nullptr)
        return;
    Object::UpdateTypeIndex(object);
    ReleaseAtlas();
    m_AtlasTexture = static_cast<Texture2D*>(object);
    m_AtlasTexture->Reset();
    m_AtlasTexture->PostLoadThreaded();
    m_AtlasTexture->SetHideFlags(d::kAtlasHideFlags);
    m_PreloadedAtlasRects.resize_initialized(textures.size(), PackRect{0, 0, 0, 0});
    PackTextureAtlas(textures.data(), m_PreloadedAtlasRects.data(), int(textures.size()), false);
}

void DetailDatabase::ReleaseAtlas()
{
    if (m_AtlasTexture == nullptr)
        return;
    if (m_AtlasTexture->GetInstanceID() != 0)
        DeleteObject(m_AtlasTexture);
    else
        DestroyUnregisteredObject(m_AtlasTexture);
    m_AtlasTexture = nullptr;
}
