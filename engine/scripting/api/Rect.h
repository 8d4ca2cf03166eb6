#pragma once
// QuarnEngine.Rect: the two-dimensional rectangle of the scripting API (x, y, width, height),
// shared by layout with native code. Every point test is half-open.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"

namespace QuarnEngine
{
struct Vector3;

struct Rect
{
    float m_XMin;
    float m_YMin;
    float m_Width;
    float m_Height;

    Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : m_XMin(x), m_YMin(y), m_Width(width), m_Height(height)
    {
    }

    constexpr Rect(Vector2 position, Vector2 size)
        : m_XMin(position.x), m_YMin(position.y), m_Width(size.x), m_Height(size.y)
    {
    }

    static Rect ctor(float x, float y, float width, float height) { return Rect(x, y, width, height); }
    static Rect FromPositionSize(Vector2 position, Vector2 size);
    static Rect Copy(const Rect& source) { return source; }
    static Rect Zero() { return Rect(0, 0, 0, 0); }
    static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax);
    void Set(float x, float y, float width, float height);

    float get_x() const { return m_XMin; }
    void set_x(float v) { m_XMin = v; }
    float get_y() const { return m_YMin; }
    void set_y(float v) { m_YMin = v; }
    float get_width() const { return m_Width; }
    void set_width(float v) { m_Width = v; }
    float get_height() const { return m_Height; }
    void set_height(float v) { m_Height = v; }
    Vector2 get_position() const { return Vector2(m_XMin, m_YMin); }
    void set_position(Vector2 v);
    Vector2 get_size() const { return Vector2(m_Width, m_Height); }
    void set_size(Vector2 v);
    Vector2 get_center() const;
    void set_center(Vector2 c);
    float get_xMin() const { return m_XMin; }
    float get_yMin() const { return m_YMin; }
    float get_xMax() const { return m_Width + m_XMin; }
    float get_yMax() const { return m_Height + m_YMin; }
    Vector2 get_min() const { return Vector2(get_xMin(), get_yMin()); }
    Vector2 get_max() const { return Vector2(get_xMax(), get_yMax()); }
    // The setters of a minimum keep the opposite edge.
    void SetXMin(float value);
    void SetYMin(float value);
    void SetMin(Vector2 value);
    void SetXMax(float value);
    void SetYMax(float value);
    void SetMax(Vector2 value);

    bool Contains(Vector2 point) const;
    bool Contains(const Vector3& point) const;
    bool ContainsInverse(const Vector3& point, bool allowInverse) const;
    static Rect OrderMinMax(Rect rect);
    bool Overlaps(const Rect& other) const;
    bool Overlaps(const Rect& other, bool allowInverse) const;
    static Vector2 NormalizedToPoint(const Rect& rect, Vector2 normalized);
    static Vector2 PointToNormalized(const Rect& rect, Vector2 point);

    // Float == per field (NaN never equal); Equals treats NaN as equal to NaN.
    static bool Equal(const Rect& a, const Rect& b);
    static bool NotEqual(const Rect& a, const Rect& b);
    bool Equals(const managed::Object* other) const;
    int32_t GetHashCode() const;
    managed::Ref<managed::String> ToString() const;
    managed::Ref<managed::String> ToString(const managed::String* numberFormat) const;
};

void RegisterRect(managed::Image& image);
} // namespace QuarnEngine
