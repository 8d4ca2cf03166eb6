#include "engine/physics2d/Colliders2D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Physics2DHooks.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"
#include "platform/tess/tesselator.h"

namespace
{
const float kEdgeWeldSquared = 5.0249997e-5f;
const float kBoxWeldSquared = 6.25e-6f;

Physics2DRendererHooks s_Physics2DRendererHooks;

Vector2f MapPoint(const Matrix4x4f& m, const Vector2f& p)
{
    return Vector2f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3),
                    m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3));
}

float DistanceSquared2D(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float Cross2D(const Vector2f& a, const Vector2f& b)
{
    return a.x * b.y - a.y * b.x;
}

bool FinitePoint(const Vector2f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Shapes reach the library only within 1e6 units of the body's origin (the bound of polygon
// paths), so outside data cannot drive its bounds and mass sums into overflow.
bool WithinWorldBound(const Vector2f& p)
{
    return FinitePoint(p) && std::fabs(p.x) <= 1e6f && std::fabs(p.y) <= 1e6f;
}

void ZeroNonFinite(dynamic_array<Vector2f>& points)
{
    for (Vector2f& p : points)
        if (!FinitePoint(p))
            p = Vector2f(0.0f, 0.0f);
}

// Validation of a size: non-finite gives (1, 1), otherwise at least 1e-4 per component.
Vector2f CheckedSize(const Vector2f& size)
{
    if (!FinitePoint(size))
        return Vector2f(1.0f, 1.0f);
    return Vector2f(size.x <= 1e-4f ? 1e-4f : size.x, size.y <= 1e-4f ? 1e-4f : size.y);
}

float CheckedEdgeRadius(float radius)
{
    if (!(radius >= 0.0f) || !std::isfinite(radius))
        return 0.0f;
    return radius > 1e6f ? 1e6f : radius;
}

float ClampRadius(float radius)
{
    if (!(radius >= 1e-4f))
        return 1e-4f;
    return radius > 1e6f ? 1e6f : radius;
}

// The renderer bounds of the object (the hooks answer "no renderer" without the module).
bool RendererBounds(GameObject& go, Vector3f& center, Vector3f& extents)
{
    const Physics2DRendererHooks& hooks = s_Physics2DRendererHooks;
    return hooks.getRendererLocalBounds != nullptr && hooks.getRendererLocalBounds(go, center, extents);
}

b2PolygonShape* NewPolygon(const Vector2f* points, int count, float radius)
{
    b2Vec2 vertices[b2_maxPolygonVertices];
    for (int i = 0; i < count; ++i)
        vertices[i].Set(points[i].x, points[i].y);
    b2PolygonShape* shape = QUARN_NEW(b2PolygonShape, kMemPhysics2D)();
    shape->Set(vertices, count);
    shape->m_radius = radius;
    return shape;
}

// Joins triangles that share an edge while the result stays convex and has at most 8 corners.
struct ConvexPiece
{
    int count = 0;
    int index[8] = {}; // the corners past `count` are copied with the piece, never read
};

float PieceCross(const float* v, int a, int b, int c)
{
    const float abx = v[b * 2] - v[a * 2], aby = v[b * 2 + 1] - v[a * 2 + 1];
    const float bcx = v[c * 2] - v[b * 2], bcy = v[c * 2 + 1] - v[b * 2 + 1];
    return abx * bcy - aby * bcx;
}

bool TryMergePieces(const float* v, const ConvexPiece& p, const ConvexPiece& q, ConvexPiece& out)
{
    for (int i = 0; i < p.count; ++i)
    {
        const int a = p.index[i], b = p.index[(i + 1) % p.count];
        for (int j = 0; j < q.count; ++j)
        {
            if (q.index[j] != b || q.index[(j + 1) % q.count] != a)
                continue;
            if (p.count + q.count - 2 > 8)
                return false;
            // p from b around to a, then q's corners between a and b.
            ConvexPiece merged;
            for (int k = 0; k < p.count; ++k)
                merged.index[merged.count++] = p.index[(i + 1 + k) % p.count];
            for (int k = 2; k < q.count; ++k)
                merged.index[merged.count++] = q.index[(j + k) % q.count];
            for (int k = 0; k < merged.count; ++k)
                if (PieceCross(v, merged.index[k], merged.index[(k + 1) % merged.count],
                               merged.index[(k + 2) % merged.count]) < 0.0f)
                    return false;
            out = merged;
            return true;
        }
    }
    return false;
}
} // namespace

void SetPhysics2DRendererHooks(const Physics2DRendererHooks& hooks)
{
    s_Physics2DRendererHooks = hooks;
}

const Physics2DRendererHooks& GetPhysics2DRendererHooks()
{
    return s_Physics2DRendererHooks;
}

namespace
{
// The sprite border, stored as the four floats of a "Vector4f".
struct BorderField2D
{
    Vector4f* v;
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->x, "x");
        transfer.Transfer(v->y, "y");
        transfer.Transfer(v->z, "z");
        transfer.Transfer(v->w, "w");
    }
};
} // namespace

