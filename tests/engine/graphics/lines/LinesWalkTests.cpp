// Lines and trails the way a game's scripts and stored files reach them: lines with positions a
// script made NaN or infinite (a failed raycast, a division by zero) against a model of the
// strip's parameter, texture u, width and colour per point; trails driven frame by frame with
// hostile stored lifetimes and vertex distances, held to a bound on their points and on the
// process's resident memory; corner and cap counts scripts set as the nodes count them; trails
// moved, paused, deactivated and cleared against a recording model; and the culling box against
// every vertex the strip is built from.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRendering.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "tests/engine/graphics/lines/LinesTestSupport.h"
#include "tests/engine/graphics/renderer/TestRendererScene.h"

namespace lineswalk_tests
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool Finite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The strip model: a segment's length counts toward the running distance only when both its
// ends are numbers (a segment to a point at infinity or NaN has no length to share out); the
// parameter of a point is its running distance over the total (at least 1e-6).
struct ModelPoint
{
    float p;
    float distance;
};

std::vector<ModelPoint> StripModel(const std::vector<Vector3f>& positions, float& total)
{
    std::vector<float> running(positions.size(), 0.0f);
    double sum = 0.0;
    for (size_t i = 1; i < positions.size(); ++i)
    {
        const Vector3f d = positions[i] - positions[i - 1];
        const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        if (std::isfinite(len))
            sum += len;
        running[i] = float(sum);
    }
    total = std::max(float(sum), 1e-6f);
    std::vector<ModelPoint> out;
    for (float r : running)
        out.push_back(ModelPoint{r / total, r});
    return out;
}

// Width curve (0, 1) to (1, 0) with flat tangents: the Hermite blend 1 - (3p^2 - 2p^3).
float ModelHalfWidth(float p, float multiplier)
{
    return (1.0f - (3.0f * p * p - 2.0f * p * p * p)) * multiplier * 0.5f;
}

struct LineRow
{
    const char* name;
    std::vector<Vector3f> positions;
    int textureMode;
};

double g_Clock = 0.0;
double Clock()
{
    return g_Clock;
}
bool NotPlaying()
{
    return false;
}

// A line through `path`, or a trail recorded along it (one point each 0.1 s of the test clock)
// whose strip runs from the object back to its oldest point: the renderer, its writable block
// and the positions the builder is handed.
struct Strip
{
    Renderer* renderer = nullptr;
    LineParameters* params = nullptr;
    std::vector<Vector3f> positions;
};
Strip MakeStrip(lines_support::LinesWorld& world, GameObject& go, bool trail, const std::vector<Vector3f>& path,
                bool worldSpace = true)
{
    Strip out;
    if (!trail)
    {
        LineRenderer* line = world.Add<LineRenderer>(go);
        line->SetUseWorldSpace(worldSpace);
        line->SetPositionsCount(int32_t(path.size()));
        line->SetPositions(path.data(), int32_t(path.size()));
        out.params = &line->GetWritableParameters();
        out.renderer = line;
        out.positions = path;
        return out;
    }
    TrailRenderer* t = world.Add<TrailRenderer>(go);
    t->SetTime(100.0f);
    t->OnAddedToScene();
    t->Clear();
    Transform* tf = go.QueryComponent<Transform>();
    for (const Vector3f& p : path)
    {
        g_Clock += 0.1;
        tf->SetPosition(p);
        TrailRenderer::UpdateAllTransformPoints();
    }
    out.params = &t->GetWritableParameters();
    out.renderer = t;
    std::vector<Vector3f> points(size_t(t->GetPositionCount()));
    t->GetPositions(points.data(), int32_t(points.size()));
    out.positions.push_back(tf->GetPosition());
    for (size_t i = points.size(); i > 0; --i)
        out.positions.push_back(points[i - 1]);
    t->OnRemovedFromScene();
    return out;
}
} // namespace lineswalk_tests

