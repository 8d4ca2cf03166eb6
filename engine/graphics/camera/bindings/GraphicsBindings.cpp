// The scripting layer's internal calls of QuarnEngine.Camera, QuarnEngine.QualitySettings and
// QuarnEngine.GraphicsSettings. Camera calls on a managed object without a live camera raise
// NullReferenceException; the settings calls without their manager read defaults and drop
// writes.
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/renderer/bindings/IntermediateRendererBindings.h"
#include "engine/graphics/camera/bindings/RenderingUtilityBindings.h"
#include "engine/graphics/effects/bindings/EffectsBindings.h"

#include <cstring>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/lod/LODGroupBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/TextureImageRecords.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace graphicsbindings_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Vector3 MVector3;

::Camera& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Camera>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Camera*>(native);
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

Vector3f In(const MVector3* v)
{
    return Vector3f(v->x, v->y, v->z);
}

void Out(const Vector3f& v, MVector3* out)
{
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
}

#define QUARN_CAMERA_VALUE(NAME, TYPE, GETTER, SETTER)                                                                \
    TYPE Get_##NAME(MObj* self) { return TYPE(Self(self).GETTER()); }                                                 \
    void Set_##NAME(MObj* self, TYPE value) { Self(self).SETTER(value); }
QUARN_CAMERA_VALUE(fieldOfView, float, GetFov, SetFov)
QUARN_CAMERA_VALUE(nearClipPlane, float, GetNear, SetNear)
QUARN_CAMERA_VALUE(farClipPlane, float, GetFar, SetFar)
QUARN_CAMERA_VALUE(orthographicSize, float, GetOrthographicSize, SetOrthographicSize)
QUARN_CAMERA_VALUE(aspect, float, GetAspect, SetAspect)
QUARN_CAMERA_VALUE(depth, float, GetDepth, SetDepth)
QUARN_CAMERA_VALUE(stereoSeparation, float, GetStereoSeparation, SetStereoSeparation)
QUARN_CAMERA_VALUE(stereoConvergence, float, GetStereoConvergence, SetStereoConvergence)
QUARN_CAMERA_VALUE(orthographic, bool, GetOrthographic, SetOrthographic)
QUARN_CAMERA_VALUE(allowHDR, bool, GetAllowHDR, SetAllowHDR)
QUARN_CAMERA_VALUE(allowMSAA, bool, GetAllowMSAA, SetAllowMSAA)
QUARN_CAMERA_VALUE(forceIntoRenderTexture, bool, GetForceIntoRenderTexture, SetForceIntoRenderTexture)
QUARN_CAMERA_VALUE(useOcclusionCulling, bool, GetUseOcclusionCulling, SetUseOcclusionCulling)
QUARN_CAMERA_VALUE(layerCullSpherical, bool, GetLayerCullSpherical, SetLayerCullSpherical)
QUARN_CAMERA_VALUE(clearStencilAfterLightingPass, bool, GetClearStencilAfterLightingPass,
                   SetClearStencilAfterLightingPass)
QUARN_CAMERA_VALUE(stereoMirrorMode, bool, GetStereoMirrorMode, SetStereoMirrorMode)
QUARN_CAMERA_VALUE(useJitteredProjectionMatrixForTransparentRendering, bool,
                   GetUseJitteredProjectionMatrixForTransparentRendering,
                   SetUseJitteredProjectionMatrixForTransparentRendering)
QUARN_CAMERA_VALUE(cullingMask, int32_t, GetCullingMask, SetCullingMask)
QUARN_CAMERA_VALUE(eventMask, int32_t, GetEventMask, SetEventMask)
QUARN_CAMERA_VALUE(targetDisplay, int32_t, GetTargetDisplay, SetTargetDisplay)
QUARN_CAMERA_VALUE(renderingPath, int32_t, GetRenderingPath, SetRenderingPath)
QUARN_CAMERA_VALUE(depthTextureMode, int32_t, GetDepthTextureMode, SetDepthTextureMode)
QUARN_CAMERA_VALUE(clearFlags, int32_t, GetClearFlags, SetClearFlags)
QUARN_CAMERA_VALUE(cameraType, int32_t, GetCameraType, SetCameraType)
QUARN_CAMERA_VALUE(opaqueSortMode, int32_t, GetOpaqueSortMode, SetOpaqueSortMode)
QUARN_CAMERA_VALUE(transparencySortMode, int32_t, GetTransparencySortMode, SetTransparencySortMode)
QUARN_CAMERA_VALUE(stereoTargetEye, int32_t, GetStereoTargetEye, SetStereoTargetEye)
#undef QUARN_CAMERA_VALUE

int32_t GetActualRenderingPath(MObj* self)
{
    return Self(self).GetActualRenderingPath();
}

template <class T>
T* NativeOf(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(native) : nullptr;
}

// "QuarnEngine.Graphics::Blit": a copy with scale one and no offset.
void GraphicsBlit(MObj* source, MObj* destination)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return;
    ImageFilters::BlitCopy(*state, NativeOf<Texture>(source), NativeOf<RenderTexture>(destination), 0,
                           Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), false);
}

// "QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial": a blit through the material's
// passes (-1 all of them); the bool asks for the destination to be bound.
void GraphicsBlitMaterial(MObj* source, MObj* destination, MObj* material, int32_t pass, bool setRenderTarget,
                          const QuarnEngine::Vector2* scale, const QuarnEngine::Vector2* offset)
{
    Material* m = NativeOf<Material>(material);
    if (m == nullptr)
        RaiseArgumentException("material is null");
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return;
    const Vector2f s = scale != nullptr ? Vector2f(scale->x, scale->y) : Vector2f(1.0f, 1.0f);
    const Vector2f o = offset != nullptr ? Vector2f(offset->x, offset->y) : Vector2f(0.0f, 0.0f);
    ImageFilters::Blit(*state, NativeOf<Texture>(source), NativeOf<RenderTexture>(destination), 0, *m, pass,
                       MakeBlitFlags(setRenderTarget ? kBlitSetRenderTarget : 0u, -1), s, o);
}

