#include "tools/sample/SampleUIControls.h"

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
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleUIPanel.h"

namespace sampleuicontrols_detail
{
managed::Class* ControlClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(UICore::kUINamespace, name) : nullptr;
}

long long ScriptLocal(const std::vector<ManagedScript*>& scripts, const char* className)
{
    return samplecontent::UIScriptLocal(scripts, UICore::kUINamespace, className);
}

QuarnEngine::Color ColourOf(const unsigned char c[3])
{
    return QuarnEngine::Color(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
}

managed::Object* AddScriptBehaviour(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& owner,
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

// A drawn UI object (game object, rect transform, canvas renderer) anchored and pivoted at
// `corner` of its parent, offset by `position`, of `size`.
GameObject* AddDrawnObject(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first,
                           const char* name, UI::RectTransform& parent, Vector2f corner, Vector2f position,
                           Vector2f size, UI::RectTransform** transformOut)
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
    if (transformOut != nullptr)
        *transformOut = rt;
    return go;
}

UICore::Image* AddImage(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& owner,
                        long long local, long long imageScript, const std::vector<ManagedScript*>& scripts,
                        const unsigned char colour[3])
{
    auto* image = static_cast<UICore::Image*>(AddScriptBehaviour(level, writer, owner, local, imageScript, scripts));
    if (image != nullptr)
        image->m_Color = ColourOf(colour);
    return image;
}

template <typename T>
T* Wrapper(Object* native)
{
    return native != nullptr ? dynamic_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native)))
                             : nullptr;
}

Object* SceneObject(samplecontent::MadeObjects& level, long long local)
{
    return FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), local));
}
} // namespace sampleuicontrols_detail

namespace samplecontent
{
long long UIScriptLocal(const std::vector<ManagedScript*>& scripts, const char* nameSpace, const char* className)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == className && scripts[i]->GetNamespace() == nameSpace)
            return kFirstScriptLocalID + (long long)i;
    return 0;
}

managed::Object* AddUIScriptBehaviour(MadeObjects& level, SerializedFileWriter& writer, GameObject& owner, long long local,
                                      long long scriptLocal, const std::vector<ManagedScript*>& scripts)
{
    return sampleuicontrols_detail::AddScriptBehaviour(level, writer, owner, local, scriptLocal, scripts);
}

GameObject* AddDrawnUIObject(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                             UI::RectTransform& parent, Vector2f corner, Vector2f position, Vector2f size,
                             UI::RectTransform** transformOut)
{
    return sampleuicontrols_detail::AddDrawnObject(level, writer, first, name, parent, corner, position, size, transformOut);
}

