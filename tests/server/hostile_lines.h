#pragma once
// Request lines of a chosen size and shape that are costly to read, for the tests and
// benchmarks of the server under hostile input.
#include <string>

namespace duel::test {

// A floop of exactly `size` bytes (without its line feed) whose "x" is a list of numbers.
inline std::string line_of_numbers(size_t size) {
    std::string line = "{\"api_handler_name\":\"floop\",\"x\":[0";
    while (line.size() + 5 <= size) line += ",97";
    while (line.size() + 2 < size) line += ' ';
    return line + "]}";
}

// A floop of exactly `size` bytes whose "pad" has the shape named.
enum class Pad {
    distinct_keys,
    keys_in_small_objects,
    one_key_repeated,
    empty_objects,
    escapes,
    numbers
};

inline std::string padded_line(Pad shape, size_t size) {
    std::string line = "{\"api_handler_name\":\"floop\",\"pad\":";
    const bool object = shape == Pad::distinct_keys || shape == Pad::one_key_repeated;
    const std::string close = object ? "}" : shape == Pad::keys_in_small_objects ? "}]" : "]";
    line += object ? "{" : shape == Pad::keys_in_small_objects ? "[{" : "[";
    for (int i = 0;; ++i) {
        std::string item;
        bool first = i == 0;
        switch (shape) {
            case Pad::distinct_keys:
                item.append("\"").append(std::to_string(i)).append("\":0");
                break;
            case Pad::one_key_repeated: item = "\"k\":0"; break;
            case Pad::keys_in_small_objects:
                // 64 members an object, the most a request may have.
                if (i > 0 && i % 64 == 0) item = "},{";
                first = i % 64 == 0;
                item.append("\"").append(std::to_string(i % 64)).append("\":0");
                break;
            case Pad::empty_objects: item = "{}"; break;
            case Pad::escapes: item = "\"\\u00e9\\n\\uD83D\\uDE00\""; break;
            case Pad::numbers: item = "-1.5e3"; break;
        }
        if (line.size() + item.size() + 1 + close.size() + 1 > size) break;
        if (!first) line += ",";
        line += item;
    }
    line.append(close);
    // Spaces before the closing brace make up the size.
    if (line.size() + 1 < size) line.append(size - 1 - line.size(), ' ');
    line.push_back('}');
    return line;
}

}  // namespace duel::test
