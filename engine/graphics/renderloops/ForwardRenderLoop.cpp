#include "engine/graphics/renderloops/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RadixSort.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderloops/LegacyDeferred.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/renderloops/MotionVectors.h"
#include "engine/graphics/renderloops/RenderBatchKey.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"

namespace forwardrenderloop_detail
{
// The per-list loop: its objects, their light blocks and pass items.
struct ForwardLoop
{
    RenderLoopContext* context = nullptr;
    CullResults* results = nullptr;
    dynamic_array<RenderObject> objects = dynamic_array<RenderObject>(kMemTempJobAlloc);
    dynamic_array<uint8_t> lightBlocks = dynamic_array<uint8_t>(kMemTempJobAlloc);
    dynamic_array<int32_t> additionalLights = dynamic_array<int32_t>(kMemTempJobAlloc);
    dynamic_array<RenderPassItem> items = dynamic_array<RenderPassItem>(kMemTempJobAlloc);
    bool opaque = true;
    bool distanceClassKey = false;
    bool dynamicBatching = false;
    JobFence sortFence;
};

struct SortJobData
{
    ForwardLoop* loop;
};

void SortJob(void* userData)
{
    ForwardLoop& loop = *static_cast<SortJobData*>(userData)->loop;
    SortForwardPassItems(loop.items.data(), loop.items.size(), loop.objects.data(), loop.opaque, loop.distanceClassKey);
}

// Projector nodes of the queue (custom nodes after the written ones) with their queues.
struct ProjectorCall
{
    uint32_t node;
    int32_t queue;
};

void CollectProjectorNodes(RenderNodeQueue& queue, dynamic_array<ProjectorCall>& out)
{
    out.clear();
    for (uint32_t i = queue.GetWrittenNodeCount(); i < queue.GetNodeCount(); ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        if (node.drawSingle == nullptr || node.customData == nullptr)
            continue;
        out.push_back(ProjectorCall{i, static_cast<const ProjectorRenderData*>(node.customData)->renderQueue});
    }
    std::stable_sort(out.begin(), out.end(), [](const ProjectorCall& a, const ProjectorCall& b) { return a.queue < b.queue; });
}

void CallProjector(RenderNodeQueue& queue, const ProjectorCall& call, GfxDevice& device)
{
    const RenderNode& node = queue.GetNode(call.node);
    node.drawSingle(node, &device);
}

bool MaterialDisablesPass(const SharedMaterialData* material, int32_t passType)
{
    if (material == nullptr || passType < 0 || passType >= kPassLightModeCount)
        return false;
    const ShaderTagID tag = gLightModeTagIDs[passType];
    for (ShaderTagID id : material->disabledShaderPasses)
        if (id == tag)
            return true;
    return false;
}

// Draws one item without a batcher: the pass, then the node's own draw callback.
bool ApplyItemPass(const RenderObject& object, ShaderKit::Pass& pass, int32_t passIndex)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (object.material == nullptr || state == nullptr)
        return false;
    return SharedMaterialData::ApplyPass(*object.material, *state, object.shader, pass, passIndex) != -1;
}

void DrawItemDirect(RenderNodeQueue& queue, const RenderObject& object, GfxDevice& device)
{
    const RenderNode& node = queue.GetNode(object.nodeIndex);
    device.SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
    if (node.drawSingle != nullptr)
        node.drawSingle(node, &device);
}

thread_local ForwardLoopCounters g_Counters;

// The state an item was set up with; the next item skips its own set-up when it matches.
struct ItemState
{
    bool valid = false;
    bool applied = false; // the pass could be applied (else the items under it are dropped)
    bool additive = false;
    const SharedMaterialData* material = nullptr;
    const ShaderKit::Pass* pass = nullptr;
    uint32_t state = 0;
    uint32_t lightmaps = 0;
    const uint8_t* block = nullptr;
};

// The batch key's state word of an object: sub-shader, mirrored, LOD fade (non-zero, negative),
// shadowed.
uint32_t ObjectStateWord(const RenderObject& object, const RenderNode& node, bool shadowed)
{
    uint32_t word = uint32_t(object.subShaderIndex) & kRenderBatchKeyIndexMask;
    if ((node.transformType & 4u) != 0)
        word |= kRenderBatchKeyMirroredBit;
    if (node.lodFade != 0.0f)
        word |= kRenderBatchKeyScaleSetBit;
    if (node.lodFade < 0.0f)
        word |= kRenderBatchKeyScaleNegativeBit;
    if (shadowed)
        word |= kRenderBatchKeyBit18;
    return word;
}

