// The resources of the testbed program: its menu, accelerators and test dialog.
#include "app/testbed.h"

namespace {

// Shared by the six dialog controls; without WS_VISIBLE a control would exist but not show.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

// The separator counts as an item, so kBar gives 3. The ^T after the tab is just text; the key
// itself comes from kKeys.
const res::MenuItem kFileItems[] = {
    {"&Test dialog...\t^T", IDM_TEST_DIALOG, 0, nullptr, 0},
    {nullptr, 0, res::kMenuSeparator, nullptr, 0},
    {"E&xit", IDM_EXIT, 0, nullptr, 0},
};
const res::MenuItem kBar[] = {{"&File", 0, res::kMenuPopup, kFileItems, 3}};
const res::Menu kMenus[] = {{"Talvo", kBar, 1}};

// 20 is the character code of Ctrl+T, T being the 20th letter, so the flags stay 0 and no virtual
// key is meant.
const res::Accelerator kKeys[] = {{20, IDM_TEST_DIALOG, 0}};  // ^T
const res::AcceleratorTable kAccelerators[] = {{"Talvo", kKeys, 1}};

const res::DialogControl kTestControls[] = {
    {"STATIC", "&Name:", 100, 6, 8, 30, 8, kChild},
    {"EDIT", "", IDC_TEST_NAME, 40, 6, 100, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {"LISTBOX", "", IDC_TEST_LIST, 40, 22, 100, 40,
     kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT},
    {"BUTTON", "&Remember", IDC_TEST_CHECK, 40, 66, 70, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "OK", IDOK, 150, 6, 40, 14, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 150, 24, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
};
// The testbed opens this as "TestDialog", so finding it relies on a name match that ignores case.
const res::Dialog kDialogs[] = {
    {"TESTDIALOG", 16, 16, 200, 84, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "Test Dialog",
     nullptr, nullptr, kTestControls, 6},
};

const res::String kStrings[] = {{1100, "Talvo"}, {1300, "Talvo"}};
const res::Icon kIcons[] = {{"Talvo", "[T]"}};

}  // namespace

// Each table is followed by its number of entries; adding a row means raising the count here or in
// the parent table.
const res::Bundle testbed_bundle = {kMenus, 1, kAccelerators, 1, kDialogs, 1, kStrings, 2, kIcons, 1};
