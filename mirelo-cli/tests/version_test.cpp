/*
 * Checks version_line's exact text, including its trailing newline.
 */
#include <string>

#include <gtest/gtest.h>

#include "version.hpp"

TEST(VersionTest, LineNamesTheProgramAndItsVersion) {
    EXPECT_EQ(std::string(mirelo::cli::version_line()), "mirelo-cli 0.2.0\n");
}
