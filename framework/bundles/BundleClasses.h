#pragma once
// The class records of the bundle classes in "VelmoraRuntime.dll", with the members scripts and
// the wrapper generator reach (texts as managed strings).
namespace managed
{
class Class;
}

namespace VelmoraRuntime
{
// Registers BundlePathResolver, BundleFetchQueue, BundleRequest, BundleLoader, BundleOperation
// and DownloadOperation (once); answers BundleLoader's class.
managed::Class* RegisterBundleClasses();
} // namespace VelmoraRuntime