int32_t GetPixelWidth(MObj* self)
{
    return Self(self).GetScreenViewportRect().width;
}
int32_t GetPixelHeight(MObj* self)
{
    return Self(self).GetScreenViewportRect().height;
}
bool GetStereoEnabled(MObj* self)
{
    return Self(self).GetStereoEnabled();
}
void GetRect(MObj* self, QuarnEngine::Rect* out)
{
    const Rectf r = Self(self).GetNormalizedViewportRect();
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
void SetRect(MObj* self, const QuarnEngine::Rect* value)
{
    Self(self).SetNormalizedViewportRect(Rectf(value->m_XMin, value->m_YMin, value->m_Width, value->m_Height));
}
void GetPixelRect(MObj* self, QuarnEngine::Rect* out)
{
    const Rectf r = Self(self).GetPixelRect(true);
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
void SetPixelRect(MObj* self, const QuarnEngine::Rect* value)
{
    Self(self).SetPixelRect(Rectf(value->m_XMin, value->m_YMin, value->m_Width, value->m_Height));
}
void GetBackgroundColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBAf& c = Self(self).GetBackgroundColor();
    out->r = c.r;
    out->g = c.g;
    out->b = c.b;
    out->a = c.a;
}
void SetBackgroundColor(MObj* self, const QuarnEngine::Color* value)
{
    Self(self).SetBackgroundColor(ColorRGBAf(value->r, value->g, value->b, value->a));
}
void GetTransparencySortAxis(MObj* self, MVector3* out)
{
    Out(Self(self).GetTransparencySortAxis(), out);
}
void SetTransparencySortAxis(MObj* self, const MVector3* value)
{
    Self(self).SetTransparencySortAxis(In(value));
}
void GetVelocity(MObj* self, MVector3* out)
{
    Out(Self(self).GetVelocity(), out);
}
void ResetAspect(MObj* self)
{
    Self(self).ResetAspect();
}
void ResetWorldToCameraMatrix(MObj* self)
{
    Self(self).ResetWorldToCameraMatrix();
}
void ResetProjectionMatrix(MObj* self)
{
    Self(self).ResetProjectionMatrix();
}
void ResetCullingMatrix(MObj* self)
{
    Self(self).ResetCullingMatrix();
}
void ResetTransparencySortSettings(MObj* self)
{
    Self(self).ResetTransparencySortSettings();
}
void WorldToScreenPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).WorldToScreenPoint(In(p)), out);
}
void WorldToViewportPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).WorldToViewportPoint(In(p)), out);
}
void ViewportToWorldPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).ViewportToWorldPoint(In(p)), out);
}
void ScreenToWorldPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).ScreenToWorldPoint(In(p)), out);
}
void ScreenToViewportPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).ScreenToViewportPoint(In(p)), out);
}
void ViewportToScreenPoint(MObj* self, const MVector3* p, MVector3* out)
{
    Out(Self(self).ViewportToScreenPoint(In(p)), out);
}
void OutRay(const Ray& ray, QuarnEngine::Ray* out)
{
    Out(ray.origin, &out->m_Origin);
    Out(ray.direction, &out->m_Direction);
}
void ScreenPointToRay(MObj* self, const MVector3* p, QuarnEngine::Ray* out)
{
    OutRay(Self(self).ScreenPointToRay(In(p)), out);
}
void ViewportPointToRay(MObj* self, const MVector3* p, QuarnEngine::Ray* out)
{
    OutRay(Self(self).ViewportPointToRay(In(p)), out);
}
void CopyFrom(MObj* self, MObj* other)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(other));
    Self(self).CopyFrom(native != nullptr && native->Is<::Camera>() ? static_cast<::Camera*>(native) : nullptr);
}
void CalculateFrustumCorners(MObj* self, const QuarnEngine::Rect* viewport, float z, int32_t eye, MObj* outCorners)
{
    ::Camera& camera = Self(self);
    managed::Array* array = dynamic_cast<managed::Array*>(outCorners);
    if (array == nullptr || array->GetLength() < 4 || array->GetElementSize() != int32_t(sizeof(MVector3)))
        RaiseArgumentException("outCorners minimum size is 4");
    // The eye indexes the two stereo projections: a script's other numbers are refused.
    if (eye < kCameraEyeLeft || eye > kCameraEyeMono)
        RaiseArgumentException("Invalid eye value: %d", int(eye));
    Vector3f corners[4];
    camera.CalculateFrustumCorners(Rectf(viewport->m_XMin, viewport->m_YMin, viewport->m_Width, viewport->m_Height), z,
                                   eye, corners);
    MVector3* out = array->Data<MVector3>();
    for (int i = 0; i < 4; ++i)
        Out(corners[i], &out[i]);
}
managed::Array* GetLayerCullDistances(MObj* self)
{
    const float* distances = Self(self).GetLayerCullDistances();
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().single, 32);
    if (!array)
        return nullptr;
    for (int i = 0; i < 32; ++i)
        array->Data<float>()[i] = distances[i];
    return managed::KeepLocal(array);
}
void SetLayerCullDistances(MObj* self, MObj* value)
{
    ::Camera& camera = Self(self);
    managed::Array* array = dynamic_cast<managed::Array*>(value);
    if (array == nullptr || array->GetLength() != 32 || array->GetElementClass() != managed::Corlib().single)
        RaiseQuarnException(" Array needs to contain exactly 32 floats for layerCullDistances.");
    camera.SetLayerCullDistances(array->Data<float>());
}
// Matrices cross as the same 16 floats by columns.
void OutMatrix(const Matrix4x4f& m, QuarnEngine::Matrix4x4* out)
{
    std::memcpy(out, m.m_Data, sizeof(m.m_Data));
}
Matrix4x4f InMatrix(const QuarnEngine::Matrix4x4* value)
{
    Matrix4x4f m;
    std::memcpy(m.m_Data, value, sizeof(m.m_Data));
    return m;
}
void GetWorldToCameraMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetWorldToCameraMatrix(), out);
}
void SetWorldToCameraMatrix(MObj* self, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetWorldToCameraMatrix(InMatrix(value));
}
void GetCameraToWorldMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetCameraToWorldMatrix(), out);
}
void GetProjectionMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetProjectionMatrix(), out);
}
void SetProjectionMatrix(MObj* self, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetProjectionMatrix(InMatrix(value));
}
void GetNonJitteredProjectionMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetNonJitteredProjectionMatrix(), out);
}
void SetNonJitteredProjectionMatrix(MObj* self, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetNonJitteredProjectionMatrix(InMatrix(value));
}
void GetCullingMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetCullingMatrix(), out);
}
void SetCullingMatrix(MObj* self, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetCullingMatrix(InMatrix(value));
}
void CalculateObliqueMatrix(MObj* self, const QuarnEngine::Vector4* plane, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).CalculateObliqueMatrix(Vector4f(plane->x, plane->y, plane->z, plane->w)), out);
}