template <class TransferFunction>
void SpriteTilingProperty::Transfer(TransferFunction& transfer)
{
    physics2dtransfer::Vector2Field pivotField{&pivot}, oldField{&oldSize}, newField{&newSize};
    BorderField2D borderField{&border};
    transfer.Transfer(borderField, "border");
    transfer.Transfer(pivotField, "pivot");
    transfer.Transfer(oldField, "oldSize");
    transfer.Transfer(newField, "newSize");
    transfer.Transfer(adaptiveTilingThreshold, "adaptiveTilingThreshold");
    transfer.Transfer(drawMode, "drawMode");
    transfer.Transfer(adaptiveTiling, "adaptiveTiling");
    transfer.Align();
}

template <class TransferFunction>
void ColliderTilingExtension::TransferTiling(TransferFunction& transfer)
{
    transfer.Transfer(m_SpriteTilingProperty, "m_SpriteTilingProperty", 0x800011u);
    transfer.Transfer(m_AutoTiling, "m_AutoTiling", 0x800000u);
    transfer.Align();
}

bool ColliderTilingExtension::StoreTilingProperty(const SpriteTilingProperty* property)
{
    if (property == nullptr)
    {
        if (m_SpriteTilingProperty.drawMode == 0)
            return false;
        m_SpriteTilingProperty.drawMode = 0;
        return true;
    }
    if (m_SpriteTilingProperty.Equals(*property))
        return false;
    m_SpriteTilingProperty = *property;
    return true;
}

bool ColliderTilingExtension::CopyFromRenderer(Collider2D& collider)
{
    const Physics2DRendererHooks& hooks = GetPhysics2DRendererHooks();
    if (collider.GetGameObjectPtr() == nullptr || hooks.getSpriteTilingProperty == nullptr)
        return false;
    SpriteTilingProperty property;
    if (!hooks.getSpriteTilingProperty(collider.GetGameObject(), property))
        return false;
    return StoreTilingProperty(&property);
}

namespace
{
void Collider2DTilingChangedMessage(void* receiver, int, MessageData& data)
{
    Object* object = static_cast<Object*>(receiver);
    const SpriteTilingProperty* property = data.GetPointer<SpriteTilingProperty>();
    if (object->GetTypeRecord() == &TypeStorage::BoxCollider2D)
        static_cast<BoxCollider2D*>(object)->SetTilingProperty(property);
    else if (object->GetTypeRecord() == &TypeStorage::PolygonCollider2D)
        static_cast<PolygonCollider2D*>(object)->SetTilingProperty(property);
}

// The tiled outline of polygon paths, or of a box, from the sprite module.
bool TiledOutline(const SpriteTilingProperty& tiling, const Polygon2DPathList* paths, const Vector4f& box,
                  Polygon2DPathList& out)
{
    const Physics2DRendererHooks& hooks = GetPhysics2DRendererHooks();
    if (paths != nullptr && hooks.generateTiledColliderOutlines != nullptr)
        hooks.generateTiledColliderOutlines(tiling, 3, *paths, out, 0.0025f);
    else if (paths == nullptr && hooks.generateTiledColliderBox != nullptr)
        hooks.generateTiledColliderBox(tiling, box, out, 0.0025f);
    else
        return false;
    return true;
}

} // namespace

template <class TransferFunction>
void Collider2D::TransferColliderFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    physics2dtransfer::Material2DReference material{&m_Material};
    physics2dtransfer::Vector2Field offset{&m_Offset};
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        transfer.Transfer(material, "m_Material");
    else
    {
        transfer.Transfer(m_Density, "m_Density");
        transfer.Transfer(material, "m_Material");
        transfer.Transfer(m_IsTrigger, "m_IsTrigger");
        transfer.Transfer(m_UsedByEffector, "m_UsedByEffector");
        transfer.Transfer(m_UsedByComposite, "m_UsedByComposite", 0x800000u);
        transfer.Align();
        transfer.Transfer(offset, "m_Offset", 0x200000u);
    }
}

#define QUARN_COLLIDER2D_TRANSFERS(CLASS)                                                                              \
    void CLASS::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }                                  \
    void CLASS::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }                                   \
    void CLASS::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }                                    \
    void CLASS::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }                                \
    void CLASS::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }                            \
    void CLASS::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }                                 \
    const Type* CLASS::GetTypeRecord() const { return &TypeStorage::CLASS; }                                           \
    const Type* CLASS::GetTypeStatic() { return &TypeStorage::CLASS; }

