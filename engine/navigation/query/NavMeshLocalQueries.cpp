// Surface move and cast, the local polygon neighbourhood and wall segments: bounded
// breadth-first walks over the tiny node pool and a 48-entry stack, in the start tile's frame.
#include <cmath>
#include <limits>
#include "engine/navigation/mesh/NavMeshGeometry.h"
#include "engine/navigation/query/NavMeshQuery.h"

namespace
{
const int kNavLocalStackSize = 48;
const int kNavNeighbourSlots = 4;

// First-in first-out stack of the bounded walks: the first entry is taken, the rest move up.
struct NavLocalStack
{
    SearchNode* items[kNavLocalStackSize];
    int count = 0;
    bool Full() const { return count >= kNavLocalStackSize; }
    void Push(SearchNode* node) { items[count++] = node; }
    SearchNode* TakeFirst()
    {
        SearchNode* first = items[0];
        for (int i = 1; i < count; ++i)
            items[i - 1] = items[i];
        --count;
        return first;
    }
};

bool NavPointInPolygon2D(const Vector3f& p, const Vector3f* v, int n)
{
    for (int i = 0, j = n - 1; i < n; j = i++)
        if (!((p.x - v[j].x) * (v[i].z - v[j].z) >= (p.z - v[j].z) * (v[i].x - v[j].x)))
            return false;
    return true;
}

const NavMeshTile* NavGroundTile(const NavMesh& mesh, PolygonRef ref)
{
    if (ref == 0 || IsConnectionRef(ref))
        return nullptr;
    const NavMeshTile* tile = mesh.TileFromRef(ref);
    return tile != nullptr && tile->header != nullptr ? tile : nullptr;
}

bool NavHasLinkTo(const NavMesh& mesh, PolygonRef owner, PolygonRef target)
{
    for (const PolygonLink* link = mesh.FirstLinkOfPolygon(owner); link != nullptr;
         link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
        if (link->ref == target)
            return true;
    return false;
}

bool NavPolygonsOverlap2D(const Vector3f* a, int na, const Vector3f* b, int nb)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        const Vector3f* v = pass == 0 ? a : b;
        const int n = pass == 0 ? na : nb;
        for (int i = 0, j = n - 1; i < n; j = i++)
        {
            const Vector3f axis(v[i].z - v[j].z, 0.0f, v[j].x - v[i].x);
            float amin, amax, bmin, bmax;
            NavMeshQuery::ProjectPolygonOnAxis(axis, a, na, amin, amax);
            NavMeshQuery::ProjectPolygonOnAxis(axis, b, nb, bmin, bmax);
            if (amin + 1e-4f > bmax || amax - 1e-4f < bmin)
                return false;
        }
    }
    return true;
}

// One polygon of a surface cast: the segment misses it, ends in it, crosses its exit edge into a
// passable neighbour (taken), or meets a wall there (taken: the refused neighbour, if any).
enum NavCastStepKind
{
    kNavCastOutside,
    kNavCastEnd,
    kNavCastCross,
    kNavCastWall
};
struct NavCastStep
{
    NavCastStepKind kind = kNavCastOutside;
    float tmax = 0.0f;
    Vector3f va, vb; // the exit edge
    const PolygonLink* taken = nullptr;
};

