#pragma once
// A round's results as metrics in Prometheus's text exposition format, as node_exporter's
// textfile collector reads them.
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

// Every metric family once, with its HELP and TYPE lines, then one series for each printer in
// the order given: whether it answered, its round's time, and, for a printer that reported its
// status, whether it is ready and each condition.
std::string PrometheusMetrics(const std::vector<PrinterResult>& results);

} // namespace cli
