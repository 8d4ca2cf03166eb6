#pragma once
// Registration of the interaction components (skeleton binding, cutscenes, tap picking, trails,
// movers, scene loading, UI hooks, slow motion and the script utilities) into the game assembly.
#include <vector>

namespace managed
{
class Class;
class Image;
} // namespace managed

namespace VelmoraGame
{
void RegisterInteractionClasses(managed::Image& image);
// The behaviour classes registered (for scripts lists and tests).
std::vector<managed::Class*> InteractionClasses();
} // namespace VelmoraGame
