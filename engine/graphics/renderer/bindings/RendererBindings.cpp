// A renderer wrapper without a live native renderer raises NullReferenceException; object
// arguments that are not of the expected kind (or null) stand for none (instance id 0).
#include "engine/graphics/renderer/bindings/RendererBindings.h"

#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/StaticBatchCombiner.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Runtime.h"

#include <cstring>

namespace rendererbindings_detail
{
typedef managed::Object MObj;

Renderer& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<Renderer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<Renderer*>(native);
}
template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}
template <typename T>
int32_t IdOf(MObj* object)
{
    T* native = NativeOrNull<T>(object);
    return native != nullptr ? native->GetInstanceID() : 0;
}
MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}
template <typename T>
MObj* WrapId(int32_t instanceID)
{
    return instanceID != 0 ? Wrap(PPtr<T>(instanceID).Dereference()) : nullptr;
}

// The property block's sheet from its first field; "GetRef" when there is none.
ShaderPropertySheet* SheetOf(MObj* block)
{
    return static_cast<ShaderPropertySheet*>(ScriptingObjectGetCachedPtr(block, QuarnEngine::MaterialPropertyBlock::StaticClass()));
}
ShaderPropertySheet& SheetOrThrow(MObj* block)
{
    ShaderPropertySheet* sheet = SheetOf(block);
    if (sheet == nullptr)
        RaiseNullReferenceExceptionFormat("GetRef");
    return *sheet;
}

Transform* TransformOf(Renderer& renderer)
{
    return renderer.IsAttached() ? renderer.GetGameObject().QueryComponent<Transform>() : nullptr;
}

// ---- static batching ----
void SetStaticBatchRootTransform(MObj* self, MObj* transform)
{
    Self(self).SetStaticBatchRoot(IdOf<Transform>(transform));
}
int32_t GetStaticBatchIndex(MObj* self)
{
    return int32_t(Self(self).GetStaticBatchIndex());
}
void SetStaticBatchInfo(MObj* self, int32_t firstSubMesh, int32_t subMeshCount)
{
    Self(self).SetStaticBatchInfo(firstSubMesh, subMeshCount);
}
bool GetIsPartOfStaticBatch(MObj* self)
{
    return Self(self).GetRendererData().staticBatchSubMeshCount != 0;
}

