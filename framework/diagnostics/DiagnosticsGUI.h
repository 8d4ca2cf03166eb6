#pragma once
// The bench's shared GUI pieces: its generated textures (close cross, the five corner icons, a
// white pixel), the twenty styles copied from the current skin on first use (inside a GUI pass),
// and the row functions the pages draw with. Static, main thread, inside a GUI pass.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class String;
} // namespace managed

namespace QuarnEngine
{
class GUIStyle;
class Texture;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
struct DiagnosticsGUI
{
    // ---- Styles (index: use)
    enum Style
    {
        kWindow = 0,
        kTitleBar = 1,
        kTitleText = 2,
        kPanelToolbar = 3,
        kContentArea = 4,
        kPanelButton = 5,
        kOnOffChoice = 6,
        kSliderTrack = 7,
        kSliderThumb = 8,
        kCloseButton = 9,
        kIconChoice = 10,
        kChartBar = 11,
        kBarFill = 12,
        kBarLight = 13,
        kHeading = 14,
        kSmallRight = 15,
        kSmall = 16,
        kIcon = 17,
        kRowEven = 18,
        kRowOdd = 19,
        kStyleCount = 20
    };
    // The style table, built the first time (a copy of the current skin's styles with the
    // bench's changes); null outside a GUI pass with no skin.
    static QuarnEngine::GUIStyle* GetStyle(int32_t index);
    // Drops the table (tests: a new skin).
    static void ResetStyles();

    // ---- Textures, made on first use and kept.
    // Their hide flags: not shown, not saved, and kept by unused-asset sweeps (the flag 32).
    static constexpr uint32_t kKeptTextureHideFlags = 61;
    // The two texts of the on/off choice ("On", "Off").
    static managed::Array* OnOffTexts();
    static QuarnEngine::Texture* CrossTexture();
    // [0] blank, [1] upper left, [2] upper right, [3] lower left, [4] lower right.
    static managed::Array* CornerTextures();
    static QuarnEngine::Texture* WhiteTexture();
    // A 1 x 1 opaque grey background (one per level asked, kept).
    static QuarnEngine::Texture* GreyTexture(float level);

    // ---- Rows
    // The label, then a toolbar of the options in the panel toolbar style.
    static int32_t ToolbarRow(int32_t selected, managed::String* label, managed::Array* options);
    // A frame of width x height holding a fill box of width `fill`, then the rest as space.
    static void Bar(float fill, float width, float height);
    // A bar of a bar chart: `height` tall, the bar `value` of it at the bottom (GUI colour tint).
    static void DrawBar(float value, float height);
    static float SliderRow(managed::String* label, float value, float minimum, float maximum);
    static int32_t IconChoiceRow(int32_t selected, managed::String* label);
    static bool OnOffRow(bool value, managed::String* label);

    // The slider row's value text ("0.00").
    static managed::Ref<managed::String> FormatValue(float value);
};

// A managed text of UTF-8 (the bench's fixed texts).
managed::Ref<managed::String> DiagText(const char* utf8);
} // namespace VelmoraRuntime
