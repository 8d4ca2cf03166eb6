#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/TransformWorldPlacement.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

namespace canvastests
{


// Stored data of an older canvas: the fields up to the channel flags.
struct OldCanvas
{
    int32_t version = 2;
    int32_t renderMode = 0;
    int32_t channels = 0;
    int32_t order = 7;
    static const char* GetTypeString() { return "Canvas"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(renderMode, "m_RenderMode");
        transfer.Transfer(channels, "m_AdditionalShaderChannelsFlag");
        transfer.Align();
        int16_t o = int16_t(order);
        transfer.Transfer(o, "m_SortingOrder");
        transfer.Align();
    }
};

void ReadOld(OldCanvas& old, Object& target)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", OldCanvas::GetTypeString(), nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
}

// Stored canvas data of the current version with the two values post-load compares.
struct StoredSorting
{
    float planeDistance = 100.0f;
    bool overrideSorting = false;
    float gridSize = 0.0f;
    static const char* GetTypeString() { return "Canvas"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(planeDistance, "m_PlaneDistance");
        transfer.Transfer(overrideSorting, "m_OverrideSorting");
        transfer.Align();
        transfer.Transfer(gridSize, "m_SortingBucketNormalizedSize");
    }
};

void ReadStored(StoredSorting& stored, Object& target)
{
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, &stored, int32_t(sizeof(stored)));
        build.Transfer(stored, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(stored, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", StoredSorting::GetTypeString(), nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
}

void RoundTrip(Object& source, Object& target)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        source.Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    target.Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    EXPECT_EQ(read.GetCachedReader().End(), buffer.size());
}

float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class CanvasTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(it->second) == it->first)
                DestroyObjectImmediate(it->first, true);
        canvastestsupport::UseScreen(1136, 640);
        canvastestsupport::UseDisplays({});
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = canvastestsupport::MakeUIObject(name, parent);
        m_Objects.push_back({go, go->GetInstanceID()});
        return go;
    }
    UI::Canvas* MakeCanvas(const char* name, GameObject* parent = nullptr, int mode = UI::kScreenSpaceOverlay)
    {
        return canvastestsupport::AddCanvas(Make(name, parent), mode);
    }
    Camera* MakeCamera()
    {
        Camera* camera = canvastestsupport::MakeCamera("Camera");
        m_Objects.push_back({camera->GetGameObjectPtr(), camera->GetGameObject().GetInstanceID()});
        return camera;
    }
    static UI::CanvasManager& Manager() { return *UI::GetCanvasManager(); }
    std::vector<std::pair<Object*, int32_t>> m_Objects;
};
} // namespace canvastests

using canvastests::CanvasTest;

// A canvas on an object that carries a plain transform (a file written without the rect
// transform) gets one at its consistency check: same place, values and children.
TEST_F(CanvasTest, TheConsistencyCheckGivesTheCanvasObjectARectTransform)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName("Plain");
    Transform* plain = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    plain->Reset();
    go->AddComponentInternal(plain);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    m_Objects.push_back({go, go->GetInstanceID()});
    plain->SetLocalPosition(Vector3f(3, 4, 5));
    GameObject* child = Make("Child");
    child->GetTransform().SetParent(plain, LocalValuesStay);
    UI::Canvas* canvas = canvastestsupport::AddCanvas(go, UI::kWorldSpace);
    ASSERT_EQ(go->QueryComponentByType(&TypeStorage::RectTransform), nullptr);

    canvas->CheckConsistency();
    Transform& now = go->GetTransform();
    ASSERT_TRUE(now.Is<RectTransform>());
    EXPECT_EQ(now.GetLocalPosition(), Vector3f(3, 4, 5));
    ASSERT_EQ(now.GetChildren().size(), 1u);
    EXPECT_EQ(now.GetChildren()[0], &child->GetTransform());
    EXPECT_EQ(go->QueryComponentByType(&TypeStorage::Canvas), canvas);
    // Already a rect transform: kept.
    canvas->CheckConsistency();
    EXPECT_EQ(&go->GetTransform(), &now);
}

