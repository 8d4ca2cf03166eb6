// Collision meshes of the kit: cooking into the stand-in's own byte format, reading it back with
// every count and index checked, and the reference-counted mesh objects the shapes use.
#include <cmath>
#include <cstring>
#include <vector>
#include <LinearMath/btConvexHullComputer.h>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
namespace physkitmeshes_detail
{
// "QKTM" / "QKCM", then the format version.
const PxU32 kTriangleMagic = 0x4D544B51u;
const PxU32 kConvexMagic = 0x4D434B51u;
const PxU32 kFormatVersion = 1;
// Reads of arrays go in pieces of this many bytes, so a count larger than the data behind it
// fails on a short read before the memory it claims is allocated.
const PxU32 kReadPiece = 1u << 16;

void Put(PxOutputStream& out, const void* data, size_t size, bool& ok)
{
    if (ok && size > 0)
        ok = out.write(data, PxU32(size)) == PxU32(size);
}
void PutU32(PxOutputStream& out, PxU32 v, bool& ok)
{
    Put(out, &v, sizeof v, ok);
}

bool GetU32(PxInputStream& in, PxU32& v)
{
    return in.read(&v, sizeof v) == sizeof v;
}

template <typename T>
bool GetArray(PxInputStream& in, std::vector<T>& out, PxU32 count)
{
    out.clear();
    const uint64_t total = uint64_t(count) * sizeof(T);
    uint64_t done = 0;
    while (done < total)
    {
        const PxU32 piece = PxU32(std::min<uint64_t>(kReadPiece, total - done));
        out.resize(size_t((done + piece) / sizeof(T)) + ((done + piece) % sizeof(T) != 0 ? 1 : 0));
        if (in.read(reinterpret_cast<uint8_t*>(out.data()) + done, piece) != piece)
            return false;
        done += piece;
    }
    out.resize(count);
    return true;
}

bool PointsAreFinite(const std::vector<PxVec3>& points)
{
    for (const PxVec3& p : points)
        if (!p.isFinite())
            return false;
    return true;
}

bool ReadPoints(const PxBoundedData& points, std::vector<PxVec3>& out)
{
    if (points.data == nullptr || points.count == 0 || points.stride < sizeof(PxVec3))
        return false;
    out.resize(points.count);
    const uint8_t* base = static_cast<const uint8_t*>(points.data);
    for (PxU32 i = 0; i < points.count; ++i)
        std::memcpy(&out[i], base + size_t(i) * points.stride, sizeof(PxVec3));
    return PointsAreFinite(out);
}

void Report(const char* message)
{
    KitReport(PxErrorCode::eINVALID_PARAMETER, message, __FILE__, __LINE__);
}

void BuildTriangleShape(PxTriangleMeshData& d)
{
    btIndexedMesh part;
    part.m_numTriangles = int(d.triangles.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(d.triangles.data());
    part.m_triangleIndexStride = 3 * int(sizeof(PxU32));
    part.m_numVertices = int(d.vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(d.vertices.data());
    part.m_vertexStride = int(sizeof(PxVec3));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    d.array = new btTriangleIndexVertexArray();
    d.array->addIndexedMesh(part, PHY_INTEGER);
    d.shape = new btBvhTriangleMeshShape(d.array, true);
}
} // namespace physkitmeshes_detail

// ---- mesh objects -------------------------------------------------------------------------------

PxU32 PxTriangleMesh::getNbVertices() const
{
    return PxU32(mData->vertices.size());
}
const PxVec3* PxTriangleMesh::getVertices() const
{
    return mData->vertices.data();
}
PxU32 PxTriangleMesh::getNbTriangles() const
{
    return PxU32(mData->triangles.size() / 3);
}
const PxU32* PxTriangleMesh::getTriangles() const
{
    return mData->triangles.data();
}
const PxU32* PxTriangleMesh::getTrianglesRemap() const
{
    return mData->remap.data();
}
PxU32 PxTriangleMesh::getReferenceCount() const
{
    return mData->references;
}
void PxTriangleMesh::release()
{
    ReleaseMesh(PxGeometryType::eTRIANGLEMESH, this, nullptr);
}

PxU32 PxConvexMesh::getNbVertices() const
{
    return PxU32(mData->vertices.size());
}
const PxVec3* PxConvexMesh::getVertices() const
{
    return mData->vertices.data();
}
PxU32 PxConvexMesh::getReferenceCount() const
{
    return mData->references;
}
void PxConvexMesh::release()
{
    ReleaseMesh(PxGeometryType::eCONVEXMESH, nullptr, this);
}

void AcquireMesh(const PxGeometry& geometry)
{
    if (geometry.getType() == PxGeometryType::eTRIANGLEMESH)
        ++static_cast<const PxTriangleMeshGeometry&>(geometry).triangleMesh->mData->references;
    else if (geometry.getType() == PxGeometryType::eCONVEXMESH)
        ++static_cast<const PxConvexMeshGeometry&>(geometry).convexMesh->mData->references;
    else if (geometry.getType() == PxGeometryType::eHEIGHTFIELD)
        ++static_cast<const PxHeightFieldGeometry&>(geometry).heightField->mData->references;
}

void ReleaseMesh(PxGeometryType::Enum type, PxTriangleMesh* triangleMesh, PxConvexMesh* convexMesh)
{
    if (type == PxGeometryType::eTRIANGLEMESH && triangleMesh != nullptr)
    {
        PxTriangleMeshData* d = triangleMesh->mData;
        if (--d->references > 0)
            return;
        delete d->shape;
        delete d->array;
        KitDelete(d);
        KitDelete(triangleMesh);
    }
    else if (type == PxGeometryType::eCONVEXMESH && convexMesh != nullptr)
    {
        PxConvexMeshData* d = convexMesh->mData;
        if (--d->references > 0)
            return;
        KitDelete(d);
        KitDelete(convexMesh);
    }
}

// ---- cooking ------------------------------------------------------------------------------------

PxCooking* PxCreateCooking(PxU32 version, PxFoundation&, const PxCookingParams& params)
{
    if (version != PX_PHYSICS_VERSION)
        return nullptr;
    PxCooking* cooking = KitNew<PxCooking>();
    if (cooking != nullptr)
        cooking->setParams(params);
    return cooking;
}

void PxCooking::release()
{
    KitDelete(this);
}

bool PxCooking::cookTriangleMesh(const PxTriangleMeshDesc& desc, PxOutputStream& stream) const
{
    using namespace physkitmeshes_detail;
    std::vector<PxVec3> points;
    if (!ReadPoints(desc.points, points))
    {
        Report("PxCooking::cookTriangleMesh: points are missing or not finite");
        return false;
    }
    const bool small = (desc.flags & PxMeshFlag::e16_BIT_INDICES) != 0;
    const PxU32 indexSize = small ? 2u : 4u;
    if (desc.triangles.data == nullptr || desc.triangles.count == 0 || desc.triangles.stride < 3 * indexSize)
    {
        Report("PxCooking::cookTriangleMesh: triangles are missing");
        return false;
    }
    std::vector<PxU32> triangles;
    triangles.reserve(size_t(desc.triangles.count) * 3);
    std::vector<PxU32> remap;
    const uint8_t* base = static_cast<const uint8_t*>(desc.triangles.data);
    const bool flip = (desc.flags & PxMeshFlag::eFLIPNORMALS) != 0;
    for (PxU32 t = 0; t < desc.triangles.count; ++t)
    {
        PxU32 idx[3];
        for (int k = 0; k < 3; ++k)
        {
            if (small)
            {
                uint16_t v;
                std::memcpy(&v, base + size_t(t) * desc.triangles.stride + size_t(k) * 2, 2);
                idx[k] = v;
            }
            else
                std::memcpy(&idx[k], base + size_t(t) * desc.triangles.stride + size_t(k) * 4, 4);
            if (idx[k] >= points.size())
            {
                Report("PxCooking::cookTriangleMesh: a triangle index lies past the points");
                return false;
            }
        }
        // Triangles without area never collide; they are left out of the cooked mesh.
        if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2])
            continue;
        if (flip)
            std::swap(idx[1], idx[2]);
        triangles.insert(triangles.end(), idx, idx + 3);
        remap.push_back(t);
    }
    if (triangles.empty())
    {
        Report("PxCooking::cookTriangleMesh: no triangle has an area");
        return false;
    }
    bool ok = true;
    PutU32(stream, kTriangleMagic, ok);
    PutU32(stream, kFormatVersion, ok);
    PutU32(stream, PxU32(points.size()), ok);
    PutU32(stream, PxU32(remap.size()), ok);
    Put(stream, points.data(), points.size() * sizeof(PxVec3), ok);
    Put(stream, triangles.data(), triangles.size() * sizeof(PxU32), ok);
    Put(stream, remap.data(), remap.size() * sizeof(PxU32), ok);
    return ok;
}