QUARN_COLLIDER2D_TRANSFERS(BoxCollider2D)
QUARN_COLLIDER2D_TRANSFERS(CircleCollider2D)
QUARN_COLLIDER2D_TRANSFERS(CapsuleCollider2D)
QUARN_COLLIDER2D_TRANSFERS(EdgeCollider2D)
QUARN_COLLIDER2D_TRANSFERS(PolygonCollider2D)
#undef QUARN_COLLIDER2D_TRANSFERS

// ---- polygon check and decomposition ------------------------------------------------------

bool CheckPolygon2D(const Vector2f* points, int count, float weldSquared)
{
    if (count < 3 || count > 8)
        return false;
    // The library welds at least this close itself, and builds its hull from what is left.
    weldSquared = std::max(weldSquared, kBoxWeldSquared);
    Vector2f unique[8];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        bool welded = false;
        for (int j = 0; j < n && !welded; ++j)
            welded = DistanceSquared2D(points[i], unique[j]) < weldSquared;
        if (!welded)
            unique[n++] = points[i];
    }
    if (n < 3)
        return false;
    int start = 0;
    for (int i = 1; i < n; ++i)
        if (unique[i].x > unique[start].x || (unique[i].x == unique[start].x && unique[i].y < unique[start].y))
            start = i;
    int hull[8];
    int m = 0;
    int h = start;
    for (;;)
    {
        if (m >= 8)
            return false;
        hull[m++] = h;
        int e = 0;
        for (int j = 1; j < n; ++j)
        {
            if (e == h)
            {
                e = j;
                continue;
            }
            const Vector2f r(unique[e].x - unique[h].x, unique[e].y - unique[h].y);
            const Vector2f v(unique[j].x - unique[h].x, unique[j].y - unique[h].y);
            const float c = Cross2D(r, v);
            if (c < 0.0f || (c == 0.0f && v.x * v.x + v.y * v.y > r.x * r.x + r.y * r.y))
                e = j;
        }
        h = e;
        if (e == start)
            break;
    }
    if (m < 3)
        return false;
    // The area in the library's own order of float operations: fanned from the first hull corner,
    // the one it measures from. Measured from another point, a long thin triangle far from the
    // origin (corners near y = 11435, 13540 and 879610, 0.5 apart in x) passed here with a
    // positive area while the library found none and stopped the process.
    const Vector2f& s = unique[hull[0]];
    float area = 0.0f;
    for (int i = 0; i < m; ++i)
    {
        const Vector2f& a = unique[hull[i]];
        const Vector2f& b = unique[hull[(i + 1) % m]];
        if (DistanceSquared2D(a, b) <= 1.4210855e-14f)
            return false;
        const Vector2f e1(a.x - s.x, a.y - s.y);
        const Vector2f e2(b.x - s.x, b.y - s.y);
        area += 0.5f * (e1.x * e2.y - e1.y * e2.x);
    }
    return std::isfinite(area) && area > 1.1920929e-7f;
}

bool DecomposePolygonPaths(const Polygon2DPathList& paths, const Matrix4x4f& matrix, const Vector2f& offset,
                           float tolerance, float radius, dynamic_array<b2Shape*>& shapes)
{
    const float t2 = tolerance * tolerance;
    TESStesselator* tess = tessNewTess(nullptr);
    if (tess == nullptr)
        return false;
    int contours = 0;
    dynamic_array<Vector2f> prepared(kMemTempAlloc);
    for (const Polygon2DPath& path : paths)
    {
        if (path.size() < 3)
            continue;
        prepared.clear();
        bool dropped = false;
        for (const Vector2f& point : path)
        {
            const Vector2f local(point.x + offset.x, point.y + offset.y);
            Vector2f p = MapPoint(matrix, local);
            const float z = matrix.Get(2, 0) * local.x + matrix.Get(2, 1) * local.y + matrix.Get(2, 3);
            if (!FinitePoint(p) || !std::isfinite(z) || p.x * p.x + p.y * p.y + z * z > 1e12f)
            {
                dropped = true;
                break;
            }
            if (std::fabs(p.x) < 1.1920929e-6f)
                p.x = 0.0f;
            if (std::fabs(p.y) < 1.1920929e-6f)
                p.y = 0.0f;
            if (!prepared.empty() && DistanceSquared2D(p, prepared.back()) <= t2)
                continue;
            prepared.push_back(p);
        }
        if (dropped || prepared.size() < 3)
            continue;
        tessAddContour(tess, 2, prepared.data(), int(sizeof(Vector2f)), int(prepared.size()));
        ++contours;
    }
    if (contours == 0 || !tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 3, 2, nullptr))
    {
        tessDeleteTess(tess);
        return false;
    }
    // The adapter gives triangles; neighbouring ones are joined into convex pieces of at most
    // 8 corners, as a tessellator that emits polygons would.
    const float* vertices = tessGetVertices(tess);
    const TESSindex* elements = tessGetElements(tess);
    const int elementCount = tessGetElementCount(tess);
    dynamic_array<ConvexPiece> pieces(kMemTempAlloc);
    for (int e = 0; e < elementCount; ++e)
    {
        ConvexPiece piece;
        for (int k = 0; k < 3; ++k)
            if (elements[e * 3 + k] != TESS_UNDEF)
                piece.index[piece.count++] = elements[e * 3 + k];
        if (piece.count != 3)
            continue;
        if (PieceCross(vertices, piece.index[0], piece.index[1], piece.index[2]) < 0.0f)
            std::swap(piece.index[1], piece.index[2]);
        pieces.push_back(piece);
    }
    // Each piece takes in what it can, then the next: a piece grows at most to 8 corners, so
    // the later pieces are scanned a bounded number of times for it (a restart of the whole
    // scan after every merge made large outlines cubic).
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t j = i + 1; j < pieces.size();)
        {
            ConvexPiece joined;
            if (TryMergePieces(vertices, pieces[i], pieces[j], joined))
            {
                pieces[i] = joined;
                pieces[j] = pieces.back();
                pieces.pop_back();
                j = i + 1; // the grown piece may now meet pieces it was scanned against
            }
            else
                ++j;
        }
    const size_t before = shapes.size();
    for (const ConvexPiece& piece : pieces)
    {
        Vector2f kept[8];
        int n = 0;
        for (int k = 0; k < piece.count; ++k)
        {
            const Vector2f p(vertices[piece.index[k] * 2], vertices[piece.index[k] * 2 + 1]);
            if (n > 0 && DistanceSquared2D(p, kept[n - 1]) <= t2)
                continue;
            kept[n++] = p;
        }
        if (n >= 3 && CheckPolygon2D(kept, n, t2))
            shapes.push_back(NewPolygon(kept, n, radius));
    }
    tessDeleteTess(tess);
    return shapes.size() > before;
}

