/*
 * Turns a finished batch into the text and failure flag of one message box. A lone entry gives its
 * words without a name; otherwise named lines are built up to the cap, and the rest are only
 * counted. No entries give an empty text and no failure.
 */
#include "app/outcome_report.h"

#include "vcl/text.h"

namespace {

std::wstring words_of(const BatchEntry& entry) {
    return vcl::Widen(entry.is_file ? entry.outcome.text() : std::string_view(kNotAFileText));
}

std::wstring name_of(const BatchEntry& entry) {
    const std::wstring name = entry.path.filename().native();
    return name.empty() ? entry.path.native() : name;  // a drive's root has no name of its own
}

}  // namespace

OutcomeReport report_outcomes(const std::vector<BatchEntry>& entries) {
    OutcomeReport report;
    // Looks at every entry before the cap applies, so a failure among the unlisted ones still sets
    // the flag.
    for (const BatchEntry& entry : entries)
        report.failed = report.failed || !entry.ok();

    if (entries.size() == 1) {
        const BatchEntry& entry = entries.front();
        report.text = words_of(entry);
        if (entry.is_file && !entry.outcome.reason.empty())
            report.text += L"\n\n" + vcl::Widen(entry.outcome.reason);
        return report;
    }

    std::size_t listed = 0;
    for (const BatchEntry& entry : entries) {
        if (listed == kMostFilesListed)
            break;
        ++listed;
        // The break goes before each entry but the first, leaving none at the end.
        if (!report.text.empty())
            report.text += L"\n";
        report.text += name_of(entry) + L": " + words_of(entry);
        if (entry.is_file && !entry.outcome.reason.empty())
            report.text += L"\n    " + vcl::Widen(entry.outcome.reason);
    }
    // With 25 entries, 20 are listed and indexes 20 to 24 counted: 5 more, with their failures if
    // any.
    if (listed < entries.size()) {
        std::size_t failures = 0;
        for (std::size_t i = listed; i < entries.size(); ++i)
            failures += entries[i].ok() ? 0u : 1u;
        report.text += L"\n\nMAIS ARQUIVOS: " + std::to_wstring(entries.size() - listed) + L", " +
                       (failures == 0 ? std::wstring(L"TODOS CONVERTIDOS")
                                      : L"NAO CONVERTIDOS: " + std::to_wstring(failures));
    }
    return report;
}
