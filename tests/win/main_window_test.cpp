// Kovalde.exe seen from outside: the driver starts it, clicks, types into the open-file dialog,
// reads the message boxes and the screen, and checks the files left behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/reference_hex.h"
#include "tests/support/temp_folder.h"
#include "tests/win/window_driver.h"
#include "tests/win/window_expectations.h"

namespace kovalde::testing {
namespace {

namespace stdfs = std::filesystem;

// The screen's pixels per inch and the height of "0" in the window's font, measured here the
// way the program measures it: what the program scales its layout by.
struct Measure {
    int ppi = 96;
    int zero_height = 12;

    Measure() {
        HDC screen = GetDC(nullptr);
        ppi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        zero_height = Text(window_font(), L"0").cy;
    }

    int Scale(int value) const { return MulDiv(value, zero_height, 12); }

    HFONT window_font() const {
        return font(MulDiv(-12, ppi, 96), false, SHIFTJIS_CHARSET,
                    L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF");
    }
    // A label's own font after the layout's scaling: its size in points goes with the text height.
    HFONT label_font(int height) const {
        if (zero_height != 12) {
            const int points = MulDiv(-MulDiv(height, 72, ppi), zero_height, 12);
            height = -MulDiv(points, ppi, 72);
        }
        return font(height, true, ANSI_CHARSET, L"Consolas");
    }

    static HFONT font(int height, bool bold, BYTE charset, const wchar_t* name) {
        return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, charset,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           name);
    }
    // The size of a text in a font, as a label measures itself; the font is deleted.
    static SIZE Text(HFONT font, const std::wstring& text) {
        HDC screen = GetDC(nullptr);
        HGDIOBJ old = SelectObject(screen, font);
        RECT rect{0, 0, 0, 0};
        DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_EXPANDTABS);
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
        DeleteObject(font);
        return {rect.right, rect.bottom};
    }
};

// One test's run of the program, with a folder for its files.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(program.Form(), nullptr) << "Kovalde.exe showed no window";
        form = program.Form();
        button = Descendants(form, L"Button").at(0);
    }

    stdfs::path Write(const std::wstring& name, const Bytes& data) {
        const stdfs::path path = folder.path() / name;
        write_file(path, data);
        return path;
    }

    HWND ClickAndWaitForDialog() {
        PostMessageW(button, BM_CLICK, 0, 0);
        return WaitForOpenDialog(program.Id());
    }

    // Clicks the button, chooses `path` in the dialog and returns the box that follows.
    std::optional<MessageBoxSeen> Convert(const stdfs::path& path) {
        HWND dialog = ClickAndWaitForDialog();
        if (dialog == nullptr) {
            ADD_FAILURE() << "no open-file dialog";
            return std::nullopt;
        }
        ChooseFile(dialog, path.wstring());
        return WaitForMessageBox(program.Id());
    }

    // Dismisses a box and waits until the window takes clicks again.
    void Dismiss(const MessageBoxSeen& box) {
        PressOk(box);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.window) && IsWindowEnabled(form); }));
    }

    TempFolder folder;
    Program program;
    HWND form = nullptr;
    HWND button = nullptr;
};

TEST_F(MainWindow, ConvertsTheChosenFileAndSaysSoInABoxOwnedByTheWindow) {
    const Bytes data = random_bytes(1000, 7);
    const stdfs::path input = Write(L"firmware.bin", data);

    const auto box = Convert(input);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);
    EXPECT_EQ(box->title, kCaption);
    EXPECT_EQ(box->icon, BoxIcon::Information);
    EXPECT_EQ(box->owner, form);
    EXPECT_FALSE(IsWindowEnabled(form)) << "the box must be modal to the window";
    Dismiss(*box);

    EXPECT_EQ(read_file(folder.path() / "firmware.hex"), expected_hex(data));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"firmware.bin", "firmware.hex"}));
}

TEST_F(MainWindow, CancellingTheDialogWritesAndShowsNothing) {
    Write(L"firmware.bin", random_bytes(64));
    HWND dialog = ClickAndWaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(form)) << "the window must wait for the dialog";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), program.AppWindow());

    // On the window's monitor, centred across, its top at a third of the free height.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcMonitor;
    RECT at{};
    EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(dialog, &at);
        return at.left - screen.left == (screen.right - screen.left - (at.right - at.left)) / 2 &&
               at.top - screen.top == (screen.bottom - screen.top - (at.bottom - at.top)) / 3;
    })) << "the dialog is at "
        << at.left << ", " << at.top;
    Cancel(dialog);

    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(form); }));
    EXPECT_TRUE(NoDialogAppears(program.Id()));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"firmware.bin"});
}