void NavCastThrough(const NavMesh& mesh, const QueryFilter& filter, const Vector3f& s, const Vector3f& e,
                    PolygonRef current, NavCastStep& step)
{
    Vector3f verts[kNavMeshMaxVertsPerPoly];
    const int n = mesh.GetPolygonGeometry(current, verts, nullptr, 0);
    if (n == 0)
        return;
    float tmin, tmax;
    int segMin, segMax;
    if (!ClipSegmentByPolygon2D(tmin, tmax, segMin, segMax, s, e, verts, n) && segMax != -1)
        return;
    step.tmax = tmax;
    if (segMax == -1)
    {
        step.kind = kNavCastEnd;
        return;
    }
    const Vector3f& va = verts[segMax];
    const Vector3f& vb = verts[(segMax + 1) % n];
    step.va = va;
    step.vb = vb;
    const PolygonLink* taken = nullptr;
    for (const PolygonLink* link = mesh.FirstLinkOfPolygon(current); link != nullptr && taken == nullptr;
         link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
    {
        if (IsConnectionRef(link->ref) || link->edge != segMax)
            continue;
        if (link->side == kNavMeshLinkInternal || (link->bmin == 0 && link->bmax == 255))
        {
            taken = link;
            continue;
        }
        const bool alongZ = link->side == 0 || link->side == 4;
        if (!alongZ && link->side != 2 && link->side != 6)
            continue;
        const float a = alongZ ? va.z : va.x;
        const float b = alongZ ? vb.z : vb.x;
        const float l0 = a + (b - a) * (link->bmin / 255.0f);
        const float l1 = a + (b - a) * (link->bmax / 255.0f);
        const float lmin = std::fmin(l0, l1), lmax = std::fmax(l0, l1);
        const Vector3f crossing = s + (e - s) * tmax;
        const float p = alongZ ? crossing.z : crossing.x;
        if (p >= lmin && p <= lmax)
            taken = link;
    }
    step.taken = taken;
    step.kind = taken != nullptr && (mesh.GetPolygonFlags(taken->ref) & filter.areaMask) != 0 ? kNavCastCross
                                                                                            : kNavCastWall;
}
} // namespace

NavStatus NavMeshQuery::ConstrainedMove(PolygonRef startRef, const Vector3f& startPos, const Vector3f& targetPos,
                                        const QueryFilter& filter, Vector3f& resultPos, PolygonRef* visited,
                                        int* visitedCount, int maxVisited)
{
    if (visitedCount != nullptr)
        *visitedCount = 0;
    const NavMeshTile* tile = NavGroundTile(*m_NavMesh, startRef);
    if (tile == nullptr || !m_NavMesh->IsValidRef(startRef) || !IsFiniteNavPoint(startPos) || !IsFiniteNavPoint(targetPos))
        return kNavFailure | kNavInvalidParam;
    if ((m_NavMesh->GetPolygonFlags(startRef) & filter.areaMask) == 0)
        return kNavFailure;
    const Vector3f s = NavMeshTileToLocal(*tile, startPos);
    const Vector3f e = NavMeshTileToLocal(*tile, targetPos);
    Vector3f bestPos = s;
    SearchNode* bestNode = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    const Vector3f c = (s + e) * 0.5f;
    const float r = Magnitude(e - s) * 0.5f + 0.001f;
    const float r2 = r * r;

    m_TinyNodePool.Clear();
    SearchNode* start = m_TinyNodePool.AcquireSearchNode(startRef);
    start->cost = 0.0f;
    start->total = 0.0f;
    start->parentAndState = kSearchNodeClosed;
    NavLocalStack stack;
    stack.Push(start);
    while (stack.count > 0)
    {
        SearchNode* current = stack.TakeFirst();
        Vector3f verts[kNavMeshMaxVertsPerPoly];
        PolygonRef neis[kNavMeshMaxVertsPerPoly * kNavNeighbourSlots];
        const int n = m_NavMesh->GetPolygonGeometry(current->id, verts, neis, kNavNeighbourSlots);
        if (n == 0)
            continue;
        if (NavPointInPolygon2D(e, verts, n))
        {
            bestPos = e;
            bestNode = current;
            break;
        }
        for (int i = 0, j = n - 1; i < n; j = i++)
        {
            int counted = 0;
            for (int k = 0; k < kNavNeighbourSlots; ++k)
            {
                const PolygonRef neighbour = neis[j * kNavNeighbourSlots + k];
                if (neighbour == 0)
                    break;
                SearchNode* node = m_TinyNodePool.AcquireSearchNode(neighbour);
                if (node == nullptr || (node->parentAndState & kSearchNodeClosed) != 0)
                    continue;
                if ((m_NavMesh->GetPolygonFlags(neighbour) & filter.areaMask) == 0)
                    continue;
                float t;
                if (DistancePointSegmentSqr2D(t, c, verts[j], verts[i]) > r2)
                    continue;
                ++counted;
                if (!stack.Full())
                {
                    node->parentAndState = uint32_t(m_TinyNodePool.GetNodeIndex(current) + 1) | kSearchNodeClosed;
                    stack.Push(node);
                }
            }
            if (counted == 0)
            {
                float t;
                const float d = DistancePointSegmentSqr2D(t, e, verts[j], verts[i]);
                if (d < bestDistance)
                {
                    bestPos = verts[j] + (verts[i] - verts[j]) * t;
                    bestNode = current;
                    bestDistance = d;
                }
            }
        }
    }
    NavStatus status = kNavSuccess;
    int written = 0;
    if (bestNode != nullptr)
    {
        int chain = 0;
        const SearchNode* node = ReverseNodeChain(m_TinyNodePool, bestNode, chain);
        if (visited == nullptr || maxVisited <= 0)
            status |= kNavBufferTooSmall;
        else
            for (; node != nullptr; node = m_TinyNodePool.GetParent(*node))
            {
                visited[written++] = node->id;
                if (written >= maxVisited)
                {
                    status |= kNavBufferTooSmall;
                    break;
                }
            }
    }
    resultPos = NavMeshTileToWorld(*tile, bestPos);
    if (visitedCount != nullptr)
        *visitedCount = written;
    return status;
}

