// The admin tool runs the client's stream reader without a screen: the reader's password
// prompt is answered with the password the tool was given, and the error boxes it would show
// are collected for the report instead.
#pragma once

#include <string>
#include <vector>

// Every prompt is answered with `answer` until ClearPromptAnswer, which also wipes it.
void SetPromptAnswer(const std::string& answer);
void ClearPromptAnswer();
// The codes the reader reported, in order.
const std::vector<int>& ReportedErrors();
