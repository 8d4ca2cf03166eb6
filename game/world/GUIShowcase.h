#pragma once
// The immediate-mode GUI's panel on the sample's "GUI" screen: a box, a label in the skin's font,
// a button counting presses, a toggle and a picture of the skin's box background, drawn at fixed
// rectangles from OnGUI with the default skin; beside it an area laid out automatically (a label, a
// text field, a slider, a toolbar and a button between flexible spaces, and under them a scroll
// view of rows taller than itself); a window too small for it at its pixel size shows it scaled
// down, the area stacked under the box where that leaves it larger. The first repaint logs the
// skin it drew with, the text field's text and the scroll view's rows.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
class GUISkin;
} // namespace QuarnEngine

namespace VelmoraGame
{
// Where the panel is drawn for the window: its scale, its top in window pixels and whether the
// layout area stands under the box instead of beside it.
struct GUIShowcasePlacement
{
    float scale = 0, top = 0;
    bool stacked = false;
};

class GUIShowcase : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GUIShowcase)
public:
    int32_t presses = 0;
    bool toggled = false;
    bool reported = false;
    managed::Ref<managed::String> fieldText;
    float sliderValue = 0.5f;
    int32_t toolbarIndex = 0;
    float scrollX = 0, scrollY = 0;
    float scrollContentBottom = 0; // the last row's bottom in the view, read in the repaint
    GUIShowcasePlacement placed; // the last placement logged
    void OnGUI();
    void LayoutPanel(QuarnEngine::GUISkin* skin, bool stacked);
    void ScrollRows(QuarnEngine::GUISkin* skin);
};

void RegisterGUIShowcaseClasses(managed::Image& image);
} // namespace VelmoraGame
