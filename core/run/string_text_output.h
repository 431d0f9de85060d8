#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/run/block_output.h"
#include "core/run/pipeline.h"

// The output side of a text writer that appends its text to a string, as the S-record, Verilog,
// TI-TXT and C array writers do: `Writer` is made from one options value and has
// write(address, bytes, size, text) and finish(text). DirectText puts any text writer's blocks
// straight into a file.

namespace kovalde {

// Hands the writer's text to a BlockOutput in whole blocks.
template <typename Writer>
class StringTextOutput : public OutputWriter {
  public:
    template <typename... Options>
    explicit StringTextOutput(BlockOutput& output, const Options&... options)
        : output_(output), writer_(options...) {}

    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        writer_.write(address, bytes, size, text_);
        if (text_.size() >= output_.block_size())
            flush();
    }

    void finish() override {
        writer_.finish(text_);
        flush();
    }

  private:
    void flush() {
        block_.assign(text_.begin(), text_.end());
        output_.write(block_, block_.size());
        text_.clear();
    }

    BlockOutput& output_;
    Writer writer_;
    std::string text_;
    std::vector<char> block_;
};

// A text format's writer with the output that writes its blocks at once, into a file.
template <typename Writer>
class DirectText : public OutputWriter {
  public:
    template <typename... Options>
    explicit DirectText(fs::File& file, const Options&... options)
        : output_(file), writer_(output_, options...) {}

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        writer_.data(origin, address, bytes, size);
    }
    void finish() override { writer_.finish(); }

  private:
    DirectBlockOutput output_;
    Writer writer_;
};

// A string writer's text, written into a file at once.
template <typename Writer>
using StringTextFile = DirectText<StringTextOutput<Writer>>;

// The plan of such a format: the writer's options, fixed before the output exists.
template <typename Writer, typename Options>
class StringTextPlan : public OutputPlan {
  public:
    explicit StringTextPlan(Options options) : options_(std::move(options)) {}
    std::unique_ptr<OutputWriter> open(fs::File& output) override {
        return std::make_unique<StringTextFile<Writer>>(output, options_);
    }
    std::unique_ptr<OutputWriter> open_text(BlockOutput& blocks) override {
        return std::make_unique<StringTextOutput<Writer>>(blocks, options_);
    }

  private:
    Options options_;
};

}  // namespace kovalde
