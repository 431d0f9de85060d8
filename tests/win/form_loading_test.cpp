// Forms built from their stored layouts, in this process: what a good layout gives, and the
// Exception that each kind of wrong layout raises at start-up.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/win/window_driver.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace {

// A form class whose layout resource is named after `class_name`.
class TTestForm : public vcl::TForm {
  public:
    explicit TTestForm(const char* class_name) : vcl::TForm(class_name) {}

    vcl::TLabel* Label1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TOpenDialog* Dialog1 = nullptr;
    int clicks = 0;
    vcl::TObject* sender = nullptr;
    std::function<void()> on_click;

    void Button1Click(vcl::TObject* Sender) {
        ++clicks;
        sender = Sender;
        if (on_click)
            on_click();
    }

  protected:
    void Publish(vcl::TPublished& published) override {
        published.Field("Label1", Label1);
        published.Field("Button1", Button1);
        published.Field("Dialog1", Dialog1);
        published.Handler("Button1Click", [this](vcl::TObject* s) { Button1Click(s); });
    }
};

TEST(FormLoading, BuildsTheWindowAndBindsFieldsAndHandlers) {
    TTestForm form("TGoodForm");
    form.Load();
    ASSERT_NE(form.Handle(), nullptr);
    EXPECT_EQ(form.Caption(), L"Good \x3042");
    EXPECT_EQ(form.Name(), "Form");
    ASSERT_NE(form.Label1, nullptr);
    ASSERT_NE(form.Button1, nullptr);
    ASSERT_NE(form.Dialog1, nullptr);
    EXPECT_EQ(form.Label1->Caption(), L"Fixed size");
    EXPECT_EQ(GetParent(form.Label1->Handle()), form.Handle());

    // The stored size stays when AutoSize is off (no text height is stored, so no scaling).
    RECT label{};
    GetWindowRect(form.Label1->Handle(), &label);
    EXPECT_EQ(label.right - label.left, 999);
    EXPECT_EQ(label.bottom - label.top, 999);

    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(IsWindowVisible(form.Handle())) << "a loaded form waits to be shown";

    // A click on the button, as the system reports it, reaches the handler with the button.
    SendMessageW(form.Handle(), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(form.Button1->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(form.Button1->Handle()));
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(form.sender, form.Button1);
}

struct BadLayout {
    const char* class_name;
    const char* message;
};

void PrintTo(const BadLayout& bad, std::ostream* os) {
    *os << bad.class_name;
}

class WrongLayouts : public testing::TestWithParam<BadLayout> {};

TEST_P(WrongLayouts, RaiseExceptionAtLoading) {
    TTestForm form(GetParam().class_name);
    try {
        form.Load();
        FAIL() << "loaded";
    } catch (const vcl::Exception& error) {
        EXPECT_NE(error.Message().find(GetParam().message), std::string::npos) << error.Message();
    }
    EXPECT_EQ(form.Handle(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WrongLayouts,
    testing::Values(BadLayout{"TUnknownClass", "line 27: unknown class TSaveDialog"},
                    BadLayout{"TUnknownProperty", "line 24: TButton has no property Flat"},
                    BadLayout{"TUnknownHandler", "the form has no handler Button1DblClick"},
                    BadLayout{"TMissingComponent", "the layout has no component Dialog1"},
                    BadLayout{"TWrongClass", "the component Label1 has the wrong class"},
                    BadLayout{"TBadValue", "BorderStyle: unknown value bsToolWindow"},
                    BadLayout{"TNoSuchForm", "the program has no layout for TNoSuchForm"}),
    [](const auto& info) { return std::string(info.param.class_name); });

// What the user sees of an exception that escapes a handler: its message in the application's
// error box, or nothing for EAbort; either way the window procedure returns normally.
struct Escape {
    const char* name;
    std::function<void()> raise;
    std::wstring box_text;  // empty: no box
};

void PrintTo(const Escape& escape, std::ostream* os) {
    *os << escape.name;
}

class EscapingExceptions : public testing::TestWithParam<Escape> {};

TEST_P(EscapingExceptions, AreHandledAtTheWindowProcedure) {
    static const bool initialized = (vcl::Application->Initialize(), true);
    ASSERT_TRUE(initialized);
    TTestForm form("TGoodForm");
    form.Load();
    form.on_click = GetParam().raise;

    // Reads and dismisses the box from another thread while this one waits in it. The click has
    // been handled once SendMessageW returns: a box shown by then has been seen, so the watcher
    // stops looking at that point instead of after a guessed time.
    std::atomic<bool> handled{false};
    std::atomic<bool> done{false};
    kovalde::testing::MessageBoxSeen seen;
    std::thread watcher([&] {
        while (!handled) {
            if (auto box = kovalde::testing::WaitForMessageBox(GetCurrentProcessId(),
                                                               std::chrono::milliseconds(25))) {
                seen = *box;
                kovalde::testing::PressOk(*box);
                break;
            }
        }
        done = true;
    });
    SendMessageW(form.Handle(), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(form.Button1->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(form.Button1->Handle()));
    handled = true;
    // Keeps this thread's messages flowing until the watcher has finished.
    while (!done) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(10);
    }
    watcher.join();

    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(seen.text, GetParam().box_text);
    if (!GetParam().box_text.empty()) {
        EXPECT_EQ(seen.title, vcl::Application->Title());
        EXPECT_EQ(seen.owner, vcl::Application->Handle());
        EXPECT_EQ(seen.icon, kovalde::testing::BoxIcon::Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EscapingExceptions,
    testing::Values(Escape{"Exception", [] { throw vcl::Exception("Ficou \xC3\xA1gua"); },
                           L"Ficou \x00E1gua"},
                    Escape{"EAbort", [] { throw vcl::EAbort(); }, L""},
                    Escape{"std_exception", [] { throw std::runtime_error("other"); }, L"other"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
