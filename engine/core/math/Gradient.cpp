#include "engine/core/math/Gradient.h"

#include <algorithm>
#include <utility>

namespace
{
uint16_t NormalizedTimeToKeyTime(float time)
{
    // !(time >= 0) also sends NaN to 0.
    if (!(time >= 0.0f))
        time = 0.0f;
    else if (time > 1.0f)
        time = 1.0f;
    return static_cast<uint16_t>(time * 65535.0f + 0.5f);
}

// Gnome sort by key time: stable, and the arrays hold at most eight keys.
template <class SwapFn>
void GnomeSortKeys(uint16_t* times, int n, SwapFn swapEntries)
{
    int j = 0;
    while (j + 2 <= n)
    {
        if (times[j + 1] < times[j])
        {
            std::swap(times[j], times[j + 1]);
            swapEntries(j, j + 1);
            if (j > 0)
                j -= 2;
        }
        ++j;
    }
}

// Blend-mode interpolation of one key kind into the channels [first, first + count) of out.
void EvaluateBlendChannel(const ColorRGBAf* keys, const uint16_t* keyTimes, int n, const float s[4], int first,
                          int count, ColorRGBAf out[4])
{
    if (n < 2)
        return;
    float c[4];
    for (int l = 0; l < 4; ++l)
        c[l] = std::min(std::max(s[l], static_cast<float>(keyTimes[0])), static_cast<float>(keyTimes[n - 1]));

    int j = 1;
    while (j < n - 1)
    {
        bool any = false;
        for (int l = 0; l < 4; ++l)
            any |= c[l] <= static_cast<float>(keyTimes[j]);
        if (any)
            break;
        ++j;
    }

    bool finished[4] = {false, false, false, false};
    for (int k = j; k < n; ++k)
    {
        const float t0 = keyTimes[k - 1];
        const float t1 = keyTimes[k];
        const float span = std::max(t1 - t0, 1e-6f);
        bool allDone = true;
        for (int l = 0; l < 4; ++l)
        {
            if (finished[l])
                continue;
            const float f = std::min((c[l] - t0) / span, 1.0f);
            for (int ch = first; ch < first + count; ++ch)
                out[l][ch] = keys[k - 1][ch] + f * (keys[k][ch] - keys[k - 1][ch]);
        }
        for (int l = 0; l < 4; ++l)
        {
            if (t1 >= c[l])
                finished[l] = true;
            allDone &= finished[l];
        }
        if (allDone)
            break;
    }
}

void EvaluateFixedChannel(const ColorRGBAf* keys, const uint16_t* keyTimes, int n, const float s[4], int first,
                          int count, ColorRGBAf out[4])
{
    if (n < 2)
        return;
    for (int l = 0; l < 4; ++l)
    {
        const float c =
            std::min(std::max(s[l], static_cast<float>(keyTimes[0])), static_cast<float>(keyTimes[n - 1]));
        int k = 0;
        while (k < n - 1 && static_cast<float>(keyTimes[k]) < c)
            ++k;
        for (int ch = first; ch < first + count; ++ch)
            out[l][ch] = keys[k][ch];
    }
}
} // namespace

Gradient::Gradient() : m_ColorTime{}, m_AlphaTime{}, m_NumColorKeys(2), m_NumAlphaKeys(2), m_Mode(kGradientModeBlend)
{
    for (ColorRGBAf& key : m_Key)
        key = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    m_Key[0] = m_Key[1] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_ColorTime[1] = 65535;
    m_AlphaTime[1] = 65535;
}

void Gradient::SetColorKeys(const GradientColorKey* keys, int count)
{
    const int n = static_cast<int>(std::min(static_cast<unsigned>(count), static_cast<unsigned>(kMaxKeys)));
    for (int i = 0; i < n; ++i)
    {
        m_Key[i].r = keys[i].color.r;
        m_Key[i].g = keys[i].color.g;
        m_Key[i].b = keys[i].color.b;
        m_ColorTime[i] = NormalizedTimeToKeyTime(keys[i].time);
    }
    m_NumColorKeys = static_cast<uint8_t>(n);
    if (n >= 2)
    {
        GnomeSortKeys(m_ColorTime, n, [this](int a, int b) {
            for (int ch = 0; ch < 3; ++ch)
                std::swap(m_Key[a][ch], m_Key[b][ch]);
        });
    }
    ValidateColorKeys();
}

