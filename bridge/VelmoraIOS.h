#pragma once
// Exported C interface of the native bridge library. Only scalars, NUL-terminated UTF-8
// strings, out-parameters and C function pointers cross it. The functions arrive with the
// bridge's own work; until then the library exports nothing.
#define VELMORAIOS_EXPORT __attribute__((visibility("default")))
