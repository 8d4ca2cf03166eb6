#pragma once
// The class attributes a script declares (required components, one instance per game
// object, runs in the editor, default execution order) and AttributeHelperEngine, which the
// native engine asks about a script class through the class cache.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class NeedsComponentAttribute : public managed::Object
{
    MANAGED_OBJECT(NeedsComponentAttribute)
public:
    NeedsComponentAttribute() = default;
    explicit NeedsComponentAttribute(managed::TypeObject* first) : m_Type0(first) {}
    NeedsComponentAttribute(managed::TypeObject* first, managed::TypeObject* second) : m_Type0(first), m_Type1(second)
    {
    }
    NeedsComponentAttribute(managed::TypeObject* first, managed::TypeObject* second, managed::TypeObject* third)
        : m_Type0(first), m_Type1(second), m_Type2(third)
    {
    }
    managed::Ref<managed::TypeObject> m_Type0;
    managed::Ref<managed::TypeObject> m_Type1;
    managed::Ref<managed::TypeObject> m_Type2;
};

class SingleInstanceAttribute : public managed::Object
{
    MANAGED_OBJECT(SingleInstanceAttribute)
};

class RunsInEditorAttribute : public managed::Object
{
    MANAGED_OBJECT(RunsInEditorAttribute)
};

class DefaultExecutionOrder : public managed::Object
{
    MANAGED_OBJECT(DefaultExecutionOrder)
public:
    explicit DefaultExecutionOrder(int32_t order = 0) : m_Order(order) {}
    int32_t get_order() const { return m_Order; }
    int32_t m_Order;
};

struct AttributeHelperEngine
{
    // Null when there are none; a class deriving directly from ManagedBehaviour with one
    // attribute gets its three slots as stored (null slots included).
    static managed::Ref<managed::Array> GetRequiredComponents(managed::TypeObject* klass);
    // The base-most class of the chain carrying its own SingleInstanceAttribute, or null.
    static managed::Ref<managed::TypeObject> GetParentTypeDisallowingMultipleInclusion(managed::TypeObject* klass);
    static bool CheckIsEditorScript(managed::TypeObject* klass);
    // Inherited attributes count; a null class raises NullReferenceException.
    static int32_t GetDefaultExecutionOrderFor(managed::TypeObject* klass);
};

void RegisterAttributeHelperEngine(managed::Image& image);
} // namespace QuarnEngine
