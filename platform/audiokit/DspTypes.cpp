// The built-in unit types the layer renders itself on a unit's block: the oscillator, flange,
// normaliser, parametric EQ, pitch shifter, the tracker-style echo and the compressor (the SFX
// reverb made by type is EFX's EAX reverb, EfxUnits.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
// What a unit of these types keeps between blocks.
struct DspTypeState
{
    int channels = 0;
    int rate = 0;
    double phase = 0.0;
    uint32_t noise = 0x12345678u;
    std::vector<float> line;  // delay lines, channel-interleaved
    size_t linePosition = 0;
    std::vector<float> level; // per-channel envelopes and filter memories
    float gain = 1.0f;
};

namespace dsptypes_detail
{
constexpr double kTwoPi = 6.283185307179586;

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float MillibelsToGain(float mB)
{
    return std::pow(10.0f, mB / 2000.0f);
}

// The state, made anew when the block's shape changes.
DspTypeState& StateOf(DSPImpl* dsp, int channels, int rate)
{
    if (dsp->typeState == nullptr || dsp->typeState->channels != channels || dsp->typeState->rate != rate)
    {
        DestroyDspTypeState(dsp);
        dsp->typeState = New<DspTypeState>();
        dsp->typeState->channels = channels;
        dsp->typeState->rate = rate;
        dsp->typeState->level.assign(size_t(channels) * 4, 0.0f);
    }
    return *dsp->typeState;
}

void Oscillator(DSPImpl* dsp, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const int shape = int(Clamp(dsp->parameters[0], 0.0f, 5.0f));
    const double step = double(Clamp(dsp->parameters[1], 1.0f, 22000.0f)) / double(rate);
    for (unsigned int f = 0; f < frames; ++f)
    {
        const double p = s.phase;
        float v;
        switch (shape)
        {
        case 0: v = float(std::sin(kTwoPi * p)); break;
        case 1: v = p < 0.5 ? 1.0f : -1.0f; break;
        case 2: v = float(2.0 * p - 1.0); break;
        case 3: v = float(1.0 - 2.0 * p); break;
        case 4: v = float(p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p); break;
        default:
            s.noise = s.noise * 1664525u + 1013904223u;
            v = float(int32_t(s.noise)) / 2147483648.0f;
            break;
        }
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
        s.phase += step;
        s.phase -= std::floor(s.phase);
    }
}

// A delay line read at a fractional distance behind the write position.
float ReadLine(const std::vector<float>& line, size_t position, size_t length, int channels, int c, float delay)
{
    const float at = float(position) - delay;
    const float wrapped = at < 0.0f ? at + float(length) : at;
    const size_t i0 = size_t(wrapped) % length;
    const size_t i1 = (i0 + 1) % length;
    const float frac = wrapped - std::floor(wrapped);
    return line[i0 * size_t(channels) + size_t(c)] * (1.0f - frac) + line[i1 * size_t(channels) + size_t(c)] * frac;
}

void Flange(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const size_t length = size_t(rate / 50) + 4; // 20 ms of line
    if (s.line.size() != length * size_t(channels))
        s.line.assign(length * size_t(channels), 0.0f);
    const float dry = Clamp(dsp->parameters[0], 0.0f, 1.0f), wet = Clamp(dsp->parameters[1], 0.0f, 1.0f);
    const float depth = Clamp(dsp->parameters[2], 0.01f, 1.0f);
    const double step = double(Clamp(dsp->parameters[3], 0.0f, 20.0f)) / double(rate);
    // The delay sweeps between 0 and depth x 10 ms.
    const float maxDelay = depth * 0.01f * float(rate);
    for (unsigned int f = 0; f < frames; ++f)
    {
        const float delay = 1.0f + maxDelay * 0.5f * (1.0f - float(std::cos(kTwoPi * s.phase)));
        for (int c = 0; c < channels; ++c)
        {
            const size_t i = size_t(f) * size_t(channels) + size_t(c);
            s.line[s.linePosition * size_t(channels) + size_t(c)] = in[i];
            out[i] = in[i] * dry + ReadLine(s.line, s.linePosition, length, channels, c, delay) * wet;
        }
        s.linePosition = (s.linePosition + 1) % length;
        s.phase += step;
        s.phase -= std::floor(s.phase);
    }
}

void Normalize(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const float fadeSeconds = Clamp(dsp->parameters[0], 0.0f, 20000.0f) * 0.001f;
    const float threshold = Clamp(dsp->parameters[1], 0.0f, 1.0f);
    const float maxAmp = Clamp(dsp->parameters[2], 1.0f, 100000.0f);
    // The peak falls back over the fade time, so the gain rises again as the signal quietens.
    const float fall = fadeSeconds > 0.0f ? std::exp(-1.0f / (fadeSeconds * float(rate))) : 0.0f;
    float& peak = s.level[0];
    for (unsigned int f = 0; f < frames; ++f)
    {
        float frameMax = 0.0f;
        for (int c = 0; c < channels; ++c)
            frameMax = std::max(frameMax, std::fabs(in[size_t(f) * size_t(channels) + size_t(c)]));
        peak = std::max(frameMax, peak * fall);
        const float gain = peak > threshold && peak > 0.0f ? std::min(maxAmp, 1.0f / peak) : 1.0f;
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)] * gain;
    }
}

