#include "engine/graphics/renderer/StaticBatchCombiner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"

namespace staticbatchcombiner_detail
{
MeshFilter* FilterOf(GameObject* go)
{
    return go != nullptr ? static_cast<MeshFilter*>(go->QueryComponentExactType(TypeOf<MeshFilter>())) : nullptr;
}
Renderer* RendererOf(GameObject* go)
{
    MeshFilter* filter = FilterOf(go);
    return filter != nullptr ? filter->GetGameObject().QueryComponent<Renderer>() : nullptr;
}
int32_t MaterialIdOf(Renderer* renderer)
{
    if (renderer == nullptr || renderer->GetMaterialCount() == 0)
        return 0;
    const int32_t id = renderer->GetMaterial(0);
    return PPtr<Material>(id).Dereference() != nullptr ? id : 0;
}
int32_t LightmapIndexOf(Renderer* renderer)
{
    return renderer != nullptr ? renderer->GetLightmapIndex(0) : -1;
}
Mesh* LiveAdditionalStreams(Renderer* renderer)
{
    if (renderer == nullptr || !renderer->Is<MeshRenderer>())
        return nullptr;
    return static_cast<MeshRenderer*>(renderer)->GetAdditionalVertexStreams();
}
// A game object with its order key, taken once: the comparer would look the renderer and its
// material up again for every comparison. Sorting these with the same comparisons moves the
// objects exactly as sorting them with BatchOrderComparer does.
struct KeyedObject
{
    int32_t material;
    int32_t lightmap;
    GameObject* gameObject;
};
struct KeyedObjectLess
{
    bool operator()(const KeyedObject& a, const KeyedObject& b) const
    {
        if (a.gameObject == b.gameObject)
            return false;
        if (a.material != b.material)
            return a.material < b.material;
        return a.lightmap < b.lightmap;
    }
};
void SortForBatching(GameObject** gameObjects, int count)
{
    dynamic_array<KeyedObject> keyed(kMemTempAlloc);
    keyed.resize_uninitialized(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        Renderer* renderer = RendererOf(gameObjects[i]);
        keyed[size_t(i)] = KeyedObject{MaterialIdOf(renderer), LightmapIndexOf(renderer), gameObjects[i]};
    }
    std::sort(keyed.begin(), keyed.end(), KeyedObjectLess());
    for (int i = 0; i < count; ++i)
        gameObjects[i] = keyed[size_t(i)].gameObject;
}

void ToRecords(const std::vector<StaticBatchMeshContainer>& containers, dynamic_array<MeshCombineRecord>& vertices,
               dynamic_array<MeshCombineRecord>& indices)
{
    for (const StaticBatchMeshContainer& c : containers)
    {
        MeshCombineRecord v;
        v.mesh = PPtr<Mesh>(c.instance.meshInstanceID).Dereference();
        std::memcpy(v.matrix.m_Data, c.instance.matrix, sizeof(c.instance.matrix));
        std::memcpy(v.lightmapScaleOffset, c.instance.lightmapScaleOffset, sizeof(v.lightmapScaleOffset));
        std::memcpy(v.realtimeLightmapScaleOffset, c.instance.realtimeLightmapScaleOffset,
                    sizeof(v.realtimeLightmapScaleOffset));
        vertices.push_back(v);
        for (const MeshCombineIndexInput& s : c.subMeshInstances)
        {
            MeshCombineRecord r;
            r.mesh = PPtr<Mesh>(s.meshInstanceID).Dereference();
            r.vertexOffset = s.vertexOffset;
            r.subMeshIndex = s.subMeshIndex;
            std::memcpy(r.matrix.m_Data, s.matrix, sizeof(s.matrix));
            indices.push_back(r);
        }
    }
}
} // namespace staticbatchcombiner_detail

