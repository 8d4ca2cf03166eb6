#pragma once
// The sample's interactive controls on the overlay canvas, below the UI panel at its top-right:
// a slider with its handle ("UI Slider", "UI Slider Handle") and a toggle ("UI Toggle") in a
// row, a button ("UI Button") below them, and a scroll view on the panel's scroll area (its content scrolls
// vertically by drag and wheel, elastic at the ends). The main script listens to the button's
// clicks, colours the toggle by its state and fills the panel's bar from the slider. The
// controls are the UI assembly's behaviours with their scripts in the managers' assets file;
// without the UI classes nothing is added.
#include <vector>

class GameObject;
class ManagedScript;
class SerializedFileWriter;
struct Vector2f;
namespace UI
{
class RectTransform;
}
namespace managed
{
class Object;
}

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

// The UI samples' builders: the script local of a listed class (0 when not listed), a behaviour of
// that script on an object (its managed instance), and a drawn UI object (game object, rect
// transform, canvas renderer at first, first + 1, first + 2) anchored and pivoted at `corner` of
// its parent, offset by `position`, of `size`.
long long UIScriptLocal(const std::vector<ManagedScript*>& scripts, const char* nameSpace, const char* className);
managed::Object* AddUIScriptBehaviour(MadeObjects& level, SerializedFileWriter& writer, GameObject& owner, long long local,
                                      long long scriptLocal, const std::vector<ManagedScript*>& scripts);
GameObject* AddDrawnUIObject(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                             UI::RectTransform& parent, Vector2f corner, Vector2f position, Vector2f size,
                             UI::RectTransform** transformOut);

// Local identifiers in the first scene (after the UI panel's).
constexpr long long kUIButtonObjectLocalID = 740;
constexpr long long kUIButtonTransformLocalID = 741;
constexpr long long kUIButtonRendererLocalID = 742;
constexpr long long kUIButtonImageLocalID = 743;
constexpr long long kUIButtonLocalID = 744;
// The scroll view, on the panel's scroll area object.
constexpr long long kUIScrollViewLocalID = 745;
constexpr long long kUISliderObjectLocalID = 746;
constexpr long long kUISliderTransformLocalID = 747;
constexpr long long kUISliderRendererLocalID = 748;
constexpr long long kUISliderImageLocalID = 749;
constexpr long long kUISliderLocalID = 750;
constexpr long long kUISliderHandleObjectLocalID = 751;
constexpr long long kUISliderHandleTransformLocalID = 752;
constexpr long long kUISliderHandleRendererLocalID = 753;
constexpr long long kUISliderHandleImageLocalID = 754;
constexpr long long kUIToggleObjectLocalID = 755;
constexpr long long kUIToggleTransformLocalID = 756;
constexpr long long kUIToggleRendererLocalID = 757;
constexpr long long kUIToggleImageLocalID = 758;
constexpr long long kUIToggleLocalID = 759;

constexpr const char* kUIButtonObjectName = "UI Button";
constexpr const char* kUISliderObjectName = "UI Slider";
constexpr const char* kUISliderHandleObjectName = "UI Slider Handle";
constexpr const char* kUIToggleObjectName = "UI Toggle";

// Placement in canvas pixels from the canvas's top-right corner (the panel's column).
constexpr float kUIControlsTop = 140.0f;
constexpr float kUIControlRowHeight = 28.0f;
constexpr float kUIControlGap = 8.0f;
constexpr float kUISliderHandleWidth = 14.0f;
// The button: the second row's right part (the panel's hidden third row, seen without masks,
// stays clear of it).
constexpr float kUIButtonWidth = 80.0f;
// Colours (0..255): the button, the slider's track and handle, the toggle.
constexpr unsigned char kUIButtonColor[3] = {70, 120, 200};
constexpr unsigned char kUISliderTrackColor[3] = {60, 60, 70};
constexpr unsigned char kUISliderHandleColor[3] = {235, 235, 235};
constexpr unsigned char kUIToggleColor[3] = {120, 120, 120};

// Adds the Button, Toggle, Slider and ScrollRect script classes to the settings (once each);
// the UI panel's scripts (AddUIPanelScripts) come first.
void AddUIControlsScripts(ProjectSettings& settings);
// Makes the objects and adds them to the scene's writer; the UI panel (AddSceneUIPanel) must be
// made first. True when there is nothing to add.
bool AddSceneUIControls(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
