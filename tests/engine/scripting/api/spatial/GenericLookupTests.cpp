#include <gtest/gtest.h>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/List.h"
#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"

namespace genericlookuptests
{
using QuarnEngine::ComponentLookups;
using QuarnEngine::GameObjectLookups;
using QuarnEngine::ObjectLookups;

class GenericLookupTest : public spatialtest::SpatialTest
{
};

TEST_F(GenericLookupTest, FastPathFindsOrAnswersNull)
{
    ::Transform* t = MakeTransform("plain");
    QuarnEngine::Transform* w = Wrap(t);
    EXPECT_EQ(ComponentLookups::GetComponent<QuarnEngine::Transform>(w).Get(), w);
    EXPECT_FALSE(ComponentLookups::GetComponent<QuarnEngine::RectTransform>(w));
    QuarnEngine::GameObject* go = WrapGO(t->GetGameObjectPtr());
    EXPECT_EQ(GameObjectLookups::GetComponent<QuarnEngine::Transform>(go).Get(), w);
    EXPECT_FALSE(GameObjectLookups::GetComponent<QuarnEngine::Camera>(go));
    EXPECT_EQ(spatialtest::RaisedClass([] { ComponentLookups::GetComponent<QuarnEngine::Transform>(nullptr); }),
              "NullReferenceException");
    EXPECT_EQ(spatialtest::RaisedClass([] { GameObjectLookups::GetComponent<QuarnEngine::Transform>(nullptr); }),
              "NullReferenceException");
}

TEST_F(GenericLookupTest, TestedCastNamesBothClasses)
{
    ::Transform* t = MakeTransform("owner");
    ::GameObject* goNative = t->GetGameObjectPtr();
    QuarnEngine::GameObject* go = WrapGO(goNative);
    // The native side answers a transform where a camera was asked for.
    spatialtest::GetFakes().components[{goNative, QuarnEngine::Camera::StaticClass()}] = Wrap(t);
    std::string message;
    EXPECT_EQ(spatialtest::RaisedClass([&] { ComponentLookups::GetComponentInParent<QuarnEngine::Camera>(Wrap(t)); },
                                       &message),
              "InvalidCastException");
    EXPECT_EQ(message, "Unable to cast object of type 'QuarnEngine.Transform' to type 'QuarnEngine.Camera'.");
    EXPECT_EQ(spatialtest::RaisedClass([&] { GameObjectLookups::AddComponent<QuarnEngine::Camera>(go); }),
              "InvalidCastException");
    // A derived result passes the test; a null one stays null.
    spatialtest::GetFakes().components[{goNative, QuarnEngine::Component::StaticClass()}] = Wrap(t);
    EXPECT_EQ(GameObjectLookups::AddComponent<QuarnEngine::Component>(go).Get(), Wrap(t));
    EXPECT_FALSE(GameObjectLookups::AddComponent<QuarnEngine::Collider>(go));
}

TEST_F(GenericLookupTest, ChildrenAndCollectionCallsPassTheirArgumentsInOrder)
{
    ::Transform* root = MakeTransform("root");
    UI::RectTransform* a = MakeRect("a", root);
    UI::RectTransform* b = MakeRect("b", a);
    QuarnEngine::Transform* rootW = Wrap(root);
    QuarnEngine::GameObject* rootGO = WrapGO(root->GetGameObjectPtr());

    EXPECT_EQ(ComponentLookups::GetComponentInChildren<QuarnEngine::RectTransform>(rootW).Get(), WrapRect(a));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentInChildren 0");

    managed::Ref<managed::Array> all = GameObjectLookups::GetComponentsInChildren<QuarnEngine::RectTransform>(rootGO);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetElementClass(), QuarnEngine::RectTransform::StaticClass());
    ASSERT_EQ(all->GetLength(), 2u);
    EXPECT_EQ(all->GetRef(1), WrapRect(b));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 1100 array");

    b->GetGameObjectPtr()->Deactivate();
    EXPECT_EQ(ComponentLookups::GetComponentsInChildren<QuarnEngine::RectTransform>(rootW)->GetLength(), 1u);
    EXPECT_EQ(ComponentLookups::GetComponentsInChildren<QuarnEngine::RectTransform>(rootW, true)->GetLength(), 2u);
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 1110 array");

    managed::Ref<managed::Array> parents = ComponentLookups::GetComponentsInParent<QuarnEngine::Transform>(WrapRect(a));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 1101 array");
    ASSERT_EQ(parents->GetLength(), 2u);
    EXPECT_EQ(parents->GetRef(1), rootW);

