#include <gtest/gtest.h>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AttributeHelperEngine.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace attributehelpertests
{
using managed::Ref;

// B derives directly from ManagedBehaviour; C from B; D from C.
class ScriptB : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ScriptB)
};
class ScriptC : public ScriptB
{
    MANAGED_OBJECT(ScriptC)
};
class ScriptD : public ScriptC
{
    MANAGED_OBJECT(ScriptD)
};
class Needed1 : public QuarnEngine::Object
{
    MANAGED_OBJECT(Needed1)
};
class Needed2 : public QuarnEngine::Object
{
    MANAGED_OBJECT(Needed2)
};

Ref<managed::Object> Needs(managed::Class* a, managed::Class* b = nullptr)
{
    Ref<managed::TypeObject> ta = managed::TypeObject::Of(a), tb = managed::TypeObject::Of(b);
    if (b == nullptr)
        return Ref<managed::Object>(managed::New<QuarnEngine::NeedsComponentAttribute>(ta.Get()).Get());
    return Ref<managed::Object>(managed::New<QuarnEngine::NeedsComponentAttribute>(ta.Get(), tb.Get()).Get());
}

class AttributeHelper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        static bool once = []
        {
            managed::Image& image = *managed::GetOrCreateImage("EventsTests.dll");
            managed::ClassBuilder<Needed1>(image, "EventsTests", "Needed1").Parent(QuarnEngine::RegisterObjectClass());
            managed::ClassBuilder<Needed2>(image, "EventsTests", "Needed2").Parent(QuarnEngine::RegisterObjectClass());
            managed::ClassBuilder<ScriptB>(image, "EventsTests", "ScriptB")
                .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
                .AttributeInstance(Needs(Needed1::StaticClass()))
                .AttributeInstance(Ref<managed::Object>(managed::New<QuarnEngine::SingleInstanceAttribute>().Get()))
                .AttributeInstance(Ref<managed::Object>(managed::New<QuarnEngine::DefaultExecutionOrder>(-100).Get()));
            managed::ClassBuilder<ScriptC>(image, "EventsTests", "ScriptC")
                .Parent(ScriptB::StaticClass())
                .AttributeInstance(Needs(Needed2::StaticClass(), Needed1::StaticClass()))
                .AttributeInstance(Ref<managed::Object>(managed::New<QuarnEngine::SingleInstanceAttribute>().Get()))
                .AttributeInstance(Ref<managed::Object>(managed::New<QuarnEngine::RunsInEditorAttribute>().Get()));
            managed::ClassBuilder<ScriptD>(image, "EventsTests", "ScriptD").Parent(ScriptC::StaticClass());
            return true;
        }();
        (void)once;
    }
    // Calls a cached entry point with the class's type object, as the native engine does.
    static ScriptingObjectPtr Ask(ScriptingMethodPtr method, managed::Class* klass, ScriptingExceptionPtr* exception)
    {
        ScriptingInvocation call(method);
        call.AddObject(klass != nullptr ? ScriptingClassGetTypeObject(klass) : nullptr);
        *exception = nullptr;
        return call.Invoke(exception, false);
    }
    static std::vector<managed::Class*> Types(ScriptingObjectPtr result)
    {
        std::vector<managed::Class*> out;
        auto* array = static_cast<managed::Array*>(result);
        for (uint64_t i = 0; array != nullptr && i < array->GetLength(); ++i)
        {
            auto* t = static_cast<managed::TypeObject*>(array->GetRef(int64_t(i)));
            out.push_back(t != nullptr ? t->GetTypeClass() : nullptr);
        }
        return out;
    }
};

TEST_F(AttributeHelper, RequiredComponentsAreThreeSlotsForADirectScriptAndDenseOtherwise)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    ScriptingExceptionPtr e;
    EXPECT_EQ(Types(Ask(core.AttributeHelperEngine_GetRequiredComponents, ScriptB::StaticClass(), &e)),
              (std::vector<managed::Class*>{Needed1::StaticClass(), nullptr, nullptr}));
    EXPECT_EQ(Types(Ask(core.AttributeHelperEngine_GetRequiredComponents, ScriptC::StaticClass(), &e)),
              (std::vector<managed::Class*>{Needed2::StaticClass(), Needed1::StaticClass(), Needed1::StaticClass()}));
    EXPECT_EQ(Types(Ask(core.AttributeHelperEngine_GetRequiredComponents, ScriptD::StaticClass(), &e)),
              (std::vector<managed::Class*>{Needed2::StaticClass(), Needed1::StaticClass(), Needed1::StaticClass()}));
    EXPECT_EQ(Ask(core.AttributeHelperEngine_GetRequiredComponents, Needed1::StaticClass(), &e), nullptr);
    EXPECT_EQ(Ask(core.AttributeHelperEngine_GetRequiredComponents, nullptr, &e), nullptr);
    EXPECT_EQ(e, nullptr);
}

TEST_F(AttributeHelper, SingleInstanceEditorAndOrderQueriesFollowTheChain)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    ScriptingExceptionPtr e;
    auto* parent = static_cast<managed::TypeObject*>(
        Ask(core.AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion, ScriptD::StaticClass(), &e));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetTypeClass(), ScriptB::StaticClass()); // the base-most one
    EXPECT_EQ(Ask(core.AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion, nullptr, &e), nullptr);

    auto boolOf = [](ScriptingObjectPtr boxed) { return *static_cast<bool*>(ScriptingObjectUnbox(boxed)); };
    EXPECT_TRUE(boolOf(Ask(core.AttributeHelperEngine_CheckIsEditorScript, ScriptD::StaticClass(), &e)));
    EXPECT_FALSE(boolOf(Ask(core.AttributeHelperEngine_CheckIsEditorScript, ScriptB::StaticClass(), &e)));
    EXPECT_FALSE(boolOf(Ask(core.AttributeHelperEngine_CheckIsEditorScript, nullptr, &e)));

    auto intOf = [](ScriptingObjectPtr boxed) { return *static_cast<int32_t*>(ScriptingObjectUnbox(boxed)); };
    EXPECT_EQ(intOf(Ask(core.AttributeHelperEngine_GetDefaultExecutionOrderFor, ScriptD::StaticClass(), &e)), -100);
    EXPECT_EQ(intOf(Ask(core.AttributeHelperEngine_GetDefaultExecutionOrderFor, Needed1::StaticClass(), &e)), 0);
    Ask(core.AttributeHelperEngine_GetDefaultExecutionOrderFor, nullptr, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(static_cast<managed::Object*>(e)->GetClass()->name, "NullReferenceException");
}
} // namespace attributehelpertests
