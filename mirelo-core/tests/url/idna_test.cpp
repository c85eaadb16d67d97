// International domain names through libidn2, loaded on demand: a library that cannot be loaded
// is an error value with the loader's text as its cause, never a crash.
#include <gtest/gtest.h>

#include "url/idna.hpp"

namespace mirelo::url {
namespace {

TEST(IdnaTest, LibraryThatDoesNotLoadIsAnError) {
    struct Case {
        const char* name;
        const char* soname;
        std::string cause;  // what the dynamic loader says, in part
    };
    const Case cases[] = {
        {"missing library", "libidn2-absent.so.0", "libidn2-absent.so.0: cannot open shared object file"},
        {"library without the calls", "libc.so.6", "undefined symbol: idn2_to_ascii_8z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = Idna::load(c.soname);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind(), UrlError::Kind::IdnaUnavailable);
        EXPECT_EQ(loaded.error().text(), "international domain names are unavailable");
        ASSERT_NE(loaded.error().cause(), nullptr);
        EXPECT_NE(loaded.error().cause()->text().find(c.cause), std::string::npos)
            << loaded.error().cause()->text();
    }
}

TEST(IdnaTest, TheProcessLibraryConvertsAndRefuses) {
    const auto& idna = process_idna();
    ASSERT_TRUE(idna) << idna.error().debug();
    EXPECT_EQ(idna->to_ascii("B\xC3\xBC"
                             "cher.de")
                  .value(),
              "xn--bcher-kva.de");
    const auto refused = idna->to_ascii("xn--a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), UrlError::Kind::IdnaError);
    EXPECT_EQ(refused.error().cause(), nullptr);
}

}  // namespace
}  // namespace mirelo::url