void DrawJobRange(ForwardLoop& loop, uint32_t begin, uint32_t end, int32_t& currentQueue, size_t& nextProjector,
                  const dynamic_array<ProjectorCall>& projectors, bool lastJob, int32_t endQueue)
{
    GfxDevice& device = *CurrentShaderDevice();
    RenderNodeQueue& queue = *loop.context->queue;
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    GlobalShaderState* state = GlobalShaderState::Get();
    void* batcher = nullptr;
    if (hooks.openBatcher != nullptr && state != nullptr)
        batcher = hooks.openBatcher(*state, queue, loop.dynamicBatching, true);
    const bool skipEvents = loop.context->skipRenderEvents;
    void* shadows = loop.context->shadows;
    const bool shadowHooks = shadows != nullptr && hooks.setupLightShadow != nullptr;
    ItemState previous;
    for (uint32_t i = begin; i < end; ++i)
    {
        const RenderPassItem& item = loop.items[i];
        const RenderObject& object = loop.objects[item.objectIndex];
        if (object.renderQueue > currentQueue)
        {
            if (batcher != nullptr && hooks.flush != nullptr)
                hooks.flush(batcher);
            while (!skipEvents && nextProjector < projectors.size() && projectors[nextProjector].queue <= object.renderQueue)
            {
                CallProjector(queue, projectors[nextProjector++], device);
                previous.valid = false; // a projector applies passes of its own
            }
            currentQueue = object.renderQueue;
        }
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const int32_t type = item.PassType();
        const uint8_t* block = loop.lightBlocks.data() + size_t(item.objectIndex) * kForwardLightBlockSize;
        const int32_t passIndex = int32_t(item.flags & kPassItemIndexMask);
        const bool additive = type == kPassLightModeForwardAdd;
        const bool shadowed = shadows != nullptr && (node.rendererData.flags & kRendererReceiveShadowsBit) != 0;
        uint32_t objectFlags = node.batchMode;
        if ((item.flags & kPassItemLightmappedOrProbe) != 0)
            objectFlags &= ~2u;
        ++g_Counters.items;

        // Without a batcher each item applies its pass and draws its node.
        if (batcher == nullptr || hooks.setupPass == nullptr)
        {
            if (state != nullptr)
            {
                if (type == kPassLightModeForwardBase && hooks.setForwardBaseLights != nullptr)
                    hooks.setForwardBaseLights(block, device, *state);
                else if ((type == kPassLightModeVertex || type == kPassLightModeVertexLM ||
                          type == kPassLightModeVertexLMRGBM) &&
                         hooks.setVertexLights != nullptr)
                    hooks.setVertexLights(block, device, *state);
                else if (type == kPassLightModeAlways && hooks.clearLightValues != nullptr)
                    hooks.clearLightValues(device, *state);
            }
            const int32_t lights = additive ? loop.additionalLights[item.objectIndex] : 1;
            for (int32_t l = 0; l < lights; ++l)
            {
                if (additive && state != nullptr && hooks.setForwardAddLight != nullptr)
                    hooks.setForwardAddLight(block, l, 1.0f, device, *state);
                ++g_Counters.setups;
                if (ApplyItemPass(object, *item.pass, passIndex))
                    DrawItemDirect(queue, object, device);
            }
            continue;
        }

        // Whether the item needs its own set-up: an additive item and the item after one always
        // do; otherwise a different material, pass, object state, lightmaps or lights, or a node
        // the pending batch cannot take.
        const uint32_t stateWord = ObjectStateWord(object, node, shadowed);
        const RenderBatchKey key{object.material, nullptr, item.pass, stateWord, object.lightmapIndices};
        const RenderBatchKey current{previous.material, nullptr, previous.pass, previous.state, previous.lightmaps};
        bool setup = !previous.valid || additive || previous.additive || CompareBatchKeys(key, current) != 0;
        if (!setup && block != previous.block)
            setup = hooks.lightBlocksEqual == nullptr || !hooks.lightBlocksEqual(block, previous.block);
        if (!setup)
            setup = hooks.canJoin == nullptr || !hooks.canJoin(batcher, object.nodeIndex, objectFlags);
        if (!setup)
        {
            // Joins the pending batch: only its changed per-object values.
            if (previous.applied)
            {
                if (hooks.setObjectValues != nullptr)
                    hooks.setObjectValues(batcher, object.nodeIndex, false);
                if (hooks.add != nullptr)
                    hooks.add(batcher, object.nodeIndex, object.subMeshIndex);
            }
            continue;
        }

        // Pending items were set up with their own object's lights: they are drawn before this
        // object's light values replace them on the device.
        if (hooks.flush != nullptr)
            hooks.flush(batcher);
        previous.valid = true;
        previous.additive = additive;
        previous.material = object.material;
        previous.pass = item.pass;
        previous.state = stateWord;
        previous.lightmaps = object.lightmapIndices;
        previous.block = block;
        previous.applied = false;
        if (hooks.setObjectValues != nullptr)
            hooks.setObjectValues(batcher, object.nodeIndex, true);
        if (object.material == nullptr)
            continue;
        if (additive)
        {
            const int32_t lights = loop.additionalLights[item.objectIndex];
            for (int32_t l = 0; l < lights; ++l)
            {
                if (state != nullptr && hooks.setForwardAddLight != nullptr)
                    hooks.setForwardAddLight(block, l, 1.0f, device, *state);
                // The light's own shadow map, when this render drew one for it.
                if (shadowHooks)
                {
                    const void* light = shadowed && hooks.blockLight != nullptr ? hooks.blockLight(block, l) : nullptr;
                    hooks.setupLightShadow(shadows, light);
                }
                ++g_Counters.setups;
                if (hooks.setupPass(batcher, node, *object.material, object.shader, *item.pass, passIndex, node.batchMode,
                                    true) &&
                    hooks.drawSingle != nullptr)
                    hooks.drawSingle(batcher, object.nodeIndex, object.subMeshIndex);
            }
            continue;
        }
        if (state != nullptr)
        {
            if (type == kPassLightModeForwardBase && hooks.setForwardBaseLights != nullptr)
                hooks.setForwardBaseLights(block, device, *state);
            else if ((type == kPassLightModeVertex || type == kPassLightModeVertexLM || type == kPassLightModeVertexLMRGBM) &&
                     hooks.setVertexLights != nullptr)
                hooks.setVertexLights(block, device, *state);
            else if (type == kPassLightModeAlways && hooks.clearLightValues != nullptr)
                hooks.clearLightValues(device, *state);
        }
        if (state != nullptr && hooks.setLightmapTextures != nullptr)
            hooks.setLightmapTextures(node, device, *state);
        if (type == kPassLightModeForwardBase && shadowHooks)
        {
            // The base pass reads its main light's shadows (an additive pass before it may have
            // bound another light's).
            const void* light = shadowed && hooks.blockLight != nullptr ? hooks.blockLight(block, -1) : nullptr;
            hooks.setupLightShadow(shadows, light);
        }
        ++g_Counters.setups;
        const bool noBatching = (item.flags & kPassItemMultiPass) != 0;
        previous.applied = hooks.setupPass(batcher, node, *object.material, object.shader, *item.pass, passIndex,
                                           objectFlags, noBatching);
        if (previous.applied && hooks.add != nullptr)
            hooks.add(batcher, object.nodeIndex, object.subMeshIndex);
    }
    if (batcher != nullptr)
    {
        if (hooks.flush != nullptr)
            hooks.flush(batcher);
        if (hooks.closeBatcher != nullptr)
            hooks.closeBatcher(batcher);
    }
    // Only the batcher path binds each light's shadow; the path without one keeps the main
    // light's, which later jobs and the transparent pass still rely on.
    if (shadowHooks && batcher != nullptr && hooks.setupPass != nullptr)
        hooks.setupLightShadow(shadows, nullptr);
    if (lastJob && !skipEvents)
        while (nextProjector < projectors.size() && projectors[nextProjector].queue < endQueue)
        {
            if (projectors[nextProjector].queue >= currentQueue)
                CallProjector(queue, projectors[nextProjector], device);
            ++nextProjector;
        }
}
} // namespace forwardrenderloop_detail

