#pragma once
// Sets the implementations of the animator assets (AnimatorController, AnimatorOverrideController,
// Avatar, AvatarMask) before the classes are numbered. Running it again is harmless.
void RegisterAnimatorAssetClasses();