NavStatus NavMeshQuery::CastAlongSurface(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos,
                                         const QueryFilter& filter, CastResult& result, PolygonRef* visited,
                                         int* visitedCount, int maxVisited) const
{
    result = CastResult{};
    if (visitedCount != nullptr)
        *visitedCount = 0;
    const NavMeshTile* tile = NavGroundTile(*m_NavMesh, startRef);
    if (tile == nullptr || !IsFiniteNavPoint(startPos) || !IsFiniteNavPoint(endPos))
        return kNavFailure | kNavInvalidParam;
    const Vector3f s = NavMeshTileToLocal(*tile, startPos);
    const Vector3f e = NavMeshTileToLocal(*tile, endPos);
    // A sound walk never enters a polygon twice (the segment meets a convex polygon once), but
    // links of bad data can lead it round a cycle. The walk's next polygon depends on the current
    // one alone, so Brent's check (one saved ref) finds such a cycle's length; the walk is then
    // run again and stops before its first revisit, as if the edge leading back were a wall.
    const int kMaxSteps = 65536;
    int stopAfter = kMaxSteps; // polygons entered before the edge leading back
    PolygonRef saved = startRef;
    int power = 1, lap = 0, cycleLength = 0;

    float t = 0.0f;
    float cost = 0.0f;
    int count = 0;
    NavStatus status = kNavSuccess;
    PolygonRef lastRef = startRef;
    PolygonRef nextRef = 0;
    Vector3f normal(0, 0, 0);
    for (int pass = 0; pass < 2; ++pass)
    {
        t = 0.0f;
        cost = 0.0f;
        count = 0;
        status = kNavSuccess;
        lastRef = startRef;
        nextRef = 0;
        normal = Vector3f(0, 0, 0);
        PolygonRef current = startRef;
        for (int steps = 0; steps < kMaxSteps; ++steps)
        {
            NavCastStep step;
            NavCastThrough(*m_NavMesh, filter, s, e, current, step);
            if (step.kind == kNavCastOutside)
            {
                nextRef = current;
                break;
            }
            if (step.tmax > t)
            {
                cost += (step.tmax - t) * filter.areaCost[m_NavMesh->GetPolygonArea(current) & 31];
                t = step.tmax;
            }
            if (visited != nullptr && count < maxVisited)
                visited[count++] = current;
            else
                status |= kNavBufferTooSmall;
            lastRef = current;
            if (step.kind == kNavCastEnd)
            {
                t = 1.0f;
                nextRef = current;
                break;
            }
            if (step.kind == kNavCastCross && steps + 1 < stopAfter)
            {
                current = step.taken->ref;
                if (pass == 0)
                {
                    ++lap;
                    if (current == saved)
                    {
                        cycleLength = lap;
                        break;
                    }
                    if (lap == power)
                    {
                        saved = current;
                        power *= 2;
                        lap = 0;
                    }
                }
                continue;
            }
            nextRef = step.taken != nullptr ? step.taken->ref : 0;
            const float dx = step.vb.x - step.va.x;
            const float dz = step.vb.z - step.va.z;
            const float len2 = dx * dx + dz * dz;
            if (len2 > 0.0f)
            {
                const float len = std::sqrt(len2);
                normal = Vector3f(dz / len, 0.0f, -dx / len);
            }
            break;
        }
        if (cycleLength == 0 || pass == 1)
            break;
        // The first polygon met again: one pointer a cycle ahead of the other, both from the
        // start, meet there.
        auto following = [&](PolygonRef ref) {
            NavCastStep step;
            NavCastThrough(*m_NavMesh, filter, s, e, ref, step);
            return step.kind == kNavCastCross ? step.taken->ref : PolygonRef(0);
        };
        PolygonRef behind = startRef, ahead = startRef;
        for (int k = 0; k < cycleLength; ++k)
            ahead = following(ahead);
        int first = 0;
        while (behind != ahead && first < kMaxSteps)
        {
            behind = following(behind);
            ahead = following(ahead);
            ++first;
        }
        stopAfter = first + cycleLength;
    }
    result.t = t;
    result.cost = cost * Magnitude(endPos - startPos);
    result.lastRef = lastRef;
    result.nextRef = nextRef;
    result.normal = tile->transformed != 0 ? RotateVectorByQuat(tile->rotation, normal) : normal;
    if (visitedCount != nullptr)
        *visitedCount = count;
    return status;
}

