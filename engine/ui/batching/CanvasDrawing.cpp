#include "engine/ui/batching/CanvasDrawing.h"

#include <cstring>
#include "engine/core/math/Rectf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/ui/batching/CanvasGeometry.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/CanvasManager.h"

namespace UI
{
namespace canvasdrawing_detail
{
const uint32_t kDefaultMaterialHideFlags = 61;

Material* ResolveMaterial(int32_t id)
{
    Object* object = PPtrDereference(id);
    return object != nullptr && object->Is<Material>() ? static_cast<Material*>(object) : nullptr;
}

// A process-wide material kept by instance id, so that one destroyed from outside is made
// again rather than used after it is gone.
Material* DefaultMaterial(int32_t& id, const char* shaderName, const char* materialName)
{
    if (id != 0)
        if (Object* object = FindObjectInInstanceIDMap(id))
            if (object->Is<Material>())
                return static_cast<Material*>(object);
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader(shaderName);
    if (shader == nullptr)
        shader = GetErrorShader();
    Material* material = Material::CreateMaterial(shader, kDefaultMaterialHideFlags);
    if (material == nullptr)
        return nullptr;
    material->SetName(materialName);
    id = material->GetInstanceID();
    return material;
}

int32_t g_DefaultMaterialID = 0;
int32_t g_ETC1MaterialID = 0;

bool IsCameraActiveAndEnabled(Camera* camera)
{
    return camera != nullptr && camera->GetEnabled() && camera->GetGameObjectPtr() != nullptr &&
           camera->GetGameObject().IsActive();
}

Matrix4x4f RootLocalToWorld(Canvas& canvas)
{
    Matrix4x4f m;
    m.SetIdentity();
    Canvas* root = canvas.GetRootCanvas();
    if (root != nullptr && root->GetGameObjectPtr() != nullptr && root->GetGameObject().QueryTransform() != nullptr)
        root->GetGameObject().GetTransform().CopyLocalToWorldMatrix(m);
    return m;
}

void EmitBatchGroup(Canvas& canvas, CanvasBatchOutput& out, const CanvasBatchGroup& group, const Matrix4x4f& matrix,
                    uint32_t layer, Camera* camera, uint16_t counter)
{
    const MinMaxAABB bounds = GetCanvasBounds(canvas);
    const float inf = std::numeric_limits<float>::infinity();
    if ((bounds.min.x == inf && bounds.min.y == inf && bounds.min.z == inf) ||
        (bounds.max.x == -inf && bounds.max.y == -inf && bounds.max.z == -inf))
        return;
    CanvasIntermediateRendererHooks& hooks = GetCanvasIntermediateRendererHooks();
    if (hooks.emitCanvasBatchRenderer == nullptr)
        return;
    CanvasBatchRendererDesc desc;
    desc.canvas = &canvas;
    desc.vertexBuffer = out.vertexBuffer;
    desc.vertexStride = out.vertexStride;
    desc.vertexDeclaration = out.vertexDeclaration;
    desc.indexBuffer = out.indexBuffer;
    desc.matrix = matrix;
    desc.layer = layer;
    desc.batchIndex = counter;
    desc.center = (bounds.min + bounds.max) * 0.5f;
    desc.extents = (bounds.max - bounds.min) * 0.5f;
    desc.materialID = group.materialID;
    desc.sortingKey = ComputeCanvasSortingKey(canvas);
    desc.batches = out.batches.data() + group.firstBatch;
    desc.batchCount = group.batchCount;
    hooks.emitCanvasBatchRenderer(desc, camera);
}
} // namespace canvasdrawing_detail

CanvasIntermediateRendererHooks& GetCanvasIntermediateRendererHooks()
{
    static CanvasIntermediateRendererHooks hooks;
    return hooks;
}

void SetGUIZTestMode(float mode)
{
    // Resolved again whenever the name table no longer gives this name for the id (it is made
    // anew when the graphics layer restarts).
    static const char kName[] = "quarn_GUIZTestMode";
    static int32_t id = -1;
    const char* known = id != -1 ? FastPropertyName::GetName(id) : nullptr;
    if (known == nullptr || std::strcmp(known, kName) != 0)
        id = FastPropertyName::FromName(kName);
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
        if (id != -1)
            sheet->SetFloat(id, mode);
}

void PrepareOverlayPass(int32_t display)
{
    GfxDevice* device = GetUIGfxDevice();
    if (device == nullptr)
        return;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->Clear(4, clear, 1.0f, 0);
    float width = 0.0f;
    float height = 0.0f;
    GetTargetDisplaySize(display, width, height);
    const RectInt viewport = RectfToRectInt(Rectf(0.0f, 0.0f, width, height));
    device->SetViewport(viewport);
    int index = -1;
    if (FindBuiltinVector("_ScreenParams", &index))
    {
        GfxDeviceState& state = device->GetStateForWrite();
        const float w = float(viewport.width);
        const float h = float(viewport.height);
        float* v = state.builtinVectors[index];
        v[0] = w;
        v[1] = h;
        v[2] = w != 0.0f ? 1.0f + 1.0f / w : 1.0f;
        v[3] = h != 0.0f ? 1.0f + 1.0f / h : 1.0f;
        state.builtinParamsDirty = true;
    }
    SetGUIZTestMode(8.0f);
}

void DrawOverlays(int32_t display)
{
    CanvasManager* manager = GetCanvasManager();
    if (manager == nullptr)
        return;
    bool prepared = false;
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(manager->GetCanvases().begin(), manager->GetCanvases().end());
    for (Canvas* canvas : canvases)
    {
        if (canvas->GetTargetDisplay() != display || canvas->GetRenderMode() != kScreenSpaceOverlay)
            continue;
        if (!prepared)
        {
            PrepareOverlayPass(display);
            prepared = true;
        }
        DrawCanvasImmediate(*canvas);
    }
}

Matrix4x4f OverlayProjection(Canvas& canvas)
{
    float width = 0.0f;
    float height = 0.0f;
    GetTargetDisplaySize(canvas.GetTargetDisplay(), width, height);
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, width, 0.0f, height, -1000.0f, 1000.0f);
    const Matrix4x4f l2w = canvasdrawing_detail::RootLocalToWorld(canvas);
    Matrix4x4f result;
    MultiplyMatrices4x4(ortho, l2w, result);
    return result;
}

