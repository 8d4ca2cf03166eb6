// The canvas walk on pixels: overlay canvases and nested canvases as a game sets them up (sorting
// orders to the 16-bit ends, override sorting on nested canvases, orders changed mid-game, a
// canvas switched off and on, a nested canvas's object deactivated, graphics moved to another
// canvas between two frames), and canvas groups nested with alphas scripts set (including values
// that are no number). Each canvas k draws a band from x = 4 + 7k to the right edge; the column
// band j then shows the topmost of the canvases 0 .. j, which the order model names.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"
#include "tests/support/ResidentMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/ui/canvas/CanvasGroup.h"

namespace canvaswalk
{
using imagedrawgles_tests::kBackground;
using imagedrawgles_tests::kSize;

struct CanvasSpec
{
    int parent; // -1: a root overlay canvas
    bool overrideSorting;
    int order;
    int mode = UI::kScreenSpaceOverlay; // roots only
    bool camera = false;                // a root given a camera of its own
};

enum OpKind
{
    kSetOrder,
    kSetOverride,
    kDisable,
    kEnable,
    kDeactivate,
    kMoveBand, // band `a` goes to the end of canvas `b`'s children
    kSetMode,
    kDestroyCamera,
    kDisableCamera,
    kClearCamera, // the canvas's camera set to none
    kHideBand,    // band `a`'s graphic switched off (b = 0) or on (b = 1)
    kDestroyBand,
};

struct Op
{
    OpKind kind;
    int a;
    int b;
};

struct Scene
{
    const char* name;
    std::vector<CanvasSpec> canvases;
    std::vector<Op> ops; // applied between the first and the second frame
};

// The model of the draw order. A canvas's children are its bands and its nested canvases in
// hierarchy order. The overlay list holds the roots and the nested canvases that override
// sorting, ordered by their sorting order (stable in making order, the rows avoid ties across
// canvases); a canvas draws its children in order, a nested canvas in place unless it sorts on
// its own.
struct Model
{
    struct Node
    {
        int parent;
        bool override;
        int order;
        bool enabled = true;
        bool active = true;
        int mode = UI::kScreenSpaceOverlay;
        bool liveCamera = false;
        std::vector<int> children; // >= 0: band k; < 0: nested canvas (-1 - index)
    };
    std::vector<Node> nodes;

    static int Stored(int order) { return int(int16_t(uint16_t(uint32_t(order) & 0xFFFFu))); }
    bool SortsAlone(int i) const { return nodes[size_t(i)].parent < 0 || nodes[size_t(i)].override; }
    int OrderOf(int i) const
    {
        while (!SortsAlone(i))
            i = nodes[size_t(i)].parent;
        return Stored(nodes[size_t(i)].order);
    }
    // The overlay pass draws a root in overlay mode, or in camera mode without a camera.
    bool Overlay(int i) const
    {
        while (nodes[size_t(i)].parent >= 0)
            i = nodes[size_t(i)].parent;
        const Node& n = nodes[size_t(i)];
        return n.mode == UI::kScreenSpaceOverlay || (n.mode == UI::kScreenSpaceCamera && !n.liveCamera);
    }
    bool Visible(int i) const
    {
        if (!Overlay(i))
            return false;
        // A canvas switched off hides its nested canvases too, those that sort on their own
        // included.
        for (int c = i; c >= 0; c = nodes[size_t(c)].parent)
            if (!nodes[size_t(c)].active || !nodes[size_t(c)].enabled)
                return false;
        return true;
    }
    void Emit(int i, std::vector<int>& out) const
    {
        for (int child : nodes[size_t(i)].children)
        {
            if (child >= 0)
                out.push_back(child);
            else if (!SortsAlone(-1 - child) && Visible(-1 - child))
                Emit(-1 - child, out);
        }
    }
    std::vector<int> DrawOrder() const
    {
        std::vector<int> list;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (SortsAlone(int(i)) && Visible(int(i)))
                list.push_back(int(i));
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return OrderOf(a) < OrderOf(b); });
        std::vector<int> bands;
        for (int c : list)
            Emit(c, bands);
        return bands;
    }
};

