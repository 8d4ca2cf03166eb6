#include "engine/physics2d/CompositeCollider2D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <polyclipping/clipper.hpp>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
// Integer coordinates beyond what the generators make (1e6 units x 1e7) are refused at load:
// the library throws for coordinates outside its range.
const int64_t kCompositeCoordinateLimit = 10000000000000LL;

bool PathWithinLimits(const CompositeIntPath2D& path)
{
    for (const CompositeIntPoint2D& p : path)
        if (p.X > kCompositeCoordinateLimit || p.X < -kCompositeCoordinateLimit || p.Y > kCompositeCoordinateLimit ||
            p.Y < -kCompositeCoordinateLimit)
            return false;
    return true;
}

void DropPathsBeyondLimits(CompositeIntPaths2D& paths)
{
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        if (!PathWithinLimits(paths[i]))
            continue;
        if (kept != i)
            paths[kept] = paths[i];
        ++kept;
    }
    paths.resize_initialized(kept, CompositeIntPath2D(kMemPhysics2D), true);
}

void ToClipperPath(const CompositeIntPath2D& in, ClipperLib::Path& out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = ClipperLib::IntPoint(in[i].X, in[i].Y);
}

void FromClipperPaths(const ClipperLib::Paths& in, CompositeIntPaths2D& out)
{
    out.resize_initialized(in.size(), CompositeIntPath2D(kMemPhysics2D), true);
    for (size_t i = 0; i < in.size(); ++i)
    {
        CompositeIntPath2D& path = out[i];
        path.resize_uninitialized(in[i].size());
        for (size_t j = 0; j < in[i].size(); ++j)
        {
            path[j].X = in[i][j].X;
            path[j].Y = in[i][j].Y;
        }
    }
}

// The library raises for out-of-range input; engine code does not throw, so such a union is
// empty.
bool ExecuteUnion(ClipperLib::Clipper& clipper, ClipperLib::PolyFillType fill, ClipperLib::Paths& result)
{
    try
    {
        return clipper.Execute(ClipperLib::ctUnion, result, fill, fill);
    }
    catch (...)
    {
        result.clear();
        return false;
    }
}

bool AddClipperPath(ClipperLib::Clipper& clipper, const ClipperLib::Path& path, ClipperLib::PolyType type)
{
    try
    {
        return clipper.AddPath(path, type, true);
    }
    catch (...)
    {
        return false;
    }
}

int64_t ToIntCoordinate(float v)
{
    // Times 1e7 in single precision, widened and truncated toward zero; far and non-finite points
    // (large transform scales) are held to the coordinate limit instead of an undefined cast.
    const double scaled = double(v * 10000000.0f);
    if (!(scaled == scaled))
        return 0;
    if (scaled > double(kCompositeCoordinateLimit))
        return kCompositeCoordinateLimit;
    if (scaled < -double(kCompositeCoordinateLimit))
        return -kCompositeCoordinateLimit;
    return int64_t(scaled);
}

float DistanceSquaredComposite(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// "PPtr<Collider2D>" as stored.
struct ColliderReference2D
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Collider2D>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};


void BroadcastToHierarchy(Transform& t, const MessageIdentifier& message, MessageData& data)
{
    if (GameObject* go = t.GetGameObjectPtr())
        go->SendMessage(message, data);
    for (Transform* child : t.GetChildren())
        BroadcastToHierarchy(*child, message, data);
}
} // namespace

template <class TransferFunction>
void CompositeSubCollider2D::Transfer(TransferFunction& transfer)
{
    ColliderReference2D reference{&collider};
    transfer.Transfer(reference, "m_Collider");
    transfer.Transfer(paths, "m_ColliderPaths");
}

CompositeCollider2D::CompositeCollider2D(MemLabelId label)
    : Collider2D(label), m_GeometryType(0), m_GenerationType(0), m_EdgeRadius(0.0f), m_ColliderPaths(kMemPhysics2D),
      m_CompositePaths(kMemPhysics2D), m_VertexDistance(0.0005f), m_Dirty(false), m_SuspendRebuild(false)
{
}

CompositeCollider2D::~CompositeCollider2D() {}

