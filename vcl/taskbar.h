#pragma once

// Holds: TTaskbarButton.

#include <cstdint>
#include <memory>

#include "vcl/win32.h"

struct ITaskbarList3;

namespace vcl {

// The progress that a window's taskbar button shows. The shell's interface for it can only be
// had once the button exists, which the shell announces with the registered message
// "TaskbarButtonCreated"; until then, and where the shell has none, every call does nothing.
class TTaskbarButton {
  public:
    TTaskbarButton();
    ~TTaskbarButton();
    TTaskbarButton(const TTaskbarButton&) = delete;
    TTaskbarButton& operator=(const TTaskbarButton&) = delete;

    // The message that announces the button; handled by the window that carries it.
    static UINT CreatedMessage();
    // Takes the shell's interface for `window`'s button (again, after the shell restarted).
    void Created(HWND window);

    // A share of the work done; with `total` 0, work of unknown length.
    void SetProgress(std::uint64_t done, std::uint64_t total);
    // The button as it is without any work.
    void ClearProgress();

  private:
    struct Releaser {
        void operator()(ITaskbarList3* list) const;
    };

    HWND window_ = nullptr;
    std::unique_ptr<ITaskbarList3, Releaser> list_;
};

}  // namespace vcl
