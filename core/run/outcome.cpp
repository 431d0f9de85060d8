/*
 * Turns an outcome's kind and output format into the one Portuguese message shown to the user. The
 * switch picks the sentence, and texts that name the output's kind end in the label from that
 * format's table row. The shorter overload and Outcome::text() both end up in the same switch, so
 * the wording is kept in one place.
 */
#include "core/run/outcome.h"

#include "core/run/format_table.h"

namespace kovalde {

std::string outcome_text(OutcomeKind kind, OutputFormat format) {
    const std::string label(format_row(format).label);
    switch (kind) {
        case OutcomeKind::Converted:
            return "ARQUIVO CONVERTIDO PARA " + label;
        case OutcomeKind::OpenFailed:
            return "NAO FOI POSSIVEL ABRIR O ARQUIVO";
        case OutcomeKind::ReadFailed:
            return "ERRO AO LER O ARQUIVO";
        case OutcomeKind::OutputIsInput:
            return "O ARQUIVO ESCOLHIDO JA E " + label;
        case OutcomeKind::InputTooLarge:
            return "ARQUIVO GRANDE DEMAIS PARA " + label;
        case OutcomeKind::CreateFailed:
            return "NAO FOI POSSIVEL CRIAR O ARQUIVO " + label;
        case OutcomeKind::WriteFailed:
            return "ERRO AO GRAVAR O ARQUIVO " + label;
        case OutcomeKind::InvalidHex:
            return "ARQUIVO .HEX INVALIDO";
        case OutcomeKind::InvalidElf:
            return "ARQUIVO ELF INVALIDO";
        case OutcomeKind::InvalidSrec:
            return "ARQUIVO S-RECORD INVALIDO";
        case OutcomeKind::InvalidTiTxt:
            return "ARQUIVO TI-TXT INVALIDO";
        case OutcomeKind::ImageTooLarge:
            return "IMAGEM GRANDE DEMAIS PARA " + label;
        case OutcomeKind::DataBelowBase:
            return "DADOS ABAIXO DO ENDERECO BASE";
        case OutcomeKind::DataConflict:
            return "DADOS DIFERENTES NO MESMO ENDERECO";
        case OutcomeKind::ImageRefused:
            return "NAO FOI POSSIVEL MONTAR A IMAGEM";
    }
    // Reached only by a value outside the enumerators: the switch has no default, so compilers can
    // warn when a new kind lacks its text.
    return "ERRO";
}

std::string outcome_text(OutcomeKind kind) {
    // Intel HEX supplies the label, so Converted ends in that row's label whatever the run wrote.
    return outcome_text(kind, OutputFormat::Ihex);
}

std::string Outcome::text() const {
    return outcome_text(kind, output);
}

}  // namespace kovalde
