#pragma once
// ClickLogger (`Velmora.Game.ClickLogger`): a behaviour that writes one log line for each mouse
// message its game object receives ("ClickLogger: <object> OnMouseDown", ... OnMouseUp,
// OnMouseUpAsButton, OnMouseEnter, OnMouseExit), so that what the pointer touches in a scene can
// be seen in the log. The messages come from the engine's mouse dispatch, which needs a collider
// on the object.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
}

namespace VelmoraGame
{
class ClickLogger : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ClickLogger)
public:
    static const char* const kPrefix;

    void OnMouseDown();
    void OnMouseUp();
    void OnMouseUpAsButton();
    void OnMouseEnter();
    void OnMouseExit();

private:
    void Write(const char* message);
};

// Registers the class into the game's assembly image (with the bootstrap's classes).
void RegisterClickLoggerClass(managed::Image& image);
} // namespace VelmoraGame
