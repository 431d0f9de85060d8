#include "core/run/first_reading_image.h"

#include <cstring>
#include <exception>

namespace kovalde {

// Whatever fails here, the run meets again without the image, and reports it in its place.
void FirstReadingImage::begin() {
    try {
        run_.resize(kReadBlockSize);
        file_.emplace(fs::TemporaryFile::create_beside(target_, true));
        output_.emplace(file_->file());
        place_.writing = true;
    } catch (const std::exception&) {
        drop();
    }
}

void FirstReadingImage::data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
                             std::size_t size) {
    if (!output_)
        return;  // dropped, or never begun
    try {
        if (run_size_ > 0 && address == std::uint64_t{run_address_} + run_size_ &&
            size <= run_.size() - run_size_) {
            std::memcpy(run_.data() + run_size_, bytes, size);
            run_size_ += size;
            return;
        }
        give_run();
        if (size > run_.size()) {
            give(line, address, bytes, size);
            return;
        }
        std::memcpy(run_.data(), bytes, size);
        run_size_ = size;
        run_address_ = address;
        run_line_ = line;
    } catch (const std::exception&) {
        drop();
    }
}

void FirstReadingImage::end() {
    ended_ = true;
    if (!output_)
        return;
    try {
        give_run();
    } catch (const std::exception&) {
        drop();
    }
}

// Gives data to the writer, which starts where the first data does unless there is a base.
void FirstReadingImage::give(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
                             std::size_t size) {
    if (!writer_)
        writer_.emplace(*output_, options_.base.value_or(address), options_.fill,
                        options_.max_size);
    writer_->data(line, address, bytes, size);
}

void FirstReadingImage::give_run() {
    if (run_size_ == 0)
        return;
    const std::size_t size = run_size_;
    run_size_ = 0;
    give(run_line_, run_address_, run_.data(), size);
}

fs::TemporaryFile* FirstReadingImage::holding(const std::optional<BinaryLayout>& planned) {
    if (ended_ && output_ && planned && planned->fill == options_.fill) {
        // No data at all: an empty file.
        const std::uint64_t start = writer_ ? writer_->start() : planned->start;
        const std::uint64_t size = writer_ ? writer_->size() : 0;
        if (planned->start == start && planned->size == size)
            return &*file_;
    }
    drop();
    return nullptr;
}

void FirstReadingImage::drop() {
    place_.writing = false;
    writer_.reset();
    output_.reset();
    file_.reset();
}

}  // namespace kovalde
