#include "engine/graphics/renderloops/DepthPass.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraPropertyNames.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuildSettings.h"

namespace depthpass_detail
{
// Cast-shadows mode 3: drawn only into shadow maps.
const uint32_t kShadowsOnly = 3;

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

Matrix4x4f CurrentWorldToCamera()
{
    CameraManager* manager = GetCameraManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    Matrix4x4f m;
    m.SetIdentity();
    if (camera != nullptr)
        CopyMatrix4x4(camera->GetWorldToCameraMatrix(), m);
    return m;
}

float ViewDepth(const Matrix4x4f& worldToCamera, const RenderNode& node)
{
    const Vector3f& c = node.worldAABB.center;
    return worldToCamera.Get(2, 0) * c.x + worldToCamera.Get(2, 1) * c.y + worldToCamera.Get(2, 2) * c.z +
           worldToCamera.Get(2, 3);
}

uint32_t SubMeshOf(const RenderNode& node, int32_t slot)
{
    int32_t index = slot;
    if (node.rendererData.staticBatchSubMeshCount != 0)
        index = std::min<int32_t>(slot, node.rendererData.staticBatchSubMeshCount - 1);
    return uint32_t(node.rendererData.staticBatchFirstSubMesh + index);
}

bool Mirrored(const RenderNode& node)
{
    return (node.transformType & uint32_t(OddNegativeScaleTransform)) != 0;
}

bool DynamicBatchingAllowed(bool noDynamicBatching, const GlobalShaderState& context)
{
    (void)context;
    BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr && build->enableDynamicBatching && !noDynamicBatching;
}

void DisableKeyword(GlobalShaderState& context, const char* name)
{
    const int index = ShaderKeywords::GetKeywordIndex(name);
    if (index >= 0)
        context.m_Keywords.Disable(index);
}

void SetBuiltinVector(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index))
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    float* v = state.builtinVectors[index];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    state.builtinParamsDirty = true;
}

// One slot of a node as a depth item; false when the slot adds nothing.
bool MakeDepthItem(const RenderNode& node, uint32_t nodeIndex, int32_t slot, float depth,
                   const ReplacementShaderRecord& replacement, DepthPassItem& out)
{
    const RenderNodeMaterial& m = node.materials[slot];
    SharedMaterialData* material = m.sharedMaterialData;
    Shader* own = material != nullptr ? material->shader : nullptr;
    if (own == nullptr || own->GetRuntimeShader() == nullptr)
        return false;
    Shader* shader = replacement.shader != nullptr ? replacement.shader : own;
    const int32_t subShader = FindReplacementSubShader(replacement.shader, replacement.tagID, own);
    if (subShader < 0)
        return false;
    const int32_t queue = m.customRenderQueue >= 0 ? m.customRenderQueue : own->GetRuntimeShader()->m_Queue;
    if (queue > 2500)
        return false;
    int passIndex = -1;
    if (shader->GetShadowCasterPass(subShader, passIndex) == nullptr)
        return false;
    out.key = MakeDepthPassSortKey(subShader, node.rendererData.staticBatchSubMeshCount != 0, node.meshID, depth,
                                   material->stateHash, node.rendererData.staticBatchFirstSubMesh);
    out.nodeIndex = int32_t(nodeIndex);
    out.subShaderIndex = subShader;
    out.shader = shader;
    out.materialSlot = slot;
    return true;
}

bool MakeReplacementItem(const RenderNode& node, uint32_t nodeIndex, int32_t slot, float depth,
                         const ReplacementShaderRecord& replacement, ReplacementPassItem& out)
{
    SharedMaterialData* material = node.materials[slot].sharedMaterialData;
    Shader* own = material != nullptr ? material->shader : nullptr;
    if (own == nullptr || replacement.shader == nullptr)
        return false;
    const int32_t subShader = FindReplacementSubShader(replacement.shader, replacement.tagID, own);
    if (subShader < 0)
        return false;
    out.key = MakeDepthPassSortKey(subShader, node.rendererData.staticBatchSubMeshCount != 0, node.meshID, depth,
                                   material->stateHash, node.rendererData.staticBatchFirstSubMesh);
    out.nodeIndex = int32_t(nodeIndex);
    out.subShaderIndex = subShader;
    out.shader = replacement.shader;
    out.materialSlot = slot;
    out.lodFade = node.lodFade;
    out.sortingKey = node.rendererData.sortingKey;
    out.sortingGroup = node.rendererData.sortingGroup;
    out.drawOrder = node.drawOrder;
    return true;
}

