// The VR mirror view: the eye textures shown in the application's window (one eye, both side
// by side, or both through the lens-distortion grids the back end supplies), and the quad blits
// the eye texture resolve shares.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRStereoRendering.h"

namespace vrmirrorview_detail
{
int32_t MainTexId()
{
    static int32_t id = -1;
    if (id < 0)
        FastPropertyName::Init(id, "_MainTex");
    return id;
}

void SetOrtho(GfxDevice& device)
{
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(ortho);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
}

void SetMainTex(Material& material, Texture* texture)
{
    const float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
    material.SetTexture(MainTexId(), texture);
    material.SetTextureOffsetScale(MainTexId(), scale, offset);
}

void Quad(GfxDevice& device, int32_t channels, float u0, float u1, float vA, float vB, const Vector2f& tmin,
          const Vector2f& tmax)
{
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device.ImmediateTexCoordAll(u0, vA, 0.0f);
    device.ImmediateVertex(tmin.x, tmin.y, 0.1f);
    device.ImmediateTexCoordAll(u0, vB, 0.0f);
    device.ImmediateVertex(tmin.x, tmax.y, 0.1f);
    device.ImmediateTexCoordAll(u1, vB, 0.0f);
    device.ImmediateVertex(tmax.x, tmax.y, 0.1f);
    device.ImmediateTexCoordAll(u1, vA, 0.0f);
    device.ImmediateVertex(tmax.x, tmin.y, 0.1f);
    device.ImmediateEnd();
}

// The texture shown for the right eye: the array's second slice is drawn through the array copy
// material by the callers, so the array layout names its one texture.
RenderTexture* RightEyeSource(const VREyeTextureBuffer& buffer)
{
    return buffer.layout == kVREyeLayoutSeparate ? buffer.texture[1] : buffer.texture[0];
}

void SendStereoTarget(const VREyeTextureBuffer& buffer, int mode)
{
    RenderTexture* texture = RightEyeSource(buffer);
    VRSendStereoTarget(texture != nullptr ? texture->GetTextureID() : 0, buffer.layout, mode == 2);
}

Material* DistortionMaterial(VREyeTextureSet& set)
{
    Object* o = set.distortionMaterialId != 0 ? FindObjectInInstanceIDMap(set.distortionMaterialId) : nullptr;
    return o != nullptr && o->Is<Material>() ? static_cast<Material*>(o) : nullptr;
}

Mesh* DistortionMesh(VREyeTextureSet& set, int eye)
{
    Object* o = set.distortionMeshId[eye] != 0 ? FindObjectInInstanceIDMap(set.distortionMeshId[eye]) : nullptr;
    return o != nullptr && o->Is<Mesh>() ? static_cast<Mesh*>(o) : nullptr;
}

// The array slice the array copy material shows: its "_ArraySlice" value when it has one.
void SelectSlice(Material& material, int slice)
{
    static int32_t id = -1;
    if (id < 0)
        FastPropertyName::Init(id, "_ArraySlice");
    if (material.HasProperty(id))
        material.SetFloat(id, float(slice));
}
} // namespace vrmirrorview_detail

VRFitResult VRFitRects(const Vector2f& sourceSize, const Rectf& sourceRect, const Vector2f& targetSize,
                       const Rectf& targetRect, bool fit)
{
    const float sh = sourceSize.y * sourceRect.height, th = targetSize.y * targetRect.height;
    const float sa = sh != 0.0f ? (sourceSize.x * sourceRect.width) / sh : 1.0f;
    const float ta = th != 0.0f ? (targetSize.x * targetRect.width) / th : 1.0f;
    const float r = ta != 0.0f ? sa / ta : 1.0f;
    Vector2f ssize(sourceRect.width, sourceRect.height), tsize(targetRect.width, targetRect.height);
    if (r > 1.0f)
    {
        if (fit)
            tsize.y /= r;
        else
            ssize.x /= r;
    }
    else
    {
        if (fit)
            tsize.x *= r;
        else
            ssize.y *= r;
    }
    const Vector2f sc(sourceRect.x + sourceRect.width * 0.5f, sourceRect.y + sourceRect.height * 0.5f);
    const Vector2f tc(targetRect.x + targetRect.width * 0.5f, targetRect.y + targetRect.height * 0.5f);
    VRFitResult out;
    out.sourceMin = Vector2f(sc.x - ssize.x * 0.5f, sc.y - ssize.y * 0.5f);
    out.sourceMax = Vector2f(out.sourceMin.x + ssize.x, out.sourceMin.y + ssize.y);
    out.targetMin = Vector2f(tc.x - tsize.x * 0.5f, tc.y - tsize.y * 0.5f);
    out.targetMax = Vector2f(out.targetMin.x + tsize.x, out.targetMin.y + tsize.y);
    return out;
}

