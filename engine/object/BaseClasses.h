#pragma once
// The object base classes below Object: EditorExtension -> Component -> Behaviour. Their
// destructors release nothing; what an object must undo happens in CleanupBeforeDestroy.
#include "engine/object/Behaviour.h"
#include "engine/object/Component.h"
#include "engine/object/EditorExtension.h"

// Gives the base classes their factories (Component's makes a bare component, GameObject's
// a game object) unless a module set a fuller implementation already.
void SetBaseClassImplementations();