TEST_F(CanvasTest, SettersFollowTheirRules)
{
    UI::Canvas* root = MakeCanvas("Root", nullptr, UI::kWorldSpace);
    UI::Canvas* nested = MakeCanvas("Nested", root->GetGameObjectPtr(), UI::kWorldSpace);
    ASSERT_EQ(nested->GetParentCanvas(), root);

    root->SetSortingOrder(40000);
    EXPECT_EQ(root->GetSortingOrder(), -25536);
    EXPECT_EQ(root->GetOwnSortingOrder(), -25536);

    root->SetScaleFactor(0.0f);
    EXPECT_FLOAT_EQ(root->GetScaleFactor(), 0.0001f);
    root->SetScaleFactor(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(root->GetScaleFactor(), 0.0001f);
    root->CheckConsistency();
    EXPECT_FLOAT_EQ(root->GetScaleFactor(), 0.001f);
    root->SetReferencePixelsPerUnit(-3.0f);
    EXPECT_FLOAT_EQ(root->GetReferencePixelsPerUnit(), 0.0001f);

    // No tag manager: every id but the default one is invalid and becomes 0.
    root->SetSortingLayerID(12345);
    EXPECT_EQ(root->GetSortingLayerID(), 0);

    // Root-only values and sorting on a nested canvas without override sorting are ignored;
    // it reports its sorting root's.
    nested->SetSortingOrder(5);
    EXPECT_EQ(nested->GetSortingOrder(), -25536);
    EXPECT_EQ(nested->GetOwnSortingOrder(), 0);
    nested->SetNormalizedSortingGridSize(0.5f);
    EXPECT_FLOAT_EQ(nested->GetNormalizedSortingGridSize(), 0.1f);
    nested->SetScaleFactor(3.0f); // the root's value is set
    EXPECT_FLOAT_EQ(root->GetScaleFactor(), 3.0f);
    root->SetOverrideSorting(true); // a root never overrides
    EXPECT_FALSE(root->GetOverrideSorting());

    nested->SetOverrideSorting(true);
    EXPECT_FALSE(nested->IsRootCanvas());
    nested->SetSortingOrder(9);
    EXPECT_EQ(nested->GetSortingOrder(), 9);
    EXPECT_EQ(root->GetSortingOrder(), -25536);

    root->SetNormalizedSortingGridSize(3.0f);
    EXPECT_FLOAT_EQ(root->GetNormalizedSortingGridSize(), 1.0f);
    root->SetNormalizedSortingGridSize(0.0f);
    EXPECT_FLOAT_EQ(nested->GetNormalizedSortingGridSize(), 0.1f);

    root->ClearDirtyFlags(0xFFFF);
    root->SetAdditionalShaderChannels(9);
    EXPECT_EQ(root->GetDirtyFlags(), UI::kCanvasRebuildBatches | UI::kCanvasCollectRenderers);
}

// A script's scale (a division by a zero screen size, a tween overshooting to infinity) reaches
// both scale setters; a non-finite value (or a scale factor past a million) is refused and the
// last one kept, a finite one below
// the minimum is raised to it, and a real one is taken. Each row starts from a game's values.
TEST_F(CanvasTest, ScaleSettersRefuseNonFiniteValuesAndKeepTheLastOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* what;
        bool referencePixels; // the reference pixels per unit, else the scale factor
        float value;
        float expected;
    };
    const Row rows[] = {
        {"scale: a real value", false, 1.5f, 1.5f},
        {"scale: NaN", false, nan, 2.5f},
        {"scale: +inf", false, inf, 2.5f},
        {"scale: -inf", false, -inf, 2.5f},
        {"scale: 0", false, 0.0f, 0.0001f},
        {"scale: negative", false, -3.0f, 0.0001f},
        {"scale: largest finite", false, std::numeric_limits<float>::max(), 2.5f},
        {"scale: 1e30", false, 1.0e30f, 2.5f},
        {"scale: just past a million", false, 1.0000001e6f, 2.5f},
        {"scale: a million", false, 1.0e6f, 1.0e6f},
        {"scale: -1e30", false, -1.0e30f, 0.0001f},
        {"pixels per unit: a real value", true, 32.0f, 32.0f},
        {"pixels per unit: NaN", true, nan, 100.0f},
        {"pixels per unit: +inf", true, inf, 100.0f},
        {"pixels per unit: -inf", true, -inf, 100.0f},
        {"pixels per unit: 0", true, 0.0f, 0.0001f},
    };
    UI::Canvas* root = MakeCanvas("Root", nullptr, UI::kScreenSpaceOverlay);
    UI::Canvas* nested = MakeCanvas("Nested", root->GetGameObjectPtr(), UI::kScreenSpaceOverlay);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        root->SetScaleFactor(2.5f);
        root->SetReferencePixelsPerUnit(100.0f);
        // Through the nested canvas too: it sets its root's value.
        for (UI::Canvas* target : {root, nested})
        {
            if (row.referencePixels)
                target->SetReferencePixelsPerUnit(row.value);
            else
                target->SetScaleFactor(row.value);
            EXPECT_EQ(row.referencePixels ? root->GetReferencePixelsPerUnit() : root->GetScaleFactor(), row.expected);
            EXPECT_TRUE(std::isfinite(root->GetScaleFactor()) && std::isfinite(root->GetReferencePixelsPerUnit()));
        }
    }
}

