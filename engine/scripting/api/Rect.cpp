#include "engine/scripting/api/Rect.h"
#include <cstddef>
#include "engine/core/math/Rectf.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Format.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Rect) == 16, "Rect is 16 bytes");
static_assert(sizeof(Rect) == sizeof(Rectf) && offsetof(Rect, m_Width) == offsetof(Rectf, width) &&
                  offsetof(Rect, m_Height) == offsetof(Rectf, height),
              "Rect and the native Rectf share a layout");

Rect Rect::FromPositionSize(Vector2 position, Vector2 size)
{
    return Rect(position.x, position.y, size.x, size.y);
}

Rect Rect::MinMaxRect(float xmin, float ymin, float xmax, float ymax)
{
    return Rect(xmin, ymin, xmax - xmin, ymax - ymin);
}

void Rect::Set(float x, float y, float width, float height)
{
    *this = Rect(x, y, width, height);
}

void Rect::set_position(Vector2 v)
{
    m_XMin = v.x;
    m_YMin = v.y;
}

void Rect::set_size(Vector2 v)
{
    m_Width = v.x;
    m_Height = v.y;
}

Vector2 Rect::get_center() const
{
    return Vector2(m_XMin + m_Width * 0.5f, m_YMin + m_Height * 0.5f);
}

void Rect::set_center(Vector2 c)
{
    m_XMin = c.x - m_Width * 0.5f;
    m_YMin = c.y - m_Height * 0.5f;
}

void Rect::SetXMin(float value)
{
    float m = get_xMax();
    m_XMin = value;
    m_Width = m - m_XMin;
}

void Rect::SetYMin(float value)
{
    float m = get_yMax();
    m_YMin = value;
    m_Height = m - m_YMin;
}

void Rect::SetMin(Vector2 value)
{
    SetXMin(value.x);
    SetYMin(value.y);
}

void Rect::SetXMax(float value)
{
    m_Width = value - m_XMin;
}
void Rect::SetYMax(float value)
{
    m_Height = value - m_YMin;
}

void Rect::SetMax(Vector2 value)
{
    SetXMax(value.x);
    SetYMax(value.y);
}

bool Rect::Contains(Vector2 point) const
{
    return point.x >= get_xMin() && point.x < get_xMax() && point.y >= get_yMin() && point.y < get_yMax();
}

bool Rect::Contains(const Vector3& point) const
{
    return Contains(Vector2(point.x, point.y));
}

namespace rect_detail
{
// One axis of the inverse containment test; a NaN size fails both branches.
bool AxisPasses(float p, float min, float max, float size)
{
    if (size < 0.0f)
        return p <= min && p > max;
    if (size >= 0.0f)
        return p >= min && p < max;
    return false;
}
} // namespace rect_detail

bool Rect::ContainsInverse(const Vector3& point, bool allowInverse) const
{
    if (!allowInverse)
        return Contains(point);
    return rect_detail::AxisPasses(point.x, get_xMin(), get_xMax(), m_Width) &&
           rect_detail::AxisPasses(point.y, get_yMin(), get_yMax(), m_Height);
}

Rect Rect::OrderMinMax(Rect rect)
{
    if (rect.get_xMin() > rect.get_xMax())
    {
        float xMin = rect.get_xMin();
        rect.m_XMin = rect.get_xMax();
        rect.m_Width = xMin - rect.m_XMin;
    }
    if (rect.get_yMin() > rect.get_yMax())
    {
        float yMin = rect.get_yMin();
        rect.m_YMin = rect.get_yMax();
        rect.m_Height = yMin - rect.m_YMin;
    }
    return rect;
}

bool Rect::Overlaps(const Rect& other) const
{
    return other.get_xMax() > get_xMin() && other.get_xMin() < get_xMax() && other.get_yMax() > get_yMin() &&
           other.get_yMin() < get_yMax();
}

bool Rect::Overlaps(const Rect& other, bool allowInverse) const
{
    if (!allowInverse)
        return Overlaps(other);
    return OrderMinMax(*this).Overlaps(OrderMinMax(other));
}

Vector2 Rect::NormalizedToPoint(const Rect& rect, Vector2 n)
{
    return Vector2(Mathf::Lerp(rect.get_xMin(), rect.get_xMax(), n.x),
                   Mathf::Lerp(rect.get_yMin(), rect.get_yMax(), n.y));
}

