#include "engine/core/geometry/Polygon2D.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"

Polygon2D::Polygon2D(MemLabelId label) : m_Paths(label), m_Label(label)
{
}

void Polygon2D::SetPathCount(int count)
{
    if (count < 0)
        count = 0;
    const size_t n = static_cast<size_t>(count);
    if (n <= m_Paths.size())
    {
        m_Paths.resize_uninitialized(n);
        return;
    }
    if (m_Paths.capacity() < n)
        m_Paths.reserve(n);
    while (m_Paths.size() < n)
        m_Paths.push_back(Polygon2DPath(m_Label));
}

void Polygon2D::SetPathPoints(Polygon2DPath& path, const Vector2f* points, size_t count)
{
    path.clear_dealloc();
    path.set_memory_label(m_Label);
    if (path.capacity() < count)
        path.reserve(count);
    path.assign(points, points + count);
}

void Polygon2D::SetPath(int index, const Polygon2DPath& points)
{
    if (index < 0)
    {
        ErrorString("Failed setting path. Index is out of bounds.");
        return;
    }
    if (index == 0 && m_Paths.empty())
        SetPathCount(1);
    if (index >= GetPathCount())
    {
        ErrorString("Failed setting path. Index is out of bounds.");
        return;
    }
    // Copy first: the source may be one of our own paths.
    Polygon2DPath copy(points);
    SetPathPoints(m_Paths[index], copy.data(), copy.size());
}

void Polygon2D::GenerateFromSprite(const SpriteShapeSource& sprite, const Vector2f& offset, int alphaTolerance,
                                   int holeDetection, float detail)
{
    m_Paths.clear_dealloc();
    const Polygon2DPathList& shape = sprite.GetPhysicsShape();
    if (!shape.empty())
    {
        SetPathCount(static_cast<int>(shape.size()));
        for (size_t i = 0; i < shape.size(); ++i)
            SetPathPoints(m_Paths[i], shape[i].data(), shape[i].size());
    }
    else
    {
        Polygon2DPathList outlines(kMemTempAlloc);
        sprite.GenerateOutline(alphaTolerance, holeDetection, 1, detail, outlines);
        SetPathCount(static_cast<int>(outlines.size()));
        for (size_t i = 0; i < outlines.size(); ++i)
            SetPathPoints(m_Paths[i], outlines[i].data(), outlines[i].size());
    }
    if (offset.x != 0.0f || offset.y != 0.0f)
    {
        for (Polygon2DPath& path : m_Paths)
            for (Vector2f& p : path)
                p += offset;
    }
}

void Polygon2D::CreateRegularPolygon(int sideCount, const Vector2f& radii, const Vector2f& center)
{
    m_Paths.clear_dealloc();
    SetPathCount(1);
    if (sideCount <= 0)
        return;
    Polygon2DPath& path = m_Paths[0];
    path.reserve(static_cast<size_t>(sideCount));
    const float step = 6.2831855f / static_cast<float>(sideCount);
    float angle = 0.0f;
    for (int k = 0; k < sideCount; ++k)
    {
        path.push_back(Vector2f(center.x - radii.x * std::sin(angle), center.y + radii.y * std::cos(angle)));
        angle += step;
    }
}

void Polygon2D::SetDefaultSquare()
{
    SetPathCount(1);
    Polygon2DPath& path = m_Paths[0];
    if (path.capacity() < 4)
        path.reserve(4);
    path.push_back(Vector2f(-1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, 1.0f));
    path.push_back(Vector2f(-1.0f, 1.0f));
}

namespace
{
inline bool IsNonFinite(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7F800000u) == 0x7F800000u;
}
} // namespace

void Polygon2D::ZeroNonFinitePoints()
{
    for (Polygon2DPath& path : m_Paths)
        for (Vector2f& p : path)
            if (IsNonFinite(p.x) || IsNonFinite(p.y))
                p = Vector2f(0.0f, 0.0f);
}