// The plane distance (the camera fitting's size, the canvas list's order) and the sorting grid
// size (the cell size) reach the canvas from a script's setter and from stored data read by a
// load: a non-finite distance and a NaN size are refused there and the last applied value stays;
// a real value is taken, and an infinite size is clamped as any other.
TEST_F(CanvasTest, PlaneDistanceAndGridSizeRefuseNonFiniteValuesFromScriptsAndStoredData)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* what;
        bool stored; // read as a load reads it (then post-load), else the setter
        bool grid;   // the grid size, else the plane distance
        float value;
        float expected;
    };
    const Row rows[] = {
        {"distance by the setter: NaN", false, false, nan, 42.0f},
        {"distance by the setter: +inf", false, false, inf, 42.0f},
        {"distance by the setter: -inf", false, false, -inf, 42.0f},
        {"distance by the setter: a real value", false, false, 7.0f, 7.0f},
        {"distance stored: NaN", true, false, nan, 42.0f},
        {"distance stored: +inf", true, false, inf, 42.0f},
        {"distance stored: -inf", true, false, -inf, 42.0f},
        {"distance stored: a real value", true, false, 7.0f, 7.0f},
        {"grid size by the setter: NaN", false, true, nan, 0.5f},
        {"grid size by the setter: +inf", false, true, inf, 1.0f},
        {"grid size by the setter: a real value", false, true, 0.25f, 0.25f},
        {"grid size stored: NaN", true, true, nan, 0.5f},
        {"grid size stored: +inf", true, true, inf, 1.0f},
        {"grid size stored: a real value", true, true, 0.25f, 0.25f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        UI::Canvas* canvas = MakeCanvas("Root", nullptr, UI::kWorldSpace);
        canvas->SetPlaneDistance(42.0f);
        canvas->SetNormalizedSortingGridSize(0.5f);
        if (row.stored)
        {
            canvastests::StoredSorting stored;
            stored.planeDistance = row.grid ? 42.0f : row.value;
            stored.gridSize = row.grid ? row.value : 0.5f;
            canvastests::ReadStored(stored, *canvas);
            canvas->PostLoad(16);
        }
        else if (row.grid)
            canvas->SetNormalizedSortingGridSize(row.value);
        else
            canvas->SetPlaneDistance(row.value);
        EXPECT_EQ(row.grid ? canvas->GetNormalizedSortingGridSize() : canvas->GetPlaneDistance(), row.expected);
        EXPECT_TRUE(std::isfinite(canvas->GetPlaneDistance()) && std::isfinite(canvas->GetNormalizedSortingGridSize()));
        DestroyObjectImmediate(canvas->GetGameObjectPtr(), true);
    }
}

