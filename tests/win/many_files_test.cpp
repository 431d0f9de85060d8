// Files that reach Kovalde.exe other than one at a time through the button: dropped on the
// window, named on its command line, chosen together in the dialog; and a run held mid-way,
// during which the window must go on answering and may be closed, or the session ended,
// without harm.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reference_hex.h"
#include "tests/support/temp_folder.h"
#include "tests/win/window_driver.h"
#include "tests/win/window_expectations.h"

namespace kovalde::testing {
namespace {

namespace stdfs = std::filesystem;

const std::wstring kOpenFailed = L"NAO FOI POSSIVEL ABRIR O ARQUIVO";
const std::wstring kNotAFile = L"NAO E UM ARQUIVO, NAO CONVERTIDO";

std::vector<std::wstring> lines_of(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wistringstream in(text);
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Kovalde.exe started for one test, with a folder for its files.
class ManyFiles : public ::testing::Test {
  protected:
    stdfs::path Write(const std::wstring& name, const Bytes& data) {
        const stdfs::path path = folder.path() / name;
        write_file(path, data);
        return path;
    }

    // Presses OK and waits until the window takes clicks again.
    void Dismiss(Program& program, const MessageBoxSeen& box) {
        PressOk(box);
        EXPECT_TRUE(
            WaitFor([&] { return !IsWindow(box.window) && IsWindowEnabled(program.Form()); }));
    }

    TempFolder folder;
};

TEST_F(ManyFiles, OneDroppedFileGivesTheButtonsBox) {
    Program program;
    ASSERT_NE(program.Form(), nullptr);
    EXPECT_TRUE(GetWindowLongW(program.Form(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
        << "the shell must see that the window takes files";
    const Bytes data = random_bytes(3000, 11);
    const stdfs::path input = Write(L"firmware.bin", data);

    ASSERT_TRUE(program.DropFiles({input.wstring()}));
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);
    EXPECT_EQ(box->title, kCaption);
    EXPECT_EQ(box->icon, BoxIcon::Information);
    EXPECT_EQ(box->owner, program.Form());
    Dismiss(program, *box);

    EXPECT_EQ(read_file(folder.path() / "firmware.hex"), expected_hex(data));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"firmware.bin", "firmware.hex"}));
}

// A good file, one held by another program and a folder: one box, a line for each in the
// order dropped, the error icon; the folder is listed, not converted, and nothing is made of it.
TEST_F(ManyFiles, ThreeDroppedItemsGiveOneBoxListingEach) {
    Program program;
    ASSERT_NE(program.Form(), nullptr);
    const Bytes data = random_bytes(700, 12);
    const stdfs::path good = Write(L"good.bin", data);
    const stdfs::path locked = Write(L"locked.bin", random_bytes(50));
    const stdfs::path subfolder = folder.path() / "images.bin";
    stdfs::create_directory(subfolder);
    LockedFile held(locked.wstring());
    ASSERT_TRUE(held.ok());

    ASSERT_TRUE(program.DropFiles({good.wstring(), locked.wstring(), subfolder.wstring()}));
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->title, kCaption);
    EXPECT_EQ(box->icon, BoxIcon::Error);
    EXPECT_EQ(box->owner, program.Form());
    const std::vector<std::wstring> lines = lines_of(box->text);
    ASSERT_EQ(lines.size(), 4u) << stdfs::path(box->text).string();
    EXPECT_EQ(lines[0], L"good.bin: " + kConverted);
    EXPECT_EQ(lines[1], L"locked.bin: " + kOpenFailed);
    EXPECT_EQ(lines[2].substr(0, 4), L"    ") << "the system's reason, set in";
    EXPECT_GT(lines[2].size(), 4u);
    EXPECT_EQ(lines[3], L"images.bin: " + kNotAFile);
    Dismiss(program, *box);

