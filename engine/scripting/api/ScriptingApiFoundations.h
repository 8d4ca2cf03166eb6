#pragma once
// Registers the scripting API foundation classes (Mathf, the vector, rotation and colour value
// types, Random, Object identity, formatting, the engine exception, the log writer, the
// unhandled-exception handler, Logger and Debug) in "QuarnEngine.dll". Idempotent.
namespace managed
{
class Image;
}

namespace QuarnEngine
{
void RegisterScriptingApiFoundations(managed::Image& image);
// The same on the "QuarnEngine.dll" image, made when missing.
void RegisterScriptingApiFoundations();
} // namespace QuarnEngine