// ---- box ----------------------------------------------------------------------------------

BoxCollider2D::BoxCollider2D(MemLabelId label) : Collider2D(label), m_Size(1.0f, 1.0f), m_EdgeRadius(0.0f) {}

void BoxCollider2D::Reset()
{
    Collider2D::Reset();
    m_Tiling.Reset();
    m_Size = Vector2f(1.0f, 1.0f);
    m_EdgeRadius = 0.0f;
}

void BoxCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Size = CheckedSize(m_Size);
    m_EdgeRadius = CheckedEdgeRadius(m_EdgeRadius);
}

template <class TransferFunction>
void BoxCollider2D::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        m_Tiling.TransferTiling(transfer);
        physics2dtransfer::Vector2Field size{&m_Size};
        transfer.Transfer(size, "m_Size", 0x200000u);
        transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
        if (transfer.IsReading() && transfer.IsVersionAtMost(1))
        {
            // Version 1 kept the offset as "m_Center".
            physics2dtransfer::Vector2Field center{&m_Offset};
            transfer.Transfer(center, "m_Center");
            if (!FinitePoint(m_Offset))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
    }
}

void BoxCollider2D::SetSize(const Vector2f& size)
{
    if (DistanceSquared2D(size, m_Size) <= 9.9999994e-11f)
        return;
    m_Size = Vector2f(size.x <= 1e-4f ? 1e-4f : size.x, size.y <= 1e-4f ? 1e-4f : size.y);
    if (!FinitePoint(m_Size))
        m_Size = Vector2f(1.0f, 1.0f);
    RecreateFixtures(nullptr);
}

void BoxCollider2D::SetEdgeRadius(float radius)
{
    m_EdgeRadius = CheckedEdgeRadius(radius);
    RecreateFixtures(nullptr);
}

void BoxCollider2D::SmartReset()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    m_Tiling.CopyFromRenderer(*this);
    Vector3f center, extents;
    bool found = false;
    const Physics2DRendererHooks& hooks = s_Physics2DRendererHooks;
    bool hasSpriteRenderer = false;
    if (hooks.getSpriteRendererBounds != nullptr)
        found = hooks.getSpriteRendererBounds(GetGameObject(), hasSpriteRenderer, center, extents);
    if (hasSpriteRenderer && !found)
    {
        // A sprite renderer without a sprite gives zero bounds.
        center = extents = Vector3f(0.0f, 0.0f, 0.0f);
        found = true;
    }
    if (!hasSpriteRenderer)
        found = RendererBounds(GetGameObject(), center, extents);
    if (!found)
        return;
    m_Size = Vector2f(2.0f * extents.x, 2.0f * extents.y);
    m_Offset = Vector2f(center.x, center.y);
}

