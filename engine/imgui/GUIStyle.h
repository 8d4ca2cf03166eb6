#pragma once
// The native style record behind a managed GUIStyle (its eight states, rectangle offsets, font
// and text settings, fixed sizes), the native content record, the style's font, the laid-out
// text request and the measures; the drawing of styles and the native label, button and toggle;
// text cursors, selections and composition underlines.
#include <cstdint>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/serialization/GUIStyleRecord.h"

struct DisplayGUIState;
namespace TextRendering
{
class Font;
struct GeneratedTextMesh;
} // namespace TextRendering

struct GUIContentRecord
{
    std::vector<uint16_t> text;
    std::vector<uint16_t> tooltip;
    int32_t image = 0;
    void Clear()
    {
        text.clear();
        tooltip.clear();
        image = 0;
    }
};

enum GUIStyleStateIndex
{
    kGUIStateNormal,
    kGUIStateHover,
    kGUIStateActive,
    kGUIStateFocused,
    kGUIStateOnNormal,
    kGUIStateOnHover,
    kGUIStateOnActive,
    kGUIStateOnFocused,
    kGUIStateCount
};

struct GUIStyle : GUIStyleRecordData
{
    RectOffset& GetRectOffset(int32_t index);
    Rectf PaddedRect(const Rectf& r) const;

    // Measuring.
    float GetLineHeight() const;
    TextRendering::GeneratedTextMesh* RequestText(const Rectf& rect, const GUIContentRecord& content,
                                                  const ColorRGBA32& color) const;
    // The colour text is measured with: GUI.color x contentColor x normal text colour.
    ColorRGBA32 MeasureColor() const;
    Vector2f CalcSize(const GUIContentRecord& content, const Vector2f& constraints = Vector2f(0, 0)) const;
    float CalcHeight(const GUIContentRecord& content, float width) const;
    void CalcMinMaxWidth(const GUIContentRecord& content, float& minWidth, float& maxWidth) const;
    int32_t CharactersThatFit(const uint16_t* text, int32_t length, float width) const;

    // Drawing (Rects in GUI coordinates of the current clip).
    void DrawStyle(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, bool isHover,
                   bool isActive, bool on, bool hasKeyboardFocus) const;
    void DrawControl(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, int32_t controlId,
                     bool on) const;
    void DrawWithTextSelection(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content,
                               int32_t firstPos, int32_t lastPos, const ColorRGBAf& cursorColor,
                               const ColorRGBAf& selectionColor, bool isHover, bool isActive, bool on,
                               bool hasKeyboardFocus, bool drawSelectionAsComposition) const;
    void DrawCursor(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, int32_t cursorIndex,
                    const ColorRGBAf& cursorColor) const;
    Vector2f CursorPixelPosition(const Rectf& rect, const GUIContentRecord& content, int32_t index) const;
    int32_t CursorStringIndex(const Rectf& rect, const GUIContentRecord& content, const Vector2f& point) const;

    // The state drawn for the flags; falls back to normal (or onNormal) as the rules say.
    int32_t SelectState(const DisplayGUIState& state, bool isHover, bool isActive, bool on,
                        bool hasKeyboardFocus) const;
    // Where image and text go inside the padded rectangle; false when nothing is placed.
    struct ContentLayout
    {
        Rectf imageRect;
        Rectf textRect;
        float totalWidth = 0.0f, totalHeight = 0.0f;
    };
    bool LayoutContent(const Rectf& paddedRect, float textWidth, float textHeight, float imageWidth,
                       float imageHeight, ContentLayout& out) const;

private:
    void DrawBackground(DisplayGUIState& state, const Rectf& r, int32_t chosen) const;
    void DrawContent(DisplayGUIState& state, const Rectf& r, const GUIContentRecord& content, int32_t chosen) const;
};

// The style's font, else the default-font override, else the built-in default font.
TextRendering::Font* GetStyleFont(const GUIStyle& style);
TextRendering::Font* GetBuiltinDefaultFont();
void SetDefaultGUIFont(int32_t fontInstanceID);
int32_t GetDefaultGUIFont();

// Native controls; draw only for a repaint event.
void DoLabel(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style);
bool DoButton(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style);
bool DoToggle(DisplayGUIState& state, const Rectf& rect, int32_t controlId, bool value,
              const GUIContentRecord& content, const GUIStyle& style);

// The composition underline's bars from p1 to p2 (each line but the last runs to lineRight + 1,
// later lines start at lineLeft); advances at least one unit per line, so a line height of 0 or
// less still ends. Returns the number of bars.
int32_t LayOutUnderlineBars(const Vector2f& p1, const Vector2f& p2, float lineHeight, float lineLeft, float lineRight,
                            void (*bar)(const Rectf& rect, void* user), void* user);

// The size of text (tw, th) and image (iw, ih) placed by an image position (0 image left of the
// text, 1 above it, 2 image only, 3 text only); false for other positions.
bool CombinedContentSize(int32_t imagePosition, float tw, float th, float iw, float ih, float& width, float& height);

// Anchor factors of an alignment; every value outside 0-8 gives 0.
float AnchorFactorX(int32_t alignment);
float AnchorFactorY(int32_t alignment);
