#include "Classes/PlatformUtilities.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

void ToLowerASCIIInPlace(core::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z')
            text[i] = char(c - 'A' + 'a');
    }
}

void InsertGLDebugMarker(const GLEntryPointsGLES& gl, const char* text)
{
    if (text == nullptr || gl.glDebugMessageInsert == nullptr)
        return;
    if (GetGLESCapsData(GetGraphicsCaps()).hasDebugOutput == 0)
        return;
    // Application source, type other, id 0, notification severity, length -1 (zero-terminated).
    gl.glDebugMessageInsert(0x824A, 0x8251, 0, 0x826B, -1, text);
}