TEST_F(CanvasTest, StoredFormRoundTripsAndOldDataGetsExtraChannels)
{
    namespace d = canvastests;
    UI::Canvas* source = MakeCanvas("Source", nullptr, UI::kWorldSpace);
    source->SetPlaneDistance(42.0f);
    source->SetSortingOrder(-7);
    source->SetAdditionalShaderChannels(3);
    source->SetPixelPerfect(true);
    UI::Canvas* target = MakeCanvas("Target", nullptr, UI::kWorldSpace);
    d::RoundTrip(*source, *target);
    EXPECT_EQ(target->GetStoredRenderMode(), UI::kWorldSpace);
    EXPECT_EQ(target->GetPlaneDistance(), 42.0f);
    EXPECT_EQ(target->GetOwnSortingOrder(), -7);
    EXPECT_EQ(target->GetAdditionalShaderChannels(), 3);
    EXPECT_TRUE(target->GetOwnPixelPerfect());

    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 3);
    for (const char* name : {"m_SortingLayerID", "m_SortingOrder", "m_TargetDisplay", "m_Camera.m_FileID"})
    {
        const TypeTreeIterator node = root.FindChild(name);
        ASSERT_FALSE(node.IsNull()) << name;
        EXPECT_EQ(node.GetNode().m_MetaFlag & 1u, 1u) << name;
    }
    EXPECT_EQ(root.FindChild("m_PlaneDistance").GetNode().m_MetaFlag & 1u, 0u);
    EXPECT_STREQ(root.FindChild("m_SortingOrder").Type(), "SInt16");
    EXPECT_STREQ(root.FindChild("m_Camera").Type(), "PPtr<Camera>");

    d::OldCanvas old;
    d::ReadOld(old, *target);
    EXPECT_EQ(target->GetAdditionalShaderChannels(), 25);
    EXPECT_EQ(target->GetOwnSortingOrder(), 7);
    old.version = 3;
    old.channels = 4;
    d::ReadOld(old, *target);
    EXPECT_EQ(target->GetAdditionalShaderChannels(), 4);
}

TEST_F(CanvasTest, ParentFindingSkipsADisabledMiddleCanvasAndRejoinsIt)
{
    UI::Canvas* top = MakeCanvas("Top");
    UI::Canvas* middle = MakeCanvas("Middle", top->GetGameObjectPtr());
    GameObject* plain = Make("Plain", middle->GetGameObjectPtr());
    UI::Canvas* low = MakeCanvas("Low", plain);
    EXPECT_EQ(low->GetParentCanvas(), middle);
    EXPECT_EQ(middle->GetNestedCanvases().size(), 1u);
    EXPECT_TRUE(Manager().IsListed(top));
    EXPECT_FALSE(Manager().IsListed(middle));

    middle->SetEnabled(false);
    EXPECT_EQ(low->GetParentCanvas(), top);
    ASSERT_EQ(top->GetNestedCanvases().size(), 1u);
    EXPECT_EQ(top->GetNestedCanvases()[0], low);
    EXPECT_FALSE(Manager().IsListed(middle));

    middle->SetEnabled(true);
    EXPECT_EQ(middle->GetParentCanvas(), top);
    EXPECT_EQ(low->GetParentCanvas(), middle);
    ASSERT_EQ(top->GetNestedCanvases().size(), 1u);
    EXPECT_EQ(top->GetNestedCanvases()[0], middle);

    // Re-parenting the low canvas's object to the top's takes it out of the middle canvas.
    plain->GetTransform().SetParent(&top->GetGameObject().GetTransform(), WorldPositionStays);
    EXPECT_EQ(low->GetParentCanvas(), top);
    EXPECT_EQ(top->GetNestedCanvases().size(), 2u);
    EXPECT_TRUE(middle->GetNestedCanvases().empty());
}

