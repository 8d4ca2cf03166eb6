#pragma once
// File helpers the backends share.
#include <cstddef>
#include <string>

namespace pal
{
// Reads a regular file of at most maxSize bytes, opened without blocking (a pipe or a device at the
// name is refused at once, not waited on). False when it is missing, unreadable, not a regular file
// or larger; errno then says which: EINVAL not a regular file, EFBIG larger, else the open's or
// the read's (ENOENT missing, EACCES...).
bool ReadWholeFile(const std::string& path, std::string* out, size_t maxSize = 16u << 20);

// Writes a temporary file beside the path, syncs it and renames it over the path, so a crash
// leaves either the old file or the new one, never a half-written one. Creates missing parent
// folders. False (and no change to the old file, errno telling why) on any failure. Once the process's end has begun
// (EndHasBegun) the sync is started, not waited for, and the write runs on a thread of its own, waited for at most
// kEndWriteWaitSeconds: the end is not held by a loaded disk. True then also when the write is still under way
// (it finishes beside the rest of the end, whose exit waits for it within the end's bound: WaitForEndWrites; a
// process ended before that leaves the old file whole). Any end of
// the process still leaves the old file or the new one; a power cut within the write-back time does
// too on file systems that write a renamed-over file's data first (ext4's default, btrfs), but on others
// (XFS) it can leave an empty file, refused and moved aside at the next start.
// A link at the path (or a chain of them) is kept: the file it leads to is the one replaced, its
// temporary made beside it (a dangling link's target is created).
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, unsigned mode = 0600);
constexpr double kEndWriteWaitSeconds = 0.05;
// Waits at most `seconds` for the end's writes still under way (WriteFileAtomically during the end):
// the exit's, so that they land unless the end's bound cuts them short. False when one is still under way.
bool WaitForEndWrites(double seconds);

// The temporary files of writes under way ("<path>.writing-XXXXXX" from WriteFileAtomically) removed:
// for an end that cannot wait for them (the forced exit of an end signal). Only unlink(2), no
// allocation or lock: safe from any thread while others still write.
void RemoveInFlightTemporaries();

// The temporaries an earlier run of WriteFileAtomically left beside `path` (it was ended between
// making one and renaming it): files named "<path's name>.writing-XXXXXX" (six letters or digits), in the
// path's own folder, last changed before this process started and not locked by a writer still
// running (WriteFileAtomically holds one until its rename). Each removal is logged. The
// number removed.
int RemoveStaleTemporariesOf(const std::string& path);

// Test seam: called with the temporary's name once it holds the data, before it is renamed.
void SetAtomicWriteSeamForTesting(void (*seam)(const char* temporary));

// Moves a file the app refused to read (damaged or hostile) aside, beside it, as
// "<path>.refused-<UTC date and time>" (with "-2", "-3"... when that is taken; nothing is
// replaced), so writing the path afresh loses nothing. Only the newest 3 refused copies of the path
// stay (older ones are removed), so a bad file met at every start fills no disk. The
// new path, or empty when it could not be moved (the file is then where it was).
std::string MoveRefusedFileAside(const std::string& path);

// Creates the folder and its missing parents. True when it exists as a folder afterwards.
bool MakeDirectories(const std::string& path, unsigned mode = 0700);

// Everything before the last '/' ("." when there is none).
std::string ParentFolder(const std::string& path);
} // namespace pal
