// Loading the S3 service module: S3 rooms open through the module beside the executable, and a
// module that cannot be loaded is an ordinary storage error, never a crash.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <mirelo/storage/uri.hpp>

#include "storage/s3_loader.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage {
namespace {

TEST(S3LoaderTest, S3RoomsOpenThroughTheModuleBesideTheExecutable) {
    const auto path = s3_module_path();
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_TRUE(path->ends_with("/bin/" MIRELO_S3_MODULE)) << *path;

    const Result<Operator> op = open_uri(
        "s3://bucket/a?region=eu-west-1&endpoint=http://127.0.0.1:9&access_key_id=k&secret_access_key=s");
    ASSERT_TRUE(op) << op.error().text();
    EXPECT_EQ(op->service_name(), "s3");
}

TEST(S3LoaderTest, ModuleThatDoesNotLoadIsAStorageError) {
    const testing::TempDir dir;
    std::ofstream(dir / "text.so") << "not a shared object";
    struct Case {
        const char* name;
        std::string path;
        std::string source;  // what the dynamic loader says, in part
    };
    const Case cases[] = {
        {"missing file", dir / "absent.so", "cannot open shared object file"},
        {"not a shared object", dir / "text.so", "text.so: "},
        {"library without the entry", "libc.so.6", "undefined symbol: mirelo_s3_opener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = load_s3_module(c.path);
        ASSERT_FALSE(loaded);
        const StorageError& error = loaded.error();
        EXPECT_EQ(error.kind(), ErrorKind::Unexpected);
        EXPECT_EQ(error.message(), "failed to load the S3 service");
        ASSERT_NE(error.source(), nullptr);
        EXPECT_NE(error.source()->text().find(c.source), std::string::npos) << error.source()->text();
    }
}

}  // namespace
}  // namespace mirelo::storage
