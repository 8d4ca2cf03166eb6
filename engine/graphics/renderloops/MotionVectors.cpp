#include "engine/graphics/renderloops/MotionVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Vector2f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"

namespace motionvectors_detail
{
Material* g_MotionMaterial = nullptr;

void ForgetMaterial(void*)
{
    g_MotionMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetMotionMaterial(nullptr, &ForgetMaterial);

// The first pass of the motion-vector type in the shader's active sub-shader (-1: none).
int FirstMotionPass(Shader* shader)
{
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (sub == nullptr)
        return -1;
    for (int p = 0; p < sub->GetPassCount(); ++p)
        if (sub->GetPass(p) != nullptr && sub->GetPass(p)->m_State.m_LightMode == kPassLightModeMotionVectors)
            return p;
    return -1;
}

uint32_t TopByte(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u >> 24;
}

struct MotionItem
{
    uint32_t objectIndex;
    bool forceNoMotion;
};

struct SortData
{
    dynamic_array<MotionItem>* items;
    const RenderObject* objects;
    const RenderNode* nodes;
};

void SortJob(void* user)
{
    SortData& d = *static_cast<SortData*>(user);
    const RenderObject* objects = d.objects;
    const RenderNode* nodes = d.nodes;
    std::sort(d.items->begin(), d.items->end(), [objects, nodes](const MotionItem& x, const MotionItem& y) {
        const RenderObject& a = objects[x.objectIndex];
        const RenderObject& b = objects[y.objectIndex];
        if (a.sortingKey != b.sortingKey)
            return a.sortingKey < b.sortingKey;
        if (a.renderQueue != b.renderQueue)
            return a.renderQueue < b.renderQueue;
        if (TopByte(a.sortDistance) != TopByte(b.sortDistance))
            return TopByte(a.sortDistance) < TopByte(b.sortDistance);
        if (a.meshKey != b.meshKey)
            return a.meshKey > b.meshKey;
        if (a.sortDistance != b.sortDistance)
            return a.sortDistance > b.sortDistance;
        if (nodes[a.nodeIndex].drawOrder != nodes[b.nodeIndex].drawOrder)
            return nodes[a.nodeIndex].drawOrder > nodes[b.nodeIndex].drawOrder;
        return x.objectIndex < y.objectIndex;
    });
}
} // namespace motionvectors_detail

bool MotionMatricesDiffer(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m_Data[i] - b.m_Data[i]) > 0.00001f)
            return true;
    return false;
}

int32_t ObjectMotionDraw(uint32_t mode, bool hasOwnMotionPass, bool hasLastPositionData, const Matrix4x4f& world,
                         const Matrix4x4f& previousWorld)
{
    if (mode == 0)
        return 0;
    if (!hasLastPositionData && !hasOwnMotionPass && mode != 2 && !MotionMatricesDiffer(world, previousWorld))
        return 0;
    return mode == 2 ? 2 : 1;
}

Shader* GetMotionVectorShader()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& builtin = settings->GetBuiltinShaderSettings(kBuiltinMotionVectors);
    if (builtin.m_Mode == 0 || builtin.m_Shader.instanceID == 0)
        return nullptr;
    Object* o = PPtrDereference(builtin.m_Shader.instanceID);
    Shader* shader = o != nullptr && o->IsDerivedFrom(TypeOf<Shader>()) ? static_cast<Shader*>(o) : nullptr;
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}

bool MotionVectorsSupported()
{
    // The texture is two half floats per pixel.
    return GetMotionVectorShader() != nullptr && GetGraphicsCaps().supportsRenderTextureFormat[13];
}