template <class Item>
struct PassSort
{
    Item* items;
    size_t count;
    void (*sort)(Item*, size_t);
};
template <class Item>
void SortJobFunction(void* user)
{
    PassSort<Item>* s = static_cast<PassSort<Item>*>(user);
    s->sort(s->items, s->count);
}

struct DepthJobState
{
    const SharedMaterialData* material = nullptr;
    Shader* shader = nullptr;
    ShaderKit::Pass* pass = nullptr;
    uint32_t flags = 0;
    bool operator==(const DepthJobState& o) const
    {
        return material == o.material && shader == o.shader && pass == o.pass && flags == o.flags;
    }
};

// The passes switch the LOD-fade keywords and the mirrored-object sign per object: what the
// camera's own passes draw with comes back when a pass ends.
struct DepthPassStateRestore
{
    GlobalShaderState& context;
    GfxDevice& device;
    ShaderKeywordSet saved;
    DepthPassStateRestore(GlobalShaderState& c, GfxDevice& d) : context(c), device(d), saved(c.m_Keywords) {}
    ~DepthPassStateRestore()
    {
        SetWorldTransformSign(device, false);
        SetLodFadeState(device, nullptr, 0.0f);
        context.m_Keywords = saved;
    }
};

void DepthJob(const DepthPassItem* items, uint32_t count, RenderNodeQueue& queue, const Matrix4x4f& worldToCamera,
              bool dynamicBatching, GlobalShaderState& context, GfxDevice& device)
{
    const DepthPassStateRestore restore(context, device);
    DrawBatcher batcher(&context, device, queue.GetNodes(), dynamicBatching, true, false);
    device.SetViewMatrix(worldToCamera);
    SetBuiltinVector(device, "quarn_LightShadowBias", 0.0f, 0.0f, 0.0f, 0.0f);
    DepthJobState previous;
    bool first = true;
    bool applied = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DepthPassItem& item = items[i];
        const RenderNode& node = queue.GetNode(uint32_t(item.nodeIndex));
        const SharedMaterialData* material = node.materials[item.materialSlot].sharedMaterialData;
        int passIndex = -1;
        ShaderKit::Pass* pass = item.shader->GetShadowCasterPass(item.subShaderIndex, passIndex);
        if (material == nullptr || pass == nullptr)
            continue;
        DepthJobState state;
        state.material = material;
        state.shader = item.shader;
        state.pass = pass;
        state.flags = (uint32_t(item.subShaderIndex) & 0x7FFFu) | (Mirrored(node) ? 0x8000u : 0u) |
                      (node.lodFade != 0.0f ? 0x10000u : 0u) | (node.lodFade < 0.0f ? 0x20000u : 0u);
        if (first || !(state == previous) || !applied || batcher.GetBreakReason(node, 0) != 0)
        {
            batcher.Flush(0);
            previous = state;
            SetLodFadeState(device, &context, node.lodFade);
            SetWorldTransformSign(device, Mirrored(node));
            batcher.SetupPass(context, *material, item.shader, *pass, passIndex, node.batchMode, false);
            applied = batcher.GetPass() >= 0;
            first = false;
        }
        if (applied)
            batcher.Add(DrawBatcherItem{uint32_t(item.nodeIndex), SubMeshOf(node, item.materialSlot)});
    }
    batcher.Flush(0);
    DisableKeyword(context, "INSTANCING_ON");
}

