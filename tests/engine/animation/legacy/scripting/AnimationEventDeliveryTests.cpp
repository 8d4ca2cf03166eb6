#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/animation/legacy/scripting/AnimationClipBindings.h"
#include "engine/animation/AnimationClip.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace AnimationEventDeliveryTests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

enum class HitKind : int32_t
{
    Light = 0,
    Heavy = 1,
};

// A script with one method per parameter kind an event handler may take.
class EventTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(EventTarget)
public:
    static inline int32_t restrictionSeen = -1;
    void NoArg()
    {
        restrictionSeen = int32_t(GetObjectRestrictionFlags());
        Calls().push_back("NoArg");
    }
    void WithFloat(float f) { Calls().push_back("WithFloat:" + std::to_string(f)); }
    void WithInt(int32_t i) { Calls().push_back("WithInt:" + std::to_string(i)); }
    void WithString(managed::String* s) { Calls().push_back("WithString:" + std::string(ScriptingStringToUTF8(s).c_str())); }
    void WithEnum(HitKind k) { Calls().push_back("WithEnum:" + std::to_string(int32_t(k))); }
    void Raise()
    {
        Calls().push_back("Raise");
        managed::RaiseException("System", "InvalidOperationException", "event failed");
    }
    void WithTwo(int32_t, int32_t) { Calls().push_back("WithTwo"); }
    void WithDouble(double) { Calls().push_back("WithDouble"); }
    void WithObject(QuarnEngine::Object* o) { Calls().push_back(std::string("WithObject:") + (o ? "set" : "null")); }
    void WithEvent(QuarnEngine::AnimationEvent* e)
    {
        Calls().push_back("WithEvent:" + std::string(ScriptingStringToUTF8(e->m_FunctionName.Get()).c_str()) + ":" +
                          std::string(ScriptingStringToUTF8(e->m_StringParameter.Get()).c_str()) + ":" +
                          std::to_string(e->m_Source) + ":" + std::to_string(e->m_IntParameter) +
                          (e->m_StateSender.Get() != nullptr ? ":sender" : ""));
    }
};

// The clip's managed class, as the engine API would declare it.
class ClipWrapper : public QuarnEngine::Object
{
    MANAGED_OBJECT(ClipWrapper)
};

void RegisterEventTargets(managed::Image& image)
{
    managed::ClassBuilder<ClipWrapper>(image, "QuarnEngine", "AnimationClip").Parent(QuarnEngine::Object::StaticClass());
    managed::ClassBuilder<HitKind>(image, "Tests", "HitKind").Literal("Light", HitKind::Light).Literal("Heavy", HitKind::Heavy);
    QuarnEngine::RegisterAnimationEventClass(image);
    QuarnEngine::RegisterAnimationStateClass(image);
    managed::ClassBuilder<EventTarget>(image, "Tests", "EventTarget")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("NoArg", &EventTarget::NoArg)
        .Method("WithFloat", &EventTarget::WithFloat)
        .Method("WithInt", &EventTarget::WithInt)
        .Method("WithString", &EventTarget::WithString)
        .Method("WithEnum", &EventTarget::WithEnum)
        .Method("Raise", &EventTarget::Raise)
        .Method("WithTwo", &EventTarget::WithTwo)
        .Method("WithDouble", &EventTarget::WithDouble)
        .Method("WithObject", &EventTarget::WithObject)
        .Method("WithEvent", &EventTarget::WithEvent);
}

class DeliveryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            RegisterAnimationClipClasses();
            managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterEventTargets);
            return true;
        }();
        (void)registered;
        world.reset(new behaviourtest::World());
        static bool scripted = [] {
            CreateManagedScriptForClass(EventTarget::StaticClass());
            SetScriptingClassForRuntimeType(TypeStorage::AnimationClip.GetRuntimeTypeIndex(), ClipWrapper::StaticClass());
            RegisterAnimationClipScriptingCalls();
            return true;
        }();
        (void)scripted;
        go = world->MakeGameObject("dancer");
        first = world->AddScript(*go, EventTarget::StaticClass());
        second = world->AddScript(*go, EventTarget::StaticClass());
        go->Activate();
        world->Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
        InstallAnimationEventDelivery();
    }
    void TearDown() override
    {
        SetFireAnimationEventFunction(nullptr);
        world.reset();
    }
    bool Fire(const char* name)
    {
        event.functionName = name;
        return FireAnimationEvent(event, first, nullptr, nullptr, nullptr);
    }
    std::unique_ptr<behaviourtest::World> world;
    GameObject* go = nullptr;
    ManagedBehaviour* first = nullptr;
    ManagedBehaviour* second = nullptr;
    AnimationEvent event;
};

