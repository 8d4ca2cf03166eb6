#include "tools/sample/SamplePagedList.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/CellScroller.h"
#include "game/ui/CellSources.h"
#include "game/ui/MinimapView.h"
#include "game/ui/PageViews.h"
#include "game/ui/ToggleSlidePanel.h"
#include "game/ui/UIJoystick.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleUIControls.h"

namespace samplepagedlist_detail
{
// Local ids inside the range, in the writer's ascending order: what the list's behaviours refer
// to (the row prefab, the toggles) comes first.
constexpr long long kPrefabs = 14600;     // object, transform
constexpr long long kRow = 14602;         // object, transform, renderer
constexpr long long kRowImage = 14605;
constexpr long long kRowCell = 14606;
constexpr long long kToggleFirst = 14610; // five per toggle: object, transform, renderer, image, toggle
constexpr long long kList = 14640;        // object, transform, renderer
constexpr long long kListImage = 14643;
constexpr long long kListScroll = 14644;
constexpr long long kListMask = 14645;
constexpr long long kListScroller = 14646;
constexpr long long kListSource = 14647;
constexpr long long kListPages = 14648;
constexpr long long kJoystick = 14660;     // object, transform, renderer
constexpr long long kJoystickBehaviour = 14663;
constexpr long long kJoystickRoot = 14664; // object, transform, renderer, image
constexpr long long kJoystickStick = 14668; // object, transform, renderer, image
const unsigned char kJoystickRootColour[3] = {60, 60, 70};
const unsigned char kJoystickStickColour[3] = {220, 220, 230};
// The slide panel (local ids 14800 to 14849): its toggle with the behaviour, the indicator under
// it, the panel on the canvas's right edge (image and canvas group) and its content.
constexpr long long kSlideToggle = 14800;    // object, transform, renderer, image, toggle
constexpr long long kSlideIndicator = 14805; // object, transform, renderer, image
constexpr long long kSlidePanel = 14810;     // object, transform, renderer, image, canvas group
constexpr long long kSlideContent = 14815;   // object, transform, renderer, image
constexpr long long kSlideBehaviour = 14819;
const unsigned char kSlideToggleColour[3] = {240, 180, 60};
const unsigned char kSlidePanelColour[3] = {30, 60, 90};
const unsigned char kSlideContentColour[3] = {120, 200, 240};

// The minimap (local ids 15000 to 15099): a raw image with the game's minimap view at the
// canvas's top centre; the main script gives it a map and stamps icons on it.
constexpr long long kMinimap = 15000; // object, transform, renderer
constexpr long long kMinimapImage = 15003;
constexpr long long kMinimapView = 15004;

const unsigned char kListColour[3] = {40, 44, 52};
const unsigned char kRowColour[3] = {200, 200, 200};
const unsigned char kToggleColour[3] = {150, 150, 150};

managed::Class* UIClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(UICore::kUINamespace, name) : nullptr;
}

managed::Class* GameClass(const char* name)
{
    managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly);
    return game != nullptr ? game->image.FindClass(gamenames::kGameNamespace, name) : nullptr;
}

template <typename T>
T* Wrapper(Object* native)
{
    return native != nullptr ? dynamic_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native)))
                             : nullptr;
}

QuarnEngine::Color ColourOf(const unsigned char c[3])
{
    return QuarnEngine::Color(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
}
} // namespace samplepagedlist_detail