const Type* CompositeCollider2D::GetTypeRecord() const
{
    return &TypeStorage::CompositeCollider2D;
}
const Type* CompositeCollider2D::GetTypeStatic()
{
    return &TypeStorage::CompositeCollider2D;
}

void CompositeCollider2D::Reset()
{
    Collider2D::Reset();
    m_GeometryType = 0;
    m_GenerationType = 0;
    m_EdgeRadius = 0.0f;
    m_CompositePaths.SetPathCount(0);
    m_VertexDistance = 0.0005f;
}

void CompositeCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    if (m_GeometryType < 0 || m_GeometryType > 1)
        m_GeometryType = 0;
    if (m_GenerationType < 0 || m_GenerationType > 1)
        m_GenerationType = 0;
    if (!std::isfinite(m_EdgeRadius) || m_EdgeRadius < 0.0f)
        m_EdgeRadius = 0.0f;
    else if (m_EdgeRadius > 1000000.0f)
        m_EdgeRadius = 1000000.0f;
    m_CompositePaths.ZeroNonFinitePoints();
    if (!(m_VertexDistance >= 0.0005f))
        m_VertexDistance = 0.0005f;
    else if (m_VertexDistance > 1000000.0f)
        m_VertexDistance = 1000000.0f;
    for (CompositeSubCollider2D& entry : m_ColliderPaths)
        DropPathsBeyondLimits(entry.paths);
    m_UnitedCount = 0;
}

template <class TransferFunction>
void CompositeCollider2D::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        transfer.Transfer(m_ColliderPaths, "m_ColliderPaths");
    else
    {
        transfer.Transfer(m_GeometryType, "m_GeometryType");
        transfer.Transfer(m_GenerationType, "m_GenerationType");
        transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
        transfer.Transfer(m_ColliderPaths, "m_ColliderPaths", 0x800000u);
        if (transfer.IsReading())
            m_UnitedCount = 0;
        physics2dtransfer::TransferPolygon2D(transfer, m_CompositePaths, "m_CompositePaths", 0x800000u);
        if (transfer.IsReading())
        {
            // Stored integer paths are checked as they are read: the union never sees
            // coordinates the library refuses.
            for (CompositeSubCollider2D& entry : m_ColliderPaths)
                DropPathsBeyondLimits(entry.paths);
        }
        transfer.Transfer(m_VertexDistance, "m_VertexDistance");
    }
}

void CompositeCollider2D::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void CompositeCollider2D::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void CompositeCollider2D::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void CompositeCollider2D::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void CompositeCollider2D::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void CompositeCollider2D::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- settings -------------------------------------------------------------------------------

void CompositeCollider2D::SetGeometryType(int type)
{
    m_GeometryType = type < 0 || type > 1 ? 0 : type;
    RecreateFixtures(nullptr);
}

void CompositeCollider2D::SetGenerationType(int type)
{
    m_GenerationType = type < 0 || type > 1 ? 0 : type;
    RecreateFixtures(nullptr);
}

void CompositeCollider2D::SetVertexDistance(float distance)
{
    m_VertexDistance = !(distance >= 0.0005f) ? 0.0005f : (distance > 1000000.0f ? 1000000.0f : distance);
    RecreateFixtures(nullptr);
}

void CompositeCollider2D::SetEdgeRadius(float radius)
{
    m_EdgeRadius = !std::isfinite(radius) || radius < 0.0f ? 0.0f : (radius > 1000000.0f ? 1000000.0f : radius);
    RecreateFixtures(nullptr);
}

void CompositeCollider2D::SetOffset(const Vector2f& offset)
{
    const float dx = offset.x - m_Offset.x, dy = offset.y - m_Offset.y;
    if (dx * dx + dy * dy > 9.9999994e-11f)
        m_Dirty = true;
    Collider2D::SetOffset(offset);
}

void CompositeCollider2D::RecreateFixtures(Rigidbody2D* excludedBody)
{
    if (m_GenerationType == 1)
        return;
    Collider2D::RecreateFixtures(excludedBody);
}

// ---- members --------------------------------------------------------------------------------