Vector2 Rect::PointToNormalized(const Rect& rect, Vector2 p)
{
    return Vector2(Mathf::InverseLerp(rect.get_xMin(), rect.get_xMax(), p.x),
                   Mathf::InverseLerp(rect.get_yMin(), rect.get_yMax(), p.y));
}

bool Rect::Equal(const Rect& a, const Rect& b)
{
    return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
}

bool Rect::NotEqual(const Rect& a, const Rect& b)
{
    return !Equal(a, b);
}

bool Rect::Equals(const managed::Object* other) const
{
    const Rect* o = static_cast<const Rect*>(BoxedValueOf(other, managed::ClassOf<Rect>()));
    return o != nullptr && SingleEquals(m_XMin, o->m_XMin) && SingleEquals(m_Width, o->m_Width) &&
           SingleEquals(m_YMin, o->m_YMin) && SingleEquals(m_Height, o->m_Height);
}

int32_t Rect::GetHashCode() const
{
    return SingleBits(m_XMin) ^ int32_t(uint32_t(SingleBits(m_Width)) << 2) ^ (SingleBits(m_YMin) >> 2) ^
           (SingleBits(m_Height) >> 1);
}

managed::Ref<managed::String> Rect::ToString() const
{
    return FormatFloats(u"(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})", &m_XMin, 4);
}

managed::Ref<managed::String> Rect::ToString(const managed::String* numberFormat) const
{
    const float* values = &m_XMin;
    managed::Ref<managed::String> texts[4];
    managed::Object* args[4];
    for (int i = 0; i < 4; ++i)
    {
        texts[i] = managed::FormatSingle(values[i], numberFormat);
        args[i] = texts[i].Get();
    }
    return FormatHelper::Format(u"(x:{0}, y:{1}, width:{2}, height:{3})", args, 4);
}

namespace rect_detail
{
float GetX(const Rect* s)
{
    return s->get_x();
}
void SetX(Rect* s, float v)
{
    s->set_x(v);
}
float GetY(const Rect* s)
{
    return s->get_y();
}
void SetY(Rect* s, float v)
{
    s->set_y(v);
}
float GetWidth(const Rect* s)
{
    return s->get_width();
}
void SetWidth(Rect* s, float v)
{
    s->set_width(v);
}
float GetHeight(const Rect* s)
{
    return s->get_height();
}
void SetHeight(Rect* s, float v)
{
    s->set_height(v);
}
Vector2 GetPosition(const Rect* s)
{
    return s->get_position();
}
void SetPosition(Rect* s, Vector2 v)
{
    s->set_position(v);
}
Vector2 GetSize(const Rect* s)
{
    return s->get_size();
}
void SetSize(Rect* s, Vector2 v)
{
    s->set_size(v);
}
Vector2 GetCenter(const Rect* s)
{
    return s->get_center();
}
void SetCenter(Rect* s, Vector2 v)
{
    s->set_center(v);
}
Vector2 GetMin(const Rect* s)
{
    return s->get_min();
}
void SetMin(Rect* s, Vector2 v)
{
    s->SetMin(v);
}
Vector2 GetMax(const Rect* s)
{
    return s->get_max();
}
void SetMax(Rect* s, Vector2 v)
{
    s->SetMax(v);
}
float GetXMin(const Rect* s)
{
    return s->get_xMin();
}
void SetXMin(Rect* s, float v)
{
    s->SetXMin(v);
}
float GetYMin(const Rect* s)
{
    return s->get_yMin();
}
void SetYMin(Rect* s, float v)
{
    s->SetYMin(v);
}
float GetXMax(const Rect* s)
{
    return s->get_xMax();
}
void SetXMax(Rect* s, float v)
{
    s->SetXMax(v);
}
float GetYMax(const Rect* s)
{
    return s->get_yMax();
}
void SetYMax(Rect* s, float v)
{
    s->SetYMax(v);
}
void SetAll(Rect* s, float x, float y, float w, float h)
{
    s->Set(x, y, w, h);
}
bool Contains2(const Rect* s, Vector2 p)
{
    return s->Contains(p);
}
bool Contains3(const Rect* s, Vector3 p)
{
    return s->Contains(p);
}
bool ContainsInv(const Rect* s, Vector3 p, bool allow)
{
    return s->ContainsInverse(p, allow);
}
bool Overlaps1(const Rect* s, Rect o)
{
    return s->Overlaps(o);
}
bool Overlaps2(const Rect* s, Rect o, bool allow)
{
    return s->Overlaps(o, allow);
}
bool EqualsOf(const Rect* s, managed::Object* o)
{
    return s->Equals(o);
}
int32_t HashOf(const Rect* s)
{
    return s->GetHashCode();
}
managed::Ref<managed::String> ToStringOf(const Rect* s)
{
    return s->ToString();
}
managed::Ref<managed::String> ToStringFormat(const Rect* s, managed::String* f)
{
    return s->ToString(f);
}
Rect Zero()
{
    return Rect::Zero();
}
Rect MinMax(float a, float b, float c, float d)
{
    return Rect::MinMaxRect(a, b, c, d);
}
Vector2 NormToPoint(Rect r, Vector2 n)
{
    return Rect::NormalizedToPoint(r, n);
}
Vector2 PointToNorm(Rect r, Vector2 p)
{
    return Rect::PointToNormalized(r, p);
}
bool OpEquality(Rect a, Rect b)
{
    return Rect::Equal(a, b);
}
bool OpInequality(Rect a, Rect b)
{
    return Rect::NotEqual(a, b);
}
} // namespace rect_detail

