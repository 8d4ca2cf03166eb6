#include "tools/sample/SampleUILists.h"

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
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/ui/components/TextI18N.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleUIControls.h"

namespace sampleuilists_detail
{
const char* const kFrameworkNamespace = "VelmoraRuntime";

// Local ids inside the range, in the writer's ascending order: the prefabs the script spawns
// come first, then the lists, the title and the accordion.
constexpr long long kPrefabs = 15100;   // object, transform
constexpr long long kGridCell = 15102;  // object, transform, renderer, image
constexpr long long kPage = 15106;      // object, transform, renderer, image
constexpr long long kGrid = 15110;      // object, transform, renderer, image
constexpr long long kGridContent = 15114; // object, transform
constexpr long long kGridScroll = 15116;
constexpr long long kGridMask = 15117;
constexpr long long kGridList = 15118;
constexpr long long kPages = 15120;     // object, transform, renderer, image
constexpr long long kPagesContent = 15124; // object, transform
constexpr long long kPagesScroll = 15126;
constexpr long long kPagesMask = 15127;
constexpr long long kPageView = 15128;
constexpr long long kTitle = 15130;     // object, transform, renderer
constexpr long long kTitleText = 15133;
constexpr long long kTitleI18N = 15134;
constexpr long long kAccordion = 15140; // object, transform, renderer, image
constexpr long long kAccordionMask = 15144;
constexpr long long kAccordionContent = 15145; // object, transform
constexpr long long kAccordionLayout = 15147;
constexpr long long kAccordionFitter = 15148;
constexpr long long kAccordionSettings = 15149;
constexpr long long kItemFirst = 15150; // kItemIds per item (see AddAccordionItem)
constexpr long long kItemIds = 16;
constexpr long long kAccordionScroll = kItemFirst + kItemIds * samplecontent::kUIAccordionItems;
constexpr long long kToggleFirst = kAccordionScroll + 1;
static_assert(kToggleFirst + samplecontent::kUIAccordionItems - 1 <= samplecontent::kUIListsLastLocalID, "inside the range");

constexpr float kCellSize = 36, kCellGap = 4;
constexpr float kGridWidth = samplecontent::kUIGridListColumns * (kCellSize + kCellGap) - kCellGap;
constexpr float kHeaderHeight = 22, kLineHeight = 36;

managed::Class* FrameworkClass(const char* name)
{
    managed::Image* framework = managed::GetOrCreateImage("VelmoraRuntime.dll");
    return framework != nullptr ? framework->FindClass(kFrameworkNamespace, name) : nullptr;
}

managed::Class* UIClass(const char* name)
{
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    return ui != nullptr ? ui->image.FindClass(UICore::kUINamespace, name) : nullptr;
}

template <typename T>
T* Wrapper(Object* native)
{
    return native != nullptr ? dynamic_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native)))
                             : nullptr;
}

QuarnEngine::Color Colour(float r, float g, float b) { return QuarnEngine::Color(r, g, b, 1.0f); }

// The script locals the pieces use (0 when a class is missing).
struct Scripts
{
    long long image, text, scrollRect, rectMask, layoutElement, vertical, fitter;
    long long grid, pageView, textI18N, expandable, expandSettings;
    bool Complete() const
    {
        for (long long s : {image, text, scrollRect, rectMask, layoutElement, vertical, fitter, grid, pageView, textI18N,
                            expandable, expandSettings})
            if (s == 0)
                return false;
        return true;
    }
};

// An object with a transform only (a holder or a scroll view's content), under `parent`.
UI::RectTransform* AddHolder(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                             UI::RectTransform& parent, Vector2f corner, Vector2f size)
{
    auto* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    auto* rt = static_cast<UI::RectTransform*>(level.Make(&TypeStorage::RectTransform, first + 1));
    if (go == nullptr || rt == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(rt);
    rt->SetParent(&parent, LocalValuesStay);
    rt->SetAnchorMin(corner);
    rt->SetAnchorMax(corner);
    rt->SetPivot(corner);
    rt->SetAnchoredPosition(Vector2f(0, 0));
    rt->SetSizeDelta(size);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *rt);
    return rt;
}

