#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/os/file_system.h"
#include "core/run/block_output.h"

namespace kovalde {

// Writes blocks of text into a file on a thread of its own, so that the thread that makes the
// text goes on with the next block meanwhile, and then flushes the file to stable storage. A few
// blocks wait at most: a writer that runs ahead waits for room, so memory stays flat. The thread
// allocates nothing (but the text of a failure) and takes none of the signals that end the
// program (see fs::leave_termination_signals_to_other_threads), so a run's out-of-memory failures
// and its temporary file stay with the thread that made the run.
class BackgroundWriter : public BlockOutput {
  public:
    // Blocks that may wait to be written, the one being written among them.
    static constexpr std::size_t kBlocksInFlight = 4;
    // Each thread waits for the other, and wakes it, once per block at most: blocks larger than
    // those of one thread make that rare. Four of them take 2 MiB.
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // While the thread that makes the text waits for the writes, it calls `while_waiting` (when
    // set) at this pace: a caller that stops a run from its progress callback can leave it then,
    // even while a write stalls.
    static constexpr std::chrono::milliseconds kWaitingPace{50};

    // Starts the thread; throws std::system_error when the system gives none.
    explicit BackgroundWriter(fs::File& file, std::function<void()> while_waiting = {});
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Drops the blocks not yet written, cancels a write that stalls where the system can (see
    // fs::cancel_blocking_io) and waits for the thread: nothing outlives the object.
    ~BackgroundWriter() override;

    // Queues the block and gives back a buffer written earlier. Waits while kBlocksInFlight
    // blocks wait; throws what made an earlier write fail.
    void write(std::vector<char>& block, std::size_t size) override;
    // No more blocks: the thread writes those that wait and then flushes the file
    // (fs::File::sync). Returns at once.
    void end_with_sync();
    std::size_t block_size() const override { return kBlockSize; }
    // Waits until every block queued is written, and the flush when end_with_sync() asked for
    // it, then ends the thread; throws what failed first. Call it once, last.
    void wait();

  private:
    struct Block {
        std::vector<char> text;
        std::size_t size = 0;
    };

    void run() noexcept;
    void stop() noexcept;
    // The writer thread waits for a block, or the end, until `ready` holds.
    template <typename Ready>
    void writer_waits_for(std::unique_lock<std::mutex>& lock, Ready ready);
    // The thread that makes the text waits for the writer until `ready` holds.
    template <typename Ready>
    void maker_waits_for(std::unique_lock<std::mutex>& lock, Ready ready);

    fs::File& file_;
    std::mutex mutex_;
    std::condition_variable writer_wakes_;
    std::condition_variable maker_wakes_;
    std::array<Block, kBlocksInFlight> queue_;  // a ring: `count_` blocks from `first_` on
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool ending_ = false;        // end_with_sync() was called
    bool synced_ = false;        // ... and the flush is done
    bool stopping_ = false;      // the thread is to end
    bool writer_waits_ = false;  // for a block, or the end
    bool maker_waits_ = false;   // for room, or for the writes to end
    bool ended_ = false;         // the thread has left its loop
    std::function<void()> while_waiting_;
    std::exception_ptr failure_;
    std::thread thread_;  // last: started once everything it uses is made
};

}  // namespace kovalde
