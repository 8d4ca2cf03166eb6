// Scene queries and geometry queries of the kit: candidates come from Bullet's broad phase, each
// candidate shape is tested exactly at its world pose (ray, convex cast, GJK), and the hits go
// through the caller's filter and callback.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <LinearMath/btAabbUtil2.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
namespace physkitquery_detail
{
// A primitive geometry as a Bullet convex shape living on the caller's stack.
struct QueryShape
{
    // Only the shape the geometry asks for is built: queries make one or two of these each.
    std::optional<btBoxShape> box;
    std::optional<btSphereShape> sphere;
    std::optional<btCapsuleShapeX> capsule;
    std::optional<btConvexHullShape> hull;
    btConvexShape* shape = nullptr;
    // Set for a triangle mesh or a height field (not convex: only a target, never a query
    // shape), with the offset of the Bullet shape from the geometry's origin.
    std::optional<btScaledBvhTriangleMeshShape> scaledMesh;
    std::unique_ptr<btHeightfieldTerrainShape> terrain;
    btConcaveShape* concave = nullptr;
    btTransform concaveOffset = btTransform::getIdentity();

    explicit QueryShape(const PxGeometry& g)
    {
        switch (g.getType())
        {
        case PxGeometryType::eSPHERE:
            shape = &sphere.emplace(static_cast<const PxSphereGeometry&>(g).radius);
            break;
        case PxGeometryType::eCAPSULE:
        {
            const PxCapsuleGeometry& c = static_cast<const PxCapsuleGeometry&>(g);
            shape = &capsule.emplace(c.radius, 2.0f * c.halfHeight);
            break;
        }
        case PxGeometryType::eBOX:
            box.emplace(ToBt(static_cast<const PxBoxGeometry&>(g).halfExtents));
            // Exact faces, as the scene's boxes.
            box->setMargin(0.0f);
            shape = &*box;
            break;
        case PxGeometryType::eCONVEXMESH:
        {
            const PxConvexMeshGeometry& m = static_cast<const PxConvexMeshGeometry&>(g);
            if (m.convexMesh == nullptr)
                break;
            btConvexHullShape& h = hull.emplace();
            for (const PxVec3& v : m.convexMesh->mData->vertices)
                h.addPoint(ToBt(v), false);
            h.recalcLocalAabb();
            h.setLocalScaling(ToBt(m.scale.scale));
            h.setMargin(m.convexMesh->mData->inflation);
            shape = &h;
            break;
        }
        case PxGeometryType::eTRIANGLEMESH:
        {
            const PxTriangleMeshGeometry& m = static_cast<const PxTriangleMeshGeometry&>(g);
            if (m.triangleMesh != nullptr)
                concave = &scaledMesh.emplace(m.triangleMesh->mData->shape, ToBt(m.scale.scale));
            break;
        }
        case PxGeometryType::eHEIGHTFIELD:
        {
            const PxHeightFieldGeometry& h = static_cast<const PxHeightFieldGeometry&>(g);
            if (h.heightField != nullptr)
            {
                terrain.reset(MakeTerrainShape(h, concaveOffset, false));
                concave = terrain.get();
            }
            break;
        }
        default:
            break;
        }
    }
};

// Closest points of two convex shapes: the signed distance (negative when they overlap), the
// normal on the second pointing towards the first, and the point on the second.
bool ClosestPoints(const btConvexShape* a, const btTransform& ta, const btConvexShape* b, const btTransform& tb,
                   float& distance, btVector3& normalOnB, btVector3& pointOnB)
{
    // A sphere is its centre grown by its radius: measuring from the centre keeps huge radii
    // (the "infinite" overlap sphere) out of the iteration.
    if (a->getShapeType() == SPHERE_SHAPE_PROXYTYPE && static_cast<const btSphereShape*>(a)->getRadius() > 0.0f)
    {
        const float radius = static_cast<const btSphereShape*>(a)->getRadius();
        btSphereShape centre(0.0f);
        if (!ClosestPoints(&centre, ta, b, tb, distance, normalOnB, pointOnB))
            return false;
        distance -= radius;
        return true;
    }
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    btGjkPairDetector gjk(a, b, &simplex, &epa);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = ta;
    input.m_transformB = tb;
    btPointCollector out;
    gjk.getClosestPoints(input, out, nullptr);
    if (!out.m_hasResult)
        return false;
    distance = out.m_distance;
    normalOnB = out.m_normalOnBInWorld;
    pointOnB = out.m_pointInWorld;
    return true;
}

// A convex shape against every triangle of a mesh near it: the smallest signed distance and
// the closest point on the mesh (world space).
struct TriangleDistance : btTriangleCallback
{
    const btConvexShape* convex;
    btTransform convexInMesh; // the convex shape's pose in the mesh's frame
    btTransform meshWorld;
    float best = BT_LARGE_FLOAT;
    btVector3 bestPoint{0, 0, 0};
    btVector3 bestNormal{0, 1, 0};
    bool any = false;
    void processTriangle(btVector3* triangle, int, int) override
    {
        btTriangleShape t(triangle[0], triangle[1], triangle[2]);
        t.setMargin(0.0f);
        float d = 0.0f;
        btVector3 normal, point;
        if (!ClosestPoints(convex, convexInMesh, &t, btTransform::getIdentity(), d, normal, point))
            return;
        if (!any || d < best)
        {
            any = true;
            best = d;
            bestPoint = meshWorld * point;
            bestNormal = meshWorld.getBasis() * normal;
        }
    }
};

bool ConcaveDistance(const btConvexShape* convex, const btTransform& convexWorld, const QueryShape& target,
                     const btTransform& geometryWorld, float& distance, btVector3& normal, btVector3& point, float reach)
{
    const btConcaveShape& scaled = *target.concave;
    const btTransform meshWorld = geometryWorld * target.concaveOffset;
    TriangleDistance walk;
    walk.convex = convex;
    walk.convexInMesh = meshWorld.inverse() * convexWorld;
    walk.meshWorld = meshWorld;
    btVector3 mn, mx;
    convex->getAabb(walk.convexInMesh, mn, mx);
    const btVector3 grow(reach, reach, reach);
    scaled.processAllTriangles(&walk, mn - grow, mx + grow);
    if (!walk.any)
        return false;
    distance = walk.best;
    normal = walk.bestNormal;
    point = walk.bestPoint;
    return true;
}

// The closest ray hit with the triangle it struck (-1 for other shapes).
struct TriangleRayResult : btCollisionWorld::ClosestRayResultCallback
{
    int triangle = -1;
    TriangleRayResult(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
    {
        triangle = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

// (u, v) of a point on a triangle: point = (1 - u - v) a + u b + v c.
void Barycentric(const btVector3& p, const btVector3 corner[3], float& u, float& v)
{
    const btVector3 e0 = corner[1] - corner[0], e1 = corner[2] - corner[0], e2 = p - corner[0];
    const float d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1), d20 = e2.dot(e0), d21 = e2.dot(e1);
    const float denom = d00 * d11 - d01 * d01;
    if (std::fabs(denom) < 1e-20f)
    {
        u = v = 0.0f;
        return;
    }
    u = (d11 * d20 - d01 * d21) / denom;
    v = (d00 * d21 - d01 * d20) / denom;
}

// The triangle of a height field under a point in the field's frame: 2 (row * columns + column)
// for the triangle below the cell's diagonal, one more above it, and the hit's (u, v) on it.
void HeightFieldFace(const PxHeightFieldGeometry& g, const btVector3& local, PxRaycastHit& hit)
{
    const PxHeightFieldData& d = *g.heightField->mData;
    const float fx = local.x() / g.rowScale, fz = local.z() / g.columnScale;
    const float maxRow = float(d.rows - 2), maxColumn = float(d.columns - 2);
    // Inside the grid the cell is the truncation (no rounding call); outside, the clamped floor.
    const auto cell = [](float f, float last) { return f >= 0.0f && f < last ? float(int(f)) : std::clamp(std::floor(f), 0.0f, last); };
    const float row = cell(fx, maxRow), column = cell(fz, maxColumn);
    const float tx = std::clamp(fx - row, 0.0f, 1.0f), tz = std::clamp(fz - column, 0.0f, 1.0f);
    const bool upper = tz > tx;
    hit.faceIndex = 2u * (PxU32(row) * d.columns + PxU32(column)) + (upper ? 1u : 0u);
    hit.u = upper ? tx : tx - tz;
    hit.v = upper ? tz - tx : tz;
}

// The world pose of a scene shape (actor frame times the shape's local pose), made in `scratch`
// unless the shape's collision object already holds it.
inline const btTransform& ShapeWorld(const PxShape* shape, btTransform& scratch)
{
    const PxShapeData& s = *PxKitAccess::Shape(shape);
    // Most shapes sit at their actor's frame: the product is skipped for them.
    if (s.localIdentity)
    {
        // A static actor's collision object already holds its pose as Bullet's transform.
        const PxActorData& a = *PxKitAccess::Actor(s.actor);
        if (!a.dynamic)
            return a.object->getWorldTransform();
        scratch = ToBt(s.actor->getGlobalPose());
        return scratch;
    }
    scratch = ToBt(s.actor->getGlobalPose() * s.localPose);
    return scratch;
}

// Broad-phase candidates in the order Bullet visits them, expanded to shapes.
struct CandidateCollector : btBroadphaseAabbCallback
{
    std::vector<PxShape*>* out;
    bool process(const btBroadphaseProxy* proxy) override
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object == nullptr)
            return true;
        if (object->getUserIndex() == kPxTriggerObject)
        {
            out->push_back(static_cast<PxShape*>(object->getUserPointer()));
            return true;
        }
        if (object->getUserIndex() != kPxActorObject)
            return true;
        const PxActorData& d = *PxKitAccess::Actor(static_cast<PxRigidActor*>(object->getUserPointer()));
        for (PxShape* shape : d.shapes)
            if (PxKitAccess::Shape(shape)->ghost == nullptr)
                out->push_back(shape);
        return true;
    }
};

struct RayCandidateCollector : btBroadphaseRayCallback
{
    CandidateCollector inner;
    bool process(const btBroadphaseProxy* proxy) override { return inner.process(proxy); }
};

// Rebuild the query tree once this many proxies, and an eighth of the tree, are new.
const PxU32 kTreeBuildAfterProxies = 32;

void RefreshBounds(const PxScene& scene)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    // Bodies moved by the last step keep their old broad-phase boxes until the next step.
    if (sd.queryBoundsStale)
    {
        sd.world->updateAabbs();
        sd.queryBoundsStale = false;
    }
    // Bullet grows its tree one proxy at a time, and a tree grown that way from a grid of
    // objects is deep (1,000 boxes as actors arrive: 64 levels, where a whole build makes 12);
    // steps only refine it a node at a time. Many additions are followed by one whole build
    // before the next query, at most once per eighth of the tree added.
    if (sd.proxiesSinceTreeBuild >= kTreeBuildAfterProxies)
    {
        const int leaves = sd.broadphase->m_sets[0].m_leaves + sd.broadphase->m_sets[1].m_leaves;
        if (int(sd.proxiesSinceTreeBuild) * 8 >= leaves)
        {
            // Split top-down to pairs: Bullet's default pairs up the last 128 leaves bottom-up,
            // which costs as much as thousands of rays.
            sd.broadphase->m_sets[0].optimizeTopDown(2);
            sd.broadphase->m_sets[1].optimizeTopDown(2);
            sd.proxiesSinceTreeBuild = 0;
        }
    }
}

