// The admin tool runs the client's code without a screen: the reader's password prompt is
// answered with the password the tool was given, and the error boxes it would show are
// collected for the report instead, each with the text the box would have shown.
#pragma once

#include <string>
#include <vector>

struct ConsoleReport {
  int code;
  std::string text;  // the box's message with the caller's extra text; empty for codes without a box
};

// Installs the console's reporter and prompt; the tool's main does this first.
void InstallConsoleShell();
// Every prompt is answered with `answer` until ClearPromptAnswer, which also wipes it.
void SetPromptAnswer(const std::string& answer);
void ClearPromptAnswer();
// The codes reported, in order.
const std::vector<int>& ReportedErrors();
const std::vector<ConsoleReport>& ReportedTexts();
void ClearReportedErrors();
