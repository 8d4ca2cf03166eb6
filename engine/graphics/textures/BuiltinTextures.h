#pragma once
// The built-in textures: small textures made once at start-up with contents generated in code
// (plain colours, the normal-map default, ramps, the halo disc, the light attenuation curve,
// the random-rotation table, the N.H-versus-roughness lookup, the dither masks, and one default
// texture per texture dimension). The device's built-in texture names are bound to them, and
// shader properties without a texture fall back to the default of their dimension.
//
// The render settings' class set-up calls InitializeBuiltinTextures once at start-up, after the
// graphics device exists (its uploads need one); later calls return at once. Kinds the device
// lacks (3D, 2D arrays, cube arrays) are not made: their defaults stay texture id 0.
#include <cstdint>

class Cubemap;
class Texture;
class Texture2D;
struct TexEnv;

void InitializeBuiltinTextures();
bool AreBuiltinTexturesInitialized();

Texture2D* GetWhiteTexture();
Texture2D* GetBlackTexture();
Texture2D* GetAttenuationTexture();
Texture2D* GetHaloTexture();
Cubemap* GetBlackCubeTexture();
uint32_t GetBlackTextureId();
uint32_t GetBlackCubeTextureId();
// A built-in texture by its object name ("QuarnWhite", "QuarnDitherMask3D", ...); null when it
// was not made.
Texture* FindBuiltinTexture(const char* name);

// Dimensions 0 to 6 (0 none, 1 any, 2 2D, 3 3D, 4 cube, 5 2D array, 6 cube array); other values
// answer 0 and the dimension-0 entry.
uint32_t GetDefaultTextureId(int32_t dimension);
const TexEnv& GetDefaultTexEnv(int32_t dimension);

// Binds the device's built-in texture names 0 to 20 ("white" ... "quarn_SpecCube0") to their
// textures (id 0 and dimension 0 where a texture was not made). Nothing without a device.
void SetBuiltinTextureProperties();

// Destroys every built-in texture and returns the module to its start (tests, which make a
// device per test).
void ResetBuiltinTexturesForTests();
