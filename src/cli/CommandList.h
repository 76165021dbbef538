#pragma once

// Every talo-cli command, in the order the general help lists them. Each is a class in a file of
// its own, cli/NAMECommand.cpp, which defines `std::unique_ptr<Command> MakeNAMECommand()`;
// its line here is all it takes for talo-cli to know it.
#define TALO_CLI_COMMANDS(X)                                                                                           \
    X(Identify)                                                                                                        \
    X(StatusGet)                                                                                                       \
    X(StatusSave)                                                                                                      \
    X(StatusSet)                                                                                                       \
    X(StatusCheck)                                                                                                     \
    X(StatusDiff)                                                                                                      \
    X(Health)                                                                                                          \
    X(Exporter)                                                                                                        \
    X(Profile)                                                                                                         \
    X(Send)                                                                                                            \
    X(Render)