TEST_F(CanvasTest, OverrideSortingMovesANestedCanvasBetweenTheLists)
{
    UI::Canvas* root = MakeCanvas("Root");
    UI::Canvas* nested = MakeCanvas("Nested", root->GetGameObjectPtr());
    const size_t listed = Manager().GetCanvases().size();
    EXPECT_EQ(Manager().GetRenderOrder(nested), int32_t(listed));

    nested->SetOverrideSorting(true);
    EXPECT_TRUE(Manager().IsListed(nested));
    EXPECT_TRUE(root->GetNestedCanvases().empty());
    EXPECT_FALSE(nested->IsRootCanvas());
    EXPECT_EQ(nested->GetParentCanvas(), root);

    nested->SetOverrideSorting(false);
    EXPECT_FALSE(Manager().IsListed(nested));
    ASSERT_EQ(root->GetNestedCanvases().size(), 1u);

    // The consistency check repairs a membership that went wrong.
    nested->SetOverrideSorting(true);
    root->AddNestedCanvas(nested);
    nested->CheckConsistency();
    EXPECT_TRUE(root->GetNestedCanvases().empty());
    EXPECT_TRUE(Manager().IsListed(nested));
}

TEST_F(CanvasTest, CanvasListOrders)
{
    UI::Canvas* a = MakeCanvas("A");
    UI::Canvas* b = MakeCanvas("B");
    UI::Canvas* c = MakeCanvas("C");
    UI::Canvas* world = MakeCanvas("World", nullptr, UI::kWorldSpace);
    c->SetSortingOrder(-1); // re-sorts: c first, then a and b by instance id
    std::vector<UI::Canvas*> mine;
    for (UI::Canvas* listed : Manager().GetCanvases())
        if (listed == a || listed == b || listed == c || listed == world)
            mine.push_back(listed);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[0], c);
    EXPECT_EQ(mine[1], a->GetInstanceID() < b->GetInstanceID() ? a : b);
    EXPECT_EQ(mine[3], world);

    // Equal orders keep insertion order until re-sorted (by instance id).
    EXPECT_EQ(UI::CanvasLess(a, b), a->GetInstanceID() < b->GetInstanceID());
    EXPECT_FALSE(UI::CanvasLess(a, a));

    // A camera canvas without a camera sorts among the overlays; with one it follows them,
    // larger plane distance first.
    UI::Canvas* cameraCanvas = MakeCanvas("CameraCanvas", nullptr, UI::kScreenSpaceCamera);
    EXPECT_EQ(cameraCanvas->GetRenderMode(), UI::kScreenSpaceOverlay);
    EXPECT_TRUE(UI::CanvasLess(cameraCanvas, world));
    Camera* camera = MakeCamera();
    cameraCanvas->SetWorldCamera(camera->GetInstanceID());
    EXPECT_EQ(cameraCanvas->GetRenderMode(), UI::kScreenSpaceCamera);
    EXPECT_TRUE(UI::CanvasLess(a, cameraCanvas));
    UI::Canvas* near = MakeCanvas("Near", nullptr, UI::kScreenSpaceCamera);
    near->SetWorldCamera(camera->GetInstanceID());
    near->SetPlaneDistance(10.0f);
    EXPECT_TRUE(UI::CanvasLess(cameraCanvas, near));
    DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
    EXPECT_EQ(cameraCanvas->GetRenderMode(), UI::kScreenSpaceOverlay);
}

TEST_F(CanvasTest, NestedCanvasOrder)
{
    UI::Canvas* root = MakeCanvas("Root");
    UI::Canvas* x = MakeCanvas("X", root->GetGameObjectPtr());
    UI::Canvas* y = MakeCanvas("Y", root->GetGameObjectPtr());
    x->SetTraversalIndex(1);
    y->SetTraversalIndex(0);
    EXPECT_TRUE(UI::NestedCanvasLess(y, x));
    EXPECT_FALSE(UI::NestedCanvasLess(x, y));
    y->SetTraversalIndex(-1);
    EXPECT_TRUE(UI::NestedCanvasLess(x, y));
    EXPECT_FALSE(UI::NestedCanvasLess(y, x));
}