void GatherBox(const PxScene& scene, const btVector3& mn, const btVector3& mx, std::vector<PxShape*>& out)
{
    RefreshBounds(scene);
    CandidateCollector c;
    c.out = &out;
    PxKitAccess::Scene(&scene)->broadphase->aabbTest(mn, mx, c);
}

// Whether a convex shape overlaps (or touches) a convex or mesh shape. Convex pairs whose boxes
// are apart are answered without a distance query: scene queries ask this of every candidate.
bool Overlapping(const QueryShape& a, const PxTransform& pose0, const QueryShape& b, const PxTransform& pose1)
{
    float d = 0.0f;
    btVector3 normal, point;
    if (b.concave != nullptr)
        return ConcaveDistance(a.shape, ToBt(pose0), b, ToBt(pose1), d, normal, point, 0.0f) && d <= 0.0f;
    btVector3 mn0, mx0, mn1, mx1;
    a.shape->getAabb(ToBt(pose0), mn0, mx0);
    b.shape->getAabb(ToBt(pose1), mn1, mx1);
    const btVector3 slack(1e-4f, 1e-4f, 1e-4f);
    if (!TestAabbAgainstAabb2(mn0 - slack, mx0 + slack, mn1, mx1))
        return false;
    return ClosestPoints(a.shape, ToBt(pose0), b.shape, ToBt(pose1), d, normal, point) && d <= 0.0f;
}