ForwardLoopCounters& GetForwardLoopCounters()
{
    return forwardrenderloop_detail::g_Counters;
}

RenderLoopContext::RenderLoopContext() : opaque(kMemTempJobAlloc), transparent(kMemTempJobAlloc)
{
    view.SetIdentity();
    projection.SetIdentity();
    worldToCamera.SetIdentity();
}

SortDistanceResult CalculateSortDistance(const RenderLoopContext& context, const Vector3f& p, float bias)
{
    const float* row = context.viewDepthRow;
    const float z = row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
    float sortDistance = 0.0f;
    switch (context.transparencySortMode)
    {
        case 2:
            sortDistance = z - bias;
            break;
        case 3:
            sortDistance = -(context.sortAxis.x * p.x + context.sortAxis.y * p.y + context.sortAxis.z * p.z + bias);
            break;
        default:
        {
            const Vector3f d(p.x - context.cameraPosition.x, p.y - context.cameraPosition.y, p.z - context.cameraPosition.z);
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (bias == 0.0f)
                sortDistance = -d2;
            else
            {
                const float s = std::sqrt(d2) + bias;
                const float sign = s > 0.0f ? 1.0f : (s < 0.0f ? -1.0f : 0.0f);
                sortDistance = -(s * s * sign);
            }
            break;
        }
    }
    return SortDistanceResult{sortDistance, -z};
}

bool UsesRGBMLightmaps(const GraphicsCaps& caps)
{
    // Capability 3 of the 0..7 scale is shader level 35.
    return GetGraphicsShaderLevel(caps.shaderCaps) >= 35 && caps.hasRGBMLightmaps;
}

float RealtimeShadowFade(const Vector4f& fadeParams, float distance)
{
    return 1.0f - std::clamp(distance * fadeParams.z + fadeParams.w, 0.0f, 1.0f);
}

bool IsPassAccepted(int32_t t, uint32_t passOptionFlags, uint32_t objectFlags, int32_t additionalLights,
                    bool softVegetation, bool rgbm)
{
    if ((passOptionFlags & 1u) != 0 && !softVegetation)
        return false;
    if ((objectFlags & kForwardObjectVertexLit) != 0)
    {
        const bool lightmapped = (objectFlags & kForwardObjectLightmapped) != 0;
        switch (t)
        {
            case kPassLightModeAlways:
                return true;
            case kPassLightModeVertex:
                return !lightmapped;
            case kPassLightModeVertexLM:
                return lightmapped && !rgbm;
            case kPassLightModeVertexLMRGBM:
                return lightmapped && rgbm;
            default:
                return false;
        }
    }
    if (t == kPassLightModeAlways || t == kPassLightModeForwardBase)
        return true;
    if (t == kPassLightModeForwardAdd)
        return additionalLights > 0;
    return false;
}