const std::vector<Scene>& Scenes()
{
    static const std::vector<Scene> scenes = {
        {"three roots in making order", {{-1, false, 0}, {-1, false, 1}, {-1, false, 2}}, {}},
        {"three roots ordered backwards", {{-1, false, 2}, {-1, false, 1}, {-1, false, -3}}, {}},
        {"roots at the 16-bit ends", {{-1, false, 32767}, {-1, false, -32768}, {-1, false, 0}, {-1, false, 32766}}, {}},
        {"orders past 16 bits wrap as stored", {{-1, false, 32768}, {-1, false, 0}, {-1, false, 65537}}, {}},
        {"a nested canvas draws inside its parent",
         {{-1, false, 5}, {0, false, 0}, {-1, false, 0}, {-1, false, 9}},
         {}},
        {"a nested canvas that overrides sorts by its own order",
         {{-1, false, 5}, {0, true, 10}, {-1, false, 7}, {0, true, -4}},
         {}},
        {"override switched on and off mid-game",
         {{-1, false, 5}, {0, true, 10}, {-1, false, 7}, {0, false, 0}},
         {{kSetOverride, 1, 0}, {kSetOverride, 3, 1}, {kSetOrder, 3, 6}}},
        {"orders changed mid-game",
         {{-1, false, 0}, {-1, false, 1}, {-1, false, 2}, {-1, false, 3}},
         {{kSetOrder, 0, 30}, {kSetOrder, 3, -30}, {kSetOrder, 1, 32767}}},
        {"a root switched off and on in one frame, another off",
         {{-1, false, 0}, {-1, false, 1}, {-1, false, 2}},
         {{kDisable, 1, 0}, {kEnable, 1, 0}, {kDisable, 2, 0}}},
        {"a root holding a nested canvas switched off", {{-1, false, 0}, {0, false, 0}, {0, true, 5}, {-1, false, 2}},
         {{kDisable, 0, 0}}},
        {"a nested canvas's object deactivated",
         {{-1, false, 0}, {0, false, 0}, {0, true, 4}, {-1, false, 2}},
         {{kDeactivate, 1, 0}, {kDeactivate, 2, 0}}},
        {"bands moved to other canvases between two frames",
         {{-1, false, 0}, {-1, false, 1}, {0, false, 0}, {-1, false, 3}},
         {{kMoveBand, 3, 0}, {kMoveBand, 0, 3}, {kMoveBand, 1, 2}}},
        {"a band moved into a nested canvas that overrides, which then moves on top",
         {{-1, false, 0}, {0, true, 1}, {-1, false, 2}, {-1, false, 3}},
         {{kMoveBand, 3, 1}, {kSetOrder, 1, 50}}},
        {"seven canvases nested three deep",
         {{-1, false, 3}, {0, false, 0}, {1, false, 0}, {2, true, -1}, {-1, false, 1}, {4, true, 8}, {1, false, 0}},
         {{kSetOrder, 5, 2}, {kMoveBand, 6, 3}}},
        // Canvases that leave or join the overlay pass mid-game take their place by order.
        {"a world canvas switched to overlay", {{-1, false, 0}, {-1, false, 5, UI::kWorldSpace}, {-1, false, 9}},
         {{kSetMode, 1, UI::kScreenSpaceOverlay}}},
        {"a world canvas at the lowest order switched to overlay",
         {{-1, false, 0}, {-1, false, 1}, {-1, false, -100, UI::kWorldSpace}},
         {{kSetMode, 2, UI::kScreenSpaceOverlay}}},
        {"an overlay canvas switched to world and back", {{-1, false, 4}, {-1, false, 2}, {-1, false, 0}},
         {{kSetMode, 0, UI::kWorldSpace}, {kSetMode, 2, UI::kWorldSpace}, {kSetMode, 2, UI::kScreenSpaceOverlay}}},
        {"a camera canvas whose camera is destroyed draws as an overlay",
         {{-1, false, 0}, {-1, false, 3, UI::kScreenSpaceCamera, true}, {-1, false, 6}},
         {{kDestroyCamera, 1, 0}}},
        {"a camera canvas whose camera is set to none",
         {{-1, false, 0}, {-1, false, -2, UI::kScreenSpaceCamera, true}, {-1, false, 6}},
         {{kClearCamera, 1, 0}}},
        {"a camera canvas whose camera is switched off stays the camera's",
         {{-1, false, 0}, {-1, false, 3, UI::kScreenSpaceCamera, true}, {-1, false, 6}},
         {{kDisableCamera, 1, 0}}},
        {"a camera canvas without a camera from the start sorts among the overlays",
         {{-1, false, 8}, {-1, false, 3, UI::kScreenSpaceCamera, false}, {-1, false, 1}},
         {{kSetOrder, 1, 20}}},
        {"graphics switched off, one on again, one destroyed, in one frame",
         {{-1, false, 0}, {-1, false, 1}, {0, false, 0}, {-1, false, 3}},
         {{kHideBand, 1, 0}, {kHideBand, 2, 0}, {kHideBand, 2, 1}, {kDestroyBand, 3, 0}}},
        {"a band moved then switched off, and a destroyed band's canvas reordered",
         {{-1, false, 0}, {-1, false, 1}, {-1, false, 2}},
         {{kMoveBand, 2, 0}, {kHideBand, 2, 0}, {kDestroyBand, 1, 0}, {kSetOrder, 1, -5}}},
        {"a camera canvas set to overlay, with a nested canvas",
         {{-1, false, 1}, {-1, false, 2, UI::kScreenSpaceCamera, true}, {1, false, 0}, {-1, false, 3}},
         {{kSetMode, 1, UI::kScreenSpaceOverlay}}},
    };
    return scenes;
}

