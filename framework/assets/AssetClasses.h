#pragma once
// The class records of the asset manager's script-facing types in "VelmoraRuntime.dll":
// AssetID (a value type with IsEmpty and ToString; Parse is left out while the runtime boxes
// value types by copying their bytes, which would not hold its texts) and the static AssetManager members
// scripts reach (texts as managed strings, callbacks as delegates), for the wrapper generator.
namespace managed
{
class Class;
}

namespace VelmoraRuntime
{
// Registers AssetID and AssetManager (once); answers AssetManager's class.
managed::Class* RegisterAssetClasses();
} // namespace VelmoraRuntime
