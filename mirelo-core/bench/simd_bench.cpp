// Each SSE2 form beside its plain twin on the inputs that make it worth having: the search of a
// typical record's body and of a long text for the end of a plain run, the 32 digits of an id,
// and the speaker part of a listed file name.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "id_digits.hpp"
#include "json_scan.hpp"
#include "path_safe.hpp"

namespace {

const std::string k_body =
    "Finished the survey of the storage layer. The listing is one level deep, so nested folders are "
    "skipped. Next: hear with --after, then the S3 service.";

std::string long_text() {
    std::string text;
    while (text.size() < 64 * 1024) text += k_body;
    return text;
}

const std::string k_long = long_text();
const std::string k_digits = "0190b6b56c3e7cc2a0fb2c6dfb3fb4f1";
const std::string k_name = "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1.research-agent.json";
constexpr std::size_t k_speaker_begin = 37;

template <auto Find>
void search(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        const char* found = Find(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

template <auto Parse>
void id_digits(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(k_digits.data());
        auto id = Parse(k_digits.data());
        benchmark::DoNotOptimize(id);
    }
}

template <auto Judge>
void speaker_part(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(k_name.data());
        bool safe = Judge(k_name, k_speaker_begin, k_name.size() - 5);
        benchmark::DoNotOptimize(safe);
    }
}

void search_plain(benchmark::State& state, const std::string& text) {
    search<mirelo::json_scan::find_special_plain<true>>(state, text);
}
BENCHMARK_CAPTURE(search_plain, body, k_body);
BENCHMARK_CAPTURE(search_plain, long_text, k_long);
BENCHMARK(id_digits<mirelo::parse_id_digits_plain>);
BENCHMARK(speaker_part<mirelo::path_safe_part_plain>);

#if defined(__SSE2__)
void search_sse2(benchmark::State& state, const std::string& text) {
    search<mirelo::json_scan::find_special_sse2<true>>(state, text);
}
BENCHMARK_CAPTURE(search_sse2, body, k_body);
BENCHMARK_CAPTURE(search_sse2, long_text, k_long);
BENCHMARK(id_digits<mirelo::parse_id_digits_sse2>);
BENCHMARK(speaker_part<mirelo::path_safe_part_sse2>);
#endif

}  // namespace

BENCHMARK_MAIN();
