#include "engine/sprites/SpriteOutlineGeneration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/geometry/SpriteOutline.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/sprites/Sprite.h"

const char* const kSpriteOutlineUnreadableMessage =
    "Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture "
    "readable?";

namespace spriteoutline_detail
{
// One triangle edge: the unordered pair as its key, the direction it first appeared in.
struct MeshEdge
{
    uint32_t key;
    uint16_t first, second;
    uint32_t order;
};

// Point lists grow by doubling from a capacity of 1.
void AppendPoint(Polygon2DPath& path, const Vector2f& p)
{
    if (path.size() == path.capacity())
        path.reserve(path.capacity() == 0 ? 1 : path.capacity() * 2);
    path.push_back(p);
}

// The extrude the tracer takes: 1 to 32 (0 counts as 1, negative as the largest).
int ClampExtrude(int extrude)
{
    if (extrude < 0)
        return 32;
    return std::clamp(extrude, 1, 32);
}
} // namespace spriteoutline_detail

void GenerateOutlineFromTexture(int32_t textureInstanceID, const Rectf& rect, const Vector2f& offset,
                                int alphaThreshold, int holeDetection, int extrude, float pixelsPerUnit, float detail,
                                Polygon2DPathList& outlines)
{
    namespace d = spriteoutline_detail;
    (void)pixelsPerUnit; // the caller scales the result
    outlines.clear();
    Texture2D* texture = PPtr<Texture2D>(textureInstanceID).Dereference();
    if (texture == nullptr)
        return;
    const int32_t texWidth = texture->GetDataWidth(), texHeight = texture->GetDataHeight();
    if (texWidth <= 0 || texHeight <= 0)
        return;
    // The rectangle is checked in floating point first: a huge or non-finite value never
    // reaches an integer conversion.
    const double fx0 = std::floor(double(rect.x)), fy0 = std::floor(double(rect.y));
    const double fx1 = std::ceil(double(rect.x) + double(rect.width));
    const double fy1 = std::ceil(double(rect.y) + double(rect.height));
    if (!(fx0 >= 0.0) || !(fy0 >= 0.0) || !(fx1 <= double(texWidth) + 1.0) || !(fy1 <= double(texHeight) + 1.0))
        return;
    const int x0 = int(fx0), y0 = int(fy0);
    const int x1 = std::min(int(fx1), texWidth), y1 = std::min(int(fy1), texHeight);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    const float sx = float(w) / 2.0f + offset.x - (rect.x - float(x0));
    const float sy = float(h) / 2.0f + offset.y - (rect.y - float(y0));

    const uint64_t texPixels = uint64_t(texWidth) * uint64_t(texHeight);
    if (texPixels > uint64_t(INT32_MAX))
        return;
    dynamic_array<ColorRGBA32> all(kMemDefault);
    all.resize_uninitialized(size_t(texPixels));
    if (!texture->GetPixels32(0, all.data(), int32_t(texPixels)))
    {
        ErrorStringObject(kSpriteOutlineUnreadableMessage, texture->GetInstanceID());
        return;
    }
    dynamic_array<uint32_t> pixels(kMemDefault);
    pixels.resize_uninitialized(size_t(w) * size_t(h));
    for (int row = 0; row < h; ++row)
        std::memcpy(pixels.data() + size_t(row) * size_t(w), all.data() + size_t(y0 + row) * size_t(texWidth) + x0,
                    size_t(w) * 4);
    all.clear_dealloc();

    const float tolerance = detail >= 0.0f ? 1.0f - std::min(detail, 1.0f) : detail;
    OutlineTracer tracer;
    GenerateOutlines(tracer, pixels.data(), w, h, unsigned(std::max(alphaThreshold, 0)), holeDetection,
                     d::ClampExtrude(extrude), 1, tolerance, 1.0f);
    outlines.resize(tracer.contours.size());
    for (size_t i = 0; i < tracer.contours.size(); ++i)
    {
        Polygon2DPath points(outlines.get_memory_label());
        for (const OutlineVertex& v : tracer.contours[i].vertices)
            d::AppendPoint(points, Vector2f(v.x - sx, v.y - sy));
        outlines[i].swap(points);
    }
}

