/*
 * Parses one INI text that mixes comment lines, a CR LF ending, a 5000-byte value, indented lines
 * and a padded section name, then checks which keys each section holds.
 */
#include <gtest/gtest.h>

#include "storage/s3/ini.hpp"

namespace mirelo::storage::s3 {
namespace {

TEST(S3IniTest, SectionsKeysCommentsAndLongLines) {
    const std::string token(5000, 't');
    const IniSections sections = parse_ini(
        "# comment\n[default]\naws_access_key_id = AKID \r\n; other comment\naws_session_token=" + token +
        "\n[profile dev]\n  region = ignored-continuation\ns3 =\n  max_concurrent_requests = 4\nregion = eu\n"
        "[ spaced ]\nk = a = b\n");
    EXPECT_EQ(sections.at("default").at("aws_access_key_id"), "AKID");
    EXPECT_EQ(sections.at("default").at("aws_session_token"), token);
    // The indented lines under [profile dev] add no keys, so that section holds only s3 and
    // region, and region takes the later eu; values are trimmed of blanks and CR, and only the
    // first equals sign splits a line.
    EXPECT_EQ(sections.at("profile dev").size(), 2u);
    EXPECT_EQ(sections.at("profile dev").at("region"), "eu");
    EXPECT_EQ(sections.at("spaced").at("k"), "a = b");
}

}  // namespace
}  // namespace mirelo::storage::s3
