#pragma once
// Running a console program and collecting what it writes (module ExecPipe).
#include <windows.h>

#include <functional>
#include <string>

// Receives every chunk of output or error text as it arrives; setting abort ends the program
// (exit code 255).
using ExecCallback = std::function<void(const std::string& chunk, bool& abort)>;

// Runs program with parameters (showWindow as its show state, at idle priority) and collects
// its standard output and standard error until it has ended and both are drained; then waits
// waitAfterMs (dispatching messages) and drains once more. True when it ended with exit code 0.
// A program that cannot be started gives exitCode 21 and the reason in errors ("Command line
// is too long" beyond 32,766 characters).
bool ExecAndCapture(const std::string& program, const std::string& parameters, int showWindow, DWORD& exitCode,
                    std::string& output, std::string& errors, DWORD waitAfterMs, const ExecCallback& callback);
