#include "engine/sprites/SpriteTiledColliderShapes.h"

#include <algorithm>
#include <cmath>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/SpriteDrawModeMesh.h"

namespace spritetiledcollider_detail
{
const float kOpen = INFINITY;

// Which sides of each cell lie on the sprite's outer edge (+infinity) or are seams (0):
// left, bottom, right, top.
const float kOpenSides[9][4] = {{kOpen, kOpen, 0, 0}, {0, kOpen, 0, 0}, {0, kOpen, kOpen, 0},
                                {kOpen, 0, 0, 0},     {0, 0, 0, 0},     {0, 0, kOpen, 0},
                                {kOpen, 0, 0, kOpen}, {0, 0, 0, kOpen}, {0, 0, kOpen, kOpen}};

struct ShapeJobRecord
{
    NineSliceCell cells[9];
    Polygon2DPathList inputs[9];
    SpriteTilingProperty info;
    Polygon2DPathList* output;
    float tolerance;
    int32_t minimumPointCount;
    uint32_t cellCount;
    Polygon2DPathList outputs[9];
    bool box;
    Vector4f boxCorners;
    // Borders meet along both axes and the point where the seams cross lies inside the outline.
    bool seamCrossingInside = false;
};

struct Seams
{
    Vector2f lower; // left, bottom
    Vector2f upper; // right, top
    Vector2f spriteMin;
    Vector2f spriteMax;
};

Seams ComputeSeams(const SpriteTilingProperty& info)
{
    Seams s;
    const float w = info.oldSize.x, h = info.oldSize.y;
    s.spriteMin = Vector2f(-info.pivot.x * w, -info.pivot.y * h);
    s.spriteMax = Vector2f(s.spriteMin.x + w, s.spriteMin.y + h);
    s.lower = Vector2f(info.border.x - info.pivot.x * w, info.border.y - info.pivot.y * h);
    s.upper = Vector2f(w - info.border.z - info.pivot.x * w, h - info.border.w - info.pivot.y * h);
    return s;
}

// The lower-left corner of a cell in the outline's space, and its bounds (outer sides open).
Vector2f CellOrigin(const Seams& s, int cell)
{
    const int column = cell % 3, row = cell / 3;
    const float x = column == 0 ? s.spriteMin.x : (column == 1 ? s.lower.x : s.upper.x);
    const float y = row == 0 ? s.spriteMin.y : (row == 1 ? s.lower.y : s.upper.y);
    return Vector2f(x, y);
}

void CellBounds(const Seams& s, int cell, Vector2f& lo, Vector2f& hi)
{
    const int column = cell % 3, row = cell / 3;
    lo.x = column == 0 ? -INFINITY : (column == 1 ? s.lower.x : s.upper.x);
    hi.x = column == 0 ? s.lower.x : (column == 1 ? s.upper.x : INFINITY);
    lo.y = row == 0 ? -INFINITY : (row == 1 ? s.lower.y : s.upper.y);
    hi.y = row == 0 ? s.lower.y : (row == 1 ? s.upper.y : INFINITY);
}

int ClassifySplitPoint(const Seams& s, const Vector2f& p)
{
    const int row = p.y >= s.upper.y ? 6 : (p.y >= s.lower.y ? 3 : 0);
    const int column = p.x >= s.upper.x ? 2 : (p.x >= s.lower.x ? 1 : 0);
    return row + column;
}

float DistanceSquaredTiled(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Appends a cell-local point unless it lies within 1e-5 of the path's first or last point.
void AppendSplitPoint(Polygon2DPath& path, const Vector2f& p)
{
    if (!path.empty() && (DistanceSquaredTiled(path.front(), p) <= 1e-10f || DistanceSquaredTiled(path.back(), p) <= 1e-10f))
        return;
    path.push_back(p);
}

struct SeamPoint
{
    Vector2f point;
    int cell;
    float distance;
};

// The tile counts and tile size of a cell, as the sliced and tiled meshes use them.
void CellTiling(const SpriteTilingProperty& info, const NineSliceCell& cell, Vector2f& count, Vector2f& tile)
{
    if (info.drawMode != 2)
    {
        count = Vector2f(1.0f, 1.0f);
        tile = cell.destinationSize;
        return;
    }
    else if (info.adaptiveTiling)
    {
        count.x = spritedrawmodemesh_detail::TileCount(cell.destinationSize.x, cell.sourceSize.x, true,
                                                       info.adaptiveTilingThreshold);
        count.y = spritedrawmodemesh_detail::TileCount(cell.destinationSize.y, cell.sourceSize.y, true,
                                                       info.adaptiveTilingThreshold);
        tile = Vector2f(cell.destinationSize.x / count.x, cell.destinationSize.y / count.y);
    }
    else
    {
        count = Vector2f(cell.destinationSize.x / cell.sourceSize.x, cell.destinationSize.y / cell.sourceSize.y);
        tile = cell.sourceSize;
    }
    // A seam (a section without pixels of its own) is one tile stretched over its drawn length,
    // as the mesh draws it.
    if (!(cell.sourceSize.x > 0.0f))
    {
        count.x = 1.0f;
        tile.x = cell.destinationSize.x;
    }
    if (!(cell.sourceSize.y > 0.0f))
    {
        count.y = 1.0f;
        tile.y = cell.destinationSize.y;
    }
}

// The shapes of a section without pixels of its own along one axis (borders that meet): its
// piece of the outline is only the points where the outline crosses the seam, all on the seam.
// The mesh stretches the seam's pixels over the section's drawn length, so its shape is the
// outline's cross-section there stretched the same way: each path's crossings sorted along the
// seam and paired (inside between the first and the second, and so on), each pair a rectangle
// one unit across the seam (the caller scales that unit to the drawn length).
void SeamCrossSections(const Polygon2DPathList& input, bool acrossX, Polygon2DPathList& sections)
{
    dynamic_array<float> along(kMemTempJobAlloc);
    for (const Polygon2DPath& path : input)
    {
        along.clear();
        for (const Vector2f& p : path)
            along.push_back(acrossX ? p.y : p.x);
        std::sort(along.begin(), along.end());
        for (size_t i = 0; i + 1 < along.size(); i += 2)
        {
            const float lo = along[i], hi = along[i + 1];
            if (!(hi > lo))
                continue;
            Polygon2DPath box(kMemTempJobAlloc);
            if (acrossX)
            {
                box.push_back(Vector2f(0.0f, lo));
                box.push_back(Vector2f(0.0f, hi));
                box.push_back(Vector2f(1.0f, hi));
                box.push_back(Vector2f(1.0f, lo));
            }
            else
            {
                box.push_back(Vector2f(lo, 0.0f));
                box.push_back(Vector2f(hi, 0.0f));
                box.push_back(Vector2f(hi, 1.0f));
                box.push_back(Vector2f(lo, 1.0f));
            }
            sections.push_back(box);
        }
    }
}

// Whether the point lies inside the outline's paths (even-odd, as the collider fills them).
bool InsideOutline(const Polygon2DPathList& paths, const Vector2f& q)
{
    bool in = false;
    for (const Polygon2DPath& p : paths)
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            if ((p[i].y > q.y) != (p[j].y > q.y) &&
                q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
                in = !in;
    return in;
}

// Adds a point unless one already in the path lies within the tolerance.
void AddTiledPoint(Polygon2DPath& path, const Vector2f& p, float toleranceSquared)
{
    for (const Vector2f& q : path)
        if (DistanceSquaredTiled(p, q) <= toleranceSquared)
            return;
    path.push_back(p);
}

// A full tile: scaled about the tile's centre; beyond an outer side the excess stays unscaled.
float MapFullTileAxis(float v, float source, float tile, float scale)
{
    const float half = source * 0.5f;
    const float fromCentre = v - half;
    if (std::fabs(fromCentre) <= half)
        return tile * 0.5f + scale * fromCentre;
    const float excess = std::fabs(fromCentre) - half;
    return tile * 0.5f + (fromCentre < 0.0f ? -(tile * 0.5f + excess) : tile * 0.5f + excess);
}

// Clips a closed path against x <= limit (axis 0) or y <= limit (axis 1).
void ClipAgainstUpper(const Polygon2DPath& in, int axis, float limit, Polygon2DPath& out)
{
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Vector2f& a = in[(i + n - 1) % n];
        const Vector2f& b = in[i];
        const float va = axis == 0 ? a.x : a.y, vb = axis == 0 ? b.x : b.y;
        const bool ina = va <= limit, inb = vb <= limit;
        if (ina != inb)
        {
            const float t = (limit - va) / (vb - va);
            Vector2f p(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            if (axis == 0)
                p.x = limit;
            else
                p.y = limit;
            out.push_back(p);
        }
        if (inb)
            out.push_back(b);
    }
}

void TileCellOutlines(void* userData, uint32_t position)
{
    ShapeJobRecord& job = *static_cast<ShapeJobRecord*>(userData);
    NineSliceCell cell = job.cells[position];
    const int index = int(cell.cellIndex);
    Polygon2DPathList& output = job.outputs[index];
    const bool seamX = !(cell.sourceSize.x > 0.0f) && cell.destinationSize.x > 0.0f;
    const bool seamY = !(cell.sourceSize.y > 0.0f) && cell.destinationSize.y > 0.0f;
    // A seam along both axes is the one point where the seams cross; the mesh stretches its
    // pixel over the whole drawn cell, so the cell is covered whole when that point is inside.
    const bool crossing = seamX && seamY && !job.box && job.seamCrossingInside;
    if (job.inputs[index].empty() && !crossing)
        return;
    Vector2f count, tile;
    CellTiling(job.info, cell, count, tile);
    // A section that is a seam along one axis but drawn with a length there takes the outline's
    // cross-section at the seam, laid out as a cell one unit across (scaled to the drawn length).
    // One that is a seam along both axes is a unit square when the crossing is inside.
    Polygon2DPathList sections(kMemTempJobAlloc);
    if (crossing)
    {
        Polygon2DPath square(kMemTempJobAlloc);
        square.push_back(Vector2f(0.0f, 0.0f));
        square.push_back(Vector2f(1.0f, 0.0f));
        square.push_back(Vector2f(1.0f, 1.0f));
        square.push_back(Vector2f(0.0f, 1.0f));
        sections.push_back(square);
        cell.sourceSize = Vector2f(1.0f, 1.0f);
    }
    else if (seamX != seamY && !job.box)
    {
        SeamCrossSections(job.inputs[index], seamX, sections);
        if (seamX)
            cell.sourceSize.x = 1.0f;
        else
            cell.sourceSize.y = 1.0f;
    }
    const Polygon2DPathList& input = crossing || (seamX != seamY && !job.box) ? sections : job.inputs[index];
    // Tiling values come from stored data: a tiny source cell or a huge drawn size would ask for
    // more tiles than any mesh draws (past 2^24 the float counter stops moving). Such a cell gives
    // no shape, as the sprite mesh draws no tiles for it.
    if (!(count.x >= 0.0f) || !(count.y >= 0.0f) || !(double(count.x) * double(count.y) <= 65536.0))
        return;
    const Vector2f scale(cell.sourceSize.x > 0.0f ? tile.x / cell.sourceSize.x : 1.0f,
                         cell.sourceSize.y > 0.0f ? tile.y / cell.sourceSize.y : 1.0f);
    const float toleranceSquared = job.tolerance * job.tolerance;
    const bool continuous = job.info.drawMode == 2 && !job.info.adaptiveTiling;
    const float* open = kOpenSides[index];
    Polygon2DPath clipped(kMemTempJobAlloc), scratch(kMemTempJobAlloc);
    for (float r = 0.0f; r < count.y; r += 1.0f)
    {
        const float fy = count.y - r > 1.0f || !continuous ? 1.0f : count.y - r;
        for (float c = 0.0f; c < count.x; c += 1.0f)
        {
            const float fx = count.x - c > 1.0f || !continuous ? 1.0f : count.x - c;
            const Vector2f offset(cell.destinationPosition.x + c * tile.x, cell.destinationPosition.y + r * tile.y);
            const bool partial = fx < 1.0f || fy < 1.0f;
            const Vector2f extent(fx * tile.x, fy * tile.y);
            for (const Polygon2DPath& path : input)
            {
                Polygon2DPath mapped(kMemPhysics2D);
                if (!partial)
                {
                    for (const Vector2f& p : path)
                        AddTiledPoint(mapped,
                                      Vector2f(offset.x + MapFullTileAxis(p.x, cell.sourceSize.x, tile.x, scale.x),
                                               offset.y + MapFullTileAxis(p.y, cell.sourceSize.y, tile.y, scale.y)),
                                      toleranceSquared);
                }
                else
                {
                    // The part of the cell's outline the partial tile shows: inner sides bound
                    // it at 0 and at the extent; beyond an outer side the excess is kept past
                    // the partial edge.
                    clipped.clear();
                    for (Vector2f p : path)
                    {
                        if (open[0] == 0.0f && p.x < 0.0f)
                            p.x = 0.0f;
                        if (open[1] == 0.0f && p.y < 0.0f)
                            p.y = 0.0f;
                        if (open[2] != 0.0f && p.x > extent.x)
                            p.x = p.x > cell.sourceSize.x ? extent.x + (p.x - cell.sourceSize.x) : extent.x;
                        if (open[3] != 0.0f && p.y > extent.y)
                            p.y = p.y > cell.sourceSize.y ? extent.y + (p.y - cell.sourceSize.y) : extent.y;
                        clipped.push_back(p);
                    }
                    if (job.box)
                    {
                        for (Vector2f& p : clipped)
                        {
                            if (open[2] == 0.0f)
                                p.x = std::min(std::max(p.x, 0.0f), extent.x);
                            if (open[3] == 0.0f)
                                p.y = std::min(std::max(p.y, 0.0f), extent.y);
                        }
                    }
                    else
                    {
                        if (open[2] == 0.0f)
                        {
                            ClipAgainstUpper(clipped, 0, extent.x, scratch);
                            clipped.swap(scratch);
                        }
                        if (open[3] == 0.0f)
                        {
                            ClipAgainstUpper(clipped, 1, extent.y, scratch);
                            clipped.swap(scratch);
                        }
                    }
                    for (const Vector2f& p : clipped)
                        AddTiledPoint(mapped, Vector2f(offset.x + p.x, offset.y + p.y), toleranceSquared);
                }
                if (int32_t(mapped.size()) >= job.minimumPointCount)
                    output.push_back(mapped);
            }
        }
    }
}

void FreeShapeJobRecord(ShapeJobRecord* job)
{
    job->~ShapeJobRecord();
    QUARN_FREE(kMemTempJobAlloc, job);
}

ShapeJobRecord* NewShapeJobRecord(const SpriteTilingProperty& info, Polygon2DPathList& output, float tolerance,
                                  int32_t minimum, bool box)
{
    void* memory = QUARN_MALLOC(kMemTempJobAlloc, sizeof(ShapeJobRecord));
    ShapeJobRecord* job = new (memory) ShapeJobRecord();
    for (int i = 0; i < 9; ++i)
    {
        job->inputs[i].set_memory_label(box ? kMemTempJobAlloc : kMemDefault);
        job->outputs[i].set_memory_label(kMemTempJobAlloc);
    }
    job->info = info;
    job->output = &output;
    job->tolerance = tolerance;
    job->minimumPointCount = minimum;
    job->box = box;
    const Vector2f origin(-(info.newSize.x * info.pivot.x), -(info.newSize.y * info.pivot.y));
    ComputeNineSliceCells(info.border, origin, info.newSize, info.oldSize, job->cells, job->cellCount);
    return job;
}

void CombineCellOutlines(void* userData)
{
    ShapeJobRecord* job = static_cast<ShapeJobRecord*>(userData);
    for (uint32_t i = 0; i < job->cellCount; ++i)
        for (const Polygon2DPath& path : job->outputs[job->cells[i].cellIndex])
            if (!path.empty())
                job->output->push_back(path);
    FreeShapeJobRecord(job);
}

int FindCellPosition(const ShapeJobRecord& job, int index)
{
    for (uint32_t i = 0; i < job.cellCount; ++i)
        if (int(job.cells[i].cellIndex) == index)
            return int(i);
    return -1;
}

// A corner in a cell that has no size takes a neighbouring cell.
int NeighbourCell(const ShapeJobRecord& job, int index, int otherPosition)
{
    static const int kNeighbours[9][5] = {{-1},          {0, 2, -1},       {-1},          {0, 6, -1}, {1, 3, 5, 7, -1},
                                          {8, 2, -1},    {-1},             {8, 6, -1},    {-1}};
    if (index == 0 || index == 2 || index == 6 || index == 8)
        return otherPosition;
    for (const int* n = kNeighbours[index]; *n >= 0; ++n)
    {
        const int position = FindCellPosition(job, *n);
        if (position >= 0)
            return position;
    }
    return -1;
}

void GenerateBoxJob(void* userData)
{
    ShapeJobRecord& job = *static_cast<ShapeJobRecord*>(userData);
    const Seams s = ComputeSeams(job.info);
    const float x0 = job.boxCorners.x, y0 = job.boxCorners.y, x1 = job.boxCorners.z, y1 = job.boxCorners.w;
    job.inputs[0].clear();
    const bool tiled = job.info.drawMode == 2;
    float fMinX = 0.0f, fMaxX = 0.0f, fMinY = 0.0f, fMaxY = 0.0f;
    const float bandX = s.upper.x - s.lower.x, bandY = s.upper.y - s.lower.y;
    if (bandX > 1e-6f)
    {
        fMinX = x0 > s.lower.x && x0 < s.upper.x ? (x0 - s.lower.x) / bandX : 0.0f;
        fMaxX = x1 > s.lower.x && x1 < s.upper.x ? (s.upper.x - x1) / bandX : 0.0f;
    }
    if (bandY > 1e-6f)
    {
        fMinY = y0 > s.lower.y && y0 < s.upper.y ? (y0 - s.lower.y) / bandY : 0.0f;
        fMaxY = y1 > s.lower.y && y1 < s.upper.y ? (s.upper.y - y1) / bandY : 0.0f;
    }
    const Vector2f corners[2] = {Vector2f(x0, y0), Vector2f(x1, y1)};
    int index[2], position[2];
    for (int k = 0; k < 2; ++k)
    {
        index[k] = ClassifyNineSlicePoint(corners[k], s.lower, s.upper, s.spriteMin, s.spriteMax);
        position[k] = FindCellPosition(job, index[k]);
    }
    for (int k = 0; k < 2; ++k)
        if (position[k] < 0)
            position[k] = NeighbourCell(job, index[k], position[1 - k]);
    Polygon2DPathList& output = *job.output;
    if (position[0] < 0 && position[1] < 0)
        return;
    // A box that misses the middle band produces nothing.
    const auto middleRow = [](int i) { return i >= 3 && i <= 5; };
    const auto middleColumn = [](int i) { return i % 3 == 1; };
    if (middleRow(index[0]) && middleRow(index[1]) && !(y1 >= s.lower.y && y0 <= s.upper.y))
        return;
    if (middleColumn(index[0]) && middleColumn(index[1]) && !(x1 >= s.lower.x && x0 <= s.upper.x))
        return;

    Polygon2DPath a(kMemTempJobAlloc), b(kMemTempJobAlloc);
    Vector2f countA(1, 1), countB(1, 1), tileA(0, 0), tileB(0, 0), destA(0, 0), destB(0, 0);
    for (int k = 0; k < 2; ++k)
    {
        if (position[k] < 0)
            position[k] = position[1 - k];
        const NineSliceCell& cell = job.cells[position[k]];
        const int ci = int(cell.cellIndex);
        job.outputs[ci].clear();
        Vector2f p = corners[k];
        if (middleRow(ci))
            p.y = std::min(std::max(p.y, s.lower.y), s.upper.y);
        if (middleColumn(ci))
            p.x = std::min(std::max(p.x, s.lower.x), s.upper.x);
        Vector2f count, tile;
        CellTiling(job.info, cell, count, tile);
        const Vector2f origin = CellOrigin(s, ci);
        job.inputs[ci].clear();
        job.inputs[ci].push_back(Polygon2DPath(kMemTempJobAlloc));
        job.inputs[ci].back().push_back(Vector2f(p.x - origin.x, p.y - origin.y));
        TileCellOutlines(&job, uint32_t(position[k]));
        job.inputs[ci].clear();
        Polygon2DPath& target = k == 0 ? a : b;
        const bool all = tiled && (k == 0 ? (fMinX > 0.0f || fMinY > 0.0f) : (fMaxX > 0.0f || fMaxY > 0.0f));
        const Polygon2DPathList& mapped = job.outputs[ci];
        if (all)
        {
            for (const Polygon2DPath& path : mapped)
                for (const Vector2f& q : path)
                    target.push_back(q);
        }
        else if (!mapped.empty() && !mapped.front().empty())
        {
            target.push_back(k == 0 ? mapped.front().front() : mapped.back().back());
            count = Vector2f(1.0f, 1.0f);
        }
        (k == 0 ? countA : countB) = count;
        (k == 0 ? tileA : tileB) = tile;
        (k == 0 ? destA : destB) = cell.destinationPosition;
        if (position[0] == position[1] && k == 0)
            job.outputs[ci].clear();
    }
    if (a.empty() || b.empty())
        return;
    const auto writeBox = [&output](const Vector2f& lo, const Vector2f& hi) {
        Polygon2DPath box(kMemPhysics2D);
        box.push_back(Vector2f(lo.x, lo.y));
        box.push_back(Vector2f(lo.x, hi.y));
        box.push_back(Vector2f(hi.x, hi.y));
        box.push_back(Vector2f(hi.x, lo.y));
        output.push_back(box);
    };
    if (!tiled || (fMinX == 0.0f && fMaxX == 0.0f && fMinY == 0.0f && fMaxY == 0.0f))
    {
        writeBox(a.front(), b.front());
        return;
    }
    const int aX = int(std::ceil(countA.x)), aY = int(std::ceil(countA.y));
    const int bX = int(std::ceil(countB.x)), bY = int(std::ceil(countB.y));
    const int rows = std::max(aY, bY), columns = std::max(aX, bX);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            if (!(r < aY || r < bY) || !(c < aX || c < bX))
                continue;
            const int ac = std::min(c, aX - 1), ar = std::min(r, aY - 1);
            const size_t ai = size_t(ac + ar * aX);
            Vector2f lo = ai < a.size() ? a[ai] : a.back();
            if (c >= aX)
                lo.x = destB.x + float(c) * tileB.x;
            if (r >= aY)
                lo.y = destB.y + float(r) * tileB.y;
            const int bc = std::min(c, bX - 1), br = std::min(r, bY - 1);
            const size_t bi = size_t(bc + br * bX);
            Vector2f hi = bi < b.size() ? b[bi]
                                        : Vector2f(destA.x + float(c + 1) * tileA.x, destA.y + float(r + 1) * tileA.y);
            if (c < aX - 1 && fMaxX == 0.0f)
                hi.x = destA.x + float(c + 1) * tileA.x;
            if (r < aY - 1 && fMaxY == 0.0f)
                hi.y = destA.y + float(r + 1) * tileA.y;
            writeBox(lo, hi);
        }
}

void RunBoxJob(void* userData)
{
    ShapeJobRecord* job = static_cast<ShapeJobRecord*>(userData);
    GenerateBoxJob(job);
    FreeShapeJobRecord(job);
}
} // namespace spritetiledcollider_detail

int32_t ClassifyNineSlicePoint(const Vector2f& p, const Vector2f& lower, const Vector2f& upper, const Vector2f& spriteMin,
                               const Vector2f& spriteMax)
{
    const auto atEdge = [](float a, float b) { return std::fabs(a - b) <= 1e-6f; };
    int row;
    if (p.y >= upper.y && !atEdge(upper.y, spriteMax.y))
        row = 6;
    else if (p.y >= lower.y && !atEdge(lower.y, spriteMax.y))
        row = 3;
    else
        row = atEdge(lower.y, spriteMin.y) ? 3 : 0;
    int column;
    if (p.x >= upper.x && !atEdge(upper.x, spriteMax.x))
        column = 2;
    else if (p.x >= lower.x && !atEdge(lower.x, spriteMax.x))
        column = 1;
    else
        column = atEdge(lower.x, spriteMin.x) ? 1 : 0;
    return row + column;
}

void SplitOutlineIntoNineSlices(const SpriteTilingInfo& info, const Polygon2DPathList& input, Polygon2DPathList* cells)
{
    namespace d = spritetiledcollider_detail;
    const d::Seams s = d::ComputeSeams(info);
    const float seamX[2] = {s.lower.x, s.upper.x};
    const float seamY[2] = {s.lower.y, s.upper.y};
    Polygon2DPath current[9] = {Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc),
                                Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc),
                                Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc), Polygon2DPath(kMemTempAlloc)};
    Vector2f origins[9];
    for (int i = 0; i < 9; ++i)
        origins[i] = d::CellOrigin(s, i);
    const auto appendTo = [&](int cell, Vector2f p) {
        Vector2f lo, hi;
        d::CellBounds(s, cell, lo, hi);
        p.x = std::min(std::max(p.x, lo.x), hi.x);
        p.y = std::min(std::max(p.y, lo.y), hi.y);
        d::AppendSplitPoint(current[cell], Vector2f(p.x - origins[cell].x, p.y - origins[cell].y));
    };
    dynamic_array<d::SeamPoint> gathered(kMemTempAlloc);
    for (const Polygon2DPath& path : input)
    {
        const size_t n = path.size();
        if (n == 0)
            continue;
        for (Polygon2DPath& c : current)
            c.clear();
        Vector2f previous = path[n - 1];
        int previousCell = d::ClassifySplitPoint(s, previous);
        for (size_t i = 0; i < n; ++i)
        {
            const Vector2f point = path[i];
            const int cell = d::ClassifySplitPoint(s, point);
            if (cell != previousCell)
            {
                gathered.clear();
                const int r0 = previousCell / 3, r1 = cell / 3, c0 = previousCell % 3, c1 = cell % 3;
                const Vector2f delta(point.x - previous.x, point.y - previous.y);
                // Horizontal seams between the two rows: seam k lies between rows k and k + 1.
                for (int k = 0; k < 2; ++k)
                {
                    if (!(std::min(r0, r1) <= k && k < std::max(r0, r1)) || delta.y == 0.0f)
                        continue;
                    const float t = (seamY[k] - previous.y) / delta.y;
                    const Vector2f at(previous.x + delta.x * t, seamY[k]);
                    for (int row = k; row <= k + 1; ++row)
                        for (int column = 0; column < 3; ++column)
                            gathered.push_back(d::SeamPoint{at, row * 3 + column, d::DistanceSquaredTiled(at, previous)});
                }
                for (int k = 0; k < 2; ++k)
                {
                    if (!(std::min(c0, c1) <= k && k < std::max(c0, c1)) || delta.x == 0.0f)
                        continue;
                    const float t = (seamX[k] - previous.x) / delta.x;
                    const Vector2f at(seamX[k], previous.y + delta.y * t);
                    for (int column = k; column <= k + 1; ++column)
                        for (int row = 0; row < 3; ++row)
                            gathered.push_back(d::SeamPoint{at, row * 3 + column, d::DistanceSquaredTiled(at, previous)});
                }
                std::stable_sort(gathered.begin(), gathered.end(),
                                 [](const d::SeamPoint& a, const d::SeamPoint& b) { return a.distance < b.distance; });
                for (const d::SeamPoint& g : gathered)
                    appendTo(g.cell, g.point);
            }
            appendTo(cell, point);
            previous = point;
            previousCell = cell;
        }
        for (int c = 0; c < 9; ++c)
            if (current[c].size() >= 2)
                cells[c].push_back(current[c]);
    }
}