void ReplacementJob(const ReplacementPassItem* items, uint32_t count, RenderNodeQueue& queue,
                    const Matrix4x4f& worldToCamera, bool dynamicBatching, GlobalShaderState& context, GfxDevice& device)
{
    const DepthPassStateRestore restore(context, device);
    DrawBatcher batcher(&context, device, queue.GetNodes(), dynamicBatching, true, false);
    device.SetViewMatrix(worldToCamera);
    for (uint32_t i = 0; i < count; ++i)
    {
        const ReplacementPassItem& item = items[i];
        const RenderNode& node = queue.GetNode(uint32_t(item.nodeIndex));
        const SharedMaterialData* material = node.materials[item.materialSlot].sharedMaterialData;
        ShaderKit::RuntimeShader* runtime = item.shader->GetRuntimeShader();
        if (material == nullptr || runtime == nullptr || item.subShaderIndex >= runtime->GetSubShaderCount())
            continue;
        SetLodFadeState(device, &context, item.lodFade);
        SetWorldTransformSign(device, Mirrored(node));
        ShaderKit::SubShader& sub = runtime->GetSubShader(item.subShaderIndex);
        // Every pass of the chosen sub-shader for this node alone.
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            ShaderKit::Pass* pass = sub.GetPass(p);
            if (pass == nullptr)
                continue;
            batcher.SetupPass(context, *material, item.shader, *pass, p, node.batchMode, true);
            if (batcher.GetPass() < 0)
                continue;
            batcher.Add(DrawBatcherItem{uint32_t(item.nodeIndex), SubMeshOf(node, item.materialSlot)});
            batcher.Flush(0);
        }
    }
    DisableKeyword(context, "INSTANCING_ON");
}

// Sorts on a job, then draws the job ranges in turn (this system's asynchronous execution runs
// on the calling thread).
template <class Item, class Draw>
uint32_t RunPass(dynamic_array<Item>& items, void (*sort)(Item*, size_t), Draw draw)
{
    if (items.empty())
        return 0;
    PassSort<Item> sortData{items.data(), items.size(), sort};
    JobFence fence;
    ScheduleJob(fence, &SortJobFunction<Item>, &sortData);
    SyncFence(fence);
    GfxDevice* device = GetGfxDevice();
    dynamic_array<uint32_t> starts(kMemTempJobAlloc);
    const uint32_t jobs = SplitDepthPassJobs(uint32_t(items.size()),
                                             uint32_t(std::max(1, device != nullptr ? device->GetRenderJobCount() : 1)),
                                             starts);
    for (uint32_t j = 0; j < jobs; ++j)
        draw(items.data() + starts[j], starts[j + 1] - starts[j]);
    return uint32_t(items.size());
}

// Sets a texture's colour surface (or the texture alone) with the camera's depth buffer as the
// targets.
void SetDepthTextureTargets(Camera& camera, RenderTexture* texture, bool alone)
{
    if (texture == nullptr)
        return;
    if (!texture->IsCreated())
        texture->Create();
    if (alone)
    {
        RenderTexture::SetActive(texture);
        return;
    }
    RenderTexture* cameraTarget = camera.GetCurrentTargetTexture();
    GfxDevice* device = GetGfxDevice();
    RenderSurfaceHandle depth = cameraTarget != nullptr ? cameraTarget->GetDepthSurface()
                                                        : (device != nullptr ? device->GetBackBufferDepthSurface() : nullptr);
    RenderSurfaceHandle color = texture->GetColorSurface();
    RenderTexture::SetActiveSurfaces(1, &color, depth, texture, 0, -1, 0, 0);
}

Shader* DepthNormalsShader()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& builtin = settings->GetBuiltinShaderSettings(kBuiltinDepthNormals);
    if (builtin.m_Mode == 0)
        return nullptr;
    Object* o = builtin.m_Shader.instanceID != 0 ? PPtrDereference(builtin.m_Shader.instanceID) : nullptr;
    return o != nullptr && o->IsDerivedFrom(TypeOf<Shader>()) ? static_cast<Shader*>(o) : nullptr;
}
} // namespace depthpass_detail