void RegisterRect(managed::Image& image)
{
    namespace d = rect_detail;
    managed::ClassBuilder<Rect>(image, "QuarnEngine", "Rect")
        .Field("m_XMin", &Rect::m_XMin, managed::kFieldPrivate)
        .Field("m_YMin", &Rect::m_YMin, managed::kFieldPrivate)
        .Field("m_Width", &Rect::m_Width, managed::kFieldPrivate)
        .Field("m_Height", &Rect::m_Height, managed::kFieldPrivate)
        .Constructor<float, float, float, float>()
        .Constructor<Vector2, Vector2>()
        .Constructor<Rect>()
        .SelfMethod("get_x", &d::GetX)
        .SelfMethod("set_x", &d::SetX)
        .SelfMethod("get_y", &d::GetY)
        .SelfMethod("set_y", &d::SetY)
        .SelfMethod("get_width", &d::GetWidth)
        .SelfMethod("set_width", &d::SetWidth)
        .SelfMethod("get_height", &d::GetHeight)
        .SelfMethod("set_height", &d::SetHeight)
        .SelfMethod("get_position", &d::GetPosition)
        .SelfMethod("set_position", &d::SetPosition)
        .SelfMethod("get_size", &d::GetSize)
        .SelfMethod("set_size", &d::SetSize)
        .SelfMethod("get_center", &d::GetCenter)
        .SelfMethod("set_center", &d::SetCenter)
        .SelfMethod("get_min", &d::GetMin)
        .SelfMethod("set_min", &d::SetMin)
        .SelfMethod("get_max", &d::GetMax)
        .SelfMethod("set_max", &d::SetMax)
        .SelfMethod("get_xMin", &d::GetXMin)
        .SelfMethod("set_xMin", &d::SetXMin)
        .SelfMethod("get_yMin", &d::GetYMin)
        .SelfMethod("set_yMin", &d::SetYMin)
        .SelfMethod("get_xMax", &d::GetXMax)
        .SelfMethod("set_xMax", &d::SetXMax)
        .SelfMethod("get_yMax", &d::GetYMax)
        .SelfMethod("set_yMax", &d::SetYMax)
        .SelfMethod("Set", &d::SetAll)
        .SelfMethod("Contains", &d::Contains2)
        .SelfMethod("Contains", &d::Contains3)
        .SelfMethod("Contains", &d::ContainsInv)
        .SelfMethod("Overlaps", &d::Overlaps1)
        .SelfMethod("Overlaps", &d::Overlaps2)
        .SelfMethod("Equals", &d::EqualsOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("ToString", &d::ToStringOf)
        .SelfMethod("ToString", &d::ToStringFormat)
        .Method("get_zero", &d::Zero)
        .Method("MinMaxRect", &d::MinMax)
        .Method("NormalizedToPoint", &d::NormToPoint)
        .Method("PointToNormalized", &d::PointToNorm)
        .Method("op_Equality", &d::OpEquality)
        .Method("op_Inequality", &d::OpInequality);
}
} // namespace QuarnEngine
