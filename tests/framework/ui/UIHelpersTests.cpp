// The framework's UI helpers on the UI binding tests' world: descendants by path and by name,
// the transform setters, translated texts following the language while enabled, the field
// listing with base classes and the two invisible graphics.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/I18N.h"
#include "framework/ui/components/UIHelpers.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace uihelpers_tests
{
using VelmoraRuntime::TransformHelper;

std::string U8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string("<null>"); }
managed::Ref<managed::String> Str(const char* text) { return managed::String::NewUTF8(text); }

template <typename F>
std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return "";
}

class CountingText : public VelmoraRuntime::TranslatableBehaviour
{
    MANAGED_OBJECT(CountingText)
public:
    void ApplyTranslation() override { ++applied; }
    int applied = 0;
};

class FieldBase : public managed::Object
{
    MANAGED_OBJECT(FieldBase)
public:
    int32_t hidden = 0;
    int32_t shared = 0;
};
class FieldDerived : public FieldBase
{
    MANAGED_OBJECT(FieldDerived)
public:
    int32_t own = 0;
};

bool RegisterOnce()
{
    managed::Image* image = managed::GetOrCreateImage("UIHelpersTests.dll");
    managed::ClassBuilder<CountingText>(*image, "UIHelpersTests", "CountingText")
        .Parent(VelmoraRuntime::TranslatableBehaviour::StaticClass());
    managed::ClassBuilder<FieldBase>(*image, "UIHelpersTests", "FieldBase")
        .Field("hidden", &FieldBase::hidden, managed::Corlib().int32, managed::kFieldPrivate)
        .Field("shared", &FieldBase::shared, managed::Corlib().int32, managed::kFieldPublic);
    managed::ClassBuilder<FieldDerived>(*image, "UIHelpersTests", "FieldDerived")
        .Parent(managed::ClassOf<FieldBase>())
        .Field("own", &FieldDerived::own, managed::Corlib().int32, managed::kFieldPrivate);
    managed::OpenAssembly("UIHelpersTests.dll");
    CreateManagedScriptForClass(CountingText::StaticClass());
    CreateManagedScriptForClass(VelmoraRuntime::EmptyGraphic::StaticClass());
    CreateManagedScriptForClass(VelmoraRuntime::ColliderRaycastGraphic::StaticClass());
    return true;
}

class UIHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        static bool registered = RegisterOnce();
        (void)registered;
        VelmoraRuntime::I18N::ResetState();
    }
    void TearDown() override
    {
        w.reset();
        VelmoraRuntime::I18N::ResetState();
    }
    static QuarnEngine::Transform* T(GameObject* go) { return uicoretest::UIWorld::RectOf(go); }
    static std::string NameOf(const managed::Ref<QuarnEngine::Transform>& t)
    {
        return t ? U8(UICore::UIObjectCalls::GetName(t.Get()).Get()) : std::string("<none>");
    }
    std::unique_ptr<uibindtest::BindWorld> w;
};
} // namespace uihelpers_tests

using uihelpers_tests::UIHelpers;

TEST_F(UIHelpers, FindByPathFollowsTheFirstMatchingChildAtEachStep)
{
    GameObject* root = w->Object("Root");
    GameObject* a1 = w->Object("a", root);
    GameObject* a2 = w->Object("a", root);
    w->Object("b", a2); // under the second "a" only
    GameObject* c = w->Object("c", a1);
    w->Object("", c);
    struct Case
    {
        const char* path;
        const char* found;
    };
    for (const Case& k : {Case{"", "Root"}, Case{"a/b", "<none>"}, Case{"a/c", "c"}, Case{"a", "a"},
                          Case{"x", "<none>"}, Case{"a/c/", ""}, Case{"a//c", "<none>"}})
        EXPECT_EQ(k.found, NameOf(TransformHelper::FindByPath(T(root), uihelpers_tests::Str(k.path).Get()))) << k.path;
    EXPECT_EQ(T(a1), TransformHelper::FindByPath(T(root), uihelpers_tests::Str("a").Get()).Get());
    EXPECT_EQ("NullReferenceException", uihelpers_tests::Raised([&] { TransformHelper::FindByPath(T(root), nullptr); }));
    EXPECT_EQ("NullReferenceException", uihelpers_tests::Raised([&] { TransformHelper::FindByPath(nullptr, uihelpers_tests::Str("a").Get()); }));
}

TEST_F(UIHelpers, FindDeepSearchesPreOrderWithTheObjectItselfFirst)
{
    GameObject* root = w->Object("Root");
    GameObject* left = w->Object("Left", root);
    GameObject* deep = w->Object("Target", left); // pre-order comes before the shallower one
    GameObject* right = w->Object("Target", root);
    w->Object("Other", right);
    EXPECT_EQ(T(root), TransformHelper::FindDeep(T(root), uihelpers_tests::Str("Root").Get()).Get());
    EXPECT_EQ(T(deep), TransformHelper::FindDeep(T(root), uihelpers_tests::Str("Target").Get()).Get());
    // Several names: each node is tested against all of them before its children.
    EXPECT_EQ(T(left), TransformHelper::FindDeep(T(root), uihelpers_tests::Str("Target").Get(), uihelpers_tests::Str("Left").Get()).Get());
    EXPECT_EQ(T(right), TransformHelper::FindDeep(T(right), uihelpers_tests::Str("none").Get(), uihelpers_tests::Str("x").Get(), uihelpers_tests::Str("Target").Get()).Get());
    EXPECT_FALSE(TransformHelper::FindDeep(T(root), uihelpers_tests::Str("missing").Get()));
}

