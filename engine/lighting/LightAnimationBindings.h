#pragma once
// The light's animated properties: one GenericPropertyBinding table of fourteen rows, built at
// the Light class's start-up and handed to the animation system through LightingServices when
// it takes custom bindings; freed at the class's shutdown.
class GenericPropertyBinding;

void InitializeLightAnimationBindings();
void CleanupLightAnimationBindings();
// The table, or null outside the class's life.
GenericPropertyBinding* GetLightAnimationBinding();