TEST(LinesWalk, NonFinitePositionsFromScriptsLeaveTheRestOfTheStripAsTheModel)
{
    namespace t = lineswalk_tests;
    const float N = t::kNaN, I = t::kInf;
    std::vector<t::LineRow> rows = {
        {"all numbers (control)", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 1, 0}, {5, 0, 0}}, kLineTextureStretch},
        {"a NaN in the middle", {{0, 0, 0}, {1, 0, 0}, {N, N, N}, {4, 1, 0}, {5, 0, 0}}, kLineTextureStretch},
        {"a NaN in the middle, tiled", {{0, 0, 0}, {1, 0, 0}, {N, 2, 0}, {4, 1, 0}, {5, 0, 0}}, kLineTextureTile},
        {"+infinity in the middle", {{0, 0, 0}, {1, 0, 0}, {I, 1, 0}, {4, 1, 0}, {5, 0, 0}}, kLineTextureStretch},
        {"-infinity in the middle, tiled", {{0, 0, 0}, {1, 0, 0}, {2, -I, 0}, {4, 1, 0}, {5, 0, 0}}, kLineTextureTile},
        {"a NaN at the first point", {{N, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 1, 0}, {5, 0, 0}}, kLineTextureStretch},
        {"a NaN at the last point", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 1, 0}, {0, N, 0}}, kLineTextureStretch},
        {"two NaN points apart", {{0, 0, 0}, {N, 0, 0}, {2, 1, 0}, {4, 1, 0}, {N, N, 0}, {6, 0, 0}}, kLineTextureStretch},
        {"infinity in depth only", {{0, 0, 0}, {1, 0, 0}, {2, 1, I}, {4, 1, 0}, {5, 0, 0}}, kLineTextureTile},
    };
    // Thousands of points as a script draws a circle of radius 50, stretched and tiled, one with a
    // NaN among them.
    for (int variant = 0; variant < 3; ++variant)
    {
        std::vector<Vector3f> circle;
        for (int i = 0; i < 20000; ++i)
        {
            const double a = i * (2.0 * 3.14159265358979 / 20000.0);
            circle.push_back(Vector3f(float(50.0 * std::cos(a)), float(50.0 * std::sin(a)), 0.0f));
        }
        if (variant == 2)
            circle[7777] = Vector3f(N, N, N);
        rows.push_back({variant == 0 ? "20 000 points round a circle" : variant == 1 ? "20 000 points, tiled" : "20 000 points, one NaN",
                        circle, variant == 1 ? kLineTextureTile : kLineTextureStretch});
    }
    Matrix4x4f identity;
    identity.SetIdentity();
    for (const t::LineRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        LineParameters* params = LineParameters::Create(kMemRenderer);
        params->alignment = kLineAlignmentFaceTransform;
        params->textureMode = row.textureMode;
        params->widthMultiplier = 0.5f;
        params->SetWidthCurveKeys(1.0f, 0.0f);
        params->SetTwoColorGradient(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 1));
        const int32_t n = int32_t(row.positions.size());
        const uint32_t count = uint32_t(LineVertexCount(n, false, 0, 0));
        std::vector<LineVertex> out(count);
        BuildLineGeometry(reinterpret_cast<uint8_t*>(out.data()), *params, identity, identity, row.positions.data(), n,
                          false);
        float total = 0.0f;
        const std::vector<t::ModelPoint> model = t::StripModel(row.positions, total);
        for (int32_t k = 0; k < n; ++k)
        {
            if (!t::Finite(row.positions[size_t(k)]))
                continue;
            SCOPED_TRACE("point " + std::to_string(k));
            const t::ModelPoint& m = model[size_t(k)];
            const float u = row.textureMode == kLineTextureTile ? m.distance : m.p;
            for (int side = 0; side < 2; ++side)
            {
                const LineVertex& v = out[size_t(2 * k + side)];
                // The builder sums in floats: over 20 000 segments the tiled u (the distance) drifts
                // by up to about 1e-4 of itself (0.02 of a tile at 210 units).
                EXPECT_NEAR(v.u, u, 1e-4f + 2e-4f * std::fabs(u));
                EXPECT_NEAR(float(v.color.r), 255.0f * (1.0f - m.p), 1.5f);
                EXPECT_NEAR(float(v.color.b), 255.0f * m.p, 1.5f);
                EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
            }
            // The ends carry no mitre: the pair lies a full width apart.
            if (k == 0 || k == n - 1)
            {
                const Vector3f d = out[size_t(2 * k)].position - out[size_t(2 * k + 1)].position;
                EXPECT_NEAR(Magnitude(d), 2.0f * t::ModelHalfWidth(m.p, 0.5f), 1e-4f);
            }
        }
        params->Release();
    }
}

