// The scene grid on the scene test world: chunks of at most 64 x 64 cells, heights sampled from
// the ground (the default where nothing is hit; hits on the grid's own children ignored), the
// extension towards -x keeping cells and children in place, colours per cell, and the two
// guards: a cell outside the grid leaves every colour alone, a negative size is refused.
#include <gtest/gtest.h>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/scene/SceneCalls.h"
#include "framework/scene/SceneGrid.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace scenegrid_tests
{
using QuarnEngine::Color;
using QuarnEngine::Color32;
using QuarnEngine::Vector3;
using VelmoraRuntime::SceneGrid;
using VelmoraRuntime::SceneGridCell;

class SceneGridTest : public ::testing::Test
{
protected:
    // A grid object with the counts set before its first enable.
    sceneworld::TestGrid* Grid(int32_t rows, int32_t columns, const Vector3f& at = Vector3f(0, 0, 0))
    {
        // Added while the object is inactive, so the first enable sees the counts.
        gridObject = w.Make("grid", at);
        gridObject->Deactivate(kNormalDeactivate);
        sceneworld::TestGrid* g = w.Add<sceneworld::TestGrid>(gridObject);
        g->rowCount = rows;
        g->columnCount = columns;
        gridObject->Activate();
        return g;
    }
    static int32_t Vertices(QuarnEngine::Mesh* m) { return VelmoraRuntime::SceneCalls::VertexCount(m); }
    static bool Same(const Color32& a, const Color32& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
    sceneworld::SceneWorld w;
    GameObject* gridObject = nullptr;
};

TEST_F(SceneGridTest, AHundredBySeventyGridMakesTwoByTwoChunks)
{
    SceneGrid* g = Grid(100, 70);
    ASSERT_EQ(g->ChunkCount(), 4u);
    EXPECT_EQ(Vertices(g->SurfaceMesh(0)), 64 * 64 * 4);
    EXPECT_EQ(Vertices(g->SurfaceMesh(1)), 64 * 6 * 4);
    EXPECT_EQ(Vertices(g->SurfaceMesh(2)), 36 * 64 * 4);
    EXPECT_EQ(Vertices(g->SurfaceMesh(3)), 36 * 6 * 4);
    EXPECT_EQ(g->OutlineMesh(3)->GetIndices(0)->GetLength(), 36u * 6u * 8u);
    EXPECT_EQ(g->SurfaceMesh(3)->GetTriangles(0)->GetLength(), 36u * 6u * 6u);
    // Every vertex starts grey; the root is hidden (61) with eight chunk objects under it.
    EXPECT_TRUE(Same(g->SurfaceColors(0)->Data<Color32>()[5], Color32(127, 127, 127, 255)));
    managed::Ref<QuarnEngine::Object> root = g->RootObject();
    ASSERT_TRUE(root);
    EXPECT_EQ(VelmoraRuntime::SceneCalls::Name(root.Get()), SceneGrid::kRootName);
    GameObject* native = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(root.Get()));
    EXPECT_EQ(native->GetHideFlags(), 61u);
    EXPECT_EQ(native->GetTransform().GetChildren().size(), 8u);
    g->SetEditing(false);
    EXPECT_FALSE(native->IsActive());
    // A grid enabled without counts takes 32 x 32.
    SceneGrid* fresh = Grid(0, 0);
    EXPECT_EQ(fresh->rowCount, 32);
    EXPECT_EQ(fresh->columnCount, 32);
    EXPECT_NE(fresh->GetCell(31, 31), nullptr);
    EXPECT_EQ(fresh->GetCell(-1, 0), nullptr);
    EXPECT_EQ(fresh->GetCell(32, 0), nullptr);
}

TEST_F(SceneGridTest, SampledHeightsAreRelativeToTheGridAndIgnoreItsOwnChildren)
{
    sceneworld::Ground().push_back({8, 1.0f, -10, 0.75f, -10, 10});
    SceneGrid* g = Grid(2, 1, Vector3f(0, 0.25f, 0));
    g->defaultHeight = -2.0f;
    // A higher "ground" whose collider belongs to a child of the grid: not the ground.
    GameObject* child = w.Make("marker", Vector3f(0, 0, 0), gridObject);
    ::MeshRenderer* own = w.AddRenderer(child);
    sceneworld::Ground().push_back({8, 5.0f, -10, 10, -10, 10, sceneworld::SceneWorld::Wrap(own)});
    // Another layer is not asked.
    sceneworld::Ground().push_back({3, 7.0f, -10, 10, -10, 10});
    g->SampleHeights();
    SceneGridCell* first = g->GetCell(0, 0);
    SceneGridCell* second = g->GetCell(1, 0);
    EXPECT_FLOAT_EQ(first->leftTopHeight, 0.75f);
    EXPECT_FLOAT_EQ(first->rightTopHeight, 0.75f);  // x = 0.5: on the ground
    EXPECT_FLOAT_EQ(second->rightTopHeight, -2.25f); // x = 1.0: nothing under it
    EXPECT_FLOAT_EQ(second->rightBottomHeight, -2.25f);
    // The rebuilt surface carries the heights.
    const Vector3* v = g->SurfaceMesh(0)->get_vertices()->Data<Vector3>();
    EXPECT_FLOAT_EQ(v[4 + 1].y, -2.25f);
    EXPECT_FLOAT_EQ(v[4 + 1].x, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 0.75f);
}

TEST_F(SceneGridTest, ExtendingTowardsMinusXKeepsCellsAndChildrenInPlace)
{
    SceneGrid* g = Grid(2, 2, Vector3f(3, 0, 1));
    SceneGridCell* old = g->GetCell(1, 1);
    old->leftTopHeight = 4.0f;
    GameObject* child = w.Make("prop", Vector3f(3.5f, 0, 1.5f), gridObject);
    g->Extend(2, 0, 0, 0);
    EXPECT_EQ(g->rowCount, 4);
    EXPECT_EQ(g->columnCount, 2);
    EXPECT_EQ(g->GetCell(3, 1), old);
    EXPECT_NE(g->GetCell(0, 0), nullptr);
    const Vector3f p = sceneworld::SceneWorld::Position(gridObject);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 1.0f);
    EXPECT_FLOAT_EQ(sceneworld::SceneWorld::Position(child).x, 3.5f);
    EXPECT_EQ(child->GetTransform().GetParent(), &gridObject->GetTransform());
    // The cell's corner is drawn at its old world place: row 3 x 0.5 from the moved grid.
    EXPECT_FLOAT_EQ(g->SurfaceMesh(0)->get_vertices()->Data<Vector3>()[4 * (3 * 2 + 1)].x, 1.5f);
    // A shrink below zero is refused.
    g->Extend(-5, 0, 0, 0);
    EXPECT_EQ(g->rowCount, 4);
}

