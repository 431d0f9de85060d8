#include <filesystem>
#include <vector>

#include "app/UMainForm.h"
#include "vcl/system.h"

// The start-up sequence. Whatever happens, the program ends with exit code 0; a failure to start
// is shown to the user first. Errors other than Exception (out of memory) are shown the same way
// rather than ending the program with another code. Files named on the command line (as the
// shell names them for "Open with", "Send to" and a drop on the program's icon) are converted
// as soon as the window is up, as if dropped on it.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        vcl::Application->Initialize();
        vcl::Application->CreateForm(MainForm);
        std::vector<std::filesystem::path> files;
        for (int i = 1; i <= vcl::ParamCount(); ++i)
            files.emplace_back(vcl::ParamStr(i));
        MainForm->ConvertFiles(std::move(files));
        vcl::Application->Run();
    } catch (const std::exception& exception) {
        vcl::Application->ShowException(exception);
    }
    return 0;
}
