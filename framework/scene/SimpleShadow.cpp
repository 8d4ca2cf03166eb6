#include "framework/scene/SimpleShadow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "framework/render/FrustumPlanes.h"
#include "framework/scene/SceneAttributes.h"
#include "framework/scene/SceneCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
using QuarnEngine::Quaternion;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

// The shared ray-cast buffer and frustum planes, made once.
managed::Array* ShadowHits()
{
    static managed::Ref<managed::Array> hits = SceneCalls::NewRaycastHits(8);
    return hits.Get();
}
managed::Array* ShadowPlanes()
{
    static managed::Ref<managed::Array> planes = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 6);
    return planes.Get();
}
} // namespace

const char* const ShadowBatch::kNamePrefix = "ShadowBatch - ";
const char* const ShadowBatch::kMeshName = "Shadow Batch Mesh";

bool ShadowHandle::IsValid() const
{
    return batch && SceneCalls::IsAlive(batch.Get()) && node.has_value();
}

void SimpleShadow::SetMaterial(QuarnEngine::Material* value)
{
    if (value == material.Get())
        return;
    material = value;
    Unregister();
    Register();
}

void SimpleShadow::Register()
{
    // A second registration of a registered shadow is a caller's mistake: reported, then the
    // shadow is registered as asked (the old node stays in its batch, as the handle is replaced).
    QuarnEngine::Assertions::Assert::IsFalse(handle.IsValid());
    if (!material)
        return;
    handle = ShadowRegistry::Instance()->Register(this);
}

void SimpleShadow::Unregister()
{
    if (!handle.IsValid())
    {
        handle.Clear();
        return;
    }
    ShadowRegistry::Instance()->Unregister(handle.batch.Get(), *handle.node);
    handle.Clear();
}

void SimpleShadow::OnEnable()
{
    Unregister();
    Register();
}

void SimpleShadow::OnDisable()
{
    Unregister();
}

void SimpleShadow::Update()
{
    managed::Ref<QuarnEngine::Camera> camera = SceneCalls::MainCamera();
    if (!camera || !SceneCalls::IsActiveAndEnabled(camera.Get()))
        return;
    if (checkRealtimeShadow && SceneCalls::QualityShadows() != 0)
    {
        if (!SceneCalls::IsAlive(relativeRenderer.Get()) || SceneCalls::ShadowCastingMode(relativeRenderer.Get()) != 0)
        {
            Unregister();
            return;
        }
        if (!handle.IsValid())
            Register();
    }
    else if (checkRealtimeShadow && !handle.IsValid())
        Register();

    QuarnEngine::Transform* t = OwnTransform();
    const Vector3 position = t->get_position();
    const Quaternion rotation = t->get_rotation();
    bool moved = false;
    if (Vector3::NotEqual(position, lastPosition) || Quaternion::NotEqual(rotation, lastRotation))
    {
        dirty = true;
        lastPosition = position;
        lastRotation = rotation;
        moved = true;
    }
    if (staticEnvironment && !moved)
        return;

    const Vector3 origin(position.x, position.y + 10000.0f, position.z);
    managed::Array* hits = ShadowHits();
    const int32_t n = SceneCalls::RaycastNonAlloc(origin, Vector3(0, -1, 0), hits, std::numeric_limits<float>::infinity(),
                                                  raycastMask);
    if (n <= 0)
    {
        Unregister();
        return;
    }
    const QuarnEngine::RaycastHit* h = hits->Data<QuarnEngine::RaycastHit>();
    float highest = h[0].m_Point.y;
    for (int32_t i = 1; i < n && i < 8; ++i)
        highest = std::max(highest, h[i].m_Point.y);
    const Vector3 ground(position.x, highest + heightOffset, position.z);
    if (Vector3::NotEqual(ground, groundPoint))
    {
        groundPoint = ground;
        dirty = true;
    }

    managed::Array* planes = ShadowPlanes();
    FrustumPlanes::FromCamera(planes, camera.Get());
    const QuarnEngine::Bounds box(groundPoint, Vector3(size.x, 0.1f, size.y));
    const bool inside = SceneCalls::TestPlanesAABB(planes, box);
    if (inside != visible)
    {
        visible = inside;
        dirty = true;
    }
}

QuarnEngine::Transform* SimpleShadow::OwnTransform()
{
    // A component's transform never changes: looked up once, not every frame and quad.
    if (!transform)
        transform = SceneCalls::TransformOf(this);
    return transform.Get();
}

