#pragma once
// PluralFormRules: which plural form of a translation a number takes in a culture. A rule
// registered for the culture wins; otherwise the culture's two-letter language code picks one
// of 21 fixed formulas from a table of 168 languages; no code or an unknown one gives form 0.
// Not thread-safe: one instance is shared by every catalogue and used from the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace managed
{
class CultureInfo;
}

namespace VelmoraRuntime
{
class PluralFormRules
{
public:
    typedef std::function<int32_t(int64_t)> Rule;

    // The instance every catalogue uses.
    static PluralFormRules& Shared();

    // Stores the rule for that culture's name, replacing an earlier one; an empty rule removes it.
    void RegisterRule(const managed::CultureInfo* culture, Rule rule);
    void RegisterRule(std::string_view cultureName, Rule rule);

    int32_t FormIndex(const managed::CultureInfo* culture, int64_t n) const;
    int32_t FormIndex(std::string_view cultureName, int64_t n) const;

    // The formula number of a two-letter language code, or -1 when the table lacks it.
    static int32_t FormulaOf(std::string_view languageCode);
    // The form index formula `formula` gives for n; 0 for a number outside 0..20.
    static int32_t EvaluateFormula(int32_t formula, int64_t n);
    // The table's size and the number of its languages that use `formula`.
    static int32_t LanguageCount();
    static int32_t LanguageCountOf(int32_t formula);

private:
    std::unordered_map<std::string, Rule> m_Rules;
};
} // namespace VelmoraRuntime