// A trail on a long run: 600 000 frames (over two and a half hours at 64 fps) of an object that moves a
// little every frame. Its live points stay within what its lifetime holds at that rate, whatever
// the stored lifetime and vertex distance, and the process's resident memory does not follow the
// frames.
TEST(LinesWalk, ATrailOnALongRunHoldsWhatItsLifetimeAllowsWhateverItsStoredValues)
{
    namespace t = lineswalk_tests;
    struct Row
    {
        const char* name;
        float time;
        float minVertexDistance;
        int32_t bound; // the most points alive at once
    };
    const Row rows[] = {
        {"lifetime 5 s (control)", 5.0f, 0.1f, 322},
        {"lifetime 0", 0.0f, 0.1f, 2},
        {"lifetime -1", -1.0f, 0.1f, 2},
        {"lifetime NaN from a damaged file", t::kNaN, 0.1f, 2},
        {"lifetime -NaN", -t::kNaN, 0.1f, 2},
        {"lifetime 5 s, vertex distance 0", 5.0f, 0.0f, 322},
        {"lifetime 5 s, vertex distance -1 (as 1)", 5.0f, -1.0f, 322},
        {"lifetime 5 s, vertex distance NaN", 5.0f, t::kNaN, 322},
        {"lifetime 5 s, vertex distance infinite", 5.0f, t::kInf, 1},
    };
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    lines_support::LinesWorld world;
    const long before = lines_support::ResidentBytes();
    // The clock runs on from row to row, as the game's does: the trail takes its first point
    // when it is added.
    double start = 1000.0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        t::g_Clock = start;
        TrailRenderer* trail = world.Add<TrailRenderer>(*world.MakeObject("trail"));
        trail->SetTime(row.time);
        trail->SetMinVertexDistance(row.minVertexDistance);
        int32_t most = 0;
        // Frame times are exact in binary (a power of two step) so the clock read as a float
        // holds for the whole run.
        const double step = 1.0 / 64.0;
        for (int frame = 0; frame < 600000; ++frame)
        {
            t::g_Clock = start + frame * step;
            // 2 units a frame around a ring of radius 5000: every frame is farther than 1 unit.
            const double a = frame * 0.0004;
            trail->AddPosition(Vector3f(float(5000.0 * std::cos(a)), 0.0f, float(5000.0 * std::sin(a))));
            trail->RemoveExpiredPoints(false);
            most = std::max(most, trail->GetPositionCount());
        }
        start = t::g_Clock + step;
        EXPECT_LE(most, row.bound);
        // The ring takes the frame's point before the oldest expire.
        EXPECT_LE(trail->GetRingSize(), row.bound + 1);
        DestroyObjectImmediate(&trail->GetGameObject(), true);
    }
    const long grown = lines_support::ResidentBytes() - before;
    // One trail's 600 000 points are 9.6 MB (more in the ring's doubling); the bounded ones a few
    // kilobytes.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(grown, 4l * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
    }
    GetTrailRendererHooks() = saved;
}