bool PxCooking::cookConvexMesh(const PxConvexMeshDesc& desc, PxOutputStream& stream) const
{
    using namespace physkitmeshes_detail;
    std::vector<PxVec3> points;
    if (!ReadPoints(desc.points, points))
    {
        Report("PxCooking::cookConvexMesh: points are missing or not finite");
        return false;
    }
    btConvexHullComputer hull;
    const float volume = hull.compute(&points[0].x, int(sizeof(PxVec3)), int(points.size()), 0.0f, 0.0f);
    // Fewer than four hull points span no volume.
    if (!(volume >= 0.0f) || hull.vertices.size() < 4)
        return false;
    std::vector<PxVec3> vertices;
    vertices.reserve(size_t(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i)
        vertices.push_back(FromBt(hull.vertices[i]));
    const float inflation = (desc.flags & PxConvexFlag::eINFLATE_CONVEX) != 0 ? mParams.skinWidth : 0.0f;
    bool ok = true;
    PutU32(stream, kConvexMagic, ok);
    PutU32(stream, kFormatVersion, ok);
    PutU32(stream, PxU32(vertices.size()), ok);
    Put(stream, &inflation, sizeof inflation, ok);
    Put(stream, vertices.data(), vertices.size() * sizeof(PxVec3), ok);
    return ok;
}

PxTriangleMesh* PxPhysics::createTriangleMesh(PxInputStream& stream)
{
    using namespace physkitmeshes_detail;
    PxU32 magic = 0, version = 0, vertexCount = 0, triangleCount = 0;
    if (!GetU32(stream, magic) || magic != kTriangleMagic || !GetU32(stream, version) || version != kFormatVersion ||
        !GetU32(stream, vertexCount) || !GetU32(stream, triangleCount) || vertexCount == 0 || triangleCount == 0 ||
        uint64_t(triangleCount) * 3 > 0xFFFFFFFFull)
    {
        Report("PxPhysics::createTriangleMesh: the data is not a cooked triangle mesh");
        return nullptr;
    }
    PxTriangleMeshData* d = KitNew<PxTriangleMeshData>();
    bool ok = GetArray(stream, d->vertices, vertexCount) && GetArray(stream, d->triangles, triangleCount * 3) &&
              GetArray(stream, d->remap, triangleCount) && PointsAreFinite(d->vertices);
    for (size_t i = 0; ok && i < d->triangles.size(); ++i)
        ok = d->triangles[i] < vertexCount;
    if (!ok)
    {
        Report("PxPhysics::createTriangleMesh: the cooked data is short or out of range");
        KitDelete(d);
        return nullptr;
    }
    BuildTriangleShape(*d);
    PxTriangleMesh* mesh = KitNew<PxTriangleMesh>();
    mesh->mData = d;
    return mesh;
}

PxConvexMesh* PxPhysics::createConvexMesh(PxInputStream& stream)
{
    using namespace physkitmeshes_detail;
    PxU32 magic = 0, version = 0, vertexCount = 0;
    float inflation = 0.0f;
    if (!GetU32(stream, magic) || magic != kConvexMagic || !GetU32(stream, version) || version != kFormatVersion ||
        !GetU32(stream, vertexCount) || stream.read(&inflation, sizeof inflation) != sizeof inflation ||
        vertexCount < 4 || !std::isfinite(inflation) || inflation < 0.0f)
    {
        Report("PxPhysics::createConvexMesh: the data is not a cooked convex mesh");
        return nullptr;
    }
    PxConvexMeshData* d = KitNew<PxConvexMeshData>();
    d->inflation = inflation;
    if (!GetArray(stream, d->vertices, vertexCount) || !PointsAreFinite(d->vertices))
    {
        Report("PxPhysics::createConvexMesh: the cooked data is short or not finite");
        KitDelete(d);
        return nullptr;
    }
    PxConvexMesh* mesh = KitNew<PxConvexMesh>();
    mesh->mData = d;
    return mesh;
}
} // namespace physx