namespace forwardrenderloop_detail
{
inline bool Batched(const RenderObject& o)
{
    return o.staticBatchCount != 0;
}

// 1 a before b, -1 b before a, 0 undecided (the static-batching step).
int CompareStaticBatching(const RenderObject& a, const RenderObject& b)
{
    const bool ba = Batched(a), bb = Batched(b);
    if (ba && bb)
    {
        if (a.materialKey != b.materialKey)
            return a.materialKey < b.materialKey ? 1 : -1;
        if (a.meshID != b.meshID)
            return a.meshID < b.meshID ? 1 : -1;
        if (a.staticBatchFirst != b.staticBatchFirst)
            return a.staticBatchFirst < b.staticBatchFirst ? 1 : -1;
        return 0;
    }
    if (ba != bb)
        return ba ? 1 : -1;
    return 0;
}

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace forwardrenderloop_detail

bool ForwardOpaqueLess(const RenderObject* objects, bool distanceClassKey, const RenderPassItem& a,
                       const RenderPassItem& b)
{
    namespace d = forwardrenderloop_detail;
    const RenderObject& oa = objects[a.objectIndex];
    const RenderObject& ob = objects[b.objectIndex];
    if (oa.sortingKey != ob.sortingKey)
        return oa.sortingKey < ob.sortingKey;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    const bool fa = (a.flags & kPassItemFirstPass) != 0, fb = (b.flags & kPassItemFirstPass) != 0;
    if (fa != fb)
        return fa;
    const bool ba = d::Batched(oa), bb = d::Batched(ob);
    if (ba || bb)
        return d::CompareStaticBatching(oa, ob) > 0;
    if (distanceClassKey)
    {
        const uint32_t ca = d::FloatBits(oa.sortDistance) >> 24, cb = d::FloatBits(ob.sortDistance) >> 24;
        if (ca != cb)
            return ca < cb;
    }
    if (oa.lightmapIndices != ob.lightmapIndices)
        return oa.lightmapIndices < ob.lightmapIndices;
    if (oa.shaderID != ob.shaderID)
        return oa.shaderID < ob.shaderID;
    if (oa.materialKey != ob.materialKey)
        return oa.materialKey < ob.materialKey;
    const uint32_t pa = a.flags & kPassItemIndexMask, pb = b.flags & kPassItemIndexMask;
    if (pa != pb)
        return pa < pb;
    if (oa.meshKey != ob.meshKey)
        return oa.meshKey > ob.meshKey;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance > ob.sortDistance;
    if (oa.drawOrder != ob.drawOrder)
        return oa.drawOrder > ob.drawOrder;
    return a.objectIndex < b.objectIndex;
}

bool ForwardTransparentLess(const RenderObject* objects, const RenderPassItem& a, const RenderPassItem& b)
{
    namespace d = forwardrenderloop_detail;
    const RenderObject& oa = objects[a.objectIndex];
    const RenderObject& ob = objects[b.objectIndex];
    if (oa.sortingKey != ob.sortingKey)
        return oa.sortingKey < ob.sortingKey;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance < ob.sortDistance;
    if (!(oa.sortingGroup >= 0xFFFFF000u && ob.sortingGroup >= 0xFFFFF000u) && oa.sortingGroup != ob.sortingGroup)
        return oa.sortingGroup < ob.sortingGroup;
    if (oa.drawOrder != ob.drawOrder)
        return oa.drawOrder < ob.drawOrder;
    if (oa.nodeIndex == ob.nodeIndex && oa.materialKey != ob.materialKey && oa.materialSlot != ob.materialSlot)
        return oa.materialSlot < ob.materialSlot;
    const bool fa = (a.flags & kPassItemFirstPass) != 0, fb = (b.flags & kPassItemFirstPass) != 0;
    if (fa != fb)
        return fa;
    if (d::Batched(oa) || d::Batched(ob))
        return d::CompareStaticBatching(oa, ob) > 0;
    if (oa.lightmapIndices != ob.lightmapIndices)
        return oa.lightmapIndices < ob.lightmapIndices;
    if (oa.shaderID != ob.shaderID)
        return oa.shaderID < ob.shaderID;
    if (oa.materialKey != ob.materialKey)
        return oa.materialKey < ob.materialKey;
    const uint32_t pa = a.flags & kPassItemIndexMask, pb = b.flags & kPassItemIndexMask;
    if (pa != pb)
        return pa < pb;
    return a.objectIndex < b.objectIndex;
}

namespace forwardrenderloop_detail
{
// An item with the leading criteria of its order packed into two words; equal words fall back
// to the full comparison, so the order is exactly the comparison's.
struct KeyedItem
{
    uint64_t k[5];
    RenderPassItem item;
};

bool KeysLess(const KeyedItem& a, const KeyedItem& b, int& decided)
{
    for (int i = 0; i < 5; ++i)
        if (a.k[i] != b.k[i])
        {
            decided = 1;
            return a.k[i] < b.k[i];
        }
    decided = 0;
    return false;
}

inline uint32_t OrderedFloat(float f)
{
    const uint32_t u = FloatBits(f);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

inline uint64_t QueueBits(int16_t queue)
{
    return uint64_t(uint16_t(int32_t(queue) + 32768));
}

// Below this many items a comparison sort beats the radix passes' fixed cost.
const size_t kRadixSortMinimum = 256;

// Leaves in `order` the item indices sorted by their five key words (ascending, stable). The
// bits that differ between items are packed, most significant first, into as few words as
// they need (one for a typical frame), and only those are sorted, 11 bits a pass.
void RadixSortKeyed(const KeyedItem* keyed, uint32_t count, dynamic_array<uint32_t>& order)
{
    uint64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    for (uint32_t i = 1; i < count; ++i)
    {
        d0 |= keyed[i].k[0] ^ keyed[0].k[0];
        d1 |= keyed[i].k[1] ^ keyed[0].k[1];
        d2 |= keyed[i].k[2] ^ keyed[0].k[2];
        d3 |= keyed[i].k[3] ^ keyed[0].k[3];
        d4 |= keyed[i].k[4] ^ keyed[0].k[4];
    }
    const uint64_t differing[5] = {d0, d1, d2, d3, d4};
    // Each word's field: the span from its lowest to its highest differing bit.
    int low[5], width[5], total = 0;
    for (int w = 0; w < 5; ++w)
    {
        low[w] = 0;
        width[w] = 0;
        if (differing[w] == 0)
            continue;
        low[w] = __builtin_ctzll(differing[w]);
        width[w] = 64 - __builtin_clzll(differing[w]) - low[w];
        total += width[w];
    }
    const int packedWords = total == 0 ? 0 : (total + 63) / 64;
    // packed[c * count + i]: word c of item i's packed key, word 0 the most significant; the
    // bits fill from the least significant end of the last word.
    dynamic_array<uint64_t> packed(kMemTempJobAlloc);
    packed.resize_initialized(size_t(packedWords) * count, 0);
    for (uint32_t i = 0; i < count; ++i)
        for (int w = 0; w < 5; ++w)
        {
            if (width[w] == 0)
                continue;
            const uint64_t field = (keyed[i].k[w] >> low[w]) & (width[w] == 64 ? ~0ull : ((1ull << width[w]) - 1));
            // Shift the item's whole packed number left by the field's width, then or it in.
            for (int c = 0; c < packedWords; ++c)
            {
                uint64_t& word = packed[size_t(c) * count + i];
                const bool last = c + 1 == packedWords;
                const uint64_t next = last ? field : packed[size_t(c + 1) * count + i];
                if (width[w] == 64)
                    word = next;
                else
                    word = (word << width[w]) | (last ? field : next >> (64 - width[w]));
            }
        }
    // (packed word, item index) pairs, moved together so that every pass reads sequentially.
    struct Pair
    {
        uint64_t key;
        uint32_t index;
    };
    dynamic_array<Pair> pairs(kMemTempJobAlloc), otherPairs(kMemTempJobAlloc);
    pairs.resize_uninitialized(count);
    otherPairs.resize_uninitialized(count);
    Pair* from = pairs.data();
    Pair* to = otherPairs.data();
    for (uint32_t i = 0; i < count; ++i)
        from[i].index = i;
    for (int c = packedWords - 1; c >= 0; --c)
    {
        const int bits = c == 0 ? total - 64 * (packedWords - 1) : 64;
        const uint64_t* column = packed.data() + size_t(c) * count;
        for (uint32_t i = 0; i < count; ++i)
            from[i].key = column[from[i].index];
        Pair* sorted = RadixSortByKey(from, to, count, bits, [](const Pair& p) { return p.key; });
        to = sorted == from ? to : from;
        from = sorted;
    }
    order.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = from[i].index;
}
} // namespace forwardrenderloop_detail

void SortForwardPassItems(RenderPassItem* items, size_t count, const RenderObject* objects, bool opaque,
                          bool distanceClassKey)
{
    namespace d = forwardrenderloop_detail;
    dynamic_array<d::KeyedItem> keyed(kMemTempJobAlloc);
    keyed.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
    {
        const RenderPassItem& item = items[i];
        const RenderObject& o = objects[item.objectIndex];
        d::KeyedItem& k = keyed[i];
        k.item = item;
        const uint64_t notFirst = (item.flags & kPassItemFirstPass) != 0 ? 0 : 1;
        if (opaque)
        {
            const bool batched = d::Batched(o);
            uint64_t k0 = (uint64_t(o.sortingKey) << 32) | (d::QueueBits(o.renderQueue) << 16) | (notFirst << 15) |
                          (uint64_t(batched ? 0 : 1) << 14);
            if (batched)
            {
                k.k[0] = k0;
                k.k[1] = (uint64_t(o.materialKey) << 32) | uint64_t(uint32_t(o.meshID) ^ 0x80000000u);
                k.k[2] = uint64_t(o.staticBatchFirst) << 32;
                k.k[3] = 0;
                k.k[4] = 0;
                continue;
            }
            if (distanceClassKey)
                k0 |= uint64_t(d::FloatBits(o.sortDistance) >> 24) << 6;
            // Every later criterion of two non-batched objects, descending ones inverted.
            k.k[0] = k0;
            k.k[1] = (uint64_t(o.lightmapIndices) << 32) | uint64_t(uint32_t(o.shaderID) ^ 0x80000000u);
            k.k[2] = (uint64_t(o.materialKey) << 32) | (uint64_t(item.flags & kPassItemIndexMask) << 24);
            k.k[3] = (uint64_t(~o.meshKey) << 32) | uint64_t(~d::OrderedFloat(o.sortDistance));
            k.k[4] = (uint64_t(0xFFFFu - o.drawOrder) << 32) | uint64_t(item.objectIndex);
        }
        else
        {
            const uint32_t group = o.sortingGroup >= 0xFFFFF000u ? 0xFFFFF000u : o.sortingGroup;
            k.k[0] = (uint64_t(o.sortingKey) << 32) | (d::QueueBits(o.renderQueue) << 16);
            k.k[1] = (uint64_t(d::OrderedFloat(o.sortDistance)) << 32) | uint64_t(group);
            k.k[2] = uint64_t(o.drawOrder) << 48;
            k.k[3] = 0;
            k.k[4] = 0;
        }
    }
    const auto fullLess = [objects, opaque, distanceClassKey](const d::KeyedItem& a, const d::KeyedItem& b) {
        return opaque ? ForwardOpaqueLess(objects, distanceClassKey, a.item, b.item)
                      : ForwardTransparentLess(objects, a.item, b.item);
    };
    if (count < d::kRadixSortMinimum)
    {
        std::sort(keyed.begin(), keyed.end(), [&fullLess](const d::KeyedItem& a, const d::KeyedItem& b) {
            int decided;
            const bool less = d::KeysLess(a, b, decided);
            return decided != 0 ? less : fullLess(a, b);
        });
        for (size_t i = 0; i < count; ++i)
            items[i] = keyed[i].item;
        return;
    }
    // Larger lists: the keys sorted as plain integers (a stable radix sort of an index list over
    // the key bytes that differ), then each run of equal keys by the full comparison.
    dynamic_array<uint32_t> order(kMemTempJobAlloc);
    d::RadixSortKeyed(keyed.data(), uint32_t(count), order);
    size_t runStart = 0;
    for (size_t i = 1; i <= count; ++i)
    {
        if (i < count && std::memcmp(keyed[order[i]].k, keyed[order[runStart]].k, sizeof(keyed[0].k)) == 0)
            continue;
        if (i - runStart > 1)
            std::sort(order.begin() + runStart, order.begin() + i,
                      [&keyed, &fullLess](uint32_t a, uint32_t b) { return fullLess(keyed[a], keyed[b]); });
        runStart = i;
    }
    for (size_t i = 0; i < count; ++i)
        items[i] = keyed[order[i]].item;
}

uint32_t SplitForwardJobs(uint32_t n, uint32_t jobCount, uint32_t minimumPerJob, dynamic_array<uint32_t>& starts)
{
    jobCount = std::max(jobCount, 1u);
    const uint32_t k = std::max(minimumPerJob, n / jobCount + 1);
    starts.clear();
    uint32_t at = 0;
    do
    {
        starts.push_back(at);
        at = std::min(n, at + k);
    } while (at < n);
    starts.push_back(n);
    return uint32_t(starts.size() - 1);
}

void BuildRenderObjects(RenderLoopContext& context, CullResults& results, Shader* replacement, int32_t replacementTag)
{
    RenderNodeQueue& queue = *context.queue;
    const uint32_t count = queue.GetWrittenNodeCount();
    const SortingGroupRecord* groups = results.sharedScene != nullptr ? results.sharedScene->sortingGroups.data() : nullptr;
    const uint32_t groupCount = results.sharedScene != nullptr ? uint32_t(results.sharedScene->sortingGroups.size()) : 0;
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        if (node.renderer == nullptr || node.materials == nullptr)
            continue;
        // Cast-shadows mode 3: drawn only into shadow maps.
        if (((node.rendererData.flags & kRendererShadowCastingMask) >> kRendererShadowCastingShift) == 3)
            continue;
        // A node of a sorting group sorts by the group's key and position (an id past the
        // records is ignored).
        Vector3f centre = node.worldAABB.center;
        uint32_t sortingKey = node.rendererData.sortingKey;
        const uint32_t groupID = node.rendererData.sortingGroup >> 12;
        if (groupID != kNoSortingGroupID && groupID < groupCount)
        {
            sortingKey = groups[groupID].key;
            centre = groups[groupID].centre;
        }
        const SortDistanceResult distance = CalculateSortDistance(context, centre, node.sortDistanceBias);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            const RenderNodeMaterial& m = node.materials[slot];
            SharedMaterialData* material = m.sharedMaterialData;
            Shader* shader = replacement != nullptr ? replacement : (material != nullptr ? material->shader : nullptr);
            if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
                continue;
            ShaderKit::RuntimeShader& runtime = *shader->GetRuntimeShader();
            int16_t subShader = -1;
            int32_t shaderQueue = runtime.m_Queue;
            if (replacement != nullptr)
            {
                // The replacement's sub-shader whose tag value matches the slot shader's.
                int found = -1;
                Shader* own = material != nullptr ? material->shader : nullptr;
                const ShaderTagID wanted = own != nullptr && own->GetRuntimeShader() != nullptr
                                               ? own->GetRuntimeShader()->GetTag(replacementTag, true)
                                               : 0;
                for (int s = 0; s < runtime.GetSubShaderCount() && found < 0; ++s)
                {
                    ShaderKit::TagMap& tags = runtime.GetSubShader(s).m_Tags;
                    auto it = tags.find(replacementTag);
                    if (replacementTag == 0 || (it != tags.end() && it->second == wanted))
                        found = s;
                }
                if (found < 0)
                    continue;
                subShader = int16_t(found);
                shaderQueue = runtime.GetSubShaderQueue(found);
            }
            const int32_t renderQueue = m.customRenderQueue >= 0 ? m.customRenderQueue : shaderQueue;
            RenderObject object;
            object.shader = shader;
            object.material = material;
            const uint32_t stateKey = material != nullptr ? (material->stateHash & 0xFFF00000u) : 0;
            const uint32_t hash = (material != nullptr && (material->flags & kSharedMaterialInstancing) != 0)
                                      ? 0
                                      : uint32_t(node.propertySheetHash[0]) & 0xFFFFFu;
            object.materialKey = stateKey | hash;
            object.nodeIndex = n;
            object.renderQueue = int16_t(std::clamp(renderQueue, -32768, 32767));
            int32_t slotIndex = slot;
            if (node.rendererData.staticBatchSubMeshCount != 0)
                slotIndex = std::min<int32_t>(slot, node.rendererData.staticBatchSubMeshCount - 1);
            object.subMeshIndex = uint16_t(node.rendererData.staticBatchFirstSubMesh + slotIndex);
            object.subShaderIndex = subShader;
            object.materialSlot = uint16_t(slot);
            object.sortDistance = distance.sortDistance;
            object.viewDepth = distance.viewDepth;
            object.meshKey = (node.meshID << 16) | object.subMeshIndex;
            object.sortingKey = sortingKey;
            object.sortingGroup = node.rendererData.sortingGroup;
            object.lightmapIndices = uint32_t(node.rendererData.lightmapIndex) | (uint32_t(node.rendererData.dynamicLightmapIndex) << 16);
            object.meshID = int32_t(node.meshID);
            object.shaderID = shader->GetInstanceID();
            object.staticBatchCount = node.rendererData.staticBatchSubMeshCount;
            object.staticBatchFirst = node.rendererData.staticBatchFirstSubMesh;
            object.drawOrder = node.drawOrder;
            (renderQueue < kTransparentQueueStart ? context.opaque : context.transparent).push_back(object);
        }
    }
    (void)results;
}

