#pragma once

#include <string>
#include <string_view>

namespace kovalde {

// How a conversion ended. Each kind has exactly one message for the user.
enum class OutcomeKind {
    Converted,
    OpenFailed,
    ReadFailed,
    InputIsHex,
    InputTooLarge,
    CreateFailed,
    WriteFailed,
};

// The result of a conversion, handed to the caller to show: the window puts it in a message box,
// kovalde-cli prints it on stderr.
struct Outcome {
    OutcomeKind kind = OutcomeKind::Converted;
    // The operating system's explanation of the failure (UTF-8), empty where there is none.
    std::string reason;

    bool ok() const { return kind == OutcomeKind::Converted; }
    std::string_view text() const;
};

std::string_view outcome_text(OutcomeKind kind);

}  // namespace kovalde
