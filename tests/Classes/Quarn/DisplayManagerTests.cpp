#include "Classes/EngineEntryPoints.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace displaymanagertests_detail
{
std::vector<std::string> g_Calls;
std::vector<std::vector<void*>> g_DisplayLists;
std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> g_CameraResets;

// Records which buffers the display manager asks for; makes no GL objects.
class RecordingSurfaceKind : public DisplaySurfaceKind
{
public:
    bool multisample = true;
    QuarnDisplaySurfaceBase* CreateSurfaceRecord(DisplayConnection&) override
    {
        g_Calls.push_back("record");
        return new QuarnDisplaySurfaceGLES();
    }
    void DestroySurfaceRecord(QuarnDisplaySurfaceBase* surface) override
    {
        g_Calls.push_back("free record");
        delete static_cast<QuarnDisplaySurfaceGLES*>(surface);
    }
    bool IsMultisampleSupported() override { return multisample; }
    bool HasSystemBuffers(const QuarnDisplaySurfaceBase& s) override
    {
        return static_cast<const QuarnDisplaySurfaceGLES&>(s).systemFB != 0;
    }
    void CreateSystemBuffers(QuarnDisplaySurfaceBase& s) override
    {
        static_cast<QuarnDisplaySurfaceGLES&>(s).systemFB = 1;
        g_Calls.push_back("system");
    }
    void DestroySystemBuffers(QuarnDisplaySurfaceBase& s) override
    {
        static_cast<QuarnDisplaySurfaceGLES&>(s).systemFB = 0;
        g_Calls.push_back("destroy system");
    }
    void CreateTargetBuffers(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("target"); }
    void DestroyTargetBuffers(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("destroy target"); }
    void CreateDepthBuffers(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("depth"); }
    void DestroyDepthBuffers(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("destroy depth"); }
    void CreateEngineSurfaces(QuarnDisplaySurfaceBase& s) override
    {
        s.engineColorBuffer = reinterpret_cast<RenderSurfaceBase*>(&s.targetW);
        s.engineDepthBuffer = reinterpret_cast<RenderSurfaceBase*>(&s.targetH);
        g_Calls.push_back("engine");
    }
    void DestroyEngineSurfaces(QuarnDisplaySurfaceBase& s) override
    {
        s.engineColorBuffer = s.engineDepthBuffer = nullptr;
        g_Calls.push_back("destroy engine");
    }
    void StartFrame(QuarnDisplaySurfaceBase& s) override { g_Calls.push_back("start " + Name(s)); }
    void EndFrame(QuarnDisplaySurfaceBase& s) override { g_Calls.push_back("end " + Name(s)); }
    void PreparePresent(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("prepare"); }
    void Present(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("present"); }
    void FinishBeforeDisconnect(QuarnDisplaySurfaceBase&) override { g_Calls.push_back("finish"); }
    void RestoreMainContext(QuarnDisplaySurfaceBase* main) override
    {
        g_Calls.push_back(main != nullptr ? "restore main" : "restore none");
    }
    QuarnDisplaySurfaceBase* mainSurface = nullptr;
    std::string Name(QuarnDisplaySurfaceBase& s) { return &s == mainSurface ? "main" : "other"; }
};

void RecordDisplayList(void* const* screens, int32_t count)
{
    g_DisplayLists.emplace_back(screens, screens + count);
}

void RecordCameraReset(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    g_CameraResets.emplace_back(color, depth);
}

class DisplayManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_DisplayLists.clear();
        g_CameraResets.clear();
        DisplayManager::DestroyInstance();
        ResetEngineEntryStateForTests();
        GetEngineEntryHooks().recreateDisplayList = &RecordDisplayList;
        GetDisplayManagerHooks().resetCamerasTargeting = &RecordCameraReset;
        m_SavedMain = pal::GetMainScreen();
        pal::SetMainScreen(&m_Main);
        SetQuarnSelectedRenderingAPI(apiOpenGLES3);
        SetDisplaySurfaceKind(apiOpenGLES3, &m_Kind);
        m_Window.reset(new pal::Window(m_Main.Bounds(), &m_Main));
        m_View.reset(new pal::View(m_Main.Bounds()));
        m_View->SetContentScaleFactor(2.0);
        m_Window->AddSubview(m_View.get());
    }
    void TearDown() override
    {
        DisplayManager::DestroyInstance();
        m_View.reset();
        m_Window.reset();
        SetDisplaySurfaceKind(apiOpenGLES3, nullptr);
        ResetRenderingAPISelection();
        pal::SetMainScreen(m_SavedMain);
        GetDisplayManagerHooks() = DisplayManagerHooks();
        ResetEngineEntryHooks();
        ResetEngineEntryStateForTests();
    }
    DisplayConnection& MainWithSurface(const RenderingSurfaceParams& params)
    {
        DisplayConnection* main = DisplayManager::Instance().MainDisplay();
        main->CreateWithWindow(m_Window.get(), m_View.get());
        main->RecreateSurface(params);
        m_Kind.mainSurface = main->Surface();
        g_Calls.clear();
        return *main;
    }

    pal::Screen m_Main{1334, 750, 2.0, 60.0};
    pal::Screen* m_SavedMain = nullptr;
    RecordingSurfaceKind m_Kind;
    std::unique_ptr<pal::Window> m_Window;
    std::unique_ptr<pal::View> m_View;
};

