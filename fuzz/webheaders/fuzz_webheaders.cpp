// Header texts from the network (ParseHeaderText) and names and values that scripts pass
// (SetHeader's checks). The first byte picks a split: the input is a header text, and also a
// name and a value tried through SetHeader. Parsing reads only the given bytes (the copy below
// has no terminator) and never stores a line break; a pair SetHeader accepts holds no control
// byte.
#include "engine/webrequest/HeaderHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is caught by the sanitizers.
    std::vector<char> text(data, data + size);
    HeaderHelper parsed;
    parsed.ParseHeaderText(text.data(), text.size());
    for (size_t i = 0; i < parsed.Count(); ++i)
    {
        const HeaderPair& pair = parsed.At(i);
        if (std::memchr(pair.name.c_str(), '\n', pair.name.size()) != nullptr ||
            std::memchr(pair.value.c_str(), '\n', pair.value.size()) != nullptr ||
            std::memchr(pair.name.c_str(), '\r', pair.name.size()) != nullptr ||
            std::memchr(pair.value.c_str(), '\r', pair.value.size()) != nullptr)
            abort();
        if (parsed.Find(pair.name.c_str()) == nullptr && std::strlen(pair.name.c_str()) == pair.name.size())
            abort();
    }
    parsed.GetNames();

    if (size == 0)
        return 0;
    size_t split = data[0] % size;
    // Bytes 1..split are the name, the rest the value (split 0: no name).
    size_t nameStart = split > 0 ? 1 : 0;
    core::string name(text.data() + nameStart, split - nameStart, kMemWebRequest);
    core::string value(text.data() + split, size - split, kMemWebRequest);
    HeaderHelper request;
    int32_t result = request.SetHeader(name, value, (data[0] & 0x80) != 0);
    if (result == 0)
    {
        // Accepted: no byte that could end the header line unfolded, no NUL.
        for (size_t i = 0; i < value.size(); ++i)
        {
            unsigned char c = static_cast<unsigned char>(value[i]);
            if (c == 0 || (c == '\n' && (i == 0 || value[i - 1] != '\r')))
                abort();
            if (c == '\r' && (i + 2 >= value.size() || value[i + 1] != '\n' ||
                              (value[i + 2] != ' ' && value[i + 2] != '\t')))
                abort();
        }
        if (request.Count() != 1)
            abort();
    }
    else if (result != 32 && result != 33 && result != 34)
        abort();
    else if (request.Count() != 0)
        abort();
    return 0;
}
