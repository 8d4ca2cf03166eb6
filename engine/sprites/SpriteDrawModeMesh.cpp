#include "engine/sprites/SpriteDrawModeMesh.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/Sprite.h"

namespace spritedrawmodemesh_detail
{
struct JobRecord
{
    Vector4f uvRect;
    float threshold[4];
    Vector2f spriteSize;
    SharedMeshData* meshData;
    int32_t drawMode;
    uint32_t cellCount;
    bool adaptive;
    NineSliceCell cells[9];
};

struct Segment
{
    float source;
    float destination;
};

struct Span
{
    uint32_t index;
    float sourcePosition;
    float sourceLength;
    float destinationPosition;
    float destinationLength;
};

uint32_t Spans(const Segment (&segments)[3], Span (&out)[3])
{
    float src = 0.0f, dst = 0.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const Segment& s = segments[i];
        // A section without pixels of its own (borders meeting in the middle) still fills its
        // drawn length with the seam between them: dropping it left a gap through the sprite.
        if (s.source >= 0.0f && s.destination > 0.0f)
            out[n++] = Span{i, src, s.source, dst, s.destination};
        src += s.source > 0.0f ? s.source : 0.0f;
        dst += s.destination > 0.0f ? s.destination : 0.0f;
    }
    return n;
}

// Tiles along one axis for the count (whole number) and the tile length the job uses.
float TileCount(float destination, float source, bool adaptive, float threshold)
{
    // A seam (no pixels) is one quad stretched over its drawn length.
    if (!(source > 0.0f))
        return 1.0f;
    const float r = destination / source;
    float n = std::trunc(r);
    if (adaptive)
    {
        if (n > r)
            n -= 1.0f;
        if ((r - n) > source * threshold)
            n += 1.0f;
        if (n < 1.0f)
            n = 1.0f;
    }
    else
    {
        if (n < 1.0f)
            n = 1.0f;
        if (r > n)
            n += 1.0f;
    }
    return n;
}

void SetOneSubMesh(SharedMeshData& mesh, uint32_t indexCount, uint32_t vertexCount)
{
    mesh.subMeshes.clear();
    SubMesh sm;
    sm.firstByte = 0;
    sm.indexCount = indexCount;
    sm.topology = kMeshTopologyTriangles;
    sm.firstVertex = 0;
    sm.vertexCount = vertexCount;
    sm.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    mesh.subMeshes.push_back(sm);
}

// Exactly the position (3 floats) and first texture coordinate (2 floats) channels.
void ResizeMesh(SharedMeshData& mesh, uint32_t vertexCount, uint32_t indexCount)
{
    const uint32_t keep = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh.vertexData.Resize(vertexCount, keep, 0xFFu & ~keep, kDefaultStreamMasks, kDefaultChannelFormats);
    mesh.indexBuffer.resize_uninitialized(size_t(indexCount) * 2);
    SetOneSubMesh(mesh, indexCount, vertexCount);
}

void WriteVertex(SharedMeshData& mesh, uint32_t i, float x, float y, float u, float v)
{
    const VertexChannelPointer pos = mesh.vertexData.GetChannelPointer(kShaderChannelVertex, i);
    const VertexChannelPointer uv = mesh.vertexData.GetChannelPointer(kShaderChannelTexCoord0, i);
    const float p[3] = {x, y, 0.0f};
    const float t[2] = {u, v};
    if (pos.data != nullptr)
        std::memcpy(pos.data, p, sizeof(p));
    if (uv.data != nullptr)
        std::memcpy(uv.data, t, sizeof(t));
}

