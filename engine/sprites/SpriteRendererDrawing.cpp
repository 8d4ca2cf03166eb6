#include "engine/sprites/SpriteRendererDrawing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/TransformVertices.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RenderNodeFlatten.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/sprites/Sprite.h"

// One reference on a mesh's data and device mesh for all the records of a builder pass that draw
// them: the pass holds one user while it builds, every record one more.
struct SpriteSharedMeshReferences
{
    SharedMeshData* meshData;
    SpriteDeviceMesh* deviceMesh;
    std::atomic<uint32_t> users;
};

namespace spriterendererdrawing_detail
{
SpriteRendererHooks g_Hooks;
thread_local SpriteDrawCounters g_Counters;
int32_t g_RendererColorName = -1;
int32_t g_FlipName = -1;

const char kIncompleteMessage[] = "Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.";

void EnsureNames()
{
    if (g_RendererColorName >= 0 || !FastPropertyName::IsInitialized())
        return;
    FastPropertyName::Init(g_RendererColorName, "_RendererColor");
    FastPropertyName::Init(g_FlipName, "_Flip");
}

const SpriteRenderNodeRecord* Record(const RenderNode& node)
{
    return static_cast<const SpriteRenderNodeRecord*>(node.customData);
}

// The written vertex layout: position, colour and the first texture coordinate, with a normal
// (bit 1) and a tangent (bit 7) when the pass reads them: channel masks 13, 15, 141 and 143.
uint32_t OutputMask(uint32_t passChannels)
{
    uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    if (passChannels & (1u << kShaderChannelNormal))
        mask |= 1u << kShaderChannelNormal;
    if (passChannels & (1u << kShaderChannelTangent))
        mask |= 1u << kShaderChannelTangent;
    return mask;
}

// Normals and tangents the layout needs are copied from the mesh when it has them, else the
// writer generates default ones.
uint32_t WriterFlags(uint32_t outputMask, uint32_t meshChannels, bool flipX, bool flipY)
{
    uint32_t flags = kTransformNegateGenerated | kTransformWriteColor;
    if (flipX)
        flags |= kTransformMirrorX;
    if (flipY)
        flags |= kTransformMirrorY;
    const uint32_t normal = 1u << kShaderChannelNormal, tangent = 1u << kShaderChannelTangent;
    if ((outputMask & normal) != 0 && (meshChannels & normal) == 0)
        flags |= kTransformGenerateNormal;
    if ((outputMask & tangent) != 0 && (meshChannels & tangent) == 0)
        flags |= kTransformGenerateTangent;
    return flags;
}

// The renderer colour as 8-bit RGBA, linearised first in a linear colour space.
uint32_t PackColor(const ColorRGBAf& c, bool linear)
{
    ColorRGBAf v = c;
    if (linear)
    {
        v.r = ShaderSheetGammaToLinear(v.r);
        v.g = ShaderSheetGammaToLinear(v.g);
        v.b = ShaderSheetGammaToLinear(v.b);
    }
    auto byte = [](float f) -> uint32_t
    {
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        return uint32_t(f * 255.0f + 0.5f);
    };
    return byte(v.r) | (byte(v.g) << 8) | (byte(v.b) << 16) | (byte(v.a) << 24);
}

// The last colour packed in one draw call: renderers of one batch mostly share their colour,
// and the linearisation is three power functions. Compared bit for bit, so a hit gives the
// same word.
struct PackedColorCache
{
    ColorRGBAf color;
    uint32_t packed = 0;
    bool valid = false;
    uint32_t Get(const ColorRGBAf& c, bool linear)
    {
        if (!valid || std::memcmp(&color, &c, sizeof(c)) != 0)
        {
            color = c;
            packed = PackColor(c, linear);
            valid = true;
        }
        return packed;
    }
};

struct OutputLayout
{
    ChannelInfo channels[kShaderChannelCount];
    uint32_t stride;
    uint32_t mask;
};

void BuildOutputLayout(uint32_t passChannels, OutputLayout& out)
{
    out.mask = OutputMask(passChannels);
    std::memset(out.channels, 0, sizeof(out.channels));
    out.stride = BuildVertexChannelsForMask(out.mask, kDefaultChannelFormats, out.channels);
}

// The first texture coordinate alone is copied: colour is always written by the writer.
const uint32_t kCopyMask = 1u << kShaderChannelTexCoord0;

void DrawRecordAlone(GfxDevice& device, const RenderNode& node, uint32_t passChannels)
{
    namespace d = spriterendererdrawing_detail;
    // Records are made only for meshes the builders found complete; the record's reference keeps
    // the mesh data unchanged (writers copy it first).
    const SpriteRenderNodeRecord* rec = Record(node);
    if (rec == nullptr || rec->meshData == nullptr)
    {
        ++g_Counters.skippedNodes;
        return;
    }
    const SharedMeshData& mesh = *rec->meshData;
    const uint32_t vertexCount = mesh.GetVertexCount();
    const uint32_t indexCount = uint32_t(mesh.indexBuffer.size() / 2);
    OutputLayout layout;
    BuildOutputLayout(passChannels, layout);
    BatchVertexSource source;
    MakeBatchVertexSource(mesh.vertexData, source, vertexCount);
    const uint32_t flags = WriterFlags(layout.mask, mesh.vertexData.GetChannelMask(), rec->flipX != 0, rec->flipY != 0);
    const uint32_t readMask = kCopyMask | (layout.mask & ((1u << kShaderChannelNormal) | (1u << kShaderChannelTangent)));
    if (BatchTransformedVertexSize(source, readMask, flags) != layout.stride)
    {
        ++g_Counters.skippedNodes;
        return;
    }
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (vbo == nullptr || !vbo->GetChunk(layout.stride, vertexCount, indexCount, kPrimitiveTriangles, chunk))
        return;
    std::memcpy(chunk.ibPtr, mesh.indexBuffer.data(), size_t(indexCount) * 2);
    Matrix4x4f identity;
    identity.SetIdentity();
    const uint32_t written = BatchTransformVertices(static_cast<uint8_t*>(chunk.vbPtr), identity, source, 0, vertexCount,
                                                    readMask, flags, d::PackColor(rec->color, GetActiveColorSpace() == 1));
    vbo->ReleaseChunk(chunk, written, written != 0 ? indexCount : 0);
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesShared(node.rendererData.customProperties);
    if (g_Hooks.applyMaskInteraction != nullptr)
        g_Hooks.applyMaskInteraction(device, rec->maskInteraction);
    if (written == 0)
        return;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout.channels);
    vbo->DrawChunk(chunk, passChannels, layout.mask, decl, nullptr, 0);
    ++g_Counters.singleDraws;
}

