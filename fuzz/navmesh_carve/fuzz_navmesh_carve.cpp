// Carving a baked tile with obstacle shapes. Byte 0: bits 0-3 the shape count (at most 8), bit 4
// turns the surface about y by byte 1; then 12 bytes per shape (kind, centre as fractions of the
// tile's box grown by a quarter, extents, yaw and tilt); the rest is the tile blob. Blobs are
// validated on load before carving sees them, so only valid ones are carved; every carved blob
// must validate and load, next to the baked tile.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/CarveTile.h"
#include "engine/navigation/mesh/NavMesh.h"

namespace navmeshcarvefuzz
{
const size_t kShapeBytes = 12;

float Fraction16(const uint8_t* p)
{
    return float(uint16_t(p[0] | (p[1] << 8))) / 65535.0f;
}

// Shapes as the obstacle component hands them over: unit axes, positive extents, bounds around.
CarveShape ReadShape(const uint8_t* p, const Vector3f& bmin, const Vector3f& bmax, const Vector3f& position,
                     const Quaternionf& rotation)
{
    CarveShape s;
    s.kind = (p[0] & 1) != 0 ? kCarveShapeBox : kCarveShapeCapsule;
    const Vector3f size = bmax - bmin;
    const Vector3f lo = bmin - size * 0.25f;
    const Vector3f local(lo.x + size.x * 1.5f * Fraction16(p + 1), lo.y + (size.y + 2.0f) * 1.5f * Fraction16(p + 3),
                         lo.z + size.z * 1.5f * Fraction16(p + 5));
    s.center = position + RotateVectorByQuat(rotation, local);
    s.extents = Vector3f(0.01f + p[7] / 64.0f, 0.01f + p[8] / 64.0f, 0.01f + p[9] / 64.0f);
    const float yaw = p[10] * (6.2831853f / 256.0f), tilt = (p[11] - 128) * (1.5707963f / 128.0f);
    const Quaternionf q = rotation * EulerToQuaternion(Vector3f(tilt, yaw, 0.0f));
    s.xAxis = RotateVectorByQuat(q, Vector3f(1, 0, 0));
    s.yAxis = RotateVectorByQuat(q, Vector3f(0, 1, 0));
    s.zAxis = RotateVectorByQuat(q, Vector3f(0, 0, 1));
    const Vector3f h = s.kind == kCarveShapeBox ? BoxHalfExtents(s.extents, s.xAxis, s.yAxis, s.zAxis)
                                                : CapsuleHalfExtents(s.extents, s.yAxis);
    s.bounds = MinMaxAABB(s.center - h, s.center + h);
    return s;
}
} // namespace navmeshcarvefuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = navmeshcarvefuzz;
    if (size < 2)
        return 0;
    const int count = std::min(int(data[0] & 15), 8);
    const bool turned = (data[0] & 16) != 0;
    const size_t head = 2 + size_t(count) * f::kShapeBytes;
    if (size <= head)
        return 0;
    // Loaded tiles live in their own (aligned) allocation.
    const int blobSize = int(size - head);
    dynamic_array<unsigned char> copy(kMemAI);
    copy.assign(data + head, data + size);
    const unsigned char* blob = copy.data();
    if (NavStatusFailed(NavMeshValidateTileData(blob, blobSize)))
        return 0;
    NavMeshTile view;
    ViewNavMeshTile(view, blob, blobSize);
    if (view.header == nullptr)
        std::abort();
    const Vector3f bmin(view.header->bmin[0], view.header->bmin[1], view.header->bmin[2]);
    const Vector3f bmax(view.header->bmax[0], view.header->bmax[1], view.header->bmax[2]);
    const Vector3f position = turned ? Vector3f(data[1] * 0.125f, 0.0f, -data[1] * 0.0625f) : Vector3f(0, 0, 0);
    const Quaternionf rotation =
        turned ? EulerToQuaternion(Vector3f(0.0f, data[1] * (6.2831853f / 256.0f), 0.0f)) : Quaternionf::identity();
    CarveShape shapes[8];
    for (int i = 0; i < count; ++i)
        shapes[i] = f::ReadShape(data + 2 + size_t(i) * f::kShapeBytes, bmin, bmax, position, rotation);

    unsigned char* carved = nullptr;
    int carvedSize = 0;
    const int status = CarveNavMeshTile(&carved, &carvedSize, blob, blobSize, shapes, count, position, rotation, 2.0f,
                                        0.5f, 0.25f / 64.0f);
    if (status != kCarveTileCarved)
    {
        if (carved != nullptr)
            std::abort();
        return 0;
    }
    // Carved away whole: no blob, and the slot stays empty.
    if (carved == nullptr)
    {
        if (carvedSize != 0)
            std::abort();
        return 0;
    }
    if (carvedSize <= 0 || NavStatusFailed(NavMeshValidateTileData(carved, carvedSize)))
        std::abort();
    // The carved tile loads in the baked one's place and is queried.
    NavMesh mesh;
    PolygonRef ref = 0;
    if (NavStatusFailed(mesh.AddTile(carved, carvedSize, kNavMeshTileFreesData, 1, &ref)))
        std::abort();
    Vector3f nearest;
    mesh.FindNearestPoly(0, (bmin + bmax) * 0.5f, (bmax - bmin) * 0.5f + Vector3f(1, 1, 1), &nearest);
    mesh.RemoveTile(ref, 1, nullptr, nullptr);
    return 0;
}
