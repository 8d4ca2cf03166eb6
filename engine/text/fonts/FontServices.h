#pragma once
// What the font module needs of code it may not link: the text meshes to refresh after a font
// texture rebuild (the text rendering module fills it; null: there are none), the platform's
// font-file match and fallback family names (null entries: the fontconfig match of the platform
// layer, and no platform fallback families), and how glyph pixels reach a texture.
#include <cstdint>
#include "engine/core/containers/String.h"

namespace TextRendering
{
struct PlatformFontMatch
{
    core::string name;
    core::string family;
    core::string style;
    core::string path; // empty when nothing matches
    bool bold = false;
    bool italic = false;
};

struct FontServices
{
    // Clears the generated text meshes and re-applies every live text mesh.
    void (*refreshAllTextMeshes)() = nullptr;
    // The installed font file best matching a family and style; all fields empty when none.
    PlatformFontMatch (*findPlatformFontFile)(const core::string& family, bool bold, bool italic) = nullptr;
    // A null-terminated list of the platform's fallback families, or null.
    const char* const* (*getPlatformFallbackFontNames)() = nullptr;
    // Set: glyph pixels go into the texture's CPU image and the texture is applied; clear: they
    // are uploaded straight into the device texture.
    bool textureUpdatesThroughCPUImage = false;
};
FontServices& GetFontServices();

void RefreshAllTextMeshes();
PlatformFontMatch FindPlatformFontFile(const core::string& family, bool bold, bool italic);
} // namespace TextRendering
