#pragma once
// CatalogFileReader: reads a compiled gettext MO file into a catalogue map. Little-endian words:
// magic (ignored), revision (major revision 2 or more refused), string count N, offsets of the
// source and translation tables of N (length, offset) pairs. Strings are UTF-8 unless another
// encoding is given, split at NUL; a key is the source's first part. Every count, offset and
// length is checked against the data before it is used, so bad files from downloaded bundles
// raise System.FormatException and never read outside the bytes given. Strings may share bytes,
// but each table's total length is at most the file's size, so what the keys and the decoded
// translations take grows with the file.
#include <cstddef>
#include <cstdint>
#include "framework/TranslationCatalog.h"

namespace VelmoraRuntime
{
class CatalogFileReader
{
public:
    static const char* const kShortMessage;
    static const char* const kRevisionMessage; // printf format with the major revision
    static const char* const kDuplicateMessage;
    static const char* const kBoundsMessage;
    static const char* const kOverlapMessage; // the keys' or translations' total passes the file's size

    // Fills `out` (replacing its contents) or raises; `out` is untouched on error.
    static void Read(const uint8_t* data, size_t size, CatalogTable& out, const managed::Encoding* encoding = nullptr);
    static void Read(const managed::Array* bytes, CatalogTable& out, const managed::Encoding* encoding = nullptr);

private:
    CatalogFileReader() = delete;
};
} // namespace VelmoraRuntime