void MeshJob(void* userData)
{
    JobRecord* job = static_cast<JobRecord*>(userData);
    SharedMeshData& mesh = *job->meshData;
    const uint32_t allocatedVertices = mesh.GetVertexCount();
    const uint32_t allocatedIndices = uint32_t(mesh.indexBuffer.size() / 2);
    uint16_t* indices = mesh.GetIndices();
    const float uMin = job->uvRect.x, vMin = job->uvRect.y, uMax = job->uvRect.z, vMax = job->uvRect.w;
    uint32_t h = 0, j = 0;
    for (uint32_t c = 0; c < job->cellCount; ++c)
    {
        const NineSliceCell& cell = job->cells[c];
        float nx, ny, tx, ty;
        if (job->drawMode == 1)
        {
            nx = ny = 1.0f;
            tx = cell.destinationSize.x;
            ty = cell.destinationSize.y;
        }
        else if (job->adaptive)
        {
            nx = TileCount(cell.destinationSize.x, cell.sourceSize.x, true, job->threshold[0]);
            ny = TileCount(cell.destinationSize.y, cell.sourceSize.y, true, job->threshold[0]);
            tx = cell.destinationSize.x / nx;
            ty = cell.destinationSize.y / ny;
        }
        else
        {
            nx = cell.destinationSize.x / cell.sourceSize.x;
            ny = cell.destinationSize.y / cell.sourceSize.y;
            tx = cell.sourceSize.x;
            ty = cell.sourceSize.y;
        }
        if (!(cell.sourceSize.x > 0.0f))
        {
            nx = 1.0f;
            tx = cell.destinationSize.x;
        }
        if (!(cell.sourceSize.y > 0.0f))
        {
            ny = 1.0f;
            ty = cell.destinationSize.y;
        }
        const double tiles = double(std::ceil(nx)) * double(std::ceil(ny));
        if (double(h) + 4.0 * tiles > double(allocatedVertices) || double(j) + 6.0 * tiles > double(allocatedIndices))
        {
            ErrorStringMsg("Only allocated %d,%d but needs %d, %d for Sprite tiling generation", int(allocatedVertices),
                           int(allocatedIndices), int(double(h) + 4.0 * tiles), int(double(j) + 6.0 * tiles));
            break;
        }
        const float w = job->spriteSize.x, hgt = job->spriteSize.y;
        const float cu0 = uMin + (uMax - uMin) * cell.sourcePosition.x / w;
        const float cu1 = uMin + (uMax - uMin) * (cell.sourcePosition.x + cell.sourceSize.x) / w;
        const float cv0 = vMin + (vMax - vMin) * cell.sourcePosition.y / hgt;
        const float cv1 = vMin + (vMax - vMin) * (cell.sourcePosition.y + cell.sourceSize.y) / hgt;
        for (float r = 0.0f; r < ny; r += 1.0f)
        {
            const float remainingY = ny - r;
            const float fy = remainingY > 1.0f ? 1.0f : (job->adaptive ? 1.0f : remainingY);
            for (float col = 0.0f; col < nx; col += 1.0f)
            {
                const float remainingX = nx - col;
                const float fx = remainingX > 1.0f ? 1.0f : (job->adaptive ? 1.0f : remainingX);
                const float x0 = cell.destinationPosition.x + col * tx;
                const float x1 = cell.destinationPosition.x + (col + fx) * tx;
                const float y0 = cell.destinationPosition.y + r * ty;
                const float y1 = cell.destinationPosition.y + (r + fy) * ty;
                const float uEnd = cu1 * fx + cu0 * (1.0f - fx);
                const float vEnd = cv1 * fy + cv0 * (1.0f - fy);
                WriteVertex(mesh, h, x0, y0, cu0, cv0);
                WriteVertex(mesh, h + 1, x1, y0, uEnd, cv0);
                WriteVertex(mesh, h + 2, x1, y1, uEnd, vEnd);
                WriteVertex(mesh, h + 3, x0, y1, cu0, vEnd);
                const uint16_t b = uint16_t(h);
                const uint16_t quad[6] = {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)};
                std::memcpy(indices + j, quad, sizeof(quad));
                h += 4;
                j += 6;
            }
        }
    }
    job->meshData->Release();
    QUARN_FREE(kMemTempJobAlloc, job);
}
} // namespace spritedrawmodemesh_detail

void ComputeNineSliceCells(const Vector4f& border, const Vector2f& origin, const Vector2f& size,
                           const Vector2f& spriteSize, NineSliceCell* outCells, uint32_t& outCount)
{
    namespace d = spritedrawmodemesh_detail;
    const float sx = border.x + border.z, sy = border.y + border.w;
    const float ax = std::fabs(size.x), ay = std::fabs(size.y);
    const float kx = sx > ax ? ax / sx : 1.0f;
    const float ky = sy > ay ? ay / sy : 1.0f;
    const d::Segment xs[3] = {{border.x, kx * border.x}, {spriteSize.x - border.x - border.z, ax - border.x - border.z},
                              {border.z, kx * border.z}};
    const d::Segment ys[3] = {{border.y, ky * border.y}, {spriteSize.y - border.y - border.w, ay - border.y - border.w},
                              {border.w, ky * border.w}};
    d::Span columns[3], rows[3];
    const uint32_t columnCount = d::Spans(xs, columns);
    const uint32_t rowCount = d::Spans(ys, rows);
    const Vector2f shift(size.x < 0.0f ? size.x : 0.0f, size.y < 0.0f ? size.y : 0.0f);
    outCount = 0;
    for (uint32_t r = 0; r < rowCount; ++r)
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            NineSliceCell& cell = outCells[outCount++];
            cell.cellIndex = columns[c].index + 3 * rows[r].index;
            cell.sourcePosition = Vector2f(columns[c].sourcePosition, rows[r].sourcePosition);
            cell.sourceSize = Vector2f(columns[c].sourceLength, rows[r].sourceLength);
            cell.destinationSize = Vector2f(columns[c].destinationLength, rows[r].destinationLength);
            cell.destinationPosition = Vector2f(origin.x + columns[c].destinationPosition + shift.x,
                                                origin.y + rows[r].destinationPosition + shift.y);
        }
}

