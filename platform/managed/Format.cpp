// Invariant-culture number formatting and parsing. Doubles are taken to 15 significant digits
// (floats to 7) before rounding to the format's precision, as the core library does, so
// 2.675 with "F2" is "2.68"; "R" and the default-less shortest form use the shortest text
// that reads back to the same value.
#include "platform/managed/Format.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include "platform/managed/Runtime.h"

namespace managed
{
namespace format_detail
{
// value = 0.d1d2d3... x 10^scale; digits carry no trailing zeros; empty digits is zero.
struct Number
{
    std::string digits;
    int scale = 0;
    bool negative = false;
    bool isInteger = false;
};

void TrimZeros(Number& n)
{
    while (!n.digits.empty() && n.digits.back() == '0')
        n.digits.pop_back();
    if (n.digits.empty())
    {
        n.scale = 0;
        n.negative = false;
    }
}

// Parses "d.ddde[+-]xx" as printf and to_chars write it.
void FromScientific(Number& n, const char* text, size_t length)
{
    size_t i = 0;
    for (; i < length && text[i] != 'e'; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            n.digits.push_back(text[i]);
    int exponent = 0;
    if (i < length)
    {
        std::from_chars(text + i + 1 + (text[i + 1] == '+' ? 1 : 0), text + length, exponent);
    }
    size_t lead = 0;
    while (lead < n.digits.size() && n.digits[lead] == '0')
        ++lead;
    if (lead == n.digits.size())
    {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    n.digits.erase(0, lead);
    n.scale = exponent + 1 - int(lead);
    TrimZeros(n);
}

Number FromUnsigned(uint64_t magnitude, bool negative)
{
    Number n;
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), magnitude);
    n.digits.assign(buffer, r.ptr);
    n.scale = int(n.digits.size());
    n.negative = negative;
    n.isInteger = true;
    if (magnitude == 0)
        n.digits.clear();
    TrimZeros(n);
    return n;
}

// `significant` digits, rounded from the exact binary value; 0: the shortest round trip.
Number FromDouble(double value, int significant, bool single)
{
    Number n;
    n.negative = std::signbit(value);
    double magnitude = std::fabs(value);
    char buffer[64];
    if (significant == 0)
    {
        auto r = single ? std::to_chars(buffer, buffer + sizeof(buffer), float(magnitude), std::chars_format::scientific)
                        : std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific);
        FromScientific(n, buffer, size_t(r.ptr - buffer));
    }
    else
    {
        int written = std::snprintf(buffer, sizeof(buffer), "%.*e", significant - 1, magnitude);
        FromScientific(n, buffer, size_t(written));
    }
    if (n.digits.empty())
        n.negative = false;
    return n;
}

// Keeps the first `count` digits, rounding half away from zero.
void RoundTo(Number& n, int count)
{
    if (count >= int(n.digits.size()))
        return;
    if (count < 0)
    {
        n.digits.clear();
        TrimZeros(n);
        return;
    }
    bool up = n.digits[size_t(count)] >= '5';
    n.digits.resize(size_t(count));
    if (up)
    {
        int i = count - 1;
        while (i >= 0 && n.digits[size_t(i)] == '9')
            --i;
        if (i < 0)
        {
            n.digits = "1";
            ++n.scale;
        }
        else
        {
            ++n.digits[size_t(i)];
            n.digits.resize(size_t(i) + 1);
        }
    }
    TrimZeros(n);
}

char DigitAt(const Number& n, int index)
{
    return index >= 0 && index < int(n.digits.size()) ? n.digits[size_t(index)] : '0';
}

void AppendAscii(std::u16string& out, const char* text)
{
    while (*text)
        out.push_back(char16_t(uint8_t(*text++)));
}

void AppendExponent(std::u16string& out, int exponent, char16_t letter, int minDigits, bool plus)
{
    out.push_back(letter);
    if (exponent < 0)
    {
        out.push_back(u'-');
        exponent = -exponent;
    }
    else if (plus)
        out.push_back(u'+');
    char buffer[16];
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), exponent);
    for (int pad = int(r.ptr - buffer); pad < minDigits; ++pad)
        out.push_back(u'0');
    for (const char* p = buffer; p < r.ptr; ++p)
        out.push_back(char16_t(*p));
}