TEST_F(CanvasTest, OverlayFittingTable)
{
    struct Case
    {
        const char* name;
        int screenW, screenH;
        float scale;
        int display;
        float sizeX, sizeY;
    };
    canvastestsupport::UseDisplays({{800, 600}});
    const Case cases[] = {
        {"screen at scale 2", 1136, 640, 2.0f, 0, 568.0f, 320.0f},
        {"screen at scale 1", 1024, 768, 1.0f, 0, 1024.0f, 768.0f},
        {"display record 1", 1136, 640, 1.0f, 1, 800.0f, 600.0f},
        {"display beyond the count", 1136, 640, 1.0f, 5, 1136.0f, 640.0f},
        {"negative display", 1136, 640, 0.5f, -1, 2272.0f, 1280.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        canvastestsupport::UseScreen(c.screenW, c.screenH);
        UI::Canvas* canvas = MakeCanvas(c.name);
        canvas->SetTargetDisplay(c.display);
        canvas->SetScaleFactor(c.scale);
        canvastestsupport::Frame();
        UI::RectTransform& rt = canvastestsupport::RectOf(canvas->GetGameObjectPtr());
        EXPECT_EQ(rt.GetSizeDelta().x, c.sizeX);
        EXPECT_EQ(rt.GetSizeDelta().y, c.sizeY);
        const Vector3f p = rt.GetPosition();
        EXPECT_FLOAT_EQ(p.x, c.sizeX * c.scale * 0.5f);
        EXPECT_FLOAT_EQ(p.y, c.sizeY * c.scale * 0.5f);
        EXPECT_EQ(p.z, 0.0f);
        const Quaternionf q = rt.GetRotation();
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(rt.GetLocalScale().x, c.scale);
        EXPECT_EQ(rt.GetLocalScale().z, c.scale);
        EXPECT_EQ(rt.GetAnchorMin().x, 0.0f);
        EXPECT_EQ(rt.GetPivot().y, 0.5f);
        EXPECT_EQ(UI::Canvas::GetPixelRect(canvas).width, c.sizeX * c.scale);
        canvas->SetEnabled(false);
    }
}

TEST_F(CanvasTest, WorldSpaceCanvasesAreNotFitted)
{
    UI::Canvas* canvas = MakeCanvas("World", nullptr, UI::kWorldSpace);
    UI::RectTransform& rt = canvastestsupport::RectOf(canvas->GetGameObjectPtr());
    rt.SetPosition(Vector3f(3, 4, 5));
    rt.SetSizeDelta(Vector2f(10, 20));
    canvas->SetScaleFactor(4.0f);
    canvastestsupport::Frame();
    EXPECT_EQ(canvas->GetScaleFactor(), 4.0f);
    EXPECT_EQ(rt.GetPosition().x, 3.0f);
    EXPECT_EQ(rt.GetSizeDelta().y, 20.0f);
    EXPECT_EQ(rt.GetLocalScale().x, 1.0f);
}

TEST_F(CanvasTest, CameraFittingAndPlacement)
{
    canvastestsupport::UseScreen(1500, 1000);
    Camera* camera = MakeCamera();
    camera->SetFov(60.0f);
    camera->GetGameObject().GetTransform().SetPosition(Vector3f(1, 2, 3));
    UI::Canvas* canvas = MakeCanvas("CameraCanvas", nullptr, UI::kScreenSpaceCamera);
    canvas->SetWorldCamera(camera->GetInstanceID());
    canvas->SetScaleFactor(2.0f);
    canvastestsupport::Frame();
    UI::RectTransform& rt = canvastestsupport::RectOf(canvas->GetGameObjectPtr());
    const float angle = 60.0f * 0.5f / 360.0f * 2.0f * 3.1415927f;
    const float k = float(2.0 * 100.0 * std::tan(double(angle))) / 1000.0f;
    EXPECT_EQ(rt.GetLocalScale().x, k * 2.0f);
    EXPECT_EQ(rt.GetSizeDelta().x, 750.0f);
    EXPECT_EQ(rt.GetSizeDelta().y, 500.0f);
    const Vector3f p = rt.GetPosition();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 103.0f);

    // Orthographic: 2 x size / height.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    canvastestsupport::Frame();
    EXPECT_EQ(rt.GetLocalScale().x, 2.0f * 5.0f / 1000.0f * 2.0f);

    // A camera inside its own canvas is not followed.
    camera->GetGameObject().GetTransform().SetParent(&rt, WorldPositionStays);
    camera->GetGameObject().GetTransform().SetPosition(Vector3f(50, 50, 50));
    const Vector3f before = rt.GetPosition();
    canvastestsupport::Frame();
    EXPECT_EQ(rt.GetPosition().x, before.x);
    EXPECT_EQ(rt.GetPosition().z, before.z);
}

