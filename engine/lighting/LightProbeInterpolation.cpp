// The walk through the probes' tetrahedralization and the outer cells' weights.
#include <algorithm>
#include <cmath>
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightProbeGroup.h"
#include "engine/lighting/LightProbes.h"

float SolveOuterCellCubic(float a, float b, float c)
{
    const double A = double(a) / 3.0;
    const double B = double(b) / 3.0 - A * A;
    const double D = A * A * A - A * double(b) / 2.0 + double(c) / 2.0;
    const double delta = B * B * B + D * D;
    if (delta > 0.0)
    {
        const double s = std::sqrt(delta) - D;
        const double u = s > 0.0 ? std::pow(s, 1.0 / 3.0) : -std::pow(-s, 1.0 / 3.0);
        return float(u - A - B / u);
    }
    // A triple root (B = D = 0, e.g. the all-zero matrix of a degenerate cell) has no angle.
    if (!(B < 0.0))
        return float(std::cbrt(-2.0 * D) - A);
    const double rho = std::sqrt(-B * B * B);
    const double theta = std::acos(std::clamp(-D / rho, -1.0, 1.0));
    const double m = std::pow(rho, 1.0 / 3.0);
    const double k = m - B / m;
    const double phi[3] = {0.0, 6.2831854820251465, 12.566370964050293};
    double smallestNonNegative = 0.0;
    bool haveNonNegative = false;
    double largest = 0.0;
    for (int j = 0; j < 3; ++j)
    {
        const double t = k * std::cos((theta + phi[j]) / 3.0) - A;
        if (j == 0 || t > largest)
            largest = t;
        if (t >= 0.0 && (!haveNonNegative || t < smallestNonNegative))
        {
            smallestNonNegative = t;
            haveNonNegative = true;
        }
    }
    return float(haveNonNegative ? smallestNonNegative : largest);
}

float SolveOuterCellQuadratic(float a, float b, float c)
{
    if (std::fabs(a) < 1e-5f)
        return std::fabs(b) > 1e-5f ? -c / b : 0.0f;
    const float delta = b * b - 4.0f * a * c;
    if (delta < 0.0f)
        return 0.0f;
    return (0.5f / a) * (std::sqrt(delta) - b);
}

void GetBarycentricCoordinatesForOuterCell(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2,
                                           const dynamic_array<Vector3f>& hullRays, const Vector3f& position,
                                           const LightProbeTetrahedron& tetrahedron, float weights[4],
                                           float& rayParameter)
{
    const float side = Dot(position - c0, Cross(c2 - c0, c1 - c0));
    rayParameter = side;
    if (side < 0.0f)
    {
        weights[0] = weights[1] = weights[2] = 0.0f;
        weights[3] = -1.0f;
        return;
    }
    const LightProbeTetrahedron& t = tetrahedron;
    const float a = t.Get(0, 0) * position.x + t.Get(0, 1) * position.y + t.Get(0, 2) * position.z + t.Get(0, 3);
    const float b = t.Get(1, 0) * position.x + t.Get(1, 1) * position.y + t.Get(1, 2) * position.z + t.Get(1, 3);
    const float c = t.Get(2, 0) * position.x + t.Get(2, 1) * position.y + t.Get(2, 2) * position.z + t.Get(2, 3);
    const float rayT = t.indices[3] == -1 ? SolveOuterCellCubic(a, b, c) : SolveOuterCellQuadratic(a, b, c);
    rayParameter = rayT;
    // Rays of probes the hull-ray array does not reach count as zero (only unvalidated data).
    const size_t rayCount = hullRays.size();
    Vector3f rays[3];
    for (int i = 0; i < 3; ++i)
        rays[i] = uint32_t(t.indices[i]) < rayCount ? hullRays[size_t(t.indices[i])] : Vector3f();
    const Vector3f b3 = CalculateBarycentricCoordinates(c0 + rays[0] * rayT, c1 + rays[1] * rayT,
                                                        c2 + rays[2] * rayT, position);
    weights[0] = b3.x;
    weights[1] = b3.y;
    weights[2] = b3.z;
    weights[3] = 0.0f;
}