// The "G" body: fixed unless the decimal point lies beyond maxDigits or before -3.
void AppendGeneral(std::u16string& out, const Number& n, int maxDigits, char16_t expLetter)
{
    int digPos = n.scale;
    bool scientific = false;
    if (!n.digits.empty() && (digPos > maxDigits || digPos < -3))
    {
        digPos = 1;
        scientific = true;
    }
    size_t d = 0;
    if (digPos > 0)
    {
        for (; digPos > 0; --digPos)
            out.push_back(d < n.digits.size() ? char16_t(n.digits[d++]) : u'0');
    }
    else
        out.push_back(u'0');
    if (d < n.digits.size() || digPos < 0)
    {
        out.push_back(u'.');
        for (; digPos < 0; ++digPos)
            out.push_back(u'0');
        for (; d < n.digits.size(); ++d)
            out.push_back(char16_t(n.digits[d]));
    }
    if (scientific)
        AppendExponent(out, n.scale - 1, expLetter, 2, true);
}

void AppendFixed(std::u16string& out, const Number& n, int precision, bool groups)
{
    int intDigits = n.scale > 0 ? n.scale : 0;
    if (intDigits == 0)
        out.push_back(u'0');
    for (int i = 0; i < intDigits; ++i)
    {
        if (groups && i > 0 && (intDigits - i) % 3 == 0)
            out.push_back(u',');
        out.push_back(char16_t(DigitAt(n, i)));
    }
    if (precision > 0)
    {
        out.push_back(u'.');
        for (int i = 0; i < precision; ++i)
            out.push_back(char16_t(DigitAt(n, n.scale + i)));
    }
}

void AppendScientific(std::u16string& out, const Number& n, int precision, char16_t expLetter)
{
    out.push_back(char16_t(DigitAt(n, 0)));
    if (precision > 0)
    {
        out.push_back(u'.');
        for (int i = 1; i <= precision; ++i)
            out.push_back(char16_t(DigitAt(n, i)));
    }
    AppendExponent(out, n.digits.empty() ? 0 : n.scale - 1, expLetter, 3, true);
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A standard format: one letter and up to three digits of precision.
bool ParseStandard(std::u16string_view format, char16_t& letter, int& precision)
{
    if (format.empty())
    {
        letter = u'G';
        precision = -1;
        return true;
    }
    char16_t c = format[0];
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
        return false;
    if (format.size() > 4)
        return false;
    int p = -1;
    for (size_t i = 1; i < format.size(); ++i)
    {
        if (!IsDigit(format[i]))
            return false;
        p = (p < 0 ? 0 : p * 10) + int(format[i] - u'0');
    }
    letter = c;
    precision = p;
    return true;
}

// ---- custom patterns ----------------------------------------------------------------------
struct Section
{
    std::u16string_view text;
    int digitsBefore = 0;
    int firstZeroBefore = -1;
    int digitsAfter = 0;
    int scaling = 0; // thousands dividing by 1000 each
    int percent = 0;
    int permille = 0;
    bool grouping = false;
    bool scientific = false;
};

// Splits at ';' outside quotes and escapes.
int SplitSections(std::u16string_view format, std::u16string_view out[3])
{
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        char16_t c = format[i];
        if (c == u'\\')
            ++i;
        else if (c == u'\'' || c == u'"')
        {
            size_t close = format.find(c, i + 1);
            i = close == std::u16string_view::npos ? format.size() : close;
        }
        else if (c == u';' && count < 2)
        {
            out[count++] = format.substr(start, i - start);
            start = i + 1;
        }
    }
    out[count++] = format.substr(start);
    return count;
}

