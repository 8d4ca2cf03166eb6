#pragma once
// The four-component vector with which shaders decode textures whose texels store a range
// beyond 0..1 (the texture's m_LightmapFormat encoding), optionally linearised (gamma flag)
// and with an intensity folded in (reflection probes).
#include "engine/core/math/Vector4f.h"

// encoding: the texture's m_LightmapFormat; gammaFlag: its m_ColorSpace in linear colour
// space, else 0. A missing texture uses (0, 0).
Vector4f GetTextureDecodeValues(int encoding, int gammaFlag);
Vector4f GetTextureDecodeValuesWithIntensity(int encoding, int gammaFlag, int activeColorSpace, float intensity);
