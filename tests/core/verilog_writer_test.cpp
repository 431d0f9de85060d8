// The Verilog writer's text does not depend on how its data is cut into calls; objcopy's own text
// is held to it in tests/cli/cli_verilog_test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "core/formats/verilog_writer.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

std::string written(unsigned width, const testing::Bytes& data, std::size_t piece) {
    VerilogWriter writer(width);
    std::string text;
    // Two runs: the data at 0x100, and again right after a gap.
    for (const std::uint32_t base : {0x100u, 0x100u + static_cast<std::uint32_t>(data.size()) + 8})
        for (std::size_t at = 0; at < data.size(); at += piece)
            writer.write(base + static_cast<std::uint32_t>(at), data.data() + at,
                         std::min(piece, data.size() - at), text);
    writer.finish(text);
    return text;
}

TEST(VerilogWriter, TextDoesNotDependOnHowTheDataIsCut) {
    const testing::Bytes data = testing::random_bytes(72, 4);
    for (const unsigned width : {1u, 2u, 4u, 8u}) {
        const std::string whole = written(width, data, data.size());
        for (const std::size_t piece : {1u, 3u, 16u, 17u})
            EXPECT_EQ(written(width, data, piece), whole) << "width " << width << ", " << piece;
    }
}

TEST(VerilogWriter, WordsAndTheirAddresses) {
    VerilogWriter writer(4);
    std::string text;
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    writer.write(0x20, bytes, sizeof bytes, text);
    writer.finish(text);
    EXPECT_EQ(text, "@00000008\r\n01020304 0506\r\n");
    EXPECT_THROW(writer.write(0x42, bytes, 1, text), MisalignedRun);
}

}  // namespace
}  // namespace kovalde