    managed::Ref<managed::Array> own = GameObjectLookups::GetComponents<QuarnEngine::Transform>(rootGO);
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 1010 array");
    EXPECT_EQ(own->GetLength(), 1u);

    managed::Ref<managed::Object> list = managed::New<managed::List<managed::Object*>>();
    GameObjectLookups::GetComponents<QuarnEngine::Transform>(rootGO, list.Get());
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 0010 list");
    EXPECT_EQ(spatialtest::GetFakes().lastListArgument, list.Get());
    GameObjectLookups::GetComponentsInParent<QuarnEngine::Transform>(rootGO, true, list.Get());
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsInternal 1111 list");
    ComponentLookups::GetComponents<QuarnEngine::Transform>(rootW, list.Get());
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetComponentsForListInternal");
    EXPECT_EQ(spatialtest::GetFakes().lastListArgument, list.Get());
}

TEST_F(GenericLookupTest, TypedInstantiationFindsResourcesAndScriptableObjects)
{
    ::Transform* t = MakeTransform("source");
    QuarnEngine::Transform* w = Wrap(t);
    std::string message;
    EXPECT_EQ(spatialtest::RaisedClass([] { ObjectLookups::Instantiate<QuarnEngine::Transform>(nullptr); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, QuarnEngine::kInstantiateNullMessage);
    spatialtest::GetFakes().clone = w;
    EXPECT_EQ(ObjectLookups::Instantiate(w).Get(), w);
    EXPECT_EQ(ObjectLookups::InstantiateUnder(w, static_cast<QuarnEngine::Object*>(w)).Get(), w);
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "CloneSingleWithParent 0");
    ObjectLookups::InstantiateAt(w, QuarnEngine::Vector3(1, 2, 3), QuarnEngine::Quaternion(0, 0, 0, 1));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "InstantiateSingle");
    ObjectLookups::InstantiateAt(w, QuarnEngine::Vector3(1, 2, 3), QuarnEngine::Quaternion(0, 0, 0, 1),
                                 static_cast<QuarnEngine::Object*>(w));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "InstantiateSingleWithParent");
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = t;
    EXPECT_EQ(spatialtest::RaisedClass([&] { ObjectLookups::Instantiate(camera.Get()); }), "InvalidCastException");

    EXPECT_FALSE(ObjectLookups::FindObjectOfType<QuarnEngine::Transform>());
    managed::Ref<managed::Array> found = managed::Array::New(QuarnEngine::Object::StaticClass(), 2);
    found->SetRef(0, w);
    found->SetRef(1, WrapGO(t->GetGameObjectPtr()));
    spatialtest::GetFakes().foundObjects = managed::KeepLocal(found);
    EXPECT_EQ(ObjectLookups::FindObjectOfType<QuarnEngine::Transform>().Get(), w);
    EXPECT_EQ(spatialtest::RaisedClass([] { ObjectLookups::FindObjectsOfType<QuarnEngine::Transform>(); }),
              "InvalidCastException");
    found->SetRef(1, w);
    managed::Ref<managed::Array> typed = ObjectLookups::FindObjectsOfType<QuarnEngine::Transform>();
    EXPECT_EQ(typed->GetElementClass(), QuarnEngine::Transform::StaticClass());
    EXPECT_EQ(typed->GetLength(), 2u);

    managed::Ref<managed::String> path = managed::String::NewUTF8("Arial.ttf");
    spatialtest::GetFakes().builtinResource = w;
    EXPECT_EQ(QuarnEngine::ResourcesLookups::GetBuiltinResource<QuarnEngine::Transform>(path.Get()).Get(), w);
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "GetBuiltinResource Arial.ttf");
    EXPECT_EQ(spatialtest::RaisedClass(
                  [&] { QuarnEngine::ResourcesLookups::GetBuiltinResource<QuarnEngine::Mesh>(path.Get()); }),
              "InvalidCastException");
    managed::Ref<QuarnEngine::ScriptableObject> asset = managed::New<QuarnEngine::ScriptableObject>();
    spatialtest::GetFakes().scriptableInstance = asset.Get();
    EXPECT_EQ(QuarnEngine::ScriptableObjectLookups::CreateInstance<QuarnEngine::ScriptableObject>().Get(), asset.Get());
}
} // namespace genericlookuptests
