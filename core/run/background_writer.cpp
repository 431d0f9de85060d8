#include "core/run/background_writer.h"

#include <utility>

namespace kovalde {

BackgroundWriter::BackgroundWriter(fs::File& file, std::function<void()> while_waiting)
    : file_(file), while_waiting_(std::move(while_waiting)) {
    thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
    stop();
}

// Each thread wakes the other only when it waits, which it says under the lock: most blocks pass
// without a system call.
template <typename Ready>
void BackgroundWriter::writer_waits_for(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
        writer_waits_ = true;
        writer_wakes_.wait(lock);
        writer_waits_ = false;
    }
}

template <typename Ready>
void BackgroundWriter::maker_waits_for(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
        maker_waits_ = true;
        const bool woken = maker_wakes_.wait_for(lock, kWaitingPace) == std::cv_status::no_timeout;
        maker_waits_ = false;
        if (!woken && while_waiting_ && !ready()) {
            lock.unlock();
            while_waiting_();
            lock.lock();
        }
    }
}

void BackgroundWriter::write(std::vector<char>& block, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    maker_waits_for(lock, [&] { return failure_ || count_ < kBlocksInFlight; });
    if (failure_)
        std::rethrow_exception(failure_);
    Block& free = queue_[(first_ + count_) % kBlocksInFlight];
    free.text.swap(block);
    free.size = size;
    ++count_;
    if (writer_waits_)
        writer_wakes_.notify_one();
}

void BackgroundWriter::end_with_sync() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    if (writer_waits_)
        writer_wakes_.notify_one();
}

void BackgroundWriter::wait() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        maker_waits_for(lock, [&] { return failure_ || (count_ == 0 && (!ending_ || synced_)); });
    }
    stop();
    if (failure_)
        std::rethrow_exception(failure_);
}

void BackgroundWriter::run() noexcept {
    fs::leave_termination_signals_to_other_threads();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        writer_waits_for(lock, [&] { return stopping_ || count_ > 0 || (ending_ && !synced_); });
        if (stopping_)
            break;
        // The block at the front stays queued while it is written: its buffer is not handed
        // back until then.
        const bool writing = count_ > 0;
        lock.unlock();
        try {
            if (writing) {
                const Block& block = queue_[first_];
                file_.write(block.text.data(), block.size);
            } else {
                file_.sync();
            }
            lock.lock();
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
        }
        if (!failure_) {
            if (writing) {
                first_ = (first_ + 1) % kBlocksInFlight;
                --count_;
            } else {
                synced_ = true;
            }
        }
        // A maker that waits for room is woken once half the blocks are written, not for each.
        if (maker_waits_ && (failure_ || count_ <= kBlocksInFlight / 2 || synced_))
            maker_wakes_.notify_one();
        if (failure_)
            break;
    }
    ended_ = true;
    maker_wakes_.notify_one();
}

void BackgroundWriter::stop() noexcept {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        if (writer_waits_)
            writer_wakes_.notify_one();
        // A write that stalls (a network drive) is cancelled, again at each look, in case the
        // thread was just starting it.
        while (!ended_ && thread_.joinable()) {
            fs::cancel_blocking_io(thread_);
            maker_wakes_.wait_for(lock, kWaitingPace);
        }
    }
    if (thread_.joinable())
        thread_.join();
}

}  // namespace kovalde