TEST_F(SceneGridTest, ResizeKeepsTheOverlapAndRefusesNegativeCounts)
{
    SceneGrid* g = Grid(3, 3);
    SceneGridCell* kept = g->GetCell(1, 2);
    g->Resize(2, 4);
    EXPECT_EQ(g->GetCell(1, 2), kept);
    EXPECT_NE(g->GetCell(1, 3), nullptr);
    EXPECT_EQ(g->ChunkCount(), 1u);
    EXPECT_EQ(Vertices(g->SurfaceMesh(0)), 2 * 4 * 4);
    g->Resize(-1, 4);
    g->Resize(4, -3);
    EXPECT_EQ(g->rowCount, 2);
    EXPECT_EQ(g->columnCount, 4);
    EXPECT_EQ(g->GetCell(1, 2), kept);
}

TEST_F(SceneGridTest, CellColoursLandOnTheirOwnVerticesAndOutsideCellsChangeNothing)
{
    SceneGrid* g = Grid(100, 70);
    const Color32 red(255, 0, 0, 255);
    // Cell (70, 65) is in chunk (1, 1), six columns wide: vertex 4 x (6 x 6 + 1).
    g->SetCellColor(70, 65, red);
    const Color32* c = g->SurfaceColors(3)->Data<Color32>();
    EXPECT_TRUE(Same(c[148], red));
    EXPECT_TRUE(Same(c[151], red));
    EXPECT_FALSE(Same(c[147], red));
    EXPECT_FALSE(Same(c[152], red));
    EXPECT_TRUE(Same(g->SurfaceMesh(3)->get_colors32()->Data<Color32>()[149], red));
    // Outside the grid (negative, past the counts, past a short last chunk): ignored.
    for (auto rc : {std::pair<int, int>{-1, 0}, {0, -1}, {100, 0}, {0, 70}, {99, 70}, {640, 640}})
        g->SetCellColor(rc.first, rc.second, Color32(0, 0, 255, 255));
    for (size_t chunk = 0; chunk < g->ChunkCount(); ++chunk)
    {
        managed::Array* colors = g->SurfaceColors(chunk);
        for (uint64_t i = 0; i < colors->GetLength(); ++i)
            ASSERT_NE(colors->Data<Color32>()[i].b, 255) << chunk << " " << i;
    }

    // Colours from a function: clamped to 0..1, times 255, truncated.
    g->GetCell(0, 1)->leftTopHeight = 1.0f;
    g->ApplyColors([](SceneGridCell* cell) {
        return cell->leftTopHeight > 0.5f ? Color(2.0f, 0.5f, -1.0f, 1.0f) : Color(0, 0, 0, 1);
    });
    EXPECT_TRUE(Same(g->SurfaceColors(0)->Data<Color32>()[4], Color32(255, 127, 0, 255)));
    EXPECT_TRUE(Same(g->SurfaceColors(0)->Data<Color32>()[0], Color32(0, 0, 0, 255)));
    EXPECT_TRUE(Same(g->SurfaceColors(3)->Data<Color32>()[148], Color32(0, 0, 0, 255)));
}

