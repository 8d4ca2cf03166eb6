#pragma once
// Registration of the actor presentation classes into the game's assembly (once).
namespace managed
{
class Image;
class Class;
} // namespace managed

namespace VelmoraGame
{
void RegisterActorClasses(managed::Image& image);
// The behaviour classes among them (for the scripts' list of run-time classes).
void ActorBehaviourClasses(void (*each)(managed::Class* klass));
} // namespace VelmoraGame
