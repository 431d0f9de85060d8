#include "vcl/worker.h"

#include <process.h>

#include <utility>

#include "vcl/exception.h"
#include "vcl/text.h"

namespace vcl {
namespace {

constexpr wchar_t kWindowClass[] = L"TWorker";
// Posted by the worker's thread when the work has returned.
constexpr UINT kWorkDone = WM_APP + 1;
// After Terminate, cancels again at this pace whatever the worker's thread waits in: work that
// reads block after block may be between two reads at any one moment.
constexpr UINT_PTR kCancelTimer = 1;
constexpr UINT kCancelEveryMs = 50;

}  // namespace

TWorker::TWorker() {
    CreateWnd(kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
    if (Handle() == nullptr)
        throw Exception("cannot create the worker's window: " + SystemErrorText(GetLastError()));
}

TWorker::~TWorker() {
    if (Busy()) {
        Terminate();
        WaitForThread();
    }
    DestroyWnd();
}

void TWorker::Start(Work work, Done done) {
    if (Busy())
        throw Exception("a run is still going");
    work_ = std::move(work);
    done_ = std::move(done);
    failure_ = nullptr;
    terminated_ = false;
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (thread == 0)
        throw Exception("cannot start a thread: " + SystemErrorText(GetLastError()));
    thread_.reset(reinterpret_cast<HANDLE>(thread));
}

void TWorker::Terminate() {
    terminated_ = true;
    if (!Busy())
        return;
    CancelSynchronousIo(thread_.get());
    SetTimer(Handle(), kCancelTimer, kCancelEveryMs, nullptr);
}

unsigned __stdcall TWorker::ThreadMain(void* data) {
    auto& worker = *static_cast<TWorker*>(data);
    try {
        worker.work_();
    } catch (...) {
        worker.failure_ = std::current_exception();
    }
    PostMessageW(worker.Handle(), kWorkDone, 0, 0);
    return 0;
}

void TWorker::WaitFor() {
    if (!Busy())
        return;
    while (WaitForSingleObject(thread_.get(), kCancelEveryMs) == WAIT_TIMEOUT) {
        if (Terminated())
            CancelSynchronousIo(thread_.get());
    }
    // The thread posted its end before it ended; that message would end the next run.
    MSG end{};
    PeekMessageW(&end, Handle(), kWorkDone, kWorkDone, PM_REMOVE);
    Finish();
}

void TWorker::WaitForThread() {
    KillTimer(Handle(), kCancelTimer);
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    work_ = nullptr;
}

LRESULT TWorker::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == kCancelTimer) {
        if (Busy())
            CancelSynchronousIo(thread_.get());
        else
            KillTimer(Handle(), kCancelTimer);
        return 0;
    }
    if (message != kWorkDone || !Busy())
        return TWindow::HandleMessage(message, wparam, lparam);
    Finish();
    return 0;
}

void TWorker::Finish() {
    // The thread has posted its last word and is on its way out.
    WaitForThread();
    const Done done = std::move(done_);
    done_ = nullptr;
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    if (done)
        done();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace vcl