void VRQuadBlit(Texture* source, const Vector2f& smin, const Vector2f& smax, RenderTexture* target,
                const Vector2f& tmin, const Vector2f& tmax, bool flip, bool array)
{
    namespace d = vrmirrorview_detail;
    Material* material = GetBlitCopyMaterial(array);
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (material == nullptr || device == nullptr || state == nullptr)
        return;
    RenderTexture::SetActive(target);
    const bool setTexture = source != nullptr && material->HasProperty(d::MainTexId());
    if (setTexture)
        d::SetMainTex(*material, source);
    {
        DeviceMVPMatricesState saved(*device);
        d::SetOrtho(*device);
        const float vA = flip ? smax.y : smin.y, vB = flip ? smin.y : smax.y;
        for (int pass = 0; pass < material->GetPassCount(); ++pass)
        {
            const int32_t channels = material->SetPass(pass, *state);
            if (channels < 0)
                continue;
            d::Quad(*device, channels, smin.x, smax.x, vA, vB, tmin, tmax);
        }
    }
    if (setTexture)
        material->SetTexture(d::MainTexId(), nullptr);
}

void VRSideBySideBlit(Texture* left, Texture* right, RenderTexture* target)
{
    namespace d = vrmirrorview_detail;
    Material* material = GetBlitCopyMaterial(false);
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (material == nullptr || device == nullptr || state == nullptr)
        return;
    Texture* eyes[2] = {left, right};
    for (int i = 0; i < 2; ++i)
    {
        RenderTexture::SetActive(target);
        const bool setTexture = eyes[i] != nullptr && material->HasProperty(d::MainTexId());
        if (setTexture)
            d::SetMainTex(*material, eyes[i]);
        {
            DeviceMVPMatricesState saved(*device);
            d::SetOrtho(*device);
            const bool flip = eyes[i] != nullptr && eyes[i]->GetTexelSize().y < 0.0f;
            for (int pass = 0; pass < material->GetPassCount(); ++pass)
            {
                const int32_t channels = material->SetPass(pass, *state);
                if (channels < 0)
                    continue;
                d::Quad(*device, channels, 0.0f, 1.0f, flip ? 1.0f : 0.0f, flip ? 0.0f : 1.0f,
                        Vector2f(0.5f * i, 0.0f), Vector2f(0.5f * i + 0.5f, 1.0f));
            }
        }
        if (setTexture)
            material->SetTexture(d::MainTexId(), nullptr);
    }
}

void VRDrawMirrorView(VRDevice& device)
{
    if (CameraManager* cameras = GetCameraManagerPtr())
        if (CameraStackState* stack = static_cast<CameraStackState*>(cameras->GetCurrentStack()))
            if (stack->currentCamera != stack->lastCamera)
                return;
    VREyeTextureSet* set = device.GetEyeTextureSet();
    const VRDeviceInfo& info = device.GetInfo();
    if (!device.IsMirrorAllowed() || info.mirrorMode == 0 || set == nullptr)
        return;
    const int layout = set->current != nullptr ? set->current->layout : 0;
    const Rectf whole(0.0f, 0.0f, 1.0f, 1.0f);
    // Side-by-side form: the halves of a double-wide texture, else the whole of each eye.
    Rectf left = VREyeViewport(device, whole, 0, 0, layout);
    Rectf right = VREyeViewport(device, whole, 1, 0, layout);
    if (RenderTexture* target = device.GetMirrorTarget())
    {
        VRPresentEyes(device, 1, false, left, right, target);
        return;
    }
    if (info.mirrorRectOption != 0)
    {
        const float s = device.GetRenderViewportScale();
        const float sx = layout == kVREyeLayoutDoubleWide ? s * 0.5f : s;
        const Rectf r(info.mirrorRect[0] * sx, info.mirrorRect[1] * s, info.mirrorRect[2] * sx, info.mirrorRect[3] * s);
        left = right = r;
    }
    VRPresentEyes(device, int(info.mirrorMode), info.mirrorFit != 0, left, right, nullptr);
}