bool BoxCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes())
        return false;
    const float hw = m_Size.x * 0.5f, hh = m_Size.y * 0.5f;
    Polygon2DPathList tiled(kMemPhysics2D); // filled by a job: not the thread's temporary memory
    if (m_Tiling.TilingApplies() &&
        TiledOutline(m_Tiling.m_SpriteTilingProperty, nullptr,
                     Vector4f(m_Offset.x - hw, m_Offset.y - hh, m_Offset.x + hw, m_Offset.y + hh), tiled))
    {
        // Every path of the tiled outline is a quadrilateral.
        for (const Polygon2DPath& path : tiled)
        {
            if (path.size() != 4)
                continue;
            Vector2f quad[4];
            bool within = true;
            for (int i = 0; i < 4; ++i)
            {
                quad[i] = MapPoint(m, path[size_t(i)]);
                within = within && WithinWorldBound(quad[i]);
            }
            if (within && CheckPolygon2D(quad, 4, kBoxWeldSquared))
                shapes.push_back(NewPolygon(quad, 4, m_EdgeRadius + PolygonRadius()));
        }
        return !shapes.empty();
    }
    const Vector2f corners[4] = {
        MapPoint(m, Vector2f(m_Offset.x - hw, m_Offset.y - hh)), MapPoint(m, Vector2f(m_Offset.x + hw, m_Offset.y - hh)),
        MapPoint(m, Vector2f(m_Offset.x + hw, m_Offset.y + hh)), MapPoint(m, Vector2f(m_Offset.x - hw, m_Offset.y + hh))};
    for (const Vector2f& corner : corners)
        if (!WithinWorldBound(corner))
            return false;
    if (!CheckPolygon2D(corners, 4, kBoxWeldSquared))
        return false;
    shapes.push_back(NewPolygon(corners, 4, m_EdgeRadius + PolygonRadius()));
    return true;
}

void BoxCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    bool any = false;
    Vector2f low(0.0f, 0.0f), high(0.0f, 0.0f);
    for (const Polygon2DPath& path : polygon.GetPaths())
        for (const Vector2f& p : path)
        {
            if (!any)
                low = high = p;
            low = Vector2f(std::min(low.x, p.x), std::min(low.y, p.y));
            high = Vector2f(std::max(high.x, p.x), std::max(high.y, p.y));
            any = true;
        }
    if (!any)
        return;
    SetOffset(Vector2f((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f));
    SetSize(Vector2f(high.x - low.x, high.y - low.y));
}

// ---- circle -------------------------------------------------------------------------------

CircleCollider2D::CircleCollider2D(MemLabelId label) : Collider2D(label), m_Radius(0.5f) {}

void CircleCollider2D::Reset()
{
    Collider2D::Reset();
    m_Radius = 0.5f;
}

void CircleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Radius = ClampRadius(m_Radius);
}

template <class TransferFunction>
void CircleCollider2D::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Radius, "m_Radius");
        if (transfer.IsReading() && transfer.IsVersionAtMost(1))
        {
            physics2dtransfer::Vector2Field center{&m_Offset};
            transfer.Transfer(center, "m_Center");
            if (!FinitePoint(m_Offset))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
    }
}

void CircleCollider2D::SetRadius(float radius)
{
    m_Radius = ClampRadius(radius);
    RecreateFixtures(nullptr);
}

void CircleCollider2D::SmartReset()
{
    Vector3f center, extents;
    if (GetGameObjectPtr() == nullptr || !RendererBounds(GetGameObject(), center, extents))
        return;
    m_Radius = ClampRadius(std::max(extents.x, extents.y));
    m_Offset = Vector2f(center.x, center.y);
}

bool CircleCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes())
        return false;
    const Vector3f scale = GetGameObject().GetTransform().GetWorldScale();
    const Vector2f centre = MapPoint(m, m_Offset);
    if (!WithinWorldBound(centre))
        return false;
    b2CircleShape* shape = QUARN_NEW(b2CircleShape, kMemPhysics2D)();
    shape->m_p.Set(centre.x, centre.y);
    shape->m_radius = ClampRadius(m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.y)));
    shapes.push_back(shape);
    return true;
}

// ---- capsule ------------------------------------------------------------------------------

CapsuleCollider2D::CapsuleCollider2D(MemLabelId label) : Collider2D(label), m_Size(0.5f, 1.0f), m_Direction(0) {}

void CapsuleCollider2D::Reset()
{
    Collider2D::Reset();
    m_Size = Vector2f(0.5f, 1.0f);
    m_Direction = 0;
}

void CapsuleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Size = CheckedSize(m_Size);
    if (m_Direction < 0 || m_Direction > 1)
        m_Direction = 0;
}

template <class TransferFunction>
void CapsuleCollider2D::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        physics2dtransfer::Vector2Field size{&m_Size};
        transfer.Transfer(size, "m_Size");
        transfer.Transfer(m_Direction, "m_Direction");
    }
}

void CapsuleCollider2D::SetSize(const Vector2f& size)
{
    m_Size = CheckedSize(size);
    RecreateFixtures(nullptr);
}

void CapsuleCollider2D::SetDirection(int direction)
{
    m_Direction = direction < 0 || direction > 1 ? 0 : direction;
    RecreateFixtures(nullptr);
}