bool RenderMotionVectors(RenderLoopContext& context, CullResults& results)
{
    namespace d = motionvectors_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (context.camera == nullptr || devicePtr == nullptr || state == nullptr || results.nodeQueue == nullptr)
        return false;
    // The object pass switches the LOD-fade keywords and the mirrored-object sign per object:
    // the camera's later passes get the state back.
    struct MotionStateRestore
    {
        GlobalShaderState& context;
        GfxDevice& device;
        ShaderKeywordSet saved;
        ~MotionStateRestore()
        {
            SetWorldTransformSign(device, false);
            SetLodFadeState(device, nullptr, 0.0f);
            context.m_Keywords = saved;
        }
    } const restore{*state, *devicePtr, state->m_Keywords};
    Camera& camera = *context.camera;
    GfxDevice& device = *devicePtr;
    const int32_t mode = camera.GetDepthTextureMode();
    if ((mode & kDepthTexDepthBit) == 0 || (mode & kDepthTexMotionVectorsBit) == 0 || !MotionVectorsSupported())
        return false;
    Shader* shader = GetMotionVectorShader();
    ShaderKit::SubShader* active = shader->GetRuntimeShader()->GetActiveSubShader();
    if (active == nullptr || active->GetPassCount() < 3)
        return false;
    EnsureBuiltinShaderMaterial(shader, d::g_MotionMaterial, 3);
    Material* material = d::g_MotionMaterial;
    const int motionPass = d::FirstMotionPass(shader);
    if (material == nullptr || motionPass < 0)
        return false;

    const Matrix4x4f previous = camera.m_PreviousWorldToClip;
    Matrix4x4f current;
    MultiplyMatrices4x4(camera.GetNonJitteredProjectionMatrix(), camera.GetWorldToCameraMatrix(), current);

    // The target: the stack's motion-vector texture, with its own depth when the camera's target
    // has none to share (the back buffer) or is multisampled.
    RenderTexture* target = camera.GetCurrentTargetTexture();
    const bool ownDepth = target == nullptr || target->GetAntiAliasing() >= 2;
    CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
    RenderTexture* motion = GetTemporaryBuiltinTexture(stack, 15, -1, -1, ownDepth ? 2 : 0, 13, 0, 1, 1);
    if (motion == nullptr || (!motion->IsCreated() && !motion->Create()))
        return false;
    motion->SetName("Camera MotionVectors");
    RenderSurfaceHandle color = motion->GetColorSurface();
    RenderSurfaceHandle depth = ownDepth ? motion->GetDepthSurface() : target->GetDepthSurface();
    RenderTexture::SetActiveSurfaces(1, &color, depth, motion, 0, -1, 0, 0);
    if (ownDepth)
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(2, zero, 1.0f, 0);
    }

    // Camera motion over the whole target.
    const int32_t previousVP = FastPropertyName::FromName("_PreviousVP");
    const int32_t nonJitteredVP = FastPropertyName::FromName("_NonJitteredVP");
    const int32_t previousM = FastPropertyName::FromName("_PreviousM");
    material->SetMatrix(nonJitteredVP, current);
    material->SetMatrix(previousVP, previous);
    {
        DeviceViewProjMatricesState saved(device);
        ImageFilters::Blit(*state, nullptr, motion, 0, *material, ownDepth ? 2 : 1, MakeBlitFlags(0, -1),
                           Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    }

    // Object motion: the opaque objects that moved or must write none.
    RenderNodeQueue& queue = *results.nodeQueue;
    dynamic_array<d::MotionItem> items(kMemTempJobAlloc);
    items.reserve(context.opaque.size());
    for (uint32_t i = 0; i < context.opaque.size(); ++i)
    {
        const RenderObject& o = context.opaque[i];
        const RenderNode& node = queue.GetNode(o.nodeIndex);
        const uint32_t nodeMode = (node.rendererData.flags & kRendererMotionVectorMask) >> kRendererMotionVectorShift;
        // The sample's shaders have no motion pass of their own: the built-in pass draws them all.
        const int32_t draw = ObjectMotionDraw(nodeMode, d::FirstMotionPass(o.shader) >= 0, false, node.worldMatrix,
                                              node.prevWorldMatrix);
        if (draw != 0)
            items.push_back(d::MotionItem{i, draw == 2});
    }
    d::SortData sortData{&items, context.opaque.data(), queue.GetNodes()};
    JobFence fence;
    ScheduleJob(fence, &d::SortJob, &sortData);
    SyncFence(fence);
    device.SetViewMatrix(context.view);
    device.SetProjectionMatrix(context.projection);
    const int32_t forceNoMotion = FastPropertyName::FromName("_ForceNoMotion");
    for (const d::MotionItem& item : items)
    {
        const RenderObject& o = context.opaque[item.objectIndex];
        const RenderNode& node = queue.GetNode(o.nodeIndex);
        // A forced object writes no motion: its previous matrices are the current ones.
        material->SetMatrix(previousM, item.forceNoMotion ? node.worldMatrix : node.prevWorldMatrix);
        material->SetMatrix(previousVP, item.forceNoMotion ? current : previous);
        material->SetFloat(forceNoMotion, item.forceNoMotion ? 1.0f : 0.0f);
        SharedMaterialData* data = material->AcquireSharedMaterialData();
        {
            DrawBatcher batcher(state, device, queue.GetNodes(), false, false, false);
            SetLodFadeState(device, state, node.lodFade == 0.0f ? 0.0f : (node.lodFade < 0.0f ? -1.0f : 1.0f));
            SetWorldTransformSign(device, (node.transformType & uint32_t(OddNegativeScaleTransform)) != 0);
            batcher.SetupPass(*state, *data, shader, *active->GetPass(motionPass), motionPass, node.batchMode, true);
            if (batcher.GetPass() >= 0)
                batcher.Add(DrawBatcherItem{o.nodeIndex, o.subMeshIndex});
            batcher.Flush(0);
        }
        data->Release();
    }

    camera.SetupRender(kRenderFlagSetupViewport);
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
        motion->SetGlobalShaderProperty(FastPropertyName::FromName("_CameraMotionVectorsTexture"), *sheet);
    camera.m_CurrentWorldToClip = current;
    return true;
}