// The scene's candidate list, lent to one query (a nested query gets a fresh one).
struct BorrowedCandidates
{
    std::vector<PxShape*>& owner;
    std::vector<PxShape*> list;
    explicit BorrowedCandidates(const PxScene& scene) : owner(PxKitAccess::Scene(&scene)->queryCandidates)
    {
        list.swap(owner);
        list.clear();
    }
    ~BorrowedCandidates() { list.swap(owner); }
};

// The filter and delivery rules shared by the three queries.
template <class Hit>
class QueryRun
{
public:
    QueryRun(PxHitCallback<Hit>& call, const PxQueryFilterData& fd, PxQueryFilterCallback* filter, bool located)
        : m_Call(call), m_Data(fd), m_Filter(filter), m_Located(located)
    {
        m_Call.hasBlock = false;
        m_Call.nbTouches = 0;
    }

    // The hit kind of a candidate before its exact test (eNONE: skip it).
    PxQueryHitType::Enum Pre(PxShape* shape, PxU32& flags)
    {
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        if ((s.flags & PxShapeFlag::eSCENE_QUERY_SHAPE) == 0)
            return PxQueryHitType::eNONE;
        const bool dynamic = PxKitAccess::Actor(s.actor)->dynamic;
        if ((m_Data.flags & (dynamic ? PxQueryFlag::eDYNAMIC : PxQueryFlag::eSTATIC)) == 0)
            return PxQueryHitType::eNONE;
        flags = m_Data.flags;
        PxQueryHitType::Enum kind = PxQueryHitType::eBLOCK;
        if ((m_Data.flags & PxQueryFlag::ePREFILTER) != 0 && m_Filter != nullptr)
            kind = m_Filter->preFilter(m_Data.data, shape, s.actor, flags);
        return kind;
    }

