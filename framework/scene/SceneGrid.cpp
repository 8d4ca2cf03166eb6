#include "framework/scene/SceneGrid.h"

#include <algorithm>
#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "framework/scene/SceneAttributes.h"
#include "framework/scene/SceneCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
using QuarnEngine::Color;
using QuarnEngine::Color32;
using QuarnEngine::Vector3;

uint8_t GridChannel(float c)
{
    const float clamped = std::min(1.0f, std::max(0.0f, c));
    return uint8_t(clamped * 255.0f);
}
Color32 GridColor32(const Color& c)
{
    return Color32(GridChannel(c.r), GridChannel(c.g), GridChannel(c.b), GridChannel(c.a));
}
// The mesh collider class lives in the physics module: absent there, chunks get none.
managed::Class* GridMeshColliderClass()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "MeshCollider") : nullptr;
}
// The four corners of a cell in the root's space: leftTop, rightTop, rightBottom, leftBottom.
void GridCorners(const SceneGridCell* cell, int32_t row, int32_t column, float sx, float sz, Vector3* out)
{
    const float lt = cell != nullptr ? cell->leftTopHeight : 0.0f;
    const float rt = cell != nullptr ? cell->rightTopHeight : 0.0f;
    const float rb = cell != nullptr ? cell->rightBottomHeight : 0.0f;
    const float lb = cell != nullptr ? cell->leftBottomHeight : 0.0f;
    out[0] = Vector3(float(row) * sx, lt, float(column) * sz);
    out[1] = Vector3(float(row + 1) * sx, rt, float(column) * sz);
    out[2] = Vector3(float(row + 1) * sx, rb, float(column + 1) * sz);
    out[3] = Vector3(float(row) * sx, lb, float(column + 1) * sz);
}
} // namespace

const char* const SceneGrid::kRootName = "SceneGridRoot";
const char* const SceneGrid::kSurfacePrefix = "GridSurface";
const char* const SceneGrid::kOutlinePrefix = "GridOutline";
const char* const SceneGrid::kSeparator = "_";
const char* const SceneGrid::kChunkTag = "EditorOnly";
const char* const SceneGrid::kSurfaceShader = "Velmora/Scene Grid Surface";
const char* const SceneGrid::kOutlineShader = "Velmora/Scene Grid Outline";

void SceneGrid::OnEnable()
{
    managed::Ref<managed::Array> cells = GetCells();
    bool resized = false;
    if (!cells || cells->GetLength() != uint64_t(int64_t(rowCount) * columnCount))
    {
        if (rowCount == 0)
            rowCount = 32;
        if (columnCount == 0)
            columnCount = 32;
        ResizeKeepingOverlap(rowCount, columnCount);
        resized = true;
    }
    FindRoot();
    SceneCalls::SetLocalPosition(root.Get(), Vector3(0, 0, 0));
    SceneCalls::SetLocalRotation(root.Get(), QuarnEngine::Quaternion(0, 0, 0, 1));
    SceneCalls::SetLocalScale(root.Get(), Vector3(1, 1, 1));
    // Chunks built for another size would be indexed with the new one: rebuilt with the cells.
    if (resized || !HasChunks())
        Rebuild();
    SetEditing(isEditing);
}

