// kovalde-cli: the converter for scripts and build servers.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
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
#include "cli/help_text.h"
#include "cli/info_report.h"
#include "cli/run_watch.h"
#include "core/run/conversion.h"
#include "core/run/format_table.h"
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

// Set once at start-up: the streams that the program was started without.
kovalde::fs::ClosedStandardStreams g_closed;

// One input: with --at, raw binary at its address; else in the format of -I, or one recognised.
// Outside a merge, a raw binary input lies at --base.
kovalde::RunInput run_input(std::size_t index, const CliOptions& options) {
    const std::string& file = options.files[index];
    kovalde::RunInput input;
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
    input.name = printable_name(file);
    return input;
}

// The name of a C array: --c-name, else the name of the file written, without its extension.
std::string c_array_name(const CliOptions& options, std::size_t first) {
    if (!options.c_name.empty())
        return options.c_name;
    const std::string& written = options.output ? *options.output : options.files[first];
    if (written == "-")
        return "image";
    return std::filesystem::u8path(written).stem().u8string();
}

// The run of FILEs `first` to `last` (a merge's, or one FILE's), written as the options say.
kovalde::ConversionRequest request_for(const CliOptions& options, std::size_t first,
                                       std::size_t last) {
    kovalde::ConversionRequest request;
    for (std::size_t i = first; i <= last; ++i)
        request.inputs.push_back(run_input(i, options));
    request.steps = options.steps;
    request.output.format = options.output_format;
    request.output.record_size = options.encoder.record_size;
    request.output.start = options.start_address;
    request.output.image = options.image;
    request.output.verilog_width = options.verilog_width;
    request.output.c_name = c_array_name(options, first);
    if (std::find(options.given.begin(), options.given.end(), kovalde::cli::OptionId::Fill) !=
        options.given.end())
        request.output.c_fill = options.image.fill;
    return request;
}

// A run refused before it starts, in the words of the run's own outcomes.
Outcome failed(kovalde::OutcomeKind kind, std::string reason,
               const kovalde::ConversionRequest& request) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.reason = std::move(reason);
    outcome.output = request.output.format;
    outcome.culprit = kind == kovalde::OutcomeKind::OpenFailed ? kovalde::Culprit::Input
                                                               : kovalde::Culprit::Output;
    return outcome;
}

// Runs `request`, its output sent to -o when given, or beside its input.
Outcome convert_to_output(kovalde::ConversionRequest& request, const CliOptions& options) {
    for (const auto& input : request.inputs) {
        if (input.from_standard_input && g_closed.input)
            return failed(kovalde::OutcomeKind::OpenFailed, "standard input is closed", request);
    }
    if (!options.output)
        return kovalde::convert(request);
    if (*options.output == "-") {
        // Nothing written could reach anyone: a write error, as for any other output.
        if (g_closed.output)
            return failed(kovalde::OutcomeKind::WriteFailed, "standard output is closed", request);
        auto out = kovalde::fs::File::standard_output();
        request.output.file = &out;
        return kovalde::convert(request);
    }
    request.output.path = path_from_utf8(*options.output);
    return kovalde::convert(request);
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

// The file that the run whose first FILE is `first` writes; none for standard output.
std::optional<std::filesystem::path> output_path(const CliOptions& options, std::size_t first,
                                                 kovalde::OutputFormat format) {
    if (!options.output)
        return kovalde::path_with_extension(path_from_utf8(options.files[first]),
                                            kovalde::output_extension(format));
    if (*options.output == "-")
        return std::nullopt;
    return path_from_utf8(*options.output);
}

// The notes of a run, unless -q.
void print_notes(const std::string& name, const Outcome& outcome, const CliOptions& options) {
    if (options.quiet)
        return;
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
        } else if (note == kovalde::OutcomeNote::StartDropped) {
            print_error_line("kovalde-cli: " + file + ": note: its start addresses differ; a " +
                             std::string(kovalde::format_row(outcome.output).title) +
                             " output keeps none");
        } else if (note == kovalde::OutcomeNote::EndAddressUnused) {
            print_error_line("kovalde-cli: " + file +
                             ": note: its end record's address differs from its start record's, "
                             "which is the start address");
        }
    }
}