    EXPECT_EQ(read_file(folder.path() / "good.hex"), expected_hex(data));
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"good.bin", "good.hex", "images.bin", "locked.bin"}));
    EXPECT_TRUE(names_in(subfolder).empty());
}

// A drop too long for one box: twenty lines, then the rest counted, its failure too.
TEST_F(ManyFiles, ALongDropIsSummedUpAfterTwentyFiles) {
    Program program;
    ASSERT_NE(program.Form(), nullptr);
    std::vector<std::wstring> paths;
    for (int i = 0; i < 21; ++i) {
        const std::wstring name = L"f" + std::to_wstring(100 + i) + L".bin";
        paths.push_back(Write(name, random_bytes(10, static_cast<std::uint32_t>(i))).wstring());
    }
    paths.push_back((folder.path() / "missing.bin").wstring());

    ASSERT_TRUE(program.DropFiles(paths));
    const auto box = WaitForMessageBox(program.Id(), 10s);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->icon, BoxIcon::Error) << "a failure past the list still counts";
    const std::vector<std::wstring> lines = lines_of(box->text);
    ASSERT_EQ(lines.size(), 22u) << stdfs::path(box->text).string();
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i], L"f" + std::to_wstring(100 + i) + L".bin: " + kConverted);
    EXPECT_EQ(lines[20], L"");
    EXPECT_EQ(lines[21], L"MAIS ARQUIVOS: 2, NAO CONVERTIDOS: 1");
    Dismiss(program, *box);
    EXPECT_EQ(folder.names().size(), 42u) << "every file converted, listed or not";
}

// As the shell starts it for "Open with" or a drop on its icon: quoted full paths, one of them
// with characters outside the ANSI code page. The window opens as usual and shows one box.
TEST_F(ManyFiles, FilesOnTheCommandLineAreConvertedOnceTheWindowIsUp) {
    const std::wstring unusual = L"\x30D5\x30A1\x30FC\x30E0 \x0444\x6F22.bin";
    const Bytes first = random_bytes(100, 13);
    const Bytes second = random_bytes(5000, 14);
    const stdfs::path a = Write(L"plain name.bin", first);
    const stdfs::path b = Write(unusual, second);

    Program program(KovaldeExe(), {}, {a.wstring(), b.wstring()});
    ASSERT_NE(program.Form(), nullptr);
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, L"plain name.bin: " + kConverted + L"\n" + unusual + L": " + kConverted);
    EXPECT_EQ(box->icon, BoxIcon::Information);
    EXPECT_EQ(box->owner, program.Form());
    EXPECT_TRUE(IsWindowVisible(program.Form()));
    Dismiss(program, *box);

    EXPECT_EQ(read_file(folder.path() / "plain name.hex"), expected_hex(first));
    EXPECT_EQ(read_file(stdfs::path(b).replace_extension(L".hex")), expected_hex(second));
}

TEST_F(ManyFiles, SeveralFilesChosenTogetherInTheDialog) {
    Program program;
    ASSERT_NE(program.Form(), nullptr);
    const Bytes first = random_bytes(64, 15);
    const Bytes second = random_bytes(65, 16);
    Write(L"one.bin", first);
    Write(L"two.bin", second);

    PostMessageW(Descendants(program.Form(), L"Button").at(0), BM_CLICK, 0, 0);
    HWND dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr);
    ChooseFiles(dialog, folder.path().wstring(), {L"one.bin", L"two.bin"});
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, L"one.bin: " + kConverted + L"\n" + L"two.bin: " + kConverted);
    EXPECT_EQ(box->icon, BoxIcon::Information);
    Dismiss(program, *box);

    EXPECT_EQ(read_file(folder.path() / "one.hex"), expected_hex(first));
    EXPECT_EQ(read_file(folder.path() / "two.hex"), expected_hex(second));
}