TEST_F(MainWindow, TheSecondClickOffersThePreviousFile) {
    const stdfs::path input = Write(L"first.bin", random_bytes(40));
    const auto box = Convert(input);
    ASSERT_TRUE(box);
    Dismiss(*box);

    HWND dialog = ClickAndWaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FileNameBoxText(dialog), L"first.bin");
    Cancel(dialog);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(form); }));
}

// Paths that 8-bit interfaces could not carry: with characters outside the ANSI code page, or
// of 260 characters or more.
struct PathCase {
    const char* name;
    std::function<stdfs::path(const stdfs::path& folder)> input;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// An input of 258 characters without an extension, in folders of 100-character names: its
// output path, 4 longer, is past 260. (Wine's own dialog takes no typed path of 260 or more.)
stdfs::path long_input(const stdfs::path& root) {
    constexpr std::size_t kLength = 258;
    std::wstring path = root.wstring();
    while (path.size() + 101 + 21 < kLength) {
        path += L"\\" + std::wstring(100, L'd');
        CreateDirectoryW(path.c_str(), nullptr);
    }
    return path + L"\\" + std::wstring(kLength - path.size() - 1, L'f');
}

class UnusualPaths : public MainWindow, public ::testing::WithParamInterface<PathCase> {};

TEST_P(UnusualPaths, ConvertThroughTheWindow) {
    const stdfs::path input = GetParam().input(folder.path());
    const stdfs::path output = stdfs::path(input).replace_extension(L".hex");
    const std::wstring long_output = L"\\\\?\\" + output.wstring();
    const Bytes data = random_bytes(100, 3);
    write_file(input, data);

    const auto box = Convert(input);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);
    Dismiss(*box);
    EXPECT_EQ(read_file(long_output), expected_hex(data));

    // The folder's own clean-up may not reach past 260 characters.
    DeleteFileW(input.c_str());
    DeleteFileW(long_output.c_str());
    for (stdfs::path p = input.parent_path(); p != folder.path(); p = p.parent_path())
        RemoveDirectoryW(p.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnusualPaths,
    ::testing::Values(PathCase{"output path past 260", long_input},
                      PathCase{"outside the ANSI code page",
                               [](const stdfs::path& root) {
                                   return root / L"\x30D5\x30A1\x30FC\x30E0\x0444\x6F22.bin";
                               }}),
    [](const auto& info) { return case_name(info.param.name); });

// Conversions that fail: each shows its error in a box and harms no file.
struct FailureCase {
    const char* name;
    std::wstring input;
    std::wstring message;
    // Prepares the folder; what it returns (a held file) lives until the box has been read.
    std::function<std::unique_ptr<LockedFile>(const stdfs::path& folder)> prepare;
    std::vector<std::string> names_after;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedConversions : public MainWindow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedConversions, ShowTheirErrorInABox) {
    const FailureCase& failure = GetParam();
    Write(failure.input, random_bytes(50, 5));
    const std::string old_hex = "old text\r\n";
    write_file(folder.path() / "keep.hex", old_hex);
    std::unique_ptr<LockedFile> held = failure.prepare(folder.path());
    ASSERT_TRUE(held == nullptr || held->ok());

    const auto box = Convert(folder.path() / failure.input);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text.substr(0, failure.message.size()), failure.message);
    EXPECT_EQ(box->title, kCaption);
    EXPECT_EQ(box->icon, BoxIcon::Error);
    EXPECT_EQ(box->owner, form);
    Dismiss(*box);
    held.reset();

    EXPECT_EQ(folder.names(), failure.names_after);
    EXPECT_EQ(read_file(folder.path() / "keep.hex"), old_hex);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FailedConversions,
                         ::testing::Values(FailureCase{"input locked by another program",
                                                       L"locked.bin",
                                                       L"NAO FOI POSSIVEL ABRIR O ARQUIVO",
                                                       [](const stdfs::path& folder) {
                                                           return std::make_unique<LockedFile>(
                                                               (folder / "locked.bin").wstring());
                                                       },
                                                       {"keep.hex", "locked.bin"}},
                                           FailureCase{"a .hex chosen",
                                                       L"keep.hex",
                                                       L"O ARQUIVO ESCOLHIDO JA E .HEX",
                                                       [](const stdfs::path&) {
                                                           return std::unique_ptr<LockedFile>();
                                                       },
                                                       {"keep.hex"}},
                                           FailureCase{"output held by another program",
                                                       L"keep.bin",
                                                       L"ERRO AO GRAVAR O ARQUIVO .HEX",
                                                       [](const stdfs::path& folder) {
                                                           return std::make_unique<LockedFile>(
                                                               (folder / "keep.hex").wstring());
                                                       },
                                                       {"keep.bin", "keep.hex"}}),
                         [](const auto& info) { return case_name(info.param.name); });