void ScanSection(Section& s)
{
    bool inFraction = false;
    int pendingCommas = 0;
    std::u16string_view t = s.text;
    for (size_t i = 0; i < t.size(); ++i)
    {
        char16_t c = t[i];
        switch (c)
        {
        case u'\\': ++i; break;
        case u'\'':
        case u'"':
        {
            size_t close = t.find(c, i + 1);
            i = close == std::u16string_view::npos ? t.size() : close;
            break;
        }
        case u'0':
        case u'#':
            if (!inFraction)
            {
                if (pendingCommas > 0 && s.digitsBefore > 0)
                    s.grouping = true;
                pendingCommas = 0;
                if (c == u'0' && s.firstZeroBefore < 0)
                    s.firstZeroBefore = s.digitsBefore;
                ++s.digitsBefore;
            }
            else
                ++s.digitsAfter;
            break;
        case u'.':
            if (!inFraction)
            {
                inFraction = true;
                s.scaling += pendingCommas;
                pendingCommas = 0;
            }
            break;
        case u',':
            if (!inFraction && s.digitsBefore > 0)
                ++pendingCommas;
            break;
        case u'%': ++s.percent; break;
        case u'\u2030': ++s.permille; break;
        case u'E':
        case u'e':
        {
            size_t j = i + 1;
            if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
                ++j;
            if (j < t.size() && t[j] == u'0')
            {
                s.scientific = true;
                while (j < t.size() && t[j] == u'0')
                    ++j;
                i = j - 1;
            }
            break;
        }
        default: break;
        }
    }
    if (!inFraction)
        s.scaling += pendingCommas;
}

void AppendCustom(std::u16string& out, Number n, std::u16string_view format)
{
    std::u16string_view sections[3];
    int count = SplitSections(format, sections);
    bool originallyNegative = n.negative;
    bool originallyZero = n.digits.empty();
    int chosen = 0;
    if (originallyZero && count == 3 && !sections[2].empty())
        chosen = 2;
    else if (originallyNegative && count >= 2 && !sections[1].empty())
        chosen = 1;

    Section s;
    int exponent = 0;
    for (;;)
    {
        s = Section();
        s.text = sections[chosen];
        ScanSection(s);
        Number r = n;
        if (!r.digits.empty())
            r.scale += 2 * s.percent + 3 * s.permille - 3 * s.scaling;
        if (s.scientific)
        {
            int before = s.digitsBefore > 0 ? s.digitsBefore : 1;
            RoundTo(r, before + s.digitsAfter);
            exponent = r.digits.empty() ? 0 : r.scale - before;
            if (!r.digits.empty())
                r.scale = before;
        }
        else
            RoundTo(r, r.scale + s.digitsAfter);
        // A value that rounds to zero takes the zero section when there is one.
        if (r.digits.empty() && !originallyZero && count == 3 && !sections[2].empty() && chosen != 2)
        {
            chosen = 2;
            continue;
        }
        n = r;
        break;
    }

    if (n.negative && chosen == 0)
        out.push_back(u'-');
    int intDigits = n.scale > 0 ? n.scale : 0;
    int forced = s.firstZeroBefore < 0 ? 0 : s.digitsBefore - s.firstZeroBefore;
    int beforeSeen = 0, afterSeen = 0;
    bool inFraction = false, pointPending = false;
    std::u16string_view t = s.text;
    auto emitInt = [&](int place, char16_t digit) {
        out.push_back(digit);
        if (s.grouping && place > 0 && place % 3 == 0)
            out.push_back(u',');
    };
    for (size_t i = 0; i < t.size(); ++i)
    {
        char16_t c = t[i];
        switch (c)
        {
        case u'0':
        case u'#':
            if (!inFraction)
            {
                int place = s.digitsBefore - 1 - beforeSeen;
                if (beforeSeen == 0)
                    for (int p = intDigits - 1; p > place; --p)
                        emitInt(p, char16_t(DigitAt(n, intDigits - 1 - p)));
                if (place < intDigits)
                    emitInt(place, char16_t(DigitAt(n, intDigits - 1 - place)));
                else if (place < forced)
                    emitInt(place, u'0');
                ++beforeSeen;
            }
            else
            {
                ++afterSeen;
                int index = n.scale + afterSeen - 1;
                if (c == u'0' || index < int(n.digits.size()))
                {
                    if (pointPending)
                    {
                        out.push_back(u'.');
                        pointPending = false;
                    }
                    out.push_back(char16_t(DigitAt(n, index)));
                }
            }
            break;
        case u'.':
            if (!inFraction)
            {
                // A pattern without integer placeholders still shows the integer digits.
                if (s.digitsBefore == 0)
                    for (int p = intDigits - 1; p >= 0; --p)
                        emitInt(p, char16_t(DigitAt(n, intDigits - 1 - p)));
                inFraction = true;
                pointPending = true;
            }
            break;
        case u',': break;
        case u'%': out.push_back(u'%'); break;
        case u'\u2030': out.push_back(u'\u2030'); break;
        case u'\\':
            if (i + 1 < t.size())
                out.push_back(t[++i]);
            break;
        case u'\'':
        case u'"':
        {
            size_t close = t.find(c, i + 1);
            size_t end = close == std::u16string_view::npos ? t.size() : close;
            out.append(t.substr(i + 1, end - i - 1));
            i = end;
            break;
        }
        case u'E':
        case u'e':
        {
            size_t j = i + 1;
            bool plus = false;
            if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
                plus = t[j++] == u'+';
            if (s.scientific && j < t.size() && t[j] == u'0')
            {
                int zeros = 0;
                while (j < t.size() && t[j] == u'0')
                {
                    ++zeros;
                    ++j;
                }
                AppendExponent(out, exponent, c, zeros, plus);
                i = j - 1;
            }
            else
                out.push_back(c);
            break;
        }
        default: out.push_back(c); break;
        }
    }
    if (s.digitsBefore == 0 && !inFraction)
        for (int p = intDigits - 1; p >= 0; --p)
            emitInt(p, char16_t(DigitAt(n, intDigits - 1 - p)));
}

