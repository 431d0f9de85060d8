#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/image/binary_image.h"
#include "core/os/file_system.h"
#include "core/run/conversion_failure.h"
#include "core/run/file_adapters.h"
#include "core/run/pipeline.h"

namespace kovalde {

// A binary image written into the temporary file beside its target while a text is first read,
// so that the text is parsed once. The image starts at the base, or else at the first data's
// address, and grows with the data up to the largest image allowed. It drops out, removing its
// file and taking nothing more, at data below its start or past that size, data given twice that
// differs, or any failure to make or write its file: the run then writes the output as it would
// have without it, and reports what it reports then. While it holds its file, the output
// exists, and `place` says so.
class FirstReadingImage : public FirstReadingSink {
  public:
    FirstReadingImage(std::filesystem::path target, const BinaryImageOptions& options,
                      RunPlace& place)
        : target_(std::move(target)), options_(options), place_(place) {}

    // Makes the file.
    void begin() override;
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    void end() override { ended_ = true; }

    // The temporary file, when it holds the image of all of the data as the output's plan lays it
    // out (`planned`, nothing for an output that is no binary image); nothing, with the file
    // removed, otherwise.
    fs::TemporaryFile* holding(const std::optional<BinaryLayout>& planned);
    // Fills what no data reached. Call it once, last, when holding() gave the file.
    void finish() {
        if (writer_)
            writer_->finish();
    }

  private:
    void drop();

    std::filesystem::path target_;
    BinaryImageOptions options_;
    RunPlace& place_;
    std::optional<fs::TemporaryFile> file_;
    std::optional<FileOutput> output_;
    std::optional<BinaryImageWriter> writer_;
    bool ended_ = false;
};

}  // namespace kovalde
