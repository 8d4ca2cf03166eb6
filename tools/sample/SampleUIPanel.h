#pragma once
// The sample's UI panel on the overlay canvas, at its top-right corner: a nine-sliced panel
// ("UI Panel", the bordered "SamplePanel" sprite), a horizontally filled bar ("UI Fill Bar",
// the main script animates its fill) and a scroll area ("UI Scroll Area") whose rect mask clips
// a taller content of three rows (two images and a raw image of the sprite sheet); the panel is a
// stencil mask of everything in it. The graphics
// and masks are the UI assembly's behaviours with their scripts in the managers' assets file;
// without the UI classes nothing is added.
#include <cstdint>
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

// Local identifiers in the first scene (after every other range).
// The canvas scaler's script execution order in the project: before the game's scripts (0).
constexpr int32_t kSampleCanvasScalerExecutionOrder = -100;
constexpr long long kUIPanelObjectLocalID = 710;
constexpr long long kUIPanelTransformLocalID = 711;
constexpr long long kUIPanelRendererLocalID = 712;
constexpr long long kUIPanelImageLocalID = 713;
constexpr long long kUIFillBarObjectLocalID = 714;
constexpr long long kUIFillBarTransformLocalID = 715;
constexpr long long kUIFillBarRendererLocalID = 716;
constexpr long long kUIFillBarImageLocalID = 717;
constexpr long long kUIScrollAreaObjectLocalID = 718;
constexpr long long kUIScrollAreaTransformLocalID = 719;
constexpr long long kUIScrollAreaRendererLocalID = 720;
constexpr long long kUIScrollAreaImageLocalID = 721;
constexpr long long kUIScrollAreaMaskLocalID = 722;
constexpr long long kUIScrollContentObjectLocalID = 723;
constexpr long long kUIScrollContentTransformLocalID = 724;
// Three rows of four objects each (object, transform, renderer, graphic): 725 to 736.
constexpr long long kUIScrollRowFirstLocalID = 725;
constexpr int kUIScrollRowCount = 3;
// The panel's stencil mask (its image as the mask graphic, shown): its children draw only
// inside the panel.
constexpr long long kUIPanelMaskLocalID = 737;
// The panel lays the bar and the scroll area out with a vertical layout group (padding of the
// inner margin, the gap between them as spacing, their own sizes kept), and the canvas scales
// to the screen against a reference resolution by its height.
constexpr long long kUIPanelLayoutGroupLocalID = 738;
constexpr long long kUICanvasScalerLocalID = 739;
constexpr float kUIReferenceWidth = 384.0f;
constexpr float kUIReferenceHeight = 256.0f;

constexpr const char* kUIPanelObjectName = "UI Panel";
constexpr const char* kUIFillBarObjectName = "UI Fill Bar";
constexpr const char* kUIScrollAreaObjectName = "UI Scroll Area";
constexpr const char* kUIScrollContentObjectName = "UI Scroll Content";

// Placement in canvas pixels: the panel's top-right corner is inset from the canvas's.
constexpr float kUIPanelInset = 16.0f;
constexpr float kUIPanelWidth = 176.0f;
constexpr float kUIPanelHeight = 112.0f;
// The bar and the scroll area, from the panel's top-left corner.
constexpr float kUIInnerMargin = 12.0f;
constexpr float kUIFillBarHeight = 16.0f;
constexpr float kUIScrollAreaTop = 40.0f;
constexpr float kUIScrollAreaHeight = 60.0f;
constexpr float kUIScrollRowHeight = 40.0f;
constexpr float kUIScrollRowGap = 8.0f;
// The bar's fill as written (the main script animates it).
constexpr float kUIFillBarInitialFill = 0.6f;
// Colours (0..255): the bar, the scroll area's background and the first and last rows.
constexpr unsigned char kUIFillBarColor[3] = {240, 160, 40};
constexpr unsigned char kUIScrollAreaColor[3] = {40, 44, 52};
constexpr unsigned char kUIScrollRowColors[2][3] = {{200, 70, 150}, {60, 170, 200}};

// Adds the UI assembly and the Image, RawImage, RectMask2D, Mask, VerticalLayoutGroup and
// CanvasScaler script classes to the settings (once each).
void AddUIPanelScripts(ProjectSettings& settings);
// Makes the objects in the scene's objects and adds them to the scene's writer; the canvas
// (AddSceneCanvas) must be made first. `spriteAssets` makes stand-ins of the sprite file's
// objects the stored references name (they must live until the writer has written). True when
// there is nothing to add.
bool AddSceneUIPanel(MadeObjects& level, MadeObjects& spriteAssets, SerializedFileWriter& writer,
                     const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