void DrawCanvasImmediate(Canvas& canvas)
{
    FinishCanvasBatchJobs(canvas);
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    dynamic_array<Canvas*> nested(kMemTempAlloc);
    nested.assign(canvas.GetNestedCanvases().begin(), canvas.GetNestedCanvases().end());
    if (out == nullptr || out->groups.empty())
    {
        for (Canvas* child : nested)
            DrawCanvasImmediate(*child);
        return;
    }
    GfxDevice* device = GetUIGfxDevice();
    size_t nextNested = 0;
    for (size_t g = 0; g < out->groups.size(); ++g)
    {
        const CanvasBatchGroup group = out->groups[g];
        if (group.nestedCanvas != 0)
        {
            if (nextNested < nested.size())
                DrawCanvasImmediate(*nested[nextNested++]);
            continue;
        }
        if (device == nullptr)
            continue;
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(OverlayProjection(canvas));
        device->UpdateViewProjectionMatrix();
        if (out->vertexBuffer != nullptr && out->indexBuffer != nullptr)
            DrawBatchGroup(canvas, group);
    }
}

void DrawCanvasBatches(GfxDevice& device, Material& material, const Matrix4x4f& world,
                       GeometryBufferHolder* vertexBuffer, uint32_t stride,
                       VertexDeclaration* declaration, GeometryBufferHolder* indexBuffer, const CanvasBatch* batches,
                       int32_t count)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return;
    const int passes = material.GetPassCount();
    for (int p = 0; p < passes; ++p)
    {
        const int32_t channels = material.SetPass(p, *state, 0);
        if (channels < 0)
            continue;
        // Applying a pass takes the device's matrix changes with it: the world matrix follows.
        device.SetWorldMatrix(world);
        for (int32_t b = 0; b < count; ++b)
        {
            if (vertexBuffer == nullptr || indexBuffer == nullptr || vertexBuffer->buffer == nullptr ||
                indexBuffer->buffer == nullptr)
                break;
            const CanvasBatch& batch = batches[b];
            if (batch.sheet != nullptr)
                device.SetShaderPropertiesCopied(*batch.sheet);
            const VertexStreamSource stream = {vertexBuffer->buffer, stride};
            device.DrawBuffers(indexBuffer->buffer, &stream, 1, &batch.range, 1, declaration, uint32_t(channels));
        }
    }
}