// Renders an integer or floating number in a standard or custom format. `single` picks the
// float precisions; `rawBits`/`byteSize` serve "X" for integers.
void AppendNumber(std::u16string& out, Number n, std::u16string_view format, bool isFloat, bool single,
                  double floatValue, uint64_t rawBits, int byteSize)
{
    char16_t letter;
    int precision;
    if (!ParseStandard(format, letter, precision))
    {
        if (isFloat)
            n = FromDouble(floatValue, single ? 7 : 15, single);
        AppendCustom(out, std::move(n), format);
        return;
    }
    const int defaultDigits = single ? 7 : 15;
    if (isFloat)
    {
        if (std::isnan(floatValue))
        {
            AppendAscii(out, "NaN");
            return;
        }
        if (std::isinf(floatValue))
        {
            AppendAscii(out, floatValue < 0 ? "-Infinity" : "Infinity");
            return;
        }
    }
    char16_t upper = letter >= u'a' ? char16_t(letter - 32) : letter;
    char16_t expLetter = letter >= u'a' ? u'e' : u'E';
    switch (upper)
    {
    case u'D':
    {
        if (isFloat)
            RaiseFormatException("Format specifier was invalid.");
        if (n.negative)
            out.push_back(u'-');
        int shown = n.scale > 0 ? n.scale : 1;
        for (int i = shown; i < precision; ++i)
            out.push_back(u'0');
        for (int i = 0; i < shown; ++i)
            out.push_back(char16_t(DigitAt(n, i)));
        return;
    }
    case u'X':
    {
        if (isFloat)
            RaiseFormatException("Format specifier was invalid.");
        if (byteSize < 8)
            rawBits &= (uint64_t(1) << (8 * byteSize)) - 1;
        char buffer[24];
        auto r = std::to_chars(buffer, buffer + sizeof(buffer), rawBits, 16);
        for (int i = int(r.ptr - buffer); i < precision; ++i)
            out.push_back(u'0');
        for (const char* p = buffer; p < r.ptr; ++p)
            out.push_back(char16_t(letter == u'X' && *p >= 'a' ? *p - 32 : *p));
        return;
    }
    case u'R':
    case u'G':
    {
        int maxDigits;
        if (isFloat)
        {
            if (upper == u'R')
            {
                // The shortest round-trip digits; fixed notation up to as many places as
                // digits it needs (at least the type's precision).
                n = FromDouble(floatValue, 0, single);
                maxDigits = int(n.digits.size()) > defaultDigits ? int(n.digits.size()) : defaultDigits;
            }
            else
            {
                int wanted = precision <= 0 ? defaultDigits : precision;
                n = FromDouble(floatValue, wanted > defaultDigits ? (wanted > 17 ? 17 : wanted) : defaultDigits, single);
                RoundTo(n, wanted);
                maxDigits = wanted;
            }
        }
        else if (precision <= 0 || upper == u'R')
            maxDigits = n.scale > int(n.digits.size()) ? n.scale : int(n.digits.size());
        else
        {
            RoundTo(n, precision);
            maxDigits = precision;
        }
        if (n.negative)
            out.push_back(u'-');
        AppendGeneral(out, n, maxDigits, expLetter);
        return;
    }
    default: break;
    }

    if (isFloat)
        n = FromDouble(floatValue, defaultDigits, single);
    switch (upper)
    {
    case u'E':
    {
        int p = precision < 0 ? 6 : precision;
        if (isFloat && p + 1 > defaultDigits)
            n = FromDouble(floatValue, p + 1 > 17 ? 17 : p + 1, single);
        RoundTo(n, p + 1);
        if (n.negative)
            out.push_back(u'-');
        AppendScientific(out, n, p, expLetter);
        return;
    }
    case u'F':
    case u'N':
    {
        int p = precision < 0 ? 2 : precision;
        RoundTo(n, n.scale + p);
        if (n.negative)
            out.push_back(u'-');
        AppendFixed(out, n, p, upper == u'N');
        return;
    }
    case u'P':
    {
        int p = precision < 0 ? 2 : precision;
        if (!n.digits.empty())
            n.scale += 2;
        RoundTo(n, n.scale + p);
        if (n.negative)
            out.push_back(u'-');
        AppendFixed(out, n, p, true);
        AppendAscii(out, " %");
        return;
    }
    case u'C':
    {
        int p = precision < 0 ? 2 : precision;
        RoundTo(n, n.scale + p);
        if (n.negative)
            out.push_back(u'(');
        out.push_back(u'\u00A4');
        AppendFixed(out, n, p, true);
        if (n.negative)
            out.push_back(u')');
        return;
    }
    default: RaiseFormatException("Format specifier was invalid.");
    }
}

bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view Trim(std::u16string_view t)
{
    while (!t.empty() && IsSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back()))
        t.remove_suffix(1);
    return t;
}

bool EqualsIgnoreCase(std::u16string_view a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        char d = b[i];
        if (d >= 'A' && d <= 'Z')
            d = char(d + 32);
        if (c != char16_t(d))
            return false;
    }
    return true;
}

enum ParseStatus
{
    kParseOk,
    kParseFormat,
    kParseOverflow,
};

// Sign and decimal digits; the magnitude saturates and reports overflow past 2^64-1.
ParseStatus ParseInteger(std::u16string_view text, bool& negative, uint64_t& magnitude)
{
    text = Trim(text);
    negative = false;
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+'))
    {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return kParseFormat;
    bool overflow = false;
    uint64_t value = 0;
    for (char16_t c : text)
    {
        if (!IsDigit(c))
            return kParseFormat;
        uint64_t digit = uint64_t(c - u'0');
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    magnitude = value;
    return overflow ? kParseOverflow : kParseOk;
}

ParseStatus ParseSignedStatus(std::u16string_view text, int64_t minValue, int64_t maxValue, int64_t& result)
{
    bool negative;
    uint64_t magnitude = 0;
    ParseStatus status = ParseInteger(text, negative, magnitude);
    if (status != kParseOk)
        return status;
    if (negative)
    {
        if (magnitude > uint64_t(0) - uint64_t(minValue))
            return kParseOverflow;
        result = magnitude == 0 ? 0 : int64_t(0 - magnitude);
    }
    else
    {
        if (magnitude > uint64_t(maxValue))
            return kParseOverflow;
        result = int64_t(magnitude);
    }
    return kParseOk;
}

ParseStatus ParseUnsignedStatus(std::u16string_view text, uint64_t maxValue, uint64_t& result)
{
    bool negative;
    uint64_t magnitude = 0;
    ParseStatus status = ParseInteger(text, negative, magnitude);
    if (status != kParseOk)
        return status;
    if ((negative && magnitude != 0) || magnitude > maxValue)
        return kParseOverflow;
    result = magnitude;
    return kParseOk;
}

ParseStatus ParseDoubleStatus(std::u16string_view text, double& result)
{
    text = Trim(text);
    if (EqualsIgnoreCase(text, "NaN"))
    {
        result = std::numeric_limits<double>::quiet_NaN();
        return kParseOk;
    }
    if (EqualsIgnoreCase(text, "Infinity") || EqualsIgnoreCase(text, "+Infinity"))
    {
        result = std::numeric_limits<double>::infinity();
        return kParseOk;
    }
    if (EqualsIgnoreCase(text, "-Infinity"))
    {
        result = -std::numeric_limits<double>::infinity();
        return kParseOk;
    }
    std::string clean;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    if (negative)
        clean.push_back('-');
    int mantissaDigits = 0;
    int leadingIntDigits = 0; // significant integer digits
    int fractionLeadingZeros = 0;
    bool sawNonZero = false;
    for (; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (IsDigit(c))
        {
            clean.push_back(char(c));
            ++mantissaDigits;
            if (c != u'0')
                sawNonZero = true;
            if (sawNonZero)
                ++leadingIntDigits;
        }
        else if (c == u',' && mantissaDigits > 0)
            continue;
        else
            break;
    }
    if (i < text.size() && text[i] == u'.')
    {
        clean.push_back('.');
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
        {
            clean.push_back(char(text[i]));
            ++mantissaDigits;
            if (text[i] != u'0')
                sawNonZero = true;
            else if (!sawNonZero)
                ++fractionLeadingZeros;
        }
    }
    if (mantissaDigits == 0)
        return kParseFormat;
    long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E'))
    {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            expNegative = text[i++] == u'-';
        size_t start = i;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            if (exponent < 100000000)
                exponent = exponent * 10 + long(text[i] - u'0');
        if (i == start)
            return kParseFormat;
        if (expNegative)
            exponent = -exponent;
        clean.push_back('e');
        clean += std::to_string(exponent);
    }
    if (i != text.size())
        return kParseFormat;
    double value = 0;
    auto r = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (r.ec == std::errc::result_out_of_range)
    {
        if (!sawNonZero)
            value = 0;
        else
        {
            long magnitude = leadingIntDigits > 0 ? leadingIntDigits + exponent : exponent - fractionLeadingZeros;
            if (magnitude > 0)
                return kParseOverflow;
            value = 0; // underflow reads as zero
        }
        if (negative)
            value = -value;
    }
    else if (r.ec != std::errc() || r.ptr != clean.data() + clean.size())
        return kParseFormat;
    if (std::isinf(value))
        return kParseOverflow;
    result = value;
    return kParseOk;
}

ParseStatus ParseSingleStatus(std::u16string_view text, float& result)
{
    double d = 0;
    ParseStatus status = ParseDoubleStatus(text, d);
    if (status != kParseOk)
        return status;
    float f = float(d);
    if (std::isinf(f) && !std::isinf(d))
        return kParseOverflow;
    result = f;
    return kParseOk;
}

} // namespace format_detail

// ---- formatting -----------------------------------------------------------------------------
void AppendFormattedSigned(std::u16string& out, int64_t value, int byteSize, std::u16string_view format)
{
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    format_detail::AppendNumber(out, format_detail::FromUnsigned(magnitude, value < 0), format, false, false, 0,
                                uint64_t(value), byteSize);
}

void AppendFormattedUnsigned(std::u16string& out, uint64_t value, std::u16string_view format)
{
    format_detail::AppendNumber(out, format_detail::FromUnsigned(value, false), format, false, false, 0, value, 8);
}

void AppendFormattedDouble(std::u16string& out, double value, std::u16string_view format)
{
    format_detail::AppendNumber(out, format_detail::Number(), format, true, false, value, 0, 8);
}

void AppendFormattedSingle(std::u16string& out, float value, std::u16string_view format)
{
    format_detail::AppendNumber(out, format_detail::Number(), format, true, true, double(value), 0, 4);
}

void AppendFormattedBoolean(std::u16string& out, bool value)
{
    format_detail::AppendAscii(out, value ? "True" : "False");
}

Ref<String> FormatSigned(int64_t value, int byteSize, const String* format)
{
    std::u16string out;
    AppendFormattedSigned(out, value, byteSize, ViewOf(format));
    return NewString(out);
}

Ref<String> FormatUnsigned(uint64_t value, const String* format)
{
    std::u16string out;
    AppendFormattedUnsigned(out, value, ViewOf(format));
    return NewString(out);
}

Ref<String> FormatDouble(double value, const String* format)
{
    std::u16string out;
    AppendFormattedDouble(out, value, ViewOf(format));
    return NewString(out);
}

Ref<String> FormatSingle(float value, const String* format)
{
    std::u16string out;
    AppendFormattedSingle(out, value, ViewOf(format));
    return NewString(out);
}

// ---- parsing --------------------------------------------------------------------------------
int64_t ParseSigned(std::u16string_view text, int64_t minValue, int64_t maxValue, const char* typeName)
{
    int64_t result = 0;
    switch (format_detail::ParseSignedStatus(text, minValue, maxValue, result))
    {
    case format_detail::kParseOk: return result;
    case format_detail::kParseFormat: RaiseFormatException();
    default: RaiseOverflowException(typeName);
    }
}

uint64_t ParseUnsigned(std::u16string_view text, uint64_t maxValue, const char* typeName)
{
    uint64_t result = 0;
    switch (format_detail::ParseUnsignedStatus(text, maxValue, result))
    {
    case format_detail::kParseOk: return result;
    case format_detail::kParseFormat: RaiseFormatException();
    default: RaiseOverflowException(typeName);
    }
}

uint64_t ParseHex(std::u16string_view text, int byteSize, const char* typeName)
{
    text = format_detail::Trim(text);
    if (text.empty())
        RaiseFormatException();
    uint64_t value = 0;
    bool overflow = false;
    for (char16_t c : text)
    {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            RaiseFormatException();
        if (value >> 60)
            overflow = true;
        value = (value << 4) | uint64_t(digit);
    }
    if (overflow || (byteSize < 8 && (value >> (8 * byteSize)) != 0))
        RaiseOverflowException(typeName);
    return value;
}

double ParseDouble(std::u16string_view text)
{
    double result = 0;
    switch (format_detail::ParseDoubleStatus(text, result))
    {
    case format_detail::kParseOk: return result;
    case format_detail::kParseFormat: RaiseFormatException();
    default: RaiseOverflowException("Double");
    }
}

float ParseSingle(std::u16string_view text)
{
    float result = 0;
    switch (format_detail::ParseSingleStatus(text, result))
    {
    case format_detail::kParseOk: return result;
    case format_detail::kParseFormat: RaiseFormatException();
    default: RaiseOverflowException("Single");
    }
}

bool TryParseBoolean(std::u16string_view text, bool& result)
{
    text = format_detail::Trim(text);
    if (format_detail::EqualsIgnoreCase(text, "True"))
        result = true;
    else if (format_detail::EqualsIgnoreCase(text, "False"))
        result = false;
    else
        return false;
    return true;
}

bool ParseBoolean(std::u16string_view text)
{
    bool result = false;
    if (!TryParseBoolean(text, result))
        RaiseFormatException("String was not recognized as a valid Boolean.");
    return result;
}

bool TryParseSigned(std::u16string_view text, int64_t minValue, int64_t maxValue, int64_t& result)
{
    int64_t value = 0;
    if (format_detail::ParseSignedStatus(text, minValue, maxValue, value) != format_detail::kParseOk)
        return false;
    result = value;
    return true;
}

bool TryParseUnsigned(std::u16string_view text, uint64_t maxValue, uint64_t& result)
{
    uint64_t value = 0;
    if (format_detail::ParseUnsignedStatus(text, maxValue, value) != format_detail::kParseOk)
        return false;
    result = value;
    return true;
}

bool TryParseDouble(std::u16string_view text, double& result)
{
    double value = 0;
    if (format_detail::ParseDoubleStatus(text, value) != format_detail::kParseOk)
        return false;
    result = value;
    return true;
}

bool TryParseSingle(std::u16string_view text, float& result)
{
    float value = 0;
    if (format_detail::ParseSingleStatus(text, value) != format_detail::kParseOk)
        return false;
    result = value;
    return true;
}

namespace format_detail
{
std::u16string_view RequireText(const String* s)
{
    if (s == nullptr)
        Raise(NewArgumentNullException("s"));
    return ViewOf(s);
}
} // namespace format_detail

int32_t ParseInt32(const String* s)
{
    return int32_t(ParseSigned(format_detail::RequireText(s), INT32_MIN, INT32_MAX, "Int32"));
}

int64_t ParseInt64(const String* s)
{
    return ParseSigned(format_detail::RequireText(s), INT64_MIN, INT64_MAX, "Int64");
}

double ParseDouble(const String* s)
{
    return ParseDouble(format_detail::RequireText(s));
}

float ParseSingle(const String* s)
{
    return ParseSingle(format_detail::RequireText(s));
}

// ---- exceptions -----------------------------------------------------------------------------
// The classes exist from start-up (RegisterCorlibText makes any the registry lacks), so
// raising needs no lock; `parentName` documents the class's place.
void RaiseCorlibException(const char* nameSpace, const char* name, const char* parentName, const char* message)
{
    (void)parentName;
    RaiseException(nameSpace, name, message);
}

void RaiseFormatException(const char* message)
{
    RaiseCorlibException("System", "FormatException", "SystemException",
                         message != nullptr ? message : "Input string was not in a correct format.");
}

void RaiseOverflowException(const char* typeName)
{
    char message[96];
    char first = typeName[0];
    bool vowel = first == 'A' || first == 'E' || first == 'I' || first == 'O' || first == 'U';
    std::snprintf(message, sizeof(message), "Value was either too large or too small for %s %s.", vowel ? "an" : "a",
                  typeName);
    RaiseCorlibException("System", "OverflowException", "ArithmeticException", message);
}

// ---- string helpers -------------------------------------------------------------------------
std::string Utf8Of(const String* s)
{
    return Utf8Of(ViewOf(s));
}

std::u16string_view ViewOf(const String* s)
{
    if (s == nullptr)
        return std::u16string_view();
    return std::u16string_view(s->GetChars(), size_t(s->GetLength()));
}

Ref<String> NewString(std::u16string_view text)
{
    return String::NewUTF16(text.data(), int32_t(text.size()));
}

std::u16string U16(std::string_view utf8)
{
    std::u16string out(utf8.size(), u'\0');
    size_t n = ConvertUTF8toUTF16(utf8.data(), utf8.size(), out.data());
    out.resize(n);
    return out;
}

std::string Utf8Of(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80)
            out.push_back(char(c));
        else if (c < 0x800)
        {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace managed