const int kBandStart = 4;
const int kBandStep = 7;

QuarnEngine::Color BandColour(int k)
{
    static const float colours[][3] = {{1, 0, 0},      {0, 1, 0},      {0, 0, 1},         {1, 1, 0},
                                       {1, 0, 1},      {0, 1, 1},      {1, 0.5f, 0},      {0.5f, 0, 1}};
    return QuarnEngine::Color(colours[k][0], colours[k][1], colours[k][2], 1);
}

std::vector<int> BandPixel(int k)
{
    const QuarnEngine::Color c = BandColour(k);
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)), 255};
}

class CanvasWalk : public imagedrawgles_tests::ImageDraw, public ::testing::WithParamInterface<int>
{
protected:
    static Camera* MakeCamera()
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("Camera");
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        return camera;
    }
    void RenderAll()
    {
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        ui->Frame(0.1);
        Draw();
    }
    // Counts the bands whose column shows another colour than the model's topmost.
    int CheckBands(const Model& model, size_t count, const char* scene, const char* phase,
                   const std::vector<bool>& hidden = {})
    {
        std::vector<int> order;
        for (int k : model.DrawOrder())
            if (size_t(k) >= hidden.size() || !hidden[size_t(k)])
                order.push_back(k);
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        int wrong = 0;
        for (size_t j = 0; j < count; ++j)
        {
            int top = -1;
            for (int k : order)
                if (size_t(k) <= j)
                    top = k;
            const std::vector<int> want = top < 0 ? kBackground : BandPixel(top);
            const int x = kBandStart + kBandStep * int(j) + kBandStep / 2;
            for (int y : {5, 32, 58})
            {
                const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
                bool ok = true;
                for (int i = 0; i < 4; ++i)
                    ok = ok && std::abs(int(p[i]) - want[size_t(i)]) <= 2;
                if (!ok)
                {
                    ++wrong;
                    ADD_FAILURE() << scene << " (" << phase << "): band " << j << " at (" << x << ", " << y
                                  << ") is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << ", the model's top is "
                                  << (top < 0 ? std::string("nothing") : "band " + std::to_string(top));
                    break;
                }
            }
        }
        return wrong;
    }
};
} // namespace canvaswalk

