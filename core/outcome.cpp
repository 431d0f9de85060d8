/*
 * Turns the way a conversion ended into one fixed message in Portuguese, with Outcome::text()
 * passing its own kind to outcome_text(). The messages are string literals, so the returned views
 * stay valid after the Outcome is gone.
 */
#include "core/outcome.h"

namespace kovalde {

std::string_view outcome_text(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Converted:
            return "ARQUIVO CONVERTIDO PARA .HEX";
        case OutcomeKind::OpenFailed:
            return "NAO FOI POSSIVEL ABRIR O ARQUIVO";
        case OutcomeKind::ReadFailed:
            return "ERRO AO LER O ARQUIVO";
        case OutcomeKind::InputIsHex:
            return "O ARQUIVO ESCOLHIDO JA E .HEX";
        case OutcomeKind::InputTooLarge:
            return "ARQUIVO GRANDE DEMAIS PARA .HEX";
        case OutcomeKind::CreateFailed:
            return "NAO FOI POSSIVEL CRIAR O ARQUIVO .HEX";
        case OutcomeKind::WriteFailed:
            return "ERRO AO GRAVAR O ARQUIVO .HEX";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new kind has no message.
    return "ERRO";
}

std::string_view Outcome::text() const {
    return outcome_text(kind);
}

}  // namespace kovalde
