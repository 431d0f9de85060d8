#pragma once

// Holds: TWorker.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "vcl/exception.h"
#include "vcl/win32.h"
#include "vcl/window.h"

namespace vcl {

// Runs one piece of work at a time on a thread of its own, so that the thread that owns the
// windows keeps answering messages. The end of the work comes back to the thread that made the
// object as a message to a message-only window of its own, and `done` runs there.
class TWorker : public TWindow {
  public:
    // Runs on the worker's thread; it looks at Terminated() now and then.
    using Work = std::function<void()>;
    // Runs on the thread that made the object, once the work has returned.
    using Done = std::function<void()>;

    TWorker();
    // Stops a run that is still going (Terminate) and waits for its thread to end.
    ~TWorker() override;

    // Starts `work`. `done` follows in every case; when the work threw, its exception is raised
    // on this thread after `done` has run, into the application's handling. Raises Exception
    // when a run is still going or no thread can be made.
    void Start(Work work, Done done);
    bool Busy() const { return thread_ != nullptr; }

    // Asks the work to stop: Terminated() holds from now on, and a read or write that the
    // worker's thread waits in, now or later in this run, is cancelled (it fails with
    // ERROR_OPERATION_ABORTED) where the system can cancel it.
    void Terminate();
    // Safe from any thread.
    bool Terminated() const { return terminated_.load(); }

    // Waits here until the work has returned, for when the thread that made the object cannot
    // wait for its message (the program is about to be ended). After Terminate, whatever the
    // worker's thread waits in is cancelled meanwhile as Terminate does it. `done` then runs
    // before WaitFor returns, as does the work's exception, and not again later.
    void WaitFor();

  private:
    struct HandleCloser {
        void operator()(HANDLE handle) const { CloseHandle(handle); }
    };
    using ThreadHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

    static unsigned __stdcall ThreadMain(void* worker);
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void WaitForThread();
    // Once the thread has posted its end: runs `done`, then raises the work's exception.
    void Finish();

    ThreadHandle thread_;
    Work work_;
    Done done_;
    std::exception_ptr failure_;  // written by the worker's thread before it posts its end
    std::atomic<bool> terminated_{false};
};

}  // namespace vcl
