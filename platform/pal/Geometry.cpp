#include "platform/pal/Geometry.h"

#include <algorithm>
#include <cmath>

namespace pal
{
AffineTransform AffineTransform::MakeRotation(double radians)
{
    double s = std::sin(radians);
    double c = std::cos(radians);
    AffineTransform t;
    t.a = c;
    t.b = s;
    t.c = -s;
    t.d = c;
    return t;
}

AffineTransform AffineTransform::MakeScale(double sx, double sy)
{
    AffineTransform t;
    t.a = sx;
    t.d = sy;
    return t;
}

AffineTransform AffineTransform::MakeTranslation(double tx, double ty)
{
    AffineTransform t;
    t.tx = tx;
    t.ty = ty;
    return t;
}

bool AffineTransform::IsIdentity() const
{
    return *this == Identity();
}

bool operator==(const AffineTransform& l, const AffineTransform& r)
{
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.tx == r.tx && l.ty == r.ty;
}

AffineTransform Concat(const AffineTransform& t1, const AffineTransform& t2)
{
    AffineTransform r;
    r.a = t1.a * t2.a + t1.b * t2.c;
    r.b = t1.a * t2.b + t1.b * t2.d;
    r.c = t1.c * t2.a + t1.d * t2.c;
    r.d = t1.c * t2.b + t1.d * t2.d;
    r.tx = t1.tx * t2.a + t1.ty * t2.c + t2.tx;
    r.ty = t1.tx * t2.b + t1.ty * t2.d + t2.ty;
    return r;
}

AffineTransform Invert(const AffineTransform& t)
{
    double det = t.a * t.d - t.b * t.c;
    if (det == 0.0 || !std::isfinite(det))
        return t;
    AffineTransform r;
    r.a = t.d / det;
    r.b = -t.b / det;
    r.c = -t.c / det;
    r.d = t.a / det;
    r.tx = (t.c * t.ty - t.d * t.tx) / det;
    r.ty = (t.b * t.tx - t.a * t.ty) / det;
    return r;
}

Point ApplyTransform(const Point& p, const AffineTransform& t)
{
    return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

Size ApplyTransform(const Size& s, const AffineTransform& t)
{
    return Size{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

Rect ApplyTransform(const Rect& r, const AffineTransform& t)
{
    Point corners[4] = {r.origin,
                        Point{r.origin.x + r.size.width, r.origin.y},
                        Point{r.origin.x, r.origin.y + r.size.height},
                        Point{r.origin.x + r.size.width, r.origin.y + r.size.height}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point& corner : corners)
    {
        Point q = ApplyTransform(corner, t);
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
        maxX = std::max(maxX, q.x);
        maxY = std::max(maxY, q.y);
    }
    return MakeRect(minX, minY, maxX - minX, maxY - minY);
}
} // namespace pal