// The same counts on a line and on a trail, as the node each hands the draw reads them: the
// vertices of the strip with at most 90 corner and cap vertices each, none below 0.
TEST(LinesWalk, CornerAndCapCountsFromScriptsCountAsTheStoredRangeOnLinesAndTrails)
{
    namespace t = lineswalk_tests;
    struct Row
    {
        int32_t corners, caps;
    };
    const Row rows[] = {{0, 0},       {90, 90},   {91, 0},        {0, 91},         {1000, 1000},
                        {-5, -5},     {2000000, 3}, {3, 2000000}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    t::g_Clock = 1e6;
    lines_support::LinesWorld world;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.corners) + " corners, " + std::to_string(row.caps) + " caps");
        const int64_t c = std::min(std::max(row.corners, 0), 90), k = std::min(std::max(row.caps, 0), 90);
        // n positions open: 2n + 2c(n - 2) + (k >= 1 ? 4k + 8 : 0).
        auto model = [&](int64_t n) { return uint32_t(2 * n + 2 * c * (n - 2) + (k >= 1 ? 4 * k + 8 : 0)); };

        LineRenderer* line = world.MakeLine();
        line->SetPositionsCount(3);
        LineParameters& lp = line->GetWritableParameters();
        lp.numCornerVertices = row.corners;
        lp.numCapVertices = row.caps;
        LineDrawData lineData;
        line->FillDrawData(lineData);
        EXPECT_EQ(lineData.elementCount, model(3)) << "line";

        TrailRenderer* trail = world.Add<TrailRenderer>(*world.MakeObject("trail"));
        LineParameters& tp = trail->GetWritableParameters();
        tp.numCornerVertices = row.corners;
        tp.numCapVertices = row.caps;
        trail->Clear();
        for (int i = 0; i < 3; ++i)
            trail->AddPosition(Vector3f(float(i), 0, 0));
        TrailNodeData trailData;
        trail->FillNodeData(trailData);
        // The strip runs from the object through the trail's three points.
        EXPECT_EQ(trailData.elementCount, model(4)) << "trail";
        EXPECT_EQ(tp.numCapVertices, row.caps) << "the property reads back what the script set";
    }
    GetTrailRendererHooks() = saved;
}

// A trail through its transform the way a game moves it, frame by frame against a model of the
// recorded points: one a frame when the object moved farther than the vertex distance from the
// last one, none while the object is inactive, each kept while the clock is within the lifetime of
// its time; a pause holds the clock, Clear empties, a teleport followed by Clear starts afresh.
TEST(LinesWalk, ATrailMovedPausedDeactivatedAndClearedKeepsThePointsOfTheModel)
{
    namespace t = lineswalk_tests;
    enum Step
    {
        kMove,      // moves 0.5 along x, the clock 0.1 on
        kPausedMove, // moves, the clock held (time scale 0)
        kStill,     // the clock on, no move
        kDeactivate,
        kActivate,
        kTeleportAndClear, // 100 up, then Clear in the same frame
        kClear,
    };
    struct Row
    {
        const char* name;
        std::vector<std::pair<Step, int>> script;
    };
    const std::vector<Row> rows = {
        {"moving", {{kMove, 40}}},
        {"paused while moving, then resumed", {{kMove, 5}, {kPausedMove, 30}, {kMove, 5}}},
        {"paused, then still past the lifetime", {{kMove, 5}, {kPausedMove, 10}, {kStill, 12}}},
        {"deactivated while moving, then reactivated", {{kMove, 5}, {kDeactivate, 1}, {kMove, 5}, {kActivate, 1}, {kMove, 5}}},
        {"deactivated past the lifetime", {{kMove, 5}, {kDeactivate, 1}, {kStill, 15}, {kActivate, 1}, {kMove, 3}}},
        {"teleported and cleared", {{kMove, 5}, {kTeleportAndClear, 1}, {kMove, 3}}},
        {"cleared, still, then moving", {{kMove, 5}, {kClear, 1}, {kStill, 5}, {kMove, 4}}},
    };
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    lines_support::LinesWorld world;
    double clock = 5e5;
    const float lifetime = 1.0f;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* go = world.MakeObject("trail");
        Transform* tf = go->QueryComponent<Transform>();
        TrailRenderer* trail = world.Add<TrailRenderer>(*go);
        trail->SetTime(lifetime);
        trail->SetMinVertexDistance(0.1f);
        trail->OnAddedToScene();
        trail->Clear();
        std::vector<std::pair<Vector3f, double>> model;
        bool active = true;
        Vector3f at(0, 0, 0);
        int frame = 0;
        for (const auto& [step, times] : row.script)
            for (int i = 0; i < times; ++i, ++frame)
            {
                SCOPED_TRACE("frame " + std::to_string(frame));
                if (step != kPausedMove)
                    clock += 0.1;
                t::g_Clock = clock;
                if (step == kMove || step == kPausedMove)
                    at = at + Vector3f(0.5f, 0, 0);
                if (step == kTeleportAndClear)
                    at = at + Vector3f(0, 100, 0);
                if (step != kStill && step != kDeactivate && step != kActivate && step != kClear)
                    tf->SetPosition(at);
                // The renderer leaves and enters the renderer scene with its object (this world
                // has no scene: its calls are made here).
                if (step == kDeactivate)
                {
                    go->Deactivate();
                    trail->OnRemovedFromScene();
                    active = false;
                }
                if (step == kActivate)
                {
                    go->Activate();
                    trail->OnAddedToScene();
                    active = true;
                }
                if (step == kTeleportAndClear || step == kClear)
                {
                    trail->Clear();
                    model.clear();
                }
                TrailRenderer::UpdateAllTransformPoints();
                const bool moved = step == kMove || step == kPausedMove || step == kTeleportAndClear;
                if (active && moved && (model.empty() || Magnitude(model.back().first - at) > 0.1f))
                    model.push_back({at, clock});
                // The oldest go once the clock is past their time and the lifetime.
                trail->RemoveExpiredPoints(false);
                while (!model.empty() && float(clock) > float(model.front().second) + lifetime)
                    model.erase(model.begin());
                EXPECT_EQ(trail->GetPositionCount(), int32_t(model.size()));
                for (size_t k = 0; k < model.size() && trail->GetPositionCount() == int32_t(model.size()); ++k)
                    EXPECT_EQ(trail->GetPosition(int32_t(k)), model[k].first) << "point " << k;
            }
        trail->OnRemovedFromScene();
    }
    GetTrailRendererHooks() = saved;
}

