/*
 * Captures the current call stack as text, one numbered line per frame, using backtrace and
 * backtrace_symbols and demangling C++ names. parse_frame splits each symbol line into module and
 * symbol. capture_backtrace then formats frames either in full form (address, name and module) or
 * in short form (names only, stopping after main).
 */
#include "runtime/backtrace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace mirelo::cli {

namespace {

// Deeper stacks are cut to this many frames, counting frame 0 and any skipped frames.
constexpr int k_max_frames = 128;

struct Frame {
    std::string module;
    std::string name;  // demangled when possible, "<unknown>" without a symbol
    void* address = nullptr;
};

// __cxa_demangle returns malloc'd memory, freed by the unique_ptr; plain C names such as main fail
// to demangle and come back as given.
std::string demangle(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && out ? std::string(out.get()) : symbol;
}

// backtrace_symbols gives "module(symbol+0xoffset) [0xaddress]".
Frame parse_frame(std::string_view line, void* address) {
    // The defaults keep the whole line as the module and an unknown name, so a line that cannot be
    // parsed still prints.
    Frame frame{std::string(line), "<unknown>", address};
    const auto open = line.find('(');
    // The search for ')' starts at '(', so a ')' earlier in the module path is not taken.
    const auto close = line.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return frame;
    frame.module = std::string(line.substr(0, open));
    std::string_view inner = line.substr(open + 1, close - open - 1);
    const auto plus = inner.find('+');
    // With no '+', npos makes substr take the whole inner text as the symbol.
    const std::string_view symbol = inner.substr(0, plus);
    if (!symbol.empty()) frame.name = demangle(std::string(symbol));
    return frame;
}

std::string index_field(int index) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%4d: ", index);
    return text.data();
}

}  // namespace

std::string capture_backtrace(TraceDetail detail, int skip) {
    std::array<void*, k_max_frames> addresses{};
    const int count = ::backtrace(addresses.data(), k_max_frames);
    // One malloc'd block for all lines; when it is null, each frame parses an empty line and is
    // shown as <unknown>.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(addresses.data(), count),
                                                         &std::free);
    std::string out;
    int index = 0;
    // Frame 0 is this function.
    for (int i = 1 + skip; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        const Frame frame = parse_frame(symbols ? symbols.get()[slot] : "", addresses[slot]);
        if (!out.empty()) out += '\n';
        // Printed indexes count from 0 whatever the skip, so with skip 1 the first shown frame is
        // numbered 0.
        out += index_field(index++);
        if (detail == TraceDetail::Full) {
            std::array<char, 32> address{};
            std::snprintf(address.data(), address.size(), "%p", frame.address);
            out += address.data();
            out += " - ";
            out += frame.name;
            out += "\n             at ";
            out += frame.module;
        } else {
            out += frame.name;
            // Below the program's entry lie only the C library's start-up frames.
            if (frame.name == "main") break;
        }
    }
    return out;
}

}  // namespace mirelo::cli
