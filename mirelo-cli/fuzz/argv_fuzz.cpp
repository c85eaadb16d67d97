// Argument vectors from arbitrary bytes: the input split on NUL bytes gives the arguments, the
// first being the program's path. The parse must end in a parsed request or a text with status
// 0 or 2, never crash, hang or end the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <mirelo/utf8.hpp>

#include "cli/parse.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_texts(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) require(mirelo::is_valid_utf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t nul = input.find('\0', start);
        const std::size_t end = nul == std::string_view::npos ? input.size() : nul;
        argv.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }

    // The colour decision only wraps pieces: alternate it on the input's first byte.
    mirelo::cli::Terminal terminal;
    if (size > 0 && (data[0] & 1u) != 0) terminal.clicolor_force = "1";

    const auto result = mirelo::cli::read_command_line(argv, terminal);
    if (const auto* exit = std::get_if<mirelo::cli::Exit>(&result)) {
        require(exit->status == 0 || exit->status == 2);
        require(exit->stream == (exit->status == 0 ? mirelo::cli::Stream::Out : mirelo::cli::Stream::Err));
        require(!exit->text.empty() && exit->text.back() == '\n');
        require(mirelo::is_valid_utf8(exit->text));
        return 0;
    }
    const auto& cli = std::get<mirelo::cli::Cli>(result);
    if (const auto* say = std::get_if<mirelo::cli::SayArgs>(&cli.command)) {
        check_texts({say->room_path, say->speaker});
        check_texts(say->body);
        check_texts(say->message);
        for (const std::string& path : say->file) require(!path.empty());
    } else {
        const auto& hear = std::get<mirelo::cli::HearArgs>(cli.command);
        check_texts({hear.room_path, hear.speaker, hear.after.value_or("")});
    }
    return 0;
}
