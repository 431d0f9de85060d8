/*
 * Drives a window's taskbar progress through the shell's COM interface. Created stores the window
 * and fetches the interface into list_; SetProgress and ClearProgress test list_ first, so a null
 * pointer stands for no button to draw on.
 */
#include "vcl/taskbar.h"

#include <shobjidl.h>

namespace vcl {

void TTaskbarButton::Releaser::operator()(ITaskbarList3* list) const {
    list->Release();
}

TTaskbarButton::TTaskbarButton() = default;
TTaskbarButton::~TTaskbarButton() = default;

UINT TTaskbarButton::CreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TTaskbarButton::Created(HWND window) {
    window_ = window;
    // Released before the new request, so a failure below leaves list_ null rather than holding an
    // interface from an earlier call.
    list_.reset();
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list)))) {
        return;
    }
    list_.reset(list);
    if (FAILED(list_->HrInit()))
        list_.reset();
}

void TTaskbarButton::SetProgress(std::uint64_t done, std::uint64_t total) {
    if (!list_)
        return;
    if (total == 0) {
        list_->SetProgressState(window_, TBPF_INDETERMINATE);
        return;
    }
    list_->SetProgressState(window_, TBPF_NORMAL);
    // The value is capped at total: 120 of 100 is passed as 100 of 100.
    list_->SetProgressValue(window_, done < total ? done : total, total);
}

void TTaskbarButton::ClearProgress() {
    if (list_)
        list_->SetProgressState(window_, TBPF_NOPROGRESS);
}

}  // namespace vcl
