/*
 * Checks that QVError::set returns false with or without a target and builds its description from
 * domain, code and message.
 */
#include "foundation/QVError.h"

#include <gtest/gtest.h>

TEST(QVError, SetFillsOnlyWhenAskedAndReportsFailure)
{
    EXPECT_FALSE(QVError::set(nullptr, "D", 1, "m"));
    QVError error;
    EXPECT_FALSE(error);
    EXPECT_FALSE(QVError::set(&error, "Store", 409, "Conflict"));
    EXPECT_TRUE(error);
    EXPECT_EQ(error.code(), 409);
    EXPECT_EQ(error.description(), "Store 409: Conflict");
}