    // Takes one exact hit; false ends the query.
    bool Take(Hit& hit, PxQueryHitType::Enum kind, PxU32 flags)
    {
        if ((flags & PxQueryFlag::ePOSTFILTER) != 0 && m_Filter != nullptr)
            kind = m_Filter->postFilter(m_Data.data, hit);
        if (kind == PxQueryHitType::eNONE)
            return true;
        if ((flags & PxQueryFlag::eANY_HIT) != 0)
        {
            m_Call.block = hit;
            m_Call.hasBlock = true;
            m_Done = true;
            return false;
        }
        if ((flags & PxQueryFlag::eNO_BLOCK) != 0)
            kind = PxQueryHitType::eTOUCH;
        if (kind == PxQueryHitType::eBLOCK)
        {
            if (!m_Call.hasBlock || Distance(hit) < Distance(m_Call.block))
            {
                m_Call.block = hit;
                m_Call.hasBlock = true;
            }
            return true;
        }
        m_Touches.push_back(hit);
        return true;
    }

    // Delivers the touches (those beyond a blocking hit dropped) and answers whether anything hit.
    bool Finish()
    {
        bool delivered = false;
        if (!m_Done)
        {
            PxU32 n = 0;
            for (const Hit& t : m_Touches)
            {
                if (m_Call.hasBlock && m_Located && Distance(t) > Distance(m_Call.block))
                    continue;
                if (m_Call.maxNbTouches == 0 || m_Call.touches == nullptr)
                    break;
                m_Call.touches[n++] = t;
                delivered = true;
                if (n == m_Call.maxNbTouches)
                {
                    m_Call.nbTouches = n;
                    if (!m_Call.processTouches(m_Call.touches, n))
                    {
                        n = 0;
                        break;
                    }
                    n = 0;
                }
            }
            if (n > 0)
            {
                m_Call.nbTouches = n;
                m_Call.processTouches(m_Call.touches, n);
            }
        }
        m_Call.finalizeQuery();
        return m_Call.hasBlock || delivered;
    }

private:
    static float Distance(const PxQueryHit&) { return 0.0f; }
    static float Distance(const PxLocationHit& h) { return h.distance; }

    PxHitCallback<Hit>& m_Call;
    const PxQueryFilterData& m_Data;
    PxQueryFilterCallback* m_Filter;
    bool m_Located;
    bool m_Done = false;
    std::vector<Hit> m_Touches;
};

