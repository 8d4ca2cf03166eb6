#include "tools/sample/SampleUIScreen.h"

#include <algorithm>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/EventBinds.h"
#include "framework/ui/UIBindTables.h"
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "framework/ui/components/UIGraphics.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleUIControls.h"

namespace sampleuiscreen_detail
{
const char* const kBindNamespace = "VelmoraRuntime";

managed::Class* BindClass(const char* name)
{
    managed::Image* framework = managed::GetOrCreateImage("VelmoraRuntime.dll");
    return framework != nullptr ? framework->FindClass(kBindNamespace, name) : nullptr;
}

managed::Class* UIClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(UICore::kUINamespace, name) : nullptr;
}

QuarnEngine::Object* Wrapper(Object* native)
{
    return native != nullptr ? dynamic_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native)))
                             : nullptr;
}

Object* SceneObject(samplecontent::MadeObjects& level, long long local)
{
    return FindObjectInInstanceIDMap(GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), local));
}
} // namespace sampleuiscreen_detail

namespace samplecontent
{
void AddUIScreenScripts(ProjectSettings& settings)
{
    namespace d = sampleuiscreen_detail;
    managed::Class* classes[16] = {d::BindClass("UIVariableTable"), d::BindClass("UINameTable"),
                                   d::BindClass("UIEventTable"),    d::BindClass("EventBindClick"),
                                   d::BindClass("VariableBindActive"), d::BindClass("VariableBindText"),
                                   d::UIClass("Text"),              d::UIClass("Image"),
                                   d::BindClass("UIGradient"),      d::BindClass("DepthEffect"),
                                   d::BindClass("RadarChartPolygon"), d::BindClass("RadarChartLine"),
                                   d::BindClass("CircleRawImage"),  d::BindClass("FlowLayoutGroup"),
                                   d::BindClass("RichTextGroup"),   d::BindClass("ClickPassThrough")};
    for (managed::Class* klass : classes)
        if (klass == nullptr)
            return;
    for (managed::Class* klass : classes)
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSceneUIScreen(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleuiscreen_detail;
    using namespace VelmoraRuntime;
    const char* ns = d::kBindNamespace;
    const long long variablesScript = UIScriptLocal(scripts, ns, "UIVariableTable");
    const long long namesScript = UIScriptLocal(scripts, ns, "UINameTable");
    const long long eventsScript = UIScriptLocal(scripts, ns, "UIEventTable");
    const long long clickScript = UIScriptLocal(scripts, ns, "EventBindClick");
    const long long activeScript = UIScriptLocal(scripts, ns, "VariableBindActive");
    const long long textBindScript = UIScriptLocal(scripts, ns, "VariableBindText");
    const long long textScript = UIScriptLocal(scripts, UICore::kUINamespace, "Text");
    const long long imageScript = UIScriptLocal(scripts, UICore::kUINamespace, "Image");
    const long long buttonScript = UIScriptLocal(scripts, UICore::kUINamespace, "Button");
    if (variablesScript == 0 || namesScript == 0 || eventsScript == 0 || clickScript == 0 || activeScript == 0 ||
        textBindScript == 0 || textScript == 0 || imageScript == 0 || buttonScript == 0)
        return true;
    auto* canvas = dynamic_cast<UI::RectTransform*>(d::SceneObject(level, kCanvasTransformLocalID));
    if (canvas == nullptr)
        return true;
    const Vector2f bottomLeft(0, 0);
    UI::RectTransform* screenRT = nullptr;
    GameObject* screen = AddDrawnUIObject(level, writer, kUIScreenObjectLocalID, kUIScreenObjectName, *canvas, Vector2f(1, 0),
                                      Vector2f(-16, 16), Vector2f(200, 96), &screenRT);
    if (screen == nullptr)
        return false;
    auto* variables = dynamic_cast<UIVariableTable*>(AddUIScriptBehaviour(level, writer, *screen, kUIScreenVariablesLocalID,
                                                                  variablesScript, scripts));
    auto* names = dynamic_cast<UINameTable*>(AddUIScriptBehaviour(level, writer, *screen, kUIScreenNamesLocalID, namesScript, scripts));
    auto* events = dynamic_cast<UIEventTable*>(AddUIScriptBehaviour(level, writer, *screen, kUIScreenEventsLocalID, eventsScript, scripts));
    if (variables == nullptr || names == nullptr || events == nullptr)
        return false;
    variables->AddVariable("Title", UIVariableType::String);
    variables->AddVariable("Icon", UIVariableType::Asset);
    variables->AddVariable("PanelShown", UIVariableType::Boolean);
    variables->AddVariable("Clicks", UIVariableType::Integer);
    events->AddEventName("ButtonClicked");

    GameObject* title = AddDrawnUIObject(level, writer, kUIScreenTitleObjectLocalID, "Screen Title", *screenRT, Vector2f(0, 1),
                                     Vector2f(0, 0), Vector2f(200, 24), nullptr);
    if (title == nullptr || AddUIScriptBehaviour(level, writer, *title, kUIScreenTitleTextLocalID, textScript, scripts) == nullptr)
        return false;
    auto* titleBind = dynamic_cast<VariableBindText*>(
        AddUIScriptBehaviour(level, writer, *title, kUIScreenTitleBindLocalID, textBindScript, scripts));
    if (titleBind == nullptr)
        return false;
    titleBind->SetVariableNames({"Title"});

    UI::RectTransform* buttonRT = nullptr;
    GameObject* button = AddDrawnUIObject(level, writer, kUIScreenButtonObjectLocalID, "Screen Button", *screenRT, bottomLeft,
                                      Vector2f(0, 0), Vector2f(96, 28), &buttonRT);
    if (button == nullptr)
        return false;
    auto* buttonImage = dynamic_cast<UICore::Image*>(
        AddUIScriptBehaviour(level, writer, *button, kUIScreenButtonImageLocalID, imageScript, scripts));
    managed::Object* buttonControl = AddUIScriptBehaviour(level, writer, *button, kUIScreenButtonLocalID, buttonScript, scripts);
    if (buttonImage == nullptr || buttonControl == nullptr)
        return false;
    buttonImage->m_Color = QuarnEngine::Color(0.2f, 0.55f, 0.35f, 1.0f);
    auto* click = dynamic_cast<EventBindClick*>(
        AddUIScriptBehaviour(level, writer, *button, kUIScreenButtonClickLocalID, clickScript, scripts));
    if (click == nullptr)
        return false;
    click->eventName = managed::String::NewUTF8("ButtonClicked");

    GameObject* label = AddDrawnUIObject(level, writer, kUIScreenLabelObjectLocalID, "Screen Button Label", *buttonRT,
                                     bottomLeft, Vector2f(0, 0), Vector2f(96, 28), nullptr);
    auto* labelText = label != nullptr ? dynamic_cast<UICore::Text*>(
                                             AddUIScriptBehaviour(level, writer, *label, kUIScreenLabelTextLocalID, textScript, scripts))
                                       : nullptr;
    if (labelText == nullptr)
        return false;
    // Clicks go to the button under it (the pass-through overlay hands a click to the first
    // object below it, which would otherwise be this label).
    labelText->SetRaycastTarget(false);
    auto* labelBind = dynamic_cast<VariableBindText*>(
        AddUIScriptBehaviour(level, writer, *label, kUIScreenLabelBindLocalID, textBindScript, scripts));
    if (labelBind == nullptr)
        return false;
    labelBind->format = managed::String::NewUTF8("Clicks: {0}");
    labelBind->SetVariableNames({"Clicks"});

    GameObject* panel = AddDrawnUIObject(level, writer, kUIScreenPanelObjectLocalID, "Screen Panel", *screenRT,
                                     Vector2f(1, 0), Vector2f(0, 0), Vector2f(88, 60), nullptr);
    if (panel == nullptr)
        return false;
    auto* panelImage = dynamic_cast<UICore::Image*>(
        AddUIScriptBehaviour(level, writer, *panel, kUIScreenPanelImageLocalID, imageScript, scripts));
    auto* shown = dynamic_cast<VariableBindActive*>(
        AddUIScriptBehaviour(level, writer, *panel, kUIScreenPanelBindLocalID, activeScript, scripts));
    if (panelImage == nullptr || shown == nullptr)
        return false;
    panelImage->m_Color = QuarnEngine::Color(0.85f, 0.75f, 0.2f, 1.0f);
    shown->AddCondition("PanelShown");

    // The widgets by their components (the panel's image, the button).
    names->AddBind("Panel", panelImage);
    names->AddBind("Button", dynamic_cast<QuarnEngine::Object*>(buttonControl));
    return true;
}
bool AddSceneUIEffects(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleuiscreen_detail;
    using namespace VelmoraRuntime;
    // The title is drawn gold to orange with a dark extrusion beneath it.
    const long long gradientScript = UIScriptLocal(scripts, d::kBindNamespace, "UIGradient");
    const long long depthScript = UIScriptLocal(scripts, d::kBindNamespace, "DepthEffect");
    auto* title = dynamic_cast<GameObject*>(d::SceneObject(level, kUIScreenTitleObjectLocalID));
    if (gradientScript == 0 || depthScript == 0 || title == nullptr)
        return true;
    auto* gradient = dynamic_cast<UIGradient*>(
        AddUIScriptBehaviour(level, writer, *title, kUIScreenTitleGradientLocalID, gradientScript, scripts));
    auto* depth = dynamic_cast<DepthEffect*>(
        AddUIScriptBehaviour(level, writer, *title, kUIScreenTitleDepthLocalID, depthScript, scripts));
    if (gradient == nullptr || depth == nullptr)
        return false;
    gradient->m_Color1 = QuarnEngine::Color(1.0f, 0.85f, 0.3f, 1.0f);
    gradient->m_Color2 = QuarnEngine::Color(0.95f, 0.45f, 0.1f, 1.0f);
    depth->m_EffectColor = QuarnEngine::Color(0.1f, 0.05f, 0.2f, 1.0f);
    depth->m_EffectDistance = QuarnEngine::Vector2(-2, -2);

    // The widgets to the screen's left: a radar chart, a three-quarter circle and a rich text
    // group whose text the screen's script adds (found by the name "RichText").
    const long long polygonScript = UIScriptLocal(scripts, d::kBindNamespace, "RadarChartPolygon");
    const long long frameScript = UIScriptLocal(scripts, d::kBindNamespace, "RadarChartLine");
    const long long circleScript = UIScriptLocal(scripts, d::kBindNamespace, "CircleRawImage");
    const long long flowScript = UIScriptLocal(scripts, d::kBindNamespace, "FlowLayoutGroup");
    const long long richScript = UIScriptLocal(scripts, d::kBindNamespace, "RichTextGroup");
    const long long textScript = UIScriptLocal(scripts, UICore::kUINamespace, "Text");
    auto* screenRT = dynamic_cast<UI::RectTransform*>(d::SceneObject(level, kUIScreenObjectLocalID + 1));
    auto* namesBehaviour = dynamic_cast<ManagedBehaviour*>(d::SceneObject(level, kUIScreenNamesLocalID));
    if (polygonScript == 0 || frameScript == 0 || circleScript == 0 || flowScript == 0 || richScript == 0 ||
        textScript == 0 || screenRT == nullptr)
        return true;
    const Vector2f topLeft(0, 1);
    UI::RectTransform* radarRT = nullptr;
    GameObject* radar = AddDrawnUIObject(level, writer, kUIWidgetsRadarObjectLocalID, "Sample Radar", *screenRT, topLeft,
                                         Vector2f(-300, 0), Vector2f(90, 90), &radarRT);
    if (radar == nullptr)
        return false;
    auto* polygon = dynamic_cast<RadarChartPolygon*>(
        AddUIScriptBehaviour(level, writer, *radar, kUIWidgetsRadarPolygonLocalID, polygonScript, scripts));
    GameObject* frame = AddDrawnUIObject(level, writer, kUIWidgetsRadarFrameObjectLocalID, "Sample Radar Frame",
                                         *radarRT, Vector2f(0, 0), Vector2f(0, 0), Vector2f(90, 90), nullptr);
    if (polygon == nullptr || frame == nullptr)
        return false;
    polygon->m_Color = QuarnEngine::Color(0.3f, 0.7f, 1.0f, 0.8f);
    polygon->values = managed::Array::New(managed::Corlib().single, 5);
    const float values[5] = {0.9f, 0.5f, 0.8f, 0.35f, 0.7f};
    for (int i = 0; i < 5; ++i)
        polygon->values->Data<float>()[i] = values[i];
    auto* chartFrame = dynamic_cast<RadarChartLine*>(
        AddUIScriptBehaviour(level, writer, *frame, kUIWidgetsRadarFrameLocalID, frameScript, scripts));
    if (chartFrame == nullptr)
        return false;
    chartFrame->m_Color = QuarnEngine::Color(0.9f, 0.9f, 0.9f, 1.0f);

    GameObject* circleObject = AddDrawnUIObject(level, writer, kUIWidgetsCircleObjectLocalID, "Sample Circle",
                                                *screenRT, topLeft, Vector2f(-200, 0), Vector2f(60, 60), nullptr);
    if (circleObject == nullptr)
        return false;
    auto* circle = dynamic_cast<CircleRawImage*>(
        AddUIScriptBehaviour(level, writer, *circleObject, kUIWidgetsCircleLocalID, circleScript, scripts));
    if (circle == nullptr)
        return false;
    circle->m_Color = QuarnEngine::Color(1.0f, 0.75f, 0.2f, 1.0f);
    circle->fillPercent = 75;

    UI::RectTransform* richRT = nullptr;
    GameObject* richObject = AddDrawnUIObject(level, writer, kUIWidgetsRichObjectLocalID, "Sample Rich Text", *screenRT,
                                              topLeft, Vector2f(-300, -100), Vector2f(180, 60), &richRT);
    if (richObject == nullptr)
        return false;
    auto* flow = dynamic_cast<FlowLayoutGroup*>(
        AddUIScriptBehaviour(level, writer, *richObject, kUIWidgetsFlowLocalID, flowScript, scripts));
    auto* rich = dynamic_cast<RichTextGroup*>(
        AddUIScriptBehaviour(level, writer, *richObject, kUIWidgetsRichLocalID, richScript, scripts));
    GameObject* templateObject = AddDrawnUIObject(level, writer, kUIWidgetsTemplateObjectLocalID, "Sample Rich Piece",
                                                  *richRT, topLeft, Vector2f(0, 0), Vector2f(10, 18), nullptr);
    if (flow == nullptr || rich == nullptr || templateObject == nullptr)
        return false;
    flow->fitWidth = 180;
    flow->spacing = QuarnEngine::Vector2(0, 2);
    auto* piece = dynamic_cast<UICore::Text*>(
        AddUIScriptBehaviour(level, writer, *templateObject, kUIWidgetsTemplateTextLocalID, textScript, scripts));
    if (piece == nullptr)
        return false;
    templateObject->SetSelfActive(false);
    rich->m_Template = managed::Ref<UICore::Text>(piece);

    // The overlay covers the screen's button (bottom-left of the screen, 96 x 28) and hands
    // every click on to it.
    const long long imageScript = UIScriptLocal(scripts, UICore::kUINamespace, "Image");
    const long long passScript = UIScriptLocal(scripts, d::kBindNamespace, "ClickPassThrough");
    if (imageScript != 0 && passScript != 0)
    {
        GameObject* overlay = AddDrawnUIObject(level, writer, kUIWidgetsOverlayObjectLocalID, "Sample Pass-Through Overlay",
                                               *screenRT, Vector2f(0, 0), Vector2f(-4, -4), Vector2f(104, 36), nullptr);
        if (overlay == nullptr)
            return false;
        auto* overlayImage = dynamic_cast<UICore::Image*>(
            AddUIScriptBehaviour(level, writer, *overlay, kUIWidgetsOverlayImageLocalID, imageScript, scripts));
        if (overlayImage == nullptr ||
            AddUIScriptBehaviour(level, writer, *overlay, kUIWidgetsOverlayPassLocalID, passScript, scripts) == nullptr)
            return false;
        overlayImage->m_Color = QuarnEngine::Color(1.0f, 1.0f, 1.0f, 0.15f);
    }
    if (namesBehaviour != nullptr)
        if (auto* names = dynamic_cast<UINameTable*>(static_cast<managed::Object*>(namesBehaviour->GetInstance())))
        {
            names->AddBind("RichText", rich);
            names->AddBind("Radar", polygon);
        }
    return true;
}
} // namespace samplecontent