TEST_F(MainWindow, HasItsCaptionSizeBorderAndCaptionButtons) {
    const Measure measure;
    EXPECT_EQ(TextOf(form), kCaption);
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, measure.Scale(300));
    EXPECT_EQ(client.bottom, measure.Scale(268));

    const LONG style = GetWindowLongW(form, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "no maximize box";
    EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize it";

    EXPECT_EQ(TextOf(button), L"ABRIR ARQUIVO .BIN");
    const RECT at = ScreenRect(button);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    EXPECT_EQ(at.left - origin.x, measure.Scale(64));
    EXPECT_EQ(at.top - origin.y, measure.Scale(120));
    EXPECT_EQ(at.right - origin.x, measure.Scale(64 + 169));
    EXPECT_EQ(at.bottom - origin.y, measure.Scale(120 + 49));
}

TEST_F(MainWindow, TheTaskbarButtonIsTheApplicationWindowTitledAfterTheProgram) {
    HWND app = program.AppWindow();
    ASSERT_NE(app, nullptr) << "the window must be owned by the application's window";
    EXPECT_EQ(TextOf(app), L"Kovalde");
    EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
    EXPECT_TRUE(IsWindowVisible(app));
    EXPECT_FALSE(GetWindowLongW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

// Each label, as the window must show it: text, stored place, and the font it is measured in.
struct LabelCase {
    const wchar_t* caption;
    int left;
    int top;
    int own_font_height;  // 0: the window's font
    COLORREF background;  // CLR_INVALID: the window's colour
};

const LabelCase kLabels[] = {
    {L"    CONVERTE ARQUIVOS .BIN PARA .HEX    ", 8, 8, -13, RGB(255, 0, 0)},
    {L"   UTILIZE FLASH_MAGIC PARA GRAVAR LPC  ", 8, 40, -13, RGB(255, 255, 0)},
    {L"   CLIQUE NO BOTAO ABAIXO PARA INICIAR  ", 8, 72, -13, RGB(0, 128, 128)},
    {L"TRADUCAO: EQUIPE KOVALDE, DEZEMBRO 2026", 40, 192, -12, CLR_INVALID},
    {L"Versao original no link abaixo:", 40, 208, -12, CLR_INVALID},
    {L"https://kovalde.example.org/", 40, 224, 0, CLR_INVALID},
    {L"TARVESK Ver. 1.00", 40, 240, 0, CLR_INVALID},
};

HWND find_label(HWND form, const std::wstring& caption) {
    for (HWND label : Descendants(form, L"Static")) {
        if (TextOf(label) == caption)
            return label;
    }
    return nullptr;
}

TEST_F(MainWindow, LabelsSizeThemselvesToTheirText) {
    const Measure measure;
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    for (const LabelCase& expected : kLabels) {
        SCOPED_TRACE(::testing::Message()
                     << "label \"" << stdfs::path(expected.caption).string() << "\"");
        HWND label = find_label(form, expected.caption);
        ASSERT_NE(label, nullptr);
        const SIZE text = Measure::Text(expected.own_font_height != 0
                                            ? measure.label_font(expected.own_font_height)
                                            : measure.window_font(),
                                        expected.caption);
        const RECT at = ScreenRect(label);
        EXPECT_EQ(at.left - origin.x, measure.Scale(expected.left));
        EXPECT_EQ(at.top - origin.y, measure.Scale(expected.top));
        EXPECT_EQ(at.right - at.left, text.cx);
        EXPECT_EQ(at.bottom - at.top, text.cy);
    }
}

TEST_F(MainWindow, BannersShowTheirColoursOnTheScreen) {
    const COLORREF window_colour = GetSysColor(COLOR_BTNFACE);
    for (const LabelCase& expected : kLabels) {
        SCOPED_TRACE(::testing::Message()
                     << "label \"" << stdfs::path(expected.caption).string() << "\"");
        HWND label = find_label(form, expected.caption);
        ASSERT_NE(label, nullptr);
        // The first pixel column is background: no glyph starts at the very edge.
        const RECT at = ScreenRect(label);
        const COLORREF colour =
            expected.background == CLR_INVALID ? window_colour : expected.background;
        EXPECT_TRUE(
            WaitFor([&] { return ScreenPixel(at.left, (at.top + at.bottom) / 2) == colour; }, 2s))
            << std::hex << "seen " << ScreenPixel(at.left, (at.top + at.bottom) / 2) << ", wanted "
            << colour;
    }
}

// Keys that a user presses on the window: the button holds the focus, so both start it.
class KeysOnTheWindow : public MainWindow, public ::testing::WithParamInterface<WPARAM> {};

TEST_P(KeysOnTheWindow, OpenTheDialog) {
    GUITHREADINFO focus{};
    focus.cbSize = sizeof focus;
    ASSERT_TRUE(WaitFor([&] {
        return GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &focus) &&
               focus.hwndFocus == button;
    })) << "the button must hold the focus";
    EXPECT_TRUE(WaitFor([&] {
        return (GetWindowLongW(button, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
    })) << "the focused button must be the default button";

    PostMessageW(button, WM_KEYDOWN, GetParam(), 1);
    PostMessageW(button, WM_KEYUP, GetParam(), MAKELPARAM(1, KF_REPEAT | KF_UP));
    HWND dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr);
    Cancel(dialog);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(form); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysOnTheWindow, ::testing::Values(VK_RETURN, VK_SPACE),
                         [](const auto& info) {
                             return std::string(info.param == VK_RETURN ? "Enter" : "Space");
                         });

// True once the window is active again and its button holds the focus, where a key goes next.
bool FocusIsBackOnTheButton(HWND form, HWND button) {
    return WaitFor([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info) &&
               info.hwndActive == form && info.hwndFocus == button;
    });
}

// Ways to close the open-file dialog without choosing a file.
struct DialogClosing {
    const char* name;
    std::function<void(HWND dialog)> close;
};

void PrintTo(const DialogClosing& c, std::ostream* os) {
    *os << c.name;
}

class ClosingTheDialog : public MainWindow, public ::testing::WithParamInterface<DialogClosing> {};

// However the dialog goes, the window is active again and the keyboard goes on where it was:
// Enter opened the dialog, and Space opens it again.
TEST_P(ClosingTheDialog, GivesTheFocusBackToTheButton) {
    ASSERT_TRUE(FocusIsBackOnTheButton(form, button)) << "the button must hold the focus at first";
    ASSERT_TRUE(PressKey(form, VK_RETURN));
    HWND dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr);
    GetParam().close(dialog);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the dialog did not close";

    EXPECT_TRUE(FocusIsBackOnTheButton(form, button))
        << "the keys go to " << stdfs::path(ClassOf(KeyboardTarget(form))).string();
    ASSERT_TRUE(PressKey(form, VK_SPACE));
    dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr) << "Space after the dialog opened nothing";
    Cancel(dialog);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTheDialog,
    ::testing::Values(DialogClosing{"Esc", [](HWND dialog) { PressKey(dialog, VK_ESCAPE); }},
                      DialogClosing{"Alt+F4", [](HWND dialog) { PressKey(dialog, VK_F4, true); }},
                      DialogClosing{"Cancel", [](HWND dialog) { Cancel(dialog); }},
                      DialogClosing{
                          "close box",
                          [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const auto& info) { return case_name(info.param.name); });

// Keys that close the box after a conversion; the keyboard then goes on from the button.
struct BoxKey {
    const char* name;
    WPARAM key;
    bool alt;
};

void PrintTo(const BoxKey& c, std::ostream* os) {
    *os << c.name;
}

class ClosingTheResultBox : public MainWindow, public ::testing::WithParamInterface<BoxKey> {};

TEST_P(ClosingTheResultBox, GivesTheFocusBackToTheButton) {
    const Bytes data = random_bytes(200, 9);
    const stdfs::path input = Write(L"firmware.bin", data);
    ASSERT_TRUE(FocusIsBackOnTheButton(form, button));
    ASSERT_TRUE(PressKey(form, VK_SPACE));
    HWND dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr);
    ChooseFile(dialog, input.wstring());
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->text, kConverted);

    ASSERT_TRUE(PressKey(box->window, GetParam().key, GetParam().alt));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box->window); })) << "the box did not close";
    EXPECT_TRUE(FocusIsBackOnTheButton(form, button))
        << "the keys go to " << stdfs::path(ClassOf(KeyboardTarget(form))).string();
    EXPECT_EQ(read_file(folder.path() / "firmware.hex"), expected_hex(data));

    ASSERT_TRUE(PressKey(form, VK_RETURN));
    dialog = WaitForOpenDialog(program.Id());
    ASSERT_NE(dialog, nullptr) << "Enter after the box opened nothing";
    Cancel(dialog);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, ClosingTheResultBox,
                         ::testing::Values(BoxKey{"Enter", VK_RETURN, false},
                                           BoxKey{"Esc", VK_ESCAPE, false},
                                           BoxKey{"Alt+F4", VK_F4, true}),
                         [](const auto& info) { return case_name(info.param.name); });