// Checked inline: every query asks this, and the vector's own check lives in another unit.
inline bool ValidCast(const PxVec3& origin, const PxVec3& direction, float distance)
{
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) && std::isfinite(direction.x) &&
           std::isfinite(direction.y) && std::isfinite(direction.z) && !std::isnan(distance) && distance >= 0.0f;
}
} // namespace physkitquery_detail

PxGeometryHolder PxShape::getGeometry() const
{
    PxGeometryHolder holder;
    holder.type = mData->type;
    switch (mData->type)
    {
    case PxGeometryType::eSPHERE:
        holder.sphere = PxSphereGeometry(mData->radius);
        break;
    case PxGeometryType::eCAPSULE:
        holder.capsule = PxCapsuleGeometry(mData->radius, mData->halfHeight);
        break;
    case PxGeometryType::eCONVEXMESH:
        holder.convexMesh = PxConvexMeshGeometry(mData->convexMesh, mData->meshScale);
        break;
    case PxGeometryType::eTRIANGLEMESH:
        holder.triangleMesh = PxTriangleMeshGeometry(mData->triangleMesh, mData->meshScale);
        break;
    case PxGeometryType::eHEIGHTFIELD:
        holder.heightField = mData->heightField;
        break;
    default:
        holder.box = PxBoxGeometry(mData->boxHalfExtents);
        break;
    }
    return holder;
}

bool PxScene::raycast(const PxVec3& origin, const PxVec3& unitDirection, float distance, PxRaycastCallback& hitCall,
                      PxU32 hitFlags, const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall) const
{
    using namespace physkitquery_detail;
    (void)hitFlags;
    QueryRun<PxRaycastHit> run(hitCall, filterData, filterCall, true);
    if (!ValidCast(origin, unitDirection, distance))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::raycast: invalid ray", __FILE__, __LINE__);
        return run.Finish();
    }
    RefreshBounds(*this);
    // Bullet's ray tests lose precision over astronomically long rays: the ray is cut at the
    // world's extent, |origin - centre| + |diagonal| + 1. That sum is at least the root of the sum
    // of the squares, so a ray clearly shorter than the root (the usual case) keeps its length
    // without the two square roots on every query.
    btVector3 worldMin, worldMax;
    mData->broadphase->getBroadphaseAabb(worldMin, worldMax);
    const btVector3 from = ToBt(origin);
    const float centre2 = (from - (worldMin + worldMax) * 0.5f).length2(), diagonal2 = (worldMax - worldMin).length2();
    // The bound must itself be finite: squares of vast worlds overflow where their roots do not.
    const float bound = 0.99f * (centre2 + diagonal2 + 1.0f);
    float length = distance;
    if (!(bound < std::numeric_limits<float>::infinity() && distance * distance <= bound))
        length = std::min(distance, std::sqrt(centre2) + std::sqrt(diagonal2) + 1.0f);
    const btVector3 to = ToBt(origin + unitDirection * length);
    BorrowedCandidates borrowed(*this);
    std::vector<PxShape*>& candidates = borrowed.list;
    RayCandidateCollector collector;
    collector.inner.out = &candidates;
    const btVector3 dir = length > 0.0f ? (to - from) / length : btVector3(0, 0, 0);
    collector.m_rayDirectionInverse = btVector3(dir.x() == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir.x(),
                                                dir.y() == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir.y(),
                                                dir.z() == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir.z());
    collector.m_signs[0] = collector.m_rayDirectionInverse[0] < 0.0f;
    collector.m_signs[1] = collector.m_rayDirectionInverse[1] < 0.0f;
    collector.m_signs[2] = collector.m_rayDirectionInverse[2] < 0.0f;
    collector.m_lambda_max = dir.dot(to - from);
    mData->broadphase->rayTest(from, to, collector);
    btTransform fromT, toT;
    fromT.setIdentity();
    toT.setIdentity();
    fromT.setOrigin(from);
    toT.setOrigin(to);
    for (PxShape* shape : candidates)
    {
        PxU32 flags = 0;
        const PxQueryHitType::Enum kind = run.Pre(shape, flags);
        if (kind == PxQueryHitType::eNONE)
            continue;
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        TriangleRayResult result(from, to);
        btTransform scratch;
        const btTransform& world = ShapeWorld(shape, scratch);
        if (s.terrain != nullptr)
        {
            // Straight to the terrain at its offset: its wrapper holds nothing else.
            // The offset only translates, so the shape's basis carries over unmultiplied.
            const btCompoundShape* wrapper = static_cast<const btCompoundShape*>(s.btShape);
            const btTransform terrainWorld(world.getBasis(), world(wrapper->getChildTransform(0).getOrigin()));
            btCollisionWorld::rayTestSingle(fromT, toT, PxKitAccess::Actor(s.actor)->object, s.terrain, terrainWorld,
                                            result);
        }
        else
            btCollisionWorld::rayTestSingle(fromT, toT, PxKitAccess::Actor(s.actor)->object, s.btShape, world, result);
        if (!result.hasHit())
            continue;
        PxRaycastHit hit;
        if (s.type == PxGeometryType::eTRIANGLEMESH && result.triangle >= 0 &&
            size_t(result.triangle) < s.triangleMesh->mData->remap.size())
        {
            // The source triangle, and the hit's barycentric (u, v) on it.
            const PxTriangleMeshData& m = *s.triangleMesh->mData;
            hit.faceIndex = m.remap[size_t(result.triangle)];
            btVector3 corner[3];
            for (int k = 0; k < 3; ++k)
                corner[k] = world * (ToBt(m.vertices[m.triangles[size_t(result.triangle) * 3 + size_t(k)]]) *
                                     ToBt(s.meshScale.scale));
            Barycentric(result.m_hitPointWorld, corner, hit.u, hit.v);
        }
        else if (s.type == PxGeometryType::eHEIGHTFIELD)
            HeightFieldFace(s.heightField, world.invXform(result.m_hitPointWorld), hit);
        hit.actor = s.actor;
        hit.shape = shape;
        hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
        hit.distance = result.m_closestHitFraction * length;
        hit.position = FromBt(result.m_hitPointWorld);
        hit.normal = FromBt(result.m_hitNormalWorld.normalized());
        if (!run.Take(hit, kind, flags))
            break;
    }
    return run.Finish();
}