void CapsuleCollider2D::SmartReset()
{
    Vector3f center, extents;
    if (GetGameObjectPtr() == nullptr || !RendererBounds(GetGameObject(), center, extents))
        return;
    m_Size = Vector2f(2.0f * extents.x, 2.0f * extents.y);
    m_Offset = Vector2f(center.x, center.y);
}

bool CapsuleCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes())
        return false;
    const float w = m_Size.x, h = m_Size.y, ox = m_Offset.x, oy = m_Offset.y;
    const Vector2f L = MapPoint(m, Vector2f(ox - w / 2.0f, oy)), R = MapPoint(m, Vector2f(ox + w / 2.0f, oy));
    const Vector2f B = MapPoint(m, Vector2f(ox, oy - h / 2.0f)), T = MapPoint(m, Vector2f(ox, oy + h / 2.0f));
    float P = std::sqrt(DistanceSquared2D(R, L));
    float Q = std::sqrt(DistanceSquared2D(T, B));
    Vector2f u(R.x - L.x, R.y - L.y), v(T.x - B.x, T.y - B.y);
    if (P < 1.1920929e-7f)
        P = 0.0f;
    else
        u *= 1.0f / P;
    if (Q < 1.1920929e-7f)
        Q = 0.0f;
    else
        v *= 1.0f / Q;
    Vector2f a, b;
    float rho;
    if (m_Direction == 0)
    {
        rho = P / 2.0f;
        if (rho * rho < 6.25e-6f)
            return false;
        const float d = Q > P ? P / 2.0f : (Q - 1e-4f) / 2.0f;
        a = Vector2f(B.x + v.x * d, B.y + v.y * d);
        b = Vector2f(T.x - v.x * d, T.y - v.y * d);
    }
    else
    {
        rho = Q / 2.0f;
        if (rho * rho < 6.25e-6f)
            return false;
        const float d = P > Q ? Q / 2.0f : (P - 1e-4f) / 2.0f;
        a = Vector2f(L.x + u.x * d, L.y + u.y * d);
        b = Vector2f(R.x - u.x * d, R.y - u.y * d);
    }
    if (!WithinWorldBound(a) || !WithinWorldBound(b) || !std::isfinite(rho) || rho > 1e6f)
        return false;
    b2PolygonShape* shape = QUARN_NEW(b2PolygonShape, kMemPhysics2D)();
    capsule2d::SetCapsule(*shape, b2Vec2(a.x, a.y), b2Vec2(b.x, b.y), rho);
    shapes.push_back(shape);
    return true;
}

// ---- edge ---------------------------------------------------------------------------------

EdgeCollider2D::EdgeCollider2D(MemLabelId label) : Collider2D(label), m_EdgeRadius(0.0f), m_Points(kMemPhysics2D) {}

void EdgeCollider2D::Reset()
{
    Collider2D::Reset();
    m_EdgeRadius = 0.0f;
    m_Points.clear();
    m_Points.push_back(Vector2f(-0.5f, 0.0f));
    m_Points.push_back(Vector2f(0.5f, 0.0f));
}

void EdgeCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_EdgeRadius = CheckedEdgeRadius(m_EdgeRadius);
    ZeroNonFinite(m_Points);
}

template <class TransferFunction>
void EdgeCollider2D::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
        dynamic_array<physics2dtransfer::StoredPoint2D> stored(kMemTempAlloc);
        if (!transfer.IsReading())
            physics2dtransfer::ToStored(m_Points, stored);
        transfer.Transfer(stored, "m_Points");
        if (transfer.IsReading())
            physics2dtransfer::FromStored(stored, m_Points);
    }
}

bool EdgeCollider2D::SetPoints(const Vector2f* points, size_t count)
{
    if (points == nullptr || count < 2)
        return false;
    m_Points.assign(points, points + count);
    ZeroNonFinite(m_Points);
    RecreateFixtures(nullptr);
    return true;
}

void EdgeCollider2D::SetEdgeRadius(float radius)
{
    m_EdgeRadius = CheckedEdgeRadius(radius);
    RecreateFixtures(nullptr);
}

void EdgeCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    if (polygon.GetPathCount() == 0)
    {
        SetPoints(nullptr, 0);
        return;
    }
    const Polygon2DPath& path = polygon.GetPath(0);
    SetPoints(path.data(), path.size());
}

void EdgeCollider2D::SmartReset()
{
    Vector3f center, extents;
    if (GetGameObjectPtr() == nullptr || !RendererBounds(GetGameObject(), center, extents))
        return;
    if (extents.x < 5.0249997e-5f)
    {
        m_Points.clear();
        m_Points.push_back(Vector2f(-0.5f, 0.0f));
        m_Points.push_back(Vector2f(0.5f, 0.0f));
        return;
    }
    const Vector2f ends[2] = {Vector2f(center.x - extents.x, center.y), Vector2f(center.x + extents.x, center.y)};
    SetPoints(ends, 2);
}