uint32_t ChannelCount(uint32_t passChannels)
{
    uint32_t n = 0;
    for (uint32_t m = passChannels & 0xFFu; m != 0; m &= m - 1)
        ++n;
    return n;
}

// `channels`: the number of channels the pass needs.
bool CanStartBatch(const SharedMeshData& mesh, uint32_t channels)
{
    const uint32_t vertices = mesh.GetVertexCount();
    // Meshes with colour or further texture coordinates would copy more than the batch's layout.
    if ((mesh.vertexData.GetChannelMask() & 0x74u) != 0)
        return false;
    return vertices <= kSpriteBatchMaxVertices && mesh.indexBuffer.size() >= 2 &&
           vertices * channels <= kSpriteBatchMaxVertexChannels && mesh.indexBuffer.size() < kSpriteBatchMaxIndexBytes;
}

// The nodes of one batch handed to the device in runs (GfxDevice::DynamicBatchSprites): a run
// holds up to kRunSprites sprites of at most kBatchSpriteMaxMeshes meshes (renderers of one
// sprite share the mesh, and sprites of one atlas often take turns), each mesh's arguments made
// once per run. A full run, or a sprite of one mesh more than the table holds, sends the run.
// A recording device reads the meshes' vertices and indices when it replays, after the nodes
// holding them may be gone: each mesh of the table is held from its slot's opening and handed
// back through the device after the run is sent (a recorded release follows the run it names).
// Only when the device can give the reference back is one taken.
class SpriteRunWriter
{
public:
    static const uint32_t kRunSprites = 256;
    SpriteRunWriter(GfxDevice& device, uint32_t outputMask)
        : m_Device(device), m_OutputMask(outputMask), m_Hold(GetGfxModuleHooks().releaseSharedMeshData != nullptr)
    {
    }
    // Inlined into the drawing's loop; the opening of a slot is out of line.
    // `mirror`: the sprite's kTransformMirrorX and kTransformMirrorY bits.
    __attribute__((always_inline)) void Add(const Matrix4x4f& matrix, const SharedMeshData& mesh, uint32_t mirror,
                                            uint32_t color)
    {
        uint32_t at = HashOf(mesh);
        while (m_TableKeys[at] != nullptr && m_TableKeys[at] != &mesh)
            at = (at + 1) & (kTableSize - 1);
        const uint32_t slot = m_TableKeys[at] != nullptr ? m_TableSlots[at] : Open(mesh, at);
        BatchSprite& s = m_Sprites[m_Count++];
        s.matrix = &matrix;
        s.mesh = slot;
        s.transformFlags = m_Flags[slot] | mirror;
        s.color = color;
        if (m_Count == kRunSprites)
            SendSprites();
    }
    // Sends what is left and hands the meshes back.
    void Flush()
    {
        SendSprites();
        if (m_Hold)
            for (uint32_t k = 0; k < m_MeshCount; ++k)
                m_Device.ReleaseSharedMeshData(m_Keys[k]);
        m_MeshCount = 0;
        for (const SharedMeshData*& key : m_TableKeys)
            key = nullptr;
    }

private:
    // The meshes of the table by address, open addressing over twice the table's size (an
    // empty place always ends a probe): a mesh has one slot, so the look-up gives the slot a scan
    // of the table would.
    static const uint32_t kTableSize = 2 * kBatchSpriteMaxMeshes;
    static uint32_t HashOf(const SharedMeshData& mesh)
    {
        return (uint32_t(reinterpret_cast<uintptr_t>(&mesh) >> 4) * 0x9E3779B1u) >> 28;
    }
    // A slot opened for the mesh at the empty place `at` (the run sent first when the table is
    // full, and the place found again in the emptied table).
    __attribute__((noinline)) uint32_t Open(const SharedMeshData& mesh, uint32_t at)
    {
        if (m_MeshCount == kBatchSpriteMaxMeshes)
        {
            Flush();
            at = HashOf(mesh);
        }
        const uint32_t slot = m_MeshCount++;
        m_TableKeys[at] = &mesh;
        m_TableSlots[at] = uint8_t(slot);
        // The reference changes the count only, never the data the records keep unchanged.
        m_Keys[slot] = const_cast<SharedMeshData*>(&mesh);
        if (m_Hold)
            m_Keys[slot]->AddRef();
        BatchSpriteMesh& m = m_Meshes[slot];
        MakeBatchVertexSource(mesh.vertexData, m.source, mesh.GetVertexCount());
        m.indices = mesh.GetIndices();
        m.firstVertex = 0;
        m.vertexCount = mesh.GetVertexCount();
        m.indexCount = uint32_t(mesh.indexBuffer.size() / 2);
        m_Flags[slot] = WriterFlags(m_OutputMask, mesh.vertexData.GetChannelMask(), false, false);
        return slot;
    }
    void SendSprites()
    {
        if (m_Count != 0)
            m_Device.DynamicBatchSprites(m_Meshes, m_MeshCount, m_Sprites, m_Count);
        m_Count = 0;
    }
    GfxDevice& m_Device;
    uint32_t m_OutputMask;
    bool m_Hold;
    uint32_t m_MeshCount = 0;
    uint32_t m_Count = 0;
    const SharedMeshData* m_TableKeys[kTableSize] = {};
    uint8_t m_TableSlots[kTableSize];
    SharedMeshData* m_Keys[kBatchSpriteMaxMeshes];
    uint32_t m_Flags[kBatchSpriteMaxMeshes];
    BatchSpriteMesh m_Meshes[kBatchSpriteMaxMeshes];
    BatchSprite m_Sprites[kRunSprites];
};