// ---- transform and bounds ----
void GetWorldToLocalMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    Transform* t = TransformOf(Self(self));
    Matrix4x4f m;
    if (t != nullptr)
        m = t->GetWorldToLocalMatrix();
    else
        m.SetIdentity();
    static_assert(sizeof(Matrix4x4f) == sizeof(QuarnEngine::Matrix4x4), "same 16 floats");
    std::memcpy(out, &m, sizeof(m));
}
void GetLocalToWorldMatrix(MObj* self, QuarnEngine::Matrix4x4* out)
{
    Transform* t = TransformOf(Self(self));
    Matrix4x4f m;
    if (t != nullptr)
        m = t->GetLocalToWorldMatrix();
    else
        m.SetIdentity();
    std::memcpy(out, &m, sizeof(m));
}
void GetBounds(MObj* self, QuarnEngine::Bounds* out)
{
    const AABB box = Self(self).GetWorldAABB();
    if (box.extent.x == 0.0f && box.extent.y == 0.0f && box.extent.z == 0.0f)
    {
        out->m_Center = QuarnEngine::Vector3(0.0f, 0.0f, 0.0f);
        out->m_Extents = QuarnEngine::Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    out->m_Center = QuarnEngine::Vector3(box.center.x, box.center.y, box.center.z);
    out->m_Extents = QuarnEngine::Vector3(box.extent.x, box.extent.y, box.extent.z);
}

// ---- flags ----
int32_t GetShadowCastingMode(MObj* self) { return int32_t(Self(self).GetShadowCastingBits()); }
void SetShadowCastingMode(MObj* self, int32_t mode) { Self(self).SetShadowCastingMode(uint32_t(mode)); }
bool GetReceiveShadows(MObj* self) { return Self(self).GetReceiveShadows(); }
void SetReceiveShadows(MObj* self, bool value) { Self(self).SetReceiveShadows(value); }
int32_t GetMotionVectorMode(MObj* self) { return int32_t(Self(self).GetMotionVectorBits()); }
void SetMotionVectorMode(MObj* self, int32_t mode) { Self(self).SetMotionVectorMode(uint32_t(mode)); }
int32_t GetLightProbeUsage(MObj* self) { return int32_t(Self(self).GetLightProbeUsage()); }
void SetLightProbeUsage(MObj* self, int32_t usage) { Self(self).SetLightProbeUsage(uint32_t(usage)); }
int32_t GetReflectionProbeUsage(MObj* self) { return int32_t(Self(self).GetReflectionProbeUsage()); }
void SetReflectionProbeUsage(MObj* self, int32_t usage) { Self(self).SetReflectionProbeUsage(uint32_t(usage)); }
bool GetIsVisible(MObj* self) { return Self(self).IsVisibleInScene(); }

// ---- materials ----
managed::Array* MaterialArray(dynamic_array<ScriptingObjectPtr>& wrappers)
{
    return static_cast<managed::Array*>(
        ScriptingArrayFromObjects(wrappers.data(), int(wrappers.size()), QuarnEngine::Material::StaticClass()));
}
managed::Array* GetMaterials(MObj* self)
{
    Renderer& renderer = Self(self);
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        wrappers.push_back(WrapId<Material>(renderer.GetMaterialInstance(i, 0)));
    return MaterialArray(wrappers);
}
managed::Array* GetSharedMaterials(MObj* self)
{
    Renderer& renderer = Self(self);
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        wrappers.push_back(WrapId<Material>(renderer.GetMaterial(i)));
    return MaterialArray(wrappers);
}
void SetSharedMaterials(MObj* self, managed::Array* materials)
{
    Renderer& renderer = Self(self);
    if (materials == nullptr)
        managed::RaiseNullReferenceException("material array is null");
    const int count = int(materials->GetLength());
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.resize_uninitialized(size_t(count));
    for (int i = 0; i < count; ++i)
        ids[size_t(i)] = IdOf<Material>(static_cast<MObj*>(ScriptingArrayGetRef(materials, i)));
    // An empty array still clears the list; the renderer's call wants a pointer either way.
    static const int32_t kNone = 0;
    renderer.SetSharedMaterials(count > 0 ? ids.data() : &kNone, count);
}

// ---- lightmaps ----
int32_t GetLightmapIndex(MObj* self) { return Self(self).GetLightmapIndex(0); }
void SetLightmapIndex(MObj* self, int32_t index) { Self(self).SetLightmapIndex(index, 0); }
int32_t GetRealtimeLightmapIndex(MObj* self) { return Self(self).GetLightmapIndex(1); }
void SetRealtimeLightmapIndex(MObj* self, int32_t index) { Self(self).SetLightmapIndex(index, 1); }
void GetScaleOffset(Renderer& renderer, int which, QuarnEngine::Vector4* out)
{
    const Vector4f& v = renderer.GetLightmapScaleOffset(which);
    *out = QuarnEngine::Vector4(v.x, v.y, v.z, v.w);
}
void GetLightmapScaleOffset(MObj* self, QuarnEngine::Vector4* out) { GetScaleOffset(Self(self), 0, out); }
void GetRealtimeLightmapScaleOffset(MObj* self, QuarnEngine::Vector4* out) { GetScaleOffset(Self(self), 1, out); }
void SetLightmapScaleOffset(MObj* self, const QuarnEngine::Vector4* value)
{
    Renderer& renderer = Self(self);
    if (renderer.GetRendererData().staticBatchSubMeshCount != 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, renderer.GetInstanceID(),
                            "The renderer %s is a part of a static batch. Setting the lightmap scale and offset will not "
                            "affect the rendering. The scale and offset is already burnt into the lightmapping UVs in the "
                            "static batch.",
                            renderer.GetName());
    renderer.SetLightmapScaleOffset(Vector4f(value->x, value->y, value->z, value->w), 0);
}
void SetRealtimeLightmapScaleOffset(MObj* self, const QuarnEngine::Vector4* value)
{
    Self(self).SetLightmapScaleOffset(Vector4f(value->x, value->y, value->z, value->w), 1);
}

// ---- probes ----
MObj* GetLightProbeProxyVolumeOverride(MObj* self)
{
    return WrapId<GameObject>(Self(self).GetLightProbeVolumeOverride());
}
void SetLightProbeProxyVolumeOverride(MObj* self, MObj* gameObject)
{
    Self(self).SetLightProbeVolumeOverride(IdOf<GameObject>(gameObject));
}
MObj* GetProbeAnchor(MObj* self) { return WrapId<Transform>(Self(self).GetProbeAnchor()); }
void SetProbeAnchor(MObj* self, MObj* transform) { Self(self).SetProbeAnchor(IdOf<Transform>(transform)); }

// ---- property blocks ----
void SetPropertyBlock(MObj* self, MObj* block)
{
    Renderer& renderer = Self(self);
    ShaderPropertySheet* sheet = SheetOf(block);
    if (sheet == nullptr)
    {
        renderer.ClearPropertyBlock();
        return;
    }
    sheet->ComputeHash();
    renderer.SetPropertyBlock(*sheet);
}
void GetPropertyBlock(MObj* self, MObj* block)
{
    Renderer& renderer = Self(self);
    ShaderPropertySheet* sheet = SheetOf(block);
    if (sheet == nullptr)
        managed::RaiseNullReferenceException("dest property block is null");
    renderer.GetPropertyBlock(*sheet);
}

// ---- sorting ----
managed::String* GetSortingLayerName(MObj* self)
{
    return ScriptingStringNew(Self(self).GetSortingLayerName().c_str());
}
void SetSortingLayerName(MObj* self, managed::String* name)
{
    Renderer& renderer = Self(self);
    renderer.SetSortingLayerName(name != nullptr ? ScriptingStringToCoreString(name) : core::string());
}
int32_t GetSortingLayerID(MObj* self) { return Self(self).GetSortingLayerID(); }
void SetSortingLayerID(MObj* self, int32_t id) { Self(self).SetSortingLayerID(id); }
int32_t GetSortingOrder(MObj* self) { return Self(self).GetSortingOrder(); }
// Kept in 16 bits: larger values wrap, as the stored field does.
void SetSortingOrder(MObj* self, int32_t order) { Self(self).SetSortingOrder(int16_t(uint16_t(uint32_t(order) & 0xFFFFu))); }

// ---- QuarnEngine.MaterialPropertyBlock ----
void InitBlock(MObj* block)
{
    if (block == nullptr)
        RaiseNullReferenceExceptionFormat("GetRef");
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    // A block initialised twice keeps one sheet: the earlier one is released, not leaked.
    if (ShaderPropertySheet* old = SheetOf(block))
        old->Release();
    ScriptingObjectSetCachedPtr(block, sheet);
}
void DestroyBlock(MObj* block)
{
    ShaderPropertySheet* sheet = SheetOf(block);
    if (sheet == nullptr)
        return;
    ScriptingObjectSetCachedPtr(block, nullptr);
    sheet->Release();
}
void SetFloatImpl(MObj* block, int32_t nameID, float value)
{
    SheetOrThrow(block).SetFloat(nameID, value, 0);
}
void SetColorImpl(MObj* block, int32_t nameID, const QuarnEngine::Color* value)
{
    SheetOrThrow(block).SetVector(nameID, Vector4f(value->r, value->g, value->b, value->a), 1);
}
// ---- QuarnEngine.StaticBatchingUtility ----
void CombineRoot(MObj* root)
{
    StaticBatchCombiner::Combine(NativeOrNull<GameObject>(root), false, false);
}
// The caller's array comes back in the order the combiner sorted it.
void CombineArray(managed::Array* gameObjects, MObj* root)
{
    if (gameObjects == nullptr)
        managed::RaiseNullReferenceException("the game object array is null");
    const int32_t count = int32_t(gameObjects->GetLength());
    dynamic_array<GameObject*> natives(kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
        natives.push_back(NativeOrNull<GameObject>(static_cast<MObj*>(ScriptingArrayGetRef(gameObjects, i))));
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
        wrappers.push_back(ScriptingArrayGetRef(gameObjects, i));
    StaticBatchCombiner::CombineGameObjects(natives.data(), count, NativeOrNull<GameObject>(root), false);
    // Wrappers of dead or null elements keep no native object: they go last, in their order.
    int32_t out = 0;
    for (GameObject* go : natives)
        if (go != nullptr)
            ScriptingArraySetRef(gameObjects, out++, GetScriptingWrapperForObject(go));
    for (int32_t i = 0; i < count; ++i)
        if (NativeOrNull<GameObject>(static_cast<MObj*>(wrappers[size_t(i)])) == nullptr)
            ScriptingArraySetRef(gameObjects, out++, wrappers[size_t(i)]);
}
} // namespace rendererbindings_detail

void RegisterRendererScriptingCalls()
{
    namespace d = rendererbindings_detail;
    using managed::RegisterTypedInternalCall;
    QuarnEngine::RegisterMaterialPropertyBlock();
    // Immediate mesh draws read a block's sheet the same way the renderer's calls do.
    if (GetMeshBindingServices().propertyBlockSheet == nullptr)
        GetMeshBindingServices().propertyBlockSheet = &d::SheetOf;
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_staticBatchRootTransform", &d::SetStaticBatchRootTransform);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_staticBatchIndex", &d::GetStaticBatchIndex);
    RegisterTypedInternalCall("QuarnEngine.Renderer::SetStaticBatchInfo", &d::SetStaticBatchInfo);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_isPartOfStaticBatch", &d::GetIsPartOfStaticBatch);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_get_worldToLocalMatrix", &d::GetWorldToLocalMatrix);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_get_localToWorldMatrix", &d::GetLocalToWorldMatrix);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_shadowCastingMode", &d::GetShadowCastingMode);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_shadowCastingMode", &d::SetShadowCastingMode);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_receiveShadows", &d::GetReceiveShadows);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_receiveShadows", &d::SetReceiveShadows);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_materials", &d::GetMaterials);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_materials", &d::SetSharedMaterials);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_sharedMaterials", &d::GetSharedMaterials);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_sharedMaterials", &d::SetSharedMaterials);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_get_bounds", &d::GetBounds);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_lightmapIndex", &d::GetLightmapIndex);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_lightmapIndex", &d::SetLightmapIndex);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_realtimeLightmapIndex", &d::GetRealtimeLightmapIndex);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_realtimeLightmapIndex", &d::SetRealtimeLightmapIndex);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_get_lightmapScaleOffset", &d::GetLightmapScaleOffset);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_set_lightmapScaleOffset", &d::SetLightmapScaleOffset);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_motionVectorGenerationMode", &d::GetMotionVectorMode);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_motionVectorGenerationMode", &d::SetMotionVectorMode);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_get_realtimeLightmapScaleOffset",
                              &d::GetRealtimeLightmapScaleOffset);
    RegisterTypedInternalCall("QuarnEngine.Renderer::INTERNAL_set_realtimeLightmapScaleOffset",
                              &d::SetRealtimeLightmapScaleOffset);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_isVisible", &d::GetIsVisible);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_lightProbeUsage", &d::GetLightProbeUsage);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_lightProbeUsage", &d::SetLightProbeUsage);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_lightProbeProxyVolumeOverride",
                              &d::GetLightProbeProxyVolumeOverride);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_lightProbeProxyVolumeOverride",
                              &d::SetLightProbeProxyVolumeOverride);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_probeAnchor", &d::GetProbeAnchor);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_probeAnchor", &d::SetProbeAnchor);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_reflectionProbeUsage", &d::GetReflectionProbeUsage);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_reflectionProbeUsage", &d::SetReflectionProbeUsage);
    RegisterTypedInternalCall("QuarnEngine.Renderer::SetPropertyBlock", &d::SetPropertyBlock);
    RegisterTypedInternalCall("QuarnEngine.Renderer::GetPropertyBlock", &d::GetPropertyBlock);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_sortingLayerName", &d::GetSortingLayerName);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_sortingLayerName", &d::SetSortingLayerName);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_sortingLayerID", &d::GetSortingLayerID);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_sortingLayerID", &d::SetSortingLayerID);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_sortingOrder", &d::GetSortingOrder);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_sortingOrder", &d::SetSortingOrder);
    RegisterTypedInternalCall("QuarnEngine.StaticBatchingUtility::Combine", &d::CombineRoot);
    RegisterTypedInternalCall("QuarnEngine.StaticBatchingUtility::CombineGameObjects", &d::CombineArray);
    RegisterTypedInternalCall("QuarnEngine.MaterialPropertyBlock::InitBlock", &d::InitBlock);
    RegisterTypedInternalCall("QuarnEngine.MaterialPropertyBlock::DestroyBlock", &d::DestroyBlock);
    RegisterTypedInternalCall("QuarnEngine.MaterialPropertyBlock::SetFloatImpl", &d::SetFloatImpl);
    RegisterTypedInternalCall("QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetColorImpl", &d::SetColorImpl);
}
