// The bench's logic without drawing: the frame-rate measurement and read-out, the trigger's hot
// keys and tap series, the hot-spot rectangles and pulses, the dock list's corner texts, the log
// capture's store, filter and view, and the memory and system read-outs.
#include <gtest/gtest.h>
#include <string>
#include "framework/diagnostics/DiagnosticsBench.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "framework/diagnostics/DiagnosticsSystem.h"
#include "engine/scripting/api/Application.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"
#include "tests/framework/diagnostics/logic/DiagnosticsTestSupport.h"

namespace diaglogic_tests
{
using namespace VelmoraRuntime;
using diagtest::F;
using diagtest::Utf8;

class DiagnosticsLogic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        imguitest::EnsureStarted();
        bindingstest::EnsureBindings();
        RegisterDiagnosticsSystemClass();
        diagtest::InstallFake();
    }
    void TearDown() override { diagtest::RestoreEngine(); }
};

// ---- Frame rate

TEST_F(DiagnosticsLogic, SixtyOneFramesInOnePointZeroTwoSecondsGiveFiftyNineAfterTheInterval)
{
    managed::Ref<FpsStatistics> fps = managed::New<FpsStatistics>();
    fps->Reset();
    EXPECT_EQ(fps->minimum, INT32_MAX);
    EXPECT_EQ(fps->maximum, INT32_MIN);
    fps->textDirty = false;
    // 60 frames of 16.5 ms leave the first interval running; the 61st (30 ms) ends it at 1.02 s.
    for (int32_t i = 0; i < 60; ++i)
        fps->Tick(0.0165f);
    EXPECT_TRUE(fps->history.empty()) << "no measurement before the interval runs out";
    EXPECT_FALSE(fps->textDirty);
    fps->Tick(0.03f);
    ASSERT_EQ(fps->history.size(), 1u);
    EXPECT_EQ(fps->current, 59) << "59.8 truncated";
    EXPECT_EQ(fps->average, 59);
    EXPECT_EQ(fps->minimum, 59);
    EXPECT_EQ(fps->maximum, 59);
    EXPECT_TRUE(fps->textDirty);
    EXPECT_EQ(fps->frames, 0);
    EXPECT_EQ(fps->accumulated, 0.0f);
    EXPECT_EQ(fps->timeLeft, fps->updateInterval) << "the overshoot is dropped";
}

TEST_F(DiagnosticsLogic, HistoryKeepsItsSizeAverageIsTruncatedAndLoweringTheSizeDropsTheOldest)
{
    managed::Ref<FpsStatistics> fps = managed::New<FpsStatistics>();
    // One frame per interval: each measurement is 1 / delta.
    fps->updateInterval = 0.01f;
    fps->Reset();
    const float deltas[3] = {1.0f / 30.0f, 1.0f / 20.0f, 1.0f / 40.0f};
    for (float d : deltas)
        fps->Tick(d);
    ASSERT_EQ(fps->history.size(), 3u);
    EXPECT_EQ(fps->minimum, fps->history[1]);
    EXPECT_EQ(fps->maximum, fps->history[2]);
    const int64_t sum = int64_t(fps->history[0]) + fps->history[1] + fps->history[2];
    EXPECT_EQ(fps->average, int32_t(sum / 3));
    for (int32_t i = 0; i < 70; ++i)
        fps->Tick(0.02f);
    EXPECT_EQ(fps->history.size(), 60u);
    fps->historySize = 10;
    fps->Tick(0.02f);
    EXPECT_EQ(fps->history.size(), 10u);
}

TEST_F(DiagnosticsLogic, ValueClassesAtTheirThresholds)
{
    struct Case
    {
        int32_t value;
        DiagnosticsColors::Class want;
    };
    for (const Case c : {Case{51, DiagnosticsColors::kGood}, Case{50, DiagnosticsColors::kMedium},
                         Case{21, DiagnosticsColors::kMedium}, Case{20, DiagnosticsColors::kBad},
                         Case{0, DiagnosticsColors::kBad}})
        EXPECT_EQ(DiagnosticsColors::Classify(c.value, 50, 20), c.want) << c.value;
}