void NavMeshQuery::ProjectPolygonOnAxis(const Vector3f& axis, const Vector3f* verts, int count, float& min, float& max)
{
    min = max = axis.x * verts[0].x + axis.z * verts[0].z;
    for (int i = 1; i < count; ++i)
    {
        const float d = axis.x * verts[i].x + axis.z * verts[i].z;
        if (d < min)
            min = d;
        if (d > max)
            max = d;
    }
}

int NavMeshQuery::InsertPortalSpan(PortalSpan* list, int count, int tmin, int tmax, PolygonRef ref)
{
    if (count > 15)
        return 16;
    int at = count;
    for (int i = 0; i < count; ++i)
        if (list[i].tmin >= tmax)
        {
            at = i;
            break;
        }
    for (int i = count; i > at; --i)
        list[i] = list[i - 1];
    list[at] = PortalSpan{ref, int16_t(tmin), int16_t(tmax)};
    return count + 1;
}

NavStatus NavMeshQuery::CollectLocalPolygons(PolygonRef startRef, const Vector3f& centre, float radius,
                                             const QueryFilter& filter, PolygonRef* refs, PolygonRef* parents,
                                             int* count, int maxResult)
{
    *count = 0;
    if (startRef == 0 || !m_NavMesh->IsValidRef(startRef))
        return kNavFailure | kNavInvalidParam;
    m_TinyNodePool.Clear();
    SearchNode* start = m_TinyNodePool.AcquireSearchNode(startRef);
    start->parentAndState = kSearchNodeClosed;
    NavLocalStack stack;
    stack.Push(start);
    int n = 0;
    NavStatus status = kNavSuccess;
    if (maxResult >= 1)
    {
        refs[0] = startRef;
        if (parents != nullptr)
            parents[0] = 0;
        n = 1;
    }
    else
        status |= kNavBufferTooSmall;
    const float r2 = radius * radius;
    while (stack.count > 0)
    {
        SearchNode* current = stack.TakeFirst();
        const PolygonRef currentRef = current->id;
        for (const PolygonLink* link = m_NavMesh->FirstLinkOfPolygon(currentRef); link != nullptr;
             link = link->next >= 0 ? &m_NavMesh->GetLink(link->next) : nullptr)
        {
            const PolygonRef r = link->ref;
            if (r == 0 || IsConnectionRef(r))
                continue;
            SearchNode* node = m_TinyNodePool.AcquireSearchNode(r);
            if (node == nullptr || (node->parentAndState & kSearchNodeClosed) != 0)
                continue;
            if ((m_NavMesh->GetPolygonFlags(r) & filter.areaMask) == 0)
                continue;
            Vector3f va, vb;
            if (!NavStatusSucceeded(GetPortalSegment(currentRef, r, va, vb)))
                continue;
            float t;
            if (DistancePointSegmentSqr2D(t, centre, va, vb) > r2)
                continue;
            node->parentAndState = uint32_t(m_TinyNodePool.GetNodeIndex(current) + 1) | kSearchNodeClosed;
            Vector3f a[kNavMeshMaxVertsPerPoly];
            const int na = m_NavMesh->GetPolygonGeometry(r, a, nullptr, 0);
            bool overlaps = false;
            for (int k = 0; k < n && !overlaps; ++k)
            {
                if (NavHasLinkTo(*m_NavMesh, currentRef, refs[k]))
                    continue;
                Vector3f b[kNavMeshMaxVertsPerPoly];
                const int nb = m_NavMesh->GetPolygonGeometry(refs[k], b, nullptr, 0);
                overlaps = na > 0 && nb > 0 && NavPolygonsOverlap2D(a, na, b, nb);
            }
            if (overlaps)
                continue;
            if (n < maxResult)
            {
                refs[n] = r;
                if (parents != nullptr)
                    parents[n] = currentRef;
                ++n;
            }
            else
                status |= kNavBufferTooSmall;
            if (!stack.Full())
                stack.Push(node);
        }
    }
    *count = n;
    return status;
}