TEST_F(CanvasTest, RectSettersUseTheBitPatternTest)
{
    struct Case
    {
        const char* name;
        uint32_t stored;
        uint32_t written;
        bool changes;
    };
    const Case cases[] = {
        {"10 units in the last place", canvastests::Bits(100.0f), canvastests::Bits(100.0f) + 10, false},
        {"11 units in the last place", canvastests::Bits(100.0f), canvastests::Bits(100.0f) + 11, true},
        {"-0 over +0", 0x00000000u, 0x80000000u, false},
        {"+0 over -0", 0x80000000u, 0x00000000u, false},
        {"smallest subnormal over -0", 0x80000000u, 0x00000001u, true},
        {"smallest subnormal over +0", 0x00000000u, 0x00000001u, false},
        {"largest finite over infinity", 0x7F800000u, 0x7F7FFFFFu, false},
    };
    GameObject* go = Make("Rect");
    UI::RectTransform& rt = canvastestsupport::RectOf(go);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rt.m_SizeDelta = Vector2f(canvastests::FromBits(c.stored), 1.0f);
        rt.SetSizeDelta(Vector2f(canvastests::FromBits(c.written), 1.0f));
        EXPECT_EQ(canvastests::Bits(rt.GetSizeDelta().x), c.changes ? c.written : c.stored);
    }
}

TEST_F(CanvasTest, WorldPlacementThroughAMirroredParent)
{
    const float h = std::sqrt(0.5f);
    GameObject* parent = Make("Parent");
    Transform& pt = parent->GetTransform();
    pt.SetLocalRotation(Quaternionf(0.0f, h, 0.0f, h));
    pt.SetLocalScale(Vector3f(-1.0f, 1.0f, 1.0f));
    GameObject* child = Make("Child", parent);
    Matrix3x3f scale;
    scale.SetIdentity();
    EXPECT_TRUE(SetWorldPositionRotationAndLocalScale(
        child->GetTransform(), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), scale));
    const Quaternionf q = child->GetTransform().GetLocalRotation();
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.y, h);
    EXPECT_FLOAT_EQ(q.z, 0.0f);
    EXPECT_FLOAT_EQ(q.w, h);
    EXPECT_FALSE(SetWorldPositionRotationAndLocalScale(
        child->GetTransform(), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), scale));

    // A vanishing parent scale gives 0 on that axis.
    pt.SetLocalRotation(Quaternionf(0, 0, 0, 1));
    pt.SetLocalScale(Vector3f(1e-10f, 2.0f, 1.0f));
    scale.Get(0, 0) = 3.0f;
    SetWorldPositionRotationAndLocalScale(child->GetTransform(), Vector3f(5, 4, 0), Quaternionf(0, 0, 0, 1), scale);
    const Vector3f local = child->GetTransform().GetLocalPosition();
    EXPECT_EQ(local.x, 0.0f);
    EXPECT_FLOAT_EQ(local.y, 2.0f);
    EXPECT_EQ(child->GetTransform().GetLocalScale().x, 3.0f);
}