// A conversion held mid-way: its input is a FIFO that this test writes. The test holds both of
// its ends, so the program's open does not wait for a writer, and the program's reads wait for
// the test. The test opens it only once the program has started: under Wine a new process keeps
// the Unix files of the one that started it, and would hold the FIFO open for writing, so that
// its end never came.
class HeldRun : public ManyFiles {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFifo(fifo.wstring())) << "cannot make a FIFO (not under Wine?)";
        write_file(folder.path() / "held.hex", old_hex);
    }
    // Windows' calls cannot remove a FIFO, and the folder's removal would stall on it.
    void TearDown() override {
        CloseWriter();
        EXPECT_TRUE(RemoveFifo(fifo.wstring()));
    }

    void Feed(const Bytes& data) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(writer, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
        ASSERT_EQ(written, data.size());
    }
    // The end of the input.
    void CloseWriter() {
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        writer = INVALID_HANDLE_VALUE;
    }

    // Gives the program the first piece of its input, starts the run on the FIFO and waits
    // until the program is inside it.
    void StartRun(Program& program, const Bytes& first) {
        ASSERT_NE(program.Form(), nullptr);
        writer =
            CreateFileW(fifo.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        Feed(first);
        button = Descendants(program.Form(), L"Button").at(0);
        ASSERT_TRUE(program.DropFiles({fifo.wstring()}));
        ASSERT_TRUE(WaitFor([&] { return !IsWindowEnabled(button); }))
            << "the button must be disabled while the run goes on";
    }

    const stdfs::path fifo = folder.path() / "held.bin";
    const std::string old_hex = "old text\r\n";
    HANDLE writer = INVALID_HANDLE_VALUE;
    HWND button = nullptr;
};

TEST_F(HeldRun, TheWindowAnswersAndTheButtonWaits) {
    Program program;
    const Bytes first = random_bytes(32 * 1024, 17);
    StartRun(program, first);

    // Held: the program waits for the rest of its input, and still answers at once.
    for (int i = 0; i < 4; ++i) {
        const auto before = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        EXPECT_TRUE(
            SendMessageTimeoutW(program.Form(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        EXPECT_EQ(TextOf(program.Form()), kCaption);
        EXPECT_TRUE(IsWindowEnabled(program.Form())) << "no modal wait: the window is free";
        EXPECT_FALSE(IsWindowEnabled(button));
        EXPECT_TRUE(NoDialogAppears(program.Id(), 100ms));
    }

    // The run goes on and ends as any other: its box, the button back.
    const Bytes second = random_bytes(20000, 18);
    Feed(second);
    CloseWriter();
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);
    EXPECT_EQ(box->icon, BoxIcon::Information);
    Dismiss(program, *box);
    EXPECT_TRUE(IsWindowEnabled(button));
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    EXPECT_EQ(read_file(folder.path() / "held.hex"), expected_hex(whole));
}

// Closed while its input comes slowly: the run stops as an interrupted kovalde-cli does, at the
// latest when its next piece of input arrives, and the window then closes without a box.
TEST_F(HeldRun, ClosingTheWindowStopsTheRunAndLosesNothing) {
    Program program;
    StartRun(program, random_bytes(32 * 1024, 19));

    PostMessageW(program.Form(), WM_CLOSE, 0, 0);
    std::optional<DWORD> exit_code;
    for (std::uint32_t piece = 0; piece < 100 && !exit_code; ++piece) {
        exit_code = program.WaitForExit(50ms);
        if (!exit_code)
            Feed(random_bytes(512, 20 + piece));
    }
    EXPECT_EQ(exit_code, std::optional<DWORD>(0));
    EXPECT_EQ(read_file(folder.path() / "held.hex"), old_hex);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"held.bin", "held.hex"}))
        << "no temporary file is left";
}

// What the window answers when the system asks whether the session may end (logoff, shutdown):
// true or false, nothing when it does not answer in time.
std::optional<LRESULT> query_end_session(HWND form) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, static_cast<LPARAM>(ENDSESSION_LOGOFF),
                             SMTO_ABORTIFHUNG, 2000, &answer)) {
        return std::nullopt;
    }
    return static_cast<LRESULT>(answer);
}

