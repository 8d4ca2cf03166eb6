#include "framework/scene/Footprint.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "framework/pools/Singleton.h"
#include "framework/scene/SceneAttributes.h"
#include "framework/scene/SceneCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

managed::Ref<managed::Array> FootprintArray(managed::Class* element, int32_t n)
{
    return managed::Array::New(element, uint64_t(n > 0 ? n : 0));
}
} // namespace

const char* const FootprintMesh::kMeshName = "Footprint Mesh";
const char* const FootprintManager::kNamePrefix = "Footprints - ";

void FootprintMesh::Init(int32_t ringSize, QuarnEngine::Material* material)
{
    capacity = ringSize;
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(this);
    managed::Ref<QuarnEngine::Object> renderer = SceneCalls::ComponentOn(go.Get(), QuarnEngine::Renderer::StaticClass());
    if (renderer)
        SceneCalls::SetSharedMaterial(renderer.Get(), material);
    vertices = FootprintArray(managed::ClassOf<Vector3>(), 4 * capacity);
    normals = FootprintArray(managed::ClassOf<Vector3>(), 4 * capacity);
    uvs = FootprintArray(managed::ClassOf<Vector2>(), 4 * capacity);
    fadeData = FootprintArray(managed::ClassOf<Vector2>(), 4 * capacity);
    triangles = FootprintArray(managed::ClassOf<int32_t>(), 6 * capacity);
    if (mesh)
        return;
    managed::Ref<QuarnEngine::Object> filter = SceneCalls::ComponentOn(go.Get(), QuarnEngine::MeshFilter::StaticClass());
    managed::Ref<managed::Object> shared = filter ? SceneCalls::SharedMesh(filter.Get()) : managed::Ref<managed::Object>();
    mesh = managed::Ref<QuarnEngine::Mesh>(static_cast<QuarnEngine::Mesh*>(shared.Get()));
    if (!mesh)
    {
        mesh = QuarnEngine::Mesh::Construct();
        if (filter)
            SceneCalls::SetSharedMesh(filter.Get(), mesh.Get());
    }
    SceneCalls::SetName(mesh.Get(), kMeshName);
}

void FootprintMesh::Add(Footprint* footprint, const Vector3& p, const Vector3& f, const Vector3& r)
{
    if (footprint == nullptr)
        managed::ThrowNullReference();
    // A ring that Init never sized has no slot to write.
    if (capacity <= 0 || !vertices || vertices->GetLength() < uint64_t(capacity) * 4u)
        return;
    const int32_t i = next;
    const float w = footprint->size.x;
    const float l = footprint->size.y;
    const Vector3 u(0, footprint->offset, 0);
    const Vector3 fl = Vector3::Multiply(f, l * 0.5f);
    const Vector3 rw = Vector3::Multiply(r, w * 0.5f);
    const Vector3 pu = Vector3::Add(p, u);
    Vector3* v = vertices->Data<Vector3>() + size_t(i) * 4u;
    v[0] = Vector3::Subtract(Vector3::Add(pu, fl), rw);
    v[1] = Vector3::Add(Vector3::Add(pu, fl), rw);
    v[2] = Vector3::Subtract(Vector3::Subtract(pu, fl), rw);
    v[3] = Vector3::Add(Vector3::Subtract(pu, fl), rw);
    Vector3* n = normals->Data<Vector3>() + size_t(i) * 4u;
    Vector2* uv = uvs->Data<Vector2>() + size_t(i) * 4u;
    Vector2* fade = fadeData->Data<Vector2>() + size_t(i) * 4u;
    const Vector2 expiry(SceneCalls::TimeSinceLevelLoad() + footprint->duration, footprint->fadeOut);
    const Vector2 corners[4] = {footprint->uv1, footprint->uv2, footprint->uv3, footprint->uv4};
    for (int c = 0; c < 4; ++c)
    {
        n[c] = Vector3(0, 1, 0);
        uv[c] = corners[c];
        fade[c] = expiry;
    }
    int32_t* t = triangles->Data<int32_t>() + size_t(i) * 6u;
    const int32_t k = 4 * i;
    t[0] = k;
    t[1] = k + 1;
    t[2] = k + 2;
    t[3] = k + 2;
    t[4] = k + 1;
    t[5] = k + 3;
    next = i + 1 < capacity ? i + 1 : 0;
    if (!mesh)
        return;
    mesh->set_vertices(vertices.Get());
    mesh->set_normals(normals.Get());
    mesh->set_uv(uvs.Get());
    mesh->set_uv2(fadeData.Get());
    mesh->SetTriangles(triangles.Get(), 0, false);
    SceneCalls::RecalculateBounds(mesh.Get());
}