TEST_F(DiagnosticsLogic, FpsReadOutShowsZeroFrameTimeBeforeTheFirstMeasurementAndItsParts)
{
    managed::Ref<FpsStatistics> fps = managed::New<FpsStatistics>();
    fps->Reset();
    EXPECT_EQ(fps->FrameTime(), 0.0f);
    EXPECT_EQ(Utf8(fps->Text().Get()), "<size=12><color=#ff0000>FPS: 0 (0.0 ms)</color>  <color=#ff0000>Avg: 0</color>  "
                                        "<color=#ff0000>Min: 0</color>  <color=#ff0000>Max: 0</color></size>\n");
    fps->current = 40;
    fps->history = {40};
    fps->minimum = fps->maximum = fps->average = 40;
    fps->showAverage = false;
    fps->showMinMax = false;
    fps->fontSize = 14;
    EXPECT_EQ(Utf8(fps->Text().Get()), "<size=14><color=#ffeb04>FPS: 40 (25.0 ms)</color></size>\n");
}

// ---- Trigger

struct Tap
{
    static void At(const managed::Ref<DiagnosticsHotspot>& h, float t, bool& opened)
    {
        F().unscaledTime = t;
        F().mouseUp = true;
        opened = h->Check();
        F().mouseUp = false;
    }
};

managed::Ref<DiagnosticsHotspot> CornerSpot()
{
    managed::Ref<DiagnosticsHotspot> h = managed::New<DiagnosticsHotspot>();
    h->SetHotSpots({QuarnEngine::Rect(0, 0, 0.1f, 0.1f)});
    // Mouse at the top-left corner: y from the bottom is the screen height.
    F().mouseX = 5;
    F().mouseY = float(F().height) - 5;
    return h;
}

TEST_F(DiagnosticsLogic, ThreeTapsPointThreeSecondsApartOpenOnTheThirdAndPointSixApartNever)
{
    managed::Ref<DiagnosticsHotspot> h = CornerSpot();
    bool opened = false;
    Tap::At(h, 2.0f, opened);
    EXPECT_FALSE(opened);
    Tap::At(h, 2.3f, opened);
    EXPECT_FALSE(opened);
    Tap::At(h, 2.6f, opened);
    EXPECT_TRUE(opened) << "the third tap";

    managed::Ref<DiagnosticsHotspot> slow = CornerSpot();
    for (float t : {2.0f, 2.6f, 3.2f, 3.8f})
    {
        Tap::At(slow, t, opened);
        EXPECT_FALSE(opened) << t;
    }
}

