#include "engine/graphics/renderloops/ImageFilters.h"

#include <algorithm>

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/CameraPropertyNames.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace imagefilters_detail
{
// Hidden, never saved, never unloaded.
const uint32_t kBlitMaterialHideFlags = 61;

Material* g_BlitCopy = nullptr;
Material* g_BlitCopyFromArray = nullptr;
Material* g_BlitCopyDepth = nullptr;

void ForgetMaterials(void*)
{
    g_BlitCopy = nullptr;
    g_BlitCopyFromArray = nullptr;
    g_BlitCopyDepth = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetBlitMaterials(nullptr, &ForgetMaterials);

Material* CachedMaterial(Material*& cache, const char* shaderName, const char* error)
{
    if (cache != nullptr)
        return cache;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    if (shader == nullptr)
    {
        ErrorString(error);
        return nullptr;
    }
    cache = Material::CreateMaterial(shader, kBlitMaterialHideFlags);
    return cache;
}

bool IsHDRFormat(int32_t format)
{
    return format == 2 || format == 11 || format == 12 || format == 13 || format == 14 || format == 15 || format == 22;
}

bool IsLayeredDimension(int32_t dimension)
{
    return dimension == kTextureDimension3D || dimension == kTextureDimension2DArray ||
           dimension == kTextureDimensionCubeArray;
}

int32_t SampleCount(RenderTexture* texture)
{
    if (texture == nullptr)
    {
        GfxDevice* device = GetGfxDevice();
        RenderSurfaceBase* back = device != nullptr ? device->GetBackBufferColorSurface() : nullptr;
        return back != nullptr ? back->samples : 1;
    }
    return texture->GetAntiAliasing();
}

CameraStackState* CurrentStack()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
}

// While a stack's last camera runs its final effect onto the back buffer: the camera's own
// place on the screen, which blits to the back buffer draw into (binding the back buffer
// alone would spread the camera's picture over the whole window).
bool g_HoldScreenViewport = false;
RectInt g_ScreenViewport;
struct ScreenViewportHold
{
    bool was;
    RectInt previous;
    explicit ScreenViewportHold(const RectInt* rect) : was(g_HoldScreenViewport), previous(g_ScreenViewport)
    {
        if (rect != nullptr)
        {
            g_HoldScreenViewport = true;
            g_ScreenViewport = *rect;
        }
    }
    ~ScreenViewportHold()
    {
        g_HoldScreenViewport = was;
        g_ScreenViewport = previous;
    }
};

Camera* CurrentCamera()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// The effect's key: the index of its component on its game object (-1 when not there).
int32_t ComponentKey(const ImageFilter& filter)
{
    if (filter.component == nullptr)
        return -1;
    GameObject* go = filter.component->GetGameObjectPtr();
    if (go == nullptr)
        return -1;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (go->GetComponentPtrAtIndex(i) == filter.component)
            return i;
    return -1;
}

void EraseFilter(dynamic_array<ImageFilter>& list, const ImageFilter& filter)
{
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (!(list[i] == filter))
            list[out++] = list[i];
    list.resize_uninitialized(out);
}

RenderTexture* CreatedOrNull(RenderTexture* texture)
{
    if (texture != nullptr && !texture->IsCreated())
        texture->Create();
    return texture;
}

void ReleaseTemp(RenderTexture* texture)
{
    if (texture != nullptr)
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(texture);
}

// Scripts' effects: the behaviour's "OnRenderImage" with the two textures' managed objects.
void RenderManagedImageFilter(Behaviour* component, RenderTexture* source, RenderTexture* destination)
{
    if (component == nullptr)
        return;
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(component);
    behaviour->RenderImageFilter(source != nullptr ? GetScriptingWrapperForObject(source) : nullptr,
                                 destination != nullptr ? GetScriptingWrapperForObject(destination) : nullptr);
}

void* CreateRenderLoop(Camera&)
{
    return QUARN_NEW(CameraRenderLoop, kMemRenderer)();
}

void DestroyRenderLoop(void* loop)
{
    CameraRenderLoop* l = static_cast<CameraRenderLoop*>(loop);
    QUARN_DELETE(l, kMemRenderer);
}

Camera* CameraOf(GameObject& go)
{
    return go.QueryComponent<Camera>();
}

bool HasCamera(GameObject& go)
{
    return CameraOf(go) != nullptr;
}

void AddBehaviourFilter(GameObject& go, ManagedBehaviour& behaviour, bool transformsToLDR, bool opaque)
{
    Camera* camera = CameraOf(go);
    ImageFilters* filters = camera != nullptr ? GetCameraImageFilters(*camera) : nullptr;
    if (filters == nullptr)
        return;
    ImageFilter filter;
    filter.component = &behaviour;
    filter.renderFunc = &RenderManagedImageFilter;
    filter.transformsToLDR = transformsToLDR;
    filter.afterOpaque = opaque;
    filters->AddImageFilter(filter);
    camera->SetImageEffectCount(int32_t(filters->GetFilterCount()));
}

void RemoveBehaviourFilter(GameObject& go, ManagedBehaviour& behaviour)
{
    Camera* camera = CameraOf(go);
    ImageFilters* filters = camera != nullptr ? GetCameraImageFilters(*camera) : nullptr;
    if (filters == nullptr)
        return;
    ImageFilter filter;
    filter.component = &behaviour;
    filter.renderFunc = &RenderManagedImageFilter;
    filters->RemoveImageFilter(filter);
    camera->SetImageEffectCount(int32_t(filters->GetFilterCount()));
}

// A camera that comes awake takes the enabled effects of its game object's scripts.
void RegisterImageEffects(Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    if (go == nullptr)
        return;
    ScriptingClassPtr ldr = nullptr, opaque = nullptr;
    bool looked = false;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component* c = go->GetComponentPtrAtIndex(i);
        if (c == nullptr || !c->Is<ManagedBehaviour>())
            continue;
        ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(c);
        if (!behaviour->GetEnabled() || !behaviour->IsAddedToManager())
            continue;
        ScriptingMethodPtr renderImage = behaviour->GetMethod(kScriptMethodRenderImage);
        if (renderImage == nullptr)
            continue;
        if (!looked)
        {
            ldr = FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "ImageEffectTransformsToLDR");
            opaque = FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "ImageEffectOpaque");
            looked = true;
        }
        AddBehaviourFilter(*go, *behaviour, ldr != nullptr && ScriptingMethodHasAttribute(renderImage, ldr),
                           opaque != nullptr && ScriptingMethodHasAttribute(renderImage, opaque));
    }
}