CameraRaycastHooks g_RaycastHooks;

// The camera's layers answer (layer 2 never); the layer-mask argument is not consulted.
MObj* Raycast(MObj* self, const QuarnEngine::Ray* ray, float distance,
              GameObject* (*cast)(const Ray& ray, float distance, uint32_t layerMask))
{
    ::Camera& camera = Self(self);
    if (distance < 1.1920929e-7f || cast == nullptr)
        return nullptr;
    const Vector3f direction(ray->m_Direction.x, ray->m_Direction.y, ray->m_Direction.z);
    const float length = Magnitude(direction);
    if (!(length > 0.00001f))
        return nullptr;
    const uint32_t mask = uint32_t(camera.GetCullingMask()) & uint32_t(camera.GetEventMask()) & ~(1u << 2);
    const Ray normalised(In(&ray->m_Origin), direction / length);
    return Wrap(cast(normalised, distance, mask));
}
MObj* RaycastTry(MObj* self, const QuarnEngine::Ray* ray, float distance, int32_t)
{
    return Raycast(self, ray, distance, g_RaycastHooks.raycast);
}
MObj* RaycastTry2D(MObj* self, const QuarnEngine::Ray* ray, float distance, int32_t)
{
    return Raycast(self, ray, distance, g_RaycastHooks.raycast2D);
}

// "QuarnEngine.RenderTexture::SupportsStencil": the render texture's depth format, or the back
// buffer's for null (or a destroyed texture).
bool RenderTextureSupportsStencil(MObj* texture)
{
    Object* native = texture != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(texture)) : nullptr;
    if (native != nullptr && native->Is<RenderTexture>())
        return SupportsStencilForDepthFormat(static_cast<RenderTexture*>(native)->GetDepthFormat());
    return SupportsStencilForDepthFormat(-1);
}

// ---- rendering, targets, command-buffer events and the skybox
void Render(MObj* self)
{
    Self(self).StandaloneRender(kRenderFlagSetupViewport, nullptr, nullptr);
}
void SetupCurrent(MObj* camera)
{
    Object* native = camera != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(camera)) : nullptr;
    if (native != nullptr && native->Is<::Camera>())
    {
        static_cast<::Camera*>(native)->SetupCurrent();
        return;
    }
    // Null: no current camera, and the back buffer becomes the active target.
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->SetCurrentCamera(nullptr, nullptr);
    ::RenderTexture::SetActive(nullptr);
}
::RenderTexture* RenderTextureOf(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<::RenderTexture>() ? static_cast<::RenderTexture*>(native) : nullptr;
}
MObj* GetTargetTexture(MObj* self)
{
    return Wrap(Self(self).GetTargetTexturePtr());
}
void SetTargetTexture(MObj* self, MObj* texture)
{
    ::RenderTexture* native = RenderTextureOf(texture);
    Self(self).SetTargetTexture(native != nullptr ? native->GetInstanceID() : 0);
}
// One colour buffer and one depth buffer, each the surface of a render texture or, for null,
// the screen's.
void SetTargetBuffers(MObj* self, MObj* colorTexture, MObj* depthTexture)
{
    ::Camera& camera = Self(self);
    ::RenderTexture* color = RenderTextureOf(colorTexture);
    ::RenderTexture* depth = RenderTextureOf(depthTexture);
    if (color != nullptr && !color->IsCreated())
        color->Create();
    if (depth != nullptr && depth != color && !depth->IsCreated())
        depth->Create();
    RenderSurfaceBase* colors[1] = {color != nullptr ? color->GetColorSurface() : nullptr};
    const int32_t colorTextures[1] = {color != nullptr ? color->GetInstanceID() : 0};
    camera.SetTargetBuffers(1, colors, depth != nullptr ? depth->GetDepthSurface() : nullptr, colorTextures);
}
// The event comes from scripts and indexes the camera's 25 event lists.
void CheckCameraEvent(int32_t event)
{
    if (!::Camera::IsValidCameraEvent(event))
        RaiseArgumentException("Invalid CameraEvent value \"%d\": camera events are 0 to 24.", int(event));
}
void RemoveCommandBuffers(MObj* self, int32_t event)
{
    ::Camera& camera = Self(self);
    CheckCameraEvent(event);
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.removeCommandBuffers != nullptr)
        hooks.removeCommandBuffers(camera, event);
}
int32_t GetCommandBufferCount(MObj* self, int32_t event)
{
    ::Camera& camera = Self(self);
    CheckCameraEvent(event);
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    return hooks.commandBufferCount != nullptr ? hooks.commandBufferCount(camera, event) : 0;
}
::Skybox& SkyboxSelf(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Skybox>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Skybox*>(native);
}
MObj* GetSkyboxMaterial(MObj* self)
{
    return Wrap(SkyboxSelf(self).GetMaterial());
}
void SetSkyboxMaterial(MObj* self, MObj* material)
{
    Object* native = material != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(material)) : nullptr;
    SkyboxSelf(self).SetMaterialInstanceID(native != nullptr && native->Is<::Material>() ? native->GetInstanceID() : 0);
}

