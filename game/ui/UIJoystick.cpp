#include "game/ui/UIJoystick.h"

#include <cmath>
#include <vector>
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace uijoystick_detail
{
typedef managed::Object MObj;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

float GameTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_time");
    return call();
}

QuarnEngine::Camera* CanvasCamera(QuarnEngine::Canvas* canvas)
{
    if (!Alive(canvas))
        return nullptr;
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Canvas::get_worldCamera");
    return dynamic_cast<QuarnEngine::Camera*>(call(canvas));
}

Vector3 LocalPosition(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const Vector3*)> call("QuarnEngine.Transform::INTERNAL_set_localPosition");
    call(t, &v);
}

void SetLocalRotation(QuarnEngine::Transform* t, const QuarnEngine::Quaternion& q)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localRotation");
    call(t, &q);
}

QuarnEngine::RectTransform* RectOf(QuarnEngine::GameObject* go)
{
    return go != nullptr ? dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::TransformOf(go).Get()) : nullptr;
}

QuarnEngine::RectTransform* ChildNamed(QuarnEngine::Transform* parent, const char* name)
{
    static managed::InternalCall<MObj* (*)(MObj*, managed::String*)> find("QuarnEngine.Transform::Find");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return dynamic_cast<QuarnEngine::RectTransform*>(find(parent, text.Get()));
}

bool ToLocal(QuarnEngine::RectTransform* rect, float x, float y, QuarnEngine::Camera* camera, Vector2& local)
{
    return rect != nullptr &&
           QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, Vector2(x, y), camera, local);
}

void Combine(managed::Ref<managed::Delegate>& list, managed::Delegate* callback)
{
    list = managed::Delegate::Combine(list, managed::Ref<managed::Delegate>(callback));
}

PlayerLoopCallback g_PreviousSlot = nullptr;

void GestureSlot()
{
    if (g_PreviousSlot != nullptr)
        g_PreviousSlot();
    VelmoraGame::FeedGesturesFromInput();
}

double RealTime()
{
    static managed::OptionalInternalCall<float (*)()> call("QuarnEngine.Time::get_realtimeSinceStartup");
    float (*f)() = call.Get();
    return f != nullptr ? double(f()) : 0.0;
}
} // namespace uijoystick_detail

