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
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"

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

long long ScriptLocal(const std::vector<ManagedScript*>& scripts, const char* nameSpace, const char* className)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == className && scripts[i]->GetNamespace() == nameSpace)
            return samplecontent::kFirstScriptLocalID + (long long)i;
    return 0;
}

managed::Object* AddScript(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& owner,
                           long long local, long long scriptLocal, const std::vector<ManagedScript*>& scripts)
{
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, local));
    if (behaviour == nullptr)
        return nullptr;
    owner.AddComponentInternal(behaviour);
    behaviour->SetScript(scripts[size_t(scriptLocal - samplecontent::kFirstScriptLocalID)]->GetInstanceID());
    writer.AddObject(local, *behaviour, writer.AddScriptType(1, scriptLocal));
    return static_cast<managed::Object*>(behaviour->GetInstance());
}

// A UI object (game object, rect transform, canvas renderer) anchored and pivoted at `corner` of
// its parent, offset by `position`, of `size`.
GameObject* AddObject(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                      UI::RectTransform& parent, Vector2f corner, Vector2f position, Vector2f size, UI::RectTransform** out)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    UI::RectTransform* rt = static_cast<UI::RectTransform*>(level.Make(&TypeStorage::RectTransform, first + 1));
    UI::CanvasRenderer* renderer = static_cast<UI::CanvasRenderer*>(level.Make(&TypeStorage::CanvasRenderer, first + 2));
    if (go == nullptr || rt == nullptr || renderer == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(rt);
    rt->SetParent(&parent, LocalValuesStay);
    rt->SetAnchorMin(corner);
    rt->SetAnchorMax(corner);
    rt->SetPivot(corner);
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    go->AddComponentInternal(renderer);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *rt);
    writer.AddObject(first + 2, *renderer);
    if (out != nullptr)
        *out = rt;
    return go;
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
    managed::Class* classes[8] = {d::BindClass("UIVariableTable"), d::BindClass("UINameTable"),
                                  d::BindClass("UIEventTable"),    d::BindClass("EventBindClick"),
                                  d::BindClass("VariableBindActive"), d::BindClass("VariableBindText"),
                                  d::UIClass("Text"),              d::UIClass("Image")};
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
    const long long variablesScript = d::ScriptLocal(scripts, ns, "UIVariableTable");
    const long long namesScript = d::ScriptLocal(scripts, ns, "UINameTable");
    const long long eventsScript = d::ScriptLocal(scripts, ns, "UIEventTable");
    const long long clickScript = d::ScriptLocal(scripts, ns, "EventBindClick");
    const long long activeScript = d::ScriptLocal(scripts, ns, "VariableBindActive");
    const long long textBindScript = d::ScriptLocal(scripts, ns, "VariableBindText");
    const long long textScript = d::ScriptLocal(scripts, UICore::kUINamespace, "Text");
    const long long imageScript = d::ScriptLocal(scripts, UICore::kUINamespace, "Image");
    const long long buttonScript = d::ScriptLocal(scripts, UICore::kUINamespace, "Button");
    if (variablesScript == 0 || namesScript == 0 || eventsScript == 0 || clickScript == 0 || activeScript == 0 ||
        textBindScript == 0 || textScript == 0 || imageScript == 0 || buttonScript == 0)
        return true;
    auto* canvas = dynamic_cast<UI::RectTransform*>(d::SceneObject(level, kCanvasTransformLocalID));
    if (canvas == nullptr)
        return true;
    const Vector2f bottomLeft(0, 0);
    UI::RectTransform* screenRT = nullptr;
    GameObject* screen = d::AddObject(level, writer, kUIScreenObjectLocalID, kUIScreenObjectName, *canvas, Vector2f(1, 0),
                                      Vector2f(-16, 16), Vector2f(200, 96), &screenRT);
    if (screen == nullptr)
        return false;
    auto* variables = dynamic_cast<UIVariableTable*>(d::AddScript(level, writer, *screen, kUIScreenVariablesLocalID,
                                                                  variablesScript, scripts));
    auto* names = dynamic_cast<UINameTable*>(d::AddScript(level, writer, *screen, kUIScreenNamesLocalID, namesScript, scripts));
    auto* events = dynamic_cast<UIEventTable*>(d::AddScript(level, writer, *screen, kUIScreenEventsLocalID, eventsScript, scripts));
    if (variables == nullptr || names == nullptr || events == nullptr)
        return false;
    variables->AddVariable("Title", UIVariableType::String);
    variables->AddVariable("Icon", UIVariableType::Asset);
    variables->AddVariable("PanelShown", UIVariableType::Boolean);
    variables->AddVariable("Clicks", UIVariableType::Integer);
    events->AddEventName("ButtonClicked");

    GameObject* title = d::AddObject(level, writer, kUIScreenTitleObjectLocalID, "Screen Title", *screenRT, Vector2f(0, 1),
                                     Vector2f(0, 0), Vector2f(200, 24), nullptr);
    if (title == nullptr || d::AddScript(level, writer, *title, kUIScreenTitleTextLocalID, textScript, scripts) == nullptr)
        return false;
    auto* titleBind = dynamic_cast<VariableBindText*>(
        d::AddScript(level, writer, *title, kUIScreenTitleBindLocalID, textBindScript, scripts));
    if (titleBind == nullptr)
        return false;
    titleBind->SetVariableNames({"Title"});

    UI::RectTransform* buttonRT = nullptr;
    GameObject* button = d::AddObject(level, writer, kUIScreenButtonObjectLocalID, "Screen Button", *screenRT, bottomLeft,
                                      Vector2f(0, 0), Vector2f(96, 28), &buttonRT);
    if (button == nullptr)
        return false;
    auto* buttonImage = dynamic_cast<UICore::Image*>(
        d::AddScript(level, writer, *button, kUIScreenButtonImageLocalID, imageScript, scripts));
    if (buttonImage == nullptr || d::AddScript(level, writer, *button, kUIScreenButtonLocalID, buttonScript, scripts) == nullptr)
        return false;
    buttonImage->m_Color = QuarnEngine::Color(0.2f, 0.55f, 0.35f, 1.0f);
    auto* click = dynamic_cast<EventBindClick*>(
        d::AddScript(level, writer, *button, kUIScreenButtonClickLocalID, clickScript, scripts));
    if (click == nullptr)
        return false;
    click->eventName = managed::String::NewUTF8("ButtonClicked");

    GameObject* label = d::AddObject(level, writer, kUIScreenLabelObjectLocalID, "Screen Button Label", *buttonRT,
                                     bottomLeft, Vector2f(0, 0), Vector2f(96, 28), nullptr);
    if (label == nullptr || d::AddScript(level, writer, *label, kUIScreenLabelTextLocalID, textScript, scripts) == nullptr)
        return false;
    auto* labelBind = dynamic_cast<VariableBindText*>(
        d::AddScript(level, writer, *label, kUIScreenLabelBindLocalID, textBindScript, scripts));
    if (labelBind == nullptr)
        return false;
    labelBind->format = managed::String::NewUTF8("Clicks: {0}");
    labelBind->SetVariableNames({"Clicks"});

    GameObject* panel = d::AddObject(level, writer, kUIScreenPanelObjectLocalID, "Screen Panel", *screenRT,
                                     Vector2f(1, 0), Vector2f(0, 0), Vector2f(88, 60), nullptr);
    if (panel == nullptr)
        return false;
    auto* panelImage = dynamic_cast<UICore::Image*>(
        d::AddScript(level, writer, *panel, kUIScreenPanelImageLocalID, imageScript, scripts));
    auto* shown = dynamic_cast<VariableBindActive*>(
        d::AddScript(level, writer, *panel, kUIScreenPanelBindLocalID, activeScript, scripts));
    if (panelImage == nullptr || shown == nullptr)
        return false;
    panelImage->m_Color = QuarnEngine::Color(0.85f, 0.75f, 0.2f, 1.0f);
    shown->AddCondition("PanelShown");

    names->AddBind("Panel", d::Wrapper(panel));
    names->AddBind("Button", d::Wrapper(button));
    return true;
}
} // namespace samplecontent