uint64_t MakeDepthPassSortKey(int32_t subShaderIndex, bool staticBatched, uint32_t meshID, float depth,
                              uint32_t materialStateKey, uint32_t firstStaticSubMesh)
{
    const uint64_t sub = uint64_t(uint32_t(subShaderIndex) & 0xFFu) << 56;
    const uint64_t batched = uint64_t(staticBatched ? (meshID & 0x3FFFu) : 0x3FFFu) << 42;
    const uint64_t d = uint64_t(depthpass_detail::FloatBits(depth) >> 22) << 32;
    const uint64_t state = uint64_t((materialStateKey >> 1) & 0xFFu) << 24;
    const uint64_t subMesh = uint64_t(firstStaticSubMesh & 0xFFu) << 16;
    return sub | batched | d | state | subMesh | uint64_t(meshID & 0xFFFFu);
}

uint32_t SplitDepthPassJobs(uint32_t n, uint32_t jobCount, dynamic_array<uint32_t>& starts)
{
    const uint32_t c = std::max(1u, std::min(std::max(jobCount, 1u), n / kMinDepthPassItemsPerJob + 1));
    const uint32_t each = n / c;
    starts.clear();
    for (uint32_t j = 0; j < c; ++j)
        starts.push_back(j * each);
    starts.push_back(n);
    return c;
}

void SortDepthPassItems(DepthPassItem* items, size_t count)
{
    std::sort(items, items + count, [](const DepthPassItem& a, const DepthPassItem& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.materialSlot < b.materialSlot;
    });
}

void SortReplacementPassItems(ReplacementPassItem* items, size_t count)
{
    std::sort(items, items + count, [](const ReplacementPassItem& a, const ReplacementPassItem& b) {
        if (a.sortingKey != b.sortingKey)
            return a.sortingKey < b.sortingKey;
        if (a.key != b.key)
            return a.key < b.key;
        return a.drawOrder > b.drawOrder;
    });
}

int32_t FindReplacementSubShader(Shader* replacement, int32_t tagID, Shader* own)
{
    if (replacement == nullptr)
    {
        ShaderKit::RuntimeShader* runtime = own != nullptr ? own->GetRuntimeShader() : nullptr;
        return runtime != nullptr && runtime->GetActiveSubShader() != nullptr ? runtime->m_ActiveSubShader : -1;
    }
    ShaderKit::RuntimeShader* runtime = replacement->GetRuntimeShader();
    if (runtime == nullptr)
        return -1;
    if (tagID == 0)
        return runtime->GetSubShaderCount() > 0 ? 0 : -1;
    ShaderKit::RuntimeShader* ownRuntime = own != nullptr ? own->GetRuntimeShader() : nullptr;
    const ShaderTagID wanted = ownRuntime != nullptr ? ownRuntime->GetTag(tagID, true) : 0;
    for (int s = 0; s < runtime->GetSubShaderCount(); ++s)
    {
        ShaderKit::TagMap& tags = runtime->GetSubShader(s).m_Tags;
        auto it = tags.find(tagID);
        if (it != tags.end() && it->second == wanted)
            return s;
    }
    return -1;
}

uint32_t RenderDepthPass(CullResults& results, const ReplacementShaderRecord& replacement, bool noDynamicBatching,
                         GlobalShaderState& context)
{
    namespace d = depthpass_detail;
    GfxDevice* device = GetGfxDevice();
    if (results.nodeQueue == nullptr || device == nullptr)
        return 0;
    RenderNodeQueue& queue = *results.nodeQueue;
    const Matrix4x4f worldToCamera = d::CurrentWorldToCamera();
    dynamic_array<DepthPassItem> items(kMemTempJobAlloc);
    for (uint32_t n = 0; n < queue.GetWrittenNodeCount(); ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        if (node.renderer == nullptr || node.materials == nullptr)
            continue;
        if (((node.rendererData.flags & kRendererShadowCastingMask) >> kRendererShadowCastingShift) == d::kShadowsOnly)
            continue;
        const float depth = d::ViewDepth(worldToCamera, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            DepthPassItem item;
            if (d::MakeDepthItem(node, n, slot, depth, replacement, item))
                items.push_back(item);
        }
    }
    const bool batching = d::DynamicBatchingAllowed(noDynamicBatching, context);
    return d::RunPass(items, &SortDepthPassItems, [&](const DepthPassItem* first, uint32_t count) {
        d::DepthJob(first, count, queue, worldToCamera, batching, context, *device);
    });
}

