#include "engine/physics/CollisionMeshCooking.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexWelding.h"
#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"

namespace collisionmeshcooking_detail
{
physx::PxCooking* gCooking = nullptr;

const char* TopologyName(int32_t topology)
{
    static const char* const kNames[] = {"Triangles", "TriangleStrip", "Quads", "Lines", "LineStrip", "Points"};
    return topology >= 0 && topology < 6 ? kNames[topology] : "Unknown type";
}

void LogMeshError(const Mesh& mesh, const core::string& message)
{
    core::string text = message;
    text.append(" ");
    AppendMeshIdentification(mesh, text);
    ErrorStringObject(text.c_str(), mesh.GetInstanceID());
}

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Welding: vertices whose coordinates compare equal are merged into the first of them.
void Weld(CollisionMeshData& m)
{
    const uint32_t count = uint32_t(m.positions.size());
    m.remap.resize_uninitialized(count);
    const uint32_t kept = WeldPositionsInPlace(m.positions.data(), count, m.remap.data());
    for (uint32_t& index : m.indices)
        index = m.remap[index];
    m.positions.resize_uninitialized(kept);
}

bool Cook(Mesh& mesh, bool convex, bool inflate, const Matrix4x4f* transform, int transformType, MemoryStream& stream)
{
    physx::PxCooking* cooking = GetKitCooking();
    if (cooking == nullptr)
        return false;
    CollisionMeshData data;
    if (!ExtractCollisionMesh(mesh, data))
        return false;
    if (transformType != 0 && transform != nullptr)
        for (Vector3f& p : data.positions)
            p = transform->MultiplyPoint3(p);
    if (!convex)
    {
        physx::PxTriangleMeshDesc desc;
        desc.points.count = physx::PxU32(data.positions.size());
        desc.points.stride = sizeof(Vector3f);
        desc.points.data = data.positions.data();
        desc.triangles.count = physx::PxU32(data.indices.size() / 3);
        desc.triangles.stride = 3 * sizeof(uint32_t);
        desc.triangles.data = data.indices.data();
        if ((transformType & OddNegativeScaleTransform) != 0)
            desc.flags |= physx::PxMeshFlag::eFLIPNORMALS;
        return cooking->cookTriangleMesh(desc, stream);
    }
    physx::PxConvexMeshDesc desc;
    desc.points.count = physx::PxU32(data.positions.size());
    desc.points.stride = sizeof(Vector3f);
    desc.points.data = data.positions.data();
    desc.flags = physx::PxU32(physx::PxConvexFlag::eCOMPUTE_CONVEX) | (inflate ? physx::PxU32(physx::PxConvexFlag::eINFLATE_CONVEX) : 0u);
    desc.vertexLimit = 256;
    if (!cooking->cookConvexMesh(desc, stream))
    {
        ErrorStringObject(Format("Failed to create Convex Mesh from source mesh \"%s\". Source mesh is likely have too many "
                                 "smooth surface regions. Please reduce the surface smoothness of the source mesh. "
                                 "Alternatively turn on Inflate Mesh and increase the Skin Width sufficiently for this mesh.",
                                 mesh.GetName())
                              .c_str(),
                          mesh.GetInstanceID());
        return false;
    }
    return true;
}
} // namespace collisionmeshcooking_detail

// ---- extraction ---------------------------------------------------------------------------------

void AppendMeshIdentification(const Mesh& mesh, core::string& out)
{
    // The component that made this mesh instance names its place in the scene.
    Object* owner = mesh.GetOwnerInstanceID() != 0 ? FindObjectInInstanceIDMap(mesh.GetOwnerInstanceID()) : nullptr;
    Component* component =
        owner != nullptr && owner->IsDerivedFrom(TypeOf<Component>()) ? static_cast<Component*>(owner) : nullptr;
    const Transform* t = component != nullptr && component->GetGameObjectPtr() != nullptr
                             ? component->GetGameObject().QueryTransform()
                             : nullptr;
    if (t != nullptr)
    {
        out.append("Scene hierarchy path \"");
        out.append(t->GetPath(nullptr).c_str());
        out.append("\"");
    }
    out.append(", Mesh asset path \"\" Mesh name \"");
    out.append(mesh.GetName());
    out.append("\"");
}