// The options that mend a failure, where options do.
const char* fix_for(kovalde::OutcomeKind kind) {
    switch (kind) {
        case kovalde::OutcomeKind::ImageTooLarge:
            return "--max-size allows a larger image, --crop keeps a part of it";
        case kovalde::OutcomeKind::DataBelowBase:
            return "a lower --base, or --crop to leave that data out";
        case kovalde::OutcomeKind::OutputIsInput:
            return "-o names another file, -O another format";
        default:
            return nullptr;
    }
}

// What a failed run says after the file's name: the outcome's words, the reason and the fix.
std::string failure_text(const Outcome& outcome) {
    std::string text(outcome.text());
    if (!outcome.reason.empty())
        text += ": " + outcome.reason;
    if (const char* fix = fix_for(outcome.kind))
        text += std::string(" (") + fix + ")";
    return text;
}

// What --info shows of the run of one file, as the run finds it.
class InfoRun : public kovalde::RunReport {
  public:
    explicit InfoRun(kovalde::cli::InfoReport& report) : report_(report) {}
    void read_as(kovalde::InputFormat format) override { report_.read_as(format); }
    void range(const kovalde::RangeSummary& range) override { report_.range(range); }
    void finish(const kovalde::ImageSummary& summary, std::optional<std::uint32_t> start) override {
        report_.end_file(summary, start);
    }

  private:
    kovalde::cli::InfoReport& report_;
};

// --info: each file read whole and shown, one after another, by a run whose output is the
// report; a file that fails is reported as a conversion's failure is, and the others are still
// shown.
int show_info(const CliOptions& options) {
    if (g_closed.output) {
        print_error_line("kovalde-cli: write error: standard output is closed");
        return kSomeFailed;
    }
    const auto report = kovalde::cli::make_info_report(options.json, stdout);
    InfoRun info(*report);
    int status = kSuccess;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& file = options.files[i];
        report->begin_file(file);
        auto request = request_for(options, i, i);
        request.output.report = &info;
        kovalde::cli::RunWatch watch(request, options, i);
        const Outcome outcome = convert_to_output(request, options);
        watch.finish(false, outcome.output, std::nullopt);
        print_notes(file, outcome, options);
        if (outcome.ok())
            continue;
        status = kSomeFailed;
        const std::string text = failure_text(outcome);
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

// The file that an outcome of the run of FILEs `first` to `last` concerns: the input at fault,
// the output at fault (when it has a name), or else the merge's output or the one FILE.
std::string culprit_name(const Outcome& outcome, const CliOptions& options, std::size_t first,
                         std::size_t last) {
    const std::string& run_name = first == last ? options.files[first] : *options.output;
    switch (outcome.culprit) {
        case kovalde::Culprit::Input:
            return options.files[std::min(first + outcome.input, last)];
        case kovalde::Culprit::Output:
            if (!options.output)
                return kovalde::path_with_extension(path_from_utf8(options.files[first]),
                                                    kovalde::output_extension(outcome.output))
                    .u8string();
            return *options.output == "-" ? run_name : *options.output;
        case kovalde::Culprit::Run:
            break;
    }
    return run_name;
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
            refuse_shared_outputs(options);
        }
    } catch (const kovalde::cli::UsageError& error) {
        print_error_line(std::string("kovalde-cli: ") + error.what());
        print_error_line("Try 'kovalde-cli --help' for more information.");
        return kUsage;
    }
    if (options.help)
        return print(kovalde::cli::help_text().c_str());
    if (options.version)
        return print(kovalde::cli::version_text(KOVALDE_VERSION, KOVALDE_BUILD).c_str());
    if (options.info)
        return show_info(options);

    // Each run's notes are told under the name of its one FILE or its output, and its failure
    // under the name of the file at fault.
    const auto run_files = [&](std::size_t first, std::size_t last) {
        auto request = request_for(options, first, last);
        kovalde::cli::RunWatch watch(request, options, first);
        const Outcome outcome = convert_to_output(request, options);
        watch.finish(outcome.ok(), outcome.output, output_path(options, first, outcome.output));
        print_notes(first == last ? options.files[first] : *options.output, outcome, options);
        if (outcome.ok())
            return kSuccess;
        print_error_line(
            "kovalde-cli: " + printable_name(culprit_name(outcome, options, first, last)) + ": " +
            failure_text(outcome));
        return kSomeFailed;
    };
    if (options.merge())
        return run_files(0, options.files.size() - 1);
    int status = kSuccess;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (run_files(i, i) != kSuccess)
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
