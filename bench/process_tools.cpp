#include "bench/process_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace kovalde::bench {

namespace stdfs = std::filesystem;

Workspace::Workspace(const stdfs::path& parent) {
    std::string pattern = (parent / "kovalde-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder in " + parent.string());
    path_ = pattern;
}

Workspace::~Workspace() {
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
}

void write_random_file(const stdfs::path& path, std::uint64_t size) {
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += kMiB) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()), kMiB);
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// Runs the command and returns its wall time in seconds.
double run(const Command& command) {
    std::vector<char*> argv;
    for (const auto& argument : command.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (command.stdout_file) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.stdout_file->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command.argv[0] + ": " + std::strerror(error));
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.label + " failed");
    return elapsed.count();
}

double peak_rss_mib(const Command& command, const stdfs::path& report) {
    Command timed = command;
    timed.argv.insert(timed.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
    run(timed);
    std::ifstream in(report);
    double kib = 0;
    if (!(in >> kib))
        throw std::runtime_error("cannot read " + report.string());
    return kib / 1024.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool same_content(const stdfs::path& a, const stdfs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

}  // namespace kovalde::bench
