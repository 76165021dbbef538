#pragma once
// Printers' results as metrics in Prometheus's text exposition format: a round's, as
// node_exporter's textfile collector reads them, or one printer's, as the exporter answers a probe.
#include "fleet/PrinterJob.h"

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A label's value as the format quotes it: backslash, double quote and line feed escaped.
std::string PrometheusLabelValue(std::string_view value);

// The name a health condition has in a metric's condition label: its key in words joined by
// hyphens ("paperNearEnd" is "paper-near-end").
std::string PrometheusConditionName(const HealthConditionInfo& info);

// Whose series the metrics are.
enum class PrinterLabels {
    // A round's printers: each series with printer="ADDR:PORT" and, when its hosts file names
    // the printer, name="...".
    ByPrinter,
    // One probed printer: no label says which, as the scraper's relabelling names its target.
    None,
};

// Every metric family once, with its HELP and TYPE lines, then one series for each printer in
// the order given: whether it answered, its round's time, and, for a printer that reported its
// status, whether it is ready and each condition. A printer that was also identified has
// talo_printer_info, whose family is written only when one was.
std::string PrometheusMetrics(const std::vector<PrinterResult>& results,
                              PrinterLabels labels = PrinterLabels::ByPrinter);

} // namespace cli