// The user leaves the program while its dialog or its box is up, and comes back to it through
// the taskbar button: the dialog or box is where the keys go then, and once it is closed, the
// button again.
enum class Popup { Dialog, Box };

struct ComingBack {
    const char* name;
    Popup popup;
    bool minimize;  // minimized first; otherwise only another window was active meanwhile
};

void PrintTo(const ComingBack& c, std::ostream* os) {
    *os << c.name;
}

class ComingBackToTheProgram : public MainWindow,
                               public ::testing::WithParamInterface<ComingBack> {};

TEST_P(ComingBackToTheProgram, LeadsTheKeysToItsDialogOrBox) {
    const ComingBack& how = GetParam();
    HWND popup = nullptr;
    if (how.popup == Popup::Dialog) {
        popup = ClickAndWaitForDialog();
    } else {
        const auto box = Convert(Write(L"firmware.bin", random_bytes(100, 25)));
        popup = box ? box->window : nullptr;
    }
    ASSERT_NE(popup, nullptr);
    HWND app = program.AppWindow();

    if (how.minimize) {
        PostMessageW(app, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(form); }));
        EXPECT_FALSE(IsWindowVisible(popup)) << "it stayed on the screen without its window";
        PostMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_TRUE(WaitFor(
            [&] { return !IsIconic(app) && IsWindowVisible(form) && IsWindowVisible(popup); }));
    } else {
        // What a click on the taskbar button does to a program in the background.
        SetForegroundWindow(app);
    }
    EXPECT_TRUE(WaitFor([&] { return GetAncestor(KeyboardTarget(form), GA_ROOT) == popup; }))
        << "the keys go to " << stdfs::path(ClassOf(KeyboardTarget(form))).string();

    ASSERT_TRUE(PressKey(form, VK_ESCAPE));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(popup); })) << "Esc did not reach it";
    EXPECT_TRUE(FocusIsBackOnTheButton(form, button));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ComingBackToTheProgram,
    ::testing::Values(ComingBack{"dialog, from the background", Popup::Dialog, false},
                      ComingBack{"box, minimized and restored", Popup::Box, true},
                      ComingBack{"box, from the background", Popup::Box, false}),
    [](const auto& info) { return case_name(info.param.name); });