void SceneGrid::FindRoot()
{
    if (root && SceneCalls::IsAlive(root.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> own = SceneCalls::TransformOf(this);
    for (int32_t i = 0; i < SceneCalls::ChildCount(own.Get()); ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = SceneCalls::Child(own.Get(), i);
        if (SceneCalls::Name(child.Get()) == kRootName)
        {
            root = child;
            SceneCalls::SetHideFlags(SceneCalls::GameObjectOf(root.Get()).Get(), kRootHideFlags);
            return;
        }
    }
    managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(kRootName);
    SceneCalls::SetHideFlags(go.Get(), kRootHideFlags);
    root = SceneCalls::GameObjectTransform(go.Get());
    SceneCalls::SetParent(root.Get(), own.Get(), false);
}

bool SceneGrid::HasChunks() const
{
    return chunksMade;
}

SceneGridCell* SceneGrid::GetCell(int32_t row, int32_t column)
{
    if (row < 0 || column < 0 || row >= rowCount || column >= columnCount)
        return nullptr;
    managed::Ref<managed::Array> cells = GetCells();
    const int64_t index = int64_t(row) * columnCount + column;
    if (!cells || index >= int64_t(cells->GetLength()))
        return nullptr;
    return static_cast<SceneGridCell*>(cells->GetRef(index));
}

float SceneGrid::GetHeightAt(float x, float z)
{
    managed::Ref<managed::Array> hits = SceneCalls::RaycastAll(Vector3(x, 10000.0f, z), Vector3(0, -1, 0), 100000.0f, groundMask);
    if (!hits || hits->GetLength() == 0)
        return defaultHeight;
    managed::Ref<QuarnEngine::Transform> own = SceneCalls::TransformOf(this);
    bool found = false;
    float best = 0.0f;
    const QuarnEngine::RaycastHit* h = hits->Data<QuarnEngine::RaycastHit>();
    for (uint64_t i = 0; i < hits->GetLength(); ++i)
    {
        if (h[i].m_Collider != nullptr)
        {
            managed::Ref<QuarnEngine::Transform> t = SceneCalls::TransformOf(h[i].m_Collider);
            managed::Ref<QuarnEngine::Transform> parent = t ? SceneCalls::Parent(t.Get()) : managed::Ref<QuarnEngine::Transform>();
            // The grid's own chunks sit under its root: a resample must not find its own surface.
            if (parent && (parent.Get() == own.Get() || (root && parent.Get() == root.Get())))
                continue;
        }
        if (!found || h[i].m_Point.y > best)
        {
            best = h[i].m_Point.y;
            found = true;
        }
    }
    return found ? best : defaultHeight;
}

void SceneGrid::ResizeKeepingOverlap(int32_t rows, int32_t columns)
{
    managed::Ref<managed::Array> old = GetCells();
    managed::Ref<managed::Array> made =
        managed::Array::New(SceneGridCell::StaticClass(), uint64_t(int64_t(rows) * int64_t(columns)));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
        {
            const int64_t at = int64_t(r) * columns + c;
            // A slot the old array does not reach (none yet, or a short one) gets a new cell:
            // left empty, the grid's first enable would hold no cells at all.
            const int64_t from = int64_t(r) * columnCount + c;
            if (r < rowCount && c < columnCount && old && from < int64_t(old->GetLength()) && old->GetRef(from) != nullptr)
                made->SetRef(at, old->GetRef(from));
            else
                made->SetRef(at, CreateCell().Get());
        }
    SetCells(made.Get());
    rowCount = rows;
    columnCount = columns;
}

void SceneGrid::Resize(int32_t rows, int32_t columns)
{
    if (rows < 0 || columns < 0)
        return;
    managed::Ref<managed::Array> cells = GetCells();
    if (cells)
        ResizeKeepingOverlap(rows, columns);
    else
    {
        rowCount = rows;
        columnCount = columns;
        if (rows >= 1 && columns >= 1)
        {
            managed::Ref<managed::Array> made =
                managed::Array::New(SceneGridCell::StaticClass(), uint64_t(int64_t(rows) * int64_t(columns)));
            for (uint64_t i = 0; i < made->GetLength(); ++i)
                made->SetRef(int64_t(i), CreateCell().Get());
            SetCells(made.Get());
        }
    }
    Rebuild();
}

void SceneGrid::Extend(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int64_t rows = int64_t(a) + rowCount + c;
    const int64_t columns = int64_t(b) + columnCount + d;
    if (rows < 0 || columns < 0 || rows > INT32_MAX || columns > INT32_MAX)
        return;
    if (a != 0 || b != 0)
    {
        managed::Ref<QuarnEngine::Transform> own = SceneCalls::TransformOf(this);
        std::vector<managed::Ref<QuarnEngine::Transform>> moved;
        for (int32_t i = SceneCalls::ChildCount(own.Get()) - 1; i >= 0; --i)
        {
            managed::Ref<QuarnEngine::Transform> child = SceneCalls::Child(own.Get(), i);
            if (root && child.Get() == root.Get())
                continue;
            moved.push_back(child);
            SceneCalls::SetParent(child.Get(), nullptr, true);
        }
        const Vector3 p = own->get_position();
        own->set_position(Vector3(p.x - float(a) * cellSize.x, p.y, p.z - float(b) * cellSize.y));
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            SceneCalls::SetParent(it->Get(), own.Get(), true);
    }
    managed::Ref<managed::Array> old = GetCells();
    managed::Ref<managed::Array> made = managed::Array::New(SceneGridCell::StaticClass(), uint64_t(rows * columns));
    for (int32_t r = 0; r < int32_t(rows); ++r)
        for (int32_t col = 0; col < int32_t(columns); ++col)
        {
            const int32_t orow = r - a;
            const int32_t ocol = col - b;
            const int64_t at = int64_t(r) * columns + col;
            const int64_t from = int64_t(orow) * columnCount + ocol;
            if (orow >= 0 && ocol >= 0 && orow < rowCount && ocol < columnCount && old && from < int64_t(old->GetLength()))
                made->SetRef(at, old->GetRef(from));
            else
                made->SetRef(at, CreateCell().Get());
        }
    SetCells(made.Get());
    rowCount = int32_t(rows);
    columnCount = int32_t(columns);
    Rebuild();
}

void SceneGrid::SampleHeights()
{
    const Vector3 p = SceneCalls::TransformOf(this)->get_position();
    const float sx = cellSize.x;
    const float sz = cellSize.y;
    for (int32_t i = 0; i < rowCount; ++i)
        for (int32_t j = 0; j < columnCount; ++j)
        {
            SceneGridCell* cell = GetCell(i, j);
            if (cell == nullptr)
                continue;
            cell->leftTopHeight = GetHeightAt(p.x + float(i) * sx, p.z + float(j) * sz) - p.y;
            cell->rightTopHeight = GetHeightAt(p.x + float(i + 1) * sx, p.z + float(j) * sz) - p.y;
            cell->leftBottomHeight = GetHeightAt(p.x + float(i) * sx, p.z + float(j + 1) * sz) - p.y;
            cell->rightBottomHeight = GetHeightAt(p.x + float(i + 1) * sx, p.z + float(j + 1) * sz) - p.y;
        }
    Rebuild();
}

SceneGrid::ChunkRange SceneGrid::RangeOf(int32_t i, int32_t j) const
{
    ChunkRange r;
    r.firstRow = i * kChunkRows;
    r.rows = std::min((i + 1) * kChunkRows, rowCount) - r.firstRow;
    r.firstColumn = j * kChunkColumns;
    r.columns = std::min((j + 1) * kChunkColumns, columnCount) - r.firstColumn;
    return r;
}

void SceneGrid::Rebuild()
{
    FindRoot();
    for (int32_t i = SceneCalls::ChildCount(root.Get()) - 1; i >= 0; --i)
        SceneCalls::DestroyImmediate(SceneCalls::GameObjectOf(SceneCalls::Child(root.Get(), i).Get()).Get());
    const size_t chunks = size_t(ChunkRowCount()) * size_t(ChunkColumnCount());
    surfaceMeshes.assign(chunks, managed::Ref<QuarnEngine::Mesh>());
    surfaceVertices.assign(chunks, managed::Ref<managed::Array>());
    surfaceColors.assign(chunks, managed::Ref<managed::Array>());
    outlineMeshes.assign(chunks, managed::Ref<QuarnEngine::Mesh>());
    outlineVertices.assign(chunks, managed::Ref<managed::Array>());
    chunksMade = true;
    for (int32_t i = 0; i < ChunkRowCount(); ++i)
        for (int32_t j = 0; j < ChunkColumnCount(); ++j)
            BuildChunk(i, j);
}

void SceneGrid::BuildChunk(int32_t i, int32_t j)
{
    const size_t index = size_t(i) * size_t(ChunkColumnCount()) + size_t(j);
    const ChunkRange range = RangeOf(i, j);
    const int32_t cells = range.rows * range.columns;
    const std::string suffix = std::to_string(i) + kSeparator + std::to_string(j);
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool surface = pass == 0;
        const std::string name = std::string(surface ? kSurfacePrefix : kOutlinePrefix) + suffix;
        managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(name.c_str());
        SceneCalls::SetTag(go.Get(), kChunkTag);
        managed::Ref<QuarnEngine::Transform> t = SceneCalls::GameObjectTransform(go.Get());
        SceneCalls::SetParent(t.Get(), root.Get(), false);
        SceneCalls::SetLocalPosition(t.Get(), Vector3(0, 0, 0));
        managed::Ref<QuarnEngine::Object> renderer = SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshRenderer::StaticClass());
        managed::Ref<QuarnEngine::Object> collider;
        if (surface)
            if (managed::Class* colliderClass = GridMeshColliderClass())
                collider = SceneCalls::AddComponentTo(go.Get(), colliderClass);
        managed::Ref<QuarnEngine::Object> filter = SceneCalls::AddComponentTo(go.Get(), QuarnEngine::MeshFilter::StaticClass());
        managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
        SceneCalls::SetName(mesh.Get(), name);
        managed::Ref<managed::Array> vertices = managed::Array::New(managed::ClassOf<Vector3>(), uint64_t(cells) * 4u);
        Vector3* v = vertices->Data<Vector3>();
        for (int32_t r = 0; r < range.rows; ++r)
            for (int32_t c = 0; c < range.columns; ++c)
            {
                const int32_t row = range.firstRow + r;
                const int32_t column = range.firstColumn + c;
                GridCorners(GetCell(row, column), row, column, cellSize.x, cellSize.y, v + size_t(r * range.columns + c) * 4u);
            }
        mesh->set_vertices(vertices.Get());
        managed::Ref<managed::Array> indices =
            managed::Array::New(managed::ClassOf<int32_t>(), uint64_t(cells) * (surface ? 6u : 8u));
        int32_t* o = indices->Data<int32_t>();
        for (int32_t cell = 0; cell < cells; ++cell)
        {
            const int32_t k = cell * 4;
            if (surface)
            {
                const int32_t tri[6] = {k + 2, k + 1, k, k, k + 3, k + 2};
                std::copy(tri, tri + 6, o + size_t(cell) * 6u);
            }
            else
            {
                const int32_t lines[8] = {k, k + 1, k + 1, k + 2, k + 2, k + 3, k + 3, k};
                std::copy(lines, lines + 8, o + size_t(cell) * 8u);
            }
        }
        managed::Ref<managed::Object> shader;
        if (surface)
        {
            mesh->SetTriangles(indices.Get(), 0, false);
            managed::Ref<managed::Array> colors = managed::Array::New(managed::ClassOf<Color32>(), uint64_t(cells) * 4u);
            const Color32 gray = GridColor32(Color(0.5f, 0.5f, 0.5f, 1.0f));
            std::fill(colors->Data<Color32>(), colors->Data<Color32>() + colors->GetLength(), gray);
            mesh->set_colors32(colors.Get());
            SceneCalls::RecalculateBounds(mesh.Get());
            if (collider)
                SceneCalls::SetColliderMesh(collider.Get(), mesh.Get());
            surfaceMeshes[index] = mesh;
            surfaceVertices[index] = vertices;
            surfaceColors[index] = colors;
            shader = SceneCalls::FindShader(kSurfaceShader);
        }
        else
        {
            SceneCalls::SetIndices(mesh.Get(), indices.Get(), 3, 0);
            SceneCalls::RecalculateBounds(mesh.Get());
            outlineMeshes[index] = mesh;
            outlineVertices[index] = vertices;
            shader = SceneCalls::FindShader(kOutlineShader);
        }
        SceneCalls::SetSharedMesh(filter.Get(), mesh.Get());
        // A program without the grid's shaders draws the chunk with the renderer's default.
        if (shader && renderer)
        {
            managed::Ref<managed::Object> material = SceneCalls::MaterialFromShader(shader.Get());
            SceneCalls::SetSharedMaterial(renderer.Get(), material.Get());
        }
    }
}

