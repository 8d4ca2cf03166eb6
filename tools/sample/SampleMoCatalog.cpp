#include "tools/sample/SampleMoCatalog.h"

#include <algorithm>
#include <cstdint>

namespace samplegame
{
namespace samplemocatalog_detail
{
void Word(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint8_t(v >> (8 * i))));
}
} // namespace samplemocatalog_detail

std::string MakeMoCatalog(std::vector<std::pair<std::string, std::string>> entries)
{
    // Readers look sources up by binary search: the table is sorted by source bytes.
    std::sort(entries.begin(), entries.end());
    const uint32_t n = uint32_t(entries.size()), sources = 28, translations = sources + 8 * n;
    const uint32_t data = translations + 8 * n;
    std::string out;
    samplemocatalog_detail::Word(out, 0x950412de);
    samplemocatalog_detail::Word(out, 0);
    samplemocatalog_detail::Word(out, n);
    samplemocatalog_detail::Word(out, sources);
    samplemocatalog_detail::Word(out, translations);
    samplemocatalog_detail::Word(out, 0); // no hash table
    samplemocatalog_detail::Word(out, data);
    std::string blob;
    for (int table = 0; table < 2; ++table)
        for (const auto& e : entries)
        {
            const std::string& s = table == 0 ? e.first : e.second;
            samplemocatalog_detail::Word(out, uint32_t(s.size()));
            samplemocatalog_detail::Word(out, data + uint32_t(blob.size()));
            blob += s;
            blob.push_back('\0');
        }
    return out + blob;
}

std::string SampleFrenchCatalog()
{
    return MakeMoCatalog({{"", "Content-Type: text/plain; charset=UTF-8\nLanguage: fr\nPlural-Forms: nplurals=2; plural=(n > 1);\n"},
                          {std::string("sample\x04") + "Text in two languages", "Du texte en deux langues"}});
}
} // namespace samplegame
