// kovalde-cli: the converter for scripts and build servers.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "core/conversion.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using kovalde::Outcome;
using kovalde::cli::CliOptions;

enum ExitCode { kSuccess = 0, kSomeFailed = 1, kUsage = 2 };

std::filesystem::path path_from_utf8(const std::string& text) {
#if defined(__cpp_char8_t)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::u8path(text);
#endif
}

Outcome convert_one(const std::string& file, const CliOptions& options) {
    const auto input = path_from_utf8(file);
    if (!options.output)
        return kovalde::convert_file(input, options.encoder);
    if (*options.output == "-") {
        auto out = kovalde::fs::File::standard_output();
        return kovalde::convert_to(input, out, options.encoder);
    }
    return kovalde::convert_file(input, path_from_utf8(*options.output), options.encoder);
}

int run(const std::vector<std::string>& arguments) {
    CliOptions options;
    try {
        options = kovalde::cli::parse_arguments(arguments);
    } catch (const kovalde::cli::UsageError& error) {
        std::fprintf(stderr, "kovalde-cli: %s\nTry 'kovalde-cli --help' for more information.\n",
                     error.what());
        return kUsage;
    }
    if (options.help) {
        std::fputs(kovalde::cli::kUsage, stdout);
        return kSuccess;
    }
    if (options.version) {
        std::puts("kovalde-cli " KOVALDE_VERSION);
        return kSuccess;
    }

    int status = kSuccess;
    for (const auto& file : options.files) {
        const Outcome outcome = convert_one(file, options);
        if (outcome.ok())
            continue;
        status = kSomeFailed;
        const std::string text(outcome.text());
        if (outcome.reason.empty()) {
            std::fprintf(stderr, "kovalde-cli: %s: %s\n", file.c_str(), text.c_str());
        } else {
            std::fprintf(stderr, "kovalde-cli: %s: %s: %s\n", file.c_str(), text.c_str(),
                         outcome.reason.c_str());
        }
    }
    return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
        text.pop_back();  // the terminator
        arguments.push_back(std::move(text));
    }
    return run(arguments);
}
#else
int main(int argc, char** argv) {
    // A closed pipe on standard output is a write error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
