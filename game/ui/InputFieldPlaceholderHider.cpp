#include "game/ui/InputFieldPlaceholderHider.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
void InputFieldPlaceholderHider::Awake()
{
    inputField = QuarnEngine::ComponentLookups::GetComponent<UICore::InputField>(this);
}

void InputFieldPlaceholderHider::Update()
{
    if (!inputField)
        managed::ThrowNullReference();
    managed::Ref<UICore::Graphic> placeholder = inputField->GetHintGraphic();
    if (inputField->IsEditing())
    {
        if (placeholder)
            UICore::UIObjectCalls::SetEnabled(placeholder.Get(), false);
        return;
    }
    managed::Ref<managed::String> text = inputField->GetValue();
    if ((!text || text->GetLength() == 0) && placeholder)
        UICore::UIObjectCalls::SetEnabled(placeholder.Get(), true);
}

bool InputFieldPlaceholderHider::SetIfChanged(QuarnEngine::Vector4& target, const QuarnEngine::Vector4& value)
{
    if (target.x == value.x && target.y == value.y && target.z == value.z && target.w == value.w)
        return false;
    target = value;
    return true;
}

void RegisterPlaceholderHiderClasses(managed::Image& image)
{
    managed::ClassBuilder<InputFieldPlaceholderHider>(image, gamenames::kGameNamespace, "InputFieldPlaceholderHider")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Awake", &InputFieldPlaceholderHider::Awake)
        .Method("Update", &InputFieldPlaceholderHider::Update);
}
} // namespace VelmoraGame