TEST_F(DiagnosticsLogic, ANewTriggerCountsItsFirstEarlyTapAsTheSecondAndKeysOpenAtOnce)
{
    managed::Ref<DiagnosticsHotspot> h = CornerSpot();
    bool opened = false;
    Tap::At(h, 0.2f, opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(h->tapCount, 1);
    Tap::At(h, 0.4f, opened);
    EXPECT_TRUE(opened) << "the next tap within 0.5 s opens";
    // Further taps within 0.5 s of the unchanged last counted time open again.
    Tap::At(h, 0.6f, opened);
    EXPECT_TRUE(opened);

    managed::Ref<DiagnosticsHotspot> keys = managed::New<DiagnosticsHotspot>();
    keys->SetHotKeys({282, 283});
    EXPECT_FALSE(keys->Check());
    F().keysDown = {283};
    EXPECT_TRUE(keys->Check());
    managed::Ref<DiagnosticsHotspot> nothing = managed::New<DiagnosticsHotspot>();
    EXPECT_FALSE(nothing->Check()) << "no keys and no spots never open";
}

TEST_F(DiagnosticsLogic, HotSpotRectanglesExchangeWidthAndHeightAndTouchesEndInside)
{
    const QuarnEngine::Rect r = DiagnosticsHotspot::ScreenRect(QuarnEngine::Rect(0, 0, 0.1f, 0.05f), 2048, 1536);
    EXPECT_FLOAT_EQ(r.m_Width, 102.4f);
    EXPECT_FLOAT_EQ(r.m_Height, 204.8f);
    const QuarnEngine::Rect portrait = DiagnosticsHotspot::ScreenRect(QuarnEngine::Rect(0.5f, 0.25f, 0.1f, 0.05f), 768, 1024);
    EXPECT_FLOAT_EQ(portrait.m_XMin, 512);
    EXPECT_FLOAT_EQ(portrait.m_YMin, 256);

    managed::Ref<DiagnosticsHotspot> h = managed::New<DiagnosticsHotspot>();
    h->SetHotSpots({QuarnEngine::Rect(0, 0, 0.1f, 0.1f)});
    F().unscaledTime = 5;
    // A touch ending at the very top-left corner (y from the bottom = screen height) is inside;
    // one that only began there is not a tap.
    F().touches = {DiagnosticsTouch{0, float(F().height), 0}};
    h->Check();
    EXPECT_EQ(h->lastTapTime, 0.0f);
    F().touches = {DiagnosticsTouch{0, float(F().height), 3}};
    h->Check();
    EXPECT_EQ(h->lastTapTime, 5.0f);
    // Outside the half-open rectangle: x = width is not inside.
    F().unscaledTime = 9;
    F().touches = {DiagnosticsTouch{128, float(F().height), 3}};
    h->Check();
    EXPECT_EQ(h->lastTapTime, 5.0f);
}

TEST_F(DiagnosticsLogic, PulsesStayBetweenZeroAndPointThree)
{
    for (float t = 0; t < 7; t += 0.05f)
    {
        EXPECT_GE(DiagnosticsHotspot::IdleAlpha(t), 0.0f);
        EXPECT_LE(DiagnosticsHotspot::IdleAlpha(t), 0.3f + 1e-6f);
        EXPECT_LE(DiagnosticsHotspot::AlertAlpha(t), 0.3f + 1e-6f);
    }
    EXPECT_EQ(DiagnosticsHotspot::IdleAlpha(0), 0.0f);
    EXPECT_NEAR(DiagnosticsHotspot::IdleAlpha(1.5707964f), 0.3f, 1e-5f);
    EXPECT_NEAR(DiagnosticsHotspot::AlertAlpha(1.5707964f / 4), 0.3f, 1e-5f);
}

// ---- Dock list

class Item : public DockItem
{
public:
    int32_t corner = 1;
    bool dirty = true;
    std::string text;
    int32_t taken = 0;
    int32_t Corner() override { return corner; }
    bool IsDirty() override { return dirty; }
    void SetDirty(bool d) override { dirty = d; }
    managed::Ref<managed::String> Text() override
    {
        ++taken;
        return managed::String::NewUTF8(text.c_str());
    }
};

TEST_F(DiagnosticsLogic, DockListJoinsACornerInEntryOrderAndRebuildsOnlyOnADirtyItem)
{
    Item a, b, c;
    a.text = "A";
    b.text = "B";
    c.text = "C";
    c.corner = 4;
    DockList docks;
    docks.AddItem(&a);
    docks.AddItem(&b);
    docks.AddItem(&c);
    docks.Rebuild();
    EXPECT_EQ(Utf8(managed::String::NewUTF16(docks.corners[0].data(), int32_t(docks.corners[0].size())).Get()), "AB");
    EXPECT_EQ(docks.corners[3], u"C");
    EXPECT_TRUE(docks.corners[1].empty());
    EXPECT_FALSE(a.dirty);
    EXPECT_EQ(docks.rebuilds, 1);
    // A corner change without a dirty item moves nothing.
    a.corner = 2;
    docks.Rebuild();
    EXPECT_EQ(docks.rebuilds, 1);
    EXPECT_EQ(docks.corners[0], u"AB");
    EXPECT_EQ(a.taken, 1) << "clean items are not asked for their text";
    // Some item dirty: every corner is rebuilt, the moved item included.
    c.text = "C2";
    c.dirty = true;
    docks.Rebuild();
    EXPECT_EQ(docks.corners[0], u"B");
    EXPECT_EQ(docks.corners[1], u"A");
    EXPECT_EQ(docks.corners[3], u"C2");
    // Outside 1 to 4: hidden.
    b.corner = 0;
    b.dirty = true;
    docks.Rebuild();
    EXPECT_TRUE(docks.corners[0].empty());
}

// ---- Log capture

TEST_F(DiagnosticsLogic, LogKeepsTheLastMaxStoredAndAtLeastOneEntry)
{
    managed::Ref<LogCapture> log = managed::New<LogCapture>();
    log->maxStored = 3;
    for (int32_t i = 0; i < 5; ++i)
        log->Append(3, u"m" + std::u16string(1, char16_t(u'0' + i)), u"");
    ASSERT_EQ(log->entries.size(), 3u);
    EXPECT_EQ(log->entries[0].condition, u"m2");
    EXPECT_EQ(log->entries[2].condition, u"m4");
    for (int32_t limit : {0, -5, 1})
    {
        log->maxStored = limit;
        log->Append(3, u"last", u"");
        log->Append(3, u"newest", u"");
        ASSERT_EQ(log->entries.size(), 1u) << limit;
        EXPECT_EQ(log->entries[0].condition, u"newest");
    }
    // Long messages are kept whole.
    log->maxStored = 10;
    const std::u16string longText(70000, u'x');
    log->Append(3, longText, u"trace");
    EXPECT_EQ(log->entries.back().condition.size(), 70000u);
}

TEST_F(DiagnosticsLogic, ErrorsAndExceptionsSetTheUnseenFlagWarningsDoNot)
{
    managed::Ref<LogCapture> log = managed::New<LogCapture>();
    struct Case
    {
        int32_t type;
        bool sets;
    };
    for (const Case c : {Case{2, false}, Case{3, false}, Case{1, false}, Case{4, true}, Case{0, true}})
    {
        log->hasUnseenError = false;
        log->Append(c.type, u"x", u"");
        EXPECT_EQ(log->hasUnseenError, c.sets) << c.type;
    }
}

TEST_F(DiagnosticsLogic, FilterLowerCasesBothSidesAndTheViewWaitsForARefresh)
{
    managed::Ref<LogCapture> log = managed::New<LogCapture>();
    log->Append(3, u"Loading LEVEL one", u"");
    log->Append(2, u"level warning", u"");
    log->Append(0, u"other", u"");
    log->RefreshView();
    EXPECT_FALSE(log->filtered);
    EXPECT_EQ(&log->View(), &log->entries) << "nothing filtered: the entries themselves";
    log->filter = managed::String::NewUTF8("level");
    log->RefreshView();
    ASSERT_TRUE(log->filtered);
    ASSERT_EQ(log->View().size(), 2u);
    EXPECT_EQ(log->View()[0].condition, u"Loading LEVEL one");
    // New messages stay out of a filtered view until it is refreshed.
    log->Append(3, u"level three", u"");
    EXPECT_EQ(log->View().size(), 2u);
    log->showWarning = false;
    log->RefreshView();
    ASSERT_EQ(log->View().size(), 2u);
    EXPECT_EQ(log->View()[1].condition, u"level three");
    // Toggles alone filter too.
    log->filter = managed::String::NewUTF8("");
    log->showWarning = true;
    log->showInfo = false;
    log->RefreshView();
    ASSERT_EQ(log->View().size(), 2u);
    EXPECT_EQ(log->View()[0].condition, u"level warning");
    log->maxShown = 1;
    EXPECT_EQ(log->FirstShown(), 1u);
    log->maxShown = 200;
    EXPECT_EQ(log->FirstShown(), 0u);
}

TEST_F(DiagnosticsLogic, MessagesArriveThroughTheEngineMainThreadLogCallback)
{
    managed::Ref<LogCapture> log = managed::New<LogCapture>();
    std::string message;
    const std::string raised = bindingstest::Raised([&] {
    log->ListenToEngineLog();
    QuarnEngine::Application::CallLogCallback(managed::String::NewUTF8("from the engine").Get(),
                                              managed::String::NewUTF8("at somewhere").Get(), 4, true);
    }, &message);
    ASSERT_EQ(raised, "") << message;
    ASSERT_TRUE(log->receiver);
    QuarnEngine::Application::RemoveMainThreadLogCallback(log->receiver);
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].condition, u"from the engine");
    EXPECT_EQ(log->entries[0].stackTrace, u"at somewhere");
    EXPECT_EQ(log->entries[0].type, 4);
    EXPECT_EQ(log->entries[0].time.size(), 8u) << "HH:MM:SS";
    EXPECT_TRUE(log->hasUnseenError);
}