// A masked scroll view: the object with its background, a content holder and the scroll rect.
UIControls::ScrollRect* AddScrollView(samplecontent::MadeObjects& level, SerializedFileWriter& writer, const Scripts& s,
                                      long long first, long long content, long long scroll, long long mask, const char* name,
                                      UI::RectTransform& canvas, Vector2f position, Vector2f size, Vector2f contentSize,
                                      GameObject** objectOut, UI::RectTransform** contentOut,
                                      const std::vector<ManagedScript*>& scripts)
{
    UI::RectTransform* rt = nullptr;
    GameObject* go = samplecontent::AddDrawnUIObject(level, writer, first, name, canvas, Vector2f(0, 1), position, size, &rt);
    if (go == nullptr)
        return nullptr;
    auto* background = static_cast<UICore::Image*>(samplecontent::AddUIScriptBehaviour(level, writer, *go, first + 3, s.image, scripts));
    if (background == nullptr)
        return nullptr;
    background->m_Color = Colour(0.16f, 0.17f, 0.2f);
    const std::string contentName = std::string(name) + " Content";
    UI::RectTransform* contentRT = AddHolder(level, writer, content, contentName.c_str(), *rt, Vector2f(0, 1), contentSize);
    if (contentRT == nullptr)
        return nullptr;
    auto* view = static_cast<UIControls::ScrollRect*>(samplecontent::AddUIScriptBehaviour(level, writer, *go, scroll, s.scrollRect, scripts));
    if (view == nullptr || (mask != 0 && samplecontent::AddUIScriptBehaviour(level, writer, *go, mask, s.rectMask, scripts) == nullptr))
        return nullptr;
    view->SetContent(Wrapper<QuarnEngine::RectTransform>(contentRT));
    *objectOut = go;
    *contentOut = contentRT;
    return view;
}

// A coloured cell prefab under the inactive-child holder.
bool AddPrefab(samplecontent::MadeObjects& level, SerializedFileWriter& writer, const Scripts& s, long long first,
               const char* name, UI::RectTransform& holder, Vector2f size, QuarnEngine::Color colour,
               const std::vector<ManagedScript*>& scripts)
{
    GameObject* go = samplecontent::AddDrawnUIObject(level, writer, first, name, holder, Vector2f(0, 1), Vector2f(0, 0), size, nullptr);
    if (go == nullptr)
        return false;
    auto* image = static_cast<UICore::Image*>(samplecontent::AddUIScriptBehaviour(level, writer, *go, first + 3, s.image, scripts));
    if (image == nullptr)
        return false;
    image->m_Color = colour;
    // Only the pool's clones show.
    go->SetSelfActive(false);
    return true;
}

UICore::LayoutElement* AddElement(samplecontent::MadeObjects& level, SerializedFileWriter& writer, const Scripts& s,
                                  GameObject& go, long long local, float height, const std::vector<ManagedScript*>& scripts)
{
    auto* element = dynamic_cast<UICore::LayoutElement*>(samplecontent::AddUIScriptBehaviour(level, writer, go, local, s.layoutElement, scripts));
    if (element != nullptr)
        element->SetPreferredHeight(height);
    return element;
}

UICore::VerticalLayoutGroup* AddColumn(samplecontent::MadeObjects& level, SerializedFileWriter& writer, const Scripts& s,
                                       GameObject& go, long long local, float spacing, const std::vector<ManagedScript*>& scripts)
{
    auto* column = dynamic_cast<UICore::VerticalLayoutGroup*>(samplecontent::AddUIScriptBehaviour(level, writer, go, local, s.vertical, scripts));
    if (column == nullptr)
        return nullptr;
    column->SetSpacing(spacing);
    column->SetSizeChildWidth(true);
    column->SetSizeChildHeight(true);
    column->SetExpandChildWidth(true);
    column->SetExpandChildHeight(false);
    return column;
}

