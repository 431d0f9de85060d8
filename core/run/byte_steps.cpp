/*
 * Puts the swap and split steps between an output plan or writer and the data it receives, by
 * wrapping either one. Data goes through the swap in data(), then through keep(), which applies
 * the split and calls the wrapped writer. A word cut off at the end of a call waits in word_ for
 * the next call, so an incomplete word shows only when its run ends, and finish() must be called
 * for the last run to be checked. The free functions check the options and carry the same address
 * division over to the survey.
 */
#include "core/run/byte_steps.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/formats/hex_number.h"
#include "core/run/conversion_failure.h"

namespace kovalde {
namespace {

[[noreturn]] void refuse(std::string reason) {
    throw Failure{OutcomeKind::ImageRefused, std::move(reason)};
}

// Reverses the bytes of each word of the data given to it, then keeps the split's bytes, and
// gives what is left to the writer it wraps. Words may straddle two calls when the second goes
// on from where the first ended.
class ByteStepWriter : public OutputWriter {
  public:
    ByteStepWriter(OutputWriter& next, const ImageSteps& steps)
        : next_(&next), swap_(steps.swap_bytes), split_(steps.split) {}
    ByteStepWriter(std::unique_ptr<OutputWriter> next, const ImageSteps& steps)
        : ByteStepWriter(*next, steps) {
        // The delegated constructor already points next_ at the writer; moving the unique_ptr
        // changes its owner, not its place, so next_ stays valid.
        owned_ = std::move(next);
    }

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        if (swap_ == 0) {
            keep(origin, address, bytes, size);
            return;
        }
        // A gap or a step back ends the run, and the run before it must then have held whole
        // words.
        if (!in_run_ || address != run_end_) {
            end_run();
            if (address % swap_ != 0)
                misaligned_ = true;
            run_begin_ = address;
            in_run_ = true;
        }
        // Kept in 64 bits: data that ends at the top of the address space gives 0x100000000 here,
        // not 0.
        run_end_ = std::uint64_t{address} + size;
        if (misaligned_)
            return;  // refused where the run ends, which names it
        std::uint64_t at = address;
        // A word begun by the call before.
        if (!word_.empty()) {
            // With words of 4 bytes, 6 bytes at 0x100 leave 2 in word_; a call with 2 more at
            // 0x106 takes both, moves `at` to 0x108 and gives the reversed word out at 0x104,
            // where it began.
            const std::size_t taken = std::min(swap_ - word_.size(), size);
            word_.insert(word_.end(), bytes, bytes + taken);
            bytes += taken;
            size -= taken;
            at += taken;
            if (word_.size() == swap_) {
                std::reverse(word_.begin(), word_.end());
                keep(word_origin_, static_cast<std::uint32_t>(at - swap_), word_.data(), swap_);
                word_.clear();
            }
        }
        const std::size_t whole = size / swap_ * swap_;
        if (whole > 0) {
            swapped_.assign(bytes, bytes + whole);
            for (std::size_t word = 0; word < whole; word += swap_)
                std::reverse(swapped_.begin() + static_cast<std::ptrdiff_t>(word),
                             swapped_.begin() + static_cast<std::ptrdiff_t>(word + swap_));
            keep(origin, static_cast<std::uint32_t>(at), swapped_.data(), whole);
        }
        // word_ is empty whenever bytes are left here: either the word begun before was completed
        // above, or it took all the bytes of this call and size is 0.
        if (whole < size) {
            word_.assign(bytes + whole, bytes + size);
            // The completed word is later passed on with the origin of the call that began it, not
            // of the one that ended it.
            word_origin_ = origin;
        }
    }

    void start_address(std::uint64_t origin, const StartAddress& start) override {
        next_->start_address(origin, start);
    }
    void header(std::uint64_t origin, const std::uint8_t* bytes, std::size_t size) override {
        next_->header(origin, bytes, size);
    }

    void finish() override {
        end_run();
        next_->finish();
    }

  private:
    // A run of neighbouring bytes ends: it must have held whole words.
    void end_run() {
        if (in_run_ && (misaligned_ || !word_.empty()))
            refuse(partial_words_reason(run_begin_, run_end_ - 1, swap_));
        in_run_ = false;
    }

