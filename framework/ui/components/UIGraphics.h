#pragma once
// Custom UI graphics: RadarChartLine (outline, spokes and grid rings of a radar chart),
// RadarChartPolygon (its filled value polygon), CircleImage and CircleRawImage (a sprite or a
// texture drawn as a disc or pie segment). Each replaces its base's mesh. Main thread only.
#include <cstdint>
#include "engine/ui/images/UIImages.h"
#include "engine/ui/masking/UIMasking.h"

namespace managed
{
class Array;
}

namespace VelmoraRuntime
{
// Chart coordinates (centre (0.5, 0.5), rectangle edges at 0 and 1) as local positions.
struct ChartSpace
{
    float width = 0, height = 0, pivotX = 0.5f, pivotY = 0.5f;
    QuarnEngine::Color32 colour;
    static ChartSpace Of(UICore::Graphic* graphic);
    void Add(UICore::VertexHelper* vh, float u, float v) const;
    // The point at the radius and angle (degrees) around the centre.
    static void Polar(float radius, float degrees, float& u, float& v);
};

class RadarChartLine : public UICore::ClippableGraphic
{
    MANAGED_OBJECT(RadarChartLine)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    // The grid rings drawn for the settings: 0 for a step of 0 or below (no grid), at most
    // kMaxGridRings.
    int32_t GridRingCount() const;
    static constexpr int32_t kMaxGridRings = 1000;

    int32_t sides = 5;
    float size = 1.0f;
    float lineWidth = 0.02f;
    bool grid = true;
    float gridStep = 0.2f;

private:
    void Ring(UICore::VertexHelper* vh, const ChartSpace& space, float r);
    void Spokes(UICore::VertexHelper* vh, const ChartSpace& space, float r);
};

class RadarChartPolygon : public UICore::ClippableGraphic
{
    MANAGED_OBJECT(RadarChartPolygon)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    void SetValue(int32_t index, float value);
    float GetValue(int32_t index) const;

    int32_t sides = 5;
    float maximum = 1.0f;
    managed::Ref<managed::Array> values;
};

// The disc or pie fan both circle images build: segments + 1 quads from the left edge,
// counter-clockwise; `uv` maps a position to its texture coordinate.
struct CircleFan
{
    static void Build(UICore::Graphic* graphic, UICore::VertexHelper* vh, int32_t segments, int32_t fillPercent,
                      const QuarnEngine::Vector4& outerUV, bool spriteSpace);
};

class CircleImage : public UICore::Image
{
    MANAGED_OBJECT(CircleImage)
public:
    int32_t GetSegments() const { return segments; }
    void SetSegments(int32_t v);
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    int32_t segments = 36;
    int32_t fillPercent = 100;
};

class CircleRawImage : public UICore::RawImage
{
    MANAGED_OBJECT(CircleRawImage)
public:
    int32_t GetSegments() const { return segments; }
    void SetSegments(int32_t v);
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    int32_t segments = 36;
    int32_t fillPercent = 100;
};
} // namespace VelmoraRuntime