TEST_F(SceneGridTest, RefreshingACellPatchesBothMeshesInPlace)
{
    SceneGrid* g = Grid(2, 2);
    SceneGridCell* cell = g->GetCell(1, 0);
    cell->leftTopHeight = 1;
    cell->rightTopHeight = 2;
    cell->rightBottomHeight = 3;
    cell->leftBottomHeight = 4;
    g->RefreshCell(1, 0);
    g->RefreshCell(5, 5); // outside: nothing
    for (QuarnEngine::Mesh* m : {g->SurfaceMesh(0), g->OutlineMesh(0)})
    {
        const Vector3* v = m->get_vertices()->Data<Vector3>();
        EXPECT_FLOAT_EQ(v[8].y, 1);
        EXPECT_FLOAT_EQ(v[9].y, 2);
        EXPECT_FLOAT_EQ(v[10].y, 3);
        EXPECT_FLOAT_EQ(v[11].y, 4);
        EXPECT_FLOAT_EQ(v[7].y, 0);
    }
}

// Counts changed while the grid is off: the next enable resizes the cells and builds the chunks
// again, so colouring and refreshing a cell of the larger grid stay inside its chunk's arrays.
TEST_F(SceneGridTest, ReEnablingWithNewCountsRebuildsTheChunks)
{
    SceneGrid* g = Grid(10, 10);
    ASSERT_EQ(g->ChunkCount(), 1u);
    const uint64_t before = g->SurfaceColors(0)->GetLength();
    gridObject->Deactivate(kNormalDeactivate);
    g->rowCount = 20;
    g->columnCount = 30;
    gridObject->Activate();
    ASSERT_EQ(g->ChunkCount(), 1u);
    EXPECT_EQ(g->SurfaceColors(0)->GetLength(), uint64_t(4 * 20 * 30));
    EXPECT_GT(g->SurfaceColors(0)->GetLength(), before);
    const Color32 green(0, 255, 0, 255);
    g->SetCellColor(19, 29, green);
    EXPECT_TRUE(Same(g->SurfaceColors(0)->Data<Color32>()[4 * (19 * 30 + 29)], green));
    g->RefreshCell(19, 29);
}
} // namespace scenegrid_tests
