// Files that reach Kovalde.exe other than one at a time through the button: dropped on the
// window, named on its command line, chosen together in the dialog; and a run held mid-way,
// during which the window must go on answering and may be closed without harm.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/reference_hex.h"
#include "tests/support/temp_folder.h"
#include "tests/win/window_driver.h"

namespace kovalde::testing {
namespace {

namespace stdfs = std::filesystem;

const std::wstring kCaption = L"KOVALDE";
const std::wstring kConverted = L"ARQUIVO CONVERTIDO PARA .HEX";
const std::wstring kOpenFailed = L"NAO FOI POSSIVEL ABRIR O ARQUIVO";
const std::wstring kNotAFile = L"NAO E UM ARQUIVO, NAO CONVERTIDO";

std::string read_bytes(const stdfs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string expected_hex(const Bytes& data) {
    return reference_hex(data, 32, 0);
}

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

    EXPECT_EQ(read_bytes(folder.path() / "firmware.hex"), expected_hex(data));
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

    EXPECT_EQ(read_bytes(folder.path() / "good.hex"), expected_hex(data));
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

    EXPECT_EQ(read_bytes(folder.path() / "plain name.hex"), expected_hex(first));
    EXPECT_EQ(read_bytes(stdfs::path(b).replace_extension(L".hex")), expected_hex(second));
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

    EXPECT_EQ(read_bytes(folder.path() / "one.hex"), expected_hex(first));
    EXPECT_EQ(read_bytes(folder.path() / "two.hex"), expected_hex(second));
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
    EXPECT_EQ(read_bytes(folder.path() / "held.hex"), expected_hex(whole));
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
    EXPECT_EQ(read_bytes(folder.path() / "held.hex"), old_hex);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"held.bin", "held.hex"}))
        << "no temporary file is left";
}

}  // namespace
}  // namespace kovalde::testing
