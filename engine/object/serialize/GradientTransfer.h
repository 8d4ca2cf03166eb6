#pragma once
// The stored form of a gradient (version 2): eight "ColorRGBA" keys "key0".."key7", eight colour
// times "ctime0".., eight alpha times "atime0".., "m_Mode", "m_NumColorKeys", "m_NumAlphaKeys".
// Version 1 stored the keys as 32-bit colours. Key counts read beyond eight are held to eight and
// fewer than two keys are completed to two. Bodies compiled once in GradientTransfer.cpp.
#include "engine/object/serialize/SerializeTraits.h"

class Gradient;

template <>
struct SerializeTraits<Gradient>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static constexpr uint64_t kMinimumStreamSize = 168;
    static const char* GetTypeString() { return "Gradient"; }
    template <typename TransferFunction>
    static void Transfer(Gradient& data, TransferFunction& transfer);
};
