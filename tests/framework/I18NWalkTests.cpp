// The translation catalogues walked on real content nobody here wrote: the compiled gettext
// catalogues the installed Debian packages ship (/usr/share/locale), each read by the catalogue
// reader and by Python's gettext module, entry for entry; and the plural formulas of the fixed
// language table held against the Plural-Forms those catalogues' translators wrote, evaluated by
// Python's gettext.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include "framework/CatalogFileReader.h"
#include "framework/PluralFormRules.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/Runtime.h"

namespace i18nwalk_tests
{
using VelmoraRuntime::CatalogFileReader;
using VelmoraRuntime::CatalogTable;
using VelmoraRuntime::PluralFormRules;

std::string U8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    std::string out(size_t(s->GetLength()) * 3, '\0');
    int n = managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

std::string U8(std::u16string_view s)
{
    std::string out(s.size() * 3, '\0');
    int n = managed::ConvertUTF16toUTF8(s.data(), s.size(), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

std::string Lengthed(const std::string& s)
{
    return std::to_string(s.size()) + ":" + s;
}

// Python's reading of each listed catalogue, in the form the test compares (every text as
// "<length>:<bytes>", so any byte may be in it): for a catalogue whose header names UTF-8,
// "F <path>" then "E <parts> <key><part>..." for each key in the order of its bytes, the parts
// its translation split at NUL or its plural forms in order; other catalogues "S <path>".
const char* const kReference = R"PY(
import gettext, sys
out = open(sys.argv[2], 'wb')
def L(s):
    b = s.encode('utf-8')
    return str(len(b)).encode() + b':' + b
for path in open(sys.argv[1]).read().split('\n'):
    if not path:
        continue
    try:
        with open(path, 'rb') as f:
            t = gettext.GNUTranslations(f)
    except Exception as e:
        out.write(b'S ' + L(path))
        continue
    if (t.charset() or '').lower().replace('_', '-') not in ('utf-8', 'utf8'):
        out.write(b'S ' + L(path))
        continue
    entries = {}
    for k, v in t._catalog.items():
        if isinstance(k, tuple):
            entries.setdefault(k[0], {})[k[1]] = v
        else:
            entries[k] = {i: p for i, p in enumerate(v.split('\0'))}
    out.write(b'F ' + L(path))
    for k in sorted(entries, key=lambda s: s.encode('utf-8')):
        parts = [entries[k][i] for i in sorted(entries[k])]
        out.write(b'E ' + str(len(parts)).encode() + b' ' + b''.join(L(s) for s in [k] + parts))
)PY";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> InstalledCatalogues()
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/locale", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".mo")
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct TempDir
{
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/i18nwalk-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Every installed catalogue (up to 40 MB of them, spread over the sorted list) reads as Python's
// gettext reads it: the same keys (context keys with their separator, the header's empty key) and
// the same translations, plural forms in order.
TEST(I18NWalk, InstalledCataloguesReadAsPythonsGettextReadsThem)
{
    std::vector<std::string> all = InstalledCatalogues();
    if (all.empty())
        GTEST_SKIP() << "no compiled catalogues are installed under /usr/share/locale";
    // Spread over the list, at most 40 MB in all (8 MB under the sanitizers, whose decoding is
    // ten times slower).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const uintmax_t budget = 8u << 20;
#else
    const uintmax_t budget = 40u << 20;
#endif
    std::vector<std::string> files;
    uintmax_t bytes = 0;
    const size_t step = std::max<size_t>(1, all.size() / 600);
    for (size_t i = 0; i < all.size(); i += step)
    {
        const uintmax_t size = std::filesystem::file_size(all[i]);
        if (bytes + size > budget)
            continue;
        bytes += size;
        files.push_back(all[i]);
    }
    TempDir dir;
    {
        std::ofstream(dir.path + "/ref.py") << kReference;
        std::ofstream list(dir.path + "/list");
        for (const std::string& f : files)
            list << f << "\n";
    }
    // The test's own fixed command line (a temporary folder of its own).
    const std::string command = "python3 " + dir.path + "/ref.py " + dir.path + "/list " + dir.path + "/out";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string out = ReadAll(dir.path + "/out");
    size_t at = 0;
    auto number = [&](char end) {
        const size_t stop = out.find(end, at);
        const size_t n = std::stoul(out.substr(at, stop - at));
        at = stop + 1;
        return n;
    };
    auto text = [&] {
        const size_t n = number(':');
        std::string t = out.substr(at, n);
        at += n;
        return t;
    };

    size_t compared = 0, skipped = 0, entries = 0;
    std::string current;
    std::vector<std::string> expected;
    auto check = [&] {
        if (current.empty())
            return;
        SCOPED_TRACE(current);
        const std::string data = ReadAll(current);
        CatalogTable table;
        CatalogFileReader::Read(reinterpret_cast<const uint8_t*>(data.data()), data.size(), table);
        std::vector<std::pair<std::string, std::string>> got;
        for (std::u16string_view key : table.Keys())
        {
            managed::Array* parts = table.Find(key);
            const std::string k = U8(key);
            std::string l = std::to_string(parts != nullptr ? parts->GetLength() : 0) + " " + Lengthed(k);
            for (uint64_t i = 0; parts != nullptr && i < parts->GetLength(); ++i)
                l += Lengthed(U8(static_cast<managed::String*>(parts->GetRef(int64_t(i)))));
            got.emplace_back(k, l);
        }
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i].second, expected[i]) << "entry " << i;
        ++compared;
        entries += got.size();
    };
    while (at < out.size())
    {
        const char kind = out[at];
        at += 2;
        if (kind == 'F')
        {
            check();
            current = text();
            expected.clear();
        }
        else if (kind == 'S')
        {
            (void)text();
            ++skipped;
        }
        else
        {
            ASSERT_EQ(kind, 'E');
            const size_t n = number(' ');
            std::string l = std::to_string(n) + " ";
            for (size_t i = 0; i <= n; ++i)
                l += Lengthed(text());
            expected.push_back(l);
        }
    }
    check();
    EXPECT_GT(compared, 0u);
    std::printf("catalogues installed %zu, compared %zu (%zu entries, %ju bytes), not UTF-8 %zu\n", all.size(), compared,
                entries, bytes, skipped);
}
} // namespace i18nwalk_tests

