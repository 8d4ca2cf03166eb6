#pragma once
// InputFieldPlaceholderHider: keeps an input field's placeholder hidden while the field edits and
// shows it again once the field is left empty. Its class also carries the four-float setter that
// stores a value only when it differs. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector4.h"

namespace managed
{
class Image;
}
namespace UICore
{
class InputField;
}

namespace VelmoraGame
{
class InputFieldPlaceholderHider : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(InputFieldPlaceholderHider)
public:
    void Awake();
    void Update();
    // Stores value into target when they differ; true when it changed.
    static bool SetIfChanged(QuarnEngine::Vector4& target, const QuarnEngine::Vector4& value);

    managed::Ref<UICore::InputField> inputField;
};

void RegisterPlaceholderHiderClasses(managed::Image& image);
} // namespace VelmoraGame
