#include "engine/scripting/api/SendMouseEvents.h"

#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace sendmouseevents_detail
{
typedef managed::Object MObj;

// The static state of the class, made once.
struct State
{
    bool mouseMoved = false;
    MouseHitInfo lastHits[3];
    MouseHitInfo downHits[3];
    MouseHitInfo currentHits[3];
    managed::Ref<managed::Array> cameraBuffer;
};
State& TheState()
{
    static State* state = new State();
    return *state;
}

// The managed text of a message name, made once per name for the run (messages go out every
// frame while the pointer rests on an object). Names are the class's seven constants.
managed::String* MessageText(const char* message)
{
    static std::mutex lock;
    static std::vector<std::pair<const char*, managed::Ref<managed::String>>>* texts =
        new std::vector<std::pair<const char*, managed::Ref<managed::String>>>();
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : *texts)
        if (entry.first == message || std::strcmp(entry.first, message) == 0)
            return entry.second.Get();
    texts->emplace_back(message, managed::String::NewUTF8(message));
    return texts->back().second.Get();
}

managed::Ref<Object> AsEngineObject(MObj* o)
{
    return managed::Ref<Object>(dynamic_cast<Object*>(o));
}

// The camera component's GUI layer hit test, when the legacy GUI module is linked: the element
// hit, or null. `present` says whether the camera's game object has a GUI layer at all.
managed::Ref<Object> GUILayerHit(MObj* camera, const Vector3& position, bool& present)
{
    present = false;
    // Looked up again only after later registrations: this runs per camera every frame.
    static managed::OptionalInternalCall<MObj* (*)(MObj*)> findCall("QuarnEngine.GUILayer::FindOnCameraObject");
    static managed::OptionalInternalCall<MObj* (*)(MObj*, const Vector3*)> hitTestCall(
        "QuarnEngine.GUILayer::INTERNAL_CALL_HitTest");
    auto find = findCall.Get();
    auto hitTest = hitTestCall.Get();
    if (find == nullptr || hitTest == nullptr)
        return nullptr;
    MObj* layer = find(camera);
    if (layer == nullptr)
        return nullptr;
    present = true;
    MObj* element = hitTest(layer, &position);
    if (element == nullptr)
        return nullptr;
    static managed::InternalCall<MObj* (*)(MObj*)> gameObject("QuarnEngine.Component::get_gameObject");
    return AsEngineObject(gameObject(element));
}
} // namespace sendmouseevents_detail

bool MouseHitInfo::IsValid() const
{
    return ObjectIdentity::IsAlive(target.Get()) && ObjectIdentity::IsAlive(camera.Get());
}

void MouseHitInfo::SendMessage(const char* message) const
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*, managed::Object*, int32_t)> call(
        "QuarnEngine.GameObject::SendMessage");
    call(target.Get(), sendmouseevents_detail::MessageText(message), nullptr, 1);
}

bool MouseHitInfo::Compare(const MouseHitInfo& a, const MouseHitInfo& b)
{
    return ObjectIdentity::op_Equality(a.target.Get(), b.target.Get()) &&
           ObjectIdentity::op_Equality(a.camera.Get(), b.camera.Get());
}

const char* const SendMouseEvents::kMouseDown = "OnMouseDown";
const char* const SendMouseEvents::kMouseUp = "OnMouseUp";
const char* const SendMouseEvents::kMouseUpAsButton = "OnMouseUpAsButton";
const char* const SendMouseEvents::kMouseDrag = "OnMouseDrag";
const char* const SendMouseEvents::kMouseEnter = "OnMouseEnter";
const char* const SendMouseEvents::kMouseExit = "OnMouseExit";
const char* const SendMouseEvents::kMouseOver = "OnMouseOver";

void SendMouseEvents::SetMouseMoved()
{
    sendmouseevents_detail::TheState().mouseMoved = true;
}

void SendMouseEvents::Reset()
{
    sendmouseevents_detail::State& s = sendmouseevents_detail::TheState();
    s = sendmouseevents_detail::State();
}