void CommandBufferMaterialBlit(Texture* source, RenderTexture* destination, int32_t depthSlice,
                               SharedMaterialData* material, const char* materialName, int32_t pass, uint32_t flags)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (material == nullptr || state == nullptr)
        return;
    ImageFilters::BlitPasses(*state, source, destination, depthSlice, *material, materialName, material->shader, pass,
                             MakeBlitFlags(flags, -1), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

void CommandBufferBlit(Texture* source, RenderTexture* destination, const float scale[2], const float offset[2])
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return;
    ImageFilters::BlitCopy(*state, source, destination, 0, Vector2f(scale[0], scale[1]),
                           Vector2f(offset[0], offset[1]), false);
}
} // namespace imagefilters_detail

ImageFilters::ImageFilters() : m_AfterOpaqueEffects(kMemRenderer), m_AfterEverythingEffects(kMemRenderer)
{
}

Material* GetBlitCopyMaterial(bool textureArraySource)
{
    namespace d = imagefilters_detail;
    if (textureArraySource)
        return d::CachedMaterial(d::g_BlitCopyFromArray, "Hidden/VR/BlitCopyFromTexArray",
                                 "Unable to use Blit from Texture Array. Shader is not yet initialized!");
    return d::CachedMaterial(d::g_BlitCopy, "Hidden/BlitCopy", "Unable to use Blit. Shader is not yet initialized!");
}

