// kovalde-cli: the converter for scripts and build servers.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console_output.h"
#include "cli/info_report.h"
#include "core/run/conversion.h"
#include "core/run/inspection.h"
#include "core/os/file_system.h"
#include "core/run/output_path.h"

#ifdef _WIN32
#include "core/os/unicode_text.h"
#endif

namespace {

using kovalde::Outcome;
using kovalde::cli::CliOptions;
using kovalde::cli::print_error_line;
using kovalde::cli::printable_name;

enum ExitCode { kSuccess = 0, kSomeFailed = 1, kUsage = 2 };

std::filesystem::path path_from_utf8(const std::string& text) {
#if defined(__cpp_char8_t)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::u8path(text);
#endif
}

kovalde::ConversionRequest request_for(const CliOptions& options) {
    kovalde::ConversionRequest request;
    request.input_format = options.input_format;
    request.output_format = options.output_format;
    request.encoder = options.encoder;
    request.image = options.image;
    request.start_address = options.start_address;
    request.steps = options.steps;
    return request;
}

// Set once at start-up: the streams that the program was started without.
kovalde::fs::ClosedStandardStreams g_closed;

// A run refused before it starts, in the words of the run's own outcomes.
Outcome failed(kovalde::OutcomeKind kind, std::string reason,
               const kovalde::ConversionRequest& request) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.reason = std::move(reason);
    outcome.output = request.output_format;
    return outcome;
}

// Sends the request to -o, when given, or beside its input.
Outcome convert_to_output(kovalde::ConversionRequest& request, const CliOptions& options) {
    if (!options.output)
        return kovalde::convert(request);
    if (*options.output == "-") {
        // Nothing written could reach anyone: a write error, as for any other output.
        if (g_closed.output)
            return failed(kovalde::OutcomeKind::WriteFailed, "standard output is closed", request);
        auto out = kovalde::fs::File::standard_output();
        request.output_file = &out;
        return kovalde::convert(request);
    }
    request.output = path_from_utf8(*options.output);
    return kovalde::convert(request);
}

// One input of an image run: with --at, raw binary at its address; else in the format of -I,
// or one recognised. Outside a merge, a raw binary input lies at --base. With `named`, messages
// name it.
kovalde::ImageInput image_input(std::size_t index, const CliOptions& options, bool named) {
    const std::string& file = options.files[index];
    kovalde::ImageInput input;
    if (file == "-")
        input.from_standard_input = true;
    else
        input.path = path_from_utf8(file);
    if (options.addresses[index]) {
        input.format = kovalde::InputFormat::Binary;
        input.address = options.addresses[index];
    } else {
        if (options.input_format_given)
            input.format = options.input_format;
        if (!options.merge())
            input.address = options.encoder.base_address;
    }
    if (named)
        input.name = printable_name(file);
    return input;
}

Outcome convert_one(std::size_t index, const CliOptions& options) {
    const std::string& file = options.files[index];
    auto request = request_for(options);
    if (file == "-") {
        request.from_standard_input = true;
        if (g_closed.input)
            return failed(kovalde::OutcomeKind::OpenFailed, "standard input is closed", request);
    } else {
        request.input = path_from_utf8(file);
    }
    if (options.image_run())
        request.inputs.push_back(image_input(index, options, false));
    return convert_to_output(request, options);
}

// Every FILE into one image in -o.
Outcome convert_merged(const CliOptions& options) {
    auto request = request_for(options);
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (options.files[i] == "-" && g_closed.input)
            return failed(kovalde::OutcomeKind::OpenFailed, "standard input is closed", request);
        request.inputs.push_back(image_input(i, options, true));
    }
    return convert_to_output(request, options);
}

// Two inputs of one run that would write the same file: the second would silently replace the
// first one's output.
void refuse_shared_outputs(const CliOptions& options) {
    if (options.output)
        return;  // one input only
    const char* extension = kovalde::output_extension(options.output_format);
    std::vector<std::filesystem::path> outputs;
    for (const auto& file : options.files)
        outputs.push_back(kovalde::path_with_extension(path_from_utf8(file), extension));
    // Each output's key is found once; the first input to take a key holds it.
    std::map<std::filesystem::path::string_type, std::size_t> first_with;
    for (std::size_t later = 0; later < outputs.size(); ++later) {
        const auto [found, added] =
            first_with.emplace(kovalde::fs::destination_key(outputs[later]), later);
        if (!added) {
            const std::size_t earlier = found->second;
            throw kovalde::cli::UsageError(printable_name(options.files[earlier]) + " and " +
                                           printable_name(options.files[later]) +
                                           " would both be written to " +
                                           printable_name(outputs[later].u8string()));
        }
    }
}