void SceneGrid::ApplyColors(const std::function<Color(SceneGridCell*)>& colorOf)
{
    if (!HasChunks())
        Rebuild();
    for (int32_t i = 0; i < ChunkRowCount(); ++i)
        for (int32_t j = 0; j < ChunkColumnCount(); ++j)
        {
            const size_t index = size_t(i) * size_t(ChunkColumnCount()) + size_t(j);
            const ChunkRange range = RangeOf(i, j);
            Color32* colors = surfaceColors[index]->Data<Color32>();
            for (int32_t r = 0; r < range.rows; ++r)
                for (int32_t c = 0; c < range.columns; ++c)
                {
                    const Color32 color = GridColor32(colorOf(GetCell(range.firstRow + r, range.firstColumn + c)));
                    std::fill(colors + size_t(r * range.columns + c) * 4u, colors + size_t(r * range.columns + c) * 4u + 4u, color);
                }
            surfaceMeshes[index]->set_colors32(surfaceColors[index].Get());
        }
}

void SceneGrid::SetCellColor(int32_t row, int32_t column, Color32 color)
{
    if (!HasChunks())
        Rebuild();
    // Unchecked, a cell outside the grid would land outside its chunk's colour array.
    if (row < 0 || column < 0 || row >= rowCount || column >= columnCount)
        return;
    const int32_t i = row / kChunkRows;
    const int32_t j = column / kChunkColumns;
    const size_t index = size_t(i) * size_t(ChunkColumnCount()) + size_t(j);
    if (index >= surfaceColors.size())
        return;
    const ChunkRange range = RangeOf(i, j);
    const size_t first = size_t(4 * ((row - range.firstRow) * range.columns + (column - range.firstColumn)));
    if (first + 4 > surfaceColors[index]->GetLength())
        return;
    Color32* colors = surfaceColors[index]->Data<Color32>();
    std::fill(colors + first, colors + first + 4, color);
    surfaceMeshes[index]->set_colors32(surfaceColors[index].Get());
}

