// Runs the built program with outside text that holds terminal controls on every road by
// which such text reaches an error (arguments, the room path, URI options, environment
// variables, the shared files and their profiles, the program's own path): standard error
// shows it in display form and holds no control character but line feeds.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_binary.hpp"
#include "support/terminal_hazard.hpp"

namespace mirelo::testing {
namespace {

using ::testing::HasSubstr;

// Screen clear, window title and bell, as a hostile text would write them.
const std::string k_hostile = "\x1b[2J\x1b]0;pwned\x07";
const std::string k_hostile_shown = "\\x1b[2J\\x1b]0;pwned\\x07";

class OutsideTextTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir / name; }
    TempDir m_dir;
};

TEST_F(OutsideTextTest, StandardErrorShowsOutsideTextInDisplayForm) {
    // A room that cannot be created: its name is a link to nowhere.
    const std::string room = path("room" + k_hostile);
    ASSERT_EQ(::symlink(path("missing/room").c_str(), room.c_str()), 0);
    // A profile whose name holds a control and a lone 8-bit CSI (the INI reader takes any
    // bytes up to ']'), with a key pair that is refused.
    const std::string profile = "\x1b[2J\x9bp";
    const std::string credentials = path("credentials" + k_hostile);
    write_file(credentials, "[" + profile + "]\naws_access_key_id = A\x01\naws_secret_access_key = s\n");
    // Nothing but these files and variables may supply credentials, and no request leaves.
    const std::vector<std::pair<std::string, std::string>> isolated = {
        {"AWS_ACCESS_KEY_ID", ""},
        {"AWS_SECRET_ACCESS_KEY", ""},
        {"AWS_CONFIG_FILE", path("no-config")},
        {"AWS_SHARED_CREDENTIALS_FILE", path("no-credentials")},
        {"AWS_EC2_METADATA_DISABLED", "true"},
        {"AWS_REGION", "us-east-1"},
    };
    const std::string s3_room = "s3://bucket/room?endpoint=http://127.0.0.1:1";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> wrapper;
        int status;
        std::string shown;  // what standard error holds of the outside text
    };
    const Case cases[] = {
        {"--after value",
         {"hear", path("room"), "--as", "a", "--after", k_hostile + "\n\t"},
         {},
         {},
         1,
         "Error: message id must be a UUIDv7: " + k_hostile_shown + "\\x0a\\x09\n"},
        {"room path",
         {"say", room, "--as", "a", "hi"},
         {},
         {},
         1,
         "context: { root: " + path("room" + k_hostile_shown) + " } => create root dir failed"},
        {"flag option in the URI",
         {"hear", "s3://bucket/room?region=r&allow_anonymous=%1b%5b2Jyes", "--as", "a"},
         {},
         {},
         1,
         "invalid value for `allow_anonymous`: \"\\x1b[2Jyes\", expected true or false"},
        {"checksum option in the URI",
         {"hear", "s3://bucket/room?region=r&checksum_algorithm=%c2%9b2J%0a", "--as", "a"},
         {},
         {},
         1,
         "checksum_algorithm \\x9b2J\\x0a is not supported"},
        {"endpoint variable",
         {"hear", "s3://bucket/room?region=r", "--as", "a"},
         {{"AWS_ENDPOINT_URL", "ftp\x9b\xc2\x85://x"}},
         {},
         1,
         "endpoint must use http or https: ftp\\x9b\\x85://x"},
        {"profile and shared credentials file",
         {"hear", s3_room, "--as", "a"},
         {{"AWS_SHARED_CREDENTIALS_FILE", credentials}, {"AWS_PROFILE", profile}},
         {},
         1,
         "aws_access_key_id in [\\x1b[2J\\x9bp] of the shared credentials file " +
             path("credentials" + k_hostile_shown) + " holds a control character"},
        {"token file path",
         {"hear", s3_room, "--as", "a"},
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", path("token" + k_hostile)}},
         {},
         1,
         "the container authorization token file cannot be read: " + path("token" + k_hostile_shown)},
        {"worker count setting",
         {"hear", path("room"), "--as", "a"},
         {{"MIRELO_WORKER_THREADS", k_hostile + "\xc2\x9b"}},
         {},
         101,
         "got \"" + k_hostile_shown + "\\x9b\"\n"},
        {"unknown subcommand",
         {k_hostile + "say"},
         {},
         {},
         2,
         "unrecognized subcommand '" + k_hostile_shown + "say'"},
        {"unknown long option",
         {"say", path("room"), "--as", "a", "--" + k_hostile},
         {},
         {},
         2,
         "tip: to pass '--" + k_hostile_shown + "' as a value, use '-- --" + k_hostile_shown + "'"},
        {"unknown short option",
         {"say", path("room"), "--as", "a", "-\xc2\x9b"},
         {},
         {},
         2,
         "unexpected argument '-\\x9b' found"},
        {"value for a flag",
         {"say", path("room"), "--as", "a", "--stdin=" + k_hostile},
         {},
         {},
         2,
         "unexpected value '" + k_hostile_shown + "' for '--stdin' found"},
        {"positional beyond the last",
         {"hear", path("room"), "--as", "a", "x\tx"},
         {},
         {},
         2,
         "unexpected argument 'x\\x09x' found"},
        {"invoked name",
         {"nope"},
         {},
         {"bash", "-c", "exec -a \"$0\" \"$@\"", "/opt/" + k_hostile + "mc"},
         2,
         "Usage: " + k_hostile_shown + "mc <COMMAND>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = c.args;
        std::map<std::string, std::string> env(isolated.begin(), isolated.end());
        for (const auto& [name, value] : c.env) env[name] = value;
        options.env.assign(env.begin(), env.end());
        options.wrapper = c.wrapper;
        const RunResult r = run_cli(options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(terminal_hazard(r.err), "") << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.shown));
    }
}

// The loader's text names the module by its path, which is wherever the program was put.
TEST_F(OutsideTextTest, TheProgramsOwnPathIsShownInDisplayForm) {
    const std::string dir = path("bin" + k_hostile);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    std::filesystem::copy_file(MIRELO_CLI_BINARY, dir + "/mirelo-cli");
    RunOptions options;
    options.args = {"hear", "s3://bucket/room?region=r", "--as", "a"};
    const RunResult r = run_program(dir + "/mirelo-cli", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(terminal_hazard(r.err), "") << r.err;
    EXPECT_THAT(r.err, HasSubstr(path("bin" + k_hostile_shown) + "/" MIRELO_S3_MODULE ": cannot open"));
}

}  // namespace
}  // namespace mirelo::testing