FootprintManager* FootprintManager::Instance()
{
    return Singleton<FootprintManager>::Instance();
}

FootprintMesh* FootprintManager::Find(QuarnEngine::Material* material) const
{
    auto it = meshes.find(material);
    return it != meshes.end() && SceneCalls::IsAlive(it->second.mesh.Get()) ? it->second.mesh.Get() : nullptr;
}

void FootprintManager::Add(Footprint* footprint, const Vector3& position, const Vector3& forward, const Vector3& right)
{
    if (footprint == nullptr || !footprint->material)
        return;
    QuarnEngine::Material* key = footprint->material.Get();
    FootprintMesh* target = Find(key);
    // A mesh whose object went with its scene is made again rather than written through a
    // dead reference.
    if (target == nullptr)
    {
        RegisterFootprintClasses();
        const std::string name = std::string(kNamePrefix) + SceneCalls::Name(key);
        managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(name.c_str());
        // The component needs a mesh filter and a mesh renderer: added with it.
        SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshFilter::StaticClass());
        SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshRenderer::StaticClass());
        managed::Ref<QuarnEngine::Object> added = SceneCalls::AddComponentTo(go.Get(), FootprintMesh::StaticClass());
        managed::Ref<FootprintMesh> made(dynamic_cast<FootprintMesh*>(added.Get()));
        if (!made)
            return;
        made->Init(kCapacity, key);
        meshes[key] = Entry{managed::Ref<QuarnEngine::Material>(key), made};
        target = made.Get();
    }
    target->Add(footprint, position, forward, right);
}

managed::Class* RegisterFootprintClasses()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<FootprintMesh>(image, "VelmoraRuntime", "FootprintMesh")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("capacity", &FootprintMesh::capacity)
            .Field("next", &FootprintMesh::next);
        managed::ClassBuilder<Footprint> b(image, "VelmoraRuntime", "Footprint");
        b.Parent(QuarnEngine::RegisterScriptableObjectClass());
        b.Field("material", &Footprint::material);
        SceneAttributes::Tooltip(b, "The material for the footprint.");
        b.Field("uv1", &Footprint::uv1);
        SceneAttributes::Tooltip(b, "The uv1 of this footprint.");
        b.Field("uv2", &Footprint::uv2);
        SceneAttributes::Tooltip(b, "The uv2 of this footprint.");
        b.Field("uv3", &Footprint::uv3);
        SceneAttributes::Tooltip(b, "The uv3 of this footprint.");
        b.Field("uv4", &Footprint::uv4);
        SceneAttributes::Tooltip(b, "The uv4 of this footprint.");
        b.Field("size", &Footprint::size);
        SceneAttributes::Tooltip(b, "The size of this footprint.");
        b.Field("duration", &Footprint::duration);
        SceneAttributes::Tooltip(b, "The furation of this footprint.");
        b.Field("fadeOut", &Footprint::fadeOut);
        SceneAttributes::Tooltip(b, "The fadeout of this footprint.");
        b.Field("offset", &Footprint::offset);
        SceneAttributes::Tooltip(b, "The distance the footprints are places above the surface it is placed upon.");
        b.Method("get_material", &Footprint::GetMaterial)
            .Method("get_uv1", &Footprint::GetUV1)
            .Method("get_uv2", &Footprint::GetUV2)
            .Method("get_uv3", &Footprint::GetUV3)
            .Method("get_uv4", &Footprint::GetUV4)
            .Method("get_size", &Footprint::GetSize)
            .Method("get_duration", &Footprint::GetDuration)
            .Method("get_fadeOut", &Footprint::GetFadeOut)
            .Method("get_offset", &Footprint::GetOffset);
        return Footprint::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