// One accordion item: its header (the toggle's object), then the content block the toggle
// shows, holding one line. Ids: header 0-4, block 5-10, line 11-15.
UICore::LayoutElement* AddAccordionItem(samplecontent::MadeObjects& level, SerializedFileWriter& writer, const Scripts& s,
                                        int index, UI::RectTransform& list, GameObject** headerOut,
                                        const std::vector<ManagedScript*>& scripts)
{
    const long long first = kItemFirst + kItemIds * index;
    const std::string header = "Sample Accordion Toggle " + std::to_string(index);
    const std::string block = "Sample Accordion Content " + std::to_string(index);
    const std::string line = "Sample Accordion Line " + std::to_string(index);
    GameObject* headerGo = samplecontent::AddDrawnUIObject(level, writer, first, header.c_str(), list, Vector2f(0, 1), Vector2f(0, 0),
                                                           Vector2f(120, kHeaderHeight), nullptr);
    if (headerGo == nullptr)
        return nullptr;
    auto* headerImage = static_cast<UICore::Image*>(samplecontent::AddUIScriptBehaviour(level, writer, *headerGo, first + 3, s.image, scripts));
    if (headerImage == nullptr || AddElement(level, writer, s, *headerGo, first + 4, kHeaderHeight, scripts) == nullptr)
        return nullptr;
    headerImage->m_Color = Colour(0.9f, 0.6f, 0.2f);
    UI::RectTransform* blockRT = nullptr;
    GameObject* blockGo = samplecontent::AddDrawnUIObject(level, writer, first + 5, block.c_str(), list, Vector2f(0, 1),
                                                          Vector2f(0, 0), Vector2f(120, kLineHeight), &blockRT);
    if (blockGo == nullptr)
        return nullptr;
    auto* blockImage = static_cast<UICore::Image*>(samplecontent::AddUIScriptBehaviour(level, writer, *blockGo, first + 8, s.image, scripts));
    UICore::LayoutElement* element = AddElement(level, writer, s, *blockGo, first + 9, -1, scripts);
    if (blockImage == nullptr || element == nullptr || AddColumn(level, writer, s, *blockGo, first + 10, 0, scripts) == nullptr)
        return nullptr;
    blockImage->m_Color = Colour(0.25f, 0.3f, 0.4f);
    GameObject* lineGo = samplecontent::AddDrawnUIObject(level, writer, first + 11, line.c_str(), *blockRT, Vector2f(0, 1),
                                                         Vector2f(0, 0), Vector2f(120, kLineHeight), nullptr);
    if (lineGo == nullptr)
        return nullptr;
    auto* lineImage = static_cast<UICore::Image*>(samplecontent::AddUIScriptBehaviour(level, writer, *lineGo, first + 14, s.image, scripts));
    if (lineImage == nullptr || AddElement(level, writer, s, *lineGo, first + 15, kLineHeight, scripts) == nullptr)
        return nullptr;
    lineImage->m_Color = index == 0 ? Colour(0.4f, 0.75f, 0.45f) : Colour(0.45f, 0.55f, 0.85f);
    *headerOut = headerGo;
    return element;
}
} // namespace sampleuilists_detail