using canvaswalk::CanvasWalk;

TEST_P(CanvasWalk, EveryBandShowsTheCanvasTheOrderModelPutsOnTop)
{
    const canvaswalk::Scene& s = canvaswalk::Scenes()[size_t(GetParam())];
    canvaswalk::Model model;
    std::vector<GameObject*> objects;
    std::vector<UI::Canvas*> canvases;
    std::vector<GameObject*> bands;
    std::vector<GameObject*> roots;
    std::vector<Camera*> cameras;
    std::vector<UICore::RawImage*> images;
    for (size_t k = 0; k < s.canvases.size(); ++k)
    {
        const canvaswalk::CanvasSpec& c = s.canvases[k];
        GameObject* go = c.parent < 0 ? ui->MakeUIObject("Root") : Place("Nested", objects[size_t(c.parent)], 0, 0, 64, 64);
        UI::Canvas* canvas = ui->AddCanvas(go);
        Camera* camera = nullptr;
        if (c.parent < 0)
        {
            canvas->SetRenderMode(UI::kScreenSpaceOverlay);
            if (c.camera)
                camera = MakeCamera();
            roots.push_back(go);
        }
        cameras.push_back(camera);
        objects.push_back(go);
        canvases.push_back(canvas);
        model.nodes.push_back({c.parent, c.overrideSorting, c.order, true, true, c.mode, c.camera, {}});
        if (c.parent >= 0)
            model.nodes[size_t(c.parent)].children.push_back(-1 - int(k));
        // The band: from x = 4 + 7k to the right edge of the 64-pixel target, in the canvas's
        // units from its centre.
        const float left = float(canvaswalk::kBandStart + canvaswalk::kBandStep * int(k)) - 32.0f;
        GameObject* band = Place("Band", go, (left + 32.0f) / 2.0f, 0, 32.0f - left, 64);
        images.push_back(AddTinted(band, canvaswalk::BandColour(int(k))));
        bands.push_back(band);
        model.nodes[k].children.insert(model.nodes[k].children.begin(), int(k));
    }
    // Modes and cameras once the tree is built (objects made below a camera canvas would take
    // its camera scale into their own).
    for (size_t k = 0; k < s.canvases.size(); ++k)
        if (s.canvases[k].parent < 0)
        {
            canvases[k]->SetRenderMode(s.canvases[k].mode);
            if (cameras[k] != nullptr)
                canvases[k]->SetWorldCamera(cameras[k]->GetInstanceID());
        }
    for (GameObject* r : roots)
        r->Activate();
    // Settings as a game's start-up sets them, once the canvases know their parents.
    for (size_t k = 0; k < s.canvases.size(); ++k)
    {
        canvases[k]->SetOverrideSorting(s.canvases[k].overrideSorting);
        canvases[k]->SetSortingOrder(s.canvases[k].order);
    }
    RenderAll();
    std::vector<bool> hidden(s.canvases.size(), false);
    int wrong = CheckBands(model, s.canvases.size(), s.name, "first frame");

    if (!s.ops.empty())
    {
        for (const canvaswalk::Op& op : s.ops)
        {
            canvaswalk::Model::Node& n = model.nodes[size_t(op.a)];
            switch (op.kind)
            {
            case canvaswalk::kSetOrder:
                canvases[size_t(op.a)]->SetSortingOrder(op.b);
                if (model.SortsAlone(op.a))
                    n.order = op.b;
                break;
            case canvaswalk::kSetOverride:
                canvases[size_t(op.a)]->SetOverrideSorting(op.b != 0);
                n.override = op.b != 0;
                break;
            case canvaswalk::kDisable:
            case canvaswalk::kEnable:
                canvases[size_t(op.a)]->SetEnabled(op.kind == canvaswalk::kEnable);
                n.enabled = op.kind == canvaswalk::kEnable;
                break;
            case canvaswalk::kDeactivate:
                objects[size_t(op.a)]->Deactivate();
                n.active = false;
                break;
            case canvaswalk::kSetMode:
                canvases[size_t(op.a)]->SetRenderMode(op.b);
                n.mode = op.b;
                break;
            case canvaswalk::kDestroyCamera:
                DestroyGameObjectHierarchyNative(&cameras[size_t(op.a)]->GetGameObject());
                cameras[size_t(op.a)] = nullptr;
                n.liveCamera = false;
                break;
            case canvaswalk::kDisableCamera:
                cameras[size_t(op.a)]->SetEnabled(false);
                break;
            case canvaswalk::kClearCamera:
                canvases[size_t(op.a)]->SetWorldCamera(0);
                n.liveCamera = false;
                break;
            case canvaswalk::kHideBand:
            case canvaswalk::kDestroyBand:
            {
                if (op.kind == canvaswalk::kHideBand)
                    static_cast<Behaviour*>(static_cast<Object*>(images[size_t(op.a)]->m_CachedPtr))->SetEnabled(op.b != 0);
                else
                    DestroyGameObjectHierarchyNative(bands[size_t(op.a)]);
                // The model keeps a hidden band's place among its canvas's children.
                hidden[size_t(op.a)] = op.kind == canvaswalk::kHideBand ? op.b == 0 : true;
                break;
            }
            case canvaswalk::kMoveBand:
            {
                bands[size_t(op.a)]->GetTransform().SetParent(&objects[size_t(op.b)]->GetTransform(), WorldPositionStays);
                for (canvaswalk::Model::Node& other : model.nodes)
                    other.children.erase(std::remove(other.children.begin(), other.children.end(), op.a),
                                         other.children.end());
                model.nodes[size_t(op.b)].children.push_back(op.a);
                break;
            }
            }
        }
        RenderAll();
        wrong += CheckBands(model, s.canvases.size(), s.name, "after the changes", hidden);
        // A frame more with nothing changed draws the same.
        RenderAll();
        wrong += CheckBands(model, s.canvases.size(), s.name, "a frame later", hidden);
    }
    for (Camera* camera : cameras)
        if (camera != nullptr)
            DestroyGameObjectHierarchyNative(&camera->GetGameObject());
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        ADD_FAILURE() << s.name << " logged: " << e.message;
    EXPECT_EQ(0, wrong) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, CanvasWalk, ::testing::Range(0, int(canvaswalk::Scenes().size())));