bool PxScene::sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDirection, float distance,
                    PxSweepCallback& hitCall, PxU32 hitFlags, const PxQueryFilterData& filterData,
                    PxQueryFilterCallback* filterCall) const
{
    using namespace physkitquery_detail;
    (void)hitFlags;
    QueryRun<PxSweepHit> run(hitCall, filterData, filterCall, true);
    QueryShape cast(geometry);
    if (cast.shape == nullptr || !pose.isValid() || !ValidCast(pose.p, unitDirection, distance))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::sweep: invalid sweep", __FILE__, __LINE__);
        return run.Finish();
    }
    RefreshBounds(*this);
    btVector3 worldMin, worldMax;
    mData->broadphase->getBroadphaseAabb(worldMin, worldMax);
    const float reach = (ToBt(pose.p) - (worldMin + worldMax) * 0.5f).length() + (worldMax - worldMin).length() + 1.0f;
    const float length = std::min(distance, reach);
    const btTransform start = ToBt(pose);
    btTransform end = start;
    end.setOrigin(start.getOrigin() + ToBt(unitDirection) * length);
    btVector3 mn0, mx0, mn1, mx1;
    cast.shape->getAabb(start, mn0, mx0);
    cast.shape->getAabb(end, mn1, mx1);
    mn0.setMin(mn1);
    mx0.setMax(mx1);
    BorrowedCandidates borrowed(*this);
    std::vector<PxShape*>& candidates = borrowed.list;
    GatherBox(*this, mn0, mx0, candidates);
    for (PxShape* shape : candidates)
    {
        PxU32 flags = 0;
        const PxQueryHitType::Enum kind = run.Pre(shape, flags);
        if (kind == PxQueryHitType::eNONE)
            continue;
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        PxSweepHit hit;
        const PxGeometryHolder target = shape->getGeometry();
        if (!PxGeometryQuery::sweep(unitDirection, length, geometry, pose, target.any(), s.actor->getGlobalPose() * s.localPose,
                                    hit))
            continue;
        hit.actor = s.actor;
        hit.shape = shape;
        if (!run.Take(hit, kind, flags))
            break;
    }
    return run.Finish();
}