bool ExtractCollisionMesh(Mesh& mesh, CollisionMeshData& out)
{
    using namespace collisionmeshcooking_detail;
    const uint32_t vertexCount = mesh.GetVertexCount();
    if (vertexCount == 0)
        return false;
    const SharedMeshData& shared = mesh.GetSharedData();
    if (shared.vertexData.GetDataPtr() == nullptr)
    {
        LogMeshError(mesh, "CollisionMeshData couldn't be created because the mesh has been marked as non-accessible.");
        return false;
    }
    out.positions.resize_uninitialized(vertexCount);
    mesh.ExtractVertexArray(out.positions.data());
    for (uint32_t i = 0; i < vertexCount; ++i)
        if (!IsFinite(out.positions[i]))
        {
            const Vector3f& p = out.positions[i];
            LogMeshError(mesh, Format("Failed extracting collision mesh because vertex at index %i contains a non-finite "
                                      "value (%f, %f, %f).",
                                      int(i), double(p.x), double(p.y), double(p.z)));
            return false;
        }
    out.indices.clear();
    dynamic_array<int32_t> indices(kMemTempAlloc);
    const int subMeshCount = mesh.GetSubMeshCount();
    for (int sm = 0; sm < subMeshCount; ++sm)
    {
        const SubMesh& subMesh = shared.subMeshes[size_t(sm)];
        mesh.GetIndices(indices, sm);
        if (indices.empty())
        {
            LogMeshError(mesh, Format("Failed getting triangles. Submesh %u has no indices.", unsigned(sm)));
            return false;
        }
        // Indices past the vertices would make the kit read outside the positions.
        for (int32_t index : indices)
            if (index < 0 || uint32_t(index) >= vertexCount)
            {
                LogMeshError(mesh, Format("Failed getting triangles. Submesh %u has an index outside the vertices.",
                                          unsigned(sm)));
                return false;
            }
        if (subMesh.topology == kMeshTopologyTriangles)
        {
            for (size_t i = 0; i + 2 < indices.size(); i += 3)
                for (int k = 0; k < 3; ++k)
                    out.indices.push_back(uint32_t(indices[i + size_t(k)]));
        }
        else if (subMesh.topology == kMeshTopologyTriangleStrip)
        {
            for (size_t i = 0; i + 2 < indices.size(); ++i)
            {
                uint32_t a = uint32_t(indices[i]), b = uint32_t(indices[i + 1]);
                const uint32_t c = uint32_t(indices[i + 2]);
                if (a == b || b == c || a == c)
                    continue;
                // Odd windows swap their first two indices to keep the strip's winding.
                if ((i & 1) != 0)
                    std::swap(a, b);
                out.indices.push_back(a);
                out.indices.push_back(b);
                out.indices.push_back(c);
            }
        }
        else
        {
            core::string text = Format("Failed to extract collision data: Submesh %u uses unsupported primitive type \"%s\". "
                                       "Please use either \"%s\" or \"%s\".",
                                       unsigned(sm), TopologyName(subMesh.topology), "TriangleStrip", "Triangles");
            if (subMesh.topology == kMeshTopologyQuads)
                text.append(" Please make sure you have unchecked \"Keep Quads\" on your model's Import Settings.");
            LogMeshError(mesh, text);
            return false;
        }
    }
    Weld(out);
    return true;
}

// ---- stream -------------------------------------------------------------------------------------

MemoryStream::MemoryStream(uint8_t* buffer, uint32_t size, MemLabelId label)
    : m_Buffer(buffer), m_Owned(buffer == nullptr), m_Label(label), m_Capacity(size), m_ReadLimit(size)
{
    if (m_Owned)
        m_Buffer = size > 0 ? static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, size, 16)) : nullptr;
}

MemoryStream::~MemoryStream()
{
    if (m_Owned && m_Buffer != nullptr)
        QUARN_FREE(m_Label, m_Buffer);
}

physx::PxU32 MemoryStream::write(const void* source, physx::PxU32 count)
{
    // The in-place test is strict: writing exactly the remaining room still grows the buffer.
    if (uint64_t(m_Written) + count >= m_Capacity)
    {
        const uint64_t grown = uint64_t(m_Capacity) + (count <= 4096 ? 4096u : 2ull * count);
        if (grown > 0xFFFFFFFFull)
            return 0;
        uint8_t* fresh = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, size_t(grown), 16));
        if (fresh == nullptr)
            return 0;
        if (m_Written > 0)
            std::memcpy(fresh, m_Buffer, m_Written);
        if (m_Owned && m_Buffer != nullptr)
            QUARN_FREE(m_Label, m_Buffer);
        m_Buffer = fresh;
        m_Owned = true;
        m_Capacity = uint32_t(grown);
        m_ReadLimit = m_Capacity;
    }
    if (count > 0)
        std::memcpy(m_Buffer + m_Written, source, count);
    m_Written += count;
    return count;
}

physx::PxU32 MemoryStream::read(void* destination, physx::PxU32 count)
{
    // Reads never pass the limit: the wrapped buffer's length, or what was written.
    const uint32_t limit = m_ReadLimit < m_Capacity ? m_ReadLimit : m_Capacity;
    const uint32_t left = m_ReadPosition < limit ? limit - m_ReadPosition : 0;
    const uint32_t n = count < left ? count : left;
    if (n > 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, n);
    m_ReadPosition += n;
    return n;
}

// ---- cooking entry points -----------------------------------------------------------------------

physx::PxCooking* GetKitCooking()
{
    using namespace collisionmeshcooking_detail;
    physx::PxPhysics* physics = GetPhysicsSDK();
    if (gCooking == nullptr && physics != nullptr)
        gCooking = physx::PxCreateCooking(physx::PX_PHYSICS_VERSION, physics->getFoundation(), physx::PxCookingParams());
    return gCooking;
}

