#include "tools/sample/SampleTerrainProps.h"

#include <cmath>
#include <cstdint>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/sample/SampleTerrain.h"

namespace samplecontent
{
namespace sampleterrainprops_detail
{
// Appends triangle (a, b, c) wound as the sample's meshes are (the cross product of its edges
// b - a and c - a points out of the solid, away from `inside`).
void AddOutwardTriangle(std::vector<int32_t>& triangles, const std::vector<Vector3f>& positions, int32_t a, int32_t b,
                        int32_t c, const Vector3f& inside)
{
    const Vector3f n = Cross(positions[size_t(b)] - positions[size_t(a)], positions[size_t(c)] - positions[size_t(a)]);
    const Vector3f centre = (positions[size_t(a)] + positions[size_t(b)] + positions[size_t(c)]) * (1.0f / 3.0f);
    if (Dot(n, centre - inside) >= 0.0f)
        triangles.insert(triangles.end(), {a, b, c});
    else
        triangles.insert(triangles.end(), {a, c, b});
}

// A low rounded rock about 1 unit across and 0.55 high standing on y = 0: a base ring, a
// shoulder ring and a top point, the rings' radii jittered so that it is not a cone.
void FillRock(Mesh& mesh)
{
    const int n = kSampleRockSegments;
    std::vector<Vector3f> positions, normals;
    std::vector<float> uvs;
    std::vector<int32_t> triangles;
    const Vector3f inside(0.0f, 0.2f, 0.0f);
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i <= n; ++i)
        {
            const float a = 6.2831853f * float(i % n) / float(n);
            const float jitter = 0.06f * std::sin(float(i % n) * 2.3f + float(ring) * 1.7f);
            const float r = (ring == 0 ? 0.5f : 0.38f) + jitter;
            const float y = ring == 0 ? 0.0f : 0.36f;
            positions.emplace_back(r * std::cos(a), y, r * std::sin(a));
            uvs.push_back(float(i) / float(n));
            uvs.push_back(ring == 0 ? 0.0f : 0.6f);
        }
    positions.emplace_back(0.03f, 0.55f, -0.02f);
    uvs.push_back(0.5f);
    uvs.push_back(1.0f);
    for (const Vector3f& p : positions)
    {
        const Vector3f d = p - inside;
        normals.push_back(d * (1.0f / std::sqrt(Dot(d, d))));
    }
    const int32_t top = int32_t(positions.size()) - 1;
    for (int i = 0; i < n; ++i)
    {
        const int32_t b0 = i, b1 = i + 1, s0 = n + 1 + i, s1 = n + 2 + i;
        AddOutwardTriangle(triangles, positions, b0, b1, s1, inside);
        AddOutwardTriangle(triangles, positions, b0, s1, s0, inside);
        AddOutwardTriangle(triangles, positions, s0, s1, top, inside);
    }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetUVs(0, uvs.data(), 2, positions.size());
    mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
}

bool AddRock(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const long long first = kSampleRockPrefabLocalID;
    auto* go = static_cast<GameObject*>(ProduceSampleTerrainObject(&TypeStorage::GameObject, streamPath, first, owned));
    auto* transform = static_cast<Transform*>(ProduceSampleTerrainObject(&TypeStorage::Transform, streamPath, first + 1, owned));
    auto* filter = static_cast<MeshFilter*>(ProduceSampleTerrainObject(&TypeStorage::MeshFilter, streamPath, first + 2, owned));
    auto* renderer = static_cast<MeshRenderer*>(ProduceSampleTerrainObject(&TypeStorage::MeshRenderer, streamPath, first + 3, owned));
    auto* mesh = static_cast<Mesh*>(ProduceSampleTerrainObject(&TypeStorage::Mesh, streamPath, kSampleRockMeshLocalID, owned));
    auto* material = static_cast<Material*>(ProduceSampleTerrainObject(&TypeStorage::Material, streamPath, kSampleRockMaterialLocalID, owned));
    if (go == nullptr || transform == nullptr || filter == nullptr || renderer == nullptr || mesh == nullptr ||
        material == nullptr)
        return false;
    mesh->SetName(kSampleRockName);
    FillRock(*mesh);
    material->SetName("SampleRockDetail");
    // The detail renderer draws with its own shaders; the prototype's material gives the texture.
    material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleDetailMeshShaderLocalID));
    QuarnTexEnv env;
    env.m_Texture = PPtr<Texture>(pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleRockTextureLocalID));
    material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
    // The detail shaders' cut-out, set here so that the file never depends on whether the shader
    // was loaded when the reference was set.
    material->GetSavedProperties().InsertFloat(FastPropertyName::FromName("_Cutoff"), 0.5f);
    go->SetName(kSampleRockName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(filter);
    filter->SetSharedMesh(mesh->GetInstanceID());
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);
    return true;
}
} // namespace sampleterrainprops_detail

Object* ProduceSampleTerrainObject(const Type* type, const char* streamPath, long long localID,
                                   std::vector<std::pair<long long, Object*>>& owned)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(streamPath, localID);
    Object* made = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
    if (made != nullptr)
    {
        made->Reset();
        owned.emplace_back(localID, made);
    }
    return made;
}

bool AddSampleTerrainProps(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    return sampleterrainprops_detail::AddRock(streamPath, owned);
}
} // namespace samplecontent
