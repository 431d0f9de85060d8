#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/run/format_kind.h"

namespace kovalde {

// How a conversion ended. Each kind has exactly one message for the user.
enum class OutcomeKind {
    Converted,
    OpenFailed,
    ReadFailed,
    OutputIsInput,
    InputTooLarge,
    CreateFailed,
    WriteFailed,
    // Only where the input is read as ELF or Intel HEX, or the output is a binary image; the
    // window never sees these.
    InvalidHex,     // a malformed Intel HEX text
    InvalidElf,     // a malformed ELF file, or one that does not fit 32-bit addresses
    InvalidSrec,    // a malformed Motorola S-record text
    InvalidTiTxt,   // a malformed TI-TXT text
    ImageTooLarge,  // a binary image that would pass the largest size allowed
    DataBelowBase,  // data below the first address asked for a binary image
    // Only where kovalde-cli merges inputs or shapes the image.
    DataConflict,  // two inputs, or one, give a byte two different values
    ImageRefused,  // a step that cannot be carried out on the image: the reason says which
};

// What a conversion that went ahead may want to tell its user.
enum class OutcomeNote {
    ElfReadAsBinary,   // a binary input starts with the ELF magic number
    TextAfterEnd,      // an Intel HEX input goes on after its end record
    DataAfterEnd,      // an S-record input has data records after its termination record: read
    StartDropped,      // the input's start records differ; the output keeps none
    EndAddressUnused,  // an Intel HEX end record's address differs from its start record's
};

// Which file a failure concerns, so that its message can name it: one of the inputs (reading
// it), the output (making or writing it), or the run as a whole (a merge's conflict, a step that
// cannot be carried out, an image that does not fit).
enum class Culprit { Run, Input, Output };

// The result of a conversion, handed to the caller to show: the window puts it in a message box,
// kovalde-cli prints it on stderr.
struct Outcome {
    OutcomeKind kind = OutcomeKind::Converted;
    // The operating system's explanation of the failure (UTF-8), empty where there is none.
    std::string reason;
    // The texts that name the output's kind name its format (".HEX", ".BIN", ".SREC").
    OutputFormat output = OutputFormat::Ihex;
    std::vector<OutcomeNote> notes;
    // The file at fault, and which of the request's inputs it is.
    Culprit culprit = Culprit::Run;
    std::size_t input = 0;

    bool ok() const { return kind == OutcomeKind::Converted; }
    std::string text() const;
};

// The message of an outcome of a conversion to Intel HEX, as the window shows it.
std::string outcome_text(OutcomeKind kind);
// The same for a conversion whose output is in `format`: the texts that name the output's kind
// name that format.
std::string outcome_text(OutcomeKind kind, OutputFormat format);

}  // namespace kovalde