    void keep(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) {
        if (!split_) {
            next_->data(origin, address, bytes, size);
            return;
        }
        const unsigned every = split_->every;
        // Offset of the first byte whose address leaves `keep` when divided by `every`. For keep 1
        // of every 4 at address 6 it is (1 + 4 - 2) % 4 = 3, which is address 9.
        std::size_t i = (split_->keep + every - address % every) % every;
        if (i >= size)
            return;
        kept_.clear();
        // Kept bytes lie `every` apart, so their divided addresses follow one another and one call
        // can pass them all: 9, 13 and 17 become 2, 3 and 4.
        const auto first = static_cast<std::uint32_t>((address + std::uint64_t{i}) / every);
        for (; i < size; i += every)
            kept_.push_back(bytes[i]);
        next_->data(origin, first, kept_.data(), kept_.size());
    }

    std::unique_ptr<OutputWriter> owned_;  // next_, when this writer holds it
    OutputWriter* next_;
    unsigned swap_;
    std::optional<SplitStep> split_;
    bool in_run_ = false;
    bool misaligned_ = false;
    std::uint64_t run_begin_ = 0;
    std::uint64_t run_end_ = 0;
    std::vector<std::uint8_t> word_;  // the start of a word that the next call goes on with
    std::uint64_t word_origin_ = 0;
    std::vector<std::uint8_t> swapped_;
    std::vector<std::uint8_t> kept_;
};

class ByteStepPlan : public OutputPlan {
  public:
    ByteStepPlan(std::unique_ptr<OutputPlan> plan, const ImageSteps& steps)
        : plan_(std::move(plan)), steps_(steps) {}

    std::unique_ptr<OutputWriter> open(fs::File& output) override {
        return std::make_unique<ByteStepWriter>(plan_->open(output), steps_);
    }
    std::unique_ptr<OutputWriter> open_text(BlockOutput& blocks) override {
        std::unique_ptr<OutputWriter> writer = plan_->open_text(blocks);
        if (!writer)
            return nullptr;
        return std::make_unique<ByteStepWriter>(std::move(writer), steps_);
    }

  private:
    std::unique_ptr<OutputPlan> plan_;
    // A reference, so the steps must outlive the plan; the writers copy what they need from it.
    const ImageSteps& steps_;
};

}  // namespace

bool has_byte_steps(const ImageSteps& steps) {
    return steps.swap_bytes != 0 || steps.split;
}

// The writer and the survey divide by `every` without looking, so a zero must be refused here
// first.
void check_byte_steps(const ImageSteps& steps) {
    if (steps.swap_bytes != 0 && steps.swap_bytes != 2 && steps.swap_bytes != 4 &&
        steps.swap_bytes != 8)
        refuse("words of " + std::to_string(steps.swap_bytes) + " bytes cannot be swapped");
    if (steps.split && (steps.split->every < 2 || steps.split->keep >= steps.split->every))
        refuse("byte " + std::to_string(steps.split->keep) + " of every " +
               std::to_string(steps.split->every) + " cannot be kept");
}

std::string partial_words_reason(std::uint64_t first, std::uint64_t last, unsigned width) {
    return "the data from 0x" + hex_number(first, 8) + " to 0x" + hex_number(last, 8) +
           " does not hold whole words of " + std::to_string(width) + " bytes (--swap-bytes)";
}

DataSurvey survey_after_byte_steps(DataSurvey survey, const ImageSteps& steps) {
    // An empty extent has no last byte for the division below to start from.
    if (!steps.split || survey.extent.empty())
        return survey;
    const unsigned every = steps.split->every;
    survey.extent.begin /= every;
    // The end is exclusive, so the last address is divided and one added: 5 to 10 with every 4
    // becomes 1 to 3. This is an outer bound, since the byte kept may be missing from the first or
    // last group.
    survey.extent.end = (survey.extent.end - 1) / every + 1;
    survey.given /= every;
    return survey;
}

bool streams_byte_steps(const ImageSteps& steps, const OutputNeeds& needs) {
    return !steps.split || !needs.extent;
}

std::unique_ptr<OutputPlan> with_byte_steps(std::unique_ptr<OutputPlan> plan,
                                            const ImageSteps& steps) {
    if (!has_byte_steps(steps))
        return plan;
    return std::make_unique<ByteStepPlan>(std::move(plan), steps);
}

std::unique_ptr<OutputWriter> byte_steps_into(OutputWriter& writer, const ImageSteps& steps) {
    return std::make_unique<ByteStepWriter>(writer, steps);
}

}  // namespace kovalde
