#include <gtest/gtest.h>
#include <cmath>
#include "platform/managed/MathClass.h"
#include "tests/platform/managed/TextTestSupport.h"

TEST(MathClassTest, RoundingHalfToEvenUnlessAwayFromZero)
{
    using managed::MathClass;
    EXPECT_EQ(MathClass::Round(2.5), 2.0);
    EXPECT_EQ(MathClass::Round(3.5), 4.0);
    EXPECT_EQ(MathClass::Round(-2.5), -2.0);
    EXPECT_EQ(MathClass::RoundMode(2.5, 1), 3.0);
    EXPECT_EQ(MathClass::RoundMode(-2.5, 1), -3.0);
    EXPECT_EQ(MathClass::RoundDigits(1.2345, 2), 1.23);
    EXPECT_EQ(MathClass::RoundDigits(0.125, 2), 0.12);
    EXPECT_EQ(MathClass::RoundDigitsMode(0.125, 2, 1), 0.13);
    EXPECT_EQ(MathClass::RoundDigits(1e20, 3), 1e20);
    EXPECT_EQ(texttest::RaisedBy([] { MathClass::RoundDigits(1, 16); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([] { MathClass::RoundMode(1, 7); }), "System.ArgumentException");
}

TEST(MathClassTest, EdgeRulesOfAbsSignMaxMinLogAndDivRem)
{
    using managed::MathClass;
    EXPECT_EQ(MathClass::AbsInt32(-5), 5);
    EXPECT_EQ(texttest::RaisedBy([] { MathClass::AbsInt32(INT32_MIN); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { MathClass::AbsInt64(INT64_MIN); }), "System.OverflowException");
    EXPECT_EQ(MathClass::SignDouble(-0.0), 0);
    EXPECT_EQ(MathClass::SignSingle(-3.0f), -1);
    EXPECT_EQ(texttest::RaisedBy([] { MathClass::SignDouble(std::nan("")); }), "System.ArithmeticException");
    EXPECT_TRUE(std::isnan(MathClass::Max(std::nan(""), 1.0)));
    EXPECT_TRUE(std::isnan(MathClass::Min(1.0, std::nan(""))));
    EXPECT_EQ(MathClass::Max(1.0, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(MathClass::Log(8, 2), 3.0);
    EXPECT_TRUE(std::isnan(MathClass::Log(8, 1)));
    int32_t remainder = 0;
    EXPECT_EQ(MathClass::DivRem(-7, 2, remainder), -3);
    EXPECT_EQ(remainder, -1);
    EXPECT_EQ(texttest::RaisedBy([&] { MathClass::DivRem(1, 0, remainder); }), "System.DivideByZeroException");
    EXPECT_EQ(MathClass::IEEERemainder(3, 2), -1.0);
}

TEST(MathClassTest, RegisteredAsStaticMembersOfSystemMath)
{
    managed::Class* math = managed::GetCorlib()->FindClass("System", "Math");
    ASSERT_NE(math, nullptr);
    managed::Field* pi = math->GetFieldByName("PI");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(*static_cast<double*>(pi->staticAddress), M_PI);
    // Max(Int32, Int32) picked by parameter types, called through the invoker.
    managed::Method* maxInt = nullptr;
    for (managed::Method* m : math->methods)
        if (std::string(m->name) == "Max" && m->parameters.size() == 2 && m->parameters[0] == managed::Corlib().int32)
            maxInt = m;
    ASSERT_NE(maxInt, nullptr);
    EXPECT_TRUE(maxInt->IsStatic());
    int32_t a = 3, b = 9;
    void* args[2] = {&a, &b};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = maxInt->Invoke(nullptr, args, error);
    ASSERT_TRUE(result);
    EXPECT_EQ(managed::Unbox<int32_t>(result.Get()), 9);
}
