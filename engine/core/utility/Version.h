#pragma once
// Version texts of the form major.minor.build, release letter, release number ("5.0.0a1").
#include <cstdint>

enum VersionReleaseType : int32_t
{
    kVersionAlpha = 0,  // "a"
    kVersionBeta = 1,   // "b"
    kVersionFinal = 2,  // "f"
    kVersionPatch = 3,  // "p"
    kVersionExperimental = 4, // "x"
};

struct Version
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t releaseType = 0;
    int32_t releaseNumber = 0;
};

// Parses up to the release number; anything after it is ignored. A malformed text logs an
// error and keeps the fields read so far (the rest stay 0).
Version ParseVersion(const char* text);

// Compares the five values in order: whether the first that differs is smaller in a.
bool VersionLess(const Version& a, const Version& b);

// The engine's version in the form ParseVersion reads, a blank, and the build revision as 12
// lowercase hexadecimal digits in parentheses.
const char* GetVersionWithRevision();
// The same version without the revision: the text serialized files and web requests carry.
const char* GetEngineVersion();
