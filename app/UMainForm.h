#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/file_batch.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "vcl/timer.h"
#include "vcl/worker.h"

// The program's one window: three banners, the button that converts a file, and the credits.
// Everything it shows comes from its layout, UMainForm.dfm. Files also come dropped on it or
// named on the command line; they are converted on a worker thread, so the window never stops
// answering.
class TMainForm : public vcl::TForm {
  public:
    TMainForm() : vcl::TForm("TMainForm") {}

    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label7 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TButton* ConvertBtn = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TLabel* Label6 = nullptr;
    vcl::TLabel* Label5 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TOpenDialog* HexOpenDlg = nullptr;

    // Runs when ConvertBtn is clicked, or pressed with Enter or Space.
    void ConvertBtnClick(vcl::TObject* Sender);

    // Converts `files` one after the other, each as if chosen in the dialog, and shows one box
    // for them all once the last is done. Ignored while a run is going on.
    void ConvertFiles(std::vector<std::filesystem::path> files);

  protected:
    void Publish(vcl::TPublished& published) override;
    void DoCreate() override;
    // A close during a run stops the run first; the window closes when it has stopped.
    bool CloseQuery() override;
    // Runs when logoff or shutdown is asked for: during a run the system is asked to wait.
    bool QueryEndSession() override;
    // Runs when the session ends all the same: a run stops as a close stops it, here and now.
    void EndSession() override;

  private:
    // Runs on the window's thread when the worker has finished a batch.
    void ConversionDone();
    // Runs every tick of the progress timer while a batch is going on.
    void ProgressTimerTick();

    std::unique_ptr<FileBatch> batch_;  // while a run is going on
    vcl::TWorker worker_;               // ends its thread before the batch goes
    vcl::TTimer progress_timer_;
    std::chrono::steady_clock::time_point started_;
    bool closing_ = false;
};

extern TMainForm* MainForm;
