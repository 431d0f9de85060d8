#pragma once

// Holds: TTimer.

#include <functional>

#include "vcl/window.h"

namespace vcl {

// Runs OnTimer on the thread that made the object, every Interval milliseconds while it is
// enabled, through WM_TIMER of a message-only window of its own.
class TTimer : public TWindow {
  public:
    TTimer();
    ~TTimer() override;

    void SetInterval(unsigned milliseconds);
    // Starting restarts the count of the interval.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    std::function<void()> OnTimer;

  private:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

    unsigned interval_ = 1000;
    bool enabled_ = false;
};

}  // namespace vcl