void SceneGrid::RefreshCell(int32_t row, int32_t column)
{
    SceneGridCell* cell = GetCell(row, column);
    if (cell == nullptr || !HasChunks())
        return;
    const int32_t i = row / kChunkRows;
    const int32_t j = column / kChunkColumns;
    const size_t index = size_t(i) * size_t(ChunkColumnCount()) + size_t(j);
    if (index >= surfaceVertices.size())
        return;
    const ChunkRange range = RangeOf(i, j);
    const size_t first = size_t(4 * ((row - range.firstRow) * range.columns + (column - range.firstColumn)));
    const float heights[4] = {cell->leftTopHeight, cell->rightTopHeight, cell->rightBottomHeight, cell->leftBottomHeight};
    if (first + 4 > surfaceVertices[index]->GetLength() || first + 4 > outlineVertices[index]->GetLength())
        return;
    for (managed::Array* vertices : {surfaceVertices[index].Get(), outlineVertices[index].Get()})
        for (int k = 0; k < 4; ++k)
            vertices->Data<Vector3>()[first + size_t(k)].y = heights[k];
    surfaceMeshes[index]->set_vertices(surfaceVertices[index].Get());
    outlineMeshes[index]->set_vertices(outlineVertices[index].Get());
}

void SceneGrid::SetEditing(bool editing)
{
    if (root && SceneCalls::IsAlive(root.Get()))
        SceneCalls::SetActive(SceneCalls::GameObjectOf(root.Get()).Get(), editing);
}

