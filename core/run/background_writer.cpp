#include "core/run/background_writer.h"

#include <utility>

namespace kovalde {

BackgroundWriter::BackgroundWriter(fs::File& file) : file_(file) {
    thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
    stop();
}

// The other thread is woken only when it waits, which it says under the lock: most blocks pass
// without a system call.
template <typename Ready>
void BackgroundWriter::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wakes,
                                bool& waits, Ready ready) {
    while (!ready()) {
        waits = true;
        wakes.wait(lock);
        waits = false;
    }
}

void BackgroundWriter::write(std::vector<char>& block, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_for(lock, maker_wakes_, maker_waits_,
             [&] { return failure_ || count_ < kBlocksInFlight; });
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
        wait_for(lock, maker_wakes_, maker_waits_,
                 [&] { return failure_ || (count_ == 0 && (!ending_ || synced_)); });
    }
    stop();
    if (failure_)
        std::rethrow_exception(failure_);
}

void BackgroundWriter::run() noexcept {
    fs::leave_termination_signals_to_other_threads();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wait_for(lock, writer_wakes_, writer_waits_,
                 [&] { return stopping_ || count_ > 0 || (ending_ && !synced_); });
        if (stopping_)
            return;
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
            return;
    }
}

void BackgroundWriter::stop() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (writer_waits_)
            writer_wakes_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
}

}  // namespace kovalde
