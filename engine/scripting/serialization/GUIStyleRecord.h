#pragma once
// The stored part of the immediate-mode GUI's native style record: what the managed field
// serializer reads and writes for a script field of the GUI style class (the GUI module's style
// record derives from it and adds the measuring and drawing).
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector2f.h"
#include "engine/json/JSONTransferTypes.h"

struct GUIStyleState
{
    int32_t background = 0; // texture instance id
    ColorRGBAf textColor = ColorRGBAf(0, 0, 0, 1);
};

struct GUIStyleRecordData
{
    core::string name;
    GUIStyleState states[8];
    RectOffset border, margin, padding, overflow;
    int32_t font = 0;
    int32_t alignment = 0;
    bool wordWrap = false;
    bool richText = true;
    int32_t clipping = 0;
    int32_t imagePosition = 0;
    Vector2f contentOffset;
    Vector2f clipOffset;
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    bool stretchWidth = true;
    bool stretchHeight = false;
};