TEST_F(CanvasTest, CleanupTellsEveryListenerBeforeUnlinking)
{
    struct User : UI::CanvasAssetUser
    {
        std::vector<int>* told = nullptr;
        UI::CanvasListenerNode* node = nullptr;
        UI::CanvasListenerNode* others[3] = {};
        bool sawLinked = true;
        int id = 0;
        void HandleAssetDestroyed() override
        {
            told->push_back(id);
            for (UI::CanvasListenerNode* n : others)
                if (n != nullptr && n->next == nullptr)
                    sawLinked = false;
        }
    };
    std::vector<int> told;
    User users[3];
    UI::CanvasListenerNode nodes[3];
    UI::Canvas* canvas = MakeCanvas("Listened");
    for (int i = 0; i < 3; ++i)
    {
        users[i].told = &told;
        users[i].id = i;
        nodes[i].user = &users[i];
        canvas->AddListener(nodes[i]);
        for (int j = 0; j < 3; ++j)
            users[i].others[j] = &nodes[j];
    }
    DestroyObjectImmediate(canvas->GetGameObjectPtr(), true);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(users[i].sawLinked);
        EXPECT_EQ(nodes[i].next, nullptr);
        EXPECT_EQ(nodes[i].prev, nullptr);
    }

    UI::Canvas* lonely = MakeCanvas("Lonely");
    const UI::CanvasListenerNode* head = &lonely->GetListenerHead();
    EXPECT_EQ(head->next, head);
    EXPECT_EQ(head->prev, head);
}

TEST_F(CanvasTest, PostLoadActsOnWhatChangedSinceTheLastAppliedValues)
{
    UI::Canvas* root = MakeCanvas("Root", nullptr, UI::kWorldSpace);
    UI::Canvas* nested = MakeCanvas("Nested", root->GetGameObjectPtr(), UI::kWorldSpace);
    ASSERT_EQ(nested->GetParentCanvas(), root);
    ASSERT_FALSE(Manager().IsListed(nested));

    // Stored data that turns override sorting on, read as a load reads it: nothing moves until
    // post-load mode 16 compares with the last-applied values.
    canvastests::StoredSorting stored;
    stored.overrideSorting = true;
    stored.planeDistance = 7.0f;
    canvastests::ReadStored(stored, *nested);
    EXPECT_TRUE(nested->GetOverrideSorting());
    EXPECT_FALSE(Manager().IsListed(nested));
    nested->PostLoad(16);
    EXPECT_TRUE(Manager().IsListed(nested));
    EXPECT_TRUE(nested->GetNestedCanvases().empty());
    EXPECT_TRUE(root->GetNestedCanvases().empty());

    // Mode 3 takes the stored values as applied: a later mode 16 changes nothing.
    stored.overrideSorting = false;
    canvastests::ReadStored(stored, *nested);
    nested->PostLoad(3);
    nested->PostLoad(16);
    EXPECT_TRUE(Manager().IsListed(nested));
    nested->PostLoad(3 | 16);
    EXPECT_TRUE(Manager().IsListed(nested));
}

TEST_F(CanvasTest, EqualOrdersKeepInsertionUntilResortedAndGridCells)
{
    // Inserted in reverse instance-id order by making the later canvas first in the list.
    UI::Canvas* first = MakeCanvas("First");
    UI::Canvas* second = MakeCanvas("Second");
    Manager().RemoveCanvas(first);
    Manager().AddCanvas(first); // after `second`: equal orders keep insertion order
    auto position = [&](UI::Canvas* c) { return Manager().GetRenderOrder(c); };
    EXPECT_LT(position(second), position(first));
    Manager().SortCanvases();
    EXPECT_EQ(position(first) < position(second), first->GetInstanceID() < second->GetInstanceID());

    // Grid cells: the larger side of the rectangle times the bucket size (0 read as 0.1).
    canvastestsupport::UseScreen(1000, 500);
    canvastestsupport::Frame();
    EXPECT_EQ(UI::CanvasManager::GetSortingGridCellSize(first), 100);
    first->SetNormalizedSortingGridSize(0.001f);
    EXPECT_EQ(UI::CanvasManager::GetSortingGridCellSize(first), 1);
}
