#pragma once
// Texel copies between textures on the graphics device, with argument checks and the
// readable CPU copies kept in step where both textures have one. Each returns true when the
// device copy was issued and false after a logged error.
#include <cstdint>

class Texture;

bool CopyTexture(Texture* source, Texture* destination);
bool CopyTextureElement(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement);
bool CopyTextureElementMip(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                           int32_t destinationElement, int32_t destinationMip);
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, Texture* destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY);