NavStatus NavMeshQuery::CollectWallSegments(PolygonRef ref, const QueryFilter& filter, Vector3f* points,
                                            PolygonRef* segRefs, int* count, int maxSegments) const
{
    *count = 0;
    const NavMeshTile* tile;
    const TilePolygon* poly;
    if (IsConnectionRef(ref) || !NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    NavStatus status = kNavSuccess;
    int k = 0;
    auto emit = [&](const Vector3f& a, const Vector3f& b, PolygonRef segRef) {
        if (k < maxSegments)
        {
            points[2 * k] = a;
            points[2 * k + 1] = b;
            if (segRefs != nullptr)
                segRefs[k] = segRef;
            ++k;
        }
        else
            status |= kNavBufferTooSmall;
    };
    const PolygonRef base = m_NavMesh->GetTileBaseRef(*tile);
    const int n = poly->vertCount;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const Vector3f& vj = tile->verts[poly->verts[j]];
        const Vector3f& vi = tile->verts[poly->verts[i]];
        const uint16_t code = poly->neis[j];
        if ((code & kNavMeshExternalLink) != 0)
        {
            PortalSpan spans[16];
            int ns = 0;
            for (const PolygonLink* link = m_NavMesh->FirstLinkOfPolygon(ref); link != nullptr;
                 link = link->next >= 0 ? &m_NavMesh->GetLink(link->next) : nullptr)
            {
                if (link->edge != j || link->ref == 0 || IsConnectionRef(link->ref) ||
                    (m_NavMesh->GetPolygonFlags(link->ref) & filter.areaMask) == 0)
                    continue;
                ns = InsertPortalSpan(spans, ns, link->bmin, link->bmax, link->ref);
            }
            ns = InsertPortalSpan(spans, ns, -1, 0, 0);
            ns = InsertPortalSpan(spans, ns, 255, 256, 0);
            for (int s = 1; s < ns; ++s)
            {
                const PortalSpan& p = spans[s - 1];
                const PortalSpan& span = spans[s];
                if (segRefs != nullptr && span.ref != 0)
                    emit(vj + (vi - vj) * (span.tmin / 255.0f), vj + (vi - vj) * (span.tmax / 255.0f), span.ref);
                if (p.tmax != span.tmin)
                    emit(vj + (vi - vj) * (p.tmax / 255.0f), vj + (vi - vj) * (span.tmin / 255.0f), 0);
            }
        }
        else if (code != 0)
        {
            const PolygonRef neighbour = base | PolygonRef(code - 1);
            if (segRefs != nullptr)
                emit(vj, vi, neighbour);
            else if ((m_NavMesh->GetPolygonFlags(neighbour) & filter.areaMask) == 0)
                emit(vj, vi, 0);
        }
        else
            emit(vj, vi, 0);
    }
    *count = k;
    return status;
}
