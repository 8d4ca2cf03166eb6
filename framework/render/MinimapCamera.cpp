#include "framework/render/MinimapCamera.h"

#include <cmath>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Transform.h"
#include "framework/render/RenderCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace minimapcamera_detail
{
typedef managed::Object MObj;

VelmoraRuntime::MinimapCamera*& Registered()
{
    static VelmoraRuntime::MinimapCamera* instance = nullptr;
    return instance;
}

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    managed::Ref<managed::String> message = managed::String::NewUTF8(what);
    QuarnEngine::Debug::LogAssertion(message.Get());
}

// The Euler rotation (0, degrees, 0) applied to (x, z): forward +z turns towards +x.
void RotateAboutUp(float degrees, float& x, float& z)
{
    const double a = double(degrees) * 3.14159265358979323846 / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float rx = x * c + z * s;
    const float rz = -x * s + z * c;
    x = rx;
    z = rz;
}
} // namespace minimapcamera_detail

namespace VelmoraRuntime
{
MinimapCamera* MinimapCamera::GetInstance()
{
    return minimapcamera_detail::Registered();
}

void MinimapCamera::Awake()
{
    namespace d = minimapcamera_detail;
    d::Check(d::Registered() == nullptr, "Assertion failed: a minimap camera is already registered");
    d::Registered() = this;

    Camera = RenderCalls::CameraBeside(this);
    d::Check(Camera.Get() != nullptr, "Assertion failed: the minimap camera has no camera");
    // A width of 0 or less (scripts set it) would divide by zero: the map is then square.
    Aspect = Width > 0 ? float(Height) / float(Width) : 1.0f;
    QuarnEngine::Vector3 position(0, 0, 0);
    if (Camera)
    {
        typedef d::MObj MObj;
        static managed::InternalCall<bool (*)(MObj*)> ortho("QuarnEngine.Camera::get_orthographic");
        static managed::InternalCall<float (*)(MObj*)> size("QuarnEngine.Camera::get_orthographicSize");
        static managed::InternalCall<void (*)(MObj*, bool)> enable("QuarnEngine.Behaviour::set_enabled");
        d::Check(ortho(Camera.Get()), "Assertion failed: the minimap camera is not orthographic");
        enable(Camera.Get(), false);
        HalfSize = size(Camera.Get());
        position = QuarnEngine::ComponentAccess::GetTransform(Camera.Get())->get_position();
    }
    OriginX = position.x - HalfSize;
    OriginZ = position.z - HalfSize;
    if (EngineCalls::IsPlaying() && Heading == 0)
        Heading = QuarnEngine::ComponentAccess::GetTransform(this)->get_rotation().get_eulerAngles().y;
}

void MinimapCamera::OnDestroy()
{
    // A second camera (refused at its awake) must not unregister the live one.
    if (minimapcamera_detail::Registered() == this)
        minimapcamera_detail::Registered() = nullptr;
}

QuarnEngine::Vector2 MinimapCamera::WorldToMap(const QuarnEngine::Vector3& world) const
{
    // Without a camera there is no frame: everything maps to the centre.
    if (!(HalfSize > 0.0f))
        return QuarnEngine::Vector2(0, 0);
    float u = (world.x - OriginX) / (2 * HalfSize) - 0.5f;
    float w = (world.z - OriginZ) / (2 * HalfSize) - 0.5f;
    minimapcamera_detail::RotateAboutUp(-Heading, u, w);
    return QuarnEngine::Vector2(u * Aspect, w);
}

QuarnEngine::Vector3 MinimapCamera::MapToWorld(const QuarnEngine::Vector2& map) const
{
    float u = Aspect != 0.0f ? map.x / Aspect : 0.0f, w = map.y;
    minimapcamera_detail::RotateAboutUp(Heading, u, w);
    return QuarnEngine::Vector3((u + 0.5f) * 2 * HalfSize + OriginX, 0, (w + 0.5f) * 2 * HalfSize + OriginZ);
}

managed::Class* RegisterMinimapCameraClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<MinimapCamera>(*image, "VelmoraRuntime", "MinimapCamera")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("MapTexture", &MinimapCamera::MapTexture, QuarnEngine::RegisterObjectClass(), managed::kFieldPublic)
            .Field("Width", &MinimapCamera::Width, managed::Corlib().int32, managed::kFieldPublic)
            .Field("Height", &MinimapCamera::Height, managed::Corlib().int32, managed::kFieldPublic)
            .Method("Awake", &MinimapCamera::Awake)
            .Method("OnDestroy", &MinimapCamera::OnDestroy)
            .Method("WorldToMap", &MinimapCamera::WorldToMap)
            .Method("MapToWorld", &MinimapCamera::MapToWorld)
            .Method("get_MapTexture", &MinimapCamera::GetMapTexture)
            .Method("set_MapTexture", &MinimapCamera::SetMapTexture)
            .Method("get_Width", &MinimapCamera::GetWidth)
            .Method("get_Height", &MinimapCamera::GetHeight)
            .Method("get_Instance", &MinimapCamera::GetInstance)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
