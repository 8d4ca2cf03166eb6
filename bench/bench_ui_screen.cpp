// A whole UI screen per frame: an overlay canvas with a panel, a title, a score line, a menu of 8
// buttons (image and label) in a vertical group, a grid of 32 icons and a clipped list of 20 text
// rows in a vertical group, as a game's menu screen is built. One frame is the canvas work of a
// player frame: the canvas manager's update (the will-render event with the rebuild registry's
// update: layout, graphics, clipping; then renderer collection and sync, the batch build: records,
// depth sort, batches and the geometry fill into the null device's buffers), run inline on the
// calling thread.
// - "score_changes": the score text gets a new number every frame (a text rebuild, its renderer
//   synced, the canvas batched again);
// - "nothing_dirty": the same frame with nothing changed.
// Both are measured in the same run; the time of an iteration is one frame.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <cstdio>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/batching/UIBatchTypes.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/text/UIText.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace benchuiscreen
{
using QuarnEngine::Vector2;

QuarnEngine::RectTransform* RectOf(GameObject* go)
{
    return uicoretest::UIWorld::RectOf(go);
}

struct Screen
{
    uibindtest::BindWorld& w;
    TextRendering::Font* font = nullptr;
    GfxDeviceNull* device = nullptr;
    UICore::Text* score = nullptr;
    UI::Canvas* canvas = nullptr;
    int frame = 0;

    explicit Screen(uibindtest::BindWorld& world) : w(world)
    {
        static bool scripts = [] {
            for (managed::Class* klass : {UICore::GridLayoutGroup::StaticClass(), UICore::RectMask2D::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)scripts;
        device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
        SetRealGfxDevice(device);
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        UI::InstallUIBatching();
        font = uitexttest::MakeFont(true, 16);
        canvas = w.canvas->QueryComponent<UI::Canvas>();

        GameObject* panel = w.Object("Panel");
        RectOf(panel)->set_sizeDelta(Vector2(800, 600));
        w.Add<UICore::Image>(panel)->SetColor(QuarnEngine::Color(0.2f, 0.2f, 0.3f, 1));
        Label(panel, "Title", "Settings", Vector2(0, 270), Vector2(400, 40));
        score = Label(panel, "Score", "Score 0", Vector2(250, 270), Vector2(200, 40));

        GameObject* menu = w.Object("Menu", panel);
        RectOf(menu)->set_anchoredPosition(Vector2(-250, 0));
        RectOf(menu)->set_sizeDelta(Vector2(240, 440));
        auto* menuGroup = w.Add<UICore::VerticalLayoutGroup>(menu);
        menuGroup->SetSpacing(8);
        static const char* const kItems[8] = {"Continue", "New game", "Load",    "Options",
                                              "Controls", "Audio",    "Credits", "Quit"};
        for (const char* item : kItems)
        {
            GameObject* button = w.Object("Button", menu);
            w.Add<UICore::Image>(button)->SetColor(QuarnEngine::Color(0.4f, 0.4f, 0.6f, 1));
            Label(button, "Label", item, Vector2(0, 0), Vector2(220, 40));
        }

        GameObject* icons = w.Object("Icons", panel);
        RectOf(icons)->set_anchoredPosition(Vector2(50, 100));
        RectOf(icons)->set_sizeDelta(Vector2(300, 200));
        auto* grid = w.Add<UICore::GridLayoutGroup>(icons);
        grid->SetCellSize(Vector2(32, 32));
        grid->SetCellSpacing(Vector2(4, 4));
        for (int i = 0; i < 32; ++i)
        {
            GameObject* icon = w.Object("Icon", icons);
            w.Add<UICore::Image>(icon)->SetColor(QuarnEngine::Color(float(i % 4) * 0.25f, 0.6f, 0.2f, 1));
        }

        GameObject* view = w.Object("List", panel);
        RectOf(view)->set_anchoredPosition(Vector2(50, -160));
        RectOf(view)->set_sizeDelta(Vector2(300, 240));
        w.Add<UICore::RectMask2D>(view);
        GameObject* content = w.Object("Rows", view);
        RectOf(content)->set_sizeDelta(Vector2(300, 500));
        auto* rows = w.Add<UICore::VerticalLayoutGroup>(content);
        rows->SetSpacing(2);
        for (int i = 0; i < 20; ++i)
        {
            char text[48];
            std::snprintf(text, sizeof text, "Row %d: a line of the list", i);
            Label(content, "Row", text, Vector2(0, 0), Vector2(300, 22));
        }
        Frame();
        Frame();
    }
    ~Screen()
    {
        UI::FinishCanvasBatchJobs(*canvas);
        uitexttest::DestroyFont(font);
        UI::RemoveUIBatching();
        UI::ReleaseAllCanvasBatchOutputs();
        SetRealGfxDevice(nullptr);
        QUARN_DELETE(device, kMemGfxDevice);
    }
    UICore::Text* Label(GameObject* parent, const char* name, const char* text, const Vector2& at, const Vector2& size)
    {
        GameObject* go = w.Object(name, parent);
        RectOf(go)->set_anchoredPosition(at);
        RectOf(go)->set_sizeDelta(size);
        auto* t = w.Add<UICore::Text>(go);
        t->SetFont(uitexttest::Managed(font));
        t->SetFontSize(16);
        t->SetContentUtf8(text);
        return t;
    }
    void ChangeScore()
    {
        char text[32];
        std::snprintf(text, sizeof text, "Score %d", 1000 + (++frame % 9000));
        score->SetContentUtf8(text);
    }
    // The canvas work of one player frame (the will-render event runs the registry's update).
    void Frame()
    {
        UI::GetCanvasManager()->UpdateCanvases();
        UI::FinishCanvasBatchJobs(*canvas);
    }
};

void Run(benchmark::State& state, bool change)
{
    // Materials (the graphics' default UI material) exist in this world: registered before it starts.
    static bool shaders = (RegisterShaderClasses(), true);
    (void)shaders;
    uibindtest::BindWorld w;
    Screen screen(w);
    const UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*screen.canvas);
    for (auto _ : state)
    {
        if (change)
            screen.ChangeScore();
        screen.Frame();
    }
    state.counters["entries"] = double(screen.canvas->GetEntries().size());
    state.counters["batches"] = out != nullptr ? double(out->batchCount) : 0.0;
}

void BM_ScreenFrame_ScoreChanges(benchmark::State& state)
{
    Run(state, true);
}
void BM_ScreenFrame_NothingDirty(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_ScreenFrame_ScoreChanges)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScreenFrame_NothingDirty)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
} // namespace benchuiscreen

BENCHMARK_MAIN();