Material* GetBlitCopyDepthMaterial()
{
    namespace d = imagefilters_detail;
    return d::CachedMaterial(d::g_BlitCopyDepth, "Hidden/BlitCopyDepth",
                             "Unable to use Blit. Shader is not yet initialized!");
}

void ForgetBlitMaterials()
{
    imagefilters_detail::ForgetMaterials(nullptr);
}

void ImageFilters::Blit(GlobalShaderState& context, Texture* source, RenderTexture* destination, int32_t depthSlice,
                        Material& material, int32_t pass, uint64_t flags, const Vector2f& scale, const Vector2f& offset)
{
    const CameraPropertyNames& names = GetCameraPropertyNames();
    SharedMaterialData* data = material.AcquireSharedMaterialData();
    if (data == nullptr)
        return;
    Shader* shader = material.GetShader();
    if ((flags & kBlitSetMainTexture) == 0 && names.mainTex >= 0 && material.HasProperty(names.mainTex))
        flags |= kBlitSetMainTexture;
    BlitPasses(context, source, destination, depthSlice, *data, material.GetName(), shader, pass, flags, scale, offset);
    data->Release();
}

void ImageFilters::BlitCopy(GlobalShaderState& context, Texture* source, RenderTexture* destination,
                            int32_t depthSlice, const Vector2f& scale, const Vector2f& offset, bool keepViewport)
{
    if (source == nullptr && destination != nullptr)
    {
        // Grab from the active target: the destination's size, or the current camera's pixels.
        Rectf rect(0.0f, 0.0f, float(destination->GetWidth()), float(destination->GetHeight()));
        if (Camera* camera = imagefilters_detail::CurrentCamera())
            rect = camera->GetPixelRect();
        const RectInt r = RectfToRectInt(rect);
        destination->GrabInto(r.x, r.y, r.width, r.height);
        return;
    }
    if (static_cast<Texture*>(destination) == source)
        return;
    Material* material = nullptr;
    if (source->Is<RenderTexture>() && static_cast<RenderTexture*>(source)->IsDepthFormat())
        material = GetBlitCopyDepthMaterial();
    else
        material = GetBlitCopyMaterial(source->GetDimension() == kTextureDimension2DArray);
    if (material == nullptr)
        return;
    const uint32_t flags = keepViewport ? (kBlitSetRenderTarget | kBlitKeepViewport) : kBlitSetRenderTarget;
    Blit(context, source, destination, depthSlice, *material, -1, MakeBlitFlags(flags, -1), scale, offset);
}

