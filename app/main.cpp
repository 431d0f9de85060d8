#include "app/UMainForm.h"

// The start-up sequence. Whatever happens, the program ends with exit code 0; a failure to start
// is shown to the user first. Errors other than Exception (out of memory) are shown the same way
// rather than ending the program with another code.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        vcl::Application->Initialize();
        vcl::Application->CreateForm(MainForm);
        vcl::Application->Run();
    } catch (const std::exception& exception) {
        vcl::Application->ShowException(exception);
    }
    return 0;
}
