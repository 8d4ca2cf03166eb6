#include "tools/sample/SampleUIPanel.h"

#include <algorithm>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/api/RectOffset.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleSprites.h"

namespace sampleuipanel_detail
{
managed::Class* UIClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(UICore::kUINamespace, name) : nullptr;
}

// The script local identifier of the class's script, or 0 when it has none.
long long ScriptLocalID(const std::vector<ManagedScript*>& scripts, const char* className)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == className &&
            scripts[i]->GetNamespace() == UICore::kUINamespace)
            return samplecontent::kFirstScriptLocalID + (long long)i;
    return 0;
}

struct Scripts
{
    long long image = 0, rawImage = 0, rectMask = 0, mask = 0, verticalGroup = 0, scaler = 0;
};

// Writes the padding's native record (left, right, top, bottom); false without one.
bool SetPadding(QuarnEngine::RectOffset* padding, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    ::RectOffset* record = padding != nullptr ? static_cast<::RectOffset*>(padding->m_Ptr) : nullptr;
    if (record == nullptr)
        return false;
    record->left = left;
    record->right = right;
    record->top = top;
    record->bottom = bottom;
    return true;
}

QuarnEngine::Color ColorOf(const unsigned char c[3])
{
    return QuarnEngine::Color(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
}

// The behaviour's managed instance (made by its script), or null.
managed::Object* AddBehaviour(samplecontent::MadeObjects& level, SerializedFileWriter& writer, GameObject& owner,
                              long long local, long long scriptLocal, const std::vector<ManagedScript*>& scripts)
{
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, local));
    if (behaviour == nullptr)
        return nullptr;
    owner.AddComponentInternal(behaviour);
    behaviour->SetScript(scripts[size_t(scriptLocal - samplecontent::kFirstScriptLocalID)]->GetInstanceID());
    // The script lives in the managers' assets file, the scene's first external file.
    writer.AddObject(local, *behaviour, writer.AddScriptType(1, scriptLocal));
    return static_cast<managed::Object*>(behaviour->GetInstance());
}

// A UI object: game object, rect transform under `parent` (anchored and pivoted at `corner`
// of the parent, offset by `position`, of `size`), and a canvas renderer when it draws.
GameObject* AddUIObject(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first,
                        const char* name, UI::RectTransform& parent, Vector2f corner, Vector2f position, Vector2f size,
                        bool draws, UI::RectTransform** transformOut)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    UI::RectTransform* rt = static_cast<UI::RectTransform*>(level.Make(&TypeStorage::RectTransform, first + 1));
    UI::CanvasRenderer* renderer =
        draws ? static_cast<UI::CanvasRenderer*>(level.Make(&TypeStorage::CanvasRenderer, first + 2)) : nullptr;
    if (go == nullptr || rt == nullptr || (draws && renderer == nullptr))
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
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *rt);
    if (renderer != nullptr)
    {
        go->AddComponentInternal(renderer);
        writer.AddObject(first + 2, *renderer);
    }
    if (transformOut != nullptr)
        *transformOut = rt;
    return go;
}

// A stand-in of an object of the sprite assets file, wrapped for a managed field (null when
// this program lacks the class).
template <typename T>
T* StandIn(samplecontent::MadeObjects& assets, const Type* type, long long local)
{
    Object* o = assets.Make(type, local);
    return o != nullptr ? static_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(o))) : nullptr;
}
} // namespace sampleuipanel_detail

namespace samplecontent
{
void AddUIPanelScripts(ProjectSettings& settings)
{
    namespace d = sampleuipanel_detail;
    managed::Class* image = d::UIClass("Image");
    managed::Class* raw = d::UIClass("RawImage");
    managed::Class* rectMask = d::UIClass("RectMask2D");
    managed::Class* mask = d::UIClass("Mask");
    managed::Class* verticalGroup = d::UIClass("VerticalLayoutGroup");
    managed::Class* scaler = d::UIClass("CanvasScaler");
    if (image == nullptr || raw == nullptr || rectMask == nullptr || mask == nullptr || verticalGroup == nullptr ||
        scaler == nullptr)
        return;
    if (std::find(settings.assemblies.begin(), settings.assemblies.end(), std::string(UICore::kUIAssemblyName)) ==
        settings.assemblies.end())
        settings.assemblies.push_back(UICore::kUIAssemblyName);
    for (managed::Class* klass : {image, raw, rectMask, mask, verticalGroup, scaler})
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) ==
            settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
    // The canvas scalers set their canvases' scale for the frame's screen size before the game's
    // scripts run (whose Update lays pages out in canvas units): in the frame of a resize a
    // script reads the new scale, not the last frame's.
    if (std::find_if(settings.executionOrders.begin(), settings.executionOrders.end(),
                     [scaler](const auto& entry) { return entry.first == scaler; }) == settings.executionOrders.end())
        settings.executionOrders.emplace_back(scaler, kSampleCanvasScalerExecutionOrder);
    // The sprites and the sheet the panel's images refer to, loaded before the scene.
    for (long long local : {kSampleSpriteSheetLocalID, kSamplePanelSpriteLocalID, kSampleBarSpriteLocalID})
    {
        const std::pair<std::string, long long> asset(kSampleSpritesFile, local);
        if (std::find(settings.preloadAssets.begin(), settings.preloadAssets.end(), asset) == settings.preloadAssets.end())
            settings.preloadAssets.push_back(asset);
    }
}

