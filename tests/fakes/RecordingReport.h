#pragma once
#include "exchange/StatusReading.h"

#include <string>
#include <vector>

// What the status window would show of an exchange: every progress position set, the number of
// progress steps, the messages and the identification texts shown, in order.
class RecordingReport : public StatusReport {
public:
    void SetProgress(int position) override { positions.push_back(position); }
    void StepProgress() override { ++steps; }
    void ShowMessage(StatusMessage message) override { messages.push_back(message); }
    void ShowIdentification(const PrinterTexts& texts) override { shown.push_back(texts.printerModel); }

    std::vector<int> positions;
    int steps = 0;
    std::vector<StatusMessage> messages;
    std::vector<std::string> shown; // the model name of each identification shown
};