bool NodeBatchable(const RenderNode& node)
{
    const SpriteRenderNodeRecord* rec = Record(node);
    return rec != nullptr && rec->meshData != nullptr;
}

// ---- node building

// `count` users dropped at once: the one that takes the count to zero frees the meshes.
void DropSharedUsers(SpriteSharedMeshReferences& shared, uint32_t count)
{
    if (count == 0 || shared.users.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    if (shared.meshData != nullptr)
        shared.meshData->Release();
    if (shared.deviceMesh != nullptr)
        shared.deviceMesh->Release();
    shared.meshData = nullptr;
    shared.deviceMesh = nullptr;
}

void DropSharedUser(SpriteSharedMeshReferences& shared)
{
    DropSharedUsers(shared, 1);
}

// The users a run of released records drops, summed per shared reference over the last few
// seen (records of one pass take turns among a few meshes) and dropped once per reference.
struct PendingSharedDrops
{
    SpriteSharedMeshReferences* items[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t counts[4] = {0, 0, 0, 0};
    uint32_t next = 0;
    void Add(SpriteSharedMeshReferences* shared)
    {
        // Four compares without a loop: the records take turns among the few.
        const uint32_t k = items[0] == shared ? 0 : items[1] == shared ? 1 : items[2] == shared ? 2 : 3;
        if (items[k] == shared)
        {
            ++counts[k];
            return;
        }
        if (items[next] != nullptr)
            DropSharedUsers(*items[next], counts[next]);
        items[next] = shared;
        counts[next] = 1;
        next = (next + 1) & 3;
    }
    ~PendingSharedDrops()
    {
        for (uint32_t k = 0; k < 4; ++k)
            if (items[k] != nullptr)
                DropSharedUsers(*items[k], counts[k]);
    }
};

void ReleaseRecordReferences(SpriteRenderNodeRecord& rec)
{
    if (rec.shared != nullptr)
    {
        SpriteSharedMeshReferences* shared = rec.shared;
        rec.shared = nullptr;
        rec.meshData = nullptr;
        rec.deviceMesh = nullptr;
        DropSharedUser(*shared);
        return;
    }
    if (rec.meshData != nullptr)
        rec.meshData->Release();
    if (rec.deviceMesh != nullptr)
        rec.deviceMesh->Release();
    rec.meshData = nullptr;
    rec.deviceMesh = nullptr;
}

bool PrivateDataUsable(const SpriteRenderData* rd)
{
    const SharedMeshData* mesh = rd != nullptr ? rd->GetMeshDataPtr() : nullptr;
    return mesh != nullptr && mesh->subMeshes.size() == 1 && mesh->indexBuffer.size() >= 2;
}

// The last few objects of a kind seen in one builder pass.
template <typename T>
struct RecentSet
{
    const T* items[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t next = 0;
    bool Contains(const T* p) const { return items[0] == p || items[1] == p || items[2] == p || items[3] == p; }
    void Add(const T* p)
    {
        items[next] = p;
        next = (next + 1) & 3;
    }
};

// The shared references of the last few meshes a builder pass drew: the users a pass adds are
// counted without atomic operations (no record is visible to another thread before the pass
// ends); the pass's own user is dropped when a mesh leaves the set or the pass ends.
struct RecentSharedReferences
{
    SpriteSharedMeshReferences* items[4] = {nullptr, nullptr, nullptr, nullptr};
    // The simple-mode sprite whose render data last gave each item (null for none): a sprite
    // found here was ready in this pass and its mesh found complete, so its later renderers take
    // the reference without asking again (the pass holds the sprites' data unchanged).
    const Sprite* sprites[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t next = 0;
    SpriteSharedMeshReferences* FindSprite(const Sprite* sprite) const
    {
        const uint32_t k = sprites[0] == sprite ? 0 : sprites[1] == sprite ? 1 : sprites[2] == sprite ? 2 : 3;
        return sprites[k] == sprite ? items[k] : nullptr;
    }
    void NoteSprite(const SpriteSharedMeshReferences* shared, const Sprite* sprite)
    {
        for (uint32_t k = 0; k < 4; ++k)
            if (items[k] == shared)
                sprites[k] = sprite;
    }
    SpriteSharedMeshReferences* Find(const SharedMeshData* mesh, const SpriteDeviceMesh* deviceMesh) const
    {
        for (SpriteSharedMeshReferences* item : items)
            if (item != nullptr && item->meshData == mesh && item->deviceMesh == deviceMesh)
                return item;
        return nullptr;
    }
    // `mesh` brings the reference it was acquired with.
    SpriteSharedMeshReferences* Add(LinearPageAllocator& allocator, SharedMeshData* mesh, SpriteDeviceMesh* deviceMesh)
    {
        void* memory = allocator.Allocate(sizeof(SpriteSharedMeshReferences));
        if (memory == nullptr)
            return nullptr;
        SpriteSharedMeshReferences* shared = new (memory) SpriteSharedMeshReferences;
        shared->meshData = mesh;
        shared->deviceMesh = deviceMesh;
        if (deviceMesh != nullptr)
            deviceMesh->AddRef();
        shared->users.store(1, std::memory_order_relaxed);
        if (items[next] != nullptr)
            DropSharedUser(*items[next]);
        items[next] = shared;
        sprites[next] = nullptr;
        next = (next + 1) & 3;
        return shared;
    }
    static void AddUser(SpriteSharedMeshReferences& shared)
    {
        shared.users.store(shared.users.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    ~RecentSharedReferences()
    {
        for (SpriteSharedMeshReferences* item : items)
            if (item != nullptr)
                DropSharedUser(*item);
    }
};

// A renderer a few places ahead is brought into the cache while the current one is flattened:
// renderers are separate heap objects and their first touch would otherwise stall each node.
// Always inlined: a function holding only prefetches counts as free of effects and its calls
// are removed.
__attribute__((always_inline)) inline void PrefetchRenderer(const BaseRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    const char* data = reinterpret_cast<const char*>(&renderer->GetRendererData());
    const char* info = reinterpret_cast<const char*>(&renderer->GetTransformInfo());
    for (size_t offset = 0; offset < sizeof(BaseRendererData); offset += 64)
        __builtin_prefetch(data + offset);
    __builtin_prefetch(data + sizeof(BaseRendererData) - 1);
    for (size_t offset = 0; offset < sizeof(TransformInfo); offset += 64)
        __builtin_prefetch(info + offset);
}

const uint32_t kRendererPrefetchDistance = 4;
// Records a node builder cuts from one allocation: 3 KiB, inside the allocator's pages.
const uint32_t kRecordBlock = 64;

void BuildNodes(RendererCullContext& context, bool readOnly)
{
    namespace d = spriterendererdrawing_detail;
    EnsureNames();
    // Renderers of one sprite often follow each other: a sprite prepared (or found ready) and a
    // mesh found complete in this pass are not asked again.
    RecentSet<Sprite> readySprites, unreadySprites;
    RecentSet<SharedMeshData> completeMeshes;
    RecentSharedReferences sharedReferences;
    SpriteRenderNodeRecord* records = nullptr;
    uint32_t recordsLeft = 0;
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        if (k + kRendererPrefetchDistance < context.visibleCount)
            PrefetchRenderer(context.sceneNodes[context.visibleIndices[k + kRendererPrefetchDistance]].renderer);
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        BaseRenderer* renderer = sceneNode.renderer;
        if (renderer == nullptr || renderer->GetRendererType() != kRendererSprite)
            break;
        if ((sceneNode.flags & kSceneNodeNoDeferredFlattenBit) != 0)
            continue;
        SpriteRendererDrawState* state = g_Hooks.getDrawState != nullptr ? g_Hooks.getDrawState(*renderer) : nullptr;
        if (state == nullptr || state->sprite == nullptr)
            continue;
        Sprite& sprite = *state->sprite;
        const bool simple = state->drawMode == kSpriteDrawModeSimple || state->privateRenderData == nullptr;
        SpriteSharedMeshReferences* shared = simple ? sharedReferences.FindSprite(&sprite) : nullptr;
        const bool known = shared != nullptr;
        SharedMeshData* mesh = shared != nullptr ? shared->meshData : nullptr;
        SpriteDeviceMesh* deviceMesh = shared != nullptr ? shared->deviceMesh : nullptr;
        if (shared == nullptr)
        {
            if (!readOnly)
            {
                if (simple)
                {
                    if (unreadySprites.Contains(&sprite))
                        continue;
                    if (!readySprites.Contains(&sprite))
                    {
                        if (!sprite.PrepareRenderData())
                        {
                            unreadySprites.Add(&sprite);
                            continue;
                        }
                        readySprites.Add(&sprite);
                    }
                }
                else
                {
                    // The sliced or tiled mesh job may still be writing the data: drawn once it is
                    // done.
                    if (state->geometryJobPending)
                    {
                        context.AddVisible();
                        continue;
                    }
                    state->privateRenderData->UploadDeviceMesh();
                }
            }
            else
            {
                bool ready;
                if (simple)
                {
                    ready = readySprites.Contains(&sprite);
                    if (!ready && !unreadySprites.Contains(&sprite))
                    {
                        ready = sprite.IsRenderDataCurrent();
                        if (ready)
                            readySprites.Add(&sprite);
                        else
                            unreadySprites.Add(&sprite);
                    }
                }
                else
                {
                    const SpriteRenderData& rd = *state->privateRenderData;
                    ready = rd.GetDeviceMesh() != nullptr && !rd.IsGeometryStale() && !rd.IsDeviceMeshStale() &&
                            !state->geometryJobPending;
                }
                if (!ready)
                {
                    context.AddVisible();
                    continue;
                }
            }
            const SpriteRenderData& rd = !simple && PrivateDataUsable(state->privateRenderData)
                                             ? *state->privateRenderData
                                             : sprite.GetRenderData();
            // A mesh this pass already holds is not counted again per node.
            deviceMesh = rd.GetDeviceMesh();
            shared = sharedReferences.Find(rd.GetMeshDataPtr(), deviceMesh);
            mesh = shared != nullptr ? shared->meshData : rd.AcquireMeshData();
            if (mesh == nullptr)
                continue;
            if (shared == nullptr && !completeMeshes.Contains(mesh) && !IsSpriteMeshComplete(*mesh))
            {
                const bool noVertices =
                    mesh->GetVertexCount() == 0 && mesh->subMeshes.size() == 1 && mesh->indexBuffer.size() >= 2;
                mesh->Release();
                if (!noVertices)
                    WriteLogEntry(d::kIncompleteMessage, 0, __FILE__, __LINE__, kLogModeWarning, 0);
                continue;
            }
            completeMeshes.Add(mesh);
        }
        RenderNode& node = context.nodes[context.nodeIndex];
        // FlattenTransformInfo's fields written here, without its call (the node's renderer and
        // instance id are set there once).
        FlattenNodeFields(*renderer, node, 0.0f);
        if (context.flattenLighting)
            BaseRenderer::FlattenLightingInfo(*renderer, renderer->GetTransformInfo(), context.lighting, node);
        const bool flattened = readOnly ? BaseRenderer::FlattenLoadedMaterials(*renderer, *context.allocator, node)
                                        : BaseRenderer::FlattenMaterials(*renderer, *context.allocator, node);
        if (!flattened)
        {
            if (shared == nullptr)
                mesh->Release();
            BaseRenderer::ReleaseRenderNode(node);
            context.AddVisible();
            continue;
        }
        if (shared == nullptr)
        {
            shared = sharedReferences.Add(*context.allocator, mesh, deviceMesh);
            if (shared == nullptr)
            {
                mesh->Release();
                BaseRenderer::ReleaseRenderNode(node);
                context.AddVisible();
                continue;
            }
        }
        RecentSharedReferences::AddUser(*shared);
        if (simple && !known)
            sharedReferences.NoteSprite(shared, &sprite);
        node.meshID = state->spriteID != 0 ? state->spriteID : sprite.GetSpriteID();
        // The records of a pass are cut from packed blocks, one allocation per block.
        if (recordsLeft == 0)
        {
            const uint32_t wanted = std::min(kRecordBlock, context.visibleCount - k);
            records = static_cast<SpriteRenderNodeRecord*>(
                context.allocator->Allocate(sizeof(SpriteRenderNodeRecord) * size_t(wanted)));
            recordsLeft = records != nullptr ? wanted : 0;
        }
        if (recordsLeft == 0)
        {
            DropSharedUser(*shared);
            node.customData = nullptr;
            node.cleanupCustomData = nullptr;
            BaseRenderer::ReleaseRenderNode(node);
            context.AddVisible();
            continue;
        }
        SpriteRenderNodeRecord* rec = new (records++) SpriteRenderNodeRecord;
        --recordsLeft;
        rec->deviceMesh = deviceMesh;
        rec->meshData = mesh;
        rec->shared = shared;
        rec->color = state->color;
        rec->flipX = state->flipX ? 1 : 0;
        rec->flipY = state->flipY ? 1 : 0;
        rec->maskInteraction = state->maskInteraction;
        // Sprites are not lit by probes: the renderer's own node (AddAsRenderNode) clears the
        // probe usage, and so does the pass's.
        BaseRenderer::ClearNodeProbeData(node);
        node.batchMode = 1;
        SpriteRendererDrawing::SetNodeCallbacks(node, rec);
        ++context.nodeIndex;
    }
}

bool InstancedDrawData(const RenderNode& node, uint32_t channelMask, InstancedNodeDraw& out)
{
    const SpriteRenderNodeRecord* rec = Record(node);
    if (rec == nullptr || rec->meshData == nullptr)
        return false;
    SpriteDrawBuffers buffers;
    buffers.streams = out.streams;
    if (!SpriteRenderData::GetDrawBuffers(rec->meshData, rec->deviceMesh, channelMask, buffers, out.range))
        return false;
    out.indexBuffer = buffers.indexBuffer;
    out.streamCount = buffers.streamCount;
    out.vertexDeclaration = buffers.vertexDeclaration;
    return true;
}
// The instance arrays' flip signs and renderer colour (linearised in linear colour space, as the
// vertex colours of the batched path are).
void InstancedSpriteValues(const RenderNode& node, float flip[4], float color[4])
{
    const SpriteRenderNodeRecord* rec = Record(node);
    if (rec == nullptr)
        return;
    flip[0] = rec->flipX != 0 ? -1.0f : 1.0f;
    flip[1] = rec->flipY != 0 ? -1.0f : 1.0f;
    const bool linear = GetActiveColorSpace() == 1;
    color[0] = linear ? ShaderSheetGammaToLinear(rec->color.r) : rec->color.r;
    color[1] = linear ? ShaderSheetGammaToLinear(rec->color.g) : rec->color.g;
    color[2] = linear ? ShaderSheetGammaToLinear(rec->color.b) : rec->color.b;
    color[3] = rec->color.a;
}
} // namespace spriterendererdrawing_detail

void SetSpriteRendererHooks(const SpriteRendererHooks& hooks)
{
    spriterendererdrawing_detail::g_Hooks = hooks;
}

const SpriteRendererHooks& GetSpriteRendererHooks()
{
    return spriterendererdrawing_detail::g_Hooks;
}

SpriteDrawCounters& GetSpriteDrawCounters()
{
    return spriterendererdrawing_detail::g_Counters;
}

bool IsSpriteMeshComplete(const SharedMeshData& mesh)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    const size_t bytes = mesh.indexBuffer.size();
    if (mesh.subMeshes.size() != 1 || bytes < 2 || vertexCount == 0)
        return false;
    const SubMesh& sm = mesh.subMeshes[0];
    if (uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2 > bytes)
        return false;
    const uint16_t* indices = mesh.GetIndices();
    const size_t count = bytes / 2;
    for (size_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount)
            return false;
    const VertexData& vd = mesh.vertexData;
    const ChannelInfo& pos = vd.GetChannel(kShaderChannelVertex);
    const ChannelInfo& uv = vd.GetChannel(kShaderChannelTexCoord0);
    if (pos.format != kChannelFormatFloat || pos.dimension < 3 || uv.format != kChannelFormatFloat || uv.dimension != 2)
        return false;
    // Every stream the channels use must hold all the vertices.
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = vd.GetStream(s);
        if (stream.channelMask != 0 && uint64_t(stream.offset) + uint64_t(stream.stride) * vertexCount > vd.GetDataSize())
            return false;
    }
    return vd.GetDataPtr() != nullptr;
}

void SpriteRendererDrawing::RegisterRenderCallbacks()
{
    RegisterRendererTypeCallbacks(kRendererSprite, &SpriteRendererDrawing::BuildRenderNodes,
                                  &SpriteRendererDrawing::BuildRenderNodesReadOnly, nullptr, nullptr);
    RegisterRenderNodeRunCleanup(&SpriteRendererDrawing::ReleaseNode, &SpriteRendererDrawing::ReleaseNodes);
}

void SpriteRendererDrawing::UnregisterRenderCallbacks()
{
    RegisterRendererTypeCallbacks(kRendererSprite, nullptr, nullptr, nullptr, nullptr);
    RegisterRenderNodeRunCleanup(&SpriteRendererDrawing::ReleaseNode, nullptr);
}

void SpriteRendererDrawing::BuildRenderNodes(RendererCullContext& context, void*)
{
    spriterendererdrawing_detail::BuildNodes(context, false);
}

void SpriteRendererDrawing::BuildRenderNodesReadOnly(RendererCullContext& context, void*)
{
    spriterendererdrawing_detail::BuildNodes(context, true);
}

void SpriteRendererDrawing::SetNodeCallbacks(RenderNode& node, SpriteRenderNodeRecord* record)
{
    node.customData = record;
    node.drawSingle = &SpriteRendererDrawing::DrawNode;
    node.drawSingleAlone = &SpriteRendererDrawing::DrawNode;
    node.drawBatch = &SpriteRendererDrawing::DrawNodes;
    node.cleanupCustomData = &SpriteRendererDrawing::ReleaseNode;
}

void SpriteRendererDrawing::ReleaseNode(RenderNode& node)
{
    SpriteRenderNodeRecord* rec = static_cast<SpriteRenderNodeRecord*>(node.customData);
    if (rec != nullptr)
        spriterendererdrawing_detail::ReleaseRecordReferences(*rec);
    node.customData = nullptr;
}

void SpriteRendererDrawing::ReleaseNodes(RenderNode* nodes, uint32_t count)
{
    namespace d = spriterendererdrawing_detail;
    if (nodes == nullptr)
        return;
    d::PendingSharedDrops pending;
    for (uint32_t k = 0; k < count; ++k)
    {
        RenderNode& node = nodes[k];
        if (node.cleanupCustomData != &SpriteRendererDrawing::ReleaseNode)
            continue;
        SpriteRenderNodeRecord* rec = static_cast<SpriteRenderNodeRecord*>(node.customData);
        node.customData = nullptr;
        // Nothing is left for the node's own cleanup, which the queue's release then skips.
        node.cleanupCustomData = nullptr;
        if (rec == nullptr)
            continue;
        // The record is reached through the node alone (cleared above), so its pointers are
        // left as they are.
        if (rec->shared != nullptr)
            pending.Add(rec->shared);
        else
            d::ReleaseRecordReferences(*rec);
    }
}

void SpriteRendererDrawing::DrawNode(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr)
        return;
    spriterendererdrawing_detail::DrawRecordAlone(*ctx.device, node, ctx.channelMask);
}

void SpriteRendererDrawing::DrawNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    namespace d = spriterendererdrawing_detail;
    d::g_Counters = SpriteDrawCounters();
    d::EnsureNames();
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr || nodes == nullptr || indices == nullptr || count == 0)
        return;
    GfxDevice& device = *ctx.device;
    // 1. Instanced passes draw the device meshes; colour and flip come from the instance arrays.
    if (ctx.instancing != nullptr && ctx.instancing->IsInstanced())
    {
        const uint32_t before = GetMeshDrawCounters().instancedDraws;
        // The stencil of the mask interaction is set per run of nodes sharing it, as the other
        // paths do: without it sprites inside a mask would draw unmasked.
        uint32_t runStart = 0;
        while (runStart < count)
        {
            const SpriteRenderNodeRecord* first = d::Record(nodes[indices[runStart]]);
            const uint32_t interaction = first != nullptr ? first->maskInteraction : 0u;
            uint32_t runEnd = runStart + 1;
            while (runEnd < count)
            {
                const SpriteRenderNodeRecord* next = d::Record(nodes[indices[runEnd]]);
                if ((next != nullptr ? next->maskInteraction : 0u) != interaction)
                    break;
                ++runEnd;
            }
            if (d::g_Hooks.applyMaskInteraction != nullptr)
                d::g_Hooks.applyMaskInteraction(device, interaction);
            DrawInstancedNodes(*ctx.instancing, nodes, indices + runStart, runEnd - runStart, ctx, &d::InstancedDrawData,
                               &d::InstancedSpriteValues);
            runStart = runEnd;
        }
        d::g_Counters.instancedDraws = GetMeshDrawCounters().instancedDraws - before;
        return;
    }
    // 2. Colour and flip are baked into the vertices: neutral values for the shader.
    if (ShaderPropertySheet* own = nodes[indices[0]].rendererData.customProperties)
        device.SetShaderPropertiesShared(own);
    if (d::g_RendererColorName >= 0)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetVector(d::g_RendererColorName, Vector4f(1, 1, 1, 1));
        sheet.SetVector(d::g_FlipName, Vector4f(1, 1, 0, 0));
        device.SetShaderPropertiesCopied(sheet);
    }
    const uint32_t passChannels = ctx.channelMask;
    d::OutputLayout layout;
    d::BuildOutputLayout(passChannels, layout);
    const bool linear = GetActiveColorSpace() == 1;
    d::PackedColorCache colors;
    const uint32_t passChannelCount = d::ChannelCount(passChannels);
    uint32_t i = 0;
    while (i < count)
    {
        const RenderNode& first = nodes[indices[i]];
        const SpriteRenderNodeRecord* rec = d::Record(first);
        if (!d::NodeBatchable(first))
        {
            ++d::g_Counters.skippedNodes;
            ++i;
            continue;
        }
        const SharedMeshData& firstMesh = *rec->meshData;
        if (ctx.dynamicBatching && d::CanStartBatch(firstMesh, passChannelCount))
        {
            const uint32_t subset = firstMesh.vertexData.GetChannelMask() & passChannels;
            uint32_t vertices = firstMesh.GetVertexCount();
            uint32_t indexTotal = uint32_t(firstMesh.indexBuffer.size() / 2);
            uint32_t j = i + 1;
            // A node of a mesh checked in this scan gets that mesh's answers (the records hold
            // their meshes unchanged for the draw).
            d::RecentSet<SharedMeshData> checked;
            checked.Add(&firstMesh);
            for (; j < count; ++j)
            {
                const RenderNode& next = nodes[indices[j]];
                if (!d::NodeBatchable(next))
                    break;
                const SpriteRenderNodeRecord* nr = d::Record(next);
                const SharedMeshData& m = *nr->meshData;
                if (nr->maskInteraction != rec->maskInteraction)
                    break;
                if (!checked.Contains(&m))
                {
                    if (!d::CanStartBatch(m, passChannelCount) || (m.vertexData.GetChannelMask() & passChannels) != subset)
                        break;
                    checked.Add(&m);
                }
                const uint32_t v = m.GetVertexCount(), n = uint32_t(m.indexBuffer.size() / 2);
                if (vertices + v > kSpriteBatchMaxTotalVertices || indexTotal + n > kSpriteBatchMaxTotalIndices)
                    break;
                vertices += v;
                indexTotal += n;
            }
            if (d::g_Hooks.applyMaskInteraction != nullptr)
                d::g_Hooks.applyMaskInteraction(device, rec->maskInteraction);
            if (vertices != 0 && indexTotal != 0)
            {
                VertexDeclaration* decl = device.GetVertexDeclaration(layout.channels);
                if (device.BeginDynamicBatching(layout.mask, layout.mask, layout.stride, decl, int(vertices),
                                                int(indexTotal), kPrimitiveTriangles))
                {
                    // The records hold their meshes unchanged for the draw, so a mesh's source
                    // is made once per run: the nodes go to the device in runs of sprites with
                    // their matrices, one call per run instead of one per node.
                    d::SpriteRunWriter run(device, layout.mask);
                    for (uint32_t k = i; k < j; ++k)
                    {
                        const RenderNode& n = nodes[indices[k]];
                        const SpriteRenderNodeRecord* r = d::Record(n);
                        // The copy span follows the batch's mask: colour is absent from sprite
                        // meshes, so only the first texture coordinate is copied.
                        const uint32_t mirror = (uint32_t(r->flipX != 0) * uint32_t(kTransformMirrorX)) |
                                                (uint32_t(r->flipY != 0) * uint32_t(kTransformMirrorY));
                        run.Add(n.worldMatrix, *r->meshData, mirror, colors.Get(r->color, linear));
                    }
                    run.Flush();
                    device.EndDynamicBatching(0);
                    ++d::g_Counters.dynamicBatches;
                }
            }
            i = j;
            continue;
        }
        device.SetWorldMatrixAndType(first.worldMatrix, int(first.transformType));
        d::DrawRecordAlone(device, first, passChannels);
        ++i;
    }
}