TEST_F(UIHelpers, TheSettersWriteWorldAndLocalValues)
{
    GameObject* parent = w->Object("Parent");
    GameObject* child = w->Object("Child", parent);
    TransformHelper::SetPosition(T(parent), 10, 0, 0);
    TransformHelper::SetLocalPosition(T(child), 1, 2, 3);
    TransformHelper::SetLocalScale(T(child), 2, 3, 4);
    const QuarnEngine::Vector3 world = T(child)->get_position();
    EXPECT_NEAR(11.0f, world.x, 1e-4f);
    EXPECT_NEAR(2.0f, world.y, 1e-4f);
    TransformHelper::SetPosition(T(child), 0, 0, 0);
    EXPECT_NEAR(0.0f, T(child)->get_position().x, 1e-4f);
    EXPECT_EQ("NullReferenceException", uihelpers_tests::Raised([] { TransformHelper::SetLocalScale(nullptr, 1, 1, 1); }));
}

TEST_F(UIHelpers, TranslatedTextsUseThePluralOnlyWithAPluralTextAndFollowTheLanguageWhileEnabled)
{
    GameObject* go = w->Object("Label");
    auto* label = w->Add<uihelpers_tests::CountingText>(go);
    label->text = uihelpers_tests::Str("apple");
    label->number = 5;
    // No catalogue: the text itself; an empty plural never uses the number.
    EXPECT_EQ("apple", uihelpers_tests::U8(label->Translate().Get()));
    label->pluralText = uihelpers_tests::Str("");
    EXPECT_EQ("apple", uihelpers_tests::U8(label->Translate().Get()));
    // With a plural text but no catalogue the plural lookup also answers the text.
    label->pluralText = uihelpers_tests::Str("apples");
    EXPECT_EQ("apple", uihelpers_tests::U8(label->Translate().Get()));
    label->SetNumber(1);
    EXPECT_EQ(1, label->GetNumber());

    EXPECT_TRUE(label->IsListening());
    label->Refresh();
    EXPECT_EQ(1, label->applied);
    VelmoraRuntime::I18N::SetLanguage(3);
    EXPECT_EQ(2, label->applied);
    go->Deactivate();
    EXPECT_FALSE(label->IsListening());
    VelmoraRuntime::I18N::SetLanguage(4);
    EXPECT_EQ(2, label->applied);
    go->Activate();
    VelmoraRuntime::I18N::SetLanguage(5);
    EXPECT_EQ(3, label->applied);
}

TEST_F(UIHelpers, GetAllFieldsAddsTheBaseClassesFieldsOnce)
{
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(managed::ClassOf<uihelpers_tests::FieldDerived>());
    const int32_t flags = managed::kBindingInstance | managed::kBindingPublic | managed::kBindingNonPublic;
    auto names = [](managed::Array* fields) {
        std::vector<std::string> out;
        for (uint64_t i = 0; fields && i < fields->GetLength(); ++i)
            out.push_back(uihelpers_tests::U8(static_cast<managed::FieldInfo*>(fields->GetRef(int64_t(i)))->get_Name().Get()));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"hidden", "own", "shared"}),
              names(VelmoraRuntime::ReflectionHelper::GetAllFields(type.Get(), flags).Get()));
    // Straight under the root object type: the type's own fields.
    managed::Ref<managed::TypeObject> base = managed::TypeObject::Of(managed::ClassOf<uihelpers_tests::FieldBase>());
    EXPECT_EQ((std::vector<std::string>{"hidden", "shared"}),
              names(VelmoraRuntime::ReflectionHelper::GetAllFields(base.Get(), flags).Get()));
}

TEST_F(UIHelpers, TheInvisibleGraphicsDrawNothingAndTheColliderOneNeedsItsCollider)
{
    GameObject* go = w->Object("Blocker", w->canvas);
    auto* empty = w->Add<VelmoraRuntime::EmptyGraphic>(go);
    managed::Ref<UICore::VertexHelper> vh = managed::New<UICore::VertexHelper>();
    vh->AddVertex(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Color32(), QuarnEngine::Vector2(0, 0));
    empty->OnPopulateMesh(vh.Get());
    EXPECT_EQ(0, vh->GetVertexCount());
    empty->SetRaycastTarget(false);
    EXPECT_TRUE(empty->GetRaycastTarget());
    EXPECT_FALSE(empty->GetMaterial());
    EXPECT_FALSE(empty->GetMainTexture());

    GameObject* other = w->Object("Shape", w->canvas);
    auto* shaped = w->Add<VelmoraRuntime::ColliderRaycastGraphic>(other);
    vh->AddVertex(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Color32(), QuarnEngine::Vector2(0, 0));
    shaped->OnPopulateMesh(vh.Get());
    EXPECT_EQ(0, vh->GetVertexCount());
    EXPECT_EQ("NullReferenceException", uihelpers_tests::Raised([&] {
                  shaped->IsRaycastAccepted(QuarnEngine::Vector2(10, 10), nullptr);
              }));
}
