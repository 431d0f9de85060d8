// kovalde-cli: the converter for scripts and build servers.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console_output.h"
#include "core/conversion.h"
#include "core/output_path.h"

#ifdef _WIN32
#include "core/unicode_text.h"
#endif

namespace {

using kovalde::Outcome;
using kovalde::cli::CliOptions;
using kovalde::cli::print_error_line;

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

// Two inputs of one run that would write the same file: the second would silently replace the
// first one's output.
void refuse_shared_outputs(const CliOptions& options) {
    if (options.output)
        return;  // one input only
    std::vector<std::filesystem::path> outputs;
    for (const auto& file : options.files)
        outputs.push_back(kovalde::hex_path_for(path_from_utf8(file)));
    for (std::size_t later = 1; later < outputs.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (kovalde::fs::same_destination(outputs[earlier], outputs[later])) {
                throw kovalde::cli::UsageError(options.files[earlier] + " and " +
                                               options.files[later] + " would both be written to " +
                                               outputs[later].u8string());
            }
        }
    }
}

// Help and version text; a failure to write it is an error like any other.
int print(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        print_error_line(std::string("kovalde-cli: write error: ") + std::strerror(errno));
        return kSomeFailed;
    }
    return kSuccess;
}

int run(const std::vector<std::string>& arguments) {
    CliOptions options;
    try {
        options = kovalde::cli::parse_arguments(arguments);
        if (!options.help && !options.version)
            refuse_shared_outputs(options);
    } catch (const kovalde::cli::UsageError& error) {
        print_error_line(std::string("kovalde-cli: ") + error.what());
        print_error_line("Try 'kovalde-cli --help' for more information.");
        return kUsage;
    }
    if (options.help)
        return print(kovalde::cli::kUsage);
    if (options.version)
        return print("kovalde-cli " KOVALDE_VERSION "\n");

    int status = kSuccess;
    for (const auto& file : options.files) {
        const Outcome outcome = convert_one(file, options);
        if (outcome.ok())
            continue;
        status = kSomeFailed;
        std::string message = "kovalde-cli: " + file + ": " + std::string(outcome.text());
        if (!outcome.reason.empty())
            message += ": " + outcome.reason;
        print_error_line(message);
    }
    return status;
}

// Every run removes its temporary file when it is interrupted, and a conversion that runs out of
// memory says so; this catches what runs out of memory outside a conversion.
int run_guarded(const std::vector<std::string>& arguments) {
    kovalde::fs::remove_temporaries_on_exit();
    try {
        return run(arguments);
    } catch (const std::bad_alloc&) {
        std::fputs("kovalde-cli: out of memory\n", stderr);
        return kSomeFailed;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(kovalde::utf8_from_wide(argv[i]));
    }
    return run_guarded(arguments);
}
#else
int main(int argc, char** argv) {
    return run_guarded(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