// ---- the calls of the camera's scripting class beyond its properties
void RenderDontRestore(MObj* self)
{
    Self(self).StandaloneRender(kRenderFlagSetupViewport | kRenderFlagDontRestoreState, nullptr, nullptr);
}
::Shader* ShaderOf(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<::Shader>() ? static_cast<::Shader*>(native) : nullptr;
}
void RenderWithShader(MObj* self, MObj* shader, managed::String* tag)
{
    ::Camera& camera = Self(self);
    const core::string text = tag != nullptr ? ScriptingStringToCoreString(tag) : core::string();
    camera.StandaloneRender(kRenderFlagSetupViewport, ShaderOf(shader), text.c_str());
}
void SetReplacementShader(MObj* self, MObj* shader, managed::String* tag)
{
    ::Camera& camera = Self(self);
    const core::string text = tag != nullptr ? ScriptingStringToCoreString(tag) : core::string();
    camera.SetReplacementShader(ShaderOf(shader), text.c_str());
}
void ResetReplacementShader(MObj* self)
{
    Self(self).ResetReplacementShader();
}
// One to eight colour buffers (16-byte RenderBuffer values) and a depth buffer.
void SetTargetBuffersMRT(MObj* self, MObj* colorBuffers, const ScriptingRenderBuffer* depth)
{
    ::Camera& camera = Self(self);
    managed::Array* array = dynamic_cast<managed::Array*>(colorBuffers);
    const uint64_t count = array != nullptr ? array->GetLength() : 0;
    if (array == nullptr || count < 1 || count > 8 || array->GetElementSize() != int32_t(sizeof(ScriptingRenderBuffer)))
    {
        ErrorString("Invalid color buffer count for SetTargetBuffers");
        return;
    }
    const ScriptingRenderBuffer* buffers = array->Data<ScriptingRenderBuffer>();
    RenderSurfaceBase* colors[8] = {};
    int32_t textures[8] = {};
    for (uint64_t i = 0; i < count; ++i)
    {
        colors[i] = LiveRenderBufferSurface(&buffers[i]);
        textures[i] = buffers[i].renderTextureInstanceID;
        if (colors[i] == nullptr)
        {
            ErrorString("SetTargetBuffers: a color buffer's render texture was released or destroyed");
            return;
        }
    }
    RenderSurfaceBase* depthSurface = LiveRenderBufferSurface(depth);
    if (depth != nullptr && depth->surface != nullptr && depthSurface == nullptr)
    {
        ErrorString("SetTargetBuffers: the depth buffer's render texture was released or destroyed");
        return;
    }
    camera.SetTargetBuffers(int32_t(count), colors, depthSurface, textures);
}
MObj* GetActiveTexture(MObj* self)
{
    return Wrap(Self(self).GetCurrentTargetTexture());
}
// No stereo device on this platform: the stereo matrices are stored for scripts only.
int32_t CheckedEye(int32_t eye)
{
    if (eye != 0 && eye != 1)
        RaiseArgumentException("Invalid stereo eye value: %d", int(eye));
    return eye;
}
void GetStereoViewMatrix(MObj* self, int32_t eye, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetStereoViewMatrix(CheckedEye(eye)), out);
}
void SetStereoViewMatrix(MObj* self, int32_t eye, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetStereoViewMatrix(CheckedEye(eye), InMatrix(value));
}
void GetStereoProjectionMatrix(MObj* self, int32_t eye, QuarnEngine::Matrix4x4* out)
{
    OutMatrix(Self(self).GetStereoProjectionMatrix(CheckedEye(eye)), out);
}
void SetStereoProjectionMatrix(MObj* self, int32_t eye, const QuarnEngine::Matrix4x4* value)
{
    Self(self).SetStereoProjectionMatrix(CheckedEye(eye), InMatrix(value));
}
void ResetStereoViewMatrices(MObj* self)
{
    ::Camera& camera = Self(self);
    const Matrix4x4f view = camera.GetWorldToCameraMatrix();
    camera.SetStereoViewMatrix(0, view);
    camera.SetStereoViewMatrix(1, view);
}
void ResetStereoProjectionMatrices(MObj* self)
{
    ::Camera& camera = Self(self);
    const Matrix4x4f projection = camera.GetProjectionMatrix();
    camera.SetStereoProjectionMatrix(0, projection);
    camera.SetStereoProjectionMatrix(1, projection);
}
bool GetStereoViewMatricesWithinCullTolerance(MObj* self)
{
    Self(self);
    return false;
}
int32_t GetStereoActiveEye(MObj* self)
{
    return Self(self).GetStereoEnabled() ? 0 : 2;
}
void GetScene(MObj* self, int32_t* handle)
{
    const intptr_t scene = Self(self).GetScene();
    *handle = scene != 0 ? reinterpret_cast<Scene*>(scene)->GetHandle() : 0;
}
void SetScene(MObj* self, const int32_t* handle)
{
    ::Camera& camera = Self(self);
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    Scene* scene = scenes != nullptr && *handle != 0 ? scenes->GetSceneByHandle(*handle) : nullptr;
    camera.SetScene(reinterpret_cast<intptr_t>(scene));
}
// The camera renders the faces in the mask into a cube render texture or a readable cube map.
bool RenderToCubemapTarget(MObj* self, MObj* target, int32_t faceMask)
{
    ::Camera& camera = Self(self);
    Object* native = target != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(target)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::Texture))
    {
        ErrorString("Cubemap must not be null");
        return false;
    }
    return camera.RenderToCubemap(static_cast<Texture*>(native), faceMask);
}
int32_t GetTotalCommandBufferCount(MObj* self)
{
    ::Camera& camera = Self(self);
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    int32_t total = 0;
    if (hooks.commandBufferCount != nullptr)
        for (int32_t event = 0; ::Camera::IsValidCameraEvent(event); ++event)
            total += hooks.commandBufferCount(camera, event);
    return total;
}