namespace samplecontent
{
void AddPagedListScripts(ProjectSettings& settings)
{
    namespace d = samplepagedlist_detail;
    managed::Class* classes[] = {d::GameClass("CellScroller"), d::GameClass("ListCellSource"),
                                 d::GameClass("LuaCellView"), d::GameClass("ScrollerPageView"),
                                 d::GameClass("UIJoystick"), d::UIClass("RectMask2D"),
                                 d::GameClass("ToggleSlidePanel"), d::GameClass("MinimapView")};
    for (managed::Class* klass : classes)
        if (klass == nullptr)
            return;
    for (managed::Class* klass : classes)
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) ==
            settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSamplePagedList(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = samplepagedlist_detail;
    const long long image = UIScriptLocal(scripts, UICore::kUINamespace, "Image");
    const long long scrollRect = UIScriptLocal(scripts, UICore::kUINamespace, "ScrollRect");
    const long long rectMask = UIScriptLocal(scripts, UICore::kUINamespace, "RectMask2D");
    const long long toggle = UIScriptLocal(scripts, UICore::kUINamespace, "Toggle");
    const long long scroller = UIScriptLocal(scripts, gamenames::kGameNamespace, "CellScroller");
    const long long source = UIScriptLocal(scripts, gamenames::kGameNamespace, "ListCellSource");
    const long long cell = UIScriptLocal(scripts, gamenames::kGameNamespace, "LuaCellView");
    const long long pages = UIScriptLocal(scripts, gamenames::kGameNamespace, "ScrollerPageView");
    if (image == 0 || scrollRect == 0 || rectMask == 0 || toggle == 0 || scroller == 0 || source == 0 || cell == 0 ||
        pages == 0)
        return true;
    UI::RectTransform* canvas = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasTransformLocalID)));
    if (canvas == nullptr)
        return true;

    // The row prefab, under an inactive holder so that only its clones show.
    GameObject* holder = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, d::kPrefabs));
    UI::RectTransform* holderRT = static_cast<UI::RectTransform*>(level.Make(&TypeStorage::RectTransform, d::kPrefabs + 1));
    if (holder == nullptr || holderRT == nullptr)
        return false;
    holder->SetName("Paged List Prefabs");
    holder->SetSelfActive(true);
    holder->AddComponentInternal(holderRT);
    holderRT->SetParent(canvas, LocalValuesStay);
    writer.AddObject(d::kPrefabs, *holder);
    writer.AddObject(d::kPrefabs + 1, *holderRT);
    GameObject* row = AddDrawnUIObject(level, writer, d::kRow, "Paged List Row", *holderRT, Vector2f(0.5f, 0.5f),
                                       Vector2f(0, 0), Vector2f(160, 24), nullptr);
    if (row == nullptr)
        return false;
    auto* rowImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *row, d::kRowImage, image, scripts));
    auto* rowCell = dynamic_cast<VelmoraGame::LuaCellView*>(AddUIScriptBehaviour(level, writer, *row, d::kRowCell, cell, scripts));
    if (rowImage == nullptr || rowCell == nullptr)
        return false;
    rowImage->m_Color = d::ColourOf(d::kRowColour);
    rowCell->cellIdentifier = managed::String::NewUTF8("row");

    // The page toggles, a column of squares right of the list (the first page's on).
    managed::Ref<managed::Array> toggles = managed::Array::New(UIControls::Toggle::StaticClass(), kPagedListPages);
    for (int i = 0; i < kPagedListPages; ++i)
    {
        const long long first = d::kToggleFirst + 5 * i;
        const std::string name = "Paged List Page " + std::to_string(i);
        GameObject* go = AddDrawnUIObject(level, writer, first, name.c_str(), *canvas, Vector2f(0, 0),
                                          Vector2f(184, 16 + 240 - 20 - 28 * float(i)), Vector2f(20, 20), nullptr);
        if (go == nullptr)
            return false;
        auto* square = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *go, first + 3, image, scripts));
        auto* control = dynamic_cast<UIControls::Toggle*>(AddUIScriptBehaviour(level, writer, *go, first + 4, toggle, scripts));
        if (square == nullptr || control == nullptr)
            return false;
        square->m_Color = d::ColourOf(d::kToggleColour);
        control->m_IsOn = i == 0;
        toggles->SetRef(i, control);
    }

    // The list: 160 x 240 at the bottom-left, about ten rows in view.
    GameObject* list = AddDrawnUIObject(level, writer, d::kList, "Paged List", *canvas, Vector2f(0, 0), Vector2f(16, 16),
                                        Vector2f(160, 240), nullptr);
    if (list == nullptr)
        return false;
    auto* background = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *list, d::kListImage, image, scripts));
    auto* scroll =
        static_cast<UIControls::ScrollRect*>(AddUIScriptBehaviour(level, writer, *list, d::kListScroll, scrollRect, scripts));
    if (background == nullptr || scroll == nullptr ||
        AddUIScriptBehaviour(level, writer, *list, d::kListMask, rectMask, scripts) == nullptr)
        return false;
    background->m_Color = d::ColourOf(d::kListColour);
    scroll->m_ScrollHorizontally = false;
    auto* cells = dynamic_cast<VelmoraGame::CellScroller*>(
        AddUIScriptBehaviour(level, writer, *list, d::kListScroller, scroller, scripts));
    if (cells == nullptr)
        return false;
    cells->spacing = 2;
    // The generator wakes behaviours as it makes them: what the scroller built at once (its
    // content with the spacers, its recycle bin) belongs to the run time and is not stored.
    for (QuarnEngine::RectTransform* part : {cells->content.Get(), cells->recycleBin.Get()})
        if (part != nullptr)
            UICore::UIObjectCalls::DestroyImmediate(UICore::UIObjectCalls::GameObjectOf(part).Get());
    cells->content = nullptr;
    cells->recycleBin = nullptr;
    cells->headSpacer = nullptr;
    cells->tailSpacer = nullptr;
    cells->layoutGroup = nullptr;
    scroll->m_ContentRect = nullptr;
    // The source and the page view refer to the prefab and the toggles written above.
    auto* rows = dynamic_cast<VelmoraGame::ListCellSource*>(
        AddUIScriptBehaviour(level, writer, *list, d::kListSource, source, scripts));
    auto* view = dynamic_cast<VelmoraGame::ScrollerPageView*>(
        AddUIScriptBehaviour(level, writer, *list, d::kListPages, pages, scripts));
    if (rows == nullptr || view == nullptr)
        return false;
    rows->cellPrefab = rowCell;
    view->pageToggles = toggles;
    view->cellsPerPage = kPagedListRowsPerPage;

    // The joystick at the canvas's bottom-right: a 120 x 120 area, its root a dark square with
    // the light stick on it.
    const long long joystick = UIScriptLocal(scripts, gamenames::kGameNamespace, "UIJoystick");
    if (joystick == 0)
        return true;
    UI::RectTransform* areaRT = nullptr;
    GameObject* area = AddDrawnUIObject(level, writer, d::kJoystick, "Joystick", *canvas, Vector2f(1, 0), Vector2f(-16, 16),
                                        Vector2f(120, 120), &areaRT);
    if (area == nullptr)
        return false;
    auto* stickControl = dynamic_cast<VelmoraGame::UIJoystick*>(
        AddUIScriptBehaviour(level, writer, *area, d::kJoystickBehaviour, joystick, scripts));
    UI::RectTransform* rootRT = nullptr;
    GameObject* rootGo = AddDrawnUIObject(level, writer, d::kJoystickRoot, "Joystick Root", *areaRT, Vector2f(0.5f, 0.5f),
                                          Vector2f(0, 0), Vector2f(100, 100), &rootRT);
    if (stickControl == nullptr || rootGo == nullptr)
        return false;
    auto* rootImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *rootGo, d::kJoystickRoot + 3, image, scripts));
    UI::RectTransform* stickRT = nullptr;
    GameObject* stickGo = AddDrawnUIObject(level, writer, d::kJoystickStick, "Joystick Stick", *rootRT, Vector2f(0.5f, 0.5f),
                                           Vector2f(0, 0), Vector2f(36, 36), &stickRT);
    if (rootImage == nullptr || stickGo == nullptr)
        return false;
    auto* stickImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *stickGo, d::kJoystickStick + 3, image, scripts));
    if (stickImage == nullptr)
        return false;
    rootImage->m_Color = d::ColourOf(d::kJoystickRootColour);
    stickImage->m_Color = d::ColourOf(d::kJoystickStickColour);
    stickControl->maxRadius = 40;
    stickControl->root = d::Wrapper<QuarnEngine::GameObject>(rootGo);
    stickControl->stick = d::Wrapper<QuarnEngine::RectTransform>(stickRT);
    stickControl->background = d::Wrapper<QuarnEngine::RectTransform>(rootRT);
    return true;
}