void SimpleShadow::FillQuad(managed::Array* vertices, managed::Array* uvs, int32_t index)
{
    if (vertices == nullptr || uvs == nullptr)
        managed::ThrowNullReference();
    const uint64_t first = uint64_t(int64_t(index)) * 4u;
    if (index < 0 || first + 4 > vertices->GetLength() || first + 4 > uvs->GetLength())
        managed::RaiseIndexOutOfRange();
    QuarnEngine::Transform* t = OwnTransform();
    const Quaternion rotation = t->get_rotation();
    const Vector3 f = SceneCalls::Forward(rotation);
    const Vector3 r = SceneCalls::Right(rotation);
    const Vector3 c = groundPoint;
    const float k = std::min(1.0f, 1.0f / (std::fabs(t->get_position().y - c.y) * distanceScale + 1.0f));
    const float hw = size.x * k * 0.5f;
    const float hh = size.y * k * 0.5f;
    const float fx = f.x * hh, fy = f.y * hh, fz = f.z * hh;
    const float rx = r.x * hw, ry = r.y * hw, rz = r.z * hw;
    Vector3* v = vertices->Data<Vector3>() + first;
    v[0] = Vector3(c.x + fx - rx, c.y + fy - ry, c.z + fz - rz);
    v[1] = Vector3(c.x + fx + rx, c.y + fy + ry, c.z + fz + rz);
    v[2] = Vector3(c.x - fx - rx, c.y - fy - ry, c.z - fz - rz);
    v[3] = Vector3(c.x - fx + rx, c.y - fy + ry, c.z - fz + rz);
    Vector2* uv = uvs->Data<Vector2>() + first;
    uv[0] = Vector2(0, 0);
    uv[1] = Vector2(1, 0);
    uv[2] = Vector2(0, 1);
    uv[3] = Vector2(1, 1);
}

void ShadowBatch::Awake()
{
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(this);
    managed::Ref<QuarnEngine::Object> filter = SceneCalls::ComponentOn(go.Get(), QuarnEngine::MeshFilter::StaticClass());
    if (filter)
    {
        managed::Ref<managed::Object> shared = SceneCalls::SharedMesh(filter.Get());
        mesh = managed::Ref<QuarnEngine::Mesh>(static_cast<QuarnEngine::Mesh*>(shared.Get()));
        if (!mesh)
        {
            mesh = QuarnEngine::Mesh::Construct();
            SceneCalls::SetSharedMesh(filter.Get(), mesh.Get());
        }
    }
    else
        mesh = QuarnEngine::Mesh::Construct();
    SceneCalls::SetName(mesh.Get(), kMeshName);
    EnsureCapacity(kInitialCapacity);
    managed::Ref<QuarnEngine::Object> found = SceneCalls::ComponentOn(go.Get(), QuarnEngine::MeshRenderer::StaticClass());
    renderer = managed::Ref<QuarnEngine::MeshRenderer>(static_cast<QuarnEngine::MeshRenderer*>(found.Get()));
    if (renderer)
    {
        SceneCalls::SetShadowCastingMode(renderer.Get(), 0);
        SceneCalls::SetReceiveShadows(renderer.Get(), false);
        SceneCalls::SetLightProbeUsage(renderer.Get(), 0);
        SceneCalls::SetSharedMaterial(renderer.Get(), material.Get());
    }
}

void ShadowBatch::EnsureCapacity(int32_t n)
{
    if (capacity >= n)
        return;
    capacity = std::max(capacity * 2, n);
    vertices = managed::Array::New(managed::ClassOf<Vector3>(), uint64_t(capacity) * 4u);
    uvs = managed::Array::New(managed::ClassOf<Vector2>(), uint64_t(capacity) * 4u);
}

void ShadowBatch::SetMaterial(QuarnEngine::Material* value)
{
    if (value == material.Get())
        return;
    material = value;
    if (renderer)
        SceneCalls::SetSharedMaterial(renderer.Get(), material.Get());
}

ShadowNode ShadowBatch::Add(SimpleShadow* shadow)
{
    shadows.push_back(managed::Ref<SimpleShadow>(shadow));
    dirty = true;
    return std::prev(shadows.end());
}

void ShadowBatch::Remove(ShadowNode node)
{
    dirty = true;
    shadows.erase(node);
}

void ShadowBatch::LateUpdate()
{
    Rebuild();
}

void ShadowBatch::Rebuild()
{
    EnsureCapacity(int32_t(shadows.size()));
    if (!dirty)
    {
        for (const managed::Ref<SimpleShadow>& s : shadows)
            if (s->GetDirty())
            {
                dirty = true;
                break;
            }
        if (!dirty)
            return;
    }
    int32_t quads = 0;
    for (const managed::Ref<SimpleShadow>& s : shadows)
    {
        if (s->GetVisible())
            s->FillQuad(vertices.Get(), uvs.Get(), quads++);
        s->SetDirty(false);
    }
    if (!mesh)
        return;
    mesh->set_vertices(vertices.Get());
    mesh->set_uv(uvs.Get());
    const uint64_t indexCount = uint64_t(quads) * 6u;
    if (!triangles || triangles->GetLength() != indexCount)
        triangles = managed::Array::New(managed::ClassOf<int32_t>(), indexCount);
    int32_t* tri = triangles->Data<int32_t>();
    for (int32_t q = 0; q < quads; ++q)
    {
        const int32_t k = q * 4;
        int32_t* o = tri + size_t(q) * 6u;
        o[0] = k;
        o[1] = k + 1;
        o[2] = k + 2;
        o[3] = k + 2;
        o[4] = k + 1;
        o[5] = k + 3;
    }
    mesh->SetTriangles(triangles.Get(), 0, false);
    SceneCalls::RecalculateBounds(mesh.Get());
    dirty = false;
}