bool DrawBatchGroup(Canvas& canvas, const CanvasBatchGroup& group)
{
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    GfxDevice* device = GetUIGfxDevice();
    if (out == nullptr || device == nullptr || !out->geometryWritten.load(std::memory_order_acquire))
        return false;
    Material* material = canvasdrawing_detail::ResolveMaterial(group.materialID);
    if (material == nullptr || group.firstBatch < 0 || uint32_t(group.firstBatch + group.batchCount) > out->batchCount)
        return false;
    Matrix4x4f identity;
    identity.SetIdentity();
    DrawCanvasBatches(*device, *material, identity, out->vertexBuffer, out->vertexStride, out->vertexDeclaration,
                      out->indexBuffer, out->batches.data() + group.firstBatch, group.batchCount);
    return true;
}

uint64_t ComputeCanvasSortingKey(Canvas& canvas)
{
    Canvas* root = canvas.GetSortingRoot();
    if (root == nullptr)
        root = &canvas;
    int32_t layerIndex = 0;
    if (TagManager* tags = GetTagManagerPtr())
        layerIndex = tags->GetSortingLayerIndexFromID(uint32_t(root->GetOwnSortingLayerID()));
    const uint64_t layerBits = uint64_t(uint32_t(layerIndex + 32768) & 0xFFFFu);
    const uint64_t orderBits = uint64_t(uint32_t(int32_t(root->GetOwnSortingOrder()) + 32768) & 0xFFFFu);
    return 0xFFFFF00000000000ull | (layerBits << 16) | orderBits;
}

void EmitCanvas(Canvas& canvas, Camera* camera, uint16_t& counter, bool enabledOnly)
{
    namespace d = canvasdrawing_detail;
    FinishCanvasBatchJobs(canvas);
    if (enabledOnly && !d::IsCameraActiveAndEnabled(camera))
        return;
    const uint32_t layer = canvas.GetGameObjectPtr() != nullptr ? canvas.GetGameObject().GetLayer() : 0;
    const Matrix4x4f matrix = d::RootLocalToWorld(canvas);
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    dynamic_array<Canvas*> nested(kMemTempAlloc);
    nested.assign(canvas.GetNestedCanvases().begin(), canvas.GetNestedCanvases().end());
    if (out == nullptr || out->groups.empty())
    {
        for (Canvas* child : nested)
            EmitCanvas(*child, camera, counter, enabledOnly);
        return;
    }
    size_t nextNested = 0;
    for (size_t g = 0; g < out->groups.size(); ++g)
    {
        const CanvasBatchGroup group = out->groups[g];
        if (group.nestedCanvas != 0)
        {
            if (nextNested < nested.size())
                EmitCanvas(*nested[nextNested++], camera, counter, enabledOnly);
            continue;
        }
        ++counter;
        if (out->geometryWritten.load(std::memory_order_acquire))
            d::EmitBatchGroup(canvas, *out, group, matrix, layer, camera, counter);
    }
}

void EmitForCameras(bool offscreen)
{
    SetGUIZTestMode(4.0f);
    CanvasManager* manager = GetCanvasManager();
    CameraManager* cameras = GetCameraManagerPtr();
    if (manager == nullptr || cameras == nullptr)
        return;
    uint16_t counter = 0;
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(manager->GetCanvases().begin(), manager->GetCanvases().end());
    const dynamic_array<int32_t>& ids = offscreen ? cameras->GetOffScreenCameras() : cameras->GetOnScreenCameras();
    for (Canvas* canvas : canvases)
    {
        const int32_t mode = canvas->GetRenderMode();
        if (mode != kScreenSpaceCamera && mode != kWorldSpace)
            continue;
        Camera* own = mode == kScreenSpaceCamera ? canvas->GetWorldCamera() : nullptr;
        for (int32_t id : ids)
        {
            Object* object = FindObjectInInstanceIDMap(id);
            Camera* camera = object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
            if (camera == nullptr || (mode == kScreenSpaceCamera && camera != own))
                continue;
            EmitCanvas(*canvas, camera, counter, true);
        }
    }
}