bool AddSampleSlidePanel(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = samplepagedlist_detail;
    UI::RectTransform* canvasRT = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasTransformLocalID)));
    if (canvasRT == nullptr)
        return true;
    UI::RectTransform& canvas = *canvasRT;
    const long long image = UIScriptLocal(scripts, UICore::kUINamespace, "Image");
    const long long toggle = UIScriptLocal(scripts, UICore::kUINamespace, "Toggle");
    const long long slide = UIScriptLocal(scripts, gamenames::kGameNamespace, "ToggleSlidePanel");
    if (image == 0 || toggle == 0 || slide == 0)
        return true;
    // The toggle at the top-right, the indicator square below it.
    GameObject* toggleGo = AddDrawnUIObject(level, writer, d::kSlideToggle, "Slide Panel Toggle", canvas, Vector2f(1, 1),
                                            Vector2f(-16, -16), Vector2f(24, 24), nullptr);
    if (toggleGo == nullptr)
        return false;
    auto* toggleImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *toggleGo, d::kSlideToggle + 3, image, scripts));
    auto* control = dynamic_cast<UIControls::Toggle*>(AddUIScriptBehaviour(level, writer, *toggleGo, d::kSlideToggle + 4, toggle, scripts));
    GameObject* indicator = AddDrawnUIObject(level, writer, d::kSlideIndicator, "Slide Panel Indicator", canvas,
                                             Vector2f(1, 1), Vector2f(-22, -44), Vector2f(12, 12), nullptr);
    if (toggleImage == nullptr || control == nullptr || indicator == nullptr)
        return false;
    auto* indicatorImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *indicator, d::kSlideIndicator + 3, image, scripts));
    if (indicatorImage == nullptr)
        return false;
    toggleImage->m_Color = d::ColourOf(d::kSlideToggleColour);
    indicatorImage->m_Color = d::ColourOf(d::kSlideToggleColour);
    control->m_IsOn = false;
    indicator->SetSelfActive(false);
    // The panel on the right edge, closed (no width); its content at the panel's right.
    UI::RectTransform* panelRT = nullptr;
    GameObject* panel = AddDrawnUIObject(level, writer, d::kSlidePanel, "Slide Panel", canvas, Vector2f(1, 0.5f),
                                         Vector2f(0, 0), Vector2f(0, 120), &panelRT);
    if (panel == nullptr)
        return false;
    auto* panelImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *panel, d::kSlidePanel + 3, image, scripts));
    UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(level.Make(&TypeStorage::CanvasGroup, d::kSlidePanel + 4));
    if (panelImage == nullptr || group == nullptr)
        return false;
    panel->AddComponentInternal(group);
    group->SetAlpha(0.0f);
    group->SetBlocksRaycasts(false);
    writer.AddObject(d::kSlidePanel + 4, *group);
    panelImage->m_Color = d::ColourOf(d::kSlidePanelColour);
    GameObject* content = AddDrawnUIObject(level, writer, d::kSlideContent, "Slide Panel Content", *panelRT,
                                           Vector2f(1, 0.5f), Vector2f(0, 0), Vector2f(80, 100), nullptr);
    if (content == nullptr)
        return false;
    auto* contentImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *content, d::kSlideContent + 3, image, scripts));
    if (contentImage == nullptr)
        return false;
    contentImage->m_Color = d::ColourOf(d::kSlideContentColour);
    content->SetSelfActive(false);
    // The behaviour beside the toggle: open is 160 wide (the content slides to -80), the content
    // itself marks the panel open.
    auto* slider = dynamic_cast<VelmoraGame::ToggleSlidePanel*>(
        AddUIScriptBehaviour(level, writer, *toggleGo, d::kSlideBehaviour, slide, scripts));
    if (slider == nullptr)
        return false;
    slider->expandedWidth = 160;
    slider->collapsedWidth = 0;
    slider->duration = 0.4f;
    slider->indicator = d::Wrapper<QuarnEngine::GameObject>(indicator);
    managed::Ref<VelmoraGame::SlidePanelEntry> entry = managed::New<VelmoraGame::SlidePanelEntry>();
    entry->panel = d::Wrapper<QuarnEngine::GameObject>(panel);
    entry->content = d::Wrapper<QuarnEngine::GameObject>(content);
    entry->marker = entry->content;
    slider->entries = managed::Array::New(VelmoraGame::SlidePanelEntry::StaticClass(), 1);
    slider->entries->SetRef(0, entry.Get());
    return true;
}

