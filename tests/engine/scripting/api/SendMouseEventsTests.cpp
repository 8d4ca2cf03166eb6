// The mouse messages: cameras, their pixel rectangles, ray casts, the pointer and the buttons
// answered by fakes under the engine's internal-call names; SendMessage records what each
// object receives.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/SendMouseEvents.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace sendmouseeventstests
{
typedef managed::Object MObj;
using QuarnEngine::Ray;
using QuarnEngine::Rect;
using QuarnEngine::Vector3;

struct FakeCamera
{
    managed::Ref<QuarnEngine::Object> wrapper;
    Rect rect{0, 0, 100, 100};
    int32_t eventMask = -1;
    int32_t cullingMask = -1;
    int32_t clearFlags = 1;
    float nearClip = 0.5f;
    float farClip = 100.5f;
    Vector3 direction{0, 0, 1};
    QuarnEngine::Object* hit3D = nullptr;
    QuarnEngine::Object* hit2D = nullptr;
    bool rendersToTexture = false;
};

struct World
{
    Vector3 pointer{10, 10, 0};
    bool down = false;
    bool held = false;
    std::vector<FakeCamera> cameras;
    std::map<const MObj*, std::string> names;
    std::vector<std::string> messages;
    std::vector<float> distances;
    std::vector<int32_t> masks;
    managed::Ref<QuarnEngine::Object> texture;
};
World& TheWorld()
{
    static World* world = new World();
    return *world;
}
FakeCamera* Find(MObj* camera)
{
    for (FakeCamera& c : TheWorld().cameras)
        if (c.wrapper.Get() == camera)
            return &c;
    return nullptr;
}

// Engine objects whose native side is a live marker until Kill.
char g_Native[4];
managed::Ref<QuarnEngine::Object> Live(const std::string& name)
{
    managed::Ref<QuarnEngine::Object> o = managed::New<QuarnEngine::Object>();
    o->m_CachedPtr = g_Native;
    TheWorld().names[o.Get()] = name;
    return o;
}
void Kill(QuarnEngine::Object* o)
{
    o->m_CachedPtr = nullptr;
}

void MousePosition(Vector3* out) { *out = TheWorld().pointer; }
bool ButtonDown(int32_t) { return TheWorld().down; }
bool ButtonHeld(int32_t) { return TheWorld().held; }
int32_t CameraCount() { return int32_t(TheWorld().cameras.size()); }
int32_t GetAllCameras(MObj* array)
{
    auto* a = static_cast<managed::Array*>(array);
    for (size_t i = 0; i < TheWorld().cameras.size() && i < a->GetLength(); ++i)
        a->SetRef(int64_t(i), TheWorld().cameras[i].wrapper.Get());
    return int32_t(TheWorld().cameras.size());
}
MObj* TargetTexture(MObj* camera) { return Find(camera)->rendersToTexture ? TheWorld().texture.Get() : nullptr; }
void PixelRect(MObj* camera, Rect* out) { *out = Find(camera)->rect; }
int32_t EventMask(MObj* camera) { return Find(camera)->eventMask; }
int32_t CullingMask(MObj* camera) { return Find(camera)->cullingMask; }
float FarClip(MObj* camera) { return Find(camera)->farClip; }
float NearClip(MObj* camera) { return Find(camera)->nearClip; }
int32_t ClearFlags(MObj* camera) { return Find(camera)->clearFlags; }
void ScreenPointToRay(MObj* camera, const Vector3* p, Ray* out)
{
    out->m_Origin = *p;
    out->m_Direction = Find(camera)->direction;
}
MObj* Raycast(MObj* camera, const Ray*, float distance, int32_t mask)
{
    TheWorld().distances.push_back(distance);
    TheWorld().masks.push_back(mask);
    return Find(camera)->hit3D;
}
MObj* Raycast2D(MObj* camera, const Ray*, float, int32_t) { return Find(camera)->hit2D; }
void SendMessage(MObj* target, managed::String* message, MObj*, int32_t options)
{
    EXPECT_EQ(options, 1);
    TheWorld().messages.push_back(TheWorld().names[target] + "." + apitest::Utf8(message));
}

class SendMouseEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool once = [] {
            using managed::RegisterTypedInternalCall;
            RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_mousePosition", &MousePosition);
            RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButtonDown", &ButtonDown);
            RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButton", &ButtonHeld);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_allCamerasCount", &CameraCount);
            RegisterTypedInternalCall("QuarnEngine.Camera::GetAllCameras", &GetAllCameras);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_targetTexture", &TargetTexture);
            RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_get_pixelRect", &PixelRect);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_eventMask", &EventMask);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_cullingMask", &CullingMask);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_farClipPlane", &FarClip);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_nearClipPlane", &NearClip);
            RegisterTypedInternalCall("QuarnEngine.Camera::get_clearFlags", &ClearFlags);
            RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay", &ScreenPointToRay);
            RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry", &Raycast);
            RegisterTypedInternalCall("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D", &Raycast2D);
            RegisterTypedInternalCall("QuarnEngine.GameObject::SendMessage", &SendMessage);
            return true;
        }();
        (void)once;
        TheWorld() = World();
        TheWorld().texture = Live("texture");
        QuarnEngine::SendMouseEvents::Reset();
    }
    void TearDown() override
    {
        QuarnEngine::SendMouseEvents::Reset();
        TheWorld() = World();
    }
    FakeCamera& AddCamera(const std::string& name)
    {
        FakeCamera c;
        c.wrapper = Live(name);
        TheWorld().cameras.push_back(c);
        return TheWorld().cameras.back();
    }
    // One frame: the messages sent in it.
    std::vector<std::string> Frame(int32_t skipTextureCameras = 1)
    {
        TheWorld().messages.clear();
        QuarnEngine::SendMouseEvents::DoSendMouseEvents(skipTextureCameras);
        return TheWorld().messages;
    }
    typedef std::vector<std::string> Messages;
};