// The box a line or a trail gives the culling against the vertices its strip is built from: every
// drawn vertex lies inside it, whatever widths the script set (start and end widths above 1 go
// into the curve's keys, a negative multiplier, a curve whose tangents carry it above its keys).
TEST(LinesWalk, TheBoxHoldsEveryVertexTheStripDrawsWhateverTheWidths)
{
    namespace t = lineswalk_tests;
    struct Row
    {
        const char* name;
        float multiplier;
        std::vector<Keyframe> keys;
        float startWidth, endWidth; // set through the script setters when positive
    };
    Keyframe rising(0.0f, 1.0f), falling(1.0f, 1.0f);
    rising.outSlope = 8.0f;
    falling.inSlope = -8.0f;
    const std::vector<Row> rows = {
        {"multiplier 0.5, width 1 (control)", 0.5f, {Keyframe(0, 1)}, 0, 0},
        {"start width 3, end width 1 set by a script", 1.0f, {Keyframe(0, 1)}, 3.0f, 1.0f},
        {"start width 0.2, end width 6", 1.0f, {Keyframe(0, 1)}, 0.2f, 6.0f},
        {"multiplier -0.5", -0.5f, {Keyframe(0, 1)}, 0, 0},
        {"one key of 4", 1.0f, {Keyframe(0, 4)}, 0, 0},
        {"a curve above its keys (tangents 8)", 1.0f, {rising, falling}, 0, 0},
        {"negative keys", 1.0f, {Keyframe(0, -2), Keyframe(1, -1)}, 0, 0},
        // Keys a script made infinite or NaN: the strip is drawn where the curve is a number.
        {"a key at infinity after keys of 1", 1.0f, {Keyframe(0, 1), Keyframe(0.5f, 1), Keyframe(1, t::kInf)}, 0, 0},
        {"a NaN key after keys of 2", 1.0f, {Keyframe(0, 2), Keyframe(0.5f, 2), Keyframe(1, t::kNaN)}, 0, 0},
    };
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    t::g_Clock = 7e5;
    lines_support::LinesWorld world;
    const std::vector<Vector3f> path = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {8, 3, 0}};
    Matrix4x4f identity;
    identity.SetIdentity();
    for (const Row& row : rows)
        for (int kind = 0; kind < 2; ++kind)
        {
            SCOPED_TRACE(std::string(row.name) + (kind == 0 ? ", line" : ", trail"));
            GameObject* go = world.MakeObject("strip");
            t::Strip strip = t::MakeStrip(world, *go, kind == 1, path);
            Renderer* renderer = strip.renderer;
            LineParameters* params = strip.params;
            const std::vector<Vector3f>& positions = strip.positions;
            // The trail's strip: the object, then every point but the first (where it started).
            EXPECT_EQ(positions.size(), path.size());
            params->alignment = kLineAlignmentFaceTransform;
            params->widthMultiplier = row.multiplier;
            params->widthCurve.m_Curve.clear();
            for (const Keyframe& k : row.keys)
                params->widthCurve.m_Curve.push_back(k);
            params->widthCurve.InvalidateCache();
            if (row.startWidth > 0)
            {
                SetLineStartWidth(*params, row.startWidth);
                SetLineEndWidth(*params, row.endWidth);
            }
            renderer->UpdateTransformInfo();
            const AABB box = renderer->GetTransformInfo().worldAABB;
            std::vector<LineVertex> vertices(size_t(LineVertexCount(int64_t(positions.size()), false, 0, 0)));
            BuildLineGeometry(reinterpret_cast<uint8_t*>(vertices.data()), *params, identity, identity, positions.data(),
                              int32_t(positions.size()), false);
            float outside = 0.0f;
            int drawn = 0;
            for (const LineVertex& v : vertices)
            {
                // A vertex that is not a number or lies at infinity draws nothing.
                if (!t::Finite(v.position))
                    continue;
                ++drawn;
                for (int a = 0; a < 2; ++a)
                    outside = std::max(outside, std::fabs(v.position[a] - box.center[a]) - box.extent[a]);
            }
            EXPECT_GE(drawn, 4);
            EXPECT_LE(outside, 1e-4f) << "a vertex lies " << outside << " outside the box";
        }
    GetTrailRendererHooks() = saved;
}

