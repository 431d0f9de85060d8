#include "core/run/outcome.h"

namespace kovalde {

std::string_view outcome_text(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Converted:
            return "ARQUIVO CONVERTIDO PARA .HEX";
        case OutcomeKind::OpenFailed:
            return "NAO FOI POSSIVEL ABRIR O ARQUIVO";
        case OutcomeKind::ReadFailed:
            return "ERRO AO LER O ARQUIVO";
        case OutcomeKind::OutputIsInput:
            return "O ARQUIVO ESCOLHIDO JA E .HEX";
        case OutcomeKind::InputTooLarge:
            return "ARQUIVO GRANDE DEMAIS PARA .HEX";
        case OutcomeKind::CreateFailed:
            return "NAO FOI POSSIVEL CRIAR O ARQUIVO .HEX";
        case OutcomeKind::WriteFailed:
            return "ERRO AO GRAVAR O ARQUIVO .HEX";
        case OutcomeKind::InvalidHex:
            return "ARQUIVO .HEX INVALIDO";
        case OutcomeKind::InvalidElf:
            return "ARQUIVO ELF INVALIDO";
        case OutcomeKind::InvalidSrec:
            return "ARQUIVO S-RECORD INVALIDO";
        case OutcomeKind::ImageTooLarge:
            return "IMAGEM GRANDE DEMAIS PARA .BIN";
        case OutcomeKind::DataBelowBase:
            return "DADOS ABAIXO DO ENDERECO BASE";
        case OutcomeKind::DataConflict:
            return "DADOS DIFERENTES NO MESMO ENDERECO";
        case OutcomeKind::ImageRefused:
            return "NAO FOI POSSIVEL MONTAR A IMAGEM";
    }
    return "ERRO";
}

namespace {

std::string_view binary_outcome_text(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Converted:
            return "ARQUIVO CONVERTIDO PARA .BIN";
        case OutcomeKind::OutputIsInput:
            return "O ARQUIVO ESCOLHIDO JA E .BIN";
        case OutcomeKind::CreateFailed:
            return "NAO FOI POSSIVEL CRIAR O ARQUIVO .BIN";
        case OutcomeKind::WriteFailed:
            return "ERRO AO GRAVAR O ARQUIVO .BIN";
        default:
            return outcome_text(kind);
    }
}

std::string_view srec_outcome_text(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Converted:
            return "ARQUIVO CONVERTIDO PARA .SREC";
        case OutcomeKind::OutputIsInput:
            return "O ARQUIVO ESCOLHIDO JA E .SREC";
        case OutcomeKind::CreateFailed:
            return "NAO FOI POSSIVEL CRIAR O ARQUIVO .SREC";
        case OutcomeKind::WriteFailed:
            return "ERRO AO GRAVAR O ARQUIVO .SREC";
        default:
            return outcome_text(kind);
    }
}

}  // namespace

std::string_view outcome_text(OutcomeKind kind, OutputFormat format) {
    switch (format) {
        case OutputFormat::Binary:
            return binary_outcome_text(kind);
        case OutputFormat::Srec:
            return srec_outcome_text(kind);
        case OutputFormat::Ihex:
            break;
    }
    return outcome_text(kind);
}

std::string_view Outcome::text() const {
    return outcome_text(kind, output);
}

}  // namespace kovalde
