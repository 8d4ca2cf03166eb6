#pragma once
// Transfers of the core value types every module reuses. The bodies are compiled once, for
// the six transfer kinds, in CoreValueTransfers.cpp.
#include "engine/object/serialize/SerializeTraits.h"

struct GUID;
struct Hash128;
struct ColorRGBAf;
struct Vector3f;

#define QUARN_VALUE_SERIALIZE_TRAITS(TYPE, NAME)                                                                     \
    template <>                                                                                                        \
    struct SerializeTraits<TYPE>                                                                                       \
    {                                                                                                                  \
        static const bool kIsBasic = false;                                                                            \
        static const int kBeginFlags = 0;                                                                              \
        static const char* GetTypeString() { return NAME; }                                                            \
        template <typename TransferFunction>                                                                           \
        static void Transfer(TYPE& data, TransferFunction& transfer);                                                  \
    };

QUARN_VALUE_SERIALIZE_TRAITS(GUID, "GUID")
QUARN_VALUE_SERIALIZE_TRAITS(Hash128, "Hash128")
QUARN_VALUE_SERIALIZE_TRAITS(ColorRGBAf, "ColorRGBA")
QUARN_VALUE_SERIALIZE_TRAITS(Vector3f, "Vector3f")
#undef QUARN_VALUE_SERIALIZE_TRAITS
