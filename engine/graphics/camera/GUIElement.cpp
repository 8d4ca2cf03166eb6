#include "engine/graphics/camera/GUIElement.h"

#include <vector>
#include "engine/object/ClassTypes.h"

namespace guielement_detail
{
struct PendingOperation
{
    uint8_t add;
    int32_t instanceID;
};

struct Registry
{
    GUIElementIDSet ids;
    std::vector<PendingOperation> pending;
};
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace guielement_detail

GUIElement::~GUIElement() = default;

const Type* GUIElement::GetTypeRecord() const
{
    return &TypeStorage::GUIElement;
}

const Type* GUIElement::GetTypeStatic()
{
    return &TypeStorage::GUIElement;
}

void GUIElement::AddToManager()
{
    guielement_detail::TheRegistry().pending.push_back(guielement_detail::PendingOperation{1, GetInstanceID()});
}

void GUIElement::RemoveFromManager()
{
    guielement_detail::TheRegistry().pending.push_back(guielement_detail::PendingOperation{0, GetInstanceID()});
}

void ApplyPendingGUIElementOperations()
{
    guielement_detail::Registry& r = guielement_detail::TheRegistry();
    for (const guielement_detail::PendingOperation& op : r.pending)
    {
        if (op.add != 0)
            r.ids.insert(op.instanceID);
        else
            r.ids.erase(op.instanceID);
    }
    r.pending.clear();
}

const GUIElementIDSet& GetRegisteredGUIElements()
{
    return guielement_detail::TheRegistry().ids;
}

void ForgetGUIElement(int32_t instanceID)
{
    guielement_detail::TheRegistry().ids.erase(instanceID);
}

size_t GetPendingGUIElementOperationCount()
{
    return guielement_detail::TheRegistry().pending.size();
}

void ClearGUIElementRegistry()
{
    guielement_detail::Registry& r = guielement_detail::TheRegistry();
    r.ids.clear();
    r.pending.clear();
}