// The reason the window gives the system for holding up the end of the session, where the
// system tells it to other programs (Windows does; Wine 8 has no such call).
std::optional<std::wstring> end_session_reason(HWND form) {
    using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32"), "ShutdownBlockReasonQuery")));
    if (query == nullptr)
        return std::nullopt;
    wchar_t reason[256] = {};
    DWORD length = 256;
    return query(form, reason, &length) ? std::wstring(reason) : std::wstring();
}

// Logoff or shutdown asked for during a run: the window asks the system to wait, as a program
// with work in progress does, and the run goes on; once the session may end (the run over, the
// user back to work), nothing holds it up.
TEST_F(HeldRun, TheEndOfTheSessionWaitsForTheRun) {
    Program program;
    ASSERT_NE(program.Form(), nullptr);
    EXPECT_EQ(query_end_session(program.Form()), std::optional<LRESULT>(TRUE))
        << "nothing to wait for before a run";
    StartRun(program, random_bytes(32 * 1024, 40));

    EXPECT_EQ(query_end_session(program.Form()), std::optional<LRESULT>(FALSE))
        << "a run is going on";
    if (const auto reason = end_session_reason(program.Form())) {
        EXPECT_FALSE(reason->empty()) << "the system must be able to tell the user why";
    }
    // The user chose not to end the session: the run goes on and ends as any other.
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(program.Form(), WM_ENDSESSION, FALSE,
                                    static_cast<LPARAM>(ENDSESSION_LOGOFF), SMTO_ABORTIFHUNG, 2000,
                                    &result));
    EXPECT_FALSE(IsWindowEnabled(button)) << "the run goes on";
    const Bytes rest = random_bytes(1000, 41);
    Feed(rest);
    CloseWriter();
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);
    Dismiss(program, *box);
    EXPECT_EQ(query_end_session(program.Form()), std::optional<LRESULT>(TRUE))
        << "nothing to wait for after the run";
    if (const auto reason = end_session_reason(program.Form())) {
        EXPECT_TRUE(reason->empty()) << "no reason left after the run";
    }
}

// The session ends anyway: before the window lets the system go on, the run has stopped as a
// close stops it, the old .hex as it was and no temporary file left; then the program ends.
TEST_F(HeldRun, TheEndOfTheSessionStopsTheRunBeforeItGoesOn) {
    Program program;
    StartRun(program, random_bytes(32 * 1024, 42));
    ASSERT_EQ(query_end_session(program.Form()), std::optional<LRESULT>(FALSE));

    // Sent from a thread of its own, as the system sends it, while this one goes on feeding
    // the input: under Wine a read from a FIFO gives way only to the next piece.
    std::atomic<bool> returned{false};
    std::vector<std::string> names_on_return;
    std::string hex_on_return;
    std::thread session_end([&] {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(program.Form(), WM_ENDSESSION, TRUE,
                            static_cast<LPARAM>(ENDSESSION_LOGOFF), SMTO_NORMAL, 10000, &result);
        names_on_return = folder.names();
        hex_on_return = read_file(folder.path() / "held.hex");
        returned = true;
    });
    for (std::uint32_t piece = 0; piece < 100 && !returned; ++piece) {
        std::this_thread::sleep_for(50ms);
        if (!returned)
            Feed(random_bytes(512, 50 + piece));
    }
    session_end.join();

    EXPECT_EQ(names_on_return, (std::vector<std::string>{"held.bin", "held.hex"}))
        << "no temporary file is left when the window lets the session end";
    EXPECT_EQ(hex_on_return, old_hex);
    EXPECT_TRUE(NoDialogAppears(program.Id(), 300ms)) << "no box at the end of a session";
    EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kovalde::testing
