#include "framework/render/MeshUtility.h"

#include <string>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace meshutility_detail
{
typedef managed::Object MObj;

managed::Ref<managed::String> CopyName(MObj* source)
{
    static managed::InternalCall<managed::String* (*)(MObj*)> get("QuarnEngine.Object::get_name");
    managed::String* name = get(source);
    std::u16string text = name != nullptr ? std::u16string(name->GetChars(), size_t(name->GetLength())) : std::u16string();
    text += u" (Copy)";
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
} // namespace meshutility_detail

namespace VelmoraRuntime
{
managed::Ref<QuarnEngine::Mesh> MeshUtility::CopyMesh(QuarnEngine::Mesh* source)
{
    namespace d = meshutility_detail;
    typedef d::MObj MObj;
    if (source == nullptr)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Mesh> copy = QuarnEngine::Mesh::Construct();
    static managed::InternalCall<void (*)(MObj*, managed::String*)> setName("QuarnEngine.Object::set_name");
    managed::Ref<managed::String> name = d::CopyName(source);
    setName(copy.Get(), name.Get());

    copy->set_vertices(source->get_vertices().Get());
    // The sub-mesh count goes first: set after the triangles it would leave every triangle in
    // the first sub-mesh and the others empty.
    static managed::InternalCall<int32_t (*)(MObj*)> getCount("QuarnEngine.Mesh::get_subMeshCount");
    static managed::InternalCall<void (*)(MObj*, int32_t)> setCount("QuarnEngine.Mesh::set_subMeshCount");
    const int32_t subMeshes = getCount(source);
    setCount(copy.Get(), subMeshes);
    for (int32_t i = 0; i < subMeshes; ++i)
        copy->SetTriangles(source->GetTriangles(i).Get(), i, false);
    copy->set_uv(source->get_uv().Get());
    copy->set_uv2(source->get_uv2().Get());
    copy->set_uv3(source->get_uv3().Get());
    copy->set_uv4(source->get_uv4().Get());
    copy->set_normals(source->get_normals().Get());
    copy->set_tangents(source->get_tangents().Get());
    copy->set_colors(source->get_colors().Get());
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Bounds*)> getBounds("QuarnEngine.Mesh::INTERNAL_get_bounds");
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Bounds*)> setBounds(
        "QuarnEngine.Mesh::INTERNAL_set_bounds");
    QuarnEngine::Bounds bounds;
    getBounds(source, &bounds);
    setBounds(copy.Get(), &bounds);
    static managed::InternalCall<managed::Array* (*)(MObj*)> getWeights("QuarnEngine.Mesh::get_boneWeights");
    static managed::InternalCall<void (*)(MObj*, managed::Array*)> setWeights("QuarnEngine.Mesh::set_boneWeights");
    static managed::InternalCall<managed::Array* (*)(MObj*)> getPoses("QuarnEngine.Mesh::get_bindposes");
    static managed::InternalCall<void (*)(MObj*, managed::Array*)> setPoses("QuarnEngine.Mesh::set_bindposes");
    managed::Ref<managed::Array> weights(getWeights(source));
    setWeights(copy.Get(), weights.Get());
    managed::Ref<managed::Array> poses(getPoses(source));
    setPoses(copy.Get(), poses.Get());
    return copy;
}

void LookAtTarget::LateUpdate()
{
    QuarnEngine::Transform* target = Target.Get();
    if (target == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(target))
        return;
    managed::Ref<QuarnEngine::Transform> self = QuarnEngine::ComponentAccess::GetTransform(this);
    self->LookAt(target, QuarnEngine::Vector3(0, 1, 0));
}

managed::Class* RegisterLookAtTargetClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<LookAtTarget>(*image, "VelmoraRuntime", "LookAtTarget")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("Target", &LookAtTarget::Target, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
            .Method("LateUpdate", &LookAtTarget::LateUpdate)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