bool AddSceneUIPanel(MadeObjects& level, MadeObjects& spriteAssets, SerializedFileWriter& writer,
                     const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleuipanel_detail;
    d::Scripts s;
    s.image = d::ScriptLocalID(scripts, "Image");
    s.rawImage = d::ScriptLocalID(scripts, "RawImage");
    s.rectMask = d::ScriptLocalID(scripts, "RectMask2D");
    s.mask = d::ScriptLocalID(scripts, "Mask");
    s.verticalGroup = d::ScriptLocalID(scripts, "VerticalLayoutGroup");
    s.scaler = d::ScriptLocalID(scripts, "CanvasScaler");
    if (s.image == 0 || s.rawImage == 0 || s.rectMask == 0 || s.mask == 0 || s.verticalGroup == 0 || s.scaler == 0)
        return true;
    UI::RectTransform* canvas = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasTransformLocalID)));
    if (canvas == nullptr)
        return true;
    // The stored references name the sprite file's objects; stand-ins give them wrappers now.
    QuarnEngine::Object* panelSprite =
        d::StandIn<QuarnEngine::Object>(spriteAssets, &TypeStorage::Sprite, kSamplePanelSpriteLocalID);
    QuarnEngine::Object* barSprite =
        d::StandIn<QuarnEngine::Object>(spriteAssets, &TypeStorage::Sprite, kSampleBarSpriteLocalID);
    QuarnEngine::Texture* sheet =
        d::StandIn<QuarnEngine::Texture>(spriteAssets, &TypeStorage::Texture2D, kSampleSpriteSheetLocalID);

    const Vector2f topLeft(0, 1), topRight(1, 1);
    UI::RectTransform* panelRT = nullptr;
    GameObject* panel = d::AddUIObject(level, writer, kUIPanelObjectLocalID, kUIPanelObjectName, *canvas, topRight,
                                       Vector2f(-kUIPanelInset, -kUIPanelInset), Vector2f(kUIPanelWidth, kUIPanelHeight),
                                       true, &panelRT);
    if (panel == nullptr)
        return false;
    auto* panelImage =
        static_cast<UICore::Image*>(d::AddBehaviour(level, writer, *panel, kUIPanelImageLocalID, s.image, scripts));
    if (panelImage == nullptr)
        return false;
    panelImage->m_SourceSprite = managed::Ref<QuarnEngine::Object>(panelSprite);
    panelImage->m_DrawMode = UICore::kImageSliced;

    const float innerWidth = kUIPanelWidth - 2 * kUIInnerMargin;
    GameObject* bar = d::AddUIObject(level, writer, kUIFillBarObjectLocalID, kUIFillBarObjectName, *panelRT, topLeft,
                                     Vector2f(kUIInnerMargin, -kUIInnerMargin), Vector2f(innerWidth, kUIFillBarHeight),
                                     true, nullptr);
    if (bar == nullptr)
        return false;
    auto* barImage =
        static_cast<UICore::Image*>(d::AddBehaviour(level, writer, *bar, kUIFillBarImageLocalID, s.image, scripts));
    if (barImage == nullptr)
        return false;
    // A filled image needs a sprite: the panel texture's plain centre, tinted.
    barImage->m_SourceSprite = managed::Ref<QuarnEngine::Object>(barSprite);
    barImage->m_Color = d::ColorOf(kUIFillBarColor);
    barImage->m_DrawMode = UICore::kImageFilled;
    barImage->m_FillMode = UICore::kFillHorizontal;
    barImage->m_FillFraction = kUIFillBarInitialFill;

    UI::RectTransform* areaRT = nullptr;
    GameObject* area = d::AddUIObject(level, writer, kUIScrollAreaObjectLocalID, kUIScrollAreaObjectName, *panelRT,
                                      topLeft, Vector2f(kUIInnerMargin, -kUIScrollAreaTop),
                                      Vector2f(innerWidth, kUIScrollAreaHeight), true, &areaRT);
    if (area == nullptr)
        return false;
    auto* areaImage =
        static_cast<UICore::Image*>(d::AddBehaviour(level, writer, *area, kUIScrollAreaImageLocalID, s.image, scripts));
    if (areaImage == nullptr ||
        d::AddBehaviour(level, writer, *area, kUIScrollAreaMaskLocalID, s.rectMask, scripts) == nullptr)
        return false;
    areaImage->m_Color = d::ColorOf(kUIScrollAreaColor);

    // The content: taller than the area, its rows stacked from the top; the rect mask clips it.
    const float contentHeight = kUIScrollRowCount * kUIScrollRowHeight + (kUIScrollRowCount + 1) * kUIScrollRowGap;
    UI::RectTransform* contentRT = nullptr;
    if (d::AddUIObject(level, writer, kUIScrollContentObjectLocalID, kUIScrollContentObjectName, *areaRT, topLeft,
                       Vector2f(0, 0), Vector2f(innerWidth, contentHeight), false, &contentRT) == nullptr)
        return false;
    for (int row = 0; row < kUIScrollRowCount; ++row)
    {
        const long long first = kUIScrollRowFirstLocalID + 4 * row;
        const std::string name = "UI Scroll Row " + std::to_string(row + 1);
        const float top = kUIScrollRowGap + row * (kUIScrollRowHeight + kUIScrollRowGap);
        GameObject* go = d::AddUIObject(level, writer, first, name.c_str(), *contentRT, topLeft,
                                        Vector2f(kUIScrollRowGap, -top),
                                        Vector2f(innerWidth - 2 * kUIScrollRowGap, kUIScrollRowHeight), true, nullptr);
        if (go == nullptr)
            return false;
        // The middle row shows the sprite sheet (gem and coin) as a raw image.
        const bool raw = row == 1;
        managed::Object* graphic = d::AddBehaviour(level, writer, *go, first + 3, raw ? s.rawImage : s.image, scripts);
        if (graphic == nullptr)
            return false;
        if (raw)
            static_cast<UICore::RawImage*>(graphic)->m_Texture = managed::Ref<QuarnEngine::Texture>(sheet);
        else
            static_cast<UICore::Image*>(graphic)->m_Color = d::ColorOf(kUIScrollRowColors[row == 0 ? 0 : 1]);
    }
    // Last, as the writer takes ascending local ids.
    if (d::AddBehaviour(level, writer, *panel, kUIPanelMaskLocalID, s.mask, scripts) == nullptr)
        return false;
    // The bar and the area stacked from the panel's top-left corner: the positions written above
    // are the ones the group gives them, so the first frame already shows them in place.
    auto* group = static_cast<UICore::VerticalLayoutGroup*>(
        d::AddBehaviour(level, writer, *panel, kUIPanelLayoutGroupLocalID, s.verticalGroup, scripts));
    if (group == nullptr)
        return false;
    const int32_t margin = int32_t(kUIInnerMargin);
    if (!d::SetPadding(group->GetPadding().Get(), margin, margin, margin, 0))
        return false;
    group->m_Spacing = kUIScrollAreaTop - kUIInnerMargin - kUIFillBarHeight;
    group->m_ContentAlignment = 0;
    group->m_ExpandChildWidth = group->m_ExpandChildHeight = false;
    group->m_SizeChildWidth = group->m_SizeChildHeight = false;
    // The canvas scales with the screen's height against the reference resolution.
    GameObject* canvasObject = canvas->GetGameObjectPtr();
    if (canvasObject == nullptr)
        return false;
    auto* scaler = static_cast<UICore::CanvasScaler*>(
        d::AddBehaviour(level, writer, *canvasObject, kUICanvasScalerLocalID, s.scaler, scripts));
    if (scaler == nullptr)
        return false;
    scaler->m_ScaleMode = UICore::kScaleScreenReference;
    scaler->m_ReferenceResolution = QuarnEngine::Vector2(kUIReferenceWidth, kUIReferenceHeight);
    scaler->m_ScreenMatchMode = UICore::kMatchBlendWidthHeight;
    scaler->m_WidthHeightBlend = 1;
    return true;
}
} // namespace samplecontent