void RunRenderLoopCameraEvent(Camera& camera, int32_t event, int32_t nativeEvent)
{
    camera.ExecuteCameraEvent(event);
    if (nativeEvent >= 0)
        camera.InvokeRenderCallbacks(nativeEvent);
}

void RunImageEffectsStep(Camera& camera, bool afterOpaque)
{
    RunRenderLoopCameraEvent(camera, afterOpaque ? 12 : 18, -1);
    // Also without effects: the final step copies a stack's intermediate texture to where the
    // stack's last camera draws.
    ImageFilters* filters = GetCameraImageFilters(camera);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (filters != nullptr && state != nullptr)
    {
        const bool any = !(afterOpaque ? filters->GetAfterOpaqueEffects() : filters->GetAfterEverythingEffects()).empty();
        RenderTexture* target =
            afterOpaque ? filters->RenderAfterOpaqueEffects(*state) : filters->RenderFinalEffects(*state);
        // The camera goes on drawing into the target the effects answered.
        camera.m_CurrentTarget = target != nullptr ? target->GetInstanceID() : 0;
        if (afterOpaque && any)
            camera.SetupRender(kRenderFlagSetupViewport);
    }
    RunRenderLoopCameraEvent(camera, afterOpaque ? 13 : 19, -1);
}

void RenderForwardObjects(RenderLoopContext& context, dynamic_array<RenderObject>& objects, CullResults& results,
                          bool opaque, bool noDynamicBatching, bool clearCameraFirst, int32_t setupFlags)
{
    namespace d = forwardrenderloop_detail;
    if (CurrentShaderDevice() == nullptr)
        return;
    GfxDevice& device = *CurrentShaderDevice();
    Camera& camera = *context.camera;
    d::ForwardLoop loop;
    loop.context = &context;
    loop.results = &results;
    loop.objects = objects;
    loop.opaque = opaque;
    loop.lightBlocks.resize_initialized(objects.size() * kForwardLightBlockSize, 0);
    loop.additionalLights.resize_initialized(objects.size(), 0);
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool vertexLitMode = results.renderPath == 0;
    const int32_t pixelLights = vertexLitMode || quality == nullptr ? 0 : quality->GetCurrent().pixelLightCount;
    const bool softVegetation = quality != nullptr && quality->GetCurrent().softVegetation;
    const bool rgbm = UsesRGBMLightmaps(GetGraphicsCaps());
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    RenderNodeQueue& queue = *context.queue;
    // The lighting snapshot's two light-probe flags: probes exist; and they are tetrahedralized.
    const LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    const bool probesExist = lightmaps != nullptr && lightmaps->HasLightProbes();
    const bool probeCells = probesExist && lightmaps->HasLightProbeTetrahedra();
    // The realtime shadows fade out where distance shadowmask takes over from them.
    const bool distanceShadowmask = lightmaps != nullptr && lightmaps->GetUseShadowmask() && quality != nullptr &&
                                    quality->GetCurrent().shadowmaskMode == 1 && hooks.shadowFadeParams != nullptr;
    Vector4f shadowFadeParams(0.0f, 0.0f, 0.0f, 1.0f);
    if (distanceShadowmask)
        shadowFadeParams = hooks.shadowFadeParams(camera, quality->GetCurrent().shadowProjection == 1,
                                                  std::min(quality->GetCurrent().shadowDistance, camera.GetFar()));
    const Vector3f cameraPosition = camera.GetPosition();

    for (uint32_t o = 0; o < loop.objects.size(); ++o)
    {
        RenderObject& object = loop.objects[o];
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        uint32_t objectFlags = 0;
        const bool hasStatic = node.rendererData.lightmapIndex < 0xFFFE;
        if (hasStatic)
            objectFlags |= kForwardObjectLightmapped;
        // Lit by light probes: no lightmap of either kind, and the renderer samples probes where
        // the probes have cells, or asks for them through bit 13 where probes exist.
        if (!hasStatic && node.rendererData.dynamicLightmapIndex >= 0xFFFE &&
            (((node.rendererData.flags & kRendererLightProbeMask) != 0 && probeCells) ||
             ((node.rendererData.flags & kRendererNoProbeInterpolationBit) != 0 && probesExist)))
            objectFlags |= kForwardObjectProbeLit;
        ShaderKit::RuntimeShader* runtime = object.shader->GetRuntimeShader();
        ShaderKit::SubShader* sub = nullptr;
        if (object.subShaderIndex >= 0 && object.subShaderIndex < runtime->GetSubShaderCount())
            sub = &runtime->GetSubShader(object.subShaderIndex);
        else if (!vertexLitMode)
        {
            sub = runtime->GetActiveSubShader();
            if (sub != nullptr)
                object.subShaderIndex = int16_t(runtime->m_ActiveSubShader);
        }
        if (sub == nullptr)
        {
            // The vertex-lit fallback: the sub-shader of the vertex render path.
            const int32_t fallback = runtime->m_RenderPathSubShader[0];
            if (fallback >= 0 && fallback < runtime->GetSubShaderCount())
            {
                sub = &runtime->GetSubShader(fallback);
                object.subShaderIndex = int16_t(fallback);
                objectFlags |= kForwardObjectVertexLit;
            }
        }
        if (sub == nullptr)
            continue;
        if ((objectFlags & kForwardObjectVertexLit) == 0)
        {
            if (!sub->m_ForwardBaseOnlyDirectional)
                objectFlags |= kForwardObjectSubShaderFlagA;
            if (sub->m_ForwardAddShadows)
                objectFlags |= kForwardObjectSubShaderFlagB;
        }
        uint8_t* block = loop.lightBlocks.data() + size_t(o) * kForwardLightBlockSize;
        float shadowFade = 0.0f;
        if (node.lightProbeProxyVolumeIndex >= 0)
            shadowFade = 1.0f;
        else if (distanceShadowmask)
            shadowFade = RealtimeShadowFade(shadowFadeParams, Magnitude(node.worldAABB.center - cameraPosition));
        if (hooks.buildForwardLightBlock != nullptr)
            loop.additionalLights[o] = hooks.buildForwardLightBlock(node, object.nodeIndex, results, objectFlags,
                                                                     pixelLights, shadowFade, block);
        int32_t accepted = 0;
        for (int p = 0; p < sub->GetPassCount() && accepted < 2; ++p)
        {
            ShaderKit::Pass* pass = sub->GetPass(p);
            if (pass != nullptr && IsPassAccepted(pass->m_State.m_LightMode, pass->m_OptionFlags, objectFlags,
                                                  loop.additionalLights[o], softVegetation, rgbm) &&
                !d::MaterialDisablesPass(object.material, pass->m_State.m_LightMode))
                ++accepted;
        }
        bool first = true;
        for (int p = 0; p < sub->GetPassCount(); ++p)
        {
            ShaderKit::Pass* pass = sub->GetPass(p);
            if (pass == nullptr || pass->m_Kind == ShaderKit::kPassGrab)
                continue;
            const int32_t type = pass->m_State.m_LightMode;
            if (!IsPassAccepted(type, pass->m_OptionFlags, objectFlags, loop.additionalLights[o], softVegetation, rgbm) ||
                d::MaterialDisablesPass(object.material, type))
                continue;
            RenderPassItem item;
            item.pass = pass;
            item.objectIndex = o;
            item.flags = uint32_t(p & 0xFF) | (uint32_t(type & 0xFF) << kPassItemTypeShift);
            if (first)
                item.flags |= kPassItemFirstPass;
            if (accepted >= 2)
                item.flags |= kPassItemMultiPass;
            if ((objectFlags & (kForwardObjectLightmapped | kForwardObjectProbeLit)) != 0)
                item.flags |= kPassItemLightmappedOrProbe;
            first = false;
            loop.items.push_back(item);
        }
    }

    // Sort on a worker, as the draw waits for it.
    const int32_t opaqueSortMode = camera.GetOpaqueSortMode();
    loop.distanceClassKey = opaqueSortMode == 1 || opaqueSortMode == 0;
    d::SortJobData sortData{&loop};
    ScheduleJob(loop.sortFence, &d::SortJob, &sortData);

    device.SetViewMatrix(context.view);
    if (clearCameraFirst)
        camera.ClearCamera(false);
    const CameraRenderingHooks& cameraHooks = GetCameraRenderingHooks();
    if (cameraHooks.applyFogAndAmbient != nullptr)
        cameraHooks.applyFogAndAmbient();
    RunRenderLoopCameraEvent(camera, opaque ? 10 : 16, opaque ? 1 : 0);
    // Dynamic batching as the build allows it, unless the caller asked for none.
    const BuildSettings* build = GetBuildSettingsPtr();
    loop.dynamicBatching = !noDynamicBatching && (build == nullptr || build->enableDynamicBatching);
    (void)setupFlags;

    SyncFence(loop.sortFence);
    dynamic_array<uint32_t> starts(kMemTempJobAlloc);
    const uint32_t jobs = SplitForwardJobs(uint32_t(loop.items.size()), uint32_t(std::max(1, device.GetRenderJobCount())),
                                           std::max<uint32_t>(kMinForwardItemsPerJob, uint32_t(device.GetMinRenderJobBatchSize())),
                                           starts);
    dynamic_array<d::ProjectorCall> projectors(kMemTempJobAlloc);
    d::CollectProjectorNodes(queue, projectors);
    int32_t currentQueue = opaque ? 0 : kTransparentQueueStart;
    const int32_t endQueue = opaque ? kTransparentQueueStart : 5000;
    size_t nextProjector = 0;
    while (nextProjector < projectors.size() && projectors[nextProjector].queue < currentQueue)
        ++nextProjector;
    for (uint32_t j = 0; j < jobs; ++j)
        d::DrawJobRange(loop, starts[j], starts[j + 1], currentQueue, nextProjector, projectors, j + 1 == jobs, endQueue);
    device.SetViewMatrix(context.view);
    RunRenderLoopCameraEvent(camera, opaque ? 11 : 17, opaque ? -1 : 2);
}