void ImageFilters::BlitPasses(GlobalShaderState& context, Texture* source, RenderTexture* destination,
                              int32_t depthSlice, const SharedMaterialData& material, const char* materialName,
                              Shader* shader, int32_t pass, uint64_t flags, const Vector2f& scale,
                              const Vector2f& offset)
{
    namespace d = imagefilters_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (devicePtr == nullptr || runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return;
    GfxDevice& device = *devicePtr;
    ShaderKit::SubShader& sub = runtime->GetSubShader(0);
    const int32_t passCount = sub.GetPassCount();
    int32_t first = 0, end = passCount;
    if (pass != -1)
    {
        if (pass < 0 || pass >= passCount)
        {
            ErrorString(Format("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" with %d passes)", int(pass),
                               materialName != nullptr ? materialName : "", int(passCount))
                            .c_str());
            return;
        }
        first = pass;
        end = pass + 1;
    }
    const uint32_t lowFlags = uint32_t(flags & 0xFFFFFFFFu);
    const int32_t cubeFace = int32_t(uint32_t(flags >> 32));

    DeviceMVPMatricesState matrices(device);
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(ortho);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);

    RenderTexture* active = RenderTexture::GetActive(0);
    const int32_t activeSamples = active != nullptr ? active->GetAntiAliasing() : 1;
    if ((lowFlags & kBlitSetRenderTarget) != 0 || activeSamples > 1)
    {
        const int32_t slice = destination != nullptr && d::IsLayeredDimension(destination->GetDimension()) ? depthSlice : 0;
        uint32_t activation = activeSamples > 1 ? kRTActivateResolveAll : 0u;
        if ((lowFlags & kBlitKeepViewport) != 0)
            activation |= kRTActivateKeepViewport;
        RenderTexture::SetActive(d::CreatedOrNull(destination), 0, cubeFace, slice, activation);
        if (destination == nullptr && d::g_HoldScreenViewport && (lowFlags & kBlitKeepViewport) == 0)
            device.SetViewport(d::g_ScreenViewport);
    }

    float left = 0.0f, bottom = 0.0f, width = 1.0f, height = 1.0f;
    bool flipped = false;
    if (source != nullptr)
    {
        if (source->GetUsageMode() == 6 && source->GetDeviceWidth() > 0 && source->GetDeviceHeight() > 0)
        {
            width = float(source->GetDataWidth()) / float(source->GetDeviceWidth());
            height = float(source->GetDataHeight()) / float(source->GetDeviceHeight());
        }
        flipped = source->GetTexelSize().y < 0.0f;
    }

    // The material's keywords join the context's for these passes only.
    ShaderPassContext passContext;
    passContext.keywords = context.m_Keywords | material.shaderKeywordSet;
    passContext.properties = context.m_Properties;

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.Reserve(8);
    sheet.ReserveValueBytes(160);
    const CameraPropertyNames& names = GetCameraPropertyNames();
    if ((lowFlags & kBlitSetMainTexture) != 0 && source != nullptr && names.mainTex >= 0)
    {
        TexturePropertyNameSet mainTex(names.mainTex);
        mainTex.scaleOffsetName = names.mainTexST;
        mainTex.texelSizeName = names.mainTexTexelSize;
        mainTex.hdrName = names.mainTexHDR;
        sheet.SetTextureFromTexture(mainTex, source);
    }

    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    const uint32_t stride = 20;
    if (vbo != nullptr && vbo->GetChunk(stride, 4, 0, kPrimitiveQuads, chunk) && chunk.vbPtr != nullptr)
    {
        const float right = left + width;
        float v0 = bottom, v1 = bottom + height;
        if (flipped)
            std::swap(v0, v1);
        const float quad[4][5] = {{0.0f, 0.0f, 0.1f, left, v0},
                                  {0.0f, 1.0f, 0.1f, left, v1},
                                  {1.0f, 1.0f, 0.1f, right, v1},
                                  {1.0f, 0.0f, 0.1f, right, v0}};
        std::memcpy(chunk.vbPtr, quad, sizeof(quad));
        vbo->ReleaseChunk(chunk, 4, 0);

        // No VR device here: the render-viewport scale is 1.
        const float s = 1.0f;
        if ((lowFlags & kBlitSetMainTexture) != 0 && names.mainTexST >= 0)
        {
            const float k = source != nullptr && source->GetVRUsage() != 0 ? s : 1.0f;
            const float st[4] = {scale.x * k, scale.y * k, offset.x * k, offset.y * k};
            sheet.SetVector(names.mainTexST, st);
        }
        const float unit[4] = {s, s, 0.0f, 0.0f};
        for (int32_t id : {names.cameraDepthTextureST, names.cameraDepthNormalsTextureST, names.lastCameraDepthTextureST,
                           names.lastCameraDepthNormalsTextureST})
            if (id >= 0)
                sheet.SetVector(id, unit);

        ChannelInfo channels[kShaderChannelCount];
        std::memset(channels, 0, sizeof(channels));
        channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        channels[kShaderChannelTexCoord0] = {0, 12, kChannelFormatFloat, 2};
        const uint32_t available = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
        VertexDeclaration* declaration = device.GetVertexDeclaration(channels);
        for (int32_t p = first; p < end; ++p)
        {
            ShaderKit::Pass* shaderPass = sub.GetPass(p);
            if (shaderPass == nullptr)
                continue;
            ShaderKit::SubProgram* chosen[ShaderKit::kStageSlotCount];
            int32_t mask = shaderPass->ApplyPass(int32_t(material.stateHash), &material.properties, passContext,
                                                 shader, p, nullptr, chosen);
            if (mask == -1)
                mask = shaderPass->m_Kind == ShaderKit::kPassGrab ? 9 : -1;
            if (sheet.GetPropertyCount() != 0)
                device.SetShaderPropertiesCopied(sheet);
            // The whole chunk: quads may have become indexed triangles.
            vbo->DrawChunk(chunk, uint32_t(mask), available, declaration, nullptr, 0);
        }
    }
    device.SetWireframe(wireframe);
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    namespace d = imagefilters_detail;
    RemoveImageFilter(filter);
    dynamic_array<ImageFilter>& list = filter.afterOpaque ? m_AfterOpaqueEffects : m_AfterEverythingEffects;
    const int32_t key = d::ComponentKey(filter);
    size_t at = 0;
    for (size_t i = list.size(); i > 0; --i)
        if (d::ComponentKey(list[i - 1]) <= key)
        {
            at = i;
            break;
        }
    list.insert(list.begin() + at, filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    imagefilters_detail::EraseFilter(m_AfterOpaqueEffects, filter);
    imagefilters_detail::EraseFilter(m_AfterEverythingEffects, filter);
}

