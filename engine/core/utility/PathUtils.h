#pragma once
// Path functions of the engine: "/" is the only separator. Results are engine strings under
// label String.
#include <cstddef>
#include "engine/core/containers/String.h"

// a and b joined with exactly one "/" between them; either alone when the other is empty.
core::string AppendPathName(const core::string& a, const core::string& b);
// name + "." + extension, or name alone when the extension is empty.
core::string AppendPathNameExtension(const core::string& name, const core::string& extension);
// The text after the last "." of the last component, or empty.
core::string GetPathNameExtension(const core::string& path);
// The path without its last component's extension (the last "." and what follows).
core::string DeletePathNameExtension(const core::string& path);
// The text after the last "/", or the whole path.
core::string GetLastPathNameComponent(const core::string& path);
// The parent folder: "a/b/c" and "a/b/c/" give "a/b"; "/a" gives "/"; "abc" gives "".
core::string DeleteLastPathNameComponent(const core::string& path);
// The text after the first "/", or empty.
core::string GetPathAfterFirstComponent(const core::string& path);
// A path longer than one character starting with one "/" (not "//") loses it.
core::string StripLeadingSlash(const core::string& path);
// Every "\" becomes "/".
void ConvertSeparatorsToForwardSlashes(core::string& path);
void ConvertSeparatorsToForwardSlashes(char* path);
// Anchored: the position after a leading prefix, else text; not anchored: after the first
// occurrence of the prefix, else text. Any "/" right after a found prefix are skipped.
const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool anchored);
// Drops as many leading characters of the path as the old prefix has (separators converted
// in all three) and joins the rest to the new prefix.
core::string ReplacePathPrefix(const core::string& path, const core::string& oldPrefix,
                               const core::string& newPrefix);
