#pragma once

#include <string>
#include <vector>

#include "app/file_batch.h"

// What the window's message box says after a batch: for one file the words of its outcome, as
// the button always gave them; for several, one line for each file with its name and the same
// words. The error icon goes with any failure.
struct OutcomeReport {
    std::wstring text;
    bool failed = false;
};

// Said of a folder or a device among the files: it is listed and never opened.
inline constexpr char kNotAFileText[] = "NAO E UM ARQUIVO, NAO CONVERTIDO";

// Lines past this many files are summed up in one last line, so that the box fits the screen.
inline constexpr std::size_t kMostFilesListed = 20;

OutcomeReport report_outcomes(const std::vector<BatchEntry>& entries);