void CountSpriteDrawModeMesh(float threshold, int32_t drawMode, bool adaptive, const NineSliceCell* cells,
                             uint32_t count, uint32_t& outIndices, uint32_t& outVertices)
{
    namespace d = spritedrawmodemesh_detail;
    float vertices = 0.0f, indices = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (drawMode != 2)
        {
            vertices += 4.0f;
            indices += 6.0f;
            continue;
        }
        const NineSliceCell& c = cells[i];
        const float nx = d::TileCount(c.destinationSize.x, c.sourceSize.x, adaptive, threshold);
        const float ny = d::TileCount(c.destinationSize.y, c.sourceSize.y, adaptive, threshold);
        const float tiles = nx * ny;
        vertices = std::trunc(vertices + 4.0f * tiles);
        indices = std::trunc(indices + 6.0f * tiles);
    }
    // Counts past what 32 bits hold are reported as the largest value: they fall back anyway.
    auto whole = [](float v) -> uint32_t { return !(v < 4294967040.0f) ? 0xFFFFFFFFu : uint32_t(v); };
    outVertices = whole(vertices);
    outIndices = whole(indices);
}

Vector4f ComputeSpriteOuterUVRect(const Sprite& sprite)
{
    const SpriteRenderData& rd = sprite.GetRenderData();
    Texture2D* texture = rd.texture.Dereference();
    if (texture == nullptr)
        return Vector4f(0, 0, 1, 1);
    const Rectf& rect = sprite.GetRect();
    const Vector2f& pivot = sprite.GetPivot();
    const float ppu = sprite.GetPixelsToUnits();
    const float positions[2][3] = {
        {(-pivot.x * rect.width) / ppu, (-pivot.y * rect.height) / ppu, 0.0f},
        {(rect.width - pivot.x * rect.width) / ppu, (rect.height - pivot.y * rect.height) / ppu, 0.0f}};
    float uv[2][2] = {{0, 0}, {1, 1}};
    const Vector2f texel = texture->GetTexelSize();
    const float w = texel.x > 0.0f ? 1.0f / texel.x : float(texture->GetDataWidth());
    const float h = texel.y > 0.0f ? 1.0f / texel.y : float(texture->GetDataHeight());
    RefreshSpriteTextureCoordinates(reinterpret_cast<uint8_t*>(&uv[0][0]), 8, reinterpret_cast<const uint8_t*>(&positions[0][0]), 12, 2, w, h,
                                    rd.uvTransform, rd.textureRect, rd.downscaleMultiplier, rd.GetPackingRotation());
    return Vector4f(uv[0][0], uv[0][1], uv[1][0], uv[1][1]);
}

bool GenerateSpriteDrawModeMesh(JobFence& fence, SharedMeshData* meshData, const Vector2f& size, int32_t drawMode,
                                bool adaptive, const Sprite& sprite, float threshold)
{
    namespace d = spritedrawmodemesh_detail;
    if (meshData == nullptr)
        return false;
    const Rectf& rect = sprite.GetRect();
    const float ppu = sprite.GetPixelsToUnits();
    const Vector2f spriteSize(rect.width / ppu, rect.height / ppu);
    const Vector4f& b = sprite.GetBorder();
    const Vector4f border(b.x / ppu, b.y / ppu, b.z / ppu, b.w / ppu);
    const Vector2f& pivot = sprite.GetPivot();
    const Vector2f origin(-(pivot.x * size.x), -(pivot.y * size.y));

    d::JobRecord* job = static_cast<d::JobRecord*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(d::JobRecord)));
    std::memset(static_cast<void*>(job), 0, sizeof(*job));
    ComputeNineSliceCells(border, origin, size, spriteSize, job->cells, job->cellCount);
    uint32_t indexCount = 0, vertexCount = 0;
    CountSpriteDrawModeMesh(threshold, drawMode, adaptive, job->cells, job->cellCount, indexCount, vertexCount);
    const Vector4f uv = ComputeSpriteOuterUVRect(sprite);

    if (vertexCount < 1 || vertexCount > kSpriteDrawModeMaxVertices || indexCount < 1 ||
        indexCount > kSpriteDrawModeMaxIndices)
    {
        if (vertexCount != 0 && indexCount != 0)
            ErrorStringMsg("Cannot generate 9 slice most likely because the size is too big. Requires %d vertices and %d "
                           "indices",
                           int(vertexCount), int(indexCount));
        d::ResizeMesh(*meshData, 4, 6);
        d::WriteVertex(*meshData, 0, origin.x, origin.y, uv.x, uv.y);
        d::WriteVertex(*meshData, 1, origin.x, origin.y + size.y, uv.x, uv.w);
        d::WriteVertex(*meshData, 2, origin.x + size.x, origin.y + size.y, uv.z, uv.w);
        d::WriteVertex(*meshData, 3, origin.x + size.x, origin.y, uv.z, uv.y);
        const uint16_t quad[6] = {0, 1, 3, 1, 2, 3};
        std::memcpy(meshData->GetIndices(), quad, sizeof(quad));
        meshData->Release();
        QUARN_FREE(kMemTempJobAlloc, job);
        return false;
    }
    job->uvRect = uv;
    for (float& t : job->threshold)
        t = threshold;
    job->spriteSize = spriteSize;
    job->meshData = meshData;
    job->drawMode = drawMode;
    job->adaptive = adaptive;
    d::ResizeMesh(*meshData, vertexCount, indexCount);
    ScheduleJob(fence, &d::MeshJob, job);
    return true;
}