namespace VelmoraGame
{
namespace ujd = uijoystick_detail;
using UICore::UIObjectCalls;

const char* const UIJoystick::kStickName = "Stick";
const char* const UIJoystick::kBackgroundName = "Background";

void FeedGesturesFromInput()
{
    static managed::OptionalInternalCall<int32_t (*)()> count("QuarnEngine.Input::get_touchCount");
    static managed::OptionalInternalCall<void (*)(int32_t, QuarnEngine::Touch*)> get(
        "QuarnEngine.Input::INTERNAL_CALL_GetTouch");
    int32_t (*countCall)() = count.Get();
    void (*getCall)(int32_t, QuarnEngine::Touch*) = get.Get();
    if (countCall == nullptr || getCall == nullptr)
        return; // no input module: no touches
    const int32_t n = countCall();
    if (n == 0 && gesture::EasyTouch::LiveFingers() == 0)
        return;
    std::vector<gesture::FingerSample> samples;
    for (int32_t i = 0; i < n; ++i)
    {
        QuarnEngine::Touch t{};
        getCall(i, &t);
        gesture::FingerSample s;
        s.fingerId = t.m_FingerId;
        s.x = t.m_Position.x;
        s.y = t.m_Position.y;
        s.phase = t.m_Phase >= 0 && t.m_Phase <= 4 ? gesture::Phase(t.m_Phase) : gesture::Phase::Moved;
        samples.push_back(s);
    }
    gesture::EasyTouch::Feed(samples.data(), int32_t(samples.size()), ujd::RealTime());
}

void InstallGestureFrameStep()
{
    // Right after the input update: the frame's touches are the input manager's.
    PlayerLoopCallback& slot = PlayerLoopCallbacks[kSpareSlot27];
    if (slot == &ujd::GestureSlot)
        return;
    ujd::g_PreviousSlot = slot;
    slot = &ujd::GestureSlot;
}

void UIJoystick::Awake()
{
    canvas = QuarnEngine::ComponentLookups::GetComponentInParent<QuarnEngine::Canvas>(this);
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Transform>(this);
    if (!ujd::Alive(stick.Get()) && own)
        stick = ujd::ChildNamed(own.Get(), kStickName);
    if (!ujd::Alive(background.Get()) && own)
        background = ujd::ChildNamed(own.Get(), kBackgroundName);
    if (ujd::Alive(stick.Get()))
        stickParent = dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::ParentOf(stick.Get()).Get());
    if (mode == 1 && autoHide && ujd::Alive(root.Get()))
        UIObjectCalls::SetActive(root.Get(), false);
    // The joystick's own weak hold: it unsubscribes before it goes.
    UIJoystick* self = this;
    if (mode == 0)
    {
        m_Tokens[0] = gesture::EasyTouch::On(gesture::Event::TouchStart, [self](const gesture::Gesture& g) { self->OnTouchStart(g); });
        m_Tokens[1] = gesture::EasyTouch::On(gesture::Event::TouchDown, [self](const gesture::Gesture& g) { self->OnTouchMove(g); });
        m_Tokens[2] = gesture::EasyTouch::On(gesture::Event::TouchUp, [self](const gesture::Gesture& g) { self->OnTouchEnd(g); });
    }
    else
    {
        m_Tokens[0] = gesture::EasyTouch::On(gesture::Event::SwipeStart, [self](const gesture::Gesture& g) { self->OnTouchStart(g); });
        m_Tokens[1] = gesture::EasyTouch::On(gesture::Event::Swipe, [self](const gesture::Gesture& g) { self->OnTouchMove(g); });
        m_Tokens[2] = gesture::EasyTouch::On(gesture::Event::SwipeEnd, [self](const gesture::Gesture& g) { self->OnTouchEnd(g); });
    }
    m_Tokens[3] = gesture::EasyTouch::On(gesture::Event::Cancel, [self](const gesture::Gesture& g) { self->OnTouchCancel(g); });
    managed::Method* m = managed::FindMethod(GetClass(), "OnActiveSceneChanged", 2);
    if (m != nullptr)
    {
        m_SceneHandler = managed::Delegate::Create(managed::Ref<managed::Object>(this), m,
                                                   QuarnEngine::SceneManager::ActiveChangedHandlerClass());
        QuarnEngine::SceneManager::add_activeSceneChanged(m_SceneHandler.Get());
    }
}

void UIJoystick::Start()
{
    if (mode == 1 && ujd::Alive(root.Get()))
    {
        const QuarnEngine::Vector3 p = ujd::LocalPosition(UIObjectCalls::TransformOf(root.Get()).Get());
        homePosition = QuarnEngine::Vector2(p.x, p.y);
    }
}

void UIJoystick::OnDestroy()
{
    for (int32_t& token : m_Tokens)
    {
        if (token != 0)
            gesture::EasyTouch::Off(token);
        token = 0;
    }
    if (m_SceneHandler)
        QuarnEngine::SceneManager::remove_activeSceneChanged(m_SceneHandler.Get());
    m_SceneHandler = nullptr;
}

void UIJoystick::AddStartListener(managed::Delegate* callback)
{
    ujd::Combine(startListeners, callback);
}
void UIJoystick::AddRepeatListener(managed::Delegate* callback)
{
    ujd::Combine(repeatListeners, callback);
}
void UIJoystick::AddEndListener(managed::Delegate* callback)
{
    ujd::Combine(endListeners, callback);
}
void UIJoystick::AddPressedListener(managed::Delegate* callback)
{
    ujd::Combine(pressedListeners, callback);
}