// The native camera's managed events, by name through the core class cache (null before the
// engine's assembly loaded): 0 before culling, 1 before rendering, 2 after rendering.
void FireManagedCameraCallback(int32_t which, ::Camera& camera)
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    if (classes == nullptr)
        return;
    ScriptingMethodPtr method = which == 0   ? classes->Camera_FireOnPreCull
                                : which == 1 ? classes->Camera_FireOnPreRender
                                             : classes->Camera_FireOnPostRender;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddObject(static_cast<ScriptingObjectPtr>(GetScriptingWrapperForObject(&camera)));
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
    if (exception != nullptr)
        LogManagedException(exception, camera.GetInstanceID(), nullptr);
}

MObj* GetMain()
{
    return Wrap(FindMainCameraComponent());
}
MObj* GetCurrent()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? Wrap(manager->GetCurrentCamera()) : nullptr;
}
int32_t GetAllCamerasCount()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetAllCamerasCount() : 0;
}
void FillCameras(managed::Array& array)
{
    dynamic_array<::Camera*> cameras(kMemTempAlloc);
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->GetAllCameras(cameras);
    for (size_t i = 0; i < cameras.size() && i < array.GetLength(); ++i)
        array.SetRef(int64_t(i), Wrap(cameras[i]));
}
managed::Array* GetAllCameras()
{
    managed::Ref<managed::Array> array =
        managed::Array::New(QuarnEngine::Camera::StaticClass(), uint64_t(GetAllCamerasCount()));
    if (!array)
        return nullptr;
    FillCameras(*array);
    return managed::KeepLocal(array);
}
int32_t GetAllCamerasInto(MObj* object)
{
    managed::Array* array = dynamic_cast<managed::Array*>(object);
    const int32_t count = GetAllCamerasCount();
    if (array == nullptr || array->GetLength() < uint64_t(count))
        RaiseArgumentException("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                               "Camera.allCamerasCount to get the needed size.");
    FillCameras(*array);
    return count;
}

// ---- QuarnEngine.QualitySettings -----------------------------------------------------------

QualitySetting* Level()
{
    QualitySettings* q = GetQualitySettingsPtr();
    return q != nullptr ? &q->GetCurrent() : nullptr;
}
managed::Array* GetNames()
{
    dynamic_array<core::string> names(kMemTempAlloc);
    if (QualitySettings* q = GetQualitySettingsPtr())
        q->GetNames(names);
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().string, uint64_t(names.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(names[i].c_str(), names[i].size());
        array->SetRef(int64_t(i), text.Get());
    }
    return managed::KeepLocal(array);
}
int32_t GetQualityLevel()
{
    QualitySettings* q = GetQualitySettingsPtr();
    return q != nullptr ? q->GetCurrentIndex() : 0;
}
void SetQualityLevel(int32_t index, bool applyExpensiveChanges)
{
    if (QualitySettings* q = GetQualitySettingsPtr())
        q->SetCurrentIndex(index, applyExpensiveChanges);
}
void IncreaseLevel(bool applyExpensiveChanges)
{
    if (QualitySettings* q = GetQualitySettingsPtr())
        q->SetCurrentIndex(q->GetCurrentIndex() + 1, applyExpensiveChanges);
}
void DecreaseLevel(bool applyExpensiveChanges)
{
    if (QualitySettings* q = GetQualitySettingsPtr())
        q->SetCurrentIndex(q->GetCurrentIndex() - 1, applyExpensiveChanges);
}

#define QUARN_QUALITY_VALUE(NAME, TYPE, FIELD, SETTER, FALLBACK)                                                      \
    TYPE GetQ_##NAME()                                                                                                 \
    {                                                                                                                  \
        QualitySetting* l = Level();                                                                                   \
        return l != nullptr ? TYPE(l->FIELD) : TYPE(FALLBACK);                                                         \
    }                                                                                                                  \
    void SetQ_##NAME(TYPE value)                                                                                       \
    {                                                                                                                  \
        if (QualitySettings* q = GetQualitySettingsPtr())                                                              \
            q->SETTER(value);                                                                                          \
    }
QUARN_QUALITY_VALUE(pixelLightCount, int32_t, pixelLightCount, SetPixelLightCount, 0)
QUARN_QUALITY_VALUE(shadows, int32_t, shadows, SetShadows, 0)
QUARN_QUALITY_VALUE(shadowResolution, int32_t, shadowResolution, SetShadowResolution, 0)
QUARN_QUALITY_VALUE(shadowProjection, int32_t, shadowProjection, SetShadowProjection, 0)
QUARN_QUALITY_VALUE(shadowCascades, int32_t, shadowCascades, SetShadowCascades, 1)
QUARN_QUALITY_VALUE(shadowmaskMode, int32_t, shadowmaskMode, SetShadowmaskMode, 0)
QUARN_QUALITY_VALUE(vSyncCount, int32_t, vSyncCount, SetVSyncCount, 0)
QUARN_QUALITY_VALUE(antiAliasing, int32_t, antiAliasing, SetAntiAliasing, 0)
QUARN_QUALITY_VALUE(anisotropicFiltering, int32_t, anisotropicTextures, SetAnisotropicTextures, 0)
QUARN_QUALITY_VALUE(maximumLODLevel, int32_t, maximumLODLevel, SetMaximumLODLevel, 0)
QUARN_QUALITY_VALUE(particleRaycastBudget, int32_t, particleRaycastBudget, SetParticleRaycastBudget, 0)
QUARN_QUALITY_VALUE(blendWeights, int32_t, blendWeights, SetBlendWeights, 1)
QUARN_QUALITY_VALUE(masterTextureLimit, int32_t, textureQuality, SetMasterTextureLimit, 0)
QUARN_QUALITY_VALUE(asyncUploadTimeSlice, int32_t, asyncUploadTimeSlice, SetAsyncUploadTimeSlice, 2)
QUARN_QUALITY_VALUE(asyncUploadBufferSize, int32_t, asyncUploadBufferSize, SetAsyncUploadBufferSize, 4)
QUARN_QUALITY_VALUE(shadowDistance, float, shadowDistance, SetShadowDistance, 0.0f)
QUARN_QUALITY_VALUE(shadowNearPlaneOffset, float, shadowNearPlaneOffset, SetShadowNearPlaneOffset, 0.0f)
QUARN_QUALITY_VALUE(shadowCascade2Split, float, shadowCascade2Split, SetShadowCascade2Split, 0.0f)
QUARN_QUALITY_VALUE(lodBias, float, lodBias, SetLODBias, 1.0f)
QUARN_QUALITY_VALUE(resolutionScalingFixedDPIFactor, float, resolutionScalingFixedDPIFactor,
                    SetResolutionScalingFixedDPIFactor, 1.0f)
QUARN_QUALITY_VALUE(softParticles, bool, softParticles, SetSoftParticles, false)
QUARN_QUALITY_VALUE(softVegetation, bool, softVegetation, SetSoftVegetation, false)
QUARN_QUALITY_VALUE(realtimeReflectionProbes, bool, realtimeReflectionProbes, SetRealtimeReflectionProbes, false)
QUARN_QUALITY_VALUE(billboardsFaceCameraPosition, bool, billboardsFaceCameraPosition,
                    SetBillboardsFaceCameraPosition, false)
#undef QUARN_QUALITY_VALUE

void GetShadowCascade4Split(MVector3* out)
{
    QualitySetting* l = Level();
    Out(l != nullptr ? l->shadowCascade4Split : Vector3f(0.0f, 0.0f, 0.0f), out);
}
void SetShadowCascade4Split(MVector3* value)
{
    QualitySettings* q = GetQualitySettingsPtr();
    if (q == nullptr)
        return;
    Vector3f v = In(value);
    q->SetShadowCascade4Split(v);
    // The clamped value goes back to the caller's argument.
    Out(v, value);
}

// ---- QuarnEngine.GraphicsSettings ----------------------------------------------------------

int32_t GetGraphicsSortMode()
{
    GraphicsSettings* g = GetGraphicsSettingsPtr();
    return g != nullptr ? g->GetTransparencySortMode() : 0;
}
void SetGraphicsSortMode(int32_t mode)
{
    if (GraphicsSettings* g = GetGraphicsSettingsPtr())
        g->SetTransparencySortMode(mode);
}
void GetGraphicsSortAxis(MVector3* out)
{
    GraphicsSettings* g = GetGraphicsSettingsPtr();
    Out(g != nullptr ? g->GetTransparencySortAxis() : Vector3f(0.0f, 0.0f, 1.0f), out);
}
void SetGraphicsSortAxis(const MVector3* value)
{
    if (GraphicsSettings* g = GetGraphicsSettingsPtr())
        g->SetTransparencySortAxis(In(value));
}
bool GetLightsUseLinearIntensity()
{
    GraphicsSettings* g = GetGraphicsSettingsPtr();
    return g != nullptr && g->GetLightsUseLinearIntensity();
}
void SetLightsUseLinearIntensity(bool value)
{
    if (GraphicsSettings* g = GetGraphicsSettingsPtr())
        g->SetLightsUseLinearIntensity(value);
}
bool GetLightsUseColorTemperature()
{
    GraphicsSettings* g = GetGraphicsSettingsPtr();
    return g != nullptr && g->GetLightsUseColorTemperature();
}
void SetLightsUseColorTemperature(bool value)
{
    if (GraphicsSettings* g = GetGraphicsSettingsPtr())
        g->SetLightsUseColorTemperature(value);
}
int32_t GetShaderMode(int32_t feature)
{
    GraphicsSettings* g = GetGraphicsSettingsPtr();
    return g != nullptr ? g->GetBuiltinShaderSettings(feature).m_Mode : 0;
}
void SetShaderMode(int32_t feature, int32_t mode)
{
    if (GraphicsSettings* g = GetGraphicsSettingsPtr())
        if (feature >= 0 && feature < kBuiltinFeatureCount)
            g->GetBuiltinShaderSettingsForWrite(feature).m_Mode = mode;
}
} // namespace graphicsbindings_detail

