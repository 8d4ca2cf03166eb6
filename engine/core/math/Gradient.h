#pragma once
// Colour over normalized time through up to eight colour keys and, independently, up to
// eight alpha keys. A plain fixed-size value.
#include <cstdint>

#include "engine/core/math/ColorRGBA.h"

struct GradientColorKey
{
    ColorRGBAf color;
    float time;
};

struct GradientAlphaKey
{
    float alpha;
    float time;
};

enum GradientMode
{
    kGradientModeBlend = 0,
    kGradientModeFixed = 1,
};

class Gradient
{
public:
    enum { kMaxKeys = 8 };

    // Colour key i lives in m_Key[i].rgb, alpha key i in m_Key[i].a.
    ColorRGBAf m_Key[kMaxKeys];
    uint16_t m_ColorTime[kMaxKeys];
    uint16_t m_AlphaTime[kMaxKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;
    int32_t m_Mode;

    Gradient();

    void SetColorKeys(const GradientColorKey* keys, int count);
    void SetAlphaKeys(const GradientAlphaKey* keys, int count);
    void SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys,
                 int alphaCount);
    void ValidateColorKeys();
    void ValidateAlphaKeys();

    // Four times at once (lanes searched together).
    void Evaluate4(const float times[4], ColorRGBAf out[4]) const;
    void EvaluateFixed4(const float times[4], ColorRGBAf out[4]) const;
    // By m_Mode, converted to bytes.
    void Evaluate(const float times[4], ColorRGBA32 out[4]) const;
};

// Up to 16 samples of a gradient with precomputed reciprocal spacings, for particles.
struct BakedGradient
{
    ColorRGBA32 colors[16];
    float times[16];
    float invDeltas[16];
    int32_t count;
};

void BakeGradient(const Gradient& gradient, BakedGradient& out);
