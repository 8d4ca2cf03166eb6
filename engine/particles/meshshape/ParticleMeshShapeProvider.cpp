#include "engine/particles/meshshape/ParticleMeshShapeProvider.h"

#include <cstring>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"

namespace particlemeshshapeprovider_detail
{
int32_t g_ColorId = -1;
int32_t g_TintColorId = -1;

// The shape's mesh: its own reference, or the mesh of the (skinned) mesh renderer it names.
Mesh* ResolveMesh(const ShapeModule& shape, Renderer** renderer, SkinnedMeshRenderer** skinned = nullptr)
{
    *renderer = nullptr;
    if (skinned != nullptr)
        *skinned = nullptr;
    if (shape.type == 6)
    {
        Object* o = PPtrDereference(shape.m_Mesh.instanceID);
        return o != nullptr && o->Is<Mesh>() ? static_cast<Mesh*>(o) : nullptr;
    }
    if (shape.type == 13)
    {
        Object* o = PPtrDereference(shape.m_MeshRenderer.instanceID);
        if (o == nullptr || !o->Is<MeshRenderer>())
            return nullptr;
        MeshRenderer* r = static_cast<MeshRenderer*>(o);
        *renderer = r;
        if (Mesh* cached = r->GetCachedMesh())
            return cached;
        Object* m = PPtrDereference(r->GetSharedMeshID());
        return m != nullptr && m->Is<Mesh>() ? static_cast<Mesh*>(m) : nullptr;
    }
    if (shape.type == 14)
    {
        Object* o = PPtrDereference(shape.m_SkinnedMeshRenderer.instanceID);
        if (o == nullptr || !o->Is<SkinnedMeshRenderer>())
            return nullptr;
        SkinnedMeshRenderer* r = static_cast<SkinnedMeshRenderer*>(o);
        *renderer = r;
        if (skinned != nullptr)
            *skinned = r;
        return r->GetSharedMesh();
    }
    return nullptr;
}

uint32_t ToBytes(const Vector4f& c)
{
    uint32_t out = 0;
    const float v[4] = {c.x, c.y, c.z, c.w};
    for (int k = 0; k < 4; ++k)
    {
        const float f = v[k] < 0.0f ? 0.0f : (v[k] > 1.0f ? 1.0f : v[k]);
        out |= uint32_t(f * 255.0f + 0.5f) << (8 * k);
    }
    return out;
}

void DropMeshUser(void* node)
{
    MeshUserNode* n = static_cast<MeshUserNode*>(node);
    n->Unlink();
    QUARN_DELETE(n, kMemParticles);
}

// Main thread: the system joins the list of users of the mesh it emits from, so that the mesh's
// "OnDidModifyMesh" and "OnDidModifyMeshDelete" reach it (the shape's tables are rebuilt, or the
// mesh is let go). The node moves with the shape to another mesh.
void FollowMesh(ParticleSystem& system, Mesh& mesh)
{
    ShapeModule& shape = system.GetModules().shape;
    ParticleMeshUserLink& link = shape.meshTables.meshUser;
    MeshUserNode* node = static_cast<MeshUserNode*>(link.node);
    if (node == nullptr)
    {
        node = QUARN_NEW(MeshUserNode, kMemParticles)();
        link.node = node;
        link.drop = &DropMeshUser;
    }
    if (node->mesh == &mesh)
        return;
    mesh.AddUser(*node, &system);
    // Another mesh: its tables are built afresh, even when its data took the old one's place.
    shape.meshTablesSource = nullptr;
    // The stored sub-mesh choice is brought inside the new mesh's sub-meshes (a mesh without
    // any leaves it; its tables are empty).
    const int32_t subMeshes = int32_t(mesh.GetSubMeshCount());
    if (shape.m_MeshMaterialIndex < 0)
        shape.m_MeshMaterialIndex = 0;
    else if (subMeshes > 0 && shape.m_MeshMaterialIndex > subMeshes - 1)
        shape.m_MeshMaterialIndex = subMeshes - 1;
}

void (*g_PreviousModulesCleanup)(ParticleSystem&) = nullptr;

// The system's teardown (main thread): out of the mesh's list before the component goes, since
// the module block may outlive it in a render job.
void ModulesCleanup(ParticleSystem& system)
{
    system.GetModules().shape.meshTables.meshUser.Drop();
    if (g_PreviousModulesCleanup != nullptr)
        g_PreviousModulesCleanup(system);
}

void ReleaseHold(ShapeModule& shape)
{
    ParticleMeshShapeTables& t = shape.meshTables;
    if (t.held != nullptr)
        static_cast<SharedMeshData*>(t.held)->Release();
    if (t.heldSkin != nullptr)
        static_cast<SkinMeshInfo*>(t.heldSkin)->Release();
    t.held = nullptr;
    t.heldSkin = nullptr;
    t.prepared = false;
}

// The weighted blend shapes on a packed copy of positions and normals (24 bytes a vertex, kept
// in the tables for the next update): the samplers then read the copy.
void ApplyBlendShapesForSampling(SkinMeshInfo& skin, ParticleMeshShapeTables& t)
{
    ParticleMeshSource& source = t.preparedSource;
    const size_t n = source.vertexCount;
    if (skin.vertexCount < 0 || size_t(skin.vertexCount) != n || n == 0)
        return;
    t.blendInput.resize_uninitialized(n * 6);
    t.blendedVertices.resize_uninitialized(n * 6);
    for (size_t v = 0; v < n; ++v)
    {
        std::memcpy(&t.blendInput[v * 6], source.positions + v * source.positionStride, 12);
        if (source.normals != nullptr)
            std::memcpy(&t.blendInput[v * 6 + 3], source.normals + v * source.normalStride, 12);
        else
            t.blendInput[v * 6 + 3] = t.blendInput[v * 6 + 4] = t.blendInput[v * 6 + 5] = 0.0f;
    }
    skin.inVertices = t.blendInput.data();
    skin.inStride = 24;
    skin.normalOffset = 12;
    skin.hasNormals = 1;
    skin.hasTangents = 0;
    ApplyBlendShapes(skin, t.blendedVertices.data());
    const uint8_t* blended = reinterpret_cast<const uint8_t*>(t.blendedVertices.data());
    source.positions = blended;
    source.positionStride = 24;
    source.normals = blended + 12;
    source.normalStride = 24;
}

// Main thread: the counted hold on the mesh's shared data and its description, and for a skinned
// renderer its baked skin (bones relative to the system's frame `base`).
bool Hold(ShapeModule& shape, Mesh& mesh, SkinnedMeshRenderer* skinned, const Matrix4x4f& base)
{
    ReleaseHold(shape);
    ParticleMeshShapeTables& t = shape.meshTables;
    SharedMeshData* held = nullptr;
    if (!DescribeMeshForParticles(mesh, held, t.subMeshViews, t.preparedSource))
        return false;
    t.held = held;
    if (skinned != nullptr)
    {
        SkinMeshInfo* skin = PrepareSkinForSampling(*skinned, base);
        t.heldSkin = skin;
        if (skin != nullptr && skin->blendShapeCount > 0 && skin->blendShapes != nullptr)
            ApplyBlendShapesForSampling(*skin, t);
        if (skin != nullptr && skin->boneCount > 0 && skin->boneWeights != nullptr && skin->skinMatrices != nullptr)
        {
            t.skin.boneMatrices = &skin->skinMatrices[0].Get(0, 0);
            t.skin.boneCount = uint32_t(skin->boneCount);
            t.skin.bonesPerVertex = skin->bonesPerVertex;
            t.skin.influences = skin->boneWeights;
            t.preparedSource.skin = &t.skin;
        }
    }
    return true;
}

// Main thread: the mesh the shape emits from for its type and references (with its renderer),
// the shape's part of the bounds estimate (the mesh's own box, the zero box without one), and the
// system among the mesh's users with the sub-mesh choice inside the mesh's sub-meshes.
Mesh* RefreshMeshCache(ParticleSystem& system, Renderer** renderer, SkinnedMeshRenderer** skinned)
{
    ShapeModule& shape = system.GetModules().shape;
    Mesh* mesh = ResolveMesh(shape, renderer, skinned);
    shape.cachedMeshCenter = mesh != nullptr ? mesh->GetLocalAABB().center : Vector3f(0, 0, 0);
    shape.cachedMeshExtents = mesh != nullptr ? mesh->GetLocalAABB().extent : Vector3f(0, 0, 0);
    if (mesh != nullptr)
        FollowMesh(system, *mesh);
    return mesh;
}

// Main thread: one colour per sub-mesh from the renderer's materials ("_Color", else
// "_TintColor", else white); white for every sub-mesh of a plain mesh.
void Prepare(ParticleSystem& system)
{
    ShapeModule& shape = system.GetModules().shape;
    dynamic_array<uint32_t>& colors = shape.meshTables.rendererColors;
    colors.clear();
    ReleaseHold(shape);
    Renderer* renderer = nullptr;
    SkinnedMeshRenderer* skinned = nullptr;
    Mesh* mesh = RefreshMeshCache(system, &renderer, &skinned);
    if (mesh != nullptr && Hold(shape, *mesh, skinned, system.GetPlayback().worldToLocal))
        shape.meshTables.prepared = true;
    if (mesh == nullptr || renderer == nullptr)
        return;
    // The names' ids exist once the property names are set up; taken at the first need.
    if (g_ColorId == -1)
        g_ColorId = FastPropertyName::FromName("_Color");
    if (g_TintColorId == -1)
        g_TintColorId = FastPropertyName::FromName("_TintColor");
    const int subMeshes = mesh->GetSubMeshCount();
    for (int j = 0; j < subMeshes; ++j)
    {
        uint32_t c = 0xFFFFFFFFu;
        Object* o = j < renderer->GetMaterialCount() ? PPtrDereference(renderer->GetMaterial(j)) : nullptr;
        if (o != nullptr && o->Is<Material>())
        {
            Material& m = *static_cast<Material*>(o);
            if (g_ColorId != -1 && m.HasProperty(g_ColorId))
                c = ToBytes(m.GetColor(g_ColorId));
            else if (g_TintColorId != -1 && m.HasProperty(g_TintColorId))
                c = ToBytes(m.GetColor(g_TintColorId));
        }
        colors.push_back(c);
    }
}

bool Acquire(ParticleSystem& system, ParticleMeshSource& out)
{
    ShapeModule& shape = system.GetModules().shape;
    ParticleMeshShapeTables& t = shape.meshTables;
    if (!t.prepared)
    {
        // Without the main thread's preparation (scripted emission, jumps in time on the main
        // thread) the mesh is resolved here, for this batch only.
        if (t.held != nullptr)
            return false;
        Renderer* renderer = nullptr;
        SkinnedMeshRenderer* skinned = nullptr;
        Mesh* mesh = ResolveMesh(shape, &renderer, &skinned);
        // The user list is the main thread's; a batch elsewhere only reads the mesh.
        if (mesh != nullptr && CurrentThreadIsMainThread())
            FollowMesh(system, *mesh);
        if (mesh == nullptr || !Hold(shape, *mesh, skinned, system.GetPlayback().worldToLocal))
            return false;
    }
    out = t.preparedSource;
    out.subMeshes = t.subMeshViews.data();
    // Colours gathered for another mesh's sub-meshes are not used.
    if (t.rendererColors.size() == out.subMeshCount && out.subMeshCount != 0)
        out.subMeshColors = t.rendererColors.data();
    return true;
}

// After a batch: a prepared hold lasts for the whole update.
void Release(ParticleSystem& system)
{
    ShapeModule& shape = system.GetModules().shape;
    if (!shape.meshTables.prepared)
        ReleaseHold(shape);
}

void EndUpdate(ParticleSystem& system)
{
    ReleaseHold(system.GetModules().shape);
}
} // namespace particlemeshshapeprovider_detail