TEST_F(DeliveryFixture, ParameterKindsChooseTheArgument)
{
    event.floatParameter = 2.5f;
    event.intParameter = 7;
    event.data = "step";
    struct Case
    {
        const char* method;
        std::string calls;
    } cases[] = {
        {"NoArg", "NoArg NoArg"},
        {"WithFloat", "WithFloat:2.500000 WithFloat:2.500000"},
        {"WithInt", "WithInt:7 WithInt:7"},
        {"WithString", "WithString:step WithString:step"},
        {"WithEnum", "WithEnum:7 WithEnum:7"},
        {"WithObject", "WithObject:null WithObject:null"}, // no referenced object
        {"Missing", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Fire(c.method));
        EXPECT_EQ(Joined(), c.calls) << c.method;
        Calls().clear();
    }
    EXPECT_TRUE(behaviourtest::Logged().empty());
}

TEST_F(DeliveryFixture, UnsupportedSignaturesLogOncePerComponent)
{
    const std::string message =
        "Failed to call AnimationEvent WithTwo of class EventTarget.\nThe function must have either 0 or 1 "
        "parameters and the parameter can only be: string, float, int, enum, Object and AnimationEvent.";
    EXPECT_TRUE(Fire("WithTwo"));
    EXPECT_EQ(Joined(), "");
    int count = 0;
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        count += e.message == message;
    EXPECT_EQ(count, 2);
    behaviourtest::Logged().clear();
    EXPECT_TRUE(Fire("WithDouble"));
    EXPECT_EQ(Joined(), "");
    EXPECT_TRUE(behaviourtest::LogContains("Failed to call AnimationEvent WithDouble of class EventTarget."));
}

TEST_F(DeliveryFixture, RestrictionFlagDuringTheCallAndInactiveObjects)
{
    const uint32_t before = GetObjectRestrictionFlags();
    EXPECT_TRUE(Fire("NoArg"));
    EXPECT_EQ(EventTarget::restrictionSeen, 1);
    EXPECT_EQ(GetObjectRestrictionFlags(), before);
    EXPECT_EQ(event.stateSender, nullptr);
    Calls().clear();
    go->Deactivate();
    EXPECT_FALSE(Fire("NoArg"));
    EXPECT_EQ(Joined(), "");
}

TEST_F(DeliveryFixture, EventArgumentCarriesTheRecordAndItsSource)
{
    event.data = "land";
    event.intParameter = 3;
    event.functionName = "WithEvent";
    AnimationState sender;
    EXPECT_TRUE(FireAnimationEvent(event, first, &sender, nullptr, nullptr));
    EXPECT_EQ(Joined(), "WithEvent:WithEvent:land:1:3:sender WithEvent:WithEvent:land:1:3:sender");
    EXPECT_TRUE(sender.GetScriptingHandle().HasTarget());
    EXPECT_EQ(event.stateSender, nullptr);
    Calls().clear();
    int clipInfo = 0;
    EXPECT_TRUE(FireAnimationEvent(event, first, nullptr, nullptr, &clipInfo));
    EXPECT_EQ(Joined(), "WithEvent:WithEvent:land:2:3 WithEvent:WithEvent:land:2:3");
}

TEST_F(DeliveryFixture, ObjectParameterTakesAMatchingReference)
{
    event.objectReferenceParameter = PPtr<Object>(second);
    EXPECT_TRUE(Fire("WithObject"));
    EXPECT_EQ(Joined(), "WithObject:set WithObject:set");
}

TEST_F(DeliveryFixture, ExceptionsAreLoggedAndDeliveryGoesOn)
{
    EXPECT_TRUE(Fire("Raise"));
    EXPECT_EQ(Joined(), "Raise Raise");
    int againstFirst = 0, againstSecond = 0;
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
    {
        againstFirst += e.instanceID == first->GetInstanceID();
        againstSecond += e.instanceID == second->GetInstanceID();
    }
    EXPECT_GE(againstFirst, 1);
    EXPECT_GE(againstSecond, 1);
}

TEST_F(DeliveryFixture, ReturnedEnumeratorRunsAsACoroutineOfTheBehaviour)
{
    ManagedBehaviour* steered = world->AddScript(*go, behaviourtest::SteeredClass());
    world->Frame();
    Calls().clear();
    EXPECT_EQ(steered->CountCoroutines(), 0);
    EXPECT_TRUE(Fire("Counter"));
    EXPECT_EQ(steered->CountCoroutines(), 1);
    EXPECT_EQ(first->CountCoroutines(), 0);
}

template <typename F>
F Call(const char* name)
{
    const void* function = managed::FindInternalCall(name);
    EXPECT_NE(function, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(function));
}

