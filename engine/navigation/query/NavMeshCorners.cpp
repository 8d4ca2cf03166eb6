// Corner finding: a funnel pass over the corridor's portals in the frame of the apex polygon's
// tile, with the crossings between ground polygons and off-mesh connections added as corners.
#include <cmath>
#include "engine/navigation/mesh/NavMeshGeometry.h"
#include "engine/navigation/query/NavMeshQuery.h"

namespace
{
enum : uint8_t
{
    kCornerStart = 1,
    kCornerEnd = 2,
    kCornerConnection = 4,
};

float NavCross2D(const Vector3f& a, const Vector3f& b) { return a.x * b.z - a.z * b.x; }

// The tile whose frame the funnel works in: none (world space) for a connection, a stale
// reference or an untransformed tile.
const NavMeshTile* NavFrameTile(const NavMesh& mesh, PolygonRef ref)
{
    if (IsConnectionRef(ref))
        return nullptr;
    const NavMeshTile* tile = mesh.TileFromRef(ref);
    return tile != nullptr && tile->header != nullptr && tile->transformed != 0 ? tile : nullptr;
}

Vector3f NavToFrame(const NavMeshTile* tile, const Vector3f& world)
{
    return tile != nullptr ? NavMeshTileToLocal(*tile, world) : world;
}

Vector3f NavFromFrame(const NavMeshTile* tile, const Vector3f& local)
{
    return tile != nullptr ? NavMeshTileToWorld(*tile, local) : local;
}
} // namespace

int NavMeshQuery::AppendKindChangeCorners(int first, int last, const PolygonRef* path, int count,
                                          const Vector3f& target, Vector3f* corners, uint8_t* flags,
                                          PolygonRef* refs, int maxCorners) const
{
    for (int j = first; j < last - 1; ++j)
    {
        if (IsConnectionRef(path[j]) == IsConnectionRef(path[j + 1]))
            continue;
        const Vector3f p = corners[count - 1];
        // A portal that cannot be had counts as a point at the previous corner.
        Vector3f left = p, right = p;
        GetPortalSegment(path[j], path[j + 1], left, right);
        const Vector3f u = target - p;
        const Vector3f d = right - left;
        const Vector3f w = left - p;
        const float a = Dot(u, u);
        const float b = Dot(d, u);
        const float denom = Dot(d, d) * a - b * b;
        Vector3f point;
        if (denom == 0.0f)
            point = (left + right) * 0.5f;
        else
        {
            float s = (b * Dot(u, w) - a * Dot(d, w)) / denom;
            s = !(s > 0.0f) ? 0.0f : (s > 1.0f ? 1.0f : s);
            point = left + d * s;
        }
        corners[count] = point;
        refs[count] = path[j + 1];
        flags[count] = IsConnectionRef(path[j + 1]) ? kCornerConnection : 0;
        ++count;
        if (count == maxCorners)
            return count;
    }
    corners[count] = target;
    refs[count] = path[last];
    flags[count] = IsConnectionRef(path[last]) ? kCornerConnection : 0;
    return count + 1;
}

NavStatus NavMeshQuery::FindCorners(const Vector3f& startPos, const Vector3f& endPos, const PolygonRef* path,
                                    int pathCount, Vector3f* corners, uint8_t* flags, PolygonRef* refs,
                                    int* cornerCount, int maxCorners) const
{
    if (path == nullptr || pathCount < 1 || maxCorners < 2 || path[0] == 0 || !m_NavMesh->IsValidRef(path[0]) ||
        !IsFiniteNavPoint(startPos) || !IsFiniteNavPoint(endPos))
    {
        *cornerCount = 0;
        return kNavFailure | kNavInvalidParam;
    }
    corners[0] = startPos;
    flags[0] = kCornerStart;
    refs[0] = path[0];
    int count = 1;
    int apexIndex = 0;
    if (pathCount >= 2)
    {
        const NavMeshTile* frame = NavFrameTile(*m_NavMesh, path[0]);
        Vector3f apex = NavToFrame(frame, startPos);
        Vector3f sideL(0, 0, 0), sideR(0, 0, 0);
        int indexL = 0, indexR = 0;
        for (int i = 1; i <= pathCount; ++i)
        {
            Vector3f left, right;
            if (i < pathCount)
            {
                if (!NavStatusSucceeded(GetPortalSegment(path[i - 1], path[i], left, right)))
                {
                    // The count matches what the buffers hold.
                    *cornerCount = count;
                    return kNavFailure | kNavInvalidParam;
                }
            }
            else
                left = right = endPos;
            Vector3f l = NavToFrame(frame, left) - apex;
            Vector3f r = NavToFrame(frame, right) - apex;
            if (NavCross2D(r, l) < 0.0f)
            {
                const Vector3f swap = l;
                l = r;
                r = swap;
            }
            bool corner = false;
            Vector3f side;
            int sideIndex = 0;
            if (NavCross2D(r, sideL) < 0.0f)
            {
                corner = true;
                side = sideL;
                sideIndex = indexL;
            }
            else if (NavCross2D(l, sideR) > 0.0f)
            {
                corner = true;
                side = sideR;
                sideIndex = indexR;
            }
            if (corner)
            {
                const Vector3f point = NavFromFrame(frame, apex + side);
                count = AppendKindChangeCorners(apexIndex, sideIndex, path, count, point, corners, flags, refs,
                                                maxCorners);
                if (count >= maxCorners)
                {
                    *cornerCount = maxCorners;
                    return kNavSuccess | kNavBufferTooSmall;
                }
                // The apex moves to the corner, carried into its own polygon's frame (polygons of
                // differently placed surfaces meet only across connections).
                apexIndex = sideIndex;
                frame = NavFrameTile(*m_NavMesh, path[apexIndex]);
                apex = NavToFrame(frame, point);
                sideL = sideR = Vector3f(0, 0, 0);
                indexL = indexR = apexIndex;
                i = apexIndex;
                continue;
            }
            if (NavCross2D(l, sideL) >= 0.0f)
            {
                sideL = l;
                indexL = i;
            }
            if (NavCross2D(r, sideR) <= 0.0f)
            {
                sideR = r;
                indexR = i;
            }
        }
    }
    if (count > 0 && corners[count - 1] == endPos)
        --count;
    if (count == 0)
    {
        // Only the end: no previous corner for the crossing points, so it is written directly.
        corners[0] = endPos;
        refs[0] = path[pathCount - 1];
        flags[0] = kCornerEnd;
        *cornerCount = 1;
        return kNavSuccess;
    }
    count = AppendKindChangeCorners(apexIndex, pathCount - 1, path, count, endPos, corners, flags, refs, maxCorners);
    if (count >= maxCorners)
    {
        *cornerCount = maxCorners;
        return kNavSuccess | kNavBufferTooSmall;
    }
    flags[count - 1] = kCornerEnd;
    *cornerCount = count;
    return kNavSuccess;
}
