#include <gtest/gtest.h>
#include "framework/PluralFormRules.h"

using VelmoraRuntime::PluralFormRules;

TEST(PluralFormRulesTest, LanguageTableHoldsTheFixedCountPerFormula)
{
    const int32_t expected[21] = {30, 1, 89, 14, 1, 9, 1, 2, 1, 7, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1};
    EXPECT_EQ(168, PluralFormRules::LanguageCount());
    for (int32_t f = 0; f < 21; ++f)
        EXPECT_EQ(expected[f], PluralFormRules::LanguageCountOf(f)) << "formula " << f;
    EXPECT_EQ(2, PluralFormRules::FormulaOf("en"));
    EXPECT_EQ(1, PluralFormRules::FormulaOf("ar"));
    EXPECT_EQ(9, PluralFormRules::FormulaOf("ru"));
    EXPECT_EQ(0, PluralFormRules::FormulaOf("zh"));
    EXPECT_EQ(-1, PluralFormRules::FormulaOf("xx"));
    EXPECT_EQ(-1, PluralFormRules::FormulaOf("eng"));
}

TEST(PluralFormRulesTest, Formulas)
{
    struct Case
    {
        int32_t formula;
        std::vector<int64_t> n;
        std::vector<int32_t> form;
    } cases[] = {
        {0, {0, 1, 5}, {0, 0, 0}},
        {1, {0, 1, 2, 3, 10, 11, 99, 100, -3}, {0, 1, 2, 3, 3, 4, 4, 5, 5}},
        {2, {0, 1, 2, -1}, {1, 0, 1, 1}},
        {3, {0, 1, 2}, {0, 0, 1}},
        {4, {0, 1, 11, 21, 111, 2, -1}, {0, 1, 2, 1, 2, 2, 2}},
        {5, {1, 2, 3, 0}, {0, 1, 2, 2}},
        {6, {1, 2, 3, 6, 7, 10, 11, 0}, {0, 1, 2, 2, 3, 3, 4, 4}},
        {7, {1, 0, 2, 19, 20, 101, 119, 120}, {0, 1, 1, 1, 2, 1, 1, 2}},
        {8, {1, 21, 11, 2, 9, 12, 19, 22, 10, 0}, {0, 0, 2, 1, 1, 2, 2, 1, 2, 2}},
        {9, {1, 21, 11, 2, 4, 5, 12, 14, 22, 0}, {0, 0, 2, 1, 1, 2, 2, 2, 1, 2}},
        {10, {1, 2, 4, 5, 0}, {0, 1, 1, 2, 2}},
        {11, {1, 2, 4, 5, 12, 14, 22, 21, 0}, {0, 1, 1, 2, 2, 2, 1, 2, 2}},
        {12, {1, 101, 2, 3, 4, 5, 0}, {0, 0, 1, 2, 2, 3, 3}},
        {13, {1, 0, 2, 10, 11, 19, 20, 101, 102}, {0, 1, 1, 1, 2, 2, 3, 3, 1}},
        {14, {1, 21, 11, 2, 0}, {0, 0, 1, 1, 1}},
        {15, {0, 1, 2, 3, 6, 4, 7}, {0, 1, 2, 3, 4, 5, 5}},
        {16, {0, 1, 2}, {0, 1, 2}},
        {17, {1, 2, 10, 11}, {2, 1, 1, 2}},
        {18, {0, 1, 2, 10, 11, 99, 100, -5}, {0, 0, 1, 1, 0, 0, 1, 1}},
        {19, {1, 2, 11, 12, 20, 40, 3, 13}, {0, 0, 0, 0, 0, 0, 1, 1}},
        {20, {1, 11, 2, 12, 3, 10, 13, 19, 20, 0}, {0, 0, 1, 1, 2, 2, 2, 2, 3, 3}},
        {21, {1, 2}, {0, 0}},
        {-1, {1, 2}, {0, 0}},
    };
    for (const Case& c : cases)
        for (size_t i = 0; i < c.n.size(); ++i)
            EXPECT_EQ(c.form[i], PluralFormRules::EvaluateFormula(c.formula, c.n[i]))
                << "formula " << c.formula << " n=" << c.n[i];
}

TEST(PluralFormRulesTest, CultureNamesAndRegisteredRules)
{
    PluralFormRules rules;
    EXPECT_EQ(1, rules.FormIndex("ru-RU", 2));
    EXPECT_EQ(1, rules.FormIndex("RU_ru", 2)); // locale spelling, any case
    EXPECT_EQ(0, rules.FormIndex("", 2));
    EXPECT_EQ(0, rules.FormIndex("fil-PH", 2)); // three-letter code: none
    EXPECT_EQ(0, rules.FormIndex("qq", 2));
    rules.RegisterRule("ru-RU", [](int64_t n) { return int32_t(n % 3); });
    EXPECT_EQ(2, rules.FormIndex("ru-RU", 5));
    EXPECT_EQ(2, rules.FormIndex("ru", 5)); // only that culture
    rules.RegisterRule("ru-RU", [](int64_t) { return 7; });
    EXPECT_EQ(7, rules.FormIndex("ru-RU", 5));
}
