// The testbed program: a main window
// captioned "Talvo" with a File menu (a test dialog, Exit) and the test dialog.
#pragma once

#include "platform/user/user.h"

constexpr UINT IDM_TEST_DIALOG = 100;
constexpr UINT IDM_EXIT = 101;
constexpr int IDC_TEST_NAME = 101;
constexpr int IDC_TEST_LIST = 102;
constexpr int IDC_TEST_CHECK = 103;

extern const res::Bundle testbed_bundle;