void VRPresentEyes(VRDevice& device, int mode, bool fit, const Rectf& left, const Rectf& right, RenderTexture* target)
{
    namespace d = vrmirrorview_detail;
    VREyeTextureSet* set = device.GetEyeTextureSet();
    if (set == nullptr || set->current == nullptr || set->current->layout == 0)
        return;
    const VREyeTextureBuffer& buffer = *set->current;
    ScreenManager* screen = GetScreenManagerPtr();
    Vector2f window(screen != nullptr ? float(screen->GetWidth()) : 1.0f, screen != nullptr ? float(screen->GetHeight()) : 1.0f);
    if (target != nullptr)
        window = Vector2f(float(target->GetWidth()), float(target->GetHeight()));
    const bool wide = buffer.layout == kVREyeLayoutDoubleWide;
    const bool array = buffer.layout == kVREyeLayoutArray;
    const Vector2f eyeSize(float(set->eyeWidth) * (wide ? 2.0f : 1.0f), float(set->eyeHeight));
    d::SendStereoTarget(buffer, mode);
    const bool flip = (set->textureFlags & kVRTextureFlagNoExtraRenderTextureOption) != 0;
    Material* arrayMaterial = array ? GetBlitCopyMaterial(true) : nullptr;
    if (mode == 4)
    {
        RenderTexture::SetActive(nullptr);
        if (GfxDevice* gfx = GetGfxDevice())
        {
            const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            gfx->Clear(7, transparent, 1.0f, 0);
        }
        VRPrepareDistortion(device, *set);
        VRDrawDistortion(*set, buffer.texture[0], buffer.texture[1], nullptr);
        return;
    }
    auto blit = [&](RenderTexture* source, int slice, const Rectf& eyeRect, const Rectf& windowRect) {
        const VRFitResult f = VRFitRects(eyeSize, eyeRect, window, windowRect, fit);
        if (arrayMaterial != nullptr)
            d::SelectSlice(*arrayMaterial, slice);
        VRQuadBlit(source, f.sourceMin, f.sourceMax, target, f.targetMin, f.targetMax, flip, array);
    };
    if (mode == 3)
    {
        blit(buffer.texture[0], 0, left, Rectf(0.0f, 0.0f, 0.5f, 1.0f));
        blit(d::RightEyeSource(buffer), 1, right, Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    }
    else if (mode == 1)
        blit(buffer.texture[0], 0, left, Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    else
        blit(d::RightEyeSource(buffer), 1, right, Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    if (arrayMaterial != nullptr)
        d::SelectSlice(*arrayMaterial, 0);
}

void VRPrepareDistortion(VRDevice& device, VREyeTextureSet& set)
{
    namespace d = vrmirrorview_detail;
    if (set.distortionShader == nullptr)
        if (ScriptMapper* mapper = GetScriptMapper())
            set.distortionShader = mapper->FindShader("Hidden/VR/Internal-VRDistortion");
    Material* material = d::DistortionMaterial(set);
    if (material == nullptr && set.distortionShader != nullptr)
    {
        material = Material::CreateMaterial(set.distortionShader, 125);
        set.distortionMaterialId = material != nullptr ? material->GetInstanceID() : 0;
    }
    const VRDeviceInfo& info = device.GetInfo();
    const bool changed = info.distortionMaterial != nullptr && info.distortionMaterial(material);
    for (int eye = 0; eye < 2; ++eye)
    {
        Mesh* mesh = d::DistortionMesh(set, eye);
        if (mesh != nullptr && changed)
        {
            DestroyObjectImmediate(mesh, true);
            mesh = nullptr;
        }
        if (mesh == nullptr)
        {
            mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemVR, kCreateObjectDefault));
            if (mesh == nullptr)
                continue;
            mesh->Reset();
            mesh->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            set.distortionMeshId[eye] = mesh->GetInstanceID();
            VRBuildDistortionMesh(device, set, eye, *mesh);
        }
    }
}

void VRBuildDistortionMesh(VRDevice& device, VREyeTextureSet& set, int eye, Mesh& mesh)
{
    float* positions = set.distortionPositions[eye];
    float* uvs = set.distortionTexCoords[eye];
    uint32_t* indices = set.distortionIndices[eye];
    std::memset(positions, 0, sizeof(set.distortionPositions[eye]));
    std::memset(uvs, 0, sizeof(set.distortionTexCoords[eye]));
    std::memset(indices, 0, sizeof(set.distortionIndices[eye]));
    set.distortionIndicesValid[eye] = false;
    const VRDeviceInfo& info = device.GetInfo();
    if (info.distortionMesh != nullptr)
    {
        VRDistortionMeshRequest request = {eye, kVRDistortionColumns, kVRDistortionRows, positions, uvs, indices};
        info.distortionMesh(&request);
    }
    mesh.SetName("DistortMesh");
    mesh.SetHideFlags(61);
    // Positions outside the window are clamped; an index past the grid refuses the whole index
    // list (the mesh is left without triangles).
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    vertices.resize_uninitialized(kVRDistortionVertexCount);
    for (int i = 0; i < kVRDistortionVertexCount; ++i)
    {
        const float px = std::clamp(positions[2 * i], 0.0f, 1.0f), py = std::clamp(positions[2 * i + 1], 0.0f, 1.0f);
        positions[2 * i] = px;
        positions[2 * i + 1] = py;
        vertices[i] = Vector3f(0.5f * float(eye) + 0.5f * px, py, 0.0f);
    }
    mesh.SetVertices(vertices.data(), vertices.size());
    mesh.SetUVs(0, uvs, 2, kVRDistortionVertexCount);
    bool valid = true;
    for (int i = 0; i < kVRDistortionIndexCount && valid; ++i)
        valid = indices[i] < uint32_t(kVRDistortionVertexCount);
    if (valid)
    {
        mesh.SetIndicesFrom32(reinterpret_cast<const int32_t*>(indices), kVRDistortionIndexCount, 0, 0, false);
        set.distortionIndicesValid[eye] = true;
    }
    mesh.SetChannelsDirty(0xFFFFFFFFu, true);
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

void VRDrawDistortion(VREyeTextureSet& set, Texture* left, Texture* right, RenderTexture* target)
{
    namespace d = vrmirrorview_detail;
    Material* material = d::DistortionMaterial(set);
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    RenderTexture::SetActive(target);
    if (material == nullptr || device == nullptr || state == nullptr)
        return;
    Texture* eyes[2] = {left, right};
    for (int eye = 0; eye < 2; ++eye)
    {
        d::SetMainTex(*material, eyes[eye]);
        const int32_t channels = material->SetPass(0, *state);
        {
            DeviceMVPMatricesState saved(*device);
            d::SetOrtho(*device);
            // The eye's grid as its mesh holds it (window positions squeezed into the eye's half).
            if (channels >= 0 && set.distortionIndicesValid[eye] && d::DistortionMesh(set, eye) != nullptr)
            {
                const float* p = set.distortionPositions[eye];
                const float* uv = set.distortionTexCoords[eye];
                device->ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
                device->ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
                for (int i = 0; i < kVRDistortionIndexCount; ++i)
                {
                    const uint32_t v = set.distortionIndices[eye][i];
                    device->ImmediateTexCoordAll(uv[2 * v], uv[2 * v + 1], 0.0f);
                    device->ImmediateVertex(0.5f * float(eye) + 0.5f * p[2 * v], p[2 * v + 1], 0.0f);
                }
                device->ImmediateEnd();
            }
        }
        material->SetTexture(d::MainTexId(), nullptr);
    }
}

void VRCopyLeftEyeToRight(VREyeTextureSet& set)
{
    if (set.current == nullptr || set.current->texture[0] == nullptr || set.current->texture[1] == nullptr)
        return;
    Material* material = GetBlitCopyMaterial(false);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (material == nullptr || state == nullptr)
        return;
    ImageFilters::Blit(*state, set.current->texture[0], set.current->texture[1], 0, *material, 0, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

void VRReleaseDistortion(VREyeTextureSet& set)
{
    namespace d = vrmirrorview_detail;
    for (int eye = 0; eye < 2; ++eye)
    {
        if (Mesh* mesh = d::DistortionMesh(set, eye))
            DestroyObjectImmediate(mesh, true);
        set.distortionMeshId[eye] = 0;
    }
    if (Material* material = d::DistortionMaterial(set))
        DestroyObjectImmediate(material, true);
    set.distortionMaterialId = 0;
    set.distortionShader = nullptr;
}