void ParamEQ(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    if (dsp->biquadDirty || dsp->biquadRate != rate)
    {
        // A peaking filter: the gain at the centre, the bandwidth in octaves.
        const double centre = Clamp(dsp->parameters[0], 20.0f, 0.49f * float(rate));
        const double octaves = Clamp(dsp->parameters[1], 0.2f, 5.0f);
        const double a = std::sqrt(double(Clamp(dsp->parameters[2], 0.05f, 3.0f)));
        const double w0 = kTwoPi * centre / double(rate);
        const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
        const double a0 = 1.0 + alpha / a;
        BiquadState& b = dsp->biquad;
        b.b0 = float((1.0 + alpha * a) / a0);
        b.b1 = float(-2.0 * std::cos(w0) / a0);
        b.b2 = float((1.0 - alpha * a) / a0);
        b.a1 = b.b1;
        b.a2 = float((1.0 - alpha / a) / a0);
        dsp->biquadRate = rate;
        dsp->biquadDirty = false;
    }
    BiquadState& b = dsp->biquad;
    for (unsigned int f = 0; f < frames; ++f)
        for (int c = 0; c < channels && c < 8; ++c)
        {
            const size_t i = size_t(f) * size_t(channels) + size_t(c);
            const float x = in[i];
            const float y = b.b0 * x + b.z1[c];
            b.z1[c] = b.b1 * x - b.a1 * y + b.z2[c];
            b.z2[c] = b.b2 * x - b.a2 * y;
            out[i] = y;
        }
}

// Two read heads slide through a delay line at the pitch ratio, each faded in and out over its
// window, half a window apart, so the sum keeps a constant level.
void PitchShift(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const size_t window = size_t(Clamp(dsp->parameters[1], 256.0f, 4096.0f));
    const size_t length = window * 2 + 4;
    if (s.line.size() != length * size_t(channels))
    {
        s.line.assign(length * size_t(channels), 0.0f);
        s.phase = 0.0;
        // The write position belongs to the old line's length.
        s.linePosition = 0;
    }
    const double ratio = Clamp(dsp->parameters[0], 0.5f, 2.0f);
    const double step = (1.0 - ratio) / double(window);
    for (unsigned int f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
            s.line[s.linePosition * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)];
        for (int c = 0; c < channels; ++c)
        {
            float sum = 0.0f;
            for (int head = 0; head < 2; ++head)
            {
                double p = s.phase + 0.5 * head;
                p -= std::floor(p);
                const float delay = float(p * double(window)) + 1.0f;
                const float fade = float(std::sin(M_PI * p));
                sum += ReadLine(s.line, s.linePosition, length, channels, c, delay) * fade * fade;
            }
            out[size_t(f) * size_t(channels) + size_t(c)] = sum;
        }
        s.linePosition = (s.linePosition + 1) % length;
        s.phase += step;
        s.phase -= std::floor(s.phase);
    }
}

void ITEcho(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const size_t length = size_t(2 * rate) + 1; // the longest delay, 2 s
    if (s.line.size() != length * size_t(channels))
        s.line.assign(length * size_t(channels), 0.0f);
    const float wet = Clamp(dsp->parameters[0], 0.0f, 100.0f) * 0.01f;
    const float feedback = Clamp(dsp->parameters[1], 0.0f, 100.0f) * 0.01f;
    const size_t delays[2] = {size_t(Clamp(dsp->parameters[2], 1.0f, 2000.0f) * 0.001f * float(rate)),
                              size_t(Clamp(dsp->parameters[3], 1.0f, 2000.0f) * 0.001f * float(rate))};
    const bool pingPong = dsp->parameters[4] >= 0.5f && channels >= 2;
    for (unsigned int f = 0; f < frames; ++f)
    {
        float delayed[8] = {};
        for (int c = 0; c < channels && c < 8; ++c)
        {
            const size_t d = std::max<size_t>(1, delays[c & 1]);
            const size_t from = (s.linePosition + length - d) % length;
            delayed[c] = s.line[from * size_t(channels) + size_t(c)];
        }
        for (int c = 0; c < channels; ++c)
        {
            const size_t i = size_t(f) * size_t(channels) + size_t(c);
            const int source = pingPong && c < 2 ? 1 - c : c;
            const float back = c < 8 && source < 8 ? delayed[source] : 0.0f;
            s.line[s.linePosition * size_t(channels) + size_t(c)] = in[i] + back * feedback;
            out[i] = in[i] * (1.0f - wet) + (c < 8 ? delayed[c] : 0.0f) * wet;
        }
        s.linePosition = (s.linePosition + 1) % length;
    }
}