// Canvas groups nested down to a green quad over the grey background: each level may hold a
// group (the alphas a script sets, in order; ignoring its parents or not; switched off or not)
// and may be a nested canvas. The model: a group takes a value clamped into [0, 1], keeps its
// last one for a value that is no number, and the quad's alpha is the product of the enabled
// groups from the quad up to and including the first that ignores its parents.
namespace canvasgroupwalk
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Level
{
    bool group;
    std::vector<float> alphas;
    bool ignoreParents;
    bool enabled;
    bool nestedCanvas;
};

struct Chain
{
    const char* name;
    std::vector<Level> levels; // outermost first
};

const std::vector<Chain>& Chains()
{
    static const std::vector<Chain> chains = {
        {"one group at a half", {{true, {0.5f}, false, true, false}}},
        {"three groups multiply", {{true, {0.8f}, false, true, false}, {true, {0.5f}, false, true, false},
                                   {true, {0.75f}, false, true, false}}},
        {"the inner group ignores its parents", {{true, {0.2f}, false, true, false}, {true, {0.6f}, true, true, false}}},
        {"a group ignoring parents in the middle", {{true, {0.1f}, false, true, false}, {true, {0.5f}, true, true, false},
                                                    {true, {0.8f}, false, true, false}}},
        {"a switched-off group counts for nothing", {{true, {0.3f}, false, false, false}, {true, {0.5f}, false, true, false}}},
        {"a switched-off group that ignores parents stops nothing",
         {{true, {0.5f}, false, true, false}, {true, {0.9f}, true, false, false}}},
        {"a group above a nested canvas", {{true, {0.5f}, false, true, false}, {false, {}, false, true, true},
                                           {true, {0.5f}, false, true, false}}},
        {"a group ignoring parents inside a nested canvas",
         {{true, {0.25f}, false, true, false}, {false, {}, false, true, true}, {true, {0.6f}, true, true, false}}},
        {"a hidden group above a nested canvas, an ignoring group inside",
         {{true, {0.0f}, false, true, false}, {false, {}, false, true, true}, {true, {0.5f}, true, true, false}}},
        {"a hidden group on the nested canvas itself, an ignoring group inside",
         {{false, {}, false, true, false}, {true, {0.0f}, false, true, true}, {true, {0.7f}, true, true, false}}},
        {"values above one and below zero clamp", {{true, {2.0f}, false, true, false}, {true, {-0.5f, 0.7f}, false, true, false}}},
        {"a negative alpha hides", {{true, {-3.0f}, false, true, false}}},
        {"infinities clamp", {{true, {-kInf, kInf}, false, true, false}, {true, {0.4f}, false, true, false}}},
        {"minus infinity hides", {{true, {0.5f, -kInf}, false, true, false}}},
        // A script's 0/0 or a tween reading one: the group keeps its last alpha.
        {"NaN after a half keeps the half", {{true, {0.5f, kNaN}, false, true, false}}},
        {"NaN on a fresh group keeps one", {{true, {kNaN}, false, true, false}, {true, {0.4f}, false, true, false}}},
        {"NaN in the middle of three", {{true, {0.8f}, false, true, false}, {true, {0.25f, kNaN}, false, true, false},
                                        {true, {0.5f}, false, true, false}}},
        {"NaN then a value takes the value", {{true, {0.2f, kNaN, 0.6f}, false, true, false}}},
        {"NaN on a group that ignores parents", {{true, {0.1f}, false, true, false}, {true, {0.3f, kNaN}, true, true, false}}},
    };
    return chains;
}

