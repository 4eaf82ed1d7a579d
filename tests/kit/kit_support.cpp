#include "tests/kit/kit_support.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarnu::kit::test {
using namespace tarnu::audio;

std::string data_path(const std::string& name) { return std::string(KIT_TEST_DATA) + "/" + name; }

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

DecodeReport condition_and_decode(const std::vector<float>& x, const ConditionOptions& options) {
    return decode_samples(condition(x, options).samples);
}

Command run_command(const std::string& command_line) {
    Command c;
    const std::string err_file = "stderr.txt";
    FILE* p = ::popen((command_line + " 2>" + err_file).c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command_line);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) c.out.append(buf, n);
    const int status = ::pclose(p);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = read_bytes(err_file);
    c.err.assign(err.begin(), err.end());
    std::remove(err_file.c_str());
    return c;
}

}  // namespace tarnu::kit::test
