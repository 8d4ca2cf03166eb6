#pragma once
// The sample screen driven from Lua: "Sample Screen" on the overlay canvas's bottom-right corner
// carries the three binding tables (variables "Title", "Icon", "PanelShown" and "Clicks"; the
// names "Panel" and "Button"; the event "ButtonClicked"); below it a title text following
// "Title", a button raising "ButtonClicked" with a label counting "Clicks", and a panel shown
// while "PanelShown" is true. SampleScreen.lua (started by the main script) drives it: each
// click on the button toggles the panel. Without the binding's classes nothing is added.
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

// Local identifiers in the first scene (after the strips').
constexpr long long kUIScreenObjectLocalID = 830;
constexpr long long kUIScreenVariablesLocalID = 833;
constexpr long long kUIScreenNamesLocalID = 834;
constexpr long long kUIScreenEventsLocalID = 835;
constexpr long long kUIScreenTitleObjectLocalID = 836;
constexpr long long kUIScreenTitleTextLocalID = 839;
constexpr long long kUIScreenTitleBindLocalID = 840;
constexpr long long kUIScreenButtonObjectLocalID = 841;
constexpr long long kUIScreenButtonImageLocalID = 844;
constexpr long long kUIScreenButtonLocalID = 845;
constexpr long long kUIScreenButtonClickLocalID = 846;
constexpr long long kUIScreenLabelObjectLocalID = 847;
constexpr long long kUIScreenLabelTextLocalID = 850;
constexpr long long kUIScreenLabelBindLocalID = 851;
constexpr long long kUIScreenPanelObjectLocalID = 852;
constexpr long long kUIScreenPanelImageLocalID = 855;
constexpr long long kUIScreenPanelBindLocalID = 856;

// The title's gradient and depth effect (the framework UI effects' range 14500 to 14599, written
// after the scene's other objects: the writer takes ascending local ids).
constexpr long long kUIScreenTitleGradientLocalID = 14500;
constexpr long long kUIScreenTitleDepthLocalID = 14501;
// The framework widgets beside the screen: a radar chart (polygon and frame), a circle image and
// a rich text group on a flow layout (object, rect transform, canvas renderer, then components).
constexpr long long kUIWidgetsRadarObjectLocalID = 14510;
constexpr long long kUIWidgetsRadarPolygonLocalID = 14513;
constexpr long long kUIWidgetsRadarFrameObjectLocalID = 14514;
constexpr long long kUIWidgetsRadarFrameLocalID = 14517;
constexpr long long kUIWidgetsCircleObjectLocalID = 14520;
constexpr long long kUIWidgetsCircleLocalID = 14523;
constexpr long long kUIWidgetsRichObjectLocalID = 14530;
constexpr long long kUIWidgetsFlowLocalID = 14533;
constexpr long long kUIWidgetsRichLocalID = 14534;
constexpr long long kUIWidgetsTemplateObjectLocalID = 14535;
constexpr long long kUIWidgetsTemplateTextLocalID = 14538;
// A faint overlay over the screen's button that passes clicks through to it.
constexpr long long kUIWidgetsOverlayObjectLocalID = 14540;
constexpr long long kUIWidgetsOverlayImageLocalID = 14543;
constexpr long long kUIWidgetsOverlayPassLocalID = 14544;

constexpr const char* kUIScreenObjectName = "Sample Screen";

// Lists the binding's script classes (once registered).
void AddUIScreenScripts(ProjectSettings& settings);
bool AddSceneUIScreen(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The framework UI effects on the screen (title gradient and depth effect).
bool AddSceneUIEffects(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