void AddUIControlsScripts(ProjectSettings& settings)
{
    namespace d = sampleuicontrols_detail;
    managed::Class* classes[4] = {d::ControlClass("Button"), d::ControlClass("ScrollRect"), d::ControlClass("Slider"),
                                  d::ControlClass("Toggle")};
    for (managed::Class* klass : classes)
        if (klass == nullptr)
            return;
    for (managed::Class* klass : classes)
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) ==
            settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSceneUIControls(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleuicontrols_detail;
    const long long image = d::ScriptLocal(scripts, "Image");
    const long long button = d::ScriptLocal(scripts, "Button");
    const long long scrollRect = d::ScriptLocal(scripts, "ScrollRect");
    const long long slider = d::ScriptLocal(scripts, "Slider");
    const long long toggle = d::ScriptLocal(scripts, "Toggle");
    if (image == 0 || button == 0 || scrollRect == 0 || slider == 0 || toggle == 0)
        return true;
    UI::RectTransform* canvas = dynamic_cast<UI::RectTransform*>(d::SceneObject(level, kCanvasTransformLocalID));
    GameObject* area = dynamic_cast<GameObject*>(d::SceneObject(level, kUIScrollAreaObjectLocalID));
    UI::RectTransform* content = dynamic_cast<UI::RectTransform*>(d::SceneObject(level, kUIScrollContentTransformLocalID));
    if (canvas == nullptr || area == nullptr || content == nullptr)
        return true;
    const Vector2f topRight(1, 1);
    const float left = -kUIPanelInset - kUIPanelWidth;

    // The button: the second row's right part.
    const float secondRowTop = -(kUIControlsTop + kUIControlRowHeight + kUIControlGap);
    GameObject* buttonGo = d::AddDrawnObject(level, writer, kUIButtonObjectLocalID, kUIButtonObjectName, *canvas,
                                             topRight, Vector2f(-kUIPanelInset, secondRowTop),
                                             Vector2f(kUIButtonWidth, kUIControlRowHeight), nullptr);
    if (buttonGo == nullptr ||
        d::AddImage(level, writer, *buttonGo, kUIButtonImageLocalID, image, scripts, kUIButtonColor) == nullptr ||
        d::AddScriptBehaviour(level, writer, *buttonGo, kUIButtonLocalID, button, scripts) == nullptr)
        return false;

    // The scroll area scrolls its content vertically (its own rect is the view).
    auto* scroll = static_cast<UIControls::ScrollRect*>(
        d::AddScriptBehaviour(level, writer, *area, kUIScrollViewLocalID, scrollRect, scripts));
    if (scroll == nullptr)
        return false;
    scroll->m_ContentRect = managed::Ref<QuarnEngine::RectTransform>(d::Wrapper<QuarnEngine::RectTransform>(content));
    scroll->m_ScrollHorizontally = false;

    // The slider and the toggle share the first row: the slider from the panel's left edge, the
    // toggle square at its right end.
    const float rowTop = -kUIControlsTop;
    const float sliderWidth = kUIPanelWidth - kUIControlRowHeight - kUIControlGap;
    UI::RectTransform* sliderRT = nullptr;
    GameObject* sliderGo = d::AddDrawnObject(level, writer, kUISliderObjectLocalID, kUISliderObjectName, *canvas,
                                             topRight, Vector2f(left + sliderWidth, rowTop),
                                             Vector2f(sliderWidth, kUIControlRowHeight), &sliderRT);
    if (sliderGo == nullptr ||
        d::AddImage(level, writer, *sliderGo, kUISliderImageLocalID, image, scripts, kUISliderTrackColor) == nullptr)
        return false;
    auto* sliderControl = static_cast<UIControls::Slider*>(
        d::AddScriptBehaviour(level, writer, *sliderGo, kUISliderLocalID, slider, scripts));
    if (sliderControl == nullptr)
        return false;
    // The handle: a full-height strip whose anchors the slider drives.
    UI::RectTransform* handleRT = nullptr;
    GameObject* handleGo = d::AddDrawnObject(level, writer, kUISliderHandleObjectLocalID, kUISliderHandleObjectName,
                                             *sliderRT, Vector2f(0.5f, 0.5f), Vector2f(0, 0),
                                             Vector2f(kUISliderHandleWidth, 0), &handleRT);
    if (handleGo == nullptr ||
        d::AddImage(level, writer, *handleGo, kUISliderHandleImageLocalID, image, scripts, kUISliderHandleColor) ==
            nullptr)
        return false;
    handleRT->SetAnchorMin(Vector2f(0, 0));
    handleRT->SetAnchorMax(Vector2f(0, 1));
    sliderControl->m_HandleRect = managed::Ref<QuarnEngine::RectTransform>(d::Wrapper<QuarnEngine::RectTransform>(handleRT));
    sliderControl->m_Value = 0.5f;

    GameObject* toggleGo = d::AddDrawnObject(level, writer, kUIToggleObjectLocalID, kUIToggleObjectName, *canvas,
                                             topRight, Vector2f(-kUIPanelInset, rowTop),
                                             Vector2f(kUIControlRowHeight, kUIControlRowHeight), nullptr);
    return toggleGo != nullptr &&
           d::AddImage(level, writer, *toggleGo, kUIToggleImageLocalID, image, scripts, kUIToggleColor) != nullptr &&
           d::AddScriptBehaviour(level, writer, *toggleGo, kUIToggleLocalID, toggle, scripts) != nullptr;
}
} // namespace samplecontent
