#pragma once
// The bench's four pages, each a plain object held in a DiagnosticsSystem field:
// - FpsStatistics: frames per second measured over an interval, a history with its average,
//   minimum and maximum, a bar chart, measurement and read-out settings; a corner read-out.
// - DiagnosticsGenericConfig: device and application facts, the two general options (hot-spot
//   flashing, red flashing after an error) and a corner read-out of the system parts.
// - MemoryStatistics: the profiler's memory figures with usage bars coloured by two thresholds,
//   garbage collection and unloading of unused assets; a corner read-out.
// - LogCapture: the engine's log messages kept in memory, a text filter and severity toggles.
// Main thread (the log receiver is registered on the main-thread log callback).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "engine/scripting/api/Vector2.h"
#include "framework/diagnostics/DiagnosticsBench.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/StringBuilder.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed

namespace QuarnEngine
{
class Texture;
}

namespace VelmoraRuntime
{
// The three value classes of a measured figure and their colours and markups.
struct DiagnosticsColors
{
    enum Class
    {
        kGood,
        kMedium,
        kBad
    };
    // Above `good`: good; above `bad`: medium; else bad.
    static Class Classify(int32_t value, int32_t good, int32_t bad);
    static const char16_t* Markup(Class c);
    static void Rgba(Class c, float out[4]);
};

class FpsStatistics : public managed::Object, public DiagnosticsPanel, public DockItem
{
    MANAGED_OBJECT(FpsStatistics)
public:
    float updateInterval = 1.0f;
    int32_t historySize = 60;
    int32_t goodThreshold = 50;
    int32_t badThreshold = 20;
    int32_t dockAnchor = 0;
    int32_t fontSize = 12;
    bool showMilliseconds = true;
    bool showAverage = true;
    bool showMinMax = true;

    int32_t current = 0, average = 0, minimum = 0, maximum = 0;
    float timeLeft = 0, accumulated = 0;
    int32_t frames = 0;
    std::deque<int32_t> history;
    bool textDirty = true;
    managed::Ref<managed::StringBuilder> builder;

    void Reset();
    void Tick(float unscaledDeltaTime);
    // 1000 / current, 0 while current is 0.
    float FrameTime() const;

    managed::Ref<managed::String> Name() override;
    void Draw() override;
    int32_t Corner() override { return dockAnchor; }
    bool IsDirty() override { return textDirty; }
    void SetDirty(bool dirty) override { textDirty = dirty; }
    managed::Ref<managed::String> Text() override;
};

class DiagnosticsGenericConfig : public managed::Object, public DiagnosticsPanel, public DockItem
{
    MANAGED_OBJECT(DiagnosticsGenericConfig)
public:
    bool tipHotspot = true;
    bool tipError = true;
    int32_t dockAnchor = 0;
    int32_t fontSize = 12;
    bool showProcessor = true;
    bool showGraphics = true;
    bool showMemory = true;
    bool showScreen = true;
    bool textDirty = true;
    int32_t shownScreen[2] = {-1, -1}; // the screen's size the read-out was made for
    managed::Ref<managed::StringBuilder> builder;

    // A resize or a rotation (the screen's size changed since the read-out was made) makes the
    // read-out anew: it says the display's and the screen's size of the moment.
    void FollowScreen(int32_t width, int32_t height);
    static const char* ShaderLevelText(int32_t level);
    // The engine's language number by its enumeration name (10 "English", 42 "Unknown"); a
    // number outside the enumeration is null.
    static const char* SystemLanguageName(int32_t language);

    managed::Ref<managed::String> Name() override;
    void Draw() override;
    int32_t Corner() override { return dockAnchor; }
    bool IsDirty() override { return textDirty; }
    void SetDirty(bool dirty) override { textDirty = dirty; }
    managed::Ref<managed::String> Text() override;
};

class MemoryStatistics : public managed::Object, public DiagnosticsPanel, public DockItem
{
    MANAGED_OBJECT(MemoryStatistics)
public:
    float warningRatio = 0.6f;
    float criticalRatio = 0.85f;
    int32_t dockAnchor = 0;
    int32_t fontSize = 12;
    bool dockTotal = true;
    bool dockScriptHeap = true;
    bool isDirty = true;
    // The figures are read again every refreshInterval seconds; the read-out is made anew only
    // when one of them, in the MiB it shows, differs from what it shows.
    float refreshInterval = 0.5f;
    float refreshLeft = 0;
    int64_t shownMiB[4] = {-1, -1, -1, -1}; // allocated, reserved, script heap used, its size
    managed::Ref<managed::StringBuilder> builder;

    static int64_t MiB(int64_t bytes) { return bytes / 1048576; }
    // Counts the interval down; when it has passed, marks the read-out dirty if the figures moved.
    void Tick(float unscaledDeltaTime);
    // used / total, 0 when the total is 0 or less.
    static float Ratio(int64_t used, int64_t total);
    // 0 normal, 1 warning, 2 critical.
    int32_t Level(float ratio) const;

    managed::Ref<managed::String> Name() override;
    void Draw() override;
    int32_t Corner() override { return dockAnchor; }
    bool IsDirty() override { return isDirty; }
    void SetDirty(bool dirty) override { isDirty = dirty; }
    managed::Ref<managed::String> Text() override;

private:
    // `levelled`: the figure takes the warning and critical colours by used / total (a heap that
    // grows on demand, whose size is the most it ever held, has no limit to warn about).
    void Column(const char* label, int64_t used, int64_t total, bool levelled);
};

struct LogCaptureEntry
{
    int32_t type = 3; // 0 error, 1 assert, 2 warning, 3 log, 4 exception
    std::u16string condition;
    std::u16string stackTrace;
    std::string time; // local "HH:MM:SS"
};

class LogCapture : public managed::Object, public DiagnosticsPanel
{
    MANAGED_OBJECT(LogCapture)
public:
    bool showInfo = true;
    bool showWarning = true;
    bool showError = true;
    managed::Ref<managed::String> filter;
    int32_t maxStored = 2000;
    int32_t maxShown = 200;

    QuarnEngine::Vector2 scrollPosition{0, 0};
    std::vector<LogCaptureEntry> entries;
    std::vector<LogCaptureEntry> filteredView;
    bool filtered = false;
    bool hasUnseenError = false;
    managed::Ref<QuarnEngine::Texture> icons[3]; // error, warning, info
    managed::Ref<managed::Delegate> receiver;
    // The rows the last layout event placed: an entry logged or cleared before the same pass's
    // other events must not change how many controls they ask the layout for.
    size_t laidOutRows = 0;

    void Start();
    // Registers OnLogMessage with the engine's main-thread log callback (once).
    void ListenToEngineLog();
    void OnLogMessage(managed::String* condition, managed::String* stackTrace, int32_t type);
    void Append(int32_t type, std::u16string condition, std::u16string stackTrace);
    bool Matches(const LogCaptureEntry& entry) const;
    void RefreshView();
    const std::vector<LogCaptureEntry>& View() const { return filtered ? filteredView : entries; }
    // The index of the first row shown: max(0, view count - maxShown).
    size_t FirstShown() const;

    managed::Ref<managed::String> Name() override;
    void Draw() override;
};

// Registers the four classes in "VelmoraRuntime.dll" (once).
void RegisterDiagnosticsPageClasses(managed::Image& image);
} // namespace VelmoraRuntime
