#include "tests/engine/ui/events/EventsTestSupport.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/UIModule.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace eventstest
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

std::string EventText()
{
    std::string out;
    for (const std::string& s : Events())
        out += (out.empty() ? "" : " ") + s;
    return out;
}

const char* KindName(UIEvents::EventKind kind)
{
    static const char* const names[] = {"enter", "exit",   "down",   "up",     "click",  "candidate",
                                        "begin", "drag",   "end",    "drop",   "scroll", "update",
                                        "select", "deselect", "move", "submit", "cancel"};
    const int32_t i = int32_t(kind);
    return i >= 0 && i < int32_t(UIEvents::EventKind::Count) ? names[i] : "?";
}

void Recorder::Record(UIEvents::EventKind kind, UIEvents::EventDataBase* p)
{
    Events().push_back(label + ":" + KindName(kind));
    if (markUsed)
        p->MarkUsed();
    if (hook)
        hook(this, kind, p);
    if (int32_t(kind) == throwOnKind)
        managed::RaiseException("System", "InvalidOperationException", "receiver failed");
}

void Recorder::OnPointerClick(UIEvents::PointerEventInfo* p)
{
    lastClickCount = p->clickCount;
    Record(UIEvents::EventKind::PointerClick, p);
}

void Recorder::OnDragCandidate(UIEvents::PointerEventInfo* p)
{
    if (clearDragDistance)
        p->requireDragDistance = false;
    Record(UIEvents::EventKind::DragCandidate, p);
}

void Recorder::OnMove(UIEvents::AxisEventInfo* p)
{
    lastMove = p->GetDirection();
    Record(UIEvents::EventKind::Move, p);
}

void ClickOnly::OnPointerClick(UIEvents::PointerEventInfo*)
{
    Events().push_back(label + ":click");
}
void PressOnly::Heard(UIEvents::EventKind kind)
{
    Events().push_back(label + ":" + KindName(kind));
    if (hook)
        hook(kind);
}
void ClickOnly::OnPointerEnter(UIEvents::PointerEventInfo*)
{
    Events().push_back(label + ":enter");
}
void ClickOnly::OnPointerExit(UIEvents::PointerEventInfo*)
{
    Events().push_back(label + ":exit");
}

void TestRaycaster::Raycast(UIEvents::PointerEventInfo* pointer, UIEvents::RaycastResultList& results)
{
    for (QuarnEngine::GameObject* hit : hits)
    {
        UIEvents::RaycastResult r;
        r.m_GameObject = hit;
        r.raycaster = this;
        r.distance = distance;
        r.sequence = float(results.size());
        r.screenPoint = pointer->position;
        results.push_back(r);
    }
}

void ScriptedInput::NextFrame()
{
    for (int i = 0; i < 3; ++i)
        down[i] = up[i] = false;
    buttonsDown.clear();
    scroll = QuarnEngine::Vector2(0, 0);
}

QuarnEngine::Touch ScriptedInput::MakeTouch(int32_t finger, float x, float y, QuarnEngine::TouchPhase phase)
{
    QuarnEngine::Touch t{};
    t.m_FingerId = finger;
    t.m_Position = QuarnEngine::Vector2(x, y);
    t.m_RawPosition = t.m_Position;
    t.m_Phase = int32_t(phase);
    t.m_Type = int32_t(QuarnEngine::TouchType::Direct);
    t.m_TapCount = 1;
    return t;
}

RelativePointer& Relative()
{
    static RelativePointer relative;
    return relative;
}

namespace support_detail
{
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kScreenWidth; }
    int32_t GetHeight() override { return kScreenHeight; }
};

ScreenManager* MakeScreen()
{
    return QUARN_NEW(FixedScreen, kMemDefault)();
}

int32_t ScreenWidth()
{
    return kScreenWidth;
}
int32_t ScreenHeight()
{
    return kScreenHeight;
}
// One display without a display-relative position, unless a test sets one.
int32_t RelativeMouseAt(int32_t, int32_t, int32_t* rx, int32_t* ry)
{
    const RelativePointer& r = Relative();
    *rx = r.active ? r.x : 0;
    *ry = r.active ? r.y : 0;
    return r.active ? r.display : 0;
}
int32_t OperatingSystemFamily()
{
    return 0;
}
int32_t CursorLockState()
{
    return 0;
}

void RegisterNativeClasses()
{
    TagManager::RegisterClassImplementation();
    RegisterCameraClass();
}

void CanvasWillRenderSlot()
{
    CallPlayerLoopSlot(kCanvasWillRenderCanvases);
    CallPlayerLoopSlot(kCanvasBatchUpdate);
}

template <typename R, typename... A>
void RegisterIfMissing(const char* name, R (*function)(A...))
{
    if (managed::FindInternalCall(name) == nullptr)
        managed::RegisterTypedInternalCall(name, function);
}
} // namespace support_detail

void SetEnabled(managed::Object* behaviour, bool enabled)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Behaviour::set_enabled");
    call(behaviour, enabled);
}

Camera* MakeCamera(EventsWorld& w, const char* name, float depth)
{
    GameObject* go = CreateGameObjectWithComponents(name, "Transform", "Camera", nullptr);
    w.ui.objects.push_back(go);
    Camera* camera = go->QueryComponent<Camera>();
    camera->SetDepth(depth);
    go->Activate();
    return camera;
}