uint32_t RenderDepthPassForList(const dynamic_array<RenderObject>& objects, CullResults& results,
                                const ReplacementShaderRecord& replacement, bool noDynamicBatching,
                                GlobalShaderState& context)
{
    namespace d = depthpass_detail;
    GfxDevice* device = GetGfxDevice();
    if (objects.empty() || results.nodeQueue == nullptr || device == nullptr)
        return 0;
    RenderNodeQueue& queue = *results.nodeQueue;
    const Matrix4x4f worldToCamera = d::CurrentWorldToCamera();
    dynamic_array<DepthPassItem> items(kMemTempJobAlloc);
    for (const RenderObject& o : objects)
    {
        const RenderNode& node = queue.GetNode(o.nodeIndex);
        if (node.materials == nullptr || o.materialSlot >= node.materialCount)
            continue;
        DepthPassItem item;
        if (d::MakeDepthItem(node, o.nodeIndex, o.materialSlot, o.sortDistance, replacement, item))
            items.push_back(item);
    }
    const bool batching = d::DynamicBatchingAllowed(noDynamicBatching, context);
    return d::RunPass(items, &SortDepthPassItems, [&](const DepthPassItem* first, uint32_t count) {
        d::DepthJob(first, count, queue, worldToCamera, batching, context, *device);
    });
}

uint32_t RenderReplacementPass(CullResults& results, Shader* replacement, const char* tagName,
                               GlobalShaderState& context)
{
    namespace d = depthpass_detail;
    GfxDevice* device = GetGfxDevice();
    if (results.nodeQueue == nullptr || device == nullptr || replacement == nullptr)
        return 0;
    ReplacementShaderRecord record;
    record.shader = replacement;
    record.tagID = tagName != nullptr && tagName[0] != 0 ? GetShaderTagID(core::string(tagName)) : 0;
    RenderNodeQueue& queue = *results.nodeQueue;
    const Matrix4x4f worldToCamera = d::CurrentWorldToCamera();
    dynamic_array<ReplacementPassItem> items(kMemTempJobAlloc);
    for (uint32_t n = 0; n < queue.GetWrittenNodeCount(); ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        if (node.renderer == nullptr || node.materials == nullptr)
            continue;
        const float depth = d::ViewDepth(worldToCamera, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            ReplacementPassItem item;
            if (d::MakeReplacementItem(node, n, slot, depth, record, item))
                items.push_back(item);
        }
    }
    const bool batching = d::DynamicBatchingAllowed(false, context);
    return d::RunPass(items, &SortReplacementPassItems, [&](const ReplacementPassItem* first, uint32_t count) {
        d::ReplacementJob(first, count, queue, worldToCamera, batching, context, *device);
    });
}

uint32_t RenderReplacementPassForList(const dynamic_array<RenderObject>& objects, CullResults& results,
                                      const ReplacementShaderRecord& replacement, GlobalShaderState& context)
{
    namespace d = depthpass_detail;
    GfxDevice* device = GetGfxDevice();
    if (objects.empty() || results.nodeQueue == nullptr || device == nullptr || replacement.shader == nullptr)
        return 0;
    RenderNodeQueue& queue = *results.nodeQueue;
    const Matrix4x4f worldToCamera = d::CurrentWorldToCamera();
    dynamic_array<ReplacementPassItem> items(kMemTempJobAlloc);
    for (const RenderObject& o : objects)
    {
        const RenderNode& node = queue.GetNode(o.nodeIndex);
        if (node.materials == nullptr || o.materialSlot >= node.materialCount)
            continue;
        ReplacementPassItem item;
        if (d::MakeReplacementItem(node, o.nodeIndex, o.materialSlot, o.sortDistance, replacement, item))
            items.push_back(item);
    }
    const bool batching = d::DynamicBatchingAllowed(false, context);
    return d::RunPass(items, &SortReplacementPassItems, [&](const ReplacementPassItem* first, uint32_t count) {
        d::ReplacementJob(first, count, queue, worldToCamera, batching, context, *device);
    });
}