RenderTexture* ImageFilters::RenderAfterOpaqueEffects(GlobalShaderState& context)
{
    CameraStackState* stack = imagefilters_detail::CurrentStack();
    RenderTexture* target = stack != nullptr ? GetStackImageEffectTarget(*stack, true) : nullptr;
    // A copy: effects may add or remove effects while they run.
    const dynamic_array<ImageFilter> effects(m_AfterOpaqueEffects);
    DoRender(context, target, target, effects, &m_AfterOpaqueEffects);
    return stack != nullptr ? GetStackTarget(*stack) : nullptr;
}

RenderTexture* ImageFilters::RenderFinalEffects(GlobalShaderState& context)
{
    CameraStackState* stack = imagefilters_detail::CurrentStack();
    RenderTexture* source = stack != nullptr ? GetStackImageEffectTarget(*stack, true) : nullptr;
    RenderTexture* destination = stack != nullptr ? GetStackImageEffectTarget(*stack, false) : nullptr;
    const dynamic_array<ImageFilter> effects(m_AfterEverythingEffects);
    DoRender(context, source, destination, effects, &m_AfterEverythingEffects);
    if (stack == nullptr)
        return nullptr;
    return stack->currentCamera != nullptr && stack->currentCamera == stack->lastCamera ? GetStackFinalTarget(*stack)
                                                                                          : GetStackTarget(*stack);
}