void UIJoystick::Report(managed::Delegate* listeners)
{
    if (listeners == nullptr)
        return;
    QuarnEngine::Vector2 v = value;
    void* args[1] = {&v};
    listeners->Call(args);
}

void UIJoystick::ReportPressed(bool pressed, int32_t index)
{
    if (!pressedListeners)
        return;
    void* args[2] = {&pressed, &index};
    pressedListeners->Call(args);
}

void UIJoystick::MoveHome()
{
    if (ujd::Alive(root.Get()))
        ujd::SetLocalPosition(UIObjectCalls::TransformOf(root.Get()).Get(),
                              QuarnEngine::Vector3(homePosition.x, homePosition.y, 0));
}

void UIJoystick::OnTouchStart(const gesture::Gesture& g)
{
    if (!ujd::Alive(stick.Get()))
        return;
    if (touching && g.fingerIndex != finger)
        return;
    if (autoHide && ujd::Alive(root.Get()))
        UIObjectCalls::SetActive(root.Get(), true);
    if (touching)
    {
        Report(endListeners.Get());
        value = QuarnEngine::Vector2(0, 0);
    }
    QuarnEngine::Camera* camera = ujd::CanvasCamera(canvas.Get());
    QuarnEngine::RectTransform* rootRect = ujd::RectOf(root.Get());
    QuarnEngine::Vector2 local(0, 0);
    if (mode == 1)
    {
        QuarnEngine::RectTransform* parent =
            rootRect != nullptr ? dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::ParentOf(rootRect).Get()) : nullptr;
        if (!ujd::ToLocal(parent, g.startX, g.startY, camera, local))
            return;
        ujd::SetLocalPosition(rootRect, QuarnEngine::Vector3(local.x, local.y, 0));
    }
    else if (mode == 0)
    {
        if (!ujd::ToLocal(rootRect, g.startX, g.startY, camera, local))
            return;
        const QuarnEngine::Rect r = rootRect->get_rect();
        if (local.x < r.m_XMin || local.x > r.m_XMin + r.m_Width || local.y < r.m_YMin || local.y > r.m_YMin + r.m_Height)
            return;
    }
    touching = true;
    finger = g.fingerIndex;
    ReportPressed(true, finger);
    lastEventTime = ujd::GameTime();
    Report(startListeners.Get());
}

void UIJoystick::OnTouchMove(const gesture::Gesture& g)
{
    if (!touching || g.fingerIndex != finger || !ujd::Alive(stick.Get()))
        return;
    QuarnEngine::Vector2 p(0, 0);
    if (!ujd::ToLocal(stickParent.Get(), g.x, g.y, ujd::CanvasCamera(canvas.Get()), p))
        return;
    QuarnEngine::Vector3 s(p.x, p.y, 0);
    value = p;
    const float m = std::sqrt(s.x * s.x + s.y * s.y);
    if (m > maxRadius)
    {
        s = QuarnEngine::Vector3(maxRadius * s.x / m, maxRadius * s.y / m, 0);
        value = QuarnEngine::Vector2(s.x, s.y);
    }
    ujd::SetLocalPosition(stick.Get(), s);
    if (rotateBackground && ujd::Alive(background.Get()))
    {
        const float angle = std::atan2(s.y, s.x) * 57.29578f + 90.0f;
        ujd::SetLocalRotation(background.Get(), QuarnEngine::Quaternion::Euler(0, 0, angle));
    }
}

void UIJoystick::Update()
{
    if (touching && ujd::GameTime() >= lastEventTime + eventInterval)
    {
        lastEventTime = ujd::GameTime();
        Report(repeatListeners.Get());
    }
    if (!touching && ujd::Alive(stick.Get()))
    {
        ujd::SetLocalPosition(stick.Get(), QuarnEngine::Vector3(0, 0, 0));
        if (rotateBackground && ujd::Alive(background.Get()))
            ujd::SetLocalRotation(background.Get(), QuarnEngine::Quaternion(0, 0, 0, 1));
    }
}

