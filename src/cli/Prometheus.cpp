#include "cli/Prometheus.h"

#include <cctype>
#include <functional>
#include <sstream>

namespace cli {

namespace {

// The labels that say which printer a series is of; the name only when its hosts file gives one.
std::string PrinterLabels(const PrinterResult& result)
{
    std::string labels = "printer=\"" + PrometheusLabelValue(result.printer) + '"';
    if (!result.name.empty())
        labels += ",name=\"" + PrometheusLabelValue(result.name) + '"';
    return labels;
}

// Only a printer that gave its status has one to tell.
bool Answered(const PrinterResult& result)
{
    return !result.Failed() && result.health && result.health->reported;
}

void Family(std::ostringstream& out, const char* name, const char* help)
{
    out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << " gauge\n";
}

void Series(std::ostringstream& out, const char* name, const std::string& labels, const std::string& value)
{
    out << name << '{' << labels << "} " << value << '\n';
}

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

std::string PrometheusMetrics(const std::vector<PrinterResult>& results)
{
    std::ostringstream out;
    Family(out, "talo_probe_success", "Whether the printer answered its real-time status requests (1) or not (0).");
    for (const PrinterResult& result : results)
        Series(out, "talo_probe_success", PrinterLabels(result), Answered(result) ? "1" : "0");

    Family(out, "talo_probe_duration_seconds", "How long the printer's round took, in seconds.");
    for (const PrinterResult& result : results)
        Series(out, "talo_probe_duration_seconds", PrinterLabels(result), Seconds(result.durationMs));

    Family(out, "talo_printer_ready", "Whether the printer is ready (1) or needs attention (0).");
    for (const PrinterResult& result : results)
        if (Answered(result))
            Series(out, "talo_printer_ready", PrinterLabels(result), result.health->NeedsAttention() ? "0" : "1");

    Family(out, "talo_printer_condition", "Whether the printer reports the condition (1) or not (0).");
    for (const PrinterResult& result : results)
        if (Answered(result))
            for (const HealthConditionInfo& info : kHealthConditions)
                Series(out, "talo_printer_condition",
                       PrinterLabels(result) + ",condition=\"" + PrometheusConditionName(info) + '"',
                       result.health->Has(info.condition) ? "1" : "0");
    return out.str();
}

} // namespace cli
