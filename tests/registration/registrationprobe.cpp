// A program for the registration check (registrationcheck.cmake) only: its
// cases pass, skip and fail on purpose, so it is never registered itself.

#include <gtest/gtest.h>

TEST(Mixed, Passes)
{
    SUCCEED();
}

TEST(Mixed, Skips)
{
    GTEST_SKIP() << "on purpose";
}

TEST(Mixed, Fails)
{
    ADD_FAILURE() << "on purpose";
}

TEST(SkipAndFail, Skips)
{
    GTEST_SKIP() << "on purpose";
}

TEST(SkipAndFail, Fails)
{
    ADD_FAILURE() << "on purpose";
}

TEST(AllSkip, First)
{
    GTEST_SKIP() << "on purpose";
}

TEST(AllSkip, Second)
{
    GTEST_SKIP() << "on purpose";
}

TEST(SomeSkip, Passes)
{
    SUCCEED();
}

TEST(SomeSkip, Skips)
{
    GTEST_SKIP() << "on purpose";
}

TEST(OnlyOne, Skips)
{
    GTEST_SKIP() << "on purpose";
}