CameraRaycastHooks& GetCameraRaycastHooks()
{
    return graphicsbindings_detail::g_RaycastHooks;
}

void RegisterGraphicsScriptingCalls()
{
    namespace d = graphicsbindings_detail;
    using managed::RegisterTypedInternalCall;
    // GUI layers and textures, lens flares and texture drawing.
    RegisterEffectsScriptingCalls();
    if (GetCameraRenderingHooks().fireManagedCameraCallback == nullptr)
        GetCameraRenderingHooks().fireManagedCameraCallback = &d::FireManagedCameraCallback;
#define QUARN_REGISTER_CAMERA_VALUE(NAME)                                                                              \
    RegisterTypedInternalCall("QuarnEngine.Camera::get_" #NAME, &d::Get_##NAME);                                       \
    RegisterTypedInternalCall("QuarnEngine.Camera::set_" #NAME, &d::Set_##NAME);
    QUARN_REGISTER_CAMERA_VALUE(fieldOfView)
    QUARN_REGISTER_CAMERA_VALUE(nearClipPlane)
    QUARN_REGISTER_CAMERA_VALUE(farClipPlane)
    QUARN_REGISTER_CAMERA_VALUE(orthographicSize)
    QUARN_REGISTER_CAMERA_VALUE(aspect)
    QUARN_REGISTER_CAMERA_VALUE(depth)
    QUARN_REGISTER_CAMERA_VALUE(stereoSeparation)
    QUARN_REGISTER_CAMERA_VALUE(stereoConvergence)
    QUARN_REGISTER_CAMERA_VALUE(orthographic)
    QUARN_REGISTER_CAMERA_VALUE(allowHDR)
    QUARN_REGISTER_CAMERA_VALUE(allowMSAA)
    QUARN_REGISTER_CAMERA_VALUE(forceIntoRenderTexture)
    QUARN_REGISTER_CAMERA_VALUE(useOcclusionCulling)
    QUARN_REGISTER_CAMERA_VALUE(layerCullSpherical)
    QUARN_REGISTER_CAMERA_VALUE(clearStencilAfterLightingPass)
    QUARN_REGISTER_CAMERA_VALUE(stereoMirrorMode)
    QUARN_REGISTER_CAMERA_VALUE(useJitteredProjectionMatrixForTransparentRendering)
    QUARN_REGISTER_CAMERA_VALUE(cullingMask)
    QUARN_REGISTER_CAMERA_VALUE(eventMask)
    QUARN_REGISTER_CAMERA_VALUE(targetDisplay)
    QUARN_REGISTER_CAMERA_VALUE(renderingPath)
    QUARN_REGISTER_CAMERA_VALUE(depthTextureMode)
    QUARN_REGISTER_CAMERA_VALUE(clearFlags)
    QUARN_REGISTER_CAMERA_VALUE(cameraType)
    QUARN_REGISTER_CAMERA_VALUE(opaqueSortMode)
    QUARN_REGISTER_CAMERA_VALUE(transparencySortMode)
    QUARN_REGISTER_CAMERA_VALUE(stereoTargetEye)
#undef QUARN_REGISTER_CAMERA_VALUE
    RegisterTypedInternalCall("QuarnEngine.Camera::get_actualRenderingPath", &d::GetActualRenderingPath);
    RegisterTypedInternalCall("QuarnEngine.Graphics::Blit", &d::GraphicsBlit);
    RegisterTypedInternalCall("QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial", &d::GraphicsBlitMaterial);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_pixelWidth", &d::GetPixelWidth);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_pixelHeight", &d::GetPixelHeight);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_stereoEnabled", &d::GetStereoEnabled);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_rect", &d::GetRect);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_rect", &d::SetRect);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_pixelRect", &d::GetPixelRect);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_pixelRect", &d::SetPixelRect);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_backgroundColor", &d::GetBackgroundColor);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_backgroundColor", &d::SetBackgroundColor);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_transparencySortAxis", &d::GetTransparencySortAxis);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_transparencySortAxis", &d::SetTransparencySortAxis);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_velocity", &d::GetVelocity);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetAspect", &d::ResetAspect);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetWorldToCameraMatrix", &d::ResetWorldToCameraMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetProjectionMatrix", &d::ResetProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetCullingMatrix", &d::ResetCullingMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetTransparencySortSettings", &d::ResetTransparencySortSettings);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", &d::WorldToScreenPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_WorldToViewportPoint", &d::WorldToViewportPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ViewportToWorldPoint", &d::ViewportToWorldPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint", &d::ScreenToWorldPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint", &d::ScreenToViewportPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ViewportToScreenPoint", &d::ViewportToScreenPoint);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay", &d::ScreenPointToRay);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ViewportPointToRay", &d::ViewportPointToRay);
    RegisterTypedInternalCall("QuarnEngine.Camera::CopyFrom", &d::CopyFrom);
    RegisterTypedInternalCall("QuarnEngine.Camera::CalculateFrustumCorners", &d::CalculateFrustumCorners);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_layerCullDistances", &d::GetLayerCullDistances);
    RegisterTypedInternalCall("QuarnEngine.Camera::set_layerCullDistances", &d::SetLayerCullDistances);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix", &d::GetWorldToCameraMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_worldToCameraMatrix", &d::SetWorldToCameraMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_cameraToWorldMatrix", &d::GetCameraToWorldMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_projectionMatrix", &d::GetProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_projectionMatrix", &d::SetProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_nonJitteredProjectionMatrix",
                              &d::GetNonJitteredProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_nonJitteredProjectionMatrix",
                              &d::SetNonJitteredProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_cullingMatrix", &d::GetCullingMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_cullingMatrix", &d::SetCullingMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix", &d::CalculateObliqueMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry", &d::RaycastTry);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D", &d::RaycastTry2D);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::SupportsStencil", &d::RenderTextureSupportsStencil);
    RegisterTypedInternalCall("QuarnEngine.Camera::Render", &d::Render);
    RegisterTypedInternalCall("QuarnEngine.Camera::SetupCurrent", &d::SetupCurrent);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_targetTexture", &d::GetTargetTexture);
    RegisterTypedInternalCall("QuarnEngine.Camera::set_targetTexture", &d::SetTargetTexture);
    RegisterTypedInternalCall("QuarnEngine.Camera::SetTargetBuffersImpl", &d::SetTargetBuffers);
    RegisterTypedInternalCall("QuarnEngine.Camera::RemoveCommandBuffers", &d::RemoveCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.Camera::GetCommandBufferCount", &d::GetCommandBufferCount);
    RegisterTypedInternalCall("QuarnEngine.Skybox::get_material", &d::GetSkyboxMaterial);
    RegisterTypedInternalCall("QuarnEngine.Skybox::set_material", &d::SetSkyboxMaterial);
    RegisterTypedInternalCall("QuarnEngine.Camera::RenderDontRestore", &d::RenderDontRestore);
    RegisterTypedInternalCall("QuarnEngine.Camera::RenderWithShader", &d::RenderWithShader);
    RegisterTypedInternalCall("QuarnEngine.Camera::SetReplacementShader", &d::SetReplacementShader);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ResetReplacementShader", &d::ResetReplacementShader);
    RegisterTypedInternalCall("QuarnEngine.Camera::SetTargetBuffersMRTImpl", &d::SetTargetBuffersMRT);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_activeTexture", &d::GetActiveTexture);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_GetStereoViewMatrix", &d::GetStereoViewMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_SetStereoViewMatrix", &d::SetStereoViewMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_GetStereoProjectionMatrix", &d::GetStereoProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_SetStereoProjectionMatrix", &d::SetStereoProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetStereoViewMatrices", &d::ResetStereoViewMatrices);
    RegisterTypedInternalCall("QuarnEngine.Camera::ResetStereoProjectionMatrices", &d::ResetStereoProjectionMatrices);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_areVRStereoViewMatricesWithinSingleCullTolerance",
                              &d::GetStereoViewMatricesWithinCullTolerance);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_stereoActiveEye", &d::GetStereoActiveEye);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_scene", &d::GetScene);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_set_scene", &d::SetScene);
    RegisterTypedInternalCall("QuarnEngine.Camera::Internal_RenderToCubemapRT", &d::RenderToCubemapTarget);
    RegisterTypedInternalCall("QuarnEngine.Camera::Internal_RenderToCubemapTexture", &d::RenderToCubemapTarget);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_commandBufferCount", &d::GetTotalCommandBufferCount);
    // The explicit-camera forms of the resets and the frustum corners under their own names.
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ResetAspect", &d::ResetAspect);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ResetProjectionMatrix", &d::ResetProjectionMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ResetWorldToCameraMatrix", &d::ResetWorldToCameraMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ResetCullingMatrix", &d::ResetCullingMatrix);
    RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_CalculateFrustumCornersInternal",
                              &d::CalculateFrustumCorners);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_main", &d::GetMain);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_current", &d::GetCurrent);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_allCamerasCount", &d::GetAllCamerasCount);
    RegisterTypedInternalCall("QuarnEngine.Camera::get_allCameras", &d::GetAllCameras);
    RegisterTypedInternalCall("QuarnEngine.Camera::GetAllCameras", &d::GetAllCamerasInto);

    RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_names", &d::GetNames);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::GetQualityLevel", &d::GetQualityLevel);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::SetQualityLevel", &d::SetQualityLevel);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::IncreaseLevel", &d::IncreaseLevel);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::DecreaseLevel", &d::DecreaseLevel);