void GenerateTiledColliderOutlines(JobFence& fence, const SpriteTilingInfo& info, int32_t minimumPointCount,
                                   const Polygon2DPathList& input, Polygon2DPathList& output, float tolerance)
{
    namespace d = spritetiledcollider_detail;
    d::ShapeJobRecord* job = d::NewShapeJobRecord(info, output, tolerance, minimumPointCount, false);
    SplitOutlineIntoNineSlices(info, input, job->inputs);
    const d::Seams seams = d::ComputeSeams(info);
    if (!(seams.upper.x > seams.lower.x) && !(seams.upper.y > seams.lower.y))
        job->seamCrossingInside = d::InsideOutline(input, seams.lower);
    if (job->cellCount == 0)
    {
        // A group without jobs never runs its combine step: nothing to lay out.
        d::FreeShapeJobRecord(job);
        return;
    }
    ScheduleJobForEach(fence, &d::TileCellOutlines, job, job->cellCount, &d::CombineCellOutlines);
}

void GenerateTiledColliderBox(JobFence& fence, const SpriteTilingInfo& info, const Vector4f& corners,
                              Polygon2DPathList& output, float tolerance)
{
    namespace d = spritetiledcollider_detail;
    d::ShapeJobRecord* job = d::NewShapeJobRecord(info, output, tolerance, 1, true);
    job->boxCorners = corners;
    ScheduleJob(fence, &d::RunBoxJob, job);
}

void GenerateTiledColliderOutlinesNow(const SpriteTilingInfo& info, int32_t minimumPointCount,
                                      const Polygon2DPathList& input, Polygon2DPathList& output, float tolerance)
{
    JobFence fence;
    GenerateTiledColliderOutlines(fence, info, minimumPointCount, input, output, tolerance);
    SyncFence(fence);
}

void GenerateTiledColliderBoxNow(const SpriteTilingInfo& info, const Vector4f& corners, Polygon2DPathList& output,
                                 float tolerance)
{
    JobFence fence;
    GenerateTiledColliderBox(fence, info, corners, output, tolerance);
    SyncFence(fence);
}
