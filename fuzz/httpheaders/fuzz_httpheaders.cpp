// Response heads from servers: a status line and header lines become the header text the
// engine parses. The text must keep one line per header, with no CR or NUL in it.
#include "platform/pal/UrlConnectionParsing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<pal::UrlHeader> headers;
    int32_t status = 0;
    bool first = true;
    while (!input.empty())
    {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
        input.remove_prefix(line.size());
        if (first && pal::ParseStatusLine(line, &status))
        {
            if (status < 0 || status > 999)
                __builtin_trap();
        }
        else
            pal::AddResponseHeaderLine(&headers, line);
        first = false;
    }
    std::string text = pal::BuildResponseHeaderText(status, headers);
    size_t lines = 0;
    for (char c : text)
    {
        if (c == '\r' || c == '\0')
            __builtin_trap();
        lines += c == '\n';
    }
    if (lines != headers.size() + 1)
        __builtin_trap();
    pal::ParseContentLength(pal::FindHeader(headers, "Content-Length"));
    return 0;
}