void print_notes(const std::string& name, const Outcome& outcome, const CliOptions& options) {
    const std::string file = printable_name(name);
    for (const auto note : outcome.notes) {
        if (note == kovalde::OutcomeNote::ElfReadAsBinary && !options.input_format_given) {
            const char* done = options.info ? "read" : "converted";
            const char* does = options.info ? "reads" : "converts";
            print_error_line("kovalde-cli: " + file + ": note: this is an ELF file, " + done +
                             " as raw bytes; '-I elf' " + does + " its loadable segments");
        } else if (note == kovalde::OutcomeNote::TextAfterEnd) {
            print_error_line("kovalde-cli: " + file +
                             ": note: the text after the end record was ignored");
        } else if (note == kovalde::OutcomeNote::DataAfterEnd) {
            print_error_line("kovalde-cli: " + file +
                             ": note: the data records after the termination record were read");
        }
    }
}

// What a failed run says after the file's name: the outcome's words and the reason.
std::string failure_text(const Outcome& outcome) {
    std::string text(outcome.text());
    if (!outcome.reason.empty())
        text += ": " + outcome.reason;
    return text;
}

// --info: each file read whole and shown, one after another; a file that fails is reported as a
// conversion's failure is, and the others are still shown.
int show_info(const CliOptions& options) {
    if (g_closed.output) {
        print_error_line("kovalde-cli: write error: standard output is closed");
        return kSomeFailed;
    }
    const auto report = kovalde::cli::make_info_report(options.json, stdout);
    int status = kSuccess;
    for (const auto& file : options.files) {
        report->begin_file(file);
        kovalde::InspectionRequest request;
        if (options.input_format_given)
            request.input_format = options.input_format;
        request.base = options.encoder.base_address;
        request.fill = options.image.fill;
        kovalde::Inspection inspection;
        if (file == "-" && g_closed.input) {
            inspection.outcome.kind = kovalde::OutcomeKind::OpenFailed;
            inspection.outcome.reason = "standard input is closed";
        } else {
            request.from_standard_input = file == "-";
            if (!request.from_standard_input)
                request.input = path_from_utf8(file);
            inspection = kovalde::inspect(
                request, [&](kovalde::InputFormat format) { report->read_as(format); },
                [&](const kovalde::RangeSummary& range) { report->range(range); });
        }
        print_notes(file, inspection.outcome, options);
        if (inspection.outcome.ok()) {
            report->end_file(inspection.summary, inspection.start);
            continue;
        }
        status = kSomeFailed;
        const std::string text = failure_text(inspection.outcome);
        print_error_line("kovalde-cli: " + printable_name(file) + ": " + text);
        report->failed_file(text);
    }
    report->finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print_error_line(std::string("kovalde-cli: write error: ") + std::strerror(errno));
        return kSomeFailed;
    }
    return status;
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
        if (!options.help && !options.version && !options.info) {
            if (!options.image_run())
                kovalde::cli::refuse_same_format(options);
            refuse_shared_outputs(options);
        }
    } catch (const kovalde::cli::UsageError& error) {
        print_error_line(std::string("kovalde-cli: ") + error.what());
        print_error_line("Try 'kovalde-cli --help' for more information.");
        return kUsage;
    }
    if (options.help)
        return print(kovalde::cli::kUsage);
    if (options.version)
        return print("kovalde-cli " KOVALDE_VERSION "\n");
    if (options.info)
        return show_info(options);

    // Each outcome is told under the name of what it concerns: an input, or a merge's output.
    const auto report = [&](const std::string& name, const Outcome& outcome) {
        print_notes(name, outcome, options);
        if (outcome.ok())
            return kSuccess;
        print_error_line("kovalde-cli: " + printable_name(name) + ": " + failure_text(outcome));
        return kSomeFailed;
    };
    if (options.merge())
        return report(*options.output, convert_merged(options));
    int status = kSuccess;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (report(options.files[i], convert_one(i, options)) != kSuccess)
            status = kSomeFailed;
    }
    return status;
}

// Every conversion ends in an outcome and removes its temporary file when it is interrupted.
// Whatever is thrown outside a conversion ends the program here, with a message and status 1,
// after the objects that own temporary files have removed them on the way out.
int run_guarded(const std::vector<std::string>& arguments) {
    try {
        g_closed = kovalde::fs::guard_standard_streams();
        kovalde::fs::remove_temporaries_on_exit();
        return run(arguments);
    } catch (const std::bad_alloc&) {
        std::fputs("kovalde-cli: out of memory\n", stderr);
    } catch (const std::exception& error) {
        print_error_line(std::string("kovalde-cli: ") + error.what());
    } catch (...) {
        print_error_line("kovalde-cli: an unexpected error ended the program");
    }
    return kSomeFailed;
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
