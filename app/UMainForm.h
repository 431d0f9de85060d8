#pragma once

#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// The program's one window: three banners, the button that converts a file, and the credits.
// Everything it shows comes from its layout, UMainForm.dfm.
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

  protected:
    void Publish(vcl::TPublished& published) override;
};

extern TMainForm* MainForm;