#define QUARN_REGISTER_QUALITY_VALUE(NAME)                                                                             \
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_" #NAME, &d::GetQ_##NAME);                             \
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::set_" #NAME, &d::SetQ_##NAME);
    QUARN_REGISTER_QUALITY_VALUE(pixelLightCount)
    QUARN_REGISTER_QUALITY_VALUE(shadows)
    QUARN_REGISTER_QUALITY_VALUE(shadowResolution)
    QUARN_REGISTER_QUALITY_VALUE(shadowProjection)
    QUARN_REGISTER_QUALITY_VALUE(shadowCascades)
    QUARN_REGISTER_QUALITY_VALUE(shadowmaskMode)
    QUARN_REGISTER_QUALITY_VALUE(vSyncCount)
    QUARN_REGISTER_QUALITY_VALUE(antiAliasing)
    QUARN_REGISTER_QUALITY_VALUE(anisotropicFiltering)
    QUARN_REGISTER_QUALITY_VALUE(maximumLODLevel)
    QUARN_REGISTER_QUALITY_VALUE(particleRaycastBudget)
    QUARN_REGISTER_QUALITY_VALUE(blendWeights)
    QUARN_REGISTER_QUALITY_VALUE(masterTextureLimit)
    QUARN_REGISTER_QUALITY_VALUE(asyncUploadTimeSlice)
    QUARN_REGISTER_QUALITY_VALUE(asyncUploadBufferSize)
    QUARN_REGISTER_QUALITY_VALUE(shadowDistance)
    QUARN_REGISTER_QUALITY_VALUE(shadowNearPlaneOffset)
    QUARN_REGISTER_QUALITY_VALUE(shadowCascade2Split)
    QUARN_REGISTER_QUALITY_VALUE(lodBias)
    QUARN_REGISTER_QUALITY_VALUE(resolutionScalingFixedDPIFactor)
    QUARN_REGISTER_QUALITY_VALUE(softParticles)
    QUARN_REGISTER_QUALITY_VALUE(softVegetation)
    QUARN_REGISTER_QUALITY_VALUE(realtimeReflectionProbes)
    QUARN_REGISTER_QUALITY_VALUE(billboardsFaceCameraPosition)
