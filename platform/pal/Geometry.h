#pragma once
// Points, sizes, rectangles and 2D affine transforms in points (double precision, as the
// view model measures them). A transform maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty);
// Concat(t1, t2) applies t1 first, then t2.

namespace pal
{
struct Point
{
    double x = 0.0;
    double y = 0.0;
};

struct Size
{
    double width = 0.0;
    double height = 0.0;
};

struct Rect
{
    Point origin;
    Size size;
};

inline Rect MakeRect(double x, double y, double width, double height)
{
    return Rect{Point{x, y}, Size{width, height}};
}

inline bool operator==(const Point& l, const Point& r)
{
    return l.x == r.x && l.y == r.y;
}
inline bool operator==(const Size& l, const Size& r)
{
    return l.width == r.width && l.height == r.height;
}
inline bool operator==(const Rect& l, const Rect& r)
{
    return l.origin == r.origin && l.size == r.size;
}
inline bool operator!=(const Size& l, const Size& r)
{
    return !(l == r);
}
inline bool operator!=(const Rect& l, const Rect& r)
{
    return !(l == r);
}

struct AffineTransform
{
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    static AffineTransform Identity() { return AffineTransform(); }
    // Counter-clockwise in a y-up frame (clockwise on screen, where y grows downwards).
    static AffineTransform MakeRotation(double radians);
    static AffineTransform MakeScale(double sx, double sy);
    static AffineTransform MakeTranslation(double tx, double ty);
    bool IsIdentity() const;
};

bool operator==(const AffineTransform& l, const AffineTransform& r);
// t1 first, then t2.
AffineTransform Concat(const AffineTransform& t1, const AffineTransform& t2);
// A singular transform is returned unchanged.
AffineTransform Invert(const AffineTransform& t);
Point ApplyTransform(const Point& p, const AffineTransform& t);
// The linear part only (no translation).
Size ApplyTransform(const Size& s, const AffineTransform& t);
// The bounding box of the transformed rectangle.
Rect ApplyTransform(const Rect& r, const AffineTransform& t);
} // namespace pal