void GenerateOutlineFromMesh(const uint16_t* indices, uint32_t indexCount, const uint8_t* positions, uint32_t stride,
                             uint32_t vertexCount, Polygon2DPath& outline)
{
    namespace d = spriteoutline_detail;
    outline.clear();
    const uint32_t triangles = indexCount / 3;
    if (triangles == 0 || indices == nullptr || positions == nullptr)
        return;
    // An index past the vertices would read outside the vertex data: such a mesh has no outline.
    for (uint32_t i = 0; i < triangles * 3; ++i)
        if (indices[i] >= vertexCount)
            return;

    dynamic_array<d::MeshEdge> edges(kMemTempAlloc);
    edges.reserve(size_t(triangles) * 3);
    for (uint32_t t = 0; t < triangles; ++t)
    {
        const uint16_t* tri = indices + size_t(t) * 3;
        for (int k = 0; k < 3; ++k)
        {
            const uint16_t a = tri[k], b = tri[(k + 1) % 3];
            const uint32_t lo = std::min(a, b), hi = std::max(a, b);
            edges.push_back(d::MeshEdge{(lo << 16) | hi, a, b, uint32_t(edges.size())});
        }
    }
    // Equal keys side by side, each run in first-occurrence order.
    std::sort(edges.begin(), edges.end(), [](const d::MeshEdge& l, const d::MeshEdge& r)
              { return l.key != r.key ? l.key < r.key : l.order < r.order; });
    dynamic_array<d::MeshEdge> boundary(kMemTempAlloc);
    for (size_t i = 0; i < edges.size();)
    {
        size_t end = i + 1;
        while (end < edges.size() && edges[end].key == edges[i].key)
            ++end;
        if (end - i == 1)
            boundary.push_back(edges[i]);
        i = end;
    }
    std::sort(boundary.begin(), boundary.end(),
              [](const d::MeshEdge& l, const d::MeshEdge& r) { return l.order < r.order; });

    // Chain: each edge is followed by one that starts where it ends, when there is one.
    const size_t n = boundary.size();
    for (size_t i = 1; i < n; ++i)
    {
        for (size_t j = i; j < n; ++j)
        {
            if (boundary[j].first == boundary[i - 1].second)
            {
                std::swap(boundary[i], boundary[j]);
                break;
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
    {
        float p[2];
        std::memcpy(p, positions + size_t(boundary[i].first) * stride, sizeof(p));
        d::AppendPoint(outline, Vector2f(p[0], p[1]));
    }
}

void Sprite::GenerateOutline(int alphaTolerance, int holeDetection, dynamic_array<dynamic_array<Vector2f>>& outlines,
                             int extrude, float detail) const
{
    outlines.clear();
    if (m_IsPolygon)
    {
        SharedMeshData* mesh = m_RD.AcquireMeshData();
        if (mesh == nullptr)
            return;
        const VertexData& vd = mesh->vertexData;
        const uint32_t count = vd.GetVertexCount();
        const ChannelInfo& channel = vd.GetChannel(kShaderChannelVertex);
        const uint32_t stride = vd.HasChannel(kShaderChannelVertex) ? vd.GetChannelStride(kShaderChannelVertex) : 0;
        // Positions must be two floats or more and lie inside the vertex block for every vertex.
        const bool usable = count != 0 && vd.GetDataPtr() != nullptr && vd.HasChannel(kShaderChannelVertex) &&
                            channel.format == kChannelFormatFloat && channel.dimension >= 2 &&
                            uint64_t(vd.GetChannelOffset(kShaderChannelVertex)) + uint64_t(count - 1) * stride + 8 <=
                                vd.GetDataSize();
        if (usable)
        {
            Polygon2DPath outline(outlines.get_memory_label());
            GenerateOutlineFromMesh(reinterpret_cast<const uint16_t*>(mesh->indexBuffer.data()),
                                    uint32_t(mesh->indexBuffer.size() / 2),
                                    vd.GetDataPtr() + vd.GetChannelOffset(kShaderChannelVertex), stride, count,
                                    outline);
            if (!outline.empty())
            {
                outlines.resize(1);
                outlines[0].swap(outline);
            }
        }
        mesh->Release();
        return;
    }
    // Without a positive, finite scale every point would become infinite or mirrored.
    if (!(m_PixelsToUnits > 0.0f) || !std::isfinite(m_PixelsToUnits))
        return;
    GenerateOutlineFromTexture(m_RD.texture.GetInstanceID(), m_Rect, m_Offset, alphaTolerance, holeDetection,
                               extrude < 0 ? int(std::min<uint32_t>(m_Extrude, 0x7FFFFFFFu)) : extrude,
                               m_PixelsToUnits, detail, outlines);
    const float scale = 1.0f / m_PixelsToUnits;
    for (Polygon2DPath& path : outlines)
        for (Vector2f& p : path)
            p = Vector2f(p.x * scale, p.y * scale);
}

const Polygon2DPathList& SpriteShapeAdapter::GetPhysicsShape() const
{
    return m_Sprite.GetPhysicsShape();
}

void SpriteShapeAdapter::GenerateOutline(int alphaTolerance, int holeDetection, int extrusion, float detail,
                                         Polygon2DPathList& outPaths) const
{
    m_Sprite.GenerateOutline(alphaTolerance, holeDetection, outPaths, extrusion, detail);
}
