// What Windows adds to the faults: files held open without sharing, a read-only .hex, paths beyond
// MAX_PATH and names outside the ANSI code page. Each case runs through convert_file and through
// kovalde-cli.exe, started as a separate process the way a script would.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/run/conversion.h"
#include "tests/support/conversions.h"
#include "core/run/conversion_request.h"
#include "tests/support/hex_reader.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;

using testing::kOldHex;

// The "\\?\" form of a path, which every call below uses so that long paths work as well.
std::wstring api(const stdfs::path& path) {
    return L"\\\\?\\" + stdfs::absolute(path).make_preferred().native();
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open_handle(const stdfs::path& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE handle = CreateFileW(api(path).c_str(), access, share, nullptr, disposition, 0, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

void put_file(const stdfs::path& path, const std::string& bytes) {
    Handle file = open_handle(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file) << "cannot create " << path.u8string() << ": " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// The file's bytes, or "<missing>".
std::string get_file(const stdfs::path& path) {
    Handle file =
        open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file)
        return "<missing>";
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0)
        bytes.append(block, got);
    return bytes;
}

// Entry names, sorted and in UTF-8; then the whole tree can go, long names and read-only files too.
std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((api(folder) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(stdfs::path(name).u8string());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

void remove_tree(const stdfs::path& folder) {
    for (const auto& name : names_in(folder)) {
        const stdfs::path path = folder / stdfs::u8path(name);
        const DWORD attributes = GetFileAttributesW(api(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            remove_tree(path);
        } else {
            SetFileAttributesW(api(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(api(path).c_str());
        }
    }
    RemoveDirectoryW(api(folder).c_str());
}

// A fresh folder under the temporary folder, removed whole at the end.
class WideTempFolder {
  public:
    WideTempFolder() {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        path_ = stdfs::path(base) / ("kovalde-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(GetTickCount64()));
        CreateDirectoryW(api(path_).c_str(), nullptr);
    }
    WideTempFolder(const WideTempFolder&) = delete;
    WideTempFolder& operator=(const WideTempFolder&) = delete;
    ~WideTempFolder() { remove_tree(path_); }

    const stdfs::path& path() const { return path_; }

  private:
    stdfs::path path_;
};

// ---------------------------------------------------------------------------------------------
// kovalde-cli.exe, started as its own process.

stdfs::path cli_program() {
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    return (stdfs::path(std::wstring(self, length)).parent_path() / KOVALDE_CLI_FROM_TESTS)
        .lexically_normal();
}

// Quotes one argument for CommandLineToArgvW's rules (no backslash runs before quotes here).
std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

struct CliResult {
    DWORD exit_code = 0;
    std::string errors;  // what it wrote on stderr
};

// Starts kovalde-cli.exe with `output` as its standard output and error, and `input` (the test's
// own by default) as its standard input; null when it cannot.
Handle start_cli(const std::vector<std::wstring>& arguments, HANDLE output,
                 HANDLE input = GetStdHandle(STD_INPUT_HANDLE)) {
    std::wstring command = quoted(cli_program().native());
    for (const auto& argument : arguments)
        command += L" " + quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << cli_program().u8string() << ": " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

DWORD exit_code_of(const Handle& process) {
    DWORD code = 0;
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &code);
    return code;
}

CliResult run_cli(const std::vector<std::wstring>& arguments,
                  HANDLE input = GetStdHandle(STD_INPUT_HANDLE)) {
    CliResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return result;
    }
    Handle reader(read_end);
    Handle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    const Handle process = start_cli(arguments, write_end, input);
    writer.reset();  // so the pipe ends when the program ends
    if (!process)
        return result;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(read_end, block, sizeof block, &got, nullptr) && got > 0)
        result.errors.append(block, got);
    result.exit_code = exit_code_of(process);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The cases.

enum class Hold {
    Nothing,
    InputWithoutSharing,  // another program has the input open and lets nobody in
    HexWithoutSharing,    // ... the .hex
    HexReadOnly,          // the .hex carries the read-only attribute
    HexHidden,            // the .hex is hidden and a system file, which the new one stays
};

struct WindowsCase {
    const char* name;
    std::wstring file_name;  // the input's name
    int folder_depth;        // nested folders of 100 characters each: 3 make a path beyond 260
    Hold hold;
    OutcomeKind expected;
};

void PrintTo(const WindowsCase& c, std::ostream* out) {
    *out << c.name;
}

enum class Way { Function, Cli };

void PrintTo(Way way, std::ostream* out) {
    *out << (way == Way::Function ? "convert_file" : "kovalde-cli.exe");
}

// Japanese, Cyrillic, Greek and a character beyond the basic plane: none of them is in code
// page 1252.
const std::wstring kForeignName =
    L"\x30D5\x30A1\x30FC\x30E0_\x041F\x0440\x043E\x0448\x0438\x0432\x043A\x0430_\x03A9_"
    L"\xD83D\xDE80.bin";

const WindowsCase kCases[] = {
    {"InputHeldWithoutSharing", L"app.bin", 0, Hold::InputWithoutSharing, OutcomeKind::OpenFailed},
    {"HexHeldWithoutSharing", L"app.bin", 0, Hold::HexWithoutSharing, OutcomeKind::WriteFailed},
    {"HexReadOnly", L"app.bin", 0, Hold::HexReadOnly, OutcomeKind::WriteFailed},
    {"HexHiddenSystem", L"app.bin", 0, Hold::HexHidden, OutcomeKind::Converted},
    {"PathBeyondMaxPath", L"app.bin", 3, Hold::Nothing, OutcomeKind::Converted},
    {"NameOutsideTheAnsiCodePage", kForeignName, 0, Hold::Nothing, OutcomeKind::Converted},
    // The message must name the file as it is, not in the characters of some code page.
    {"NameOutsideTheAnsiCodePageInAMessage", kForeignName, 0, Hold::InputWithoutSharing,
     OutcomeKind::OpenFailed},
};

class WindowsFaultTest : public ::testing::TestWithParam<std::tuple<WindowsCase, Way>> {
  protected:
    void SetUp() override {
        const WindowsCase& c = std::get<0>(GetParam());
        folder_ = temp_.path();
        for (int level = 0; level < c.folder_depth; ++level) {
            folder_ /= std::wstring(96, wchar_t(L'a' + level)) + L"_dir";
            ASSERT_TRUE(CreateDirectoryW(api(folder_).c_str(), nullptr)) << GetLastError();
        }
        input_ = folder_ / c.file_name;
        output_ = input_;
        output_.replace_extension(L".hex");
        if (c.folder_depth > 0) {
            ASSERT_GT(input_.native().size(), 260u);
        }
        put_file(input_, std::string(input_bytes_.begin(), input_bytes_.end()));
        if (c.hold != Hold::Nothing)
            put_file(output_, kOldHex);

        switch (c.hold) {
            case Hold::InputWithoutSharing:
                held_ = open_handle(input_, GENERIC_READ, 0, OPEN_EXISTING);
                ASSERT_TRUE(held_);
                break;
            case Hold::HexWithoutSharing:
                held_ = open_handle(output_, GENERIC_READ, 0, OPEN_EXISTING);
                ASSERT_TRUE(held_);
                break;
            case Hold::HexReadOnly:
                ASSERT_TRUE(SetFileAttributesW(api(output_).c_str(), FILE_ATTRIBUTE_READONLY));
                break;
            case Hold::HexHidden:
                ASSERT_TRUE(SetFileAttributesW(api(output_).c_str(),
                                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
                break;
            case Hold::Nothing:
                break;
        }
    }

    void TearDown() override { held_.reset(); }

    // Converts the way the case asks and gives the outcome the caller saw.
    OutcomeKind convert() {
        if (std::get<1>(GetParam()) == Way::Function) {
            const Outcome outcome = convert_file(input_);
            reason_ = outcome.reason;
            return outcome.kind;
        }
        const CliResult result = run_cli({input_.native()});
        reason_ = result.errors;
        if (result.exit_code == 0) {
            EXPECT_EQ(result.errors, "");
            return OutcomeKind::Converted;
        }
        EXPECT_EQ(result.exit_code, 1u) << result.errors;
        // Redirected, the message is UTF-8: "kovalde-cli: PATH: TEXT: reason", PATH the file at
        // fault: the output when it cannot be made or written, else the input.
        for (auto kind :
             {OutcomeKind::OpenFailed, OutcomeKind::ReadFailed, OutcomeKind::OutputIsInput,
              OutcomeKind::InputTooLarge, OutcomeKind::CreateFailed, OutcomeKind::WriteFailed}) {
            if (result.errors.find(std::string(outcome_text(kind))) == std::string::npos)
                continue;
            const bool output_at_fault =
                kind == OutcomeKind::CreateFailed || kind == OutcomeKind::WriteFailed;
            const std::string named =
                "kovalde-cli: " + (output_at_fault ? output_ : input_).u8string() + ": ";
            EXPECT_EQ(result.errors.substr(0, named.size()), named)
                << "the message misnames the file";
            return kind;
        }
        ADD_FAILURE() << "no outcome text on stderr: " << result.errors;
        return OutcomeKind::Converted;
    }

    WideTempFolder temp_;
    stdfs::path folder_;
    stdfs::path input_;
    stdfs::path output_;
    Bytes input_bytes_ = testing::random_bytes(70000, 13);  // reaches into the second segment
    Handle held_;
    std::string reason_;
};

TEST_P(WindowsFaultTest, EndsInTheRightOutcomeWithNothingLost) {
    const WindowsCase& c = std::get<0>(GetParam());
    const std::string input_text(input_bytes_.begin(), input_bytes_.end());

    const OutcomeKind kind = convert();
    held_.reset();

    EXPECT_EQ(outcome_text(kind), outcome_text(c.expected)) << reason_;
    EXPECT_EQ(get_file(input_), input_text) << "the input changed";
    const std::string output_name = output_.filename().u8string();
    const std::string input_name = input_.filename().u8string();
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{input_name, output_name}))
        << "something was left behind, or the .hex is missing";

    if (c.expected == OutcomeKind::Converted) {
        const std::string text = get_file(output_);
        EXPECT_EQ(text, encode_hex(input_bytes_.data(), input_bytes_.size()));
        EXPECT_EQ(testing::read_hex(text).bytes, input_bytes_);
        if (c.hold == Hold::HexHidden) {
            const DWORD attributes = GetFileAttributesW(api(output_).c_str());
            EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                      DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
        }
    } else if (c.hold != Hold::Nothing) {
        EXPECT_EQ(get_file(output_), kOldHex) << "the old .hex changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Way::Function, Way::Cli)),
                         [](const ::testing::TestParamInfo<std::tuple<WindowsCase, Way>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Way::Function ? "_convert_file"
                                                                              : "_kovalde_cli");
                         });

// NUL takes the text as a device would, with nothing created or renamed.
TEST(WindowsOutput, NulTakesTheWholeTextAndLeavesNothing) {
    WideTempFolder temp;
    const stdfs::path input = temp.path() / L"app.bin";
    put_file(input, std::string(1000, '\x5A'));

    const Outcome outcome = convert_file(input, stdfs::path(L"NUL"));
    const CliResult cli = run_cli({L"-o", L"NUL", input.native()});

    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(cli.exit_code, 0u) << cli.errors;
    EXPECT_EQ(cli.errors, "");
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"app.bin"}));
}

// The copy of standard input, and a binary image for a device, are files without a name in the
// folder of %TMP%: deleted by the system when closed, whatever ends the program.
TEST(WindowsOutput, TemporaryFilesForStreamsLeaveNothingInTmp) {
    WideTempFolder temp;
    const stdfs::path private_tmp = temp.path() / L"tmp";
    CreateDirectoryW(api(private_tmp).c_str(), nullptr);
    wchar_t saved[32768];
    const DWORD saved_length = GetEnvironmentVariableW(L"TMP", saved, 32768);
    SetEnvironmentVariableW(L"TMP", private_tmp.c_str());
    const stdfs::path input = temp.path() / L"in.hex";
    put_file(input, ":03001000010203E7\r\n:00000001FF\r\n");

    ConversionRequest to_binary;
    to_binary = request_of(InputFormat::Ihex, OutputFormat::Binary);
    const Outcome outcome = convert_file(ConversionInput(input), stdfs::path(L"NUL"), to_binary);

    // kovalde-cli reading the text from a pipe, which it copies first.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    Handle reader(read_end);
    Handle writer(write_end);
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    const std::string text = ":03001000010203E7\r\n:00000001FF\r\n";
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(write_end, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    writer.reset();
    const stdfs::path output = temp.path() / L"out.bin";
    const CliResult cli =
        run_cli({L"-I", L"ihex", L"-O", L"binary", L"-", L"-o", output.native()}, read_end);

    if (saved_length > 0 && saved_length < 32768)
        SetEnvironmentVariableW(L"TMP", saved);
    else
        SetEnvironmentVariableW(L"TMP", nullptr);
    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(cli.exit_code, 0u) << cli.errors;
    EXPECT_EQ(cli.errors, "");
    EXPECT_EQ(get_file(output), "\x01\x02\x03");
    EXPECT_EQ(names_in(private_tmp), std::vector<std::string>{});
}

// A console gets the message as UTF-16, so a name outside the console's code page shows as it is.
// kovalde-cli writes into a screen buffer of the test's console, which the test then reads.
TEST(WindowsConsole, ShowsTheNameInAMessageAsItIs) {
    // A console of the test's own, whose code page (850, as on Western Windows) holds none of the
    // name's letters. The test keeps its standard handles. The console stays to the end: under
    // Wine, a process that leaves the console it allocated ends.
    const DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i)
        saved[i] = GetStdHandle(kStandard[i]);
    FreeConsole();
    const bool allocated = AllocConsole() != 0;
    const DWORD error = GetLastError();
    for (int i = 0; i < 3; ++i)
        SetStdHandle(kStandard[i], saved[i]);
    ASSERT_TRUE(allocated) << "no console: " << error;
    ASSERT_TRUE(SetConsoleOutputCP(850));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE buffer =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer, INVALID_HANDLE_VALUE) << "no console: " << GetLastError();
    const Handle screen(buffer);

    // Cyrillic and Greek take one cell each in every console; the file is missing.
    WideTempFolder temp;
    const stdfs::path input =
        temp.path() / L"\x041F\x0440\x043E\x0448\x0438\x0432\x043A\x0430_\x03A9.bin";
    const Handle process = start_cli({input.native()}, buffer);
    ASSERT_TRUE(process);
    EXPECT_EQ(exit_code_of(process), 1u);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer, &info));
    const auto cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::wstring shown(cells, L' ');
    DWORD got = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, shown.data(), cells, COORD{0, 0}, &got));
    shown.resize(got);
    const std::string text = outcome_text(OutcomeKind::OpenFailed);  // ASCII
    const std::wstring expected =
        L"kovalde-cli: " + input.native() + L": " + std::wstring(text.begin(), text.end());
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace kovalde