TEST_F(SendMouseEventsTest, EnterOverAndExitFollowTheObjectUnderThePointer)
{
    managed::Ref<QuarnEngine::Object> cube = Live("cube");
    AddCamera("main").hit3D = cube.Get();
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseEnter", "cube.OnMouseOver"}));
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseOver"}));
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseOver"}));
    TheWorld().cameras[0].hit3D = nullptr;
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseExit"}));
    EXPECT_EQ(Frame(), Messages{});
    // No cameras at all: nothing under the pointer, nothing sent.
    TheWorld().cameras.clear();
    EXPECT_EQ(Frame(), Messages{});
}

TEST_F(SendMouseEventsTest, PressDragAndReleaseGoToThePressedObject)
{
    managed::Ref<QuarnEngine::Object> cube = Live("cube");
    managed::Ref<QuarnEngine::Object> ball = Live("ball");
    FakeCamera& camera = AddCamera("main");
    camera.hit3D = cube.Get();
    Frame();
    TheWorld().down = TheWorld().held = true;
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseDown", "cube.OnMouseOver"}));
    TheWorld().down = false;
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseDrag", "cube.OnMouseOver"}));
    // Still held over another object: the drag stays with the pressed one.
    TheWorld().cameras[0].hit3D = ball.Get();
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseDrag", "cube.OnMouseExit", "ball.OnMouseEnter", "ball.OnMouseOver"}));
    // Released over the other object: only the pressed object's up.
    TheWorld().held = false;
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseUp", "ball.OnMouseOver"}));
    // Pressed and released over the same object: up as a button first.
    TheWorld().down = TheWorld().held = true;
    Frame();
    TheWorld().down = TheWorld().held = false;
    EXPECT_EQ(Frame(), (Messages{"ball.OnMouseUpAsButton", "ball.OnMouseUp", "ball.OnMouseOver"}));
    // A destroyed object counts as absent: it gets its exit no more.
    Kill(ball.Get());
    EXPECT_EQ(Frame(), Messages{});
}

