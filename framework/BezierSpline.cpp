#include "framework/BezierSpline.h"
#include <cmath>
#include "framework/Bezier.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace bezierspline_detail
{
// As the scripting API's Vector3.normalized: a vector this short has no direction.
Vector3f Normalized(const Vector3f& v)
{
    const float m = Magnitude(v);
    return m > 1e-5f ? v / m : Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace bezierspline_detail

BezierSpline::BezierSpline()
    : m_Points{Vector3f(1.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 0.0f),
               Vector3f(4.0f, 0.0f, 0.0f)},
      m_Modes{0, 0}
{
}

BezierSpline::~BezierSpline() = default;

void BezierSpline::CheckIndex(int32_t index, size_t size) const
{
    if (index < 0 || size_t(index) >= size)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
}

void BezierSpline::SetLoop(bool value)
{
    m_Loop = value;
    if (value)
    {
        m_Modes.back() = m_Modes.front();
        SetControlPoint(0, m_Points[0]);
    }
}

Vector3f BezierSpline::GetControlPoint(int32_t index) const
{
    CheckIndex(index, m_Points.size());
    return m_Points[size_t(index)];
}

void BezierSpline::SetControlPoint(int32_t index, const Vector3f& point)
{
    CheckIndex(index, m_Points.size());
    const int32_t length = int32_t(m_Points.size());
    if (index % 3 == 0)
    {
        const Vector3f delta = point - m_Points[size_t(index)];
        if (m_Loop)
        {
            if (index == 0)
            {
                m_Points[1] += delta;
                m_Points[size_t(length - 2)] += delta;
                m_Points[size_t(length - 1)] = point;
            }
            else if (index == length - 1)
            {
                m_Points[0] = point;
                m_Points[1] += delta;
                m_Points[size_t(index - 1)] += delta;
            }
            else
            {
                m_Points[size_t(index - 1)] += delta;
                m_Points[size_t(index + 1)] += delta;
            }
        }
        else
        {
            if (index > 0)
                m_Points[size_t(index - 1)] += delta;
            if (index + 1 < length)
                m_Points[size_t(index + 1)] += delta;
        }
    }
    m_Points[size_t(index)] = point;
    EnforceMode(index);
    RaiseChanged();
}

BezierControlPointMode BezierSpline::GetControlPointMode(int32_t index) const
{
    CheckIndex(index, m_Points.size());
    return BezierControlPointMode(m_Modes[size_t((index + 1) / 3)]);
}

void BezierSpline::SetControlPointMode(int32_t index, BezierControlPointMode mode)
{
    CheckIndex(index, m_Points.size());
    const int32_t joint = (index + 1) / 3;
    m_Modes[size_t(joint)] = int32_t(mode);
    if (m_Loop)
    {
        if (joint == 0)
            m_Modes.back() = int32_t(mode);
        else if (joint == int32_t(m_Modes.size()) - 1)
            m_Modes[0] = int32_t(mode);
    }
    EnforceMode(index);
    RaiseChanged();
}

void BezierSpline::EnforceMode(int32_t index)
{
    const int32_t joint = (index + 1) / 3;
    const int32_t mode = m_Modes[size_t(joint)];
    if (mode == int32_t(BezierControlPointMode::Free) || !m_Loop || joint == 0 || joint == int32_t(m_Modes.size()) - 1)
        return;
    const int32_t length = int32_t(m_Points.size());
    const int32_t middle = joint * 3;
    int32_t fixedIndex, enforcedIndex;
    if (index <= middle)
    {
        fixedIndex = middle - 1;
        if (fixedIndex < 0)
            fixedIndex = length - 2;
        enforcedIndex = middle + 1;
        if (enforcedIndex >= length)
            enforcedIndex = 1;
    }
    else
    {
        fixedIndex = middle + 1;
        if (fixedIndex >= length)
            fixedIndex = 1;
        enforcedIndex = middle - 1;
        if (enforcedIndex < 0)
            enforcedIndex = length - 2;
    }
    const Vector3f m = m_Points[size_t(middle)];
    Vector3f tangent = m - m_Points[size_t(fixedIndex)];
    if (mode == int32_t(BezierControlPointMode::Aligned))
        tangent = bezierspline_detail::Normalized(tangent) * Magnitude(m - m_Points[size_t(enforcedIndex)]);
    m_Points[size_t(enforcedIndex)] = m + tangent;
}

void BezierSpline::AddCurve()
{
    if (m_Points.size() < 2)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    const Vector3f last = m_Points.back();
    const Vector3f direction = bezierspline_detail::Normalized(last - m_Points[m_Points.size() - 2]);
    m_Points.push_back(last + direction);
    m_Points.push_back(last + 3.0f * direction);
    m_Points.push_back(last + 6.0f * direction);
    m_Modes.push_back(m_Modes.back());
    EnforceMode(int32_t(m_Points.size()) - 4);
    if (m_Loop)
    {
        m_Points.back() = m_Points[0];
        m_Modes.back() = m_Modes[0];
        EnforceMode(0);
    }
    RaiseChanged();
}

void BezierSpline::Reset()
{
    m_Points = {Vector3f(1.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 0.0f),
                Vector3f(4.0f, 0.0f, 0.0f)};
    m_Modes = {0, 0};
    RaiseChanged();
}

int32_t BezierSpline::SelectCurve(float& t) const
{
    // A NaN parameter reads the first curve rather than an undefined index.
    if (t >= 1.0f)
    {
        t = 1.0f;
        return int32_t(m_Points.size()) - 4;
    }
    if (!(t > 0.0f))
        t = 0.0f;
    t *= float(GetCurveCount());
    const int32_t i = int32_t(t);
    t -= float(i);
    return i * 3;
}

Vector3f BezierSpline::ToWorld(const Vector3f& local) const
{
    return m_Transform != nullptr ? m_Transform->TransformPoint(local) : local;
}

Vector3f BezierSpline::GetPoint(float t) const
{
    const size_t i = size_t(SelectCurve(t));
    return ToWorld(Bezier::CubicPoint(m_Points[i], m_Points[i + 1], m_Points[i + 2], m_Points[i + 3], t));
}

Vector3f BezierSpline::GetVelocity(float t) const
{
    const size_t i = size_t(SelectCurve(t));
    const Vector3f d = Bezier::CubicDerivative(m_Points[i], m_Points[i + 1], m_Points[i + 2], m_Points[i + 3], t);
    const Vector3f origin = m_Transform != nullptr ? m_Transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    return ToWorld(d) - origin;
}

Vector3f BezierSpline::GetDirection(float t) const
{
    return bezierspline_detail::Normalized(GetVelocity(t));
}

int32_t BezierSpline::AddChanged(ChangedHandler handler)
{
    const int32_t id = m_NextHandlerId++;
    m_Changed.emplace_back(id, std::move(handler));
    return id;
}

void BezierSpline::RemoveChanged(int32_t id)
{
    for (auto it = m_Changed.begin(); it != m_Changed.end(); ++it)
        if (it->first == id)
        {
            m_Changed.erase(it);
            return;
        }
}

void BezierSpline::RaiseChanged()
{
    // A copy, so a handler may add or remove handlers while the list runs.
    const std::vector<std::pair<int32_t, ChangedHandler>> handlers = m_Changed;
    for (const auto& h : handlers)
        if (h.second)
            h.second();
}
} // namespace VelmoraRuntime