bool EdgeCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes() || m_Points.size() < 2)
        return false;
    dynamic_array<Vector2f> kept(kMemTempAlloc);
    kept.reserve(m_Points.size());
    for (const Vector2f& point : m_Points)
    {
        const Vector2f p = MapPoint(m, Vector2f(point.x + m_Offset.x, point.y + m_Offset.y));
        if (!WithinWorldBound(p))
            return false;
        if (!kept.empty() && DistanceSquared2D(p, kept.back()) <= kEdgeWeldSquared)
            continue;
        kept.push_back(p);
    }
    if (kept.size() < 2)
        return false;
    // The library's chains are one-sided: each segment becomes a two-sided edge of its own.
    const float radius = m_EdgeRadius + PolygonRadius();
    for (size_t i = 0; i + 1 < kept.size(); ++i)
    {
        b2EdgeShape* edge = QUARN_NEW(b2EdgeShape, kMemPhysics2D)();
        edge->SetTwoSided(b2Vec2(kept[i].x, kept[i].y), b2Vec2(kept[i + 1].x, kept[i + 1].y));
        edge->m_radius = radius;
        shapes.push_back(edge);
    }
    return true;
}

// ---- polygon ------------------------------------------------------------------------------

PolygonCollider2D::PolygonCollider2D(MemLabelId label) : Collider2D(label), m_Points(kMemPhysics2D) {}

void PolygonCollider2D::InitializeClass()
{
    // Box and polygon colliders follow their sprite renderer's tiling values.
    MessageHandler& handler = GetMessageHandler();
    for (const Type* type : {TypeOf<BoxCollider2D>(), TypeOf<PolygonCollider2D>()})
        handler.RegisterMessageCallback(type, Messages::kOnSpriteTilingPropertyChange, Collider2DTilingChangedMessage,
                                        Messages::kOnSpriteTilingPropertyChange.parameterType);
    if (!GetFieldRenames().Contains("PolygonCollider2D", "m_Poly", "m_Points"))
        RegisterFieldRename("PolygonCollider2D", "m_Poly", "m_Points");
}

void PolygonCollider2D::Reset()
{
    Collider2D::Reset();
    m_Tiling.Reset();
    m_Points.SetPathCount(0);
}

void PolygonCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Points.ZeroNonFinitePoints();
}

template <class TransferFunction>
void PolygonCollider2D::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        m_Tiling.TransferTiling(transfer);
        physics2dtransfer::TransferPolygon2D(transfer, m_Points, "m_Points");
    }
}

void PolygonCollider2D::SetPaths(const Polygon2DPathList& paths)
{
    m_Points.SetPathCount(int(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
        m_Points.SetPath(int(i), paths[i]);
    m_Points.ZeroNonFinitePoints();
    RecreateFixtures(nullptr);
}

void PolygonCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    if (polygon.GetPathCount() == 0)
        return;
    if (m_Points.GetPathCount() == 0)
        m_Points.SetPathCount(1);
    m_Points.SetPath(0, polygon.GetPath(0));
    m_Points.ZeroNonFinitePoints();
    RecreateFixtures(nullptr);
}

void PolygonCollider2D::SmartReset()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    const Physics2DRendererHooks& hooks = s_Physics2DRendererHooks;
    Polygon2DPathList outline(kMemTempAlloc);
    if (hooks.getSpritePhysicsOutline != nullptr && hooks.getSpritePhysicsOutline(GetGameObject(), outline) &&
        !outline.empty())
    {
        m_Points.SetPathCount(int(outline.size()));
        for (size_t i = 0; i < outline.size(); ++i)
            m_Points.SetPath(int(i), outline[i]);
        m_Tiling.CopyFromRenderer(*this);
        return;
    }
    Vector3f center(0.0f, 0.0f, 0.0f), extents(0.0f, 0.0f, 0.0f);
    float s = 1.0f;
    if (RendererBounds(GetGameObject(), center, extents))
    {
        s = std::max(extents.x, extents.y);
        if (!(s > 0.0f))
            s = 1.0f;
    }
    else
        center = Vector3f(0.0f, 0.0f, 0.0f);
    Polygon2DPath pentagon(kMemTempAlloc);
    for (int k = 0; k < 5; ++k)
    {
        const float a = 2.0f * 3.14159265f * float(k) / 5.0f;
        pentagon.push_back(Vector2f(center.x - s * std::sin(a), center.y + s * std::cos(a)));
    }
    m_Points.SetPathCount(1);
    m_Points.SetPath(0, pentagon);
}

