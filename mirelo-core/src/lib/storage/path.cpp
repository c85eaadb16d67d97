/*
 * Turns a path into its normal form: Unicode white space is trimmed from both ends, empty segments
 * left by leading, doubled or trailing slashes are dropped, and the kept segments are joined by
 * single slashes. One trailing '/' is put back when the trimmed text ended with '/', which keeps a
 * directory path recognizable. Text with no segment left becomes "/".
 */
#include <mirelo/storage/operator.hpp>

#include <array>

namespace mirelo::storage {

namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> k_white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The length of the white-space character at the front (or back) of the text, 0 when none.
std::size_t white_space_at(std::string_view text, bool at_back) {
    // No entry is a prefix of another, so the first match found is the whole character at that
    // end.
    for (std::string_view space : k_white_space) {
        if (at_back ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

// Each loop repeats until no listed character is left at that end, so runs of mixed spaces go at
// once.
std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
    while (const std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
    return text;
}

}  // namespace

// Example: " a//b/ " trims to "a//b/", whose segments "a", "", "b" and "" give "a/b", and the
// trailing slash makes it "a/b/"; "/a" becomes "a".
std::string normalize_path(std::string_view path) {
    const std::string_view text = trim_white_space(path);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // The <= lets the loop visit the segment after the final slash (or the whole text when there
    // is none); start then passes the end and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (!out.empty()) out += '/';
            out += text.substr(start, end - start);
        }
        start = end + 1;
    }
    // Returning here keeps "//" or "" from becoming "//" through the trailing-slash rule below.
    if (out.empty()) return "/";
    if (text.ends_with('/')) out += '/';
    return out;
}

}  // namespace mirelo::storage
