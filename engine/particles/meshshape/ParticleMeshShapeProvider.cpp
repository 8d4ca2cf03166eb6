#include "engine/particles/meshshape/ParticleMeshShapeProvider.h"

#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"

namespace particlemeshshapeprovider_detail
{
bool Acquire(ParticleSystem& system, ParticleMeshSource& out)
{
    ShapeModule& shape = system.GetModules().shape;
    if (shape.type != 6 || shape.meshTables.held != nullptr)
        return false;
    Object* o = PPtrDereference(shape.m_Mesh.instanceID);
    if (o == nullptr || !o->Is<Mesh>())
        return false;
    SharedMeshData* held = nullptr;
    if (!DescribeMeshForParticles(*static_cast<Mesh*>(o), held, shape.meshTables.subMeshViews, out))
        return false;
    shape.meshTables.held = held;
    return true;
}

void Release(ParticleSystem& system)
{
    ShapeModule& shape = system.GetModules().shape;
    if (shape.meshTables.held != nullptr)
        static_cast<SharedMeshData*>(shape.meshTables.held)->Release();
    shape.meshTables.held = nullptr;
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
}