void EmitForCamera(Camera* camera)
{
    SetGUIZTestMode(4.0f);
    CanvasManager* manager = GetCanvasManager();
    if (manager == nullptr)
        return;
    uint16_t counter = 0;
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(manager->GetCanvases().begin(), manager->GetCanvases().end());
    for (Canvas* canvas : canvases)
    {
        const int32_t mode = canvas->GetRenderMode();
        if (mode == kWorldSpace || (mode == kScreenSpaceCamera && canvas->GetWorldCamera() == camera))
            EmitCanvas(*canvas, camera, counter, false);
    }
}

MinMaxAABB GetCanvasBounds(Canvas& canvas)
{
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    if (out == nullptr)
    {
        MinMaxAABB empty;
        for (Canvas* child : canvas.GetNestedCanvases())
            empty.Encapsulate(GetCanvasBounds(*child));
        return empty;
    }
    if (canvas.AreBoundsDirty())
    {
        SyncFence(canvas.GetBatchFence());
        MinMaxAABB bounds = out->geometryBounds;
        for (Canvas* child : canvas.GetNestedCanvases())
        {
            const MinMaxAABB b = GetCanvasBounds(*child);
            if (b.IsValid())
                bounds.Encapsulate(b);
        }
        out->cachedBounds = bounds;
        canvas.SetBoundsDirty(false);
    }
    return out->cachedBounds;
}

Material* GetDefaultCanvasMaterial()
{
    namespace d = canvasdrawing_detail;
    return d::DefaultMaterial(d::g_DefaultMaterialID, "UI/Default", "Default UI Material");
}

Material* GetETC1SupportedCanvasMaterial()
{
    namespace d = canvasdrawing_detail;
    return d::DefaultMaterial(d::g_ETC1MaterialID, "UI/DefaultETC1", "ETC1 Supported UI Material");
}

namespace canvasdrawing_detail
{
void EmitOnScreenSlot()
{
    EmitForCameras(false);
}
void EmitOffScreenSlot()
{
    EmitForCameras(true);
}
void DrawOverlaysSlot(int32_t display)
{
    DrawOverlays(display);
}
void EmitForCameraCallback(Camera* camera)
{
    EmitForCamera(camera);
}
} // namespace canvasdrawing_detail

void InstallUIBatching()
{
    namespace d = canvasdrawing_detail;
    CanvasBatchingHooks& hooks = GetCanvasBatchingHooks();
    hooks.scheduleBatchBuild = &ScheduleBatchBuild;
    hooks.releaseBatchOutput = &ReleaseCanvasBatchOutput;
    PlayerLoopCallbacks[kCanvasRenderOverlays1] = &d::EmitOnScreenSlot;
    PlayerLoopCallbacks[kCanvasRenderOverlays2] = &d::EmitOffScreenSlot;
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, &d::DrawOverlaysSlot);
    GetBeforeStandaloneRenderCallbacks().Unregister(&d::EmitForCameraCallback);
    GetBeforeStandaloneRenderCallbacks().Register(&d::EmitForCameraCallback);
}

void RemoveUIBatching()
{
    namespace d = canvasdrawing_detail;
    CanvasBatchingHooks& hooks = GetCanvasBatchingHooks();
    if (hooks.scheduleBatchBuild == &ScheduleBatchBuild)
        hooks.scheduleBatchBuild = nullptr;
    if (hooks.releaseBatchOutput == &ReleaseCanvasBatchOutput)
        hooks.releaseBatchOutput = nullptr;
    if (PlayerLoopCallbacks[kCanvasRenderOverlays1] == &d::EmitOnScreenSlot)
        PlayerLoopCallbacks[kCanvasRenderOverlays1] = nullptr;
    if (PlayerLoopCallbacks[kCanvasRenderOverlays2] == &d::EmitOffScreenSlot)
        PlayerLoopCallbacks[kCanvasRenderOverlays2] = nullptr;
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, nullptr);
    GetBeforeStandaloneRenderCallbacks().Unregister(&d::EmitForCameraCallback);
}
} // namespace UI