CompositeSubCollider2D& CompositeCollider2D::EntryFor(const Collider2D& member)
{
    const int32_t id = member.GetInstanceID();
    for (CompositeSubCollider2D& entry : m_ColliderPaths)
        if (entry.collider == id)
            return entry;
    m_ColliderPaths.push_back(CompositeSubCollider2D());
    m_ColliderPaths.back().collider = id;
    return m_ColliderPaths.back();
}

bool CompositeCollider2D::HasMember(const Collider2D& member) const
{
    const int32_t id = member.GetInstanceID();
    for (const CompositeSubCollider2D& entry : m_ColliderPaths)
        if (entry.collider == id)
            return true;
    return false;
}

void CompositeCollider2D::SetMemberShapes(const Collider2D& member, const dynamic_array<b2Shape*>& shapes)
{
    if (HasMember(member))
        m_UnitedCount = 0;
    CompositeSubCollider2D& entry = EntryFor(member);
    entry.paths.clear();
    ClipperLib::Clipper clipper;
    ClipperLib::Path path;
    bool any = false;
    for (const b2Shape* shape : shapes)
    {
        if (shape == nullptr || shape->GetType() != b2Shape::e_polygon)
            continue;
        const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
        path.resize(size_t(polygon->m_count));
        for (int i = 0; i < polygon->m_count; ++i)
            path[size_t(i)] = ClipperLib::IntPoint(ToIntCoordinate(polygon->m_vertices[i].x),
                                                   ToIntCoordinate(polygon->m_vertices[i].y));
        any = AddClipperPath(clipper, path, ClipperLib::ptSubject) || any;
    }
    if (any)
    {
        ClipperLib::Paths result;
        ExecuteUnion(clipper, ClipperLib::pftNonZero, result);
        FromClipperPaths(result, entry.paths);
    }
    m_Dirty = true;
    if (!m_SuspendRebuild)
        RecreateFixtures(nullptr);
}

void CompositeCollider2D::SetMemberPaths(const Collider2D& member, const CompositeIntPaths2D& paths)
{
    if (HasMember(member))
        m_UnitedCount = 0;
    CompositeSubCollider2D& entry = EntryFor(member);
    entry.paths.clear();
    if (paths.size() >= 2)
    {
        ClipperLib::Clipper clipper;
        ClipperLib::Path path;
        bool any = false;
        for (const CompositeIntPath2D& p : paths)
        {
            if (p.size() < 3)
                continue;
            ToClipperPath(p, path);
            any = AddClipperPath(clipper, path, ClipperLib::ptSubject) || any;
        }
        if (any)
        {
            ClipperLib::Paths result;
            ExecuteUnion(clipper, ClipperLib::pftEvenOdd, result);
            FromClipperPaths(result, entry.paths);
        }
    }
    else if (paths.size() == 1)
        entry.paths.push_back(paths[0]);
    m_Dirty = true;
    if (!m_SuspendRebuild)
        RecreateFixtures(nullptr);
}

void CompositeCollider2D::RemoveMember(const Collider2D& member)
{
    const int32_t id = member.GetInstanceID();
    for (size_t i = 0; i < m_ColliderPaths.size(); ++i)
    {
        if (m_ColliderPaths[i].collider != id)
            continue;
        m_ColliderPaths.erase(m_ColliderPaths.begin() + i);
        m_UnitedCount = 0;
        m_Dirty = true;
        if (!m_SuspendRebuild)
            RecreateFixtures(nullptr);
        return;
    }
}

// ---- conversions ----------------------------------------------------------------------------

void CompositeCollider2D::ConvertPaths(const Polygon2DPathList& paths, const Matrix4x4f& m, const Vector2f& offset,
                                       CompositeIntPaths2D& out)
{
    out.resize_initialized(paths.size(), CompositeIntPath2D(kMemPhysics2D), true);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        CompositeIntPath2D& path = out[i];
        path.resize_uninitialized(paths[i].size());
        for (size_t j = 0; j < paths[i].size(); ++j)
        {
            const Vector2f p = MapBodyPoint2D(m, Vector2f(paths[i][j].x + offset.x, paths[i][j].y + offset.y));
            path[j].X = ToIntCoordinate(p.x);
            path[j].Y = ToIntCoordinate(p.y);
        }
    }
}