// The same box against the strip built with the matrices the draws hand the builder: a sharp turn
// draws its joint up to three half widths out (the joints' limit), a view turned about its axis
// carries a corner's joint diagonally, and a scaled transform that the strip faces scales its
// width in the world while a local-space line facing the view keeps its width in world units.
TEST(LinesWalk, TheBoxHoldsEveryVertexAtSharpTurnsAndUnderScaledTransforms)
{
    namespace t = lineswalk_tests;
    struct Row
    {
        const char* name;
        bool trail, worldSpace, faceTransform;
        float scale, viewTurn; // the transform's uniform scale; the view turned about its axis (rad)
        std::vector<Vector3f> path;
    };
    const std::vector<Vector3f> corner = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {8, 3, 0}};
    const std::vector<Vector3f> sharp = {{0, 0, 0}, {8, 0, 0}, {0, 1.5f, 0}};
    const std::vector<Row> rows = {
        {"right corners facing the view (control)", false, true, false, 1.0f, 0.0f, corner},
        {"local space facing the transform scaled 8 (control)", false, false, true, 8.0f, 0.0f, corner},
        {"a sharp turn facing the transform", false, true, true, 1.0f, 0.0f, sharp},
        {"a sharp turn facing the view", false, true, false, 1.0f, 0.0f, sharp},
        {"right corners, the view turned 45 degrees", false, true, false, 1.0f, 0.785398f, corner},
        {"world space facing the transform scaled 8", false, true, true, 8.0f, 0.0f, corner},
        {"local space facing the view scaled 0.1", false, false, false, 0.1f, 0.0f, corner},
        {"trail, a sharp turn facing the view", true, true, false, 1.0f, 0.0f, sharp},
        {"trail facing the transform scaled 8", true, true, true, 8.0f, 0.0f, corner},
    };
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    t::g_Clock = 8e5;
    lines_support::LinesWorld world;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* go = world.MakeObject("strip");
        Transform* tf = go->QueryComponent<Transform>();
        tf->SetLocalScale(Vector3f(row.scale, row.scale, row.scale));
        t::Strip strip = t::MakeStrip(world, *go, row.trail, row.path, row.worldSpace);
        Renderer* renderer = strip.renderer;
        LineParameters* params = strip.params;
        const std::vector<Vector3f>& positions = strip.positions;
        params->alignment = row.faceTransform ? kLineAlignmentFaceTransform : kLineAlignmentFaceView;
        params->widthMultiplier = 1.0f;
        renderer->UpdateTransformInfo();
        const AABB box = renderer->GetTransformInfo().worldAABB;
        const Matrix4x4f M = tf->GetLocalToWorldMatrix();
        // The matrices the draws build: the view (looking down -z from z = 20, turned about its
        // axis), or the transform's axes moved back along its z.
        Matrix4x4f toLine, fromLine;
        toLine.SetIdentity();
        if (row.faceTransform)
        {
            Matrix4x4f B;
            B.SetIdentity();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    B.Get(r, c) = M.Get(r, c);
            for (int r = 0; r < 3; ++r)
                B.Get(r, 3) = M.Get(r, 2) * 2.0f;
            fromLine = B;
            toLine = linerendering::RobustAffineInverse(B);
        }
        else
        {
            const float c = std::cos(row.viewTurn), s = std::sin(row.viewTurn);
            toLine.Get(0, 0) = c;
            toLine.Get(0, 1) = s;
            toLine.Get(1, 0) = -s;
            toLine.Get(1, 1) = c;
            toLine.Get(2, 3) = -20.0f;
            fromLine = linerendering::RobustAffineInverse(toLine);
        }
        if (!row.trail && !row.worldSpace)
        {
            Matrix4x4f A;
            MultiplyMatrices4x4(toLine, M, A);
            toLine = A;
        }
        std::vector<LineVertex> vertices(size_t(LineVertexCount(int64_t(positions.size()), false, 0, 0)));
        BuildLineGeometry(reinterpret_cast<uint8_t*>(vertices.data()), *params, toLine, fromLine, positions.data(),
                          int32_t(positions.size()), false);
        float outside = 0.0f;
        for (const LineVertex& v : vertices)
            for (int a = 0; a < 3; ++a)
                outside = std::max(outside, std::fabs(v.position[a] - box.center[a]) - box.extent[a]);
        EXPECT_LE(outside, 1e-3f) << "a vertex lies " << outside << " outside the box";
    }
    GetTrailRendererHooks() = saved;
}