#undef QUARN_REGISTER_QUALITY_VALUE
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::INTERNAL_get_shadowCascade4Split",
                              &d::GetShadowCascade4Split);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::INTERNAL_set_shadowCascade4Split",
                              &d::SetShadowCascade4Split);

    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::get_transparencySortMode",
                              &d::GetGraphicsSortMode);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::set_transparencySortMode",
                              &d::SetGraphicsSortMode);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::INTERNAL_get_transparencySortAxis",
                              &d::GetGraphicsSortAxis);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::INTERNAL_set_transparencySortAxis",
                              &d::SetGraphicsSortAxis);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::get_lightsUseLinearIntensity",
                              &d::GetLightsUseLinearIntensity);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::set_lightsUseLinearIntensity",
                              &d::SetLightsUseLinearIntensity);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::get_lightsUseColorTemperature",
                              &d::GetLightsUseColorTemperature);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::set_lightsUseColorTemperature",
                              &d::SetLightsUseColorTemperature);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::GetShaderMode", &d::GetShaderMode);
    RegisterTypedInternalCall("QuarnEngine.Rendering.GraphicsSettings::SetShaderMode", &d::SetShaderMode);
    // Meshes' calls come with the graphics calls, so every program that registers these has both.
    RegisterMeshScriptingCalls();
    RegisterDrawMeshScriptingCalls();
    RegisterLODGroupScriptingCalls();
    RegisterRenderingUtilityScriptingCalls();
}