void AddObjectsToDepthTextures(RenderLoopContext& context, CullResults& results, RenderTexture* depthTexture,
                               RenderTexture* depthNormalsTexture, const dynamic_array<RenderObject>& objects,
                               bool depthIsCopy, bool handBack, bool keepTargets, GlobalShaderState& passContext)
{
    namespace d = depthpass_detail;
    if (depthTexture == nullptr || objects.empty() || context.camera == nullptr)
        return;
    Camera& camera = *context.camera;
    const int32_t setupFlags = keepTargets ? 4 : 36;
    if (!handBack && GetRenderTextureCaps().nativeDepthTextures && (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0)
    {
        d::SetDepthTextureTargets(camera, depthTexture, depthIsCopy);
        ReplacementShaderRecord replacement;
        replacement.shader = results.replacementShader;
        replacement.tagID = results.replacementTagID;
        RenderDepthPassForList(objects, results, replacement, false, passContext);
        camera.SetupRender(setupFlags);
    }
    if (depthNormalsTexture != nullptr && (camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
    {
        Shader* shader = d::DepthNormalsShader();
        if (shader == nullptr)
            return;
        d::SetDepthTextureTargets(camera, depthNormalsTexture, false);
        ReplacementShaderRecord replacement;
        replacement.shader = shader;
        replacement.tagID = GetShaderTagID(core::string("RenderType"));
        RenderReplacementPassForList(objects, results, replacement, passContext);
        camera.SetupRender(setupFlags);
    }
}

void RenderHandBackObjects(int32_t renderingPath, RenderLoopContext& context, CullResults& results, bool depthIsCopy,
                           RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                           dynamic_array<RenderObject>& handBack)
{
    if (handBack.empty())
        return;
    // The render settings' fog is not reached from here: deferred shading's hand-back objects
    // draw with the fog values in force.
    (void)renderingPath;
    RenderForwardObjects(context, handBack, results, true, true, false, 128);
    if (GlobalShaderState* state = GlobalShaderState::Get())
        AddObjectsToDepthTextures(context, results, depthTexture, depthNormalsTexture, handBack, depthIsCopy, true, true,
                                  *state);
}

bool RenderCameraDepthTexture(Camera& camera, CullResults& results)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (pool == nullptr || device == nullptr || state == nullptr)
        return false;
    if (camera.m_DepthTexture != nullptr)
        pool->ReleaseTempBuffer(static_cast<RenderTexture*>(camera.m_DepthTexture));
    camera.m_DepthTexture = nullptr;
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, 2, 1, 0, 0, 1, 0);
    if (texture == nullptr)
        return false;
    texture->SetName("Camera DepthTexture");
    texture->SetFilterMode(0);
    if (!texture->IsCreated())
        texture->Create();
    camera.m_DepthTexture = texture;
    RenderTexture::SetActive(texture);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device->Clear(7, white, 1.0f, 0);
    camera.SetupRender(0);
    camera.ExecuteCameraEvent(0);
    ReplacementShaderRecord replacement;
    replacement.shader = results.replacementShader;
    replacement.tagID = results.replacementTagID;
    RenderDepthPass(results, replacement, false, *state);
    const CameraPropertyNames& names = GetCameraPropertyNames();
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
    {
        texture->SetGlobalShaderProperty(names.cameraDepthTexture, *sheet);
        texture->SetGlobalShaderProperty(names.lastCameraDepthTexture, *sheet);
    }
    camera.ExecuteCameraEvent(1);
    return true;
}

bool RenderCameraDepthNormalsTexture(Camera& camera, CullResults& results)
{
    Shader* shader = depthpass_detail::DepthNormalsShader();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (shader == nullptr || pool == nullptr || device == nullptr || state == nullptr)
        return false;
    if (camera.m_DepthNormalsTexture != nullptr)
        pool->ReleaseTempBuffer(static_cast<RenderTexture*>(camera.m_DepthNormalsTexture));
    camera.m_DepthNormalsTexture = nullptr;
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, 2, 0, 0, 0, 1, 0);
    if (texture == nullptr)
        return false;
    texture->SetName("Camera DepthNormalsTexture");
    texture->SetFilterMode(0);
    if (!texture->IsCreated())
        texture->Create();
    camera.m_DepthNormalsTexture = texture;
    RenderTexture::SetActive(texture);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    device->Clear(7, clear, 1.0f, 0);
    camera.SetupRender(0);
    camera.ExecuteCameraEvent(2);
    RenderReplacementPass(results, shader, "RenderType", *state);
    const CameraPropertyNames& names = GetCameraPropertyNames();
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
    {
        texture->SetGlobalShaderProperty(names.cameraDepthNormalsTexture, *sheet);
        texture->SetGlobalShaderProperty(names.lastCameraDepthNormalsTexture, *sheet);
    }
    camera.ExecuteCameraEvent(3);
    return true;
}