// Points that are numbers but lie so far apart that their span is past the largest float (a
// script's division by a tiny number): the box stays numbers and holds them, as it does for
// nearer points (an infinite box made the matrix facing the transform NaN and hid the strip).
TEST(LinesWalk, TheBoxOfPointsFarApartStaysFinite)
{
    namespace t = lineswalk_tests;
    const float big = 3e38f;
    const std::vector<std::vector<Vector3f>> paths = {
        {{-4, 0, 0}, {4, 0, 0}},       // control
        {{-big, 0, 0}, {big, 0, 0}},   // a span past the largest float
        {{big, 1, 0}, {3.4e38f, 0, 0}}, // a centre past it
        {{0, -big, 0}, {0, big, big}},
    };
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    t::g_Clock = 9e5;
    lines_support::LinesWorld world;
    for (size_t row = 0; row < paths.size(); ++row)
        for (int kind = 0; kind < 2; ++kind)
        {
            SCOPED_TRACE(std::to_string(row) + (kind == 0 ? ", line" : ", trail"));
            GameObject* go = world.MakeObject("strip");
            t::Strip strip = t::MakeStrip(world, *go, kind == 1, paths[row]);
            strip.params->widthMultiplier = 0.1f;
            strip.renderer->UpdateTransformInfo();
            const AABB box = strip.renderer->GetTransformInfo().worldAABB;
            EXPECT_TRUE(t::Finite(box.center) && t::Finite(box.extent))
                << box.center.x << " " << box.center.y << " " << box.center.z << " extent " << box.extent.x << " "
                << box.extent.y << " " << box.extent.z;
            for (const Vector3f& p : paths[row])
                for (int a = 0; a < 3; ++a)
                    EXPECT_LE(double(p[a]), double(box.center[a]) + double(box.extent[a]) * (1 + 1e-6)) << a;
        }
    GetTrailRendererHooks() = saved;
}

