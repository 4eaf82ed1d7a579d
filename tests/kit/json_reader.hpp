// A small JSON reader for the tests: what the report writes is read back
// by an independent parser, so that a fault in its escaping or its
// structure shows.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnu::kit::test {

struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Throws std::out_of_range for a missing member.
    const Json& operator[](const std::string& key) const { return members.at(key); }
    const Json& operator[](size_t i) const { return items.at(i); }
    int integer() const { return static_cast<int>(number); }
};

// Throws std::runtime_error with the offset on anything that is not JSON.
Json parse_json(const std::string& text);

}  // namespace tarnu::kit::test