namespace samplecontent
{
void AddUIListScripts(ProjectSettings& settings)
{
    namespace d = sampleuilists_detail;
    managed::Class* classes[] = {d::FrameworkClass("GridScrollList"), d::FrameworkClass("PageView"),
                                 d::FrameworkClass("TextI18N"),       d::FrameworkClass("ExpandableToggle"),
                                 d::FrameworkClass("ExpandSettings"), d::UIClass("ScrollRect"),
                                 d::UIClass("RectMask2D"),            d::UIClass("LayoutElement"),
                                 d::UIClass("VerticalLayoutGroup"),   d::UIClass("ContentSizeFitter")};
    for (managed::Class* klass : classes)
        if (klass == nullptr)
            return;
    for (managed::Class* klass : classes)
        if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool AddSampleUILists(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    namespace d = sampleuilists_detail;
    const char* ns = d::kFrameworkNamespace;
    const char* ui = UICore::kUINamespace;
    d::Scripts s{UIScriptLocal(scripts, ui, "Image"),         UIScriptLocal(scripts, ui, "Text"),
                 UIScriptLocal(scripts, ui, "ScrollRect"),    UIScriptLocal(scripts, ui, "RectMask2D"),
                 UIScriptLocal(scripts, ui, "LayoutElement"), UIScriptLocal(scripts, ui, "VerticalLayoutGroup"),
                 UIScriptLocal(scripts, ui, "ContentSizeFitter"), UIScriptLocal(scripts, ns, "GridScrollList"),
                 UIScriptLocal(scripts, ns, "PageView"),      UIScriptLocal(scripts, ns, "TextI18N"),
                 UIScriptLocal(scripts, ns, "ExpandableToggle"), UIScriptLocal(scripts, ns, "ExpandSettings")};
    if (!s.Complete())
        return true;
    auto* canvas = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kCanvasTransformLocalID)));
    if (canvas == nullptr)
        return true;

    // The prefabs the script's pool clones.
    UI::RectTransform* holder = d::AddHolder(level, writer, d::kPrefabs, "Sample List Prefabs", *canvas, Vector2f(0, 1), Vector2f(0, 0));
    if (holder == nullptr ||
        !d::AddPrefab(level, writer, s, d::kGridCell, "Sample Grid Cell", *holder, Vector2f(d::kCellSize, d::kCellSize),
                      d::Colour(0.8f, 0.8f, 0.8f), scripts) ||
        !d::AddPrefab(level, writer, s, d::kPage, "Sample Page", *holder, Vector2f(100, 48), d::Colour(0.7f, 0.3f, 0.3f), scripts))
        return false;

    // The grid: five columns, three rows in view, scrolled vertically.
    GameObject* grid = nullptr;
    UI::RectTransform* gridContent = nullptr;
    UIControls::ScrollRect* gridScroll =
        d::AddScrollView(level, writer, s, d::kGrid, d::kGridContent, d::kGridScroll, d::kGridMask, "Sample Grid List", *canvas,
                         Vector2f(16, -84), Vector2f(d::kGridWidth, 3 * d::kCellSize + 2 * d::kCellGap),
                         Vector2f(d::kGridWidth, 0), &grid, &gridContent, scripts);
    if (gridScroll == nullptr)
        return false;
    gridScroll->SetScrollHorizontally(false);
    auto* gridList = dynamic_cast<VelmoraRuntime::GridScrollList*>(AddUIScriptBehaviour(level, writer, *grid, d::kGridList, s.grid, scripts));
    if (gridList == nullptr)
        return false;
    gridList->ScrollDirection = 1;
    gridList->ArrangeCount = kUIGridListColumns;
    gridList->CellSize = QuarnEngine::Vector2(d::kCellSize, d::kCellSize);
    gridList->Spacing = QuarnEngine::Vector2(d::kCellGap, d::kCellGap);

    // The page view under the accordion: three 100 x 48 pages side by side, the centred one full size.
    GameObject* pages = nullptr;
    UI::RectTransform* pagesContent = nullptr;
    UIControls::ScrollRect* pagesScroll =
        d::AddScrollView(level, writer, s, d::kPages, d::kPagesContent, d::kPagesScroll, d::kPagesMask, "Sample Page View",
                         *canvas, Vector2f(32 + d::kGridWidth, -168), Vector2f(140, 56), Vector2f(0, 56), &pages, &pagesContent,
                         scripts);
    if (pagesScroll == nullptr)
        return false;
    pagesScroll->SetScrollVertically(false);
    auto* pageView = dynamic_cast<VelmoraRuntime::PageView*>(AddUIScriptBehaviour(level, writer, *pages, d::kPageView, s.pageView, scripts));
    if (pageView == nullptr)
        return false;
    pageView->PageSize = QuarnEngine::Vector2(100, 48);
    pageView->Spacing = 10;
    pageView->Snap = true;

    // The Text screen's heading, its words from the catalogue.
    GameObject* title = AddDrawnUIObject(level, writer, d::kTitle, "Sample Lists Title", *canvas, Vector2f(0, 1), Vector2f(16, -60),
                                         Vector2f(d::kGridWidth + 156, 22), nullptr);
    if (title == nullptr)
        return false;
    auto* titleText = dynamic_cast<UICore::Text*>(AddUIScriptBehaviour(level, writer, *title, d::kTitleText, s.text, scripts));
    auto* translated = dynamic_cast<VelmoraRuntime::TextI18N*>(AddUIScriptBehaviour(level, writer, *title, d::kTitleI18N, s.textI18N, scripts));
    if (titleText == nullptr || translated == nullptr)
        return false;
    translated->context = managed::String::NewUTF8("sample");
    translated->text = managed::String::NewUTF8("Text in two languages");

    // The accordion right of the grid (clear of the screen button at the bottom): a scroll view whose content column holds the items.
    GameObject* accordion = AddDrawnUIObject(level, writer, d::kAccordion, "Sample Accordion", *canvas, Vector2f(0, 1),
                                             Vector2f(32 + d::kGridWidth, -84), Vector2f(140, 80), nullptr);
    if (accordion == nullptr)
        return false;
    auto* accordionImage = static_cast<UICore::Image*>(AddUIScriptBehaviour(level, writer, *accordion, d::kAccordion + 3, s.image, scripts));
    if (accordionImage == nullptr || AddUIScriptBehaviour(level, writer, *accordion, d::kAccordionMask, s.rectMask, scripts) == nullptr)
        return false;
    accordionImage->m_Color = d::Colour(0.16f, 0.17f, 0.2f);
    auto* accordionRT = dynamic_cast<UI::RectTransform*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), d::kAccordion + 1)));
    UI::RectTransform* listRT =
        accordionRT != nullptr ? d::AddHolder(level, writer, d::kAccordionContent, "Sample Accordion Content", *accordionRT,
                                              Vector2f(0, 1), Vector2f(140, 0))
                               : nullptr;
    if (listRT == nullptr)
        return false;
    GameObject& list = listRT->GetGameObject();
    if (d::AddColumn(level, writer, s, list, d::kAccordionLayout, 2, scripts) == nullptr)
        return false;
    auto* fitter = dynamic_cast<UICore::ContentSizeFitter*>(AddUIScriptBehaviour(level, writer, list, d::kAccordionFitter, s.fitter, scripts));
    auto* settings = dynamic_cast<VelmoraRuntime::ExpandSettings*>(
        AddUIScriptBehaviour(level, writer, list, d::kAccordionSettings, s.expandSettings, scripts));
    if (fitter == nullptr || settings == nullptr)
        return false;
    fitter->SetHeightRule(UICore::kFitPreferred);
    // Height and spacing animated over a quarter second.
    settings->mode = 1;
    settings->duration = 0.25f;
    GameObject* headers[kUIAccordionItems] = {};
    UICore::LayoutElement* blocks[kUIAccordionItems] = {};
    for (int i = 0; i < kUIAccordionItems; ++i)
        if ((blocks[i] = d::AddAccordionItem(level, writer, s, i, *listRT, &headers[i], scripts)) == nullptr)
            return false;
    auto* accordionScroll = static_cast<UIControls::ScrollRect*>(
        AddUIScriptBehaviour(level, writer, *accordion, d::kAccordionScroll, s.scrollRect, scripts));
    if (accordionScroll == nullptr)
        return false;
    accordionScroll->SetContent(d::Wrapper<QuarnEngine::RectTransform>(listRT));
    accordionScroll->SetScrollHorizontally(false);
    // The toggles last: their awake finds the content blocks, the settings and the scroll view.
    for (int i = 0; i < kUIAccordionItems; ++i)
    {
        auto* toggle = dynamic_cast<VelmoraRuntime::ExpandableToggle*>(
            AddUIScriptBehaviour(level, writer, *headers[i], d::kToggleFirst + i, s.expandable, scripts));
        if (toggle == nullptr)
            return false;
        toggle->content = managed::Ref<UICore::LayoutElement>(blocks[i]);
        toggle->m_IsOn = i == 0;
    }
    return true;
}
} // namespace samplecontent
