#include <mirelo/room.hpp>

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <mirelo/storage/error.hpp>

#include "support/temp_dir.hpp"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(BuildRoomOperatorTest, PlainTextsOpenLocalDirectories) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::string room;
        fs::path created;
    };
    const Case cases[] = {
        {"colon and one slash", tmp / "a:/b", tmp.path() / "a:" / "b"},
        {"double slash", tmp / "c//d", tmp.path() / "c" / "d"},
        {"tilde is literal", tmp / "~/room", tmp.path() / "~" / "room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto op = build_room_operator(c.room);
        ASSERT_TRUE(op.has_value()) << op.error().debug();
        EXPECT_EQ(op->service_name(), "fs");
        EXPECT_TRUE(fs::is_directory(c.created));
    }
}

TEST(BuildRoomOperatorTest, RelativeTextsStayRelativeToTheCurrentDirectory) {
    TempDir tmp;
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    const auto op = build_room_operator("rooms/alpha");
    fs::current_path(before);
    ASSERT_TRUE(op.has_value()) << op.error().debug();
    EXPECT_TRUE(fs::is_directory(tmp.path() / "rooms" / "alpha"));
}

TEST(BuildRoomOperatorTest, TextsHoldingSchemeSeparatorTakeTheUriRoad) {
    TempDir tmp;
    // None of these names a registered service, so each fails; what matters is that none of
    // them reached the local service, which would have created directories.
    const std::string cases[] = {tmp / "dir/x://y", tmp / "://", "nosuchscheme://b"};
    for (const auto& room : cases) {
        SCOPED_TRACE(room);
        const auto op = build_room_operator(room);
        ASSERT_FALSE(op.has_value());
        EXPECT_TRUE(op.error().is<MireloError::Storage>());
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(BuildRoomOperatorTest, EmptyTextIsRefusedBeforeAnythingIsCreated) {
    const auto op = build_room_operator("");
    ASSERT_FALSE(op.has_value());
    const storage::StorageError* error = op.error().storage_error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "ConfigInvalid (permanent) at  => root is not specified");
}

}  // namespace
}  // namespace mirelo