void Compressor(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    DspTypeState& s = StateOf(dsp, channels, rate);
    const float threshold = std::pow(10.0f, Clamp(dsp->parameters[0], -60.0f, 0.0f) / 20.0f);
    const float attack = std::exp(-1.0f / (Clamp(dsp->parameters[1], 10.0f, 200.0f) * 0.001f * float(rate)));
    const float release = std::exp(-1.0f / (Clamp(dsp->parameters[2], 20.0f, 1000.0f) * 0.001f * float(rate)));
    const float makeup = std::pow(10.0f, Clamp(dsp->parameters[3], 0.0f, 30.0f) / 20.0f);
    float& envelope = s.level[0];
    for (unsigned int f = 0; f < frames; ++f)
    {
        float frameMax = 0.0f;
        for (int c = 0; c < channels; ++c)
            frameMax = std::max(frameMax, std::fabs(in[size_t(f) * size_t(channels) + size_t(c)]));
        const float k = frameMax > envelope ? attack : release;
        envelope = frameMax + (envelope - frameMax) * k;
        // Above the threshold the level is held to it.
        const float gain = (envelope > threshold ? threshold / envelope : 1.0f) * makeup;
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)] * gain;
    }
}

} // namespace dsptypes_detail

bool DescribeDspType(FMOD_DSP_TYPE type, char* name, int* parameterCount, float* defaults)
{
    struct Entry
    {
        FMOD_DSP_TYPE type;
        const char* name;
        int count;
        float values[15];
    };
    static const Entry entries[] = {
        {FMOD_DSP_TYPE_OSCILLATOR, "Oscillator", 2, {0.0f, 220.0f}},
        {FMOD_DSP_TYPE_FLANGE, "Flange", 4, {0.45f, 0.55f, 1.0f, 0.1f}},
        {FMOD_DSP_TYPE_NORMALIZE, "Normalize", 3, {5000.0f, 0.1f, 20.0f}},
        {FMOD_DSP_TYPE_PARAMEQ, "ParamEQ", 3, {8000.0f, 1.0f, 1.0f}},
        {FMOD_DSP_TYPE_PITCHSHIFT, "Pitch Shifter", 4, {1.0f, 1024.0f, 4.0f, 0.0f}},
        {FMOD_DSP_TYPE_ITECHO, "IT Echo", 5, {50.0f, 50.0f, 500.0f, 500.0f, 0.0f}},
        {FMOD_DSP_TYPE_COMPRESSOR, "Compressor", 4, {0.0f, 50.0f, 50.0f, 0.0f}},
};
    for (const Entry& e : entries)
    {
        if (e.type != type)
            continue;
        std::strcpy(name, e.name);
        *parameterCount = e.count;
        std::copy(e.values, e.values + e.count, defaults);
        return true;
    }
    return false;
}

bool ProcessDspType(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    if (channels <= 0 || rate <= 0)
        return false;
    switch (dsp->type)
    {
    case FMOD_DSP_TYPE_OSCILLATOR: dsptypes_detail::Oscillator(dsp, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_FLANGE: dsptypes_detail::Flange(dsp, in, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_NORMALIZE: dsptypes_detail::Normalize(dsp, in, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_PARAMEQ: dsptypes_detail::ParamEQ(dsp, in, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_PITCHSHIFT: dsptypes_detail::PitchShift(dsp, in, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_ITECHO: dsptypes_detail::ITEcho(dsp, in, out, frames, channels, rate); return true;
    case FMOD_DSP_TYPE_COMPRESSOR: dsptypes_detail::Compressor(dsp, in, out, frames, channels, rate); return true;
    default: return false;
    }
}

void DestroyDspTypeState(DSPImpl* dsp)
{
    Delete(dsp->typeState);
    dsp->typeState = nullptr;
}
} // namespace kit
} // namespace FMOD
