#pragma once
// The world of the spatial scripting API tests: the object model with real game objects,
// transforms and rect transforms, the managed runtime with the foundation and API classes,
// and the native side of every internal call these classes use. The object-model calls act
// on the real native objects; the calls of modules not built yet are recorded fakes.
#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class Transform;
class RectTransform;
class GameObject;
} // namespace QuarnEngine

namespace spatialtest
{
void EnsureStarted();

// What the fakes saw and answer.
struct Fakes
{
    std::vector<std::string> calls;
    std::vector<std::string> log; // Debug log entries: "<type>:<text>"
    bool queriesHitTriggers = false;
    int32_t gyroIndex = 0;
    int gyroAsked = 0;
    QuarnEngine::Vector4 lightmapScaleOffset{1, 1, 0, 0};
    QuarnEngine::Vector2 texCoords[2] = {{0, 0}, {0, 0}};
    // Fast-path answers for classes without a native implementation: (native, class) -> wrapper.
    std::map<std::pair<const void*, const managed::Class*>, managed::Object*> components;
    std::map<const void*, managed::Object*> attachedRigidbody;
    std::map<int32_t, managed::Object*> meshes;
    // The camera fakes: a ray straight down the screen point's z from -10, screen = world * 2.
    std::vector<QuarnEngine::RenderTextureDescriptor> appliedDescriptors;
    QuarnEngine::RenderTextureDescriptor nativeDescriptor{};
    int createdRenderTextures = 0;
    QuarnEngine::RenderTextureDescriptor temporaryRequest{};
    managed::Object* lastListArgument = nullptr;
    managed::Object* builtinResource = nullptr;
    managed::Object* scriptableInstance = nullptr;
    managed::Array* foundObjects = nullptr;
    managed::Object* clone = nullptr;
    int32_t rotationReads = 0;
};
Fakes& GetFakes();
void ResetFakes();

// A world of real native objects, destroyed after each test.
class SpatialTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A root or child game object with a Transform (or RectTransform when rect is set).
    ::Transform* MakeTransform(const char* name, ::Transform* parent = nullptr);
    UI::RectTransform* MakeRect(const char* name, ::Transform* parent = nullptr);
    static QuarnEngine::Transform* Wrap(::Transform* t);
    static QuarnEngine::RectTransform* WrapRect(UI::RectTransform* t);
    static QuarnEngine::GameObject* WrapGO(::GameObject* go);

private:
    std::vector<int32_t> m_Roots;
};

inline void ExpectVec3Near(const QuarnEngine::Vector3& a, const QuarnEngine::Vector3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
inline void ExpectVec2Near(const QuarnEngine::Vector2& a, const QuarnEngine::Vector2& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}
std::string Utf8(const managed::String* s);
// The class name of the managed exception a call raised ("" when none), with its message.
template <typename F> std::string RaisedClass(F&& f, std::string* message = nullptr, std::string* paramName = nullptr)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        if (message != nullptr)
            *message = t.exception->m_Message ? Utf8(t.exception->m_Message.Get()) : "";
        if (paramName != nullptr)
            *paramName = t.exception->m_ParamName ? Utf8(t.exception->m_ParamName.Get()) : "";
        return t.exception->GetClass()->name;
    }
    return "";
}
} // namespace spatialtest
