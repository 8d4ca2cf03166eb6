#pragma once
// The bench's frame: the page and corner read-out interfaces, the dock list that shows the
// read-outs in the screen corners, the trigger that opens the bench (hot keys, three quick taps
// on a hot spot) and draws the hot spots, and the bench window (title bar, close button, page
// toolbar, scrolling content). Plain objects held by the DiagnosticsSystem component; main
// thread, inside the component's update and GUI pass.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class GUIStyle;
}

namespace VelmoraRuntime
{
// A page of the bench: its toolbar text and its content drawn inside the window.
class DiagnosticsPanel
{
public:
    virtual ~DiagnosticsPanel() = default;
    virtual managed::Ref<managed::String> Name() = 0;
    virtual void Draw() = 0;
};

// A corner read-out: 1 upper left, 2 upper right, 3 lower left, 4 lower right (else hidden).
class DockItem
{
public:
    virtual ~DockItem() = default;
    virtual int32_t Corner() = 0;
    virtual bool IsDirty() = 0;
    virtual void SetDirty(bool dirty) = 0;
    virtual managed::Ref<managed::String> Text() = 0;
};

class DockList
{
public:
    struct Entry
    {
        DockItem* item;
        std::u16string text;
    };
    std::vector<Entry> entries;
    managed::Ref<QuarnEngine::GUIStyle> labelStyle;
    std::u16string corners[4];
    int32_t rebuilds = 0; // counted for tests: corner texts made anew
    // The window pixels the lower corners' read-outs took up from the bottom edge in the last
    // draw (0: none there): the bench ends above them.
    float lowerReach = 0.0f;

    void AddItem(DockItem* item);
    void Draw();
    void Rebuild();
    void DrawCorners();
};

// A serializable object of the component (its two lists are set in the component's data).
class DiagnosticsHotspot : public managed::Object
{
    MANAGED_OBJECT(DiagnosticsHotspot)
public:
    managed::Ref<managed::Array> hotKeys;  // int[] key codes
    managed::Ref<managed::Array> hotSpots; // Rect[], in units of the longer screen side
    float lastTapTime = 0;
    int32_t tapCount = 0;

    void SetHotKeys(std::initializer_list<int32_t> keys);
    void SetHotSpots(std::initializer_list<QuarnEngine::Rect> spots);

    static constexpr float kTapInterval = 0.5f;

    bool Check();
    // Red and fast-pulsing (an error arrived) or white and slow-pulsing.
    void DrawErrorTip();
    void DrawHotspotTip();
    // The screen rectangle of a hot spot in GUI coordinates (width and height exchanged).
    static QuarnEngine::Rect ScreenRect(const QuarnEngine::Rect& spot, float screenWidth, float screenHeight);
    static float AlertAlpha(float t);
    static float IdleAlpha(float t);

private:
    bool Tapped();
    void DrawSpots(float r, float g, float b, float a);
};

class DiagnosticsBench
{
public:
    std::vector<DiagnosticsPanel*> pages;
    managed::Ref<managed::Array> names;
    bool namesDirty = false;
    int32_t selected = 0;
    QuarnEngine::Vector2 scrollPosition{0, 0};
    // The window's top edge as a share of the screen's height, for a game whose own bar lies
    // along the top (0: the default margin).
    float top = 0.0f;
    // The virtual canvas's units the lower read-outs take up from its bottom edge (set before
    // each draw): the window ends above them.
    float bottom = 0.0f;

    void AddPage(DiagnosticsPanel* page);
    // Draws the window (the caller set the scaled GUI matrix); false when closed in this pass.
    bool Draw(managed::Object* owner);
    // The window rectangle in the virtual canvas: 50 units in from each edge, its top at least
    // `top` of the height down, its bottom at least 4 units above `bottom` units from the
    // canvas's bottom edge (never shorter than 100 units).
    static QuarnEngine::Rect WindowRect(bool landscape, float top = 0.0f, float bottom = 0.0f);
    static const char* const kTitle;
};
} // namespace VelmoraRuntime