void RunRenderLoop(Camera& camera, int32_t renderingPath, CullResults& results, void*, bool skipRenderEvents)
{
    if (CurrentShaderDevice() == nullptr || results.nodeQueue == nullptr)
        return;
    GfxDevice& device = *CurrentShaderDevice();
    RenderLoopContext context;
    context.camera = &camera;
    context.queue = results.nodeQueue;
    CopyMatrix4x4(camera.GetWorldToCameraMatrix(), context.worldToCamera);
    CopyMatrix4x4(camera.GetWorldToCameraMatrix(), context.view);
    CopyMatrix4x4(camera.GetProjectionMatrix(), context.projection);
    for (int c = 0; c < 4; ++c)
        context.viewDepthRow[c] = context.worldToCamera.Get(2, c);
    context.cameraPosition = camera.GetPosition();
    int32_t mode = camera.GetTransparencySortMode();
    Vector3f axis = camera.GetTransparencySortAxis();
    if (camera.GetTransparencySortFromSettings())
        if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        {
            mode = settings->GetTransparencySortMode();
            axis = settings->GetTransparencySortAxis();
        }
    if (mode == 0)
        mode = camera.GetOrthographic() ? 2 : 1;
    context.transparencySortMode = mode;
    context.sortAxis = axis;
    context.skipRenderEvents = skipRenderEvents;
    context.replacement = results.replacementShader != nullptr;
    CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
    context.stackKind = stack != nullptr ? stack->kind : kCameraStackBackBufferDirect;
    const bool wireframe = device.GetWireframe();

    BuildRenderObjects(context, results, results.replacementShader, results.replacementTagID);
    const ForwardRenderHooks& shadowHooks = GetForwardRenderHooks();
    void* shadows = shadowHooks.renderShadows != nullptr ? shadowHooks.renderShadows(camera, results) : nullptr;
    context.shadows = shadows;
    if (GetActiveColorSpace() == 1)
        device.SetSRGBWrite(true);
    // Deferred shading and the legacy deferred lighting path draw what they can and hand the
    // rest to the forward loop; without their targets the frame's opaque objects are drawn
    // forward.
    dynamic_array<RenderObject> handBack(kMemTempJobAlloc);
    if (renderingPath == 3 && RenderDeferredShading(context, context.opaque, handBack, results))
        RenderForwardObjects(context, handBack, results, true, true, false, 128);
    else if (renderingPath == 2 && RenderLegacyDeferred(context, context.opaque, handBack, results))
        RenderForwardObjects(context, handBack, results, true, true, false, 128);
    else
        RenderForwardObjects(context, context.opaque, results, true, false, true, 0);
    camera.RenderSkybox();
    RenderMotionVectors(context, results);
    RunImageEffectsStep(camera, true);
    device.SetViewMatrix(context.view);
    // Transparent objects are drawn with the projection without jitter, unless the camera keeps
    // the jittered one for them.
    if (!camera.GetUseJitteredProjectionMatrixForTransparentRendering())
        device.SetProjectionMatrix(camera.GetNonJitteredProjectionMatrix());
    RenderForwardObjects(context, context.transparent, results, false, false, false, 0);
    if (shadows != nullptr && shadowHooks.finishShadows != nullptr)
        shadowHooks.finishShadows(shadows);
    device.SetProjectionMatrix(context.projection);
    device.SetWireframe(wireframe);
}