void ReleaseKitCooking()
{
    using namespace collisionmeshcooking_detail;
    if (gCooking != nullptr)
        gCooking->release();
    gCooking = nullptr;
}

void* CreateKitMeshFromMesh(Mesh& mesh, bool convex, bool inflate, const Matrix4x4f& transform, int transformType,
                            float skinWidth)
{
    using namespace collisionmeshcooking_detail;
    physx::PxCooking* cooking = GetKitCooking();
    physx::PxPhysics* physics = GetPhysicsSDK();
    if (cooking == nullptr || physics == nullptr)
        return nullptr;
    MemoryStream stream(nullptr, 0, kMemTempAlloc);
    const physx::PxCookingParams saved = cooking->getParams();
    physx::PxCookingParams params = saved;
    params.skinWidth = skinWidth;
    cooking->setParams(params);
    void* made = nullptr;
    if (Cook(mesh, convex, inflate, &transform, transformType, stream))
    {
        stream.LimitReadsToWritten();
        made = convex ? static_cast<void*>(static_cast<physx::PxBase*>(physics->createConvexMesh(stream)))
                      : static_cast<void*>(static_cast<physx::PxBase*>(physics->createTriangleMesh(stream)));
    }
    cooking->setParams(saved);
    return made;
}

bool CookMeshToBytes(Mesh& mesh, bool convex, bool inflate, bool targetPlatform, dynamic_array<uint8_t>& out)
{
    using namespace collisionmeshcooking_detail;
    out.clear();
    physx::PxCooking* cooking = GetKitCooking();
    if (cooking == nullptr)
        return false;
    MemoryStream stream(nullptr, 0, kMemTempAlloc);
    const physx::PxCookingParams saved = cooking->getParams();
    physx::PxCookingParams params = saved;
    params.targetPlatform = targetPlatform ? 2u : 0u;
    cooking->setParams(params);
    const bool cooked = Cook(mesh, convex, inflate, nullptr, 0, stream);
    cooking->setParams(saved);
    if (!cooked)
        return false;
    out.resize_uninitialized(stream.WrittenSize());
    if (stream.WrittenSize() > 0)
        std::memcpy(out.data(), stream.Data(), stream.WrittenSize());
    return true;
}

void* CreateKitMeshFromBytes(bool convex, const void* bytes, uint32_t size)
{
    physx::PxPhysics* physics = GetPhysicsSDK();
    // No bytes: no mesh (never a stream over uninitialised memory).
    if (physics == nullptr || bytes == nullptr || size == 0)
        return nullptr;
    MemoryStream stream(static_cast<uint8_t*>(const_cast<void*>(bytes)), size, kMemTempAlloc);
    return convex ? static_cast<void*>(static_cast<physx::PxBase*>(physics->createConvexMesh(stream)))
                  : static_cast<void*>(static_cast<physx::PxBase*>(physics->createTriangleMesh(stream)));
}

void ReleaseKitMesh(void* mesh)
{
    if (mesh != nullptr)
        static_cast<physx::PxBase*>(mesh)->release();
}

physx::PxTriangleMesh* AsTriangleMesh(void* mesh)
{
    physx::PxBase* base = static_cast<physx::PxBase*>(mesh);
    return base != nullptr && base->getConcreteType() == physx::PxConcreteType::eTRIANGLE_MESH
               ? static_cast<physx::PxTriangleMesh*>(base)
               : nullptr;
}

physx::PxConvexMesh* AsConvexMesh(void* mesh)
{
    physx::PxBase* base = static_cast<physx::PxBase*>(mesh);
    return base != nullptr && base->getConcreteType() == physx::PxConcreteType::eCONVEX_MESH
               ? static_cast<physx::PxConvexMesh*>(base)
               : nullptr;
}

namespace collisionmeshcooking_detail
{
// The mesh's shared collision meshes are cooked without scale, inflation or skin width.
void* BakeCollisionMesh(Mesh& mesh, bool convex)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    return CreateKitMeshFromMesh(mesh, convex, false, identity, 0, 0.0f);
}

// Baked meshes are kit objects of either kind; the kit's base releases both.
void ReleaseCollisionMesh(void* mesh)
{
    if (mesh != nullptr)
        static_cast<physx::PxBase*>(mesh)->release();
}

void* CreateFromCooked(const void* data, size_t size, bool convex)
{
    return size <= 0xFFFFFFFFu ? CreateKitMeshFromBytes(convex, data, uint32_t(size)) : nullptr;
}
} // namespace collisionmeshcooking_detail

void InstallMeshCollisionHooks()
{
    MeshPhysicsHooks hooks;
    hooks.createMeshFromCookedData = &collisionmeshcooking_detail::CreateFromCooked;
    hooks.releaseCollisionMesh = &collisionmeshcooking_detail::ReleaseCollisionMesh;
    hooks.bakeCollisionMesh = &collisionmeshcooking_detail::BakeCollisionMesh;
    SetMeshPhysicsHooks(hooks);
}
