#pragma once
// Packed bit vectors are a general value transfer of the serializers.
#include "engine/object/serialize/PackedBitVector.h"