bool DescribeMeshForParticles(Mesh& mesh, SharedMeshData*& held, dynamic_array<ParticleMeshSubMesh>& subMeshes,
                              ParticleMeshSource& out)
{
    SharedMeshData* data = mesh.AcquireSharedMeshData();
    const VertexData& v = data->vertexData;
    const ChannelInfo& position = v.GetChannel(kShaderChannelVertex);
    if (position.format != kChannelFormatFloat || position.dimension < 3)
    {
        data->Release();
        return false;
    }
    const VertexChannelPointer p = v.GetChannelPointer(kShaderChannelVertex, 0);
    out = ParticleMeshSource();
    out.positions = p.data;
    out.positionStride = p.stride;
    out.vertexCount = v.GetVertexCount();
    const ChannelInfo& normal = v.GetChannel(kShaderChannelNormal);
    if (normal.format == kChannelFormatFloat && normal.dimension >= 3)
    {
        const VertexChannelPointer n = v.GetChannelPointer(kShaderChannelNormal, 0);
        out.normals = n.data;
        out.normalStride = n.stride;
    }
    const ChannelInfo& color = v.GetChannel(kShaderChannelColor);
    if (color.dimension == 4 && (color.format == kChannelFormatFloat || color.format == kChannelFormatColor ||
                                 color.format == kChannelFormatUNorm8))
    {
        const VertexChannelPointer c = v.GetChannelPointer(kShaderChannelColor, 0);
        out.colors = c.data;
        out.colorStride = c.stride;
        out.floatColors = color.format == kChannelFormatFloat;
    }
    // Sub-meshes whose index range lies outside the index buffer cannot be read.
    const size_t indexBytes = data->indexBuffer.size();
    subMeshes.clear();
    for (const SubMesh& s : data->subMeshes)
    {
        ParticleMeshSubMesh view;
        view.indexCount = s.indexCount;
        view.topology = s.topology == kMeshTopologyTriangles        ? kParticleMeshTriangles
                        : s.topology == kMeshTopologyTriangleStrip ? kParticleMeshTriangleStrip
                                                                    : kParticleMeshOther;
        const size_t end = size_t(s.firstByte) + size_t(s.indexCount) * 2;
        view.readable = (s.firstByte & 1u) == 0 && end <= indexBytes;
        view.indices16 = view.readable ? data->GetIndices() + s.firstByte / 2 : nullptr;
        if (!view.readable)
            view.indexCount = 0;
        subMeshes.push_back(view);
    }
    out.subMeshes = subMeshes.data();
    out.subMeshCount = subMeshes.size();
    held = data;
    return true;
}

void InstallParticleMeshShapeProvider()
{
    namespace d = particlemeshshapeprovider_detail;
    ParticleMeshShapeServices& s = GetParticleMeshShapeServices();
    s.acquire = &d::Acquire;
    s.release = &d::Release;
    s.prepare = &d::Prepare;
    s.endUpdate = &d::EndUpdate;
    ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (hooks.modulesCleanup != &d::ModulesCleanup)
    {
        d::g_PreviousModulesCleanup = hooks.modulesCleanup;
        hooks.modulesCleanup = &d::ModulesCleanup;
    }
}
