#pragma once
// Two small utilities of the platform layer: lower-casing an engine string's ASCII letters in
// place, and a marker in the GL debug log.
#include "engine/core/containers/String.h"

struct GLEntryPointsGLES;

// "A" to "Z" become "a" to "z"; every other byte (digits, "/", "_", bytes above 127) stays.
void ToLowerASCIIInPlace(core::string& text);

// When the graphics capabilities report GL debug output: one application message of type
// "other", id 0, severity "notification", zero-terminated text, through the context's table.
// Otherwise (or without the table's entry) nothing.
void InsertGLDebugMarker(const GLEntryPointsGLES& gl, const char* text);