bool PxScene::overlap(const PxGeometry& geometry, const PxTransform& pose, PxOverlapCallback& hitCall,
                      const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall) const
{
    using namespace physkitquery_detail;
    QueryRun<PxOverlapHit> run(hitCall, filterData, filterCall, false);
    QueryShape query(geometry);
    if (query.shape == nullptr || !pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxScene::overlap: invalid geometry or pose", __FILE__, __LINE__);
        return run.Finish();
    }
    btVector3 mn, mx;
    query.shape->getAabb(ToBt(pose), mn, mx);
    BorrowedCandidates borrowed(*this);
    std::vector<PxShape*>& candidates = borrowed.list;
    GatherBox(*this, mn, mx, candidates);
    for (PxShape* shape : candidates)
    {
        PxU32 flags = 0;
        const PxQueryHitType::Enum kind = run.Pre(shape, flags);
        if (kind == PxQueryHitType::eNONE)
            continue;
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        const PxGeometryHolder target = shape->getGeometry();
        if (!PxGeometryQuery::overlap(geometry, pose, target.any(), s.actor->getGlobalPose() * s.localPose))
            continue;
        PxOverlapHit hit;
        hit.actor = s.actor;
        hit.shape = shape;
        if (!run.Take(hit, kind, flags))
            break;
    }
    return run.Finish();
}

namespace physkitquery_detail
{
// The closest point of a primitive in closed form, in double: exact at any distance, where GJK
// loses the shape for points far away (a point 1e30 off answered a point outside the shape).
float PrimitivePointDistance(const PxVec3& point, const PxGeometry& geometry, const PxTransform& pose, PxVec3* closestPoint)
{
    // Into the shape's frame by the conjugate rotation, v + w t + u x t with t = 2 u x v (u the
    // conjugate's vector part), all in double so that points near the float's limit stay finite.
    const double u[3] = {-double(pose.q.x), -double(pose.q.y), -double(pose.q.z)}, w = pose.q.w;
    const double o[3] = {double(point.x) - double(pose.p.x), double(point.y) - double(pose.p.y),
                         double(point.z) - double(pose.p.z)};
    const double t[3] = {2.0 * (u[1] * o[2] - u[2] * o[1]), 2.0 * (u[2] * o[0] - u[0] * o[2]),
                         2.0 * (u[0] * o[1] - u[1] * o[0])};
    const double l[3] = {o[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]), o[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
                         o[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0])};
    double c[3] = {l[0], l[1], l[2]};
    double radius = 0.0;
    const PxGeometryType::Enum type = geometry.getType();
    if (type == PxGeometryType::eBOX)
    {
        const PxVec3& h = static_cast<const PxBoxGeometry&>(geometry).halfExtents;
        const double half[3] = {double(h.x), double(h.y), double(h.z)};
        for (int k = 0; k < 3; ++k)
            c[k] = std::max(-half[k], std::min(half[k], l[k]));
    }
    else
    {
        // A sphere is a capsule without a segment; the kit's capsules lie along x.
        double halfHeight = 0.0;
        if (type == PxGeometryType::eCAPSULE)
        {
            const PxCapsuleGeometry& capsule = static_cast<const PxCapsuleGeometry&>(geometry);
            radius = capsule.radius;
            halfHeight = capsule.halfHeight;
        }
        else
            radius = static_cast<const PxSphereGeometry&>(geometry).radius;
        c[0] = std::max(-halfHeight, std::min(halfHeight, l[0]));
        c[1] = 0.0;
        c[2] = 0.0;
    }
    const double v[3] = {l[0] - c[0], l[1] - c[1], l[2] - c[2]};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double distance = length - radius;
    if (!(distance > 0.0))
    {
        if (closestPoint != nullptr)
            *closestPoint = point;
        return 0.0f;
    }
    if (radius > 0.0)
        for (int k = 0; k < 3; ++k)
            c[k] += v[k] / length * radius;
    if (closestPoint != nullptr)
        *closestPoint = pose.transform(PxVec3(float(c[0]), float(c[1]), float(c[2])));
    return float(std::min(distance * distance, double(std::numeric_limits<float>::max())));
}
} // namespace physkitquery_detail