// ---- Memory and system read-outs

TEST_F(DiagnosticsLogic, MemoryRatiosLevelsAndReadOut)
{
    managed::Ref<MemoryStatistics> memory = managed::New<MemoryStatistics>();
    EXPECT_EQ(MemoryStatistics::Ratio(5, 0), 0.0f) << "no total";
    EXPECT_EQ(memory->Level(MemoryStatistics::Ratio(3, 5)), 1) << "exactly 0.6 warns";
    EXPECT_EQ(memory->Level(0.59f), 0);
    EXPECT_EQ(memory->Level(0.85f), 2);
    F().allocated = 3 * 1048576 + 1048575;
    F().reserved = 10 * 1048576;
    F().heapUsed = 1048576;
    F().heapSize = 2 * 1048576;
    EXPECT_EQ(Utf8(memory->Text().Get()), "<size=12>Total: 3 / 10 MiB\nScript heap: 1 / 2 MiB\n</size>");
    memory->dockTotal = false;
    EXPECT_EQ(Utf8(memory->Text().Get()), "<size=12>Script heap: 1 / 2 MiB\n</size>");
    F().profiler = false;
    EXPECT_EQ(Utf8(memory->Text().Get()), "<size=12>Memory figures unavailable\n</size>");
}

TEST_F(DiagnosticsLogic, SystemReadOutPartsAndShaderLevels)
{
    managed::Ref<DiagnosticsGenericConfig> config = managed::New<DiagnosticsGenericConfig>();
    EXPECT_EQ(Utf8(config->Text().Get()), "<size=12>CPU: Test CPU x 4  GPU: Test GPU  API: GLES 3  Shaders: Shader Model "
                                           "3.0\nRAM: 2048 MB  VRAM: 256 MB  Display: 1280x768@60  Screen: 1280x768  DPI: "
                                           "96\n</size>");
    config->showProcessor = config->showGraphics = config->showMemory = config->showScreen = false;
    EXPECT_EQ(Utf8(config->Text().Get()), "<size=12></size>") << "only the size markup";
    EXPECT_STREQ(DiagnosticsGenericConfig::ShaderLevelText(41), "Shader Model 4.1");
    EXPECT_STREQ(DiagnosticsGenericConfig::ShaderLevelText(35), "Unknown");
}
// The engine's own calls (not the fake): the script heap reads the managed runtime's live
// blocks, so a large managed array shows in the used figure while it lives and leaves it when
// released, and the heap figure never falls below the used one.
TEST_F(DiagnosticsLogic, TheScriptHeapFiguresFollowTheManagedHeapsLiveBlocks)
{
    const DiagnosticsEngine real = EngineDiagnosticsCalls();
    ASSERT_NE(real.scriptHeapUsed, nullptr);
    ASSERT_NE(real.scriptHeapSize, nullptr);
    const int64_t before = real.scriptHeapUsed();
    EXPECT_GT(before, 0) << "the runtime's own objects live on the heap";
    constexpr uint64_t kLength = 1 << 20;
    managed::Ref<managed::Array> big = managed::Array::New(managed::ClassOf<uint8_t>(), kLength);
    ASSERT_TRUE(big);
    const int64_t during = real.scriptHeapUsed();
    EXPECT_GE(during - before, int64_t(kLength)) << before << " -> " << during;
    EXPECT_GE(real.scriptHeapSize(), during);
    big = nullptr;
    const int64_t after = real.scriptHeapUsed();
    EXPECT_LT(after, during - int64_t(kLength) / 2) << during << " -> " << after;
    EXPECT_GE(real.scriptHeapSize(), during) << "the heap keeps the most it held";
}

// The generic page's system language by its enumeration's name; numbers outside it have none.
TEST_F(DiagnosticsLogic, SystemLanguageNumbersHaveTheirEnumerationNames)
{
    const struct
    {
        int32_t language;
        const char* name;
    } cases[] = {{0, "Afrikaans"}, {10, "English"}, {14, "French"}, {18, "Hungarian"}, {31, "SerboCroatian"},
                 {39, "Vietnamese"}, {40, "ChineseSimplified"}, {41, "ChineseTraditional"}, {42, "Unknown"},
                 {43, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
    {
        const char* name = DiagnosticsGenericConfig::SystemLanguageName(c.language);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.language;
        else
            EXPECT_STREQ(name, c.name) << c.language;
    }
}
} // namespace diaglogic_tests
