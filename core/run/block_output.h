#pragma once

#include <cstddef>
#include <vector>

#include "core/os/file_system.h"
#include "core/run/conversion_failure.h"

namespace kovalde {

// Where a text writer's output goes: whole blocks of text, each handed over once it is made.
class BlockOutput {
  public:
    virtual ~BlockOutput() = default;
    // Writes the first `size` characters of `block`, now or later, or throws. `block` may come
    // back as another buffer, of any size and content, for the caller to fill next: a writer
    // that writes later keeps the one it was given until then.
    virtual void write(std::vector<char>& block, std::size_t size) = 0;
    // How much text a block should hold at least, bar the last.
    virtual std::size_t block_size() const = 0;
};

// Writes each block at once, on the caller's thread.
class DirectBlockOutput : public BlockOutput {
  public:
    explicit DirectBlockOutput(fs::File& file) : file_(file) {}
    void write(std::vector<char>& block, std::size_t size) override {
        file_.write(block.data(), size);
    }
    // The text of a block of input: it stays in the processor's cache until it is written.
    std::size_t block_size() const override { return kReadBlockSize; }

  private:
    fs::File& file_;
};

}  // namespace kovalde