int BatchOrderComparer::Compare(GameObject* a, GameObject* b)
{
    namespace d = staticbatchcombiner_detail;
    if (a == b)
        return 0;
    Renderer* ra = d::RendererOf(a);
    Renderer* rb = d::RendererOf(b);
    const int32_t ma = d::MaterialIdOf(ra);
    const int32_t mb = d::MaterialIdOf(rb);
    if (ma != mb)
        return ma < mb ? -1 : 1;
    const int32_t la = d::LightmapIndexOf(ra);
    const int32_t lb = d::LightmapIndexOf(rb);
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool StaticBatchCombiner::MaterialDisablesBatching(Material* material)
{
    if (material == nullptr)
        return false;
    Shader* shader = material->GetShader();
    if (shader == nullptr)
        return false;
    ShaderKit::RuntimeShader* runtime = shader->GetRuntimeShader();
    return runtime != nullptr && runtime->m_DisableBatching != 0;
}

void StaticBatchCombiner::Combine(GameObject* root, bool onlyStaticBatchable, bool editorPostprocess)
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), all, false);
    Transform* rootTransform = root != nullptr ? root->QueryComponent<Transform>() : nullptr;
    dynamic_array<GameObject*> kept(kMemTempAlloc);
    for (Object* o : all)
    {
        GameObject* go = static_cast<GameObject*>(o);
        if (root != nullptr)
        {
            Transform* t = go->QueryComponent<Transform>();
            if (t == nullptr || rootTransform == nullptr || !t->IsChildOf(rootTransform))
                continue;
        }
        if (onlyStaticBatchable && !go->IsStaticBatchable())
            continue;
        kept.push_back(go);
    }
    CombineGameObjects(kept.data(), int(kept.size()), root, editorPostprocess);
}

void StaticBatchCombiner::CombineGameObjects(GameObject** gameObjects, int count, GameObject* root,
                                             bool editorPostprocess)
{
    namespace d = staticbatchcombiner_detail;
    Matrix4x4f rootInverse;
    rootInverse.SetIdentity();
    Transform* rootTransform = nullptr;
    if (root != nullptr && (rootTransform = root->QueryComponent<Transform>()) != nullptr)
        rootInverse = rootTransform->GetWorldToLocalMatrix();
    if (gameObjects == nullptr || count <= 0)
        return;
    d::SortForBatching(gameObjects, count);

    int batchIndex = 0;
    int32_t verticesInBatch = 0;
    int32_t lastMaterialID = 0;
    bool lastMaterialDisables = MaterialDisablesBatching(nullptr);
    std::vector<StaticBatchMeshContainer> containers;
    for (int i = 0; i < count; ++i)
    {
        GameObject* go = gameObjects[i];
        MeshFilter* filter = d::FilterOf(go);
        if (filter == nullptr)
            continue;
        Mesh* mesh = filter->GetSharedMeshPtr();
        if (mesh == nullptr)
            continue;
        if (!editorPostprocess && !mesh->IsReadable())
            continue;
        Renderer* renderer = filter->GetGameObject().QueryComponent<Renderer>();
        if (renderer == nullptr || !renderer->GetEnabled() || renderer->GetStaticBatchIndex() != 0)
            continue;
        bool disabled = false;
        for (int m = 0; m < renderer->GetMaterialCount() && !disabled; ++m)
        {
            // Objects share few materials: the last one's answer is kept for this pass only.
            const int32_t materialID = renderer->GetMaterial(m);
            if (materialID != lastMaterialID)
            {
                lastMaterialID = materialID;
                lastMaterialDisables = MaterialDisablesBatching(PPtr<Material>(materialID).Dereference());
            }
            disabled = lastMaterialDisables;
        }
        if (disabled)
            continue;
        const int32_t vertexCount = int32_t(mesh->GetVertexCount());
        if (vertexCount == 0)
            continue;
        Mesh* streams = d::LiveAdditionalStreams(renderer);
        if (streams != nullptr && int32_t(streams->GetVertexCount()) != vertexCount)
            continue;

        if (verticesInBatch + vertexCount >= kMaxVerticesInBatch + 1)
        {
            MakeBatch(containers, rootTransform, batchIndex);
            containers.clear();
            verticesInBatch = 0;
            ++batchIndex;
        }

        StaticBatchMeshContainer& container = containers.emplace_back();
        container.gameObject = go;
        MeshCombineVertexInput& instance = container.instance;
        instance.meshInstanceID = mesh->GetInstanceID();
        instance.rendererInstanceID = renderer->GetInstanceID();
        instance.additionalVertexStreamsMeshInstanceID = streams != nullptr ? streams->GetInstanceID() : 0;
        // Without a root the objects' own matrices are used as they are (no product with identity).
        Matrix4x4f matrix;
        const Matrix4x4f& localToWorld = filter->GetGameObject().QueryComponent<Transform>()->GetLocalToWorldMatrix();
        if (rootTransform != nullptr)
            MultiplyMatrices4x4(rootInverse, localToWorld, matrix);
        else
            matrix = localToWorld;
        std::memcpy(instance.matrix, matrix.m_Data, sizeof(instance.matrix));
        const Vector4f& st = renderer->GetLightmapScaleOffset(0);
        const Vector4f& rst = renderer->GetLightmapScaleOffset(1);
        const float stValues[4] = {st.x, st.y, st.z, st.w};
        const float rstValues[4] = {rst.x, rst.y, rst.z, rst.w};
        std::memcpy(instance.lightmapScaleOffset, stValues, sizeof(stValues));
        std::memcpy(instance.realtimeLightmapScaleOffset, rstValues, sizeof(rstValues));

        const int subMeshCount = mesh->GetSubMeshCount();
        int materialCount = renderer->GetMaterialCount();
        if (materialCount > subMeshCount)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, renderer->GetInstanceID(),
                                "Mesh '%s' has more materials (%d) than subsets (%d); the extra materials are dropped "
                                "from the statically batched renderer.",
                                mesh->GetName(), materialCount, subMeshCount);
            dynamic_array<int32_t> ids(kMemTempAlloc);
            for (int m = 0; m < subMeshCount; ++m)
                ids.push_back(renderer->GetMaterial(m));
            static const int32_t kNone = 0;
            renderer->SetSharedMaterials(ids.empty() ? &kNone : ids.data(), subMeshCount);
            materialCount = subMeshCount;
        }
        for (int m = 0; m < std::min(materialCount, subMeshCount); ++m)
        {
            MeshCombineIndexInput sub;
            sub.meshInstanceID = mesh->GetInstanceID();
            sub.vertexOffset = verticesInBatch;
            sub.gameObjectInstanceID = go->GetInstanceID();
            sub.subMeshIndex = m;
            std::memcpy(sub.matrix, instance.matrix, sizeof(sub.matrix));
            container.subMeshInstances.push_back(sub);
        }
        verticesInBatch += vertexCount;
    }
    MakeBatch(containers, rootTransform, batchIndex);
}