// Widths a script (or an animation clip's "m_Parameters.widthMultiplier") changes on a line or a
// trail that does not move, then the frame's renderer update: the box the culling reads follows
// the new width, as it follows moved positions.
TEST(LinesWalk, TheBoxFollowsWidthsChangedOnAStillLineOrTrail)
{
    namespace t = lineswalk_tests;
    struct Row
    {
        const char* name;
        void (*change)(LineParameters& p);
    };
    const Row rows[] = {
        {"widthMultiplier 10", [](LineParameters& p) { p.widthMultiplier = 10.0f; }},
        {"startWidth 10", [](LineParameters& p) { SetLineStartWidth(p, 10.0f); }},
        {"endWidth 10", [](LineParameters& p) { SetLineEndWidth(p, 10.0f); }},
        {"a width curve of one key 10", [](LineParameters& p) {
             p.widthCurve.m_Curve.clear();
             p.widthCurve.AddKey(Keyframe(0.0f, 10.0f));
         }},
    };
    RendererServices& services = GetRendererServices();
    const RendererServices savedServices = services;
    // This world has no renderer scene: the renderers enter a test one with their objects.
    test_renderer_scene::Install(services);
    TrailRendererHooks saved = GetTrailRendererHooks();
    GetTrailRendererHooks().currentTime = &t::Clock;
    GetTrailRendererHooks().isPlayMode = &t::NotPlaying;
    t::g_Clock = 9e5;
    RendererUpdateTable& table = *RendererUpdateTable::Get();
    {
        lines_support::LinesWorld world;
        for (const Row& row : rows)
            for (int kind = 0; kind < 2; ++kind)
            {
                SCOPED_TRACE(std::string(row.name) + (kind == 0 ? ", line" : ", trail"));
                GameObject* go = world.MakeObject("strip");
                Transform* tf = go->QueryComponent<Transform>();
                Renderer* renderer = nullptr;
                LineParameters* params = nullptr;
                if (kind == 0)
                {
                    LineRenderer* line = world.Add<LineRenderer>(*go);
                    const Vector3f path[2] = {Vector3f(0, 0, 0), Vector3f(4, 0, 0)};
                    line->SetPositionsCount(2);
                    line->SetPositions(path, 2);
                    renderer = line;
                    params = &line->GetWritableParameters();
                }
                else
                {
                    TrailRenderer* trail = world.Add<TrailRenderer>(*go);
                    trail->SetTime(100.0f);
                    renderer = trail;
                    params = &trail->GetWritableParameters();
                }
                ASSERT_TRUE(renderer->IsInScene());
                params->widthMultiplier = 1.0f;
                if (kind == 1)
                    for (float x : {1.0f, 2.0f, 4.0f})
                    {
                        t::g_Clock += 0.1;
                        tf->SetPosition(Vector3f(x, 0, 0));
                        table.AdvanceFrame();
                        table.UpdateAll(nullptr);
                    }
                table.AdvanceFrame();
                table.UpdateAll(nullptr);
                EXPECT_NEAR(renderer->GetTransformInfo().worldAABB.extent.y, kMaxLineJointReach * 0.5f, 1e-5f);
                // The change as the setter makes it: through the renderer's writable block.
                row.change(kind == 0 ? static_cast<LineRenderer*>(renderer)->GetWritableParameters()
                                     : static_cast<TrailRenderer*>(renderer)->GetWritableParameters());
                table.AdvanceFrame();
                table.UpdateAll(nullptr);
                EXPECT_NEAR(renderer->GetTransformInfo().worldAABB.extent.y,
                            (kind == 0 ? static_cast<LineRenderer*>(renderer)->GetParameters()
                                       : static_cast<TrailRenderer*>(renderer)->GetParameters())
                                    .GetLargestHalfWidth() *
                                kMaxLineJointReach,
                            1e-4f);
                EXPECT_GE(renderer->GetTransformInfo().worldAABB.extent.y, 4.9f);
            }
    }
    services = savedServices;
    GetTrailRendererHooks() = saved;
}