float Stored(const std::vector<float>& alphas)
{
    float a = 1.0f;
    for (float v : alphas)
        if (!std::isnan(v))
            a = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return a;
}

double ModelAlpha(const Chain& c)
{
    double a = 1.0;
    for (size_t i = c.levels.size(); i-- > 0;)
    {
        const Level& l = c.levels[i];
        if (!l.group || !l.enabled)
            continue;
        a *= double(Stored(l.alphas));
        if (l.ignoreParents)
            break;
    }
    return a;
}

class CanvasGroupWalk : public imagedrawgles_tests::ImageDraw, public ::testing::WithParamInterface<int>
{
};
} // namespace canvasgroupwalk

using canvasgroupwalk::CanvasGroupWalk;

TEST_P(CanvasGroupWalk, TheQuadBlendsByTheProductTheGroupModelGives)
{
    const canvasgroupwalk::Chain& c = canvasgroupwalk::Chains()[size_t(GetParam())];
    GameObject* parent = root;
    std::vector<UI::CanvasGroup*> groups;
    for (const canvasgroupwalk::Level& l : c.levels)
    {
        GameObject* go = Place("Level", parent, 0, 0, 64, 64);
        if (l.nestedCanvas)
            ui->AddCanvas(go);
        groups.push_back(l.group ? ui->AddCanvasGroup(go) : nullptr);
        parent = go;
    }
    GameObject* quad = Place("Quad", parent, 0, 0, 40, 40);
    AddTinted(quad, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    // As a script does once the scene runs: settings, then the alphas in order, a frame apart.
    size_t most = 0;
    for (size_t i = 0; i < c.levels.size(); ++i)
        if (groups[i] != nullptr)
        {
            groups[i]->SetIgnoreParentGroups(c.levels[i].ignoreParents);
            groups[i]->SetEnabled(c.levels[i].enabled);
            most = std::max(most, c.levels[i].alphas.size());
        }
    for (size_t step = 0; step < most; ++step)
    {
        for (size_t i = 0; i < c.levels.size(); ++i)
            if (groups[i] != nullptr && step < c.levels[i].alphas.size())
                groups[i]->SetAlpha(c.levels[i].alphas[step]);
        Render();
    }
    for (size_t i = 0; i < c.levels.size(); ++i)
    {
        if (groups[i] != nullptr)
        {
            EXPECT_EQ(groups[i]->GetAlpha(), canvasgroupwalk::Stored(c.levels[i].alphas)) << c.name << ": level " << i;
        }
    }
    const double a = canvasgroupwalk::ModelAlpha(c);
    const std::vector<int>& kBackground = imagedrawgles_tests::kBackground;
    const int bg = kBackground[0];
    const std::vector<int> want = {int(std::lround(bg * (1 - a))), int(std::lround(bg + (255 - bg) * a)),
                                   int(std::lround(bg * (1 - a)))};
    for (int y : {20, 32, 44})
    {
        const std::vector<int> got = Pixel(32, y);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 3) << c.name << ": alpha " << a << ", component " << i << " at (32, " << y << ")";
    }
    ExpectPixel(4, 32, kBackground, c.name);
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        ADD_FAILURE() << c.name << " logged: " << e.message;
}

