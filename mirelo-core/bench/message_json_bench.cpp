// Reading and writing the JSON text of a Message, with RapidJSON's validating SAX reader filling
// the same record from the same bytes as the reference for the reader.
#include <mirelo/json.hpp>

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using mirelo::Message;

// A record as `say` writes it: a UUID, a short speaker, a time stamp and a few lines of text.
Message typical_record() {
    return Message{1, "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1", "research-agent",
                   "2024-07-01T10:00:00.123456789Z",
                   "Finished the survey of the storage layer. The listing is one level deep, so nested "
                   "folders are skipped.\nNext: \"hear\" with --after, then the S3 service."};
}

// A 64 KiB body where most characters need an escape or are not ASCII.
Message escaped_record() {
    const std::string pattern =
        "Gr\xc3\xbc\xc3\x9f"
        "e \"zitat\"\n\t\xcf\x80\xe2\x89\x88"
        "3.14 \xe2\x80\x94 \xf0\x9f\x98\x80 "
        "na\xc3\xafve caf\xc3\xa9 C:\\path\\to\r\n\x1b[0m\x01";
    std::string body;
    while (body.size() + pattern.size() <= 64 * 1024) body += pattern;
    return Message{1, "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1", "research-agent", "2024-07-01T10:00:00Z", body};
}

// A 4 KiB body of lines of prose, as a longer message is written: from the first line break on,
// the reader decodes the text, and most of it comes as plain runs of a line's length.
Message lines_record() {
    const std::string line = "The listing is one level deep, so nested folders are skipped by hear.\n";
    std::string body;
    while (body.size() + line.size() <= 4 * 1024) body += line;
    return Message{1, "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1", "research-agent", "2024-07-01T10:00:00Z", body};
}

const std::string& json_of(const Message& message) {
    static thread_local std::string json;
    json = mirelo::message_to_json(message).value();
    return json;
}

// Fills the five fields from RapidJSON's events; anything else stops the parse.
class MessageHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MessageHandler> {
public:
    explicit MessageHandler(Message& message) : m_message(message) {}

    bool StartObject() { return true; }
    bool EndObject(rapidjson::SizeType) { return true; }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view key(text, length);
        m_version_next = key == "version";
        m_text = key == "id"           ? &m_message.id
                 : key == "speaker"    ? &m_message.speaker
                 : key == "created_at" ? &m_message.created_at
                 : key == "body"       ? &m_message.body
                                       : nullptr;
        return m_version_next || m_text != nullptr;
    }
    bool Uint(unsigned value) {
        if (!m_version_next || value > 255) return false;
        m_message.version = static_cast<std::uint8_t>(value);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (m_text == nullptr) return false;
        m_text->assign(text, length);
        return true;
    }
    bool Default() { return false; }

private:
    Message& m_message;
    bool m_version_next = false;
    std::string* m_text = nullptr;
};

// Reports BYTES of JSON per iteration, so that the results read as a throughput.
void count_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void read_ours(benchmark::State& state, const Message& record) {
    const std::string json = json_of(record);
    for (auto _ : state) {
        auto message = mirelo::read_message_json(json);
        if (!message || *message != record) std::abort();
        benchmark::DoNotOptimize(message);
    }
    count_bytes(state, json.size());
}

void read_rapidjson(benchmark::State& state, const Message& record) {
    const std::string json = json_of(record);
    rapidjson::Reader reader;
    for (auto _ : state) {
        Message message;
        MessageHandler handler(message);
        rapidjson::StringStream stream(json.c_str());
        if (reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler).IsError() ||
            message != record) {
            std::abort();
        }
        benchmark::DoNotOptimize(message);
    }
    count_bytes(state, json.size());
}

void write_ours(benchmark::State& state, const Message& record) {
    const std::size_t size = json_of(record).size();
    for (auto _ : state) {
        auto json = mirelo::message_to_json(record);
        benchmark::DoNotOptimize(json);
    }
    count_bytes(state, size);
}

const Message k_typical = typical_record();
const Message k_escaped = escaped_record();
const Message k_lines = lines_record();

BENCHMARK_CAPTURE(read_ours, typical, k_typical);
BENCHMARK_CAPTURE(read_rapidjson, typical, k_typical);
BENCHMARK_CAPTURE(read_ours, escaped_64k, k_escaped);
BENCHMARK_CAPTURE(read_rapidjson, escaped_64k, k_escaped);
BENCHMARK_CAPTURE(read_ours, lines_4k, k_lines);
BENCHMARK_CAPTURE(read_rapidjson, lines_4k, k_lines);
BENCHMARK_CAPTURE(write_ours, typical, k_typical);
BENCHMARK_CAPTURE(write_ours, escaped_64k, k_escaped);
BENCHMARK_CAPTURE(write_ours, lines_4k, k_lines);

}  // namespace

BENCHMARK_MAIN();
