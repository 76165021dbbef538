/*
 * Renders probe results as Prometheus text: each metric family has its HELP and TYPE lines
 * followed by one series per printer. Success and duration have a series for every result;
 * readiness and the conditions only for a printer that gave its status; the info family appears
 * only when at least one printer was identified. LabelsOf names the printer on each series, and
 * Joined adds the family's own labels to it. Label values pass through PrometheusLabelValue.
 */
#include "cli/Prometheus.h"

#include "fleet/ShownText.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

namespace cli {

namespace {

// The labels that say which printer a series is of; the name only when its hosts file gives one.
std::string LabelsOf(const PrinterResult& result, PrinterLabels labels)
{
    // With no printer labels a series is printed without braces.
    if (labels == PrinterLabels::None)
        return {};
    std::string text = "printer=\"" + PrometheusLabelValue(result.printer) + '"';
    if (!result.name.empty())
        text += ",name=\"" + PrometheusLabelValue(result.name) + '"';
    return text;
}

// Two lists of labels as one.
std::string Joined(const std::string& first, const std::string& second)
{
    // A comma only when both are nonempty: ("a", "b") gives "a,b", and ("", "b") gives "b".
    return first.empty() || second.empty() ? first + second : first + ',' + second;
}

// A label of text the printer gave, shown as a person reads it (control characters escaped).
std::string PrinterTextLabel(const char* name, const std::string& bytes)
{
    return std::string(name) + "=\"" + PrometheusLabelValue(ShownPrinterText(bytes).toStdString()) + '"';
}

bool Identified(const PrinterResult& result)
{
    return result.maker && result.model;
}

// Only a printer that gave its status has one to tell.
bool Answered(const PrinterResult& result)
{
    // A failed result, or one without a reported health, has no status to tell.
    return !result.Failed() && result.health && result.health->reported;
}

void Family(std::ostringstream& out, const char* name, const char* help)
{
    out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << " gauge\n";
}

void Series(std::ostringstream& out, const char* name, const std::string& labels, const std::string& value)
{
    out << name;
    if (!labels.empty())
        out << '{' << labels << '}';
    out << ' ' << value << '\n';
}

// The fraction is padded to three digits and trailing zeros dropped: 1500 ms gives "1" and "500"
// from "1500", then "1.5"; 1050 ms gives "1.05"; 2000 ms gives "2".
std::string Seconds(int64_t ms)
{
    std::string text = std::to_string(ms / 1000);
    if (const int64_t rest = ms % 1000) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.' + fraction;
    }
    return text;
}

} // namespace

std::string PrometheusLabelValue(std::string_view value)
{
    std::string quoted;
    for (const char c : value) {
        if (c == '\\')
            quoted += "\\\\";
        else if (c == '"')
            quoted += "\\\"";
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted;
}

std::string PrometheusConditionName(const HealthConditionInfo& info)
{
    // Each capital becomes a hyphen and its lower case: "paperOut" gives "paper-out".
    std::string name;
    for (const char* c = info.key; *c; ++c) {
        if (std::isupper(static_cast<unsigned char>(*c))) {
            name += '-';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        } else {
            name += *c;
        }
    }
    return name;
}

std::string PrometheusMetrics(const std::vector<PrinterResult>& results, PrinterLabels labels)
{
    std::ostringstream out;
    // Every result gets a success series, so a printer that did not answer shows 0.
    Family(out, "talo_probe_success", "Whether the printer answered its real-time status requests (1) or not (0).");
    for (const PrinterResult& result : results)
        Series(out, "talo_probe_success", LabelsOf(result, labels), Answered(result) ? "1" : "0");

    Family(out, "talo_probe_duration_seconds", "How long the printer's round took, in seconds.");
    for (const PrinterResult& result : results)
        Series(out, "talo_probe_duration_seconds", LabelsOf(result, labels), Seconds(result.durationMs));

    Family(out, "talo_printer_ready", "Whether the printer is ready (1) or needs attention (0).");
    for (const PrinterResult& result : results)
        if (Answered(result))
            Series(out, "talo_printer_ready", LabelsOf(result, labels), result.health->NeedsAttention() ? "0" : "1");

    Family(out, "talo_printer_condition", "Whether the printer reports the condition (1) or not (0).");
    for (const PrinterResult& result : results)
        if (Answered(result))
            for (const HealthConditionInfo& info : kHealthConditions)
                Series(out, "talo_printer_condition",
                       Joined(LabelsOf(result, labels), "condition=\"" + PrometheusConditionName(info) + '"'),
                       result.health->Has(info.condition) ? "1" : "0");

    // Only a printer asked who it is has this to tell: identifying a printer initialises it.
    if (std::any_of(results.begin(), results.end(), Identified)) {
        Family(out, "talo_printer_info", "Who the printer is, as it identifies itself; always 1.");
        for (const PrinterResult& result : results)
            if (Identified(result)) {
                // A printer without texts gives empty firmware and language labels.
                const PrinterTexts texts = result.texts.value_or(PrinterTexts{});
                Series(out, "talo_printer_info",
                       Joined(LabelsOf(result, labels), PrinterTextLabel("maker", *result.maker) + ',' +
                                                            PrinterTextLabel("model", *result.model) + ',' +
                                                            PrinterTextLabel("firmware", texts.firmwareVersion) + ',' +
                                                            PrinterTextLabel("language", texts.language)),
                       "1");
            }
    }
    return out.str();
}

} // namespace cli