INSTANTIATE_TEST_SUITE_P(Chains, CanvasGroupWalk, ::testing::Range(0, int(canvasgroupwalk::Chains().size())));

// Many graphics rebuilt every frame as a busy screen does: 300 raw images moved between two
// canvases, recoloured and switched off and on, over 400 drawn frames. The resident set after the
// first 100 frames is the reference, read again after 250 and 400: keeping one frame's geometry
// per frame (300 quads of 4 vertices, about 30 KB a frame) would add some 4.5 MB in each half of
// the last 300 frames. A one-time growth (a rasteriser thread's first arena, touched late on a
// loaded machine) lands in one half only: the half that grew less stays under 2 MB.
namespace canvaswalk
{
long ResidentKilobytes()
{
    return long(testsupport::ResidentBytes() / 1024);
}
} // namespace canvaswalk

class CanvasRebuildWalk : public imagedrawgles_tests::ImageDraw
{
};

TEST_F(CanvasRebuildWalk, ThreeHundredGraphicsRebuiltEveryFrameHoldTheResidentSet)
{
    GameObject* other = ui->MakeUIObject("Other");
    UI::Canvas* second = ui->AddCanvas(other);
    second->SetRenderMode(UI::kScreenSpaceOverlay);
    std::vector<GameObject*> graphics;
    std::vector<UICore::RawImage*> images;
    for (int i = 0; i < 300; ++i)
    {
        GameObject* go = Place("G", i % 2 == 0 ? root : other, float(i % 20) * 3 - 30, float(i / 20) * 4 - 30, 6, 6);
        images.push_back(AddTinted(go, QuarnEngine::Color(1, 0, 0, 1)));
        graphics.push_back(go);
    }
    root->Activate();
    other->Activate();
    second->SetSortingOrder(1);
    long reference = -1, middle = -1;
    for (int frame = 0; frame < 400; ++frame)
    {
        for (size_t i = 0; i < graphics.size(); ++i)
        {
            if ((i + size_t(frame)) % 3 == 0)
                graphics[i]->GetTransform().SetParent(&((frame + int(i)) % 2 == 0 ? root : other)->GetTransform(),
                                                      WorldPositionStays);
            images[i]->SetColor(QuarnEngine::Color(float(frame % 7) / 7.0f, float(i % 5) / 5.0f, 1, 1));
            if (i % 11 == 0)
                static_cast<Behaviour*>(static_cast<Object*>(images[i]->m_CachedPtr))->SetEnabled(frame % 2 == 0);
        }
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        ui->Frame(0.02);
        // A whole device frame, as the player runs one: the device lets go of a frame's
        // transient buffers at its end.
        device->BeginFrame();
        Draw();
        device->EndFrame();
        device->PresentFrame();
        if (frame == 99)
            reference = canvaswalk::ResidentKilobytes();
        if (frame == 249)
            middle = canvaswalk::ResidentKilobytes();
    }
    const long after = canvaswalk::ResidentKilobytes();
    ASSERT_GT(reference, 0);
    ASSERT_GT(middle, 0);
    // Every frame's rebuild frees and makes vertex buffers: under the address checker its
    // quarantine holds them, under the thread checker its shadow pages grow with them.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(std::min(middle - reference, after - middle), 2048)
            << "resident set grew from " << reference << " KB to " << middle << " KB to " << after << " KB";
    }
    RecordProperty("resident_growth_kb", std::to_string(after - reference));
}