void Gradient::SetAlphaKeys(const GradientAlphaKey* keys, int count)
{
    const int n = static_cast<int>(std::min(static_cast<unsigned>(count), static_cast<unsigned>(kMaxKeys)));
    for (int i = 0; i < n; ++i)
    {
        m_Key[i].a = keys[i].alpha;
        m_AlphaTime[i] = NormalizedTimeToKeyTime(keys[i].time);
    }
    m_NumAlphaKeys = static_cast<uint8_t>(n);
    if (n >= 2)
        GnomeSortKeys(m_AlphaTime, n, [this](int a, int b) { std::swap(m_Key[a].a, m_Key[b].a); });
    ValidateAlphaKeys();
}

void Gradient::SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys,
                       int alphaCount)
{
    SetColorKeys(colorKeys, colorCount);
    SetAlphaKeys(alphaKeys, alphaCount);
}

void Gradient::ValidateColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    m_NumColorKeys = 2;
    m_Key[1].r = m_Key[0].r;
    m_Key[1].g = m_Key[0].g;
    m_Key[1].b = m_Key[0].b;
    m_ColorTime[0] = 0;
    m_ColorTime[1] = 65535;
}

void Gradient::ValidateAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_NumAlphaKeys = 2;
    m_Key[1].a = m_Key[0].a;
    m_AlphaTime[0] = 0;
    m_AlphaTime[1] = 65535;
}

void Gradient::Evaluate4(const float times[4], ColorRGBAf out[4]) const
{
    float s[4];
    for (int l = 0; l < 4; ++l)
    {
        out[l] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        s[l] = times[l] * 65535.0f;
    }
    EvaluateBlendChannel(m_Key, m_ColorTime, m_NumColorKeys, s, 0, 3, out);
    EvaluateBlendChannel(m_Key, m_AlphaTime, m_NumAlphaKeys, s, 3, 1, out);
}

void Gradient::EvaluateFixed4(const float times[4], ColorRGBAf out[4]) const
{
    float s[4];
    for (int l = 0; l < 4; ++l)
    {
        out[l] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        s[l] = times[l] * 65535.0f;
    }
    EvaluateFixedChannel(m_Key, m_ColorTime, m_NumColorKeys, s, 0, 3, out);
    EvaluateFixedChannel(m_Key, m_AlphaTime, m_NumAlphaKeys, s, 3, 1, out);
}

void Gradient::Evaluate(const float times[4], ColorRGBA32 out[4]) const
{
    ColorRGBAf colors[4];
    if (m_Mode != kGradientModeBlend)
        EvaluateFixed4(times, colors);
    else
        Evaluate4(times, colors);
    for (int l = 0; l < 4; ++l)
        out[l] = ColorRGBA32(colors[l]);
}

void BakeGradient(const Gradient& g, BakedGradient& out)
{
    float times[16];
    int m = 0;
    for (int i = 0; i < g.m_NumColorKeys && m < 16; ++i)
        times[m++] = g.m_ColorTime[i] * (1.0f / 65535.0f);
    for (int i = 0; i < g.m_NumAlphaKeys && m < 16; ++i)
        times[m++] = g.m_AlphaTime[i] / 65535.0f;

    for (int i = 0; i < m; ++i)
    {
        for (int j = i + 1; j < m;)
        {
            if (times[j] == times[i])
            {
                times[j] = times[m - 1];
                --m;
            }
            else
                ++j;
        }
    }

    if (g.m_Mode != kGradientModeBlend)
        for (int i = 0; i < m; ++i)
            times[i] -= 1.0f / 65535.0f;

    int j = 0;
    while (j + 2 <= m)
    {
        if (times[j + 1] < times[j])
        {
            std::swap(times[j], times[j + 1]);
            if (j > 0)
                j -= 2;
        }
        ++j;
    }

    if (m > 15)
        times[15] = 1.0f;
    else
        times[m++] = 1.0f;
    const int padded = (m + 3) & ~3;
    for (int i = m; i < padded; ++i)
        times[i] = 1.0f;

    for (int i = 0; i < padded; ++i)
        out.times[i] = times[i];
    for (int i = 0; i < padded; i += 4)
        g.Evaluate(times + i, out.colors + i);
    out.count = m;
    for (int k = 1; k < m; ++k)
        out.invDeltas[k] = 1.0f / (times[k] - times[k - 1]);
}