TEST_F(SendMouseEventsTest, CamerasAreAskedByRectangleMaskAndDistance)
{
    managed::Ref<QuarnEngine::Object> cube = Live("cube");
    FakeCamera& camera = AddCamera("main");
    camera.hit3D = cube.Get();
    camera.cullingMask = 0x0F;
    camera.eventMask = 0x3C;
    struct Case
    {
        float x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {99.9f, 99.9f, true}, {100, 50, false}, {50, 100, false}, {-0.01f, 50, false}};
    for (const Case& c : cases)
    {
        QuarnEngine::SendMouseEvents::Reset();
        TheWorld().pointer = Vector3{c.x, c.y, 0};
        TheWorld().distances.clear();
        const Messages sent = Frame();
        EXPECT_EQ(!sent.empty(), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(TheWorld().distances.size(), c.inside ? 1u : 0u) << c.x << "," << c.y;
    }
    // The mask is culling AND event; the distance the clip range over the ray's depth step.
    ASSERT_FALSE(TheWorld().masks.empty());
    EXPECT_EQ(TheWorld().masks.back(), 0x0C);
    TheWorld().pointer = Vector3{10, 10, 0};
    TheWorld().cameras[0].direction = Vector3{0, 0.6f, 0.8f};
    TheWorld().distances.clear();
    Frame();
    ASSERT_EQ(TheWorld().distances.size(), 1u);
    EXPECT_FLOAT_EQ(TheWorld().distances[0], 100.0f / 0.8f);
    // A ray flat on the screen (dz approximately 0 by Mathf) is cast without end.
    TheWorld().cameras[0].direction = Vector3{1, 0, 0};
    TheWorld().distances.clear();
    Frame();
    ASSERT_EQ(TheWorld().distances.size(), 1u);
    EXPECT_TRUE(std::isinf(TheWorld().distances[0]));
    // Event mask 0: no physics cast at all.
    TheWorld().cameras[0].eventMask = 0;
    TheWorld().distances.clear();
    Frame();
    EXPECT_TRUE(TheWorld().distances.empty());
    // A camera rendering into a texture is left out when asked to.
    TheWorld().cameras[0].eventMask = -1;
    TheWorld().cameras[0].rendersToTexture = true;
    TheWorld().distances.clear();
    Frame(1);
    EXPECT_TRUE(TheWorld().distances.empty());
    Frame(0);
    EXPECT_EQ(TheWorld().distances.size(), 1u);
}

TEST_F(SendMouseEventsTest, ALaterCameraWinsAndItsClearFlagsDecideWhetherAMissErases)
{
    managed::Ref<QuarnEngine::Object> cube = Live("cube");
    managed::Ref<QuarnEngine::Object> ball = Live("ball");
    managed::Ref<QuarnEngine::Object> coin = Live("coin");
    FakeCamera& first = AddCamera("first");
    first.hit3D = cube.Get();
    first.hit2D = coin.Get();
    FakeCamera& second = AddCamera("second");
    second.hit3D = ball.Get();
    TheWorld().cameras[1].clearFlags = 3;
    // The later camera's 3D hit wins; its 2D miss with clear flags 3 keeps the earlier coin.
    EXPECT_EQ(Frame(), (Messages{"ball.OnMouseEnter", "ball.OnMouseOver", "coin.OnMouseEnter", "coin.OnMouseOver"}));
    // With clear flags 2 its misses erase the earlier hits.
    TheWorld().cameras[1].clearFlags = 2;
    TheWorld().cameras[1].hit3D = nullptr;
    EXPECT_EQ(Frame(), (Messages{"ball.OnMouseExit", "coin.OnMouseExit"}));
    TheWorld().cameras[1].clearFlags = 4;
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseEnter", "cube.OnMouseOver", "coin.OnMouseEnter", "coin.OnMouseOver"}));
}

TEST_F(SendMouseEventsTest, SetMouseMovedEmptiesOneFrameOnly)
{
    managed::Ref<QuarnEngine::Object> cube = Live("cube");
    AddCamera("main").hit3D = cube.Get();
    Frame();
    TheWorld().down = TheWorld().held = true;
    Frame();
    TheWorld().down = TheWorld().held = false;
    QuarnEngine::SendMouseEvents::SetMouseMoved();
    // No hits this frame: the pressed object is released without counting as a button.
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseUp", "cube.OnMouseExit"}));
    EXPECT_EQ(Frame(), (Messages{"cube.OnMouseEnter", "cube.OnMouseOver"}));
}
} // namespace sendmouseeventstests
