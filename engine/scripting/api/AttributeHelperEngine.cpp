#include "engine/scripting/api/AttributeHelperEngine.h"
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Reflection.h"

namespace QuarnEngine
{
namespace attributehelper_detail
{
// The class's own attribute instances of exactly this attribute class, in order.
std::vector<managed::Object*> OwnAttributes(managed::Class* klass, const managed::Class* attribute)
{
    std::vector<managed::Object*> found;
    for (size_t i = 0; i < klass->attributes.size(); ++i)
    {
        if (!klass->attributes[i]->IsSubclassOf(attribute, false))
            continue;
        managed::Object* instance = managed::GetAttributeInstance(klass->attributes, klass->attributeObjects, i);
        if (instance != nullptr && !instance->GetClass()->IsSubclassOf(attribute, false))
            managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
        found.push_back(instance);
    }
    return found;
}

managed::Class* ClassOf(managed::TypeObject* type)
{
    return type != nullptr ? type->GetTypeClass() : nullptr;
}

bool InChain(const managed::Class* c)
{
    return c != nullptr && c != ManagedBehaviour::StaticClass();
}
} // namespace attributehelper_detail

managed::Ref<managed::Array> AttributeHelperEngine::GetRequiredComponents(managed::TypeObject* type)
{
    namespace d = attributehelper_detail;
    managed::Class* klass = d::ClassOf(type);
    if (klass == nullptr)
        return nullptr;
    std::vector<managed::TypeObject*> result;
    bool listMade = false;
    std::vector<managed::Ref<managed::Object>> keep;
    for (managed::Class* c = klass; d::InChain(c);)
    {
        std::vector<managed::Object*> attributes = d::OwnAttributes(c, NeedsComponentAttribute::StaticClass());
        managed::Class* base = c->parent;
        for (managed::Object* object : attributes)
        {
            auto* attribute = static_cast<NeedsComponentAttribute*>(object);
            if (attribute == nullptr)
                continue;
            if (!listMade && attributes.size() == 1 && base == ManagedBehaviour::StaticClass())
            {
                managed::Ref<managed::Array> slots = managed::Array::New(managed::Corlib().type, 3);
                slots->SetRef(0, attribute->m_Type0.Get());
                slots->SetRef(1, attribute->m_Type1.Get());
                slots->SetRef(2, attribute->m_Type2.Get());
                return slots;
            }
            listMade = true;
            for (managed::TypeObject* t :
                 {attribute->m_Type0.Get(), attribute->m_Type1.Get(), attribute->m_Type2.Get()})
                if (t != nullptr)
                    result.push_back(t);
        }
        c = base;
    }
    if (!listMade)
        return nullptr;
    managed::Ref<managed::Array> dense = managed::Array::New(managed::Corlib().type, result.size());
    for (size_t i = 0; i < result.size(); ++i)
        dense->SetRef(int64_t(i), result[i]);
    return dense;
}

managed::Ref<managed::TypeObject>
AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion(managed::TypeObject* type)
{
    namespace d = attributehelper_detail;
    std::vector<managed::Class*> stack;
    for (managed::Class* c = d::ClassOf(type); d::InChain(c); c = c->parent)
        stack.push_back(c);
    while (!stack.empty())
    {
        managed::Class* c = stack.back();
        stack.pop_back();
        if (!d::OwnAttributes(c, SingleInstanceAttribute::StaticClass()).empty())
            return managed::TypeObject::Of(c);
    }
    return nullptr;
}

bool AttributeHelperEngine::CheckIsEditorScript(managed::TypeObject* type)
{
    namespace d = attributehelper_detail;
    for (managed::Class* c = d::ClassOf(type); d::InChain(c); c = c->parent)
        if (!d::OwnAttributes(c, RunsInEditorAttribute::StaticClass()).empty())
            return true;
    return false;
}

int32_t AttributeHelperEngine::GetDefaultExecutionOrderFor(managed::TypeObject* type)
{
    if (type == nullptr)
        managed::ThrowNullReference();
    managed::Object* found =
        managed::FindClassAttribute(type->GetTypeClass(), DefaultExecutionOrder::StaticClass(), true);
    if (found == nullptr)
        return 0;
    auto* order = dynamic_cast<DefaultExecutionOrder*>(found);
    if (order == nullptr)
        managed::RaiseException("System", "InvalidCastException",
                                "The execution order attribute is not a DefaultExecutionOrder.");
    return order->get_order();
}

void RegisterAttributeHelperEngine(managed::Image& image)
{
    RegisterManagedBehaviourClass();
    managed::Class* attribute = managed::Corlib().attribute;
    managed::ClassBuilder<NeedsComponentAttribute>(image, "QuarnEngine", "NeedsComponentAttribute")
        .Parent(attribute)
        .Flags(managed::kClassSealed)
        .Field("m_Type0", &NeedsComponentAttribute::m_Type0)
        .Field("m_Type1", &NeedsComponentAttribute::m_Type1)
        .Field("m_Type2", &NeedsComponentAttribute::m_Type2)
        .Constructor<managed::TypeObject*>()
        .Constructor<managed::TypeObject*, managed::TypeObject*>()
        .Constructor<managed::TypeObject*, managed::TypeObject*, managed::TypeObject*>();
    managed::ClassBuilder<SingleInstanceAttribute>(image, "QuarnEngine", "SingleInstanceAttribute")
        .Parent(attribute)
        .Flags(managed::kClassSealed);
    managed::ClassBuilder<RunsInEditorAttribute>(image, "QuarnEngine", "RunsInEditorAttribute")
        .Parent(attribute)
        .Flags(managed::kClassSealed);
    managed::ClassBuilder<DefaultExecutionOrder>(image, "QuarnEngine", "DefaultExecutionOrder")
        .Parent(attribute)
        .Field("m_Order", &DefaultExecutionOrder::m_Order, managed::kFieldPrivate)
        .Constructor<int32_t>()
        .Method("get_order", &DefaultExecutionOrder::get_order);
    managed::Class* helper = managed::CreateClass(&image, "QuarnEngine", "AttributeHelperEngine");
    helper->flags |= managed::kClassAbstract | managed::kClassSealed;
    managed::AddMethod(helper, "GetRequiredComponents", &AttributeHelperEngine::GetRequiredComponents);
    managed::AddMethod(helper, "GetParentTypeDisallowingMultipleInclusion",
                       &AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion);
    managed::AddMethod(helper, "CheckIsEditorScript", &AttributeHelperEngine::CheckIsEditorScript);
    managed::AddMethod(helper, "GetDefaultExecutionOrderFor", &AttributeHelperEngine::GetDefaultExecutionOrderFor);
}
} // namespace QuarnEngine
