#pragma once
// File helpers the backends share.
#include <cstddef>
#include <string>

namespace pal
{
// Reads a regular file of at most maxSize bytes. False when it is missing, unreadable,
// not a regular file or larger.
bool ReadWholeFile(const std::string& path, std::string* out, size_t maxSize = 16u << 20);

// Writes a temporary file beside the path, syncs it and renames it over the path, so a crash
// leaves either the old file or the new one, never a half-written one. Creates missing parent
// folders. False (and no change to the old file) on any failure.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, unsigned mode = 0600);

// Moves a file the app refused to read (damaged or hostile) aside, beside it, as
// "<path>.refused-<UTC date and time>" (with "-2", "-3"... when that is taken; nothing is
// replaced), so writing the path afresh loses nothing. The new path, or empty when it could not
// be moved (the file is then where it was).
std::string MoveRefusedFileAside(const std::string& path);

// Creates the folder and its missing parents. True when it exists as a folder afterwards.
bool MakeDirectories(const std::string& path, unsigned mode = 0700);

// Everything before the last '/' ("." when there is none).
std::string ParentFolder(const std::string& path);
} // namespace pal
