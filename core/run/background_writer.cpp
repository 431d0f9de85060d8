#include "core/run/background_writer.h"

#include <utility>

namespace kovalde {

BackgroundWriter::BackgroundWriter(fs::File& file) : file_(file) {
    thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
    stop();
}

void BackgroundWriter::write(std::vector<char>& block, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || count_ < kBlocksInFlight; });
    if (failure_)
        std::rethrow_exception(failure_);
    Block& free = queue_[(first_ + count_) % kBlocksInFlight];
    free.text.swap(block);
    free.size = size;
    ++count_;
    lock.unlock();
    changed_.notify_all();
}

void BackgroundWriter::end_with_sync() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
}

void BackgroundWriter::wait() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || (count_ == 0 && (!ending_ || synced_)); });
    }
    stop();
    if (failure_)
        std::rethrow_exception(failure_);
}

void BackgroundWriter::run() noexcept {
    fs::leave_termination_signals_to_other_threads();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || count_ > 0 || (ending_ && !synced_); });
        if (stopping_)
            return;
        // The block at the front stays queued while it is written: its buffer is not handed
        // back until then.
        const bool writing = count_ > 0;
        try {
            lock.unlock();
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
        if (failure_) {
            lock.unlock();
            changed_.notify_all();
            return;
        }
        if (writing) {
            first_ = (first_ + 1) % kBlocksInFlight;
            --count_;
        } else {
            synced_ = true;
        }
        changed_.notify_all();
    }
}

void BackgroundWriter::stop() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace kovalde