bool PolygonCollider2D::GenerateCompositePaths(CompositeIntPaths2D& paths, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes() || m_Points.GetPathCount() < 1 || m_Points.GetPath(0).size() < 3)
        return false;
    Polygon2DPathList tiled(kMemPhysics2D); // filled by a job: not the thread's temporary memory
    if (m_Tiling.TilingApplies() && TiledOutline(m_Tiling.m_SpriteTilingProperty, &m_Points.GetPaths(), Vector4f(), tiled))
    {
        CompositeIntPaths2D converted(kMemTempAlloc);
        CompositeCollider2D::ConvertPaths(tiled, m, m_Offset, converted);
        return CompositeCollider2D::UnitePaths(converted, paths);
    }
    CompositeCollider2D::ConvertPaths(m_Points.GetPaths(), m, m_Offset, paths);
    return !paths.empty();
}

bool PolygonCollider2D::TiledPaths(Polygon2DPathList& out) const
{
    Polygon2DPathList tiled(kMemPhysics2D); // filled by a job: not the thread's temporary memory
    if (!TiledOutline(m_Tiling.m_SpriteTilingProperty, &m_Points.GetPaths(), Vector4f(), tiled))
    {
        out = m_Points.GetPaths();
        return true;
    }
    // The tiles' pieces are united into one outline before decomposition.
    Matrix4x4f identity;
    identity.SetIdentity();
    CompositeIntPaths2D converted(kMemTempAlloc), united(kMemTempAlloc);
    CompositeCollider2D::ConvertPaths(tiled, identity, Vector2f(0.0f, 0.0f), converted);
    if (!CompositeCollider2D::UnitePaths(converted, united))
        return false;
    CompositeCollider2D::ConvertBack(united, 1e-7f, out);
    return true;
}

bool PolygonCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (!IsGameObjectActiveForShapes() || m_Points.GetPathCount() < 1 || m_Points.GetPath(0).size() < 3)
        return false;
    if (!m_Tiling.TilingApplies())
        return DecomposePolygonPaths(m_Points.GetPaths(), m, m_Offset, 0.0025f, PolygonRadius(), shapes);
    Polygon2DPathList paths(kMemTempAlloc);
    if (!TiledPaths(paths))
        return false;
    return DecomposePolygonPaths(paths, m, m_Offset, 0.0025f, PolygonRadius(), shapes);
}

bool BoxCollider2D::SetTilingProperty(const SpriteTilingProperty* property)
{
    if (!m_Tiling.StoreTilingProperty(property))
        return false;
    RefreshTiling();
    return true;
}

void BoxCollider2D::SetAutoTiling(bool autoTiling)
{
    if (autoTiling == m_Tiling.m_AutoTiling)
        return;
    m_Tiling.m_AutoTiling = autoTiling;
    RecreateFixtures(nullptr);
}

bool PolygonCollider2D::SetTilingProperty(const SpriteTilingProperty* property)
{
    if (!m_Tiling.StoreTilingProperty(property))
        return false;
    RefreshTiling();
    return true;
}

void PolygonCollider2D::SetAutoTiling(bool autoTiling)
{
    if (autoTiling == m_Tiling.m_AutoTiling)
        return;
    m_Tiling.m_AutoTiling = autoTiling;
    RecreateFixtures(nullptr);
}

Vector2f MapBodyPoint2D(const Matrix4x4f& m, const Vector2f& p)
{
    return MapPoint(m, p);
}

// ---- registration -------------------------------------------------------------------------

void RegisterCollider2DClasses()
{
    struct Entry
    {
        Type* type;
        ObjectFactory factory;
        int32_t size;
    };
    ClassImplementation base;
    base.initializeClass = &Collider2D::InitializeClass;
    base.cleanupClass = &Collider2D::CleanupClass;
    SetClassImplementation(TypeStorage::Collider2D, base);
    const Entry entries[] = {
        {&TypeStorage::BoxCollider2D, physics2dtransfer::Produce<BoxCollider2D>, int32_t(sizeof(BoxCollider2D))},
        {&TypeStorage::CircleCollider2D, physics2dtransfer::Produce<CircleCollider2D>, int32_t(sizeof(CircleCollider2D))},
        {&TypeStorage::CapsuleCollider2D, physics2dtransfer::Produce<CapsuleCollider2D>, int32_t(sizeof(CapsuleCollider2D))},
        {&TypeStorage::EdgeCollider2D, physics2dtransfer::Produce<EdgeCollider2D>, int32_t(sizeof(EdgeCollider2D))},
        {&TypeStorage::PolygonCollider2D, physics2dtransfer::Produce<PolygonCollider2D>, int32_t(sizeof(PolygonCollider2D))},
    };
    RegisterCompositeCollider2DClass();
    for (const Entry& e : entries)
    {
        ClassImplementation implementation;
        implementation.factory = e.factory;
        implementation.size = e.size;
        if (e.type == &TypeStorage::PolygonCollider2D)
            implementation.initializeClass = &PolygonCollider2D::InitializeClass;
        SetClassImplementation(*e.type, implementation);
    }
}
