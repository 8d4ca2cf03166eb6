// A managed object without a live native renderer raises NullReferenceException; a mesh or
// transform argument that is not one (or null) stands for none.
#include "engine/graphics/skinning/bindings/SkinnedMeshRendererBindings.h"

#include "engine/core/geometry/AABB.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Runtime.h"

namespace skinnedmeshrendererbindings_detail
{
typedef managed::Object MObj;

SkinnedMeshRenderer& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<SkinnedMeshRenderer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<SkinnedMeshRenderer*>(native);
}
template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}
MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

// Missing bones stay as null entries, so the array keeps the bind-pose order.
managed::Array* GetBones(MObj* self)
{
    const dynamic_array<PPtr<Transform>>& bones = Self(self).GetBones();
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (const PPtr<Transform>& bone : bones)
    {
        Transform* t = bone.Dereference();
        wrappers.push_back(t != nullptr ? GetScriptingWrapperForObject(t) : nullptr);
    }
    return static_cast<managed::Array*>(
        ScriptingArrayFromObjects(wrappers.data(), int(wrappers.size()), QuarnEngine::Transform::StaticClass()));
}
void SetBones(MObj* self, managed::Array* bones)
{
    SkinnedMeshRenderer& renderer = Self(self);
    dynamic_array<PPtr<Transform>> ids(kMemTempAlloc);
    const int64_t n = bones != nullptr ? int64_t(bones->GetLength()) : 0;
    for (int64_t i = 0; i < n; ++i)
        ids.push_back(PPtr<Transform>(NativeOrNull<Transform>(static_cast<MObj*>(ScriptingArrayGetRef(bones, int32_t(i))))));
    renderer.SetBones(ids);
}
MObj* GetRootBone(MObj* self)
{
    return Wrap(Self(self).GetRootBone());
}
void SetRootBone(MObj* self, MObj* bone)
{
    Self(self).SetRootBone(NativeOrNull<Transform>(bone));
}
MObj* GetSharedMesh(MObj* self)
{
    return Wrap(Self(self).GetSharedMesh());
}
void SetSharedMesh(MObj* self, MObj* mesh)
{
    Self(self).SetMesh(NativeOrNull<Mesh>(mesh));
}
int32_t GetQuality(MObj* self)
{
    return Self(self).GetQuality();
}
void SetQuality(MObj* self, int32_t quality)
{
    Self(self).SetQuality(quality);
}
bool GetUpdateWhenOffscreen(MObj* self)
{
    return Self(self).GetUpdateWhenOffscreen();
}
void SetUpdateWhenOffscreen(MObj* self, bool value)
{
    Self(self).SetUpdateWhenOffscreen(value);
}
bool GetSkinnedMotionVectors(MObj* self)
{
    return Self(self).GetSkinnedMotionVectors();
}
void SetSkinnedMotionVectors(MObj* self, bool value)
{
    Self(self).SetSkinnedMotionVectors(value);
}
void GetLocalBounds(MObj* self, QuarnEngine::Bounds* out)
{
    const AABB box = Self(self).GetLocalBounds();
    out->m_Center = QuarnEngine::Vector3(box.center.x, box.center.y, box.center.z);
    out->m_Extents = QuarnEngine::Vector3(box.extent.x, box.extent.y, box.extent.z);
}
void SetLocalBounds(MObj* self, const QuarnEngine::Bounds* value)
{
    Self(self).SetLocalBounds(AABB(Vector3f(value->m_Center.x, value->m_Center.y, value->m_Center.z),
                                   Vector3f(value->m_Extents.x, value->m_Extents.y, value->m_Extents.z)));
}
void BakeMesh(MObj* self, MObj* mesh)
{
    SkinnedMeshRenderer& renderer = Self(self);
    Mesh* target = NativeOrNull<Mesh>(mesh);
    if (target == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    renderer.BakeMesh(*target);
}
float GetBlendShapeWeight(MObj* self, int32_t index)
{
    return index < 0 ? 0.0f : Self(self).GetBlendShapeWeight(uint32_t(index));
}
// A negative index is out of bounds like any other: the renderer logs it.
void SetBlendShapeWeight(MObj* self, int32_t index, float value)
{
    Self(self).SetBlendShapeWeight(index < 0 ? 0xFFFFFFFFu : uint32_t(index), value);
}
} // namespace skinnedmeshrendererbindings_detail

void RegisterSkinnedMeshRendererScriptingCalls()
{
    namespace d = skinnedmeshrendererbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_bones", &d::GetBones);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_bones", &d::SetBones);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_rootBone", &d::GetRootBone);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_rootBone", &d::SetRootBone);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_sharedMesh", &d::GetSharedMesh);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_sharedMesh", &d::SetSharedMesh);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_quality", &d::GetQuality);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_quality", &d::SetQuality);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_updateWhenOffscreen", &d::GetUpdateWhenOffscreen);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_updateWhenOffscreen", &d::SetUpdateWhenOffscreen);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::get_skinnedMotionVectors", &d::GetSkinnedMotionVectors);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::set_skinnedMotionVectors", &d::SetSkinnedMotionVectors);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::INTERNAL_get_localBounds", &d::GetLocalBounds);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::INTERNAL_set_localBounds", &d::SetLocalBounds);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::BakeMesh", &d::BakeMesh);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::GetBlendShapeWeight", &d::GetBlendShapeWeight);
    RegisterTypedInternalCall("QuarnEngine.SkinnedMeshRenderer::SetBlendShapeWeight", &d::SetBlendShapeWeight);
}
