#pragma once
// SceneGrid: a rectangular grid of cells laid over the ground, the ground height sampled at
// every cell corner with downward ray casts, shown as chunk meshes of at most 64 x 64 cells (a
// vertex-coloured surface with a mesh collider and a line outline) under a hidden child that is
// active only while editing. A derived class supplies the cells (where the array lives, how a
// new cell is made). For editing tools; nothing in the running game calls it. Main thread only.
#include <cstdint>
#include <functional>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Mesh;
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class SceneGridCell : public managed::Object
{
    MANAGED_OBJECT(SceneGridCell)
public:
    float leftTopHeight = 0;
    float rightTopHeight = 0;
    float leftBottomHeight = 0;
    float rightBottomHeight = 0;
};

class SceneGrid : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SceneGrid)
public:
    // Cells per chunk along rows and columns.
    static constexpr int32_t kChunkRows = 64;
    static constexpr int32_t kChunkColumns = 64;
    // The fixed texts: the root's name, the chunk names' prefixes and separator, the chunk tag,
    // the two shaders' names.
    static const char* const kRootName;
    static const char* const kSurfacePrefix;
    static const char* const kOutlinePrefix;
    static const char* const kSeparator;
    static const char* const kChunkTag;
    static const char* const kSurfaceShader;
    static const char* const kOutlineShader;
    static constexpr int32_t kRootHideFlags = 61;

    // Serialized fields, in this order.
    int32_t rowCount = 0;
    int32_t columnCount = 0;
    QuarnEngine::Vector2 cellSize{0.5f, 0.5f};
    float defaultHeight = 0;
    int32_t groundMask = 256;
    bool isEditing = true;

    // The two constant properties (both 640; the grid does not use them).
    static int32_t GetMaxRowCount() { return 640; }
    static int32_t GetMaxColumnCount() { return 640; }

    // The derived class's storage: the row-major cell array (may be null), its replacement,
    // and a new cell.
    virtual managed::Ref<managed::Array> GetCells() { return managed::Ref<managed::Array>(); }
    virtual void SetCells(managed::Array*) {}
    virtual managed::Ref<SceneGridCell> CreateCell() { return managed::New<SceneGridCell>(); }

    void OnEnable();

    // Null when either index is negative or beyond the counts.
    SceneGridCell* GetCell(int32_t row, int32_t column);
    // The highest ground hit at (x, z) on the ground mask, ignoring the grid's own meshes;
    // defaultHeight when nothing is hit.
    float GetHeightAt(float x, float z);
    // Negative counts are refused (nothing changes).
    void Resize(int32_t rows, int32_t columns);
    // Grows on each side keeping every old cell (and every other child) at its world position;
    // a side that would leave a negative count is refused.
    void Extend(int32_t rowsBefore, int32_t columnsBefore, int32_t rowsAfter, int32_t columnsAfter);
    void SampleHeights();
    void Rebuild();
    void ApplyColors(const std::function<QuarnEngine::Color(SceneGridCell*)>& colorOf);
    // A cell outside the grid is ignored.
    void SetCellColor(int32_t row, int32_t column, QuarnEngine::Color32 color);
    // A cell outside the grid is ignored.
    void RefreshCell(int32_t row, int32_t column);
    void SetEditing(bool editing);
    managed::Ref<QuarnEngine::Object> RootObject();

    // Chunk layout.
    int32_t ChunkRowCount() const { return (rowCount + kChunkRows - 1) / kChunkRows; }
    int32_t ChunkColumnCount() const { return (columnCount + kChunkColumns - 1) / kChunkColumns; }
    size_t ChunkCount() const { return surfaceMeshes.size(); }
    QuarnEngine::Mesh* SurfaceMesh(size_t chunk) const { return surfaceMeshes[chunk].Get(); }
    QuarnEngine::Mesh* OutlineMesh(size_t chunk) const { return outlineMeshes[chunk].Get(); }
    managed::Array* SurfaceColors(size_t chunk) const { return surfaceColors[chunk].Get(); }

private:
    void ResizeKeepingOverlap(int32_t rows, int32_t columns);
    void FindRoot();
    bool HasChunks() const;
    struct ChunkRange
    {
        int32_t firstRow, rows, firstColumn, columns;
    };
    ChunkRange RangeOf(int32_t chunkRow, int32_t chunkColumn) const;
    void BuildChunk(int32_t chunkRow, int32_t chunkColumn);

    managed::Ref<QuarnEngine::Transform> root;
    std::vector<managed::Ref<QuarnEngine::Mesh>> surfaceMeshes;
    std::vector<managed::Ref<managed::Array>> surfaceVertices;
    std::vector<managed::Ref<managed::Array>> surfaceColors;
    std::vector<managed::Ref<QuarnEngine::Mesh>> outlineMeshes;
    std::vector<managed::Ref<managed::Array>> outlineVertices;
    bool chunksMade = false;
};

// Registers "VelmoraRuntime.SceneGridCell" and "VelmoraRuntime.SceneGrid" in "VelmoraRuntime.dll" (once).
managed::Class* RegisterSceneGridClasses();
} // namespace VelmoraRuntime