bool CompositeCollider2D::UnitePaths(const CompositeIntPaths2D& paths, CompositeIntPaths2D& out)
{
    out.clear();
    ClipperLib::Clipper clipper;
    ClipperLib::Path path;
    bool any = false;
    for (const CompositeIntPath2D& p : paths)
    {
        ToClipperPath(p, path);
        any = AddClipperPath(clipper, path, ClipperLib::ptSubject) || any;
    }
    if (!any)
        return false;
    ClipperLib::Paths result;
    if (!ExecuteUnion(clipper, ClipperLib::pftNonZero, result))
        return false;
    ClipperLib::CleanPolygons(result, 1.415);
    FromClipperPaths(result, out);
    return !out.empty();
}

void CompositeCollider2D::ConvertBack(const CompositeIntPaths2D& paths, float factor, Polygon2DPathList& out)
{
    out.resize_initialized(paths.size(), Polygon2DPath(kMemPhysics2D), true);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        out[i].resize_uninitialized(paths[i].size());
        for (size_t j = 0; j < paths[i].size(); ++j)
            out[i][j] = Vector2f(float(paths[i][j].X) * factor, float(paths[i][j].Y) * factor);
    }
}

// ---- geometry -------------------------------------------------------------------------------

bool CompositeCollider2D::UniteMembers(const Matrix4x4f& bodyMatrix)
{
    m_CompositePaths.SetPathCount(0);
    if (m_ColliderPaths.empty())
        return false;
    ClipperLib::Clipper clipper;
    ClipperLib::Path path;
    const size_t from = m_UnitedCount <= m_ColliderPaths.size() ? m_UnitedCount : 0;
    if (from > 0)
        for (const CompositeIntPath2D& p : m_United)
        {
            ToClipperPath(p, path);
            AddClipperPath(clipper, path, ClipperLib::ptClip);
        }
    // Under the non-zero rule the union of counter-clockwise outlines is their plain union, so
    // only entries made of those may be folded into the kept union (a clockwise path counts
    // against the others it overlaps).
    bool foldable = true;
    for (size_t i = from; i < m_ColliderPaths.size(); ++i)
        for (const CompositeIntPath2D& p : m_ColliderPaths[i].paths)
        {
            ToClipperPath(p, path);
            foldable = foldable && ClipperLib::Orientation(path);
            AddClipperPath(clipper, path, ClipperLib::ptClip);
        }
    ClipperLib::Paths result;
    if (ExecuteUnion(clipper, ClipperLib::pftNonZero, result) && foldable)
    {
        FromClipperPaths(result, m_United);
        m_UnitedCount = m_ColliderPaths.size();
    }
    else
        m_UnitedCount = 0;
    m_Dirty = false;
    if (result.empty())
        return false;
    const Vector2f shift = MapBodyPoint2D(bodyMatrix, m_Offset);
    m_CompositePaths.SetPathCount(int(result.size()));
    Polygon2DPath points(kMemTempAlloc);
    for (size_t i = 0; i < result.size(); ++i)
    {
        points.resize_uninitialized(result[i].size());
        for (size_t j = 0; j < result[i].size(); ++j)
            points[j] = Vector2f(float(double(result[i][j].X) * 1e-7) + shift.x,
                                 float(double(result[i][j].Y) * 1e-7) + shift.y);
        m_CompositePaths.SetPath(int(i), points);
    }
    return true;
}

