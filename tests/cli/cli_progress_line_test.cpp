/*
 * Checks the wording of the progress text and when the progress line is drawn, blanked or left
 * out. The wording comes from a plain function of bytes read, total and seconds, so its cases are
 * exact. The line itself gets a writer that records or throws, so no terminal is needed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/progress_line.h"

namespace kovalde::cli {
namespace {

TEST(ProgressText, PercentOfAKnownTotalElseBytesAndTheSpeed) {
    struct Case {
        std::uint64_t read;
        std::optional<std::uint64_t> total;
        double seconds;
        const char* text;
    };
    // The second row reads 64 MiB / 4 = 16 MiB in 2 seconds, hence 25% and 8.0 MiB/s; zero seconds
    // gives no speed.
    const Case cases[] = {
        {0, 64u << 20, 0.0, "kovalde-cli: 0% of 64.0 MiB"},
        {(64u << 20) / 4, 64u << 20, 2.0, "kovalde-cli: 25% of 64.0 MiB, 8.0 MiB/s"},
        {64u << 20, 64u << 20, 4.0, "kovalde-cli: 100% of 64.0 MiB, 16.0 MiB/s"},
        {1536, std::nullopt, 1.0, "kovalde-cli: 1.5 KiB, 1.5 KiB/s"},
        {900, std::nullopt, 1.0, "kovalde-cli: 900 bytes, 900 bytes/s"},
        // A total that the run went past (a file that grew) or an empty one: bytes.
        {std::uint64_t{5} << 30, std::uint64_t{1} << 30, 1.0, "kovalde-cli: 5.0 GiB, 5.0 GiB/s"},
        {10, 0, 1.0, "kovalde-cli: 10 bytes, 10 bytes/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_text(c.read, c.total, c.seconds), c.text);
}

TEST(ProgressLine, RewritesOneLineInPlaceAndBlanksItWhenCleared) {
    // Declared outside the block so that it outlives the line, whose destruction must add nothing
    // to it.
    std::vector<std::string> written;
    {
        ProgressLine line(
            std::uint64_t{1000}, [&](std::string_view text) { written.emplace_back(text); },
            std::chrono::seconds(0));
        line.update(500);
        line.update(600);  // too soon after the last: not drawn
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].rfind("\rkovalde-cli: 50% of 1000 bytes, ", 0), 0u) << written[0];
        line.clear();
        ASSERT_EQ(written.size(), 2u);
        // The size less one leaves out the leading carriage return, so the spaces cover exactly
        // the visible text.
        EXPECT_EQ(written[1], "\r" + std::string(written[0].size() - 1, ' ') + "\r");
        line.clear();  // nothing left to clear
    }
    EXPECT_EQ(written.size(), 2u);  // nor on the way out
}

TEST(ProgressLine, AQuickRunShowsNothing) {
    std::vector<std::string> written;
    {
        // No delay is passed here, so the default one has to outlast this update.
        ProgressLine line(std::nullopt, [&](std::string_view text) { written.emplace_back(text); });
        line.update(1 << 20);
    }
    EXPECT_TRUE(written.empty());
}

TEST(ProgressLine, AFailingTerminalNeverFailsTheRun) {
    // The zero delay lets the first update reach the throwing writer.
    ProgressLine line(
        std::nullopt, [](std::string_view) { throw std::runtime_error("gone"); },
        std::chrono::seconds(0));
    EXPECT_NO_THROW(line.update(1));
    EXPECT_NO_THROW(line.clear());
}

}  // namespace
}  // namespace kovalde::cli
