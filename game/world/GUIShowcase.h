#pragma once
// The immediate-mode GUI's panel on the sample's "GUI" screen: a box, a label in the skin's font,
// a button counting presses, a toggle and a picture of the skin's box background, drawn at fixed
// rectangles from OnGUI with the default skin. The first repaint logs the skin it drew with.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
} // namespace managed

namespace VelmoraGame
{
class GUIShowcase : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GUIShowcase)
public:
    int32_t presses = 0;
    bool toggled = false;
    bool reported = false;
    void OnGUI();
};

void RegisterGUIShowcaseClasses(managed::Image& image);
} // namespace VelmoraGame
