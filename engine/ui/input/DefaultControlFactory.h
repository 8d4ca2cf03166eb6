#pragma once
// DefaultControlFactory: builds ready-to-use control hierarchies in code (panel, button, text,
// image, raw image, slider, scrollbar, toggle, input field, drop-down, scroll view). Each builder
// makes new objects with rect transforms, sets their components up with the factory's fixed
// sizes, colours, anchors and texts, and returns the root, which has no parent. The caller gives
// the sprites. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class RectTransform;
}
namespace UIControls
{
class Selectable;
}

namespace UICore
{
class Text;
class Image;

struct DefaultControlFactory
{
    // The sprites the controls use (engine sprites; each may be null).
    struct Resources
    {
        managed::Ref<QuarnEngine::Object> standard;
        managed::Ref<QuarnEngine::Object> backdrop;
        managed::Ref<QuarnEngine::Object> entryBox;
        managed::Ref<QuarnEngine::Object> thumb;
        managed::Ref<QuarnEngine::Object> tickMark;
        managed::Ref<QuarnEngine::Object> arrowHead;
        managed::Ref<QuarnEngine::Object> viewMask;
    };

    static const QuarnEngine::Vector2 LargeElementSize;
    static const QuarnEngine::Vector2 SmallElementSize;
    static const QuarnEngine::Vector2 PictureElementSize;
    static const QuarnEngine::Color ControlColor;
    static const QuarnEngine::Color PanelTint;
    static const QuarnEngine::Color LabelColor;
    // The greys ApplyTransitionDefaults gives the highlighted, pressed and disabled colours.
    static const QuarnEngine::Color TransitionGreys[3];

    static managed::Ref<QuarnEngine::GameObject> BuildPanel(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildButton(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildText();
    static managed::Ref<QuarnEngine::GameObject> BuildImage();
    static managed::Ref<QuarnEngine::GameObject> BuildRawImage();
    static managed::Ref<QuarnEngine::GameObject> BuildSlider(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildScrollbar(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildToggle(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildInputField(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildDropdown(const Resources& resources);
    static managed::Ref<QuarnEngine::GameObject> BuildScrollView(const Resources& resources);

    static managed::Ref<QuarnEngine::GameObject> MakeRoot(const char* name, const QuarnEngine::Vector2& size);
    static managed::Ref<QuarnEngine::GameObject> MakeChild(const char* name, QuarnEngine::GameObject* parent);
    static void AttachTo(QuarnEngine::GameObject* child, QuarnEngine::GameObject* parent);
    static void ApplyLayerToTree(QuarnEngine::GameObject* object, int32_t layer);
    static void ApplyTextDefaults(Text* text);
    static void ApplyTransitionDefaults(UIControls::Selectable* selectable);
    static QuarnEngine::RectTransform* RectOf(QuarnEngine::GameObject* object);
};

// The factory's class record in the UI assembly (static members only; scripts reach its
// builders as internal calls).
class DefaultControlFactoryClass : public managed::Object
{
    MANAGED_OBJECT(DefaultControlFactoryClass)
};
void RegisterDefaultControlFactoryClass(managed::Image& image);
} // namespace UICore