typedef std::vector<std::string> Calls;

TEST_F(DisplayManagerTest, FirstSurfaceBuildsEverythingAndIdenticalParametersNothing)
{
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    ASSERT_NE(main, nullptr);
    main->CreateWithWindow(m_Window.get(), m_View.get());
    EXPECT_EQ(main->ScreenSize(), (pal::Size{1334.0, 750.0}));
    const RenderingSurfaceParams params = {0, -1, -1, 0, 0, 0};
    main->RecreateSurface(params);
    EXPECT_EQ(g_Calls, (Calls{"record", "system", "target", "depth", "engine"}));
    ASSERT_NE(main->Surface(), nullptr);
    EXPECT_EQ(main->Surface()->api, apiOpenGLES3);
    EXPECT_EQ(main->Surface()->systemW, 1334u);
    EXPECT_EQ(main->Surface()->targetH, 750u);

    g_Calls.clear();
    main->RecreateSurface(params);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(DisplayManagerTest, RebuildDecisions)
{
    struct Case
    {
        const char* name;
        bool multisample;
        RenderingSurfaceParams params;
        Calls expected;
        int storedSamples;
    } cases[] = {
        {"depth only", true, {0, -1, -1, 0, 1, 0}, {"depth"}, 0},
        {"samples without support", false, {4, -1, -1, 0, 0, 0}, {}, 0},
        {"samples with support", true, {4, -1, -1, 0, 0, 0}, {"target", "depth", "engine"}, 4},
        {"srgb only", true, {0, -1, -1, 1, 0, 0}, {}, 0},
        {"half size", true, {0, 667, 375, 0, 0, 0}, {"target", "depth", "engine"}, 0},
        {"texture cache", true, {0, -1, -1, 0, 0, 1}, {"target", "engine"}, 0},
    };
    for (const Case& c : cases)
    {
        DisplayManager::DestroyInstance();
        m_Kind.multisample = c.multisample;
        DisplayConnection& main = MainWithSurface(RenderingSurfaceParams{0, -1, -1, 0, 0, 0});
        main.RecreateSurface(c.params);
        EXPECT_EQ(g_Calls, c.expected) << c.name;
        EXPECT_EQ(main.Surface()->msaaSamples, c.storedSamples) << c.name;
        EXPECT_EQ(main.Surface()->srgb, c.params.srgb) << c.name;
        EXPECT_EQ(main.Surface()->disableDepthAndStencil, c.params.disableDepthAndStencil) << c.name;
    }
}

TEST_F(DisplayManagerTest, ZeroSizeFollowsTheScreenAndAScreenChangeRebuildsAll)
{
    DisplayConnection& main = MainWithSurface(RenderingSurfaceParams{0, 667, 375, 0, 0, 0});
    main.RecreateSurface(RenderingSurfaceParams{0, 0, 0, 0, 0, 0});
    EXPECT_EQ(main.Surface()->targetW, 1334u);
    EXPECT_EQ(main.Surface()->targetH, 750u);
    EXPECT_EQ(g_Calls, (Calls{"target", "depth", "engine"}));

    g_Calls.clear();
    m_View->SetBounds(pal::MakeRect(0, 0, 375, 667));
    main.RecreateSurface(RenderingSurfaceParams{0, 0, 0, 0, 0, 0});
    EXPECT_EQ(g_Calls, (Calls{"system", "target", "depth", "engine"}));
    EXPECT_EQ(main.Surface()->systemW, 750u);
    EXPECT_EQ(main.Surface()->targetH, 1334u);
}

TEST_F(DisplayManagerTest, RequestedResolutionAppliesAfterTheNextPresent)
{
    DisplayConnection& main = MainWithSurface(RenderingSurfaceParams{0, -1, -1, 0, 0, 0});
    main.RequestRenderingResolution(pal::Size{640.7, 360.2});
    EXPECT_TRUE(g_Calls.empty());
    DisplayManager::Instance().Present();
    EXPECT_EQ(g_Calls, (Calls{"prepare", "present", "target", "depth", "engine"}));
    EXPECT_EQ(main.Surface()->targetW, 640u);
    EXPECT_EQ(main.Surface()->targetH, 360u);
    EXPECT_FALSE(main.NeedRecreateSurface());
    EXPECT_EQ(main.RequestedRenderingSize(), (pal::Size{640.0, 360.0}));
    g_Calls.clear();
    DisplayManager::Instance().Present();
    EXPECT_EQ(g_Calls, (Calls{"prepare", "present"}));
}

TEST_F(DisplayManagerTest, SecondScreenIsMadeOnItsFirstQueryAndLeavesTheMainContext)
{
    DisplayConnection& main = MainWithSurface(RenderingSurfaceParams{0, -1, -1, 0, 0, 0});
    (void)main;
    pal::Screen second(1920, 1080, 1.0, 60.0);
    pal::ConnectScreen(&second);
    ASSERT_EQ(g_DisplayLists.size(), 1u);
    EXPECT_EQ(g_DisplayLists[0], (std::vector<void*>{&m_Main, &second}));
    EXPECT_EQ(GetDisplayCount(), 2);
    DisplayConnection* connection = DisplayManager::Instance().Display(&second);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->View(), nullptr);

    // The engine asks for display 1's record: window, rendering view and surface appear.
    const DisplayRecord* record = GetDisplayRecord(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->renderingWidth, 1920);
    EXPECT_EQ(record->renderingHeight, 1080);
    ASSERT_NE(connection->View(), nullptr);
    EXPECT_NE(connection->View()->Layer(), nullptr);
    ASSERT_NE(connection->Window(), nullptr);
    EXPECT_EQ(connection->Window()->GetScreen(), &second);
    EXPECT_EQ(g_Calls, (Calls{"record", "system", "target", "depth", "engine", "restore main", "start main"}));

    int32_t w = 0, h = 0;
    g_Calls.clear();
    GetDisplaySystemResolution(&second, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_TRUE(g_Calls.empty()); // made once

    // Frame passes reach every display with a surface.
    DisplayManager::Instance().StartFrameRendering();
    DisplayManager::Instance().EndFrameRendering();
    EXPECT_EQ(g_Calls, (Calls{"start main", "start other", "end main", "end other"}));

    // Disconnect: finish, cameras reset off its buffers, connection gone, list updated.
    QuarnDisplaySurfaceBase* surface = connection->Surface();
    RenderSurfaceBase* color = surface->engineColorBuffer;
    RenderSurfaceBase* depth = surface->engineDepthBuffer;
    g_Calls.clear();
    pal::DisconnectScreen(&second);
    ASSERT_EQ(g_CameraResets.size(), 1u);
    EXPECT_EQ(g_CameraResets[0].first, color);
    EXPECT_EQ(g_CameraResets[0].second, depth);
    EXPECT_EQ(g_Calls.front(), "finish");
    EXPECT_FALSE(DisplayManager::Instance().DisplayAvailable(&second));
    EXPECT_EQ(g_DisplayLists.back(), (std::vector<void*>{&m_Main, nullptr}));
    EXPECT_EQ(GetDisplayRecord(1), nullptr);
}

TEST_F(DisplayManagerTest, EngineCleanupReleasesOnlyTheEngineSurfaces)
{
    MainWithSurface(RenderingSurfaceParams{0, -1, -1, 0, 0, 0});
    DestroyDisplaySurfaces();
    EXPECT_EQ(g_Calls, (Calls{"destroy engine"}));
    g_Calls.clear();
    DisplayManager::DestroyInstance();
    EXPECT_EQ(g_Calls, (Calls{"destroy system", "destroy target", "destroy depth", "destroy engine", "free record"}));
}

TEST_F(DisplayManagerTest, ProgrammingErrorsAreReported)
{
    pal::RecordingAssertionHandler assertions;
    DisplayManager::Instance();
    DisplayManager::Initialize();
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    main->CreateView(true);
    int notAScreen = 0;
    EXPECT_EQ(DisplayManager::Instance()[&notAScreen], nullptr);
    EXPECT_EQ(DisplayManager::Instance()[&m_Main], main);
    main->CreateWithWindow(m_Window.get(), m_View.get());
    main->RecreateSurface(RenderingSurfaceParams{0, -1, -1, 0, 0, 0});
    EXPECT_EQ(main->SurfaceMTL(), nullptr);
    EXPECT_NE(main->SurfaceGLES(), nullptr);

    const std::vector<pal::RecordingAssertionHandler::Failure> failures = assertions.Failures();
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_EQ(failures[0].description, "[DisplayManager Initialize] called after creating handler");
    EXPECT_EQ(failures[1].description, "DisplayConnection for mainScreen should be created with createWithWindow:andView:");
    EXPECT_EQ(failures[2].description, "DisplayManager allows only UIScreen as subscript");
    EXPECT_EQ(failures[3].description, "_surface->api == apiMetal");
    for (const auto& failure : failures)
        EXPECT_EQ(failure.file, "Classes/Quarn/DisplayManager");
}

TEST_F(DisplayManagerTest, MetalMakesNoSurfaceAndScaleFallsBack)
{
    pal::RecordingAssertionHandler assertions;
    SetQuarnSelectedRenderingAPI(apiMetal);
    EXPECT_EQ(GetMetalDevice(), nullptr);
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    main->InitRendering();
    EXPECT_EQ(main->Surface(), nullptr);
    EXPECT_EQ(assertions.Failures().size(), 1u);
    EXPECT_EQ(GetMainDisplayGLESContext(), nullptr);
    EXPECT_EQ(GetMainDisplayIndex(), 0);

    pal::Screen zero(100, 100, 0.0, 60.0);
    EXPECT_EQ(QuarnScreenScale(&zero), 1.0);
    EXPECT_EQ(QuarnScreenScale(&m_Main), 2.0);
}
} // namespace displaymanagertests_detail
