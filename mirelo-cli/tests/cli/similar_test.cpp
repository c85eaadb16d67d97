/*
 * Checks the Jaro similarity and the suggestion helpers built on it. Jaro is symmetric in its
 * arguments and counts characters rather than bytes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/similar.hpp"

namespace mirelo::cli {
namespace {

TEST(SimilarTest, JaroSimilarity) {
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    // sayy against say matches 3 characters with no transposition, so (3/4 + 3/3 + 1)/3 = 11/12.
    // sya against say has a match window of 0, so only s matches, giving (1/3 + 1/3 + 1)/3 = 5/9.
    const Case cases[] = {
        {"sayy", "say", 11.0 / 12.0},          // 0.917
        {"sya", "say", 5.0 / 9.0},             // 0.556: a transposition outside the window
        {"her", "help", 13.0 / 18.0},          // 0.722
        {"her", "hear", 11.0 / 12.0},          // 0.917
        {"bdy", "body", 11.0 / 12.0},          // 0.917
        {"martha", "marhta", 0.944444444444},  // one transposition
        {"", "", 1.0},
        {"", "say", 0.0},
        {"Say", "say", 7.0 / 9.0},               // case counts
        {"s\xc3\xa9", "s\xc3\xa9x", 8.0 / 9.0},  // characters, not bytes (0.917 by bytes)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_NEAR(jaro(c.a, c.b), c.expected, 1e-9);
        EXPECT_NEAR(jaro(c.b, c.a), c.expected, 1e-9);
    }
}

TEST(SimilarTest, SuggestionsAboveTheThresholdLeastSimilarFirst) {
    const std::vector<std::string> subcommands{"say", "hear", "help"};
    EXPECT_EQ(similar_names("sayy", subcommands), std::vector<std::string>{"say"});
    // Both hear (11/12) and help (13/18) pass the cut-off, which therefore lies between 5/9 and
    // 13/18. help, the less similar of the two, comes first.
    EXPECT_EQ(similar_names("her", subcommands), (std::vector<std::string>{"help", "hear"}));
    EXPECT_TRUE(similar_names("sya", subcommands).empty());
    EXPECT_TRUE(similar_names("SAY", subcommands).empty());

    const std::vector<std::string> say_options{"as", "body", "file", "stdin", "help"};
    EXPECT_EQ(most_similar_name("bdy", say_options), "body");
    EXPECT_EQ(most_similar_name("stdn", say_options), "stdin");
    EXPECT_EQ(most_similar_name("zzz", say_options), std::nullopt);
    // Equally similar candidates: the later one is named.
    EXPECT_EQ(most_similar_name("ab", std::vector<std::string>{"abx", "aby"}), "aby");
}

}  // namespace
}  // namespace mirelo::cli