namespace i18nwalk_tests
{
// What the installed catalogues' translators wrote in their Plural-Forms, evaluated by Python's
// gettext at 258 numbers: for each two-letter language, the forms the most of its catalogues
// give ("L <code> <files agreeing> <files> <form>,<form>,...").
const char* const kPluralReference = R"PY(
import gettext, glob, collections, re, sys
ns = [int(x) for x in sys.argv[1].split(',')]
by = collections.defaultdict(collections.Counter)
for p in sorted(glob.glob('/usr/share/locale/*/LC_MESSAGES/*.mo')):
    code = re.split('[_@.]', p.split('/')[4])[0]
    if len(code) != 2:
        continue
    try:
        with open(p, 'rb') as f:
            t = gettext.GNUTranslations(f)
        m = re.search(r'plural\s*=\s*([^;]*)', t._info.get('plural-forms', ''))
        rule = gettext.c2py(m.group(1).strip())
        by[code][tuple(rule(n) for n in ns)] += 1
    except Exception:
        continue
out = open(sys.argv[2], 'w')
for code in sorted(by):
    forms, agreeing = by[code].most_common(1)[0]
    out.write('L %s %d %d %s\n' % (code, agreeing, sum(by[code].values()), ','.join(map(str, forms))))
)PY";

TEST(I18NWalk, TheLanguageTablesFormulasAgreeWithTheInstalledCataloguesPluralForms)
{
    if (InstalledCatalogues().empty())
        GTEST_SKIP() << "no compiled catalogues are installed under /usr/share/locale";
    std::vector<int64_t> ns;
    for (int64_t n = 0; n < 250; ++n)
        ns.push_back(n);
    for (int64_t n : {1000, 1001, 1002, 1011, 1021, 100000, 1000000, 1000001})
        ns.push_back(n);
    std::string list;
    for (int64_t n : ns)
        list += (list.empty() ? "" : ",") + std::to_string(n);
    TempDir dir;
    std::ofstream(dir.path + "/plural.py") << kPluralReference;
    const std::string command = "python3 " + dir.path + "/plural.py " + list + " " + dir.path + "/out";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream in(ReadAll(dir.path + "/out"));
    std::string kind, code, forms;
    int agreeing = 0, files = 0, languages = 0, inTable = 0;
    std::vector<std::string> differing;
    while (in >> kind >> code >> agreeing >> files >> forms)
    {
        ++languages;
        const int32_t formula = PluralFormRules::FormulaOf(code);
        if (formula < 0)
            continue;
        ++inTable;
        std::istringstream values(forms);
        std::string value;
        size_t i = 0, first = ns.size();
        while (std::getline(values, value, ','))
        {
            if (PluralFormRules::EvaluateFormula(formula, ns[i]) != std::stoi(value) && first == ns.size())
                first = i;
            ++i;
        }
        if (first != ns.size())
            differing.push_back(code + " (formula " + std::to_string(formula) + ", " + std::to_string(agreeing) + " of " +
                                std::to_string(files) + " catalogues; first at n=" + std::to_string(ns[first]) + ")");
    }
    std::printf("languages %d, in the table %d, differing %zu:\n", languages, inTable, differing.size());
    // Where the table follows another convention than the most of these catalogues (each seen
    // here): the order of the forms (lv, sl: their zero or other form first in the catalogues),
    // more forms than the catalogues write (dv, gv, he, iu, kw, na, nv), none where they write two
    // (dz, fa, hy, ka, wo, yo), whether 0 takes the singular (ff, ht, pt, tg), and the nearest
    // formula the table's fixed count of languages a formula allows (is, mk, mo, qu).
    const std::set<std::string> conventions = {"dv", "dz", "fa", "ff", "gv", "he", "ht", "hy", "is", "iu", "ka", "kw",
                                               "lv", "mk", "mo", "na", "nv", "pt", "qu", "sl", "tg", "wo", "yo"};
    for (const std::string& d : differing)
    {
        std::printf("  %s\n", d.c_str());
        EXPECT_EQ(conventions.count(d.substr(0, 2)), 1u) << d;
    }
    EXPECT_GT(inTable, 0);
}

// Arabic as every convention counts it (gettext's rule, the one its catalogues carry): the last
// two digits choose past 99.
TEST(I18NWalk, ArabicFormsFollowTheLastTwoDigitsPastNinetyNine)
{
    const int32_t formula = PluralFormRules::FormulaOf("ar");
    for (int64_t n = 0; n <= 1200; ++n)
    {
        const int64_t c = n % 100;
        const int32_t expected = n == 0 ? 0 : n == 1 ? 1 : n == 2 ? 2 : (c >= 3 && c <= 10) ? 3 : c >= 11 ? 4 : 5;
        ASSERT_EQ(PluralFormRules::EvaluateFormula(formula, n), expected) << n;
    }
}
} // namespace i18nwalk_tests
