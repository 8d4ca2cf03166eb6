#include "platform/pal/ProcessMemory.h"

#include <malloc.h>

namespace pal
{
// The display's pixel storage (some megabytes a buffer, allocated by the GL driver through
// malloc) is made anew at each resize; once glibc's mmap threshold has slid past those sizes the
// blocks come from the heap, where the next size's blocks cannot reuse the holes the last size
// left. Trimming after the rebuild gives those holes' pages back; the sliding threshold itself is
// left alone, since a fixed one maps and unmaps every large block of every frame.
void ReturnFreeHeapToSystem()
{
    malloc_trim(0);
}
} // namespace pal