ShadowHandle ShadowRegistry::Register(SimpleShadow* shadow)
{
    QuarnEngine::Material* key = shadow->GetMaterial();
    auto it = batches.find(key);
    ShadowBatch* batch = it != batches.end() && SceneCalls::IsAlive(it->second.batch.Get()) ? it->second.batch.Get() : nullptr;
    if (batch == nullptr)
    {
        RegisterSimpleShadowClasses();
        const std::string name = std::string(ShadowBatch::kNamePrefix) + SceneCalls::Name(key);
        managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(name.c_str());
        EngineCalls::DontDestroyOnLoad(go.Get());
        // The batch needs a mesh filter and a mesh renderer beside it: added first, so its
        // awake finds them.
        SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshFilter::StaticClass());
        SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshRenderer::StaticClass());
        managed::Ref<QuarnEngine::Object> added = SceneCalls::AddComponentTo(go.Get(), ShadowBatch::StaticClass());
        managed::Ref<ShadowBatch> made(dynamic_cast<ShadowBatch*>(added.Get()));
        if (!made)
            return ShadowHandle();
        made->SetMaterial(key);
        batches[key] = Entry{managed::Ref<QuarnEngine::Material>(key), made};
        batch = made.Get();
    }
    ShadowHandle handle;
    handle.batch = managed::Ref<ShadowBatch>(batch);
    handle.node = batch->Add(shadow);
    return handle;
}

void ShadowRegistry::Unregister(ShadowBatch* batch, ShadowNode node)
{
    if (batch != nullptr)
        batch->Remove(node);
}

ShadowBatch* ShadowRegistry::Find(QuarnEngine::Material* material) const
{
    auto it = batches.find(material);
    return it != batches.end() && SceneCalls::IsAlive(it->second.batch.Get()) ? it->second.batch.Get() : nullptr;
}

managed::Class* RegisterSimpleShadowClasses()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        {
            managed::ClassBuilder<ShadowBatch> b(image, "VelmoraRuntime", "ShadowBatch");
            b.Parent(QuarnEngine::RegisterManagedBehaviourClass())
                .Method("Awake", &ShadowBatch::Awake)
                .Method("LateUpdate", &ShadowBatch::LateUpdate)
                .Method("SetMaterial", &ShadowBatch::SetMaterial);
        }
        managed::ClassBuilder<SimpleShadow> b(image, "VelmoraRuntime", "SimpleShadow");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        SceneAttributes::Menu(b, "Velmora/Render/SimpleShadow");
        b.Field("material", &SimpleShadow::material);
        SceneAttributes::Tooltip(b, "The material for this shadow.");
        b.Field("size", &SimpleShadow::size);
        SceneAttributes::Tooltip(b, "Get the shadow size.");
        b.Field("raycastMask", &SimpleShadow::raycastMask);
        SceneAttributes::Tooltip(b, "The raycast mask.");
        b.Field("heightOffset", &SimpleShadow::heightOffset);
        SceneAttributes::Tooltip(b, "The offset for height.");
        b.Field("distanceScale", &SimpleShadow::distanceScale);
        SceneAttributes::Tooltip(b, "The distance scale.");
        b.Field("staticEnvironment", &SimpleShadow::staticEnvironment);
        SceneAttributes::Tooltip(b, "Whether treat the environment is static, used for optimize.");
        b.Field("checkRealtimeShadow", &SimpleShadow::checkRealtimeShadow);
        SceneAttributes::Tooltip(b, "Whether to check realtime shadow and disable self.");
        b.Field("relativeRenderer", &SimpleShadow::relativeRenderer);
        SceneAttributes::Tooltip(b, "The relative renderer for realtime shadow check.");
        b.Method("OnEnable", &SimpleShadow::OnEnable)
            .Method("OnDisable", &SimpleShadow::OnDisable)
            .Method("Update", &SimpleShadow::Update)
            .Method("get_material", &SimpleShadow::GetMaterial)
            .Method("set_material", &SimpleShadow::SetMaterial)
            .Method("SetMaterialField", &SimpleShadow::SetMaterialField)
            .Method("get_size", &SimpleShadow::GetSize)
            .Method("set_size", &SimpleShadow::SetSize)
            .Method("get_raycastMask", &SimpleShadow::GetRaycastMask)
            .Method("set_raycastMask", &SimpleShadow::SetRaycastMask)
            .Method("get_heightOffset", &SimpleShadow::GetHeightOffset)
            .Method("set_heightOffset", &SimpleShadow::SetHeightOffset)
            .Method("get_distanceScale", &SimpleShadow::GetDistanceScale)
            .Method("set_distanceScale", &SimpleShadow::SetDistanceScale);
        return SimpleShadow::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