void ImageFilters::DoRender(GlobalShaderState& context, RenderTexture* source, RenderTexture* destination,
                            const dynamic_array<ImageFilter>& filters, const dynamic_array<ImageFilter>* live)
{
    namespace d = imagefilters_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !GetGraphicsCaps().supportsRenderTextureFormat[0])
        return;
    // Whether a filter is still listed at its turn (its component may be gone otherwise).
    auto listed = [live](const ImageFilter& filter)
    { return live == nullptr || std::find(live->begin(), live->end(), filter) != live->end(); };
    const size_t n = filters.size();
    if (n == 0)
    {
        if (source == destination)
            return;
        SetUseResolvedBuffer(destination, true);
        DiscardRenderTextureContents(destination);
        const int32_t slice = destination != nullptr && destination->GetDimension() == kTextureDimension2DArray ? -1 : 0;
        const RectInt viewport = device->GetViewport();
        bool keepViewport = false;
        CameraStackState* stack = d::CurrentStack();
        if (destination != nullptr && stack != nullptr && stack->currentCamera != nullptr &&
            stack->currentCamera == stack->lastCamera)
        {
            device->SetViewport(stack->currentCamera->GetScreenViewportRect());
            keepViewport = true;
        }
        BlitCopy(context, source, destination, slice, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), keepViewport);
        device->SetViewport(viewport);
        return;
    }
    bool hdr = source != nullptr && d::IsHDRFormat(source->GetColorFormat());
    RenderTexture* current = source;
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const ImageFilter& filter = filters[i];
        if (!listed(filter))
            continue;
        if (filter.transformsToLDR)
            hdr = false;
        RenderTexture* temporary = nullptr;
        if (current != nullptr)
        {
            RenderTextureDescriptor desc = current->GetDescriptor();
            if (GetActiveColorSpace() == 1)
                desc.flags |= kRTFlagSRGB;
            temporary = GetTempRenderTexture(&desc, hdr);
        }
        else
            temporary = GetTempRenderTexture(nullptr, hdr);
        DiscardRenderTextureContents(temporary);
        d::CreatedOrNull(temporary);
        if (filter.renderFunc != nullptr)
            filter.renderFunc(filter.component, current, temporary);
        if (current != source)
            d::ReleaseTemp(current);
        current = temporary;
    }
    const ImageFilter& last = filters[n - 1];
    if (!listed(last))
    {
        // The last one was taken off: what the chain made so far is the image.
        if (current != destination)
        {
            const int32_t slice = destination != nullptr && destination->GetDimension() == kTextureDimension2DArray ? -1 : 0;
            SetUseResolvedBuffer(destination, true);
            DiscardRenderTextureContents(destination);
            BlitCopy(context, current, destination, slice, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), false);
        }
        if (current != source)
            d::ReleaseTemp(current);
        return;
    }
    if (last.transformsToLDR)
        hdr = false;
    RenderTexture* target = destination;
    RenderTexture* extra = nullptr;
    if (current == destination)
    {
        if (destination != nullptr)
        {
            RenderTextureDescriptor desc = destination->GetDescriptor();
            extra = GetTempRenderTexture(&desc, hdr);
        }
        else
            extra = GetTempRenderTexture(nullptr, hdr);
        target = extra;
    }
    SetUseResolvedBuffer(target, true);
    DiscardRenderTextureContents(target);
    d::CreatedOrNull(target);
    CameraStackState* stack = d::CurrentStack();
    const bool toScreen = target == nullptr && stack != nullptr && stack->currentCamera != nullptr &&
                          stack->currentCamera == stack->lastCamera;
    const RectInt screenRect = toScreen ? stack->currentCamera->GetScreenViewportRect() : RectInt();
    if (last.renderFunc != nullptr)
    {
        const d::ScreenViewportHold hold(toScreen ? &screenRect : nullptr);
        last.renderFunc(last.component, current, target);
    }
    if (current != source)
        d::ReleaseTemp(current);
    if (extra != nullptr)
    {
        SetUseResolvedBuffer(extra, true);
        DiscardRenderTextureContents(destination);
        const int32_t slice = destination != nullptr && destination->GetDimension() == kTextureDimension2DArray ? -1 : 0;
        BlitCopy(context, extra, destination, slice, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), false);
        d::ReleaseTemp(extra);
    }
}