// The scale factor a scaler or a script gives an overlay canvas, on pixels: a 16-unit quad at the
// centre covers 16 x s pixels. The rule: a factor below 0.0001 (0 and negatives) is raised to it,
// one that is no finite number or is past a million is refused and the last one stays.
namespace canvasscalewalk
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
struct Row
{
    const char* name;
    std::vector<float> factors; // set in order, a frame apart
};
const std::vector<Row> kRows = {
    {"one", {1.0f}},
    {"two", {2.0f}},
    {"a half", {0.5f}},
    {"three after a half", {0.5f, 3.0f}},
    {"zero", {2.0f, 0.0f}},
    {"negative", {-3.0f}},
    {"NaN after two", {2.0f, kNaN}},
    {"infinity after a half", {0.5f, kInf}},
    {"minus infinity after three", {3.0f, -kInf}},
    {"a million after two", {2.0f, 1e6f}},
    {"1e30 after two", {2.0f, 1e30f}},
    {"the largest float after a half", {0.5f, std::numeric_limits<float>::max()}},
};
float Applied(const Row& r)
{
    float s = 1.0f;
    for (float f : r.factors)
        if (std::isfinite(f) && f <= 1e6f)
            s = f < 0.0001f ? 0.0001f : f;
    return s;
}
class CanvasScaleWalk : public imagedrawgles_tests::ImageDraw, public ::testing::WithParamInterface<int>
{
};
} // namespace canvasscalewalk

using canvasscalewalk::CanvasScaleWalk;

TEST_P(CanvasScaleWalk, TheQuadCoversSixteenTimesTheAppliedFactorInPixels)
{
    const canvasscalewalk::Row& r = canvasscalewalk::kRows[size_t(GetParam())];
    GameObject* quad = Place("Quad", root, 0, 0, 16, 16);
    AddTinted(quad, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    for (float f : r.factors)
    {
        canvas->SetScaleFactor(f);
        Render();
    }
    const float s = canvasscalewalk::Applied(r);
    EXPECT_EQ(canvas->GetScaleFactor(), s) << r.name;
    std::vector<uint8_t> pixels(size_t(imagedrawgles_tests::kSize) * imagedrawgles_tests::kSize * 4, 0xCD);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, imagedrawgles_tests::kSize, imagedrawgles_tests::kSize, pixels.data()));
    const double half = 8.0 * double(s);
    int wrong = 0;
    for (int y = 0; y < imagedrawgles_tests::kSize; ++y)
        for (int x = 0; x < imagedrawgles_tests::kSize; ++x)
        {
            const bool in = std::fabs(x + 0.5 - 32) < half && std::fabs(y + 0.5 - 32) < half;
            const uint8_t* p = &pixels[(size_t(y) * imagedrawgles_tests::kSize + size_t(x)) * 4];
            const bool green = p[1] > 200 && p[0] < 40;
            if (green != in && ++wrong <= 3)
                ADD_FAILURE() << r.name << ": pixel (" << x << ", " << y << ") " << (in ? "not drawn" : "drawn");
        }
    EXPECT_EQ(0, wrong) << r.name << " (factor " << s << ")";
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        ADD_FAILURE() << r.name << " logged: " << e.message;
}

INSTANTIATE_TEST_SUITE_P(Factors, CanvasScaleWalk, ::testing::Range(0, int(canvasscalewalk::kRows.size())));