float PxGeometryQuery::pointDistance(const PxVec3& point, const PxGeometry& geometry, const PxTransform& pose,
                                     PxVec3* closestPoint)
{
    using namespace physkitquery_detail;
    QueryShape shape(geometry);
    if (shape.shape == nullptr && shape.concave == nullptr)
        return 0.0f;
    const PxGeometryType::Enum type = geometry.getType();
    if (type == PxGeometryType::eSPHERE || type == PxGeometryType::eBOX || type == PxGeometryType::eCAPSULE)
        return PrimitivePointDistance(point, geometry, pose, closestPoint);
    btSphereShape dot(0.0f);
    btTransform at = btTransform::getIdentity();
    at.setOrigin(ToBt(point));
    float d = 0.0f;
    btVector3 normal, onShape;
    const bool found = shape.concave != nullptr
                           ? ConcaveDistance(&dot, at, shape, ToBt(pose), d, normal, onShape, 1e30f)
                           : ClosestPoints(&dot, at, shape.shape, ToBt(pose), d, normal, onShape);
    if (!found || d <= 0.0f)
    {
        if (closestPoint != nullptr)
            *closestPoint = point;
        return 0.0f;
    }
    if (closestPoint != nullptr)
        *closestPoint = FromBt(onShape);
    return d * d;
}

bool PxGeometryQuery::computePenetration(PxVec3& direction, float& depth, const PxGeometry& geometry0,
                                         const PxTransform& pose0, const PxGeometry& geometry1, const PxTransform& pose1)
{
    using namespace physkitquery_detail;
    QueryShape a(geometry0), b(geometry1);
    if (a.shape == nullptr || b.shape == nullptr)
        return false;
    float d = 0.0f;
    btVector3 normal, point;
    if (!ClosestPoints(a.shape, ToBt(pose0), b.shape, ToBt(pose1), d, normal, point) || d >= 0.0f)
        return false;
    // The normal on the second points towards the first: moving the first along it separates.
    direction = FromBt(normal.normalized());
    depth = -d;
    return true;
}

bool PxGeometryQuery::overlap(const PxGeometry& geometry0, const PxTransform& pose0, const PxGeometry& geometry1,
                              const PxTransform& pose1)
{
    using namespace physkitquery_detail;
    QueryShape a(geometry0), b(geometry1);
    if (a.shape == nullptr || (b.shape == nullptr && b.concave == nullptr))
        return false;
    return Overlapping(a, pose0, b, pose1);
}

bool PxGeometryQuery::sweep(const PxVec3& unitDirection, float distance, const PxGeometry& geometry0,
                            const PxTransform& pose0, const PxGeometry& geometry1, const PxTransform& pose1,
                            PxSweepHit& hit, PxU32 hitFlags)
{
    using namespace physkitquery_detail;
    QueryShape a(geometry0), b(geometry1);
    if (a.shape == nullptr || (b.shape == nullptr && b.concave == nullptr))
        return false;
    const bool overlapping = Overlapping(a, pose0, b, pose1);
    PxVec3 separation;
    float depth = 0.0f;
    // A sweep that goes nowhere has no direction to measure a penetration against.
    const bool moving = distance > 0.0f && unitDirection.magnitude() > 0.5f;
    if (overlapping && moving && (hitFlags & PxHitFlag::eMTD) != 0 && b.shape != nullptr &&
        computePenetration(separation, depth, geometry0, pose0, geometry1, pose1))
    {
        hit.distance = -depth;
        hit.normal = separation;
        hit.position = PxVec3();
        hit.flags = PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE | PxHitFlag::eMTD;
        return true;
    }
    if (overlapping)
    {
        // Overlapping at the start.
        hit.distance = 0.0f;
        hit.normal = -unitDirection;
        hit.position = PxVec3();
        hit.flags = PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
        return true;
    }
    const btTransform from = ToBt(pose0);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + ToBt(unitDirection) * distance);
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    btCollisionShape* targetShape = b.shape;
    btTransform targetWorld = ToBt(pose1);
    if (b.concave != nullptr)
    {
        targetShape = b.concave;
        targetWorld = targetWorld * b.concaveOffset;
    }
    btCollisionObject target;
    target.setCollisionShape(targetShape);
    target.setWorldTransform(targetWorld);
    btCollisionWorld::objectQuerySingle(a.shape, from, to, &target, targetShape, targetWorld, result, 0.0f);
    if (!result.hasHit())
        return false;
    hit.distance = result.m_closestHitFraction * distance;
    hit.position = FromBt(result.m_hitPointWorld);
    hit.normal = FromBt(result.m_hitNormalWorld.normalized());
    hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
    return true;
}
} // namespace physx