bool AddSampleMinimap(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = samplepagedlist_detail;
    UI::RectTransform* canvasRT = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasTransformLocalID)));
    const long long raw = UIScriptLocal(scripts, UICore::kUINamespace, "RawImage");
    const long long view = UIScriptLocal(scripts, gamenames::kGameNamespace, "MinimapView");
    if (canvasRT == nullptr || raw == 0 || view == 0)
        return true;
    GameObject* minimap = AddDrawnUIObject(level, writer, d::kMinimap, "Minimap", *canvasRT, Vector2f(0.5f, 1),
                                           Vector2f(0, -16), Vector2f(96, 96), nullptr);
    if (minimap == nullptr)
        return false;
    // The image first: the view finds it on its awake.
    if (AddUIScriptBehaviour(level, writer, *minimap, d::kMinimapImage, raw, scripts) == nullptr)
        return false;
    auto* mapView = dynamic_cast<VelmoraGame::MinimapView*>(
        AddUIScriptBehaviour(level, writer, *minimap, d::kMinimapView, view, scripts));
    if (mapView == nullptr)
        return false;
    mapView->size = QuarnEngine::Vector2(32, 32);
    mapView->offset = QuarnEngine::Vector2(0.5f, 0.5f);
    return true;
}

bool AddLateSampleWidgets(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    return AddSampleSlidePanel(level, writer, scripts) && AddSampleMinimap(level, writer, scripts);
}
} // namespace samplecontent