void UIJoystick::ReleaseTouch()
{
    touching = false;
    finger = -1;
    ReportPressed(false, -1);
    value = QuarnEngine::Vector2(0, 0);
}

void UIJoystick::OnTouchEnd(const gesture::Gesture& g)
{
    if (!touching || g.fingerIndex != finger)
        return;
    Report(endListeners.Get());
    ReleaseTouch();
    if (mode == 1)
    {
        if (autoHide && ujd::Alive(root.Get()))
            UIObjectCalls::SetActive(root.Get(), false);
        MoveHome();
    }
}

void UIJoystick::OnTouchCancel(const gesture::Gesture&)
{
    ReleaseTouch();
    if (mode == 1 && autoHide && ujd::Alive(root.Get()))
        UIObjectCalls::SetActive(root.Get(), true);
}

void UIJoystick::OnActiveSceneChanged(QuarnEngine::Scene, QuarnEngine::Scene)
{
    if (!touching)
        return;
    ReleaseTouch();
    if (mode == 1)
    {
        if (autoHide && ujd::Alive(root.Get()))
            UIObjectCalls::SetActive(root.Get(), false);
        MoveHome();
    }
}

void RegisterJoystickClasses(managed::Image& image)
{
    managed::ClassBuilder<UIJoystick>(image, gamenames::kGameNamespace, "UIJoystick")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("maxRadius", &UIJoystick::maxRadius)
        .Field("root", &UIJoystick::root, QuarnEngine::RegisterGameObjectClass(), managed::kFieldPublic)
        .Field("stick", &UIJoystick::stick, QuarnEngine::RegisterRectTransformClass(), managed::kFieldPublic)
        .Field("background", &UIJoystick::background, QuarnEngine::RegisterRectTransformClass(), managed::kFieldPublic)
        .Field("mode", &UIJoystick::mode)
        .Field("eventInterval", &UIJoystick::eventInterval)
        .Field("rotateBackground", &UIJoystick::rotateBackground)
        .Field("autoHide", &UIJoystick::autoHide)
        .Method("Awake", &UIJoystick::Awake)
        .Method("Start", &UIJoystick::Start)
        .Method("Update", &UIJoystick::Update)
        .Method("OnDestroy", &UIJoystick::OnDestroy)
        .Method("OnActiveSceneChanged", &UIJoystick::OnActiveSceneChanged);
    using ujd::MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.UIJoystick::AddStartListener", +[](MObj* s, managed::Ref<managed::Delegate> d) {
        UIJoystick* j = dynamic_cast<UIJoystick*>(s);
        if (j == nullptr)
            managed::ThrowNullReference();
        j->AddStartListener(d.Get());
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIJoystick::AddRepeatListener", +[](MObj* s, managed::Ref<managed::Delegate> d) {
        UIJoystick* j = dynamic_cast<UIJoystick*>(s);
        if (j == nullptr)
            managed::ThrowNullReference();
        j->AddRepeatListener(d.Get());
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIJoystick::AddEndListener", +[](MObj* s, managed::Ref<managed::Delegate> d) {
        UIJoystick* j = dynamic_cast<UIJoystick*>(s);
        if (j == nullptr)
            managed::ThrowNullReference();
        j->AddEndListener(d.Get());
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIJoystick::AddPressedListener", +[](MObj* s, managed::Ref<managed::Delegate> d) {
        UIJoystick* j = dynamic_cast<UIJoystick*>(s);
        if (j == nullptr)
            managed::ThrowNullReference();
        j->AddPressedListener(d.Get());
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIJoystick::get_value", +[](MObj* s, QuarnEngine::Vector2* out) {
        UIJoystick* j = dynamic_cast<UIJoystick*>(s);
        if (j == nullptr)
            managed::ThrowNullReference();
        *out = j->value;
    });
    InstallGestureFrameStep();
}
} // namespace VelmoraGame