QuarnEngine::Camera* ManagedCamera(Camera* camera)
{
    return dynamic_cast<QuarnEngine::Camera*>(uicoretest::UIWorld::Wrap(camera));
}

void EnsureEventsStarted()
{
    static bool started = [] {
        namespace d = support_detail;
        uicoretest::registerExtraNativeClasses = &d::RegisterNativeClasses;
        uicoretest::EnsureUICoreStarted();
        d::RegisterIfMissing("QuarnEngine.Screen::get_width", &d::ScreenWidth);
        d::RegisterIfMissing("QuarnEngine.Screen::get_height", &d::ScreenHeight);
        d::RegisterIfMissing("QuarnEngine.Display::RelativeMouseAtImpl", &d::RelativeMouseAt);
        d::RegisterIfMissing("QuarnEngine.SystemInfo::get_operatingSystemFamily", &d::OperatingSystemFamily);
        d::RegisterIfMissing("QuarnEngine.Cursor::get_lockState", &d::CursorLockState);
        if (managed::FindInternalCall("QuarnEngine.Camera::get_depth") == nullptr)
            RegisterGraphicsScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        if (GetScreenManagerPtr() == nullptr)
        {
            GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
            CreateScreenManager();
        }
        managed::Image& image = *managed::GetOrCreateImage("UIEventsTests.dll");
        managed::ClassBuilder<Recorder>(image, "UIEventsTests", "Recorder").Parent(UICore::UIComponentBase::StaticClass());
        managed::ClassBuilder<ClickOnly>(image, "UIEventsTests", "ClickOnly")
            .Parent(UICore::UIComponentBase::StaticClass());
        managed::ClassBuilder<PressOnly>(image, "UIEventsTests", "PressOnly")
            .Parent(UICore::UIComponentBase::StaticClass());
        managed::ClassBuilder<TestModule>(image, "UIEventsTests", "TestModule")
            .Parent(UIEvents::InputModuleBase::StaticClass());
        managed::ClassBuilder<TestRaycaster>(image, "UIEventsTests", "TestRaycaster")
            .Parent(UIEvents::RaycasterBase::StaticClass());
        managed::ClassBuilder<ScriptedInput>(image, "UIEventsTests", "ScriptedInput")
            .Parent(UIEvents::InputProvider::StaticClass());
        for (managed::Class* klass :
             {Recorder::StaticClass(), ClickOnly::StaticClass(), PressOnly::StaticClass(), TestModule::StaticClass(), TestRaycaster::StaticClass(), ScriptedInput::StaticClass(),
              UIEvents::EventSystem::StaticClass(), UIEvents::StandaloneInputModule::StaticClass(),
              UIEvents::TouchInputModule::StaticClass(), UIEvents::InputProvider::StaticClass(),
              UIEvents::GraphicRaycaster::StaticClass(), UIEvents::PhysicsRaycaster::StaticClass(),
              UIEvents::Physics2DRaycaster::StaticClass(), UIEvents::EventTrigger::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)started;
}

EventsWorld::EventsWorld()
{
    EnsureEventsStarted();
    Events().clear();
    // The world clears the player loop; the canvas frame work goes back in.
    UI::InstallCanvasPlayerLoopSlots();
    PlayerLoopCallbacks[kCanvasWillRender] = &support_detail::CanvasWillRenderSlot;
}

EventsWorld::~EventsWorld()
{
    Relative() = RelativePointer();
    UI::RemoveCanvasPlayerLoopSlots();
    PlayerLoopCallbacks[kCanvasWillRender] = nullptr;
    Events().clear();
}

GameObject* EventsWorld::MakeOverlayCanvas(const char* name)
{
    GameObject* root = ui.MakeUIObject(name);
    UI::Canvas* canvas = ui.AddCanvas(root);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    ui.Add<UIEvents::GraphicRaycaster>(root);
    return root;
}

GameObject* EventsWorld::MakeGraphic(const char* name, GameObject* parent, float x, float y, float w, float h)
{
    GameObject* go = ui.MakeUIObject(name, parent, true);
    ui.Add<uicoretest::PlainGraphic>(go);
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(go);
    rect->set_sizeDelta(QuarnEngine::Vector2(w, h));
    static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
    rect->set_anchoredPosition(QuarnEngine::Vector2(x - kScreenWidth * 0.5f, y - kScreenHeight * 0.5f));
    return go;
}

Recorder* EventsWorld::AddRecorder(GameObject* go, const char* label)
{
    Recorder* r = ui.Add<Recorder>(go);
    r->label = label;
    return r;
}

QuarnEngine::GameObject* EventsWorld::Managed(GameObject* go)
{
    return go != nullptr ? dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go)) : nullptr;
}

UIEvents::EventSystem* EventsWorld::SystemOf(GameObject* go)
{
    return dynamic_cast<UIEvents::EventSystem*>(
        uicoretest::UIWorld::Wrap(go->QueryComponentByType(TypeOf<ManagedBehaviour>())));
}

GameObject* EventsWorld::MakeSystem(bool touchModule)
{
    GameObject* go = ui.MakeUIObject("EventSystem");
    system = ui.Add<UIEvents::EventSystem>(go);
    input = ui.Add<ScriptedInput>(go);
    if (touchModule)
        module = ui.Add<UIEvents::TouchInputModule>(go);
    else
        module = ui.Add<UIEvents::StandaloneInputModule>(go);
    module->SetInputOverride(input);
    go->Activate();
    return go;
}
} // namespace eventstest
