#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/SendMouseEvents.h"
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/EngineAttributes.h"
#include "engine/scripting/api/CoroutineApiRegistration.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/StackTraceUtility.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
// Each wrapper class is named and derived as its native class and adds no field of its own:
// its layout is QuarnEngine.Object's (the cached native pointer at byte 16).
#define QUARN_API_WRAPPER_CLASS(NAME, PARENT_REGISTER)                                                                 \
    managed::Class* Register##NAME##Class()                                                                            \
    {                                                                                                                  \
        static managed::Class* klass = [] {                                                                            \
            managed::Class* parent = PARENT_REGISTER();                                                                \
            managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");                                      \
            return managed::ClassBuilder<NAME>(*image, "QuarnEngine", #NAME).Parent(parent).Get();                     \
        }();                                                                                                           \
        return klass;                                                                                                  \
    }
QUARN_API_WRAPPER_CLASS(Component, RegisterObjectClass)
QUARN_API_WRAPPER_CLASS(Behaviour, RegisterComponentClass)
QUARN_API_WRAPPER_CLASS(ManagedBehaviour, RegisterBehaviourClass)
QUARN_API_WRAPPER_CLASS(ScriptableObject, RegisterObjectClass)
QUARN_API_WRAPPER_CLASS(GameObject, RegisterObjectClass)
QUARN_API_WRAPPER_CLASS(Transform, RegisterComponentClass)
QUARN_API_WRAPPER_CLASS(RectTransform, RegisterTransformClass)
QUARN_API_WRAPPER_CLASS(TextAsset, RegisterObjectClass)
#undef QUARN_API_WRAPPER_CLASS

void RegisterQuarnEngineApiClasses()
{
    // The value types first: later classes name them as field and parameter types.
    RegisterScriptingApiFoundations();
    RegisterObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterManagedBehaviourClass();
    RegisterScriptableObjectClass();
    RegisterGameObjectClass();
    RegisterTransformClass();
    RegisterRectTransformClass();
    RegisterTextAssetClass();
    RegisterCoroutineApiClasses();
    RegisterManagedValueBindingClasses();
    RegisterSpatialApiClasses();
    RegisterEventsApiClasses();
    RegisterEngineAttributeClasses();
    RegisterInputApiClasses();
    RegisterTextGeneratorClasses();
    // The class cache finds its stack-trace methods here; without them script errors lose
    // their traces.
    RegisterStackTraceUtility();
    RegisterSendMouseEventsClass();
}
} // namespace QuarnEngine
