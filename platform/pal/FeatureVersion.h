#pragma once
// The version of the platform interfaces this layer implements: "10.0". Every "system version
// X.Y or newer" decision compares this, never the kernel release the device facts report.
#include <string>

namespace pal
{
extern const char* const kFeatureVersion; // "10.0"

std::string FeatureVersion();
// Tests lower it to take the older paths; null restores "10.0".
void SetFeatureVersion(const char* version);

// Compares as a numeric string search does: runs of digits by value, other characters one by
// one. Negative, 0 or positive as a orders before, equal to or after b.
int CompareVersionNumeric(const char* a, const char* b);
// True when the feature version is not ordered before version.
bool FeatureVersionAtLeast(const char* version);
} // namespace pal
