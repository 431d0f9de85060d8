#include "app/UMainForm.h"

#include <utility>

#include "app/outcome_report.h"

TMainForm* MainForm = nullptr;

namespace {

// A run shorter than this leaves the taskbar button alone.
constexpr auto kMoment = std::chrono::milliseconds(500);
constexpr unsigned kProgressTickMs = 250;
// What the system shows the user who logs off or shuts down during a run.
constexpr wchar_t kEndSessionReason[] = L"CONVERSAO PARA .HEX EM ANDAMENTO";

}  // namespace

void TMainForm::Publish(vcl::TPublished& published) {
    published.Field("Label1", Label1);
    published.Field("Label7", Label7);
    published.Field("Label2", Label2);
    published.Field("ConvertBtn", ConvertBtn);
    published.Field("Label4", Label4);
    published.Field("Label6", Label6);
    published.Field("Label5", Label5);
    published.Field("Label3", Label3);
    published.Field("HexOpenDlg", HexOpenDlg);
    published.Handler("ConvertBtnClick", [this](vcl::TObject* sender) { ConvertBtnClick(sender); });
}

void TMainForm::DoCreate() {
    OnDropFiles = [this](std::vector<std::wstring> files) {
        ConvertFiles(std::vector<std::filesystem::path>(files.begin(), files.end()));
    };
    SetAcceptFiles(true);
    progress_timer_.SetInterval(kProgressTickMs);
    progress_timer_.OnTimer = [this] { ProgressTimerTick(); };
}

void TMainForm::ConvertBtnClick(vcl::TObject*) {
    if (worker_.Busy() || !HexOpenDlg->Execute())
        return;
    ConvertFiles(
        std::vector<std::filesystem::path>(HexOpenDlg->Files().begin(), HexOpenDlg->Files().end()));
}

void TMainForm::ConvertFiles(std::vector<std::filesystem::path> files) {
    if (files.empty() || worker_.Busy() || closing_)
        return;
    batch_ = std::make_unique<FileBatch>(std::move(files));
    FileBatch* batch = batch_.get();
    worker_.Start([this, batch] { batch->Run([this] { return worker_.Terminated(); }); },
                  [this] { ConversionDone(); });
    ConvertBtn->SetEnabled(false);
    SetAcceptFiles(false);
    // Should the system keep no reason (Wine has none), the answer to WM_QUERYENDSESSION still
    // holds the session up; the reason only tells the user why.
    ShutdownBlockReasonCreate(Handle(), kEndSessionReason);
    SetCursor(vcl::crAppStart);
    started_ = std::chrono::steady_clock::now();
    progress_timer_.SetEnabled(true);
}

void TMainForm::ProgressTimerTick() {
    if (batch_ == nullptr || std::chrono::steady_clock::now() - started_ < kMoment)
        return;
    vcl::Application->TaskbarButton().SetProgress(batch_->BytesDone(), batch_->BytesTotal());
}

void TMainForm::ConversionDone() {
    progress_timer_.SetEnabled(false);
    vcl::Application->TaskbarButton().ClearProgress();
    SetCursor(vcl::crDefault);
    ShutdownBlockReasonDestroy(Handle());
    ConvertBtn->SetEnabled(true);
    SetAcceptFiles(true);
    const std::unique_ptr<FileBatch> batch = std::move(batch_);
    if (closing_) {
        Close();
        return;
    }
    if (batch->Entries().empty())
        return;  // the work failed, and that is shown next
    const OutcomeReport report = report_outcomes(batch->Entries());
    const UINT icon = report.failed ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(Handle(), report.text.c_str(), Caption().c_str(), MB_OK | icon);
}

bool TMainForm::CloseQuery() {
    if (!worker_.Busy())
        return true;
    closing_ = true;
    worker_.Terminate();
    return false;
}

bool TMainForm::QueryEndSession() {
    return !worker_.Busy();
}

void TMainForm::EndSession() {
    if (!worker_.Busy())
        return;
    // The end of the run is taken here, as the program may be ended as soon as this returns;
    // the window then closes as after a close.
    closing_ = true;
    worker_.Terminate();
    worker_.WaitFor();
}
