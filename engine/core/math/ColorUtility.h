#pragma once
// Colour text parsing ("#RRGGBB[AA]", "#RGB[A]" or a colour name) and colour temperature.
#include <cstddef>

#include "engine/core/math/ColorRGBA.h"

// out is white first and stays white whenever the answer is false.
bool ParseColorString(const char* text, size_t length, ColorRGBA32& out);
template <class StringT>
inline bool ParseColorString(const StringT& text, ColorRGBA32& out)
{
    return ParseColorString(text.c_str(), text.size(), out);
}

// Colour of a black body at the temperature (clamped to 1000..40000 K); alpha 1.
ColorRGBAf KelvinToColor(float kelvin);