void LightProbeData::GetInterpolationWeights(const Vector3f& position, int32_t& tetrahedron, float weights[4],
                                             float& rayParameter) const
{
    const dynamic_array<LightProbeTetrahedron>& cells = m_Tetrahedralization.m_Tetrahedra;
    const uint32_t n = uint32_t(cells.size());
    weights[0] = weights[1] = weights[2] = weights[3] = 0.0f;
    if (n == 0)
    {
        tetrahedron = -1;
        return;
    }
    if (tetrahedron < 0 || uint32_t(tetrahedron) >= n)
        tetrahedron = 0;
    const uint32_t probeCount = uint32_t(m_Positions.size());
    int32_t current = tetrahedron;
    int32_t previous = -1;
    int32_t beforePrevious = -1;
    for (uint32_t step = 0; step < n; ++step)
    {
        const LightProbeTetrahedron& t = cells[size_t(current)];
        Vector3f corners[4];
        bool cornersValid = true;
        const int cornerCount = t.indices[3] < 0 ? 3 : 4;
        for (int i = 0; i < 4; ++i)
        {
            if (uint32_t(t.indices[i]) < probeCount)
                corners[i] = m_Positions[size_t(t.indices[i])];
            else if (i < cornerCount)
                cornersValid = false;
        }
        // A cell with corners outside the positions cannot be evaluated: stop at it.
        if (!cornersValid)
            return;
        if (t.indices[3] >= 0)
        {
            const Vector3f d = position - corners[3];
            weights[0] = t.Get(0, 0) * d.x + t.Get(0, 1) * d.y + t.Get(0, 2) * d.z;
            weights[1] = t.Get(1, 0) * d.x + t.Get(1, 1) * d.y + t.Get(1, 2) * d.z;
            weights[2] = t.Get(2, 0) * d.x + t.Get(2, 1) * d.y + t.Get(2, 2) * d.z;
            weights[3] = 1.0f - weights[0] - weights[1] - weights[2];
        }
        else
            GetBarycentricCoordinatesForOuterCell(corners[0], corners[1], corners[2], m_Tetrahedralization.m_HullRays,
                                                  position, t, weights, rayParameter);
        const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
        // A degenerate cell (flat hull triangle, rays that meet, a zeroed matrix) gives no
        // weights: its corners share the position alike, so the lighting stays finite.
        if (!std::isfinite(w0 + w1 + w2 + w3))
        {
            for (int i = 0; i < 4; ++i)
                weights[i] = i < cornerCount ? 1.0f / float(cornerCount) : 0.0f;
            if (!std::isfinite(rayParameter))
                rayParameter = 0.0f;
            tetrahedron = current;
            return;
        }
        if (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f && w3 >= 0.0f)
            return;
        if (current == beforePrevious)
            return;
        int next;
        if (w0 < w1 && w0 < w2 && w0 < w3)
            next = 0;
        else if (w1 < w2 && w1 < w3)
            next = 1;
        else if (w2 < w3)
            next = 2;
        else
            next = 3;
        const int32_t neighbor = t.neighbors[next];
        // No cell there (only unvalidated data): the walk ends at the current cell.
        if (neighbor < 0 || uint32_t(neighbor) >= n)
            return;
        beforePrevious = previous;
        previous = current;
        current = neighbor;
        // The reported cell is always the one whose weights are returned.
        if (step + 1 < n)
            tetrahedron = current;
    }
}

void FindLightProbeSample(const Vector3f& position, int32_t& tetrahedronCache, LightProbeSample& sample,
                          void* userData)
{
    const LightProbes* probes =
        userData != nullptr ? static_cast<const LightProbes*>(userData) : GetCurrentLightProbes();
    for (float& w : sample.weights)
        w = 0.0f;
    sample.extra = 0.0f;
    if (probes == nullptr || probes->GetData().m_Tetrahedralization.m_Tetrahedra.empty())
    {
        tetrahedronCache = -1;
        sample.tetrahedronIndex = -1;
        return;
    }
    float ray = 0.0f;
    probes->GetData().GetInterpolationWeights(position, tetrahedronCache, sample.weights, ray);
    sample.extra = ray;
    sample.tetrahedronIndex = tetrahedronCache;
}
