#include "app/UMainForm.h"

#include <filesystem>
#include <string>

#include "core/conversion.h"
#include "vcl/text.h"

TMainForm* MainForm = nullptr;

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

void TMainForm::ConvertBtnClick(vcl::TObject*) {
    if (!HexOpenDlg->Execute())
        return;
    const kovalde::Outcome outcome =
        kovalde::convert_file(std::filesystem::path(HexOpenDlg->FileName()));

    std::wstring text = vcl::Widen(outcome.text());
    if (!outcome.reason.empty())
        text += L"\n\n" + vcl::Widen(outcome.reason);
    const UINT icon = outcome.ok() ? MB_ICONINFORMATION : MB_ICONERROR;
    MessageBoxW(Handle(), text.c_str(), Caption().c_str(), MB_OK | icon);
}