RenderTexture* ImageFilters::GetTempRenderTexture(const RenderTextureDescriptor* like, bool hdr)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    const int32_t format = ChooseIntermediateFormat(hdr, false, false);
    RenderTexture* texture = nullptr;
    if (like != nullptr)
    {
        RenderTextureDescriptor desc = *like;
        desc.antiAliasing = 1;
        desc.depthFormat = 0;
        desc.colorFormat = format;
        texture = pool->GetTempBufferWithDesc(desc);
    }
    else
        texture = pool->GetTempBuffer(-1, -1, 0, format, 0, 0, 1, 0);
    if (texture != nullptr)
    {
        texture->SetTexelFlip(false);
        texture->SetName("ImageEffects Temp");
    }
    return texture;
}

void DiscardRenderTextureContents(RenderTexture* texture)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceHandle color = nullptr, depth = nullptr;
    if (texture != nullptr)
    {
        if (!texture->IsCreated() && !texture->Create())
            return;
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
    }
    if (color != nullptr && !color->backBuffer)
        device->DiscardContents(color);
    if (depth != nullptr)
        device->DiscardContents(depth);
}

void SetUseResolvedBuffer(RenderTexture* texture, bool use)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceHandle color = texture != nullptr ? texture->GetColorSurface() : device->GetBackBufferColorSurface();
    RenderSurfaceHandle depth = texture != nullptr ? texture->GetDepthSurface() : device->GetBackBufferDepthSurface();
    if (color == nullptr || color->samples <= 1)
        return;
    // Surface flag 4: sample the resolved buffer.
    const uint32_t flags = use ? 4u : 0u;
    device->SetRenderSurfaceFlags(color, flags);
    if (depth != nullptr)
        device->SetRenderSurfaceFlags(depth, flags);
}

void EnsureBuiltinShaderMaterial(Shader* shader, Material*& material, int32_t minimumPasses)
{
    if (shader == nullptr)
        return;
    ShaderKit::RuntimeShader* runtime = shader->GetRuntimeShader();
    ShaderKit::SubShader* active = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0 || active == nullptr ||
        active->GetPassCount() < minimumPasses)
    {
        WriteLogEntry(Format("This custom render path shader needs to have at least %i passes.", int(minimumPasses)).c_str(),
                      0, __FILE__, __LINE__, kLogModeError, shader->GetInstanceID());
        return;
    }
    if (material == nullptr)
        material = Material::CreateMaterial(shader, imagefilters_detail::kBlitMaterialHideFlags);
    else if (material->GetShader() != shader)
        material->SetShader(shader);
}

void EnsureBuiltinShaderMaterial(const StoredObjectRef<ShaderRefTag>& shaderRef, Material*& material,
                                 int32_t minimumPasses)
{
    Object* o = shaderRef.instanceID != 0 ? PPtrDereference(shaderRef.instanceID) : nullptr;
    if (o == nullptr || !o->IsDerivedFrom(TypeOf<Shader>()))
        return;
    EnsureBuiltinShaderMaterial(static_cast<Shader*>(o), material, minimumPasses);
}

ImageFilters* GetCameraImageFilters(Camera& camera)
{
    CameraRenderLoop* loop = static_cast<CameraRenderLoop*>(camera.GetOrCreateRenderLoop());
    return loop != nullptr ? &loop->filters : nullptr;
}

void InstallImageFilterHooks()
{
    namespace d = imagefilters_detail;
    CameraModuleHooks& camera = GetCameraModuleHooks();
    camera.createRenderLoop = &d::CreateRenderLoop;
    camera.destroyRenderLoop = &d::DestroyRenderLoop;
    camera.registerImageEffects = &d::RegisterImageEffects;
    ManagedBehaviourModuleHooks behaviour = GetManagedBehaviourModuleHooks();
    behaviour.hasCamera = &d::HasCamera;
    behaviour.addImageFilter = &d::AddBehaviourFilter;
    behaviour.removeImageFilter = &d::RemoveBehaviourFilter;
    SetManagedBehaviourModuleHooks(behaviour);
    CommandBufferHooks& commands = GetCommandBufferHooks();
    commands.materialBlit = &d::CommandBufferMaterialBlit;
    commands.blit = &d::CommandBufferBlit;
}
