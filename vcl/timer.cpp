/*
 * Turns WM_TIMER messages of a message-only window into OnTimer calls, so the owning thread must
 * run a message loop for them to arrive.
 */
#include "vcl/timer.h"

#include "vcl/exception.h"
#include "vcl/text.h"

namespace vcl {
namespace {

constexpr wchar_t kWindowClass[] = L"TTimer";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer() {
    CreateWnd(kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
    if (Handle() == nullptr)
        throw Exception("cannot create the timer's window: " + SystemErrorText(GetLastError()));
}

TTimer::~TTimer() {
    DestroyWnd();
}

void TTimer::SetInterval(unsigned milliseconds) {
    interval_ = milliseconds;
    // Setting a timer with the same window and id replaces the running one, so the new interval
    // counts from now.
    if (enabled_)
        SetEnabled(true);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        SetTimer(Handle(), kTimerId, interval_, nullptr);
    else
        KillTimer(Handle(), kTimerId);
}

LRESULT TTimer::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == kTimerId) {
        // KillTimer does not remove a WM_TIMER already queued; checking enabled_ keeps such a late
        // one from calling OnTimer.
        if (enabled_ && OnTimer)
            OnTimer();
        return 0;
    }
    return TWindow::HandleMessage(message, wparam, lparam);
}

}  // namespace vcl