core::string StaticBatchCombiner::BatchName(Transform* root, int batchIndex)
{
    core::string name("Combined Mesh (root: ");
    name += root != nullptr ? root->GetName() : "scene";
    name += ")";
    if (batchIndex >= 1)
    {
        char number[16];
        std::snprintf(number, sizeof(number), " %d", batchIndex + 1);
        name += number;
    }
    return name;
}

void StaticBatchCombiner::MakeBatch(std::vector<StaticBatchMeshContainer>& containers, Transform* root, int batchIndex)
{
    namespace d = staticbatchcombiner_detail;
    if (containers.size() < 2)
        return;
    dynamic_array<MeshCombineRecord> vertices(kMemTempAlloc);
    dynamic_array<MeshCombineRecord> indices(kMemTempAlloc);
    d::ToRecords(containers, vertices, indices);
    const core::string name = BatchName(root, batchIndex);
    Mesh* combined = CombineMeshVerticesForBatch(vertices.data(), int(vertices.size()), name.c_str());
    if (combined == nullptr)
        return;
    CombineMeshIndicesForBatch(indices.data(), int(indices.size()), *combined);

    int firstSubMesh = 0;
    for (StaticBatchMeshContainer& c : containers)
    {
        MeshFilter* filter = d::FilterOf(c.gameObject);
        if (filter == nullptr)
            continue;
        filter->SetSharedMesh(combined->GetInstanceID());
        const int subMeshes = int(c.subMeshInstances.size());
        Renderer* renderer = c.gameObject->QueryComponent<Renderer>();
        if (renderer != nullptr)
        {
            renderer->SetStaticBatchInfo(firstSubMesh, subMeshes);
            renderer->SetStaticBatchRoot(root != nullptr ? root->GetInstanceID() : 0);
            renderer->SetEnabled(false);
            renderer->SetEnabled(true);
            if (renderer->Is<MeshRenderer>())
                static_cast<MeshRenderer*>(renderer)->SetAdditionalVertexStreams(nullptr);
        }
        firstSubMesh += subMeshes;
    }
}