// Input that reaches the window behind its dialog or its box: not from the user, whose clicks
// and keys the system keeps from a disabled window, but from another program, an accessibility
// tool or a message. None of it may start anything behind the dialog or the box.
struct StrayInput {
    const char* name;
    std::function<void(Program& program, HWND button, const stdfs::path& other_file)> send;
};

void PrintTo(const StrayInput& c, std::ostream* os) {
    *os << c.name;
}

void post_key(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, MAKELPARAM(1, KF_REPEAT | KF_UP));
}

const StrayInput kStrayInputs[] = {
    {"a click on the button",
     [](Program&, HWND button, const stdfs::path&) { PostMessageW(button, BM_CLICK, 0, 0); }},
    {"Space on the button",
     [](Program&, HWND button, const stdfs::path&) { post_key(button, VK_SPACE); }},
    {"Enter on the button",
     [](Program&, HWND button, const stdfs::path&) { post_key(button, VK_RETURN); }},
    {"a file dropped on the window",
     [](Program& program, HWND, const stdfs::path& other) {
         EXPECT_TRUE(program.DropFiles({other.wstring()}));
     }},
};

class InputBehindTheDialog : public MainWindow, public ::testing::WithParamInterface<StrayInput> {};

// The dialog stays the only one, and the file chosen in it is converted and reported.
TEST_P(InputBehindTheDialog, StartsNothing) {
    const Bytes data = random_bytes(300, 21);
    const stdfs::path input = Write(L"chosen.bin", data);
    const stdfs::path other = Write(L"other.bin", random_bytes(30, 22));
    HWND dialog = ClickAndWaitForDialog();
    ASSERT_NE(dialog, nullptr);

    GetParam().send(program, button, other);
    EXPECT_FALSE(WaitFor([&] { return OpenDialogs(program.Id()).size() > 1; }, 700ms))
        << "a second dialog opened";
    EXPECT_FALSE(WaitForMessageBox(program.Id(), 300ms)) << "something ran behind the dialog";
    ASSERT_TRUE(IsWindow(dialog));

    ChooseFile(dialog, input.wstring());
    const auto box = WaitForMessageBox(program.Id());
    ASSERT_TRUE(box) << "the chosen file was not reported";
    EXPECT_EQ(box->text, kConverted);
    Dismiss(*box);
    EXPECT_TRUE(NoDialogAppears(program.Id()));
    EXPECT_EQ(read_file(folder.path() / "chosen.hex"), expected_hex(data));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"chosen.bin", "chosen.hex", "other.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputBehindTheDialog, ::testing::ValuesIn(kStrayInputs),
                         [](const auto& info) { return case_name(info.param.name); });