void SendMouseEvents::DoSendMouseEvents(int32_t skipTextureCameras)
{
    namespace d = sendmouseevents_detail;
    using d::MObj;
    static managed::InternalCall<void (*)(Vector3*)> mousePosition("QuarnEngine.Input::INTERNAL_get_mousePosition");
    static managed::InternalCall<int32_t (*)()> cameraCount("QuarnEngine.Camera::get_allCamerasCount");
    static managed::InternalCall<int32_t (*)(MObj*)> getAllCameras("QuarnEngine.Camera::GetAllCameras");
    static managed::InternalCall<MObj* (*)(MObj*)> targetTexture("QuarnEngine.Camera::get_targetTexture");
    static managed::InternalCall<void (*)(MObj*, Rect*)> pixelRect("QuarnEngine.Camera::INTERNAL_get_pixelRect");
    static managed::InternalCall<int32_t (*)(MObj*)> eventMask("QuarnEngine.Camera::get_eventMask");
    static managed::InternalCall<int32_t (*)(MObj*)> cullingMask("QuarnEngine.Camera::get_cullingMask");
    static managed::InternalCall<float (*)(MObj*)> farClip("QuarnEngine.Camera::get_farClipPlane");
    static managed::InternalCall<float (*)(MObj*)> nearClip("QuarnEngine.Camera::get_nearClipPlane");
    static managed::InternalCall<int32_t (*)(MObj*)> clearFlags("QuarnEngine.Camera::get_clearFlags");
    static managed::InternalCall<void (*)(MObj*, const Vector3*, Ray*)> screenPointToRay(
        "QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay");
    static managed::InternalCall<MObj* (*)(MObj*, const Ray*, float, int32_t)> raycast(
        "QuarnEngine.Camera::INTERNAL_CALL_RaycastTry");
    static managed::InternalCall<MObj* (*)(MObj*, const Ray*, float, int32_t)> raycast2D(
        "QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D");

    d::State& s = d::TheState();
    Vector3 position;
    mousePosition(&position);
    const int32_t count = cameraCount();
    if (!s.cameraBuffer || int64_t(s.cameraBuffer->GetLength()) != int64_t(count))
    {
        managed::Class* cameraClass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Camera");
        s.cameraBuffer = managed::Array::New(cameraClass != nullptr ? cameraClass : managed::Corlib().object,
                                             uint64_t(count < 0 ? 0 : count));
    }
    if (s.cameraBuffer)
        getAllCameras(s.cameraBuffer.Get());
    for (MouseHitInfo& hit : s.currentHits)
        hit = MouseHitInfo();

    if (!s.mouseMoved && s.cameraBuffer)
    {
        for (uint64_t i = 0; i < s.cameraBuffer->GetLength(); ++i)
        {
            MObj* camera = s.cameraBuffer->GetRef(int64_t(i));
            managed::Ref<QuarnEngine::Object> cameraObject = d::AsEngineObject(camera);
            if (!ObjectIdentity::IsAlive(cameraObject.Get()))
                continue;
            if (skipTextureCameras != 0 && ObjectIdentity::IsAlive(d::AsEngineObject(targetTexture(camera)).Get()))
                continue;
            Rect rect = {};
            pixelRect(camera, &rect);
            // Half-open: the right and top edges are outside.
            if (!(position.x >= rect.m_XMin && position.x < rect.m_XMin + rect.m_Width && position.y >= rect.m_YMin &&
                  position.y < rect.m_YMin + rect.m_Height))
                continue;
            bool hasLayer = false;
            managed::Ref<QuarnEngine::Object> element = d::GUILayerHit(camera, position, hasLayer);
            if (hasLayer)
                s.currentHits[0] = element ? MouseHitInfo{element, cameraObject} : MouseHitInfo();
            const int32_t events = eventMask(camera);
            if (events == 0)
                continue;
            Ray ray;
            screenPointToRay(camera, &position, &ray);
            const float dz = ray.m_Direction.z;
            const float distance = Mathf::Approximately(0.0f, dz)
                                       ? std::numeric_limits<float>::infinity()
                                       : std::fabs((farClip(camera) - nearClip(camera)) / dz);
            const int32_t flags = clearFlags(camera);
            const bool erases = flags == 1 || flags == 2;
            const int32_t mask = cullingMask(camera) & events;
            if (managed::Ref<QuarnEngine::Object> hit3D = d::AsEngineObject(raycast(camera, &ray, distance, mask)))
                s.currentHits[1] = MouseHitInfo{hit3D, cameraObject};
            else if (erases)
                s.currentHits[1] = MouseHitInfo();
            if (managed::Ref<QuarnEngine::Object> hit2D = d::AsEngineObject(raycast2D(camera, &ray, distance, mask)))
                s.currentHits[2] = MouseHitInfo{hit2D, cameraObject};
            else if (erases)
                s.currentHits[2] = MouseHitInfo();
        }
    }
    for (int32_t channel = 0; channel < 3; ++channel)
        SendEvents(channel, s.currentHits[channel]);
    s.mouseMoved = false;
}

void SendMouseEvents::SendEvents(int32_t channel, const MouseHitInfo& hit)
{
    static managed::InternalCall<bool (*)(int32_t)> buttonDown("QuarnEngine.Input::GetMouseButtonDown");
    static managed::InternalCall<bool (*)(int32_t)> buttonHeld("QuarnEngine.Input::GetMouseButton");
    sendmouseevents_detail::State& s = sendmouseevents_detail::TheState();
    const bool down = buttonDown(0);
    const bool held = buttonHeld(0);
    MouseHitInfo& pressed = s.downHits[channel];
    if (down)
    {
        if (hit.IsValid())
        {
            pressed = hit;
            pressed.SendMessage(kMouseDown);
        }
    }
    else if (!held)
    {
        if (pressed.IsValid())
        {
            if (MouseHitInfo::Compare(hit, pressed))
                pressed.SendMessage(kMouseUpAsButton);
            pressed.SendMessage(kMouseUp);
            pressed = MouseHitInfo();
        }
    }
    else if (pressed.IsValid())
        pressed.SendMessage(kMouseDrag);

    MouseHitInfo& last = s.lastHits[channel];
    if (MouseHitInfo::Compare(hit, last))
    {
        if (hit.IsValid())
            hit.SendMessage(kMouseOver);
    }
    else
    {
        if (last.IsValid())
            last.SendMessage(kMouseExit);
        if (hit.IsValid())
        {
            hit.SendMessage(kMouseEnter);
            hit.SendMessage(kMouseOver);
        }
    }
    last = hit;
}

managed::Class* RegisterSendMouseEventsClass()
{
    static managed::Class* klass = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        klass = managed::ClassBuilder<SendMouseEvents>(image, "QuarnEngine", "SendMouseEvents")
                    .Flags(managed::kClassAbstract | managed::kClassSealed)
                    .Method("DoSendMouseEvents", &SendMouseEvents::DoSendMouseEvents)
                    .Method("SetMouseMoved", &SendMouseEvents::SetMouseMoved)
                    .Get();
    });
    return klass;
}
} // namespace QuarnEngine