TEST_F(DeliveryFixture, StateWrapperCallsAndDestroyedStates)
{
    RegisterAnimationStateScriptingCalls();
    std::unique_ptr<AnimationState> state(new AnimationState());
    managed::Ref<managed::Object> wrapper(GetAnimationStateWrapper(state.get()));
    ASSERT_NE(wrapper.Get(), nullptr);
    EXPECT_EQ(GetAnimationStateWrapper(state.get()), wrapper.Get()); // one wrapper per state
    typedef managed::Object MObj;
    Call<void (*)(MObj*, float)>("QuarnEngine.AnimationState::set_speed")(wrapper.Get(), -2.0f);
    EXPECT_EQ(state->GetSpeed(), -2.0f);
    EXPECT_EQ(Call<float (*)(MObj*)>("QuarnEngine.AnimationState::get_speed")(wrapper.Get()), -2.0f);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.AnimationState::set_layer")(wrapper.Get(), 4);
    EXPECT_EQ(state->GetLayer(), 4);
    EXPECT_TRUE((state->GetDirtyMask() & AnimationState::kDirtyResort) != 0);
    Call<void (*)(MObj*, bool)>("QuarnEngine.AnimationState::set_enabled")(wrapper.Get(), true);
    EXPECT_TRUE(state->GetEnabled());
    state.reset();
    EXPECT_EQ(ScriptingObjectGetCachedPtr(wrapper.Get()), nullptr);
    bool raised = false;
    try
    {
        Call<float (*)(MObj*)>("QuarnEngine.AnimationState::get_time")(wrapper.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
}

TEST_F(DeliveryFixture, ClipEventCallsRoundTrip)
{
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(clip, nullptr);
    clip->SetLegacy(true);
    typedef managed::Object MObj;
    MObj* wrapper = static_cast<MObj*>(GetScriptingWrapperForObject(clip));
    ASSERT_NE(wrapper, nullptr);
    AnimationEvent a;
    a.time = 0.5f;
    a.functionName = "Late";
    AnimationEvent b;
    b.time = 0.1f;
    b.functionName = "Early";
    managed::Ref<QuarnEngine::AnimationEvent> ma(new QuarnEngine::AnimationEvent());
    managed::Ref<QuarnEngine::AnimationEvent> mb(new QuarnEngine::AnimationEvent());
    AnimationEventToScripting(a, *ma);
    AnimationEventToScripting(b, *mb);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.AnimationClip::AddEventInternal")(wrapper, ma.Get());
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.AnimationClip::AddEventInternal")(wrapper, mb.Get());
    ASSERT_EQ(clip->GetEvents().size(), 2u);
    EXPECT_EQ(clip->GetEvents()[0].functionName, core::string("Early"));
    managed::Array* events = Call<managed::Array* (*)(MObj*)>("QuarnEngine.AnimationClip::GetEventsInternal")(wrapper);
    ASSERT_EQ(ScriptingArrayLength(events), 2u);
    auto* second = static_cast<QuarnEngine::AnimationEvent*>(static_cast<MObj*>(ScriptingArrayGetRef(events, 1)));
    EXPECT_EQ(second->m_Time, 0.5f);
    // Replacing with the reversed array sorts it again.
    ScriptingObjectPtr reversed[2] = {ma.Get(), mb.Get()};
    ScriptingArrayPtr list = ScriptingArrayFromObjects(reversed, 2, QuarnEngine::AnimationEvent::StaticClass());
    Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.AnimationClip::SetEventsInternal")(
        wrapper, static_cast<managed::Array*>(list));
    ASSERT_EQ(clip->GetEvents().size(), 2u);
    EXPECT_EQ(clip->GetEvents()[1].functionName, core::string("Late"));
    DestroyObjectFromInstanceID(clip->GetInstanceID());
}

TEST_F(DeliveryFixture, ConversionsBothWays)
{
    AnimationEvent e;
    e.time = 1.5f;
    e.functionName = "Step";
    e.data = "left";
    e.objectReferenceParameter = PPtr<Object>(first);
    e.floatParameter = 0.25f;
    e.intParameter = -4;
    e.messageOptions = 1;
    managed::Ref<QuarnEngine::AnimationEvent> m(new QuarnEngine::AnimationEvent());
    AnimationEventToScripting(e, *m);
    EXPECT_EQ(m->m_Source, 0);
    EXPECT_NE(m->m_ObjectReferenceParameter.Get(), nullptr);
    AnimationEvent back;
    AnimationEventFromScripting(*m, back);
    EXPECT_EQ(back.time, 1.5f);
    EXPECT_EQ(back.functionName, core::string("Step"));
    EXPECT_EQ(back.data, core::string("left"));
    EXPECT_EQ(back.objectReferenceParameter.GetInstanceID(), first->GetInstanceID());
    EXPECT_EQ(back.floatParameter, 0.25f);
    EXPECT_EQ(back.intParameter, -4);
    EXPECT_EQ(back.messageOptions, 1);
    m->m_ObjectReferenceParameter = managed::Ref<managed::Object>();
    AnimationEventFromScripting(*m, back);
    EXPECT_EQ(back.objectReferenceParameter.GetInstanceID(), 0);
}
} // namespace AnimationEventDeliveryTests