bool CompositeCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& bodyMatrix)
{
    if (!IsGameObjectActiveForShapes())
        return false;
    if (m_Dirty)
    {
        // With no entries the outline stays empty and the composite stays dirty.
        m_CompositePaths.SetPathCount(0);
        if (!m_ColliderPaths.empty() && !UniteMembers(bodyMatrix))
            return false;
    }
    if (m_GeometryType == 1)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        return DecomposePolygonPaths(m_CompositePaths.GetPaths(), identity, Vector2f(0.0f, 0.0f),
                                     std::max(m_VertexDistance, 0.005f), PolygonRadius(), shapes);
    }
    if (m_GeometryType != 0)
        return false;
    const float weld = std::max(m_VertexDistance * m_VertexDistance, 2.5e-5f);
    const float radius = m_EdgeRadius + PolygonRadius();
    dynamic_array<Vector2f> kept(kMemTempAlloc);
    bool made = false;
    for (int i = 0; i < m_CompositePaths.GetPathCount(); ++i)
    {
        const Polygon2DPath& path = m_CompositePaths.GetPath(i);
        if (path.size() < 3)
            continue;
        kept.clear();
        for (const Vector2f& p : path)
            if (kept.empty() || DistanceSquaredComposite(p, kept.back()) > weld)
                kept.push_back(p);
        // Points that come back within the weld distance of the first close the loop early.
        while (kept.size() >= 3 && DistanceSquaredComposite(kept.front(), kept.back()) <= weld)
            kept.pop_back();
        if (kept.size() < 3)
            continue;
        // The library's chains are one-sided: the loop is two-sided edges, one per segment.
        for (size_t j = 0; j < kept.size(); ++j)
        {
            const Vector2f& a = kept[j];
            const Vector2f& b = kept[(j + 1) % kept.size()];
            b2EdgeShape* edge = QUARN_NEW(b2EdgeShape, kMemPhysics2D)();
            edge->SetTwoSided(b2Vec2(a.x, a.y), b2Vec2(b.x, b.y));
            edge->m_radius = radius;
            shapes.push_back(edge);
        }
        made = true;
    }
    return made;
}

// ---- life cycle -----------------------------------------------------------------------------

void CompositeCollider2D::GatherMembers()
{
    struct Walker
    {
        static void Visit(CompositeCollider2D& self, Transform& t, bool root)
        {
            GameObject* go = t.GetGameObjectPtr();
            if (go == nullptr || !go->IsActive())
                return;
            if (!root && go->QueryComponent<CompositeCollider2D>() != nullptr)
                return;
            for (int i = 0; i < go->GetComponentCount(); ++i)
            {
                Component* c = go->GetComponentPtrAtIndex(i);
                if (c == nullptr || !c->IsDerivedFrom(&TypeStorage::Collider2D) || c == &self)
                    continue;
                Collider2D* collider = static_cast<Collider2D*>(c);
                if (collider->GetTypeRecord() == &TypeStorage::CompositeCollider2D)
                    continue;
                if (collider->GetEnabled() && collider->GetCompositeUsage() != 0 && collider->GetUsedByComposite())
                    self.EntryFor(*collider);
            }
            for (Transform* child : t.GetChildren())
                Visit(self, *child, false);
        }
    };
    Walker::Visit(*this, GetGameObject().GetTransform(), true);
}

void CompositeCollider2D::Broadcast(bool added)
{
    const bool suspended = m_SuspendRebuild;
    m_SuspendRebuild = true;
    MessageData data;
    data.type = &TypeStorage::CompositeCollider2D;
    data.pointer = this;
    BroadcastToHierarchy(GetGameObject().GetTransform(),
                         added ? Messages::kOnCompositeColliderAdded : Messages::kOnCompositeColliderRemoved, data);
    m_SuspendRebuild = suspended;
}

void CompositeCollider2D::PostLoad(int mode)
{
    if (IsGameObjectActiveForShapes())
    {
        if ((mode & 4) != 0)
            GatherMembers();
        if (mode == 0 || (mode & 4) != 0)
            Broadcast(true);
        if (mode == 0 || (mode & 16) != 0)
            m_Dirty = true;
    }
    // The members' stored paths stand for loaded data: fixtures come from them.
    Collider2D::PostLoad(mode);
}

void CompositeCollider2D::Deactivate(int mode)
{
    if (mode != kWillDestroyGameObjectDeactivate && GetGameObjectPtr() != nullptr)
        Broadcast(false);
    m_ColliderPaths.clear();
    m_UnitedCount = 0;
    Collider2D::Deactivate(mode);
}

void RegisterCompositeCollider2DClass()
{
    ClassImplementation implementation;
    implementation.factory = physics2dtransfer::Produce<CompositeCollider2D>;
    implementation.size = int32_t(sizeof(CompositeCollider2D));
    SetClassImplementation(TypeStorage::CompositeCollider2D, implementation);
}
