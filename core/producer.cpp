/*
 * Picks the producer from the pair of input and output formats. ELF and Intel HEX inputs are made
 * random access before their producers are built, because those constructors already read the
 * input.
 */
#include "core/producer.h"

#include "core/conversion_failure.h"

namespace kovalde {

std::unique_ptr<Producer> make_producer(Input& input, const ConversionRequest& request,
                                        std::vector<OutcomeNote>& notes) {
    const bool hex_out = request.output_format == OutputFormat::Ihex;
    switch (request.input_format) {
        case InputFormat::Binary:
            if (hex_out)
                return make_binary_to_hex(input, request, notes);
            break;
        case InputFormat::Elf:
            make_random_access(input);
            return make_elf_producer(input, request);
        case InputFormat::Ihex:
            if (!hex_out) {
                make_random_access(input);
                return make_hex_to_binary(input, request, notes);
            }
            break;
    }
    // Binary to binary and HEX to HEX break out of the switch and end here; ELF returns for either
    // output format.
    throw Failure{OutcomeKind::CreateFailed, "the input is already in the output's format"};
}

}  // namespace kovalde