class InputBehindTheResultBox : public MainWindow,
                                public ::testing::WithParamInterface<StrayInput> {};

// No dialog opens over the box, and no second run or box follows it.
TEST_P(InputBehindTheResultBox, StartsNothing) {
    const stdfs::path input = Write(L"first.bin", random_bytes(100, 23));
    const stdfs::path other = Write(L"other.bin", random_bytes(30, 24));
    const auto box = Convert(input);
    ASSERT_TRUE(box) << "no message box";

    GetParam().send(program, button, other);
    EXPECT_FALSE(WaitFor([&] { return !OpenDialogs(program.Id()).empty(); }, 700ms))
        << "a dialog opened over the box";
    Dismiss(*box);
    EXPECT_TRUE(NoDialogAppears(program.Id(), 1s)) << "something ran behind the box";
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"first.bin", "first.hex", "other.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputBehindTheResultBox, ::testing::ValuesIn(kStrayInputs),
                         [](const auto& info) { return case_name(info.param.name); });

// Ways to close the window; each ends the program with exit code 0.
class Closing : public MainWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(Closing, EndsTheProgramWithExitCodeZero) {
    const std::string how = GetParam();
    if (how == "close box")
        PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (how == "Alt+F4")
        PostMessageW(form, WM_SYSKEYDOWN, VK_F4, 0x20000001);
    else
        PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Ways, Closing, ::testing::Values("close box", "Alt+F4", "WM_CLOSE"),
                         [](const auto& info) { return case_name(info.param); });

TEST_F(MainWindow, MinimizesToTheTaskbarButtonAndComesBack) {
    HWND app = program.AppWindow();
    PostMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(form); }));
    PostMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(form); }));
}

TEST(StartUp, ShowCommandMaximizedOpensTheWindowMaximized) {
    Program program(KovaldeExe(), SW_SHOWMAXIMIZED);
    ASSERT_NE(program.Form(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return IsZoomed(program.Form()) != FALSE; }));
}

TEST(StartUp, ShowCommandMinimizedStartsMinimized) {
    Program program(KovaldeExe(), SW_SHOWMINNOACTIVE);
    ASSERT_NE(program.Form(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(program.AppWindow()) != FALSE; }));
    EXPECT_FALSE(IsWindowVisible(program.Form()));
}

// The taskbar shows the executable's name up to its first dot, with every letter after the
// first in lower case.
TEST(StartUp, TheTaskbarTitleComesFromTheExecutableName) {
    TempFolder folder;
    const struct {
        std::wstring exe;
        std::wstring title;
    } cases[] = {{L"KOVALDE.EXE", L"Kovalde"}, {L"mEU CONVERSOR.v2.exe", L"meu conversor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(stdfs::path(c.exe).string());
        const stdfs::path copy = folder.path() / c.exe;
        ASSERT_TRUE(CopyFileW(KovaldeExe().c_str(), copy.wstring().c_str(), FALSE));
        Program program(copy.wstring());
        ASSERT_NE(program.AppWindow(), nullptr);
        EXPECT_EQ(TextOf(program.AppWindow()), c.title);
        PostMessageW(program.Form(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
    }
}

}  // namespace
}  // namespace kovalde::testing
