#include "engine/graphics/camera/GUIElement.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"

namespace guielement_detail
{
std::vector<int32_t>& Registered()
{
    static std::vector<int32_t> elements;
    return elements;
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
    std::vector<int32_t>& list = guielement_detail::Registered();
    if (std::find(list.begin(), list.end(), GetInstanceID()) == list.end())
        list.push_back(GetInstanceID());
}

void GUIElement::RemoveFromManager()
{
    std::vector<int32_t>& list = guielement_detail::Registered();
    list.erase(std::remove(list.begin(), list.end(), GetInstanceID()), list.end());
}

const std::vector<int32_t>& GetRegisteredGUIElements()
{
    return guielement_detail::Registered();
}
