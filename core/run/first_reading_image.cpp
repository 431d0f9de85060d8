#include "core/run/first_reading_image.h"

#include <exception>

namespace kovalde {

// Whatever fails here, the run meets again without the image, and reports it in its place.
void FirstReadingImage::begin() {
    try {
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
        // The image starts where the first data does, unless there is a base.
        if (!writer_)
            writer_.emplace(*output_, options_.base.value_or(address), options_.fill,
                            options_.max_size);
        writer_->data(line, address, bytes, size);
    } catch (const std::exception&) {
        drop();
    }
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