managed::Ref<QuarnEngine::Object> SceneGrid::RootObject()
{
    if (!root || !SceneCalls::IsAlive(root.Get()))
        return managed::Ref<QuarnEngine::Object>();
    return SceneCalls::GameObjectOf(root.Get());
}

managed::Class* RegisterSceneGridClasses()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<SceneGridCell>(image, "VelmoraRuntime", "SceneGridCell")
            .Flags(managed::kClassSerializable)
            .Parent(managed::Corlib().object)
            .Field("leftTopHeight", &SceneGridCell::leftTopHeight)
            .Field("rightTopHeight", &SceneGridCell::rightTopHeight)
            .Field("leftBottomHeight", &SceneGridCell::leftBottomHeight)
            .Field("rightBottomHeight", &SceneGridCell::rightBottomHeight);
        managed::ClassBuilder<SceneGrid> b(image, "VelmoraRuntime", "SceneGrid");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        b.Field("rowCount", &SceneGrid::rowCount);
        SceneAttributes::Tooltip(b, "The row count in this grid.");
        b.Field("columnCount", &SceneGrid::columnCount);
        SceneAttributes::Tooltip(b, "The column count in this grid.");
        b.Field("cellSize", &SceneGrid::cellSize);
        SceneAttributes::Tooltip(b, "The size of each cell.");
        b.Field("defaultHeight", &SceneGrid::defaultHeight);
        b.Field("groundMask", &SceneGrid::groundMask);
        SceneAttributes::Tooltip(b, "The ground physics layer mask.");
        b.Field("isEditing", &SceneGrid::isEditing);
        SceneAttributes::Tooltip(b, "Whether this scene grid is for editing.");
        b.Method("OnEnable", &SceneGrid::OnEnable)
            .Method("Resize", &SceneGrid::Resize)
            .Method("Extend", &SceneGrid::Extend)
            .Method("SampleHeights", &SceneGrid::SampleHeights)
            .Method("Rebuild", &SceneGrid::Rebuild)
            .Method("SetEditing", &SceneGrid::SetEditing)
            .Method("RefreshCell", &SceneGrid::RefreshCell)
            .Method("GetHeightAt", &SceneGrid::GetHeightAt);
        return SceneGrid::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