namespace depthpass_detail
{
// The forward path's main light collects its cascaded shadows in screen space from the camera's
// depth texture: the tier uses cascaded maps, the screen-space shadow shader is enabled, a
// directional light that casts shadows is visible and shadows are available (the build, the
// device, the quality level's shadows and distance).
bool ScreenSpaceShadowsNeedDepth(const CullResults& results)
{
    if (results.replacementShader != nullptr)
        return false;
    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (graphics == nullptr || !graphics->GetTierSettings(caps.activeTier).useCascadedShadowMaps ||
        graphics->GetBuiltinShaderSettings(kBuiltinScreenSpaceShadows).m_Mode == 0)
        return false;
    bool shadowedSun = false;
    for (const VisibleLightRecord& light : results.lights)
        shadowedSun = shadowedSun || (light.lightType == 1 && light.castsShadows);
    if (!shadowedSun)
        return false;
    const BuildSettings* build = GetBuildSettingsPtr();
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool deviceShadows = caps.glLevel >= 2 || caps.supportsRenderTextureFormat[1];
    return build != nullptr && build->hasShadows && deviceShadows && quality != nullptr &&
           quality->GetCurrent().shadows != 0 && quality->GetCurrent().shadowDistance > 0.0f;
}
} // namespace depthpass_detail

void RenderCameraDepthTextures(Camera& camera, CullResults& results)
{
    int32_t mode = camera.GetDepthTextureMode();
    const int32_t path = results.renderPath;
    // Soft particles fade against the scene's depth: the keyword is on only for a perspective
    // camera at a level that asks for them, and only where this camera has depth to read (the
    // deferred G-buffer, or the depth texture drawn below); an earlier camera's state never stays.
    GlobalShaderState* globals = GlobalShaderState::Get();
    const int softKeyword = ShaderKeywords::GetKeywordIndex("SOFTPARTICLES_ON");
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool softParticles = quality != nullptr && quality->GetCurrent().softParticles && !camera.GetOrthographic();
    if (globals != nullptr && softKeyword >= 0)
    {
        globals->m_Keywords.Disable(softKeyword);
        if (softParticles && (path == 2 || path == 3))
            globals->m_Keywords.Enable(softKeyword);
    }
    // The deferred paths keep their normals in the G-buffer.
    if (path == 2 || path == 3)
        mode &= ~kDepthTexDepthNormalsBit;
    else if (path != 0 && depthpass_detail::ScreenSpaceShadowsNeedDepth(results))
        mode |= kDepthTexDepthBit;
    if (mode == 0 || !camera.IsValidToRender() || !GetRenderTextureCaps().nativeDepthTextures)
        return;
    bool drawn = false;
    if ((mode & kDepthTexDepthBit) != 0 && RenderCameraDepthTexture(camera, results))
    {
        drawn = true;
        if (softParticles && globals != nullptr && softKeyword >= 0)
            globals->m_Keywords.Enable(softKeyword);
    }
    if ((mode & kDepthTexDepthNormalsBit) != 0)
        drawn = RenderCameraDepthNormalsTexture(camera, results) || drawn;
    // The camera's own target again.
    if (drawn)
        camera.SetupRender(kRenderFlagSetupViewport);
}
