#include <mutex>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace mathbindingsregistration_detail
{
managed::Class* AttributeClass(managed::Image& image, const char* name)
{
    if (managed::Class* existing = image.FindClass("QuarnEngine", name))
        return existing;
    managed::Class* klass = managed::CreateClass(&image, "QuarnEngine", name);
    klass->parent = managed::Corlib().attribute;
    klass->flags |= managed::kClassSealed;
    return klass;
}

void RegisterSerializationAttributes(managed::Image& image)
{
    AttributeClass(image, "SerializeField");
    AttributeClass(image, "SerializePrivateVariables");
    if (image.FindClass("QuarnEngine", "ISerializationCallbackReceiver") != nullptr)
        return;
    managed::Class* receiver = managed::CreateClass(&image, "QuarnEngine", "ISerializationCallbackReceiver");
    receiver->kind = managed::kClassKindInterface;
    receiver->flags |= managed::kClassAbstract;
    for (const char* name : {"OnBeforeSerialize", "OnAfterDeserialize"})
    {
        managed::Method* method = managed::CreateMethod(receiver, name);
        method->flags = managed::kMethodPublic | managed::kMethodVirtual | managed::kMethodAbstract;
        method->returnType = managed::Corlib().voidType;
    }
}
} // namespace mathbindingsregistration_detail

void RegisterManagedValueBindingClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        RegisterMathBindings();
        RegisterAnimationCurveBindings();
        RegisterGradientBindings();
        RegisterRectOffsetBindings();
        RegisterAnimationCurve(image);
        RegisterGradient(image);
        RegisterRectOffset(image);
        mathbindingsregistration_detail::RegisterSerializationAttributes(image);
        InstallManagedTransferCommandProvidersHook();
    });
}
} // namespace QuarnEngine
