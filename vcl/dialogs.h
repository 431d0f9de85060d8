#pragma once

// Holds: TOpenDialog.

#include <string>
#include <vector>

#include "vcl/classes.h"
#include "vcl/win32.h"

namespace vcl {

// The system's explorer-style open-file dialog, owned by the application's window, placed on the
// main window's monitor, centred across it, its top at one third of the free space.
class TOpenDialog : public TComponent {
  public:
    const char* ClassName() const override { return "TOpenDialog"; }
    void ReadProperty(const LayoutProperty& property, const TPublished& published) override;

    // Shows the dialog modally. True when the user chose a file, which FileName then holds and
    // offers again next time; false when the user cancelled. A failing dialog raises Exception.
    bool Execute();

    // The chosen file's full path; with ofAllowMultiSelect, the first of them.
    const std::wstring& FileName() const { return file_name_; }
    // Every chosen file's full path, in the dialog's order.
    const std::vector<std::wstring>& Files() const { return files_; }

  private:
    std::wstring filter_;  // "description|pattern|description|pattern..."
    int filter_index_ = 1;
    DWORD flags_ = 0;
    std::wstring file_name_;
    std::vector<std::wstring> files_;
    std::wstring title_;
    std::wstring initial_dir_;
    std::wstring default_ext_;
};

}  // namespace vcl
