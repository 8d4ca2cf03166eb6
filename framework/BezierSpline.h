#pragma once
// BezierSpline: a chain of cubic Bezier curves in its object's local space, with per-joint tangent
// modes and an optional closed loop; points, velocities and directions along the whole chain by a
// parameter 0..1, in world space. Curve i uses points 3i..3i+3; joint j is point 3j. Modes act
// only on the interior joints of a looping spline. Every edit raises `changed`.
//
// The owning game object's transform is reached through SplineTransform; with none set, local
// space is world space (the object at the origin, unrotated, unscaled).
#include <cstdint>
#include <functional>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
enum class BezierControlPointMode : int32_t
{
    Free = 0,
    Aligned = 1,
    Mirrored = 2,
};

// Local-to-world of the spline's object.
class SplineTransform
{
public:
    virtual ~SplineTransform() = default;
    virtual Vector3f TransformPoint(const Vector3f& local) const = 0;
    virtual Vector3f GetPosition() const = 0;
};

// The framework's abstract spline behaviour: nothing of its own.
class SplineBase : public managed::Object
{
    MANAGED_OBJECT(SplineBase)
};

class BezierSpline : public SplineBase
{
    MANAGED_OBJECT(BezierSpline)
public:
    typedef std::function<void()> ChangedHandler;

    // Starts as Reset leaves it (without a notification).
    BezierSpline();
    ~BezierSpline() override;

    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool value);
    int32_t GetControlPointCount() const { return int32_t(m_Points.size()); }
    int32_t GetCurveCount() const { return (int32_t(m_Points.size()) - 1) / 3; }

    // Out-of-range indices raise System.IndexOutOfRangeException.
    Vector3f GetControlPoint(int32_t index) const;
    void SetControlPoint(int32_t index, const Vector3f& point);
    BezierControlPointMode GetControlPointMode(int32_t index) const;
    void SetControlPointMode(int32_t index, BezierControlPointMode mode);

    // Appends a curve continuing the last one's direction; fewer than two points raise
    // System.IndexOutOfRangeException.
    void AddCurve();
    void Reset();

    Vector3f GetPoint(float t) const;
    Vector3f GetVelocity(float t) const;
    Vector3f GetDirection(float t) const;

    // `changed`: handlers run in the order added; Add answers an id for Remove.
    int32_t AddChanged(ChangedHandler handler);
    void RemoveChanged(int32_t id);

    // Not owned; null for local space = world space.
    void SetTransform(const SplineTransform* transform) { m_Transform = transform; }

    const std::vector<Vector3f>& GetPoints() const { return m_Points; }
    const std::vector<int32_t>& GetModes() const { return m_Modes; }

private:
    void EnforceMode(int32_t index);
    void RaiseChanged();
    // The first point of the curve for t and the local parameter on it.
    int32_t SelectCurve(float& t) const;
    Vector3f ToWorld(const Vector3f& local) const;
    void CheckIndex(int32_t index, size_t size) const;

    std::vector<Vector3f> m_Points;
    std::vector<int32_t> m_Modes;
    bool m_Loop = false;
    std::vector<std::pair<int32_t, ChangedHandler>> m_Changed;
    int32_t m_NextHandlerId = 1;
    const SplineTransform* m_Transform = nullptr;
};
} // namespace VelmoraRuntime
