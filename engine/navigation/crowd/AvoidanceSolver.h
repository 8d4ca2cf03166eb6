#pragma once
// Local avoidance by sampled velocities: an agent's surroundings become moving circles, moving
// thick segments and static walls in a 2D frame local to the agent (the agent at the origin), and
// a fixed pattern of candidate velocities, refined around the best one, is scored by closeness to
// the desired and current velocities and the earliest time of impact. Fixed arrays, no
// allocation; one solver serves the agents of a job in turn.
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/crowd/CrowdTypes.h"

class AvoidanceSolver
{
public:
    enum
    {
        kMaxCircles = 104,
        kMaxWalls = 104,
        kMaxSegments = 104,
        kMaxPattern = 22,
    };
    struct Circle
    {
        Vector2f position;
        Vector2f velocity;
        float radius;
        float weight;
    };
    struct Wall
    {
        Vector2f start;
        Vector2f end;
        float timeScale;
    };
    struct ThickSegment
    {
        Vector2f start;
        Vector2f end;
        Vector2f velocity;
        Vector2f centre;
        Vector2f direction;
        float halfLength;
        float halfWidth;
        float weight;
    };

    void Reset(const Vector3f& position, const Quaternionf& rotation, float radius, float height);
    void AddMovingCircle(const Vector3f& position, const Vector3f& velocity, float radius, float weight);
    void AddWall(const Vector3f& start, const Vector3f& end);
    void AddCapsuleObstacle(const Vector3f& centre, const Vector3f& extents, const Vector3f& axis,
                            const Vector3f& velocity);
    void AddBoxObstacle(const Vector3f& centre, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY,
                        const Vector3f& axisZ, const Vector3f& velocity);
    // The new velocity (world) in out; returns the number of candidates scored.
    int ChooseVelocity(Vector3f& out, const Vector3f& velocity, const Vector3f& desiredVelocity,
                       const AvoidanceQualityParams& params, float desiredSpeed, float horizon);

    int GetCircleCount() const { return m_CircleCount; }
    int GetWallCount() const { return m_WallCount; }
    int GetSegmentCount() const { return m_SegmentCount; }
    const Circle& GetCircle(int i) const { return m_Circles[i]; }
    const Wall& GetWall(int i) const { return m_Walls[i]; }
    const ThickSegment& GetSegment(int i) const { return m_Segments[i]; }
    Vector2f ToLocalPoint(const Vector3f& p) const;
    Vector2f ToLocalDirection(const Vector3f& v) const;
    // The penalty of one local candidate (after the prepare step of ChooseVelocity). When a lower
    // bound of it already reaches cutoff, that bound is returned without testing obstacles.
    float ScoreCandidate(const Vector2f& candidate, const Vector2f& velocity, const Vector2f& desired,
                         float cutoff = 3.402823466e+38f) const;

private:
    void AddCircleLocal(const Vector2f& p, const Vector2f& v, float radius, float weight);
    void AddSegmentLocal(const Vector2f& a, const Vector2f& b, const Vector2f& v, float halfWidth, float weight);
    Vector3f ToWorldDirection(const Vector2f& v) const;

    Circle m_Circles[kMaxCircles];
    Wall m_Walls[kMaxWalls];
    ThickSegment m_Segments[kMaxSegments];
    AvoidanceQualityParams m_Params;
    Matrix4x4f m_WorldToLocal;
    float m_Radius = 0.0f;
    float m_Height = 0.0f;
    float m_Horizon = 0.0f;
    float m_InvHorizon = 0.0f;
    float m_InvMaxSpeed = 0.0f;
    int32_t m_CircleCount = 0;
    int32_t m_WallCount = 0;
    int32_t m_SegmentCount = 0;
};
