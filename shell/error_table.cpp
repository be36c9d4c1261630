/*
 * Holds the client's messages as one constant table, from a code to a box title, flags and a text,
 * and finds an entry by binary search. ReportError looks up each code it reports and lets the
 * entry decide what goes back to its caller: the answer for a question, otherwise a code. The
 * search depends on the order of the entries, which is checked when the program is built. Two
 * entries, -11010 and -10106, have a null text, so code that shows an entry must allow for that.
 */
#include "shell/error_table.h"

#include <algorithm>
#include <array>

#include "shell/errors.h"

namespace {

// The title is independent of the flags: a question can stand under either one, as -12010 does
// under this title and -11027 under the warning.
constexpr const char* kSorry = "SORRY!";
constexpr const char* kWarning = "WARNING";
// Without BOXF_YESNO the reporter's answer is ignored and ReportError returns a code: -1210 comes
// back as -1210, while the route-syntax entries, such as -10201, come back as -10204.
constexpr WORD kNotice = BOXF_EXCLAIM;
// BOXF_APPEND goes with texts that the extra string of ReportError completes, such as the name
// that belongs after the text of -10002.
constexpr WORD kNoticeName = BOXF_EXCLAIM | BOXF_APPEND;
// BOXF_YESNO makes ReportError return the reporter's answer in place of the code, or 0 when no
// reporter is installed. Giving an entry this flag or taking it away therefore changes what its
// callers receive, not just the look of the box.
constexpr WORD kQuestion = BOXF_YESNO;
// A question about one named thing, such as the existing file of -11032; the answer is returned as
// for a plain question.
constexpr WORD kQuestionName = BOXF_YESNO | BOXF_APPEND;
// Used by -12000 alone. ReportError tests only BOXF_YESNO, so BOXF_SYSTEM matters to the reporter
// and has no effect on the returned code.
constexpr WORD kSystemNotice = BOXF_EXCLAIM | BOXF_SYSTEM;

// Sorted by code, most negative first, for the binary search below.
constexpr std::array kErrorTable = {
    ErrorEntry{-12916, "Message sent successfully", kQuestion, "Do you wish to exit message creation?"},
    ErrorEntry{-12019, kSorry, kNoticeName, "File too long for the editor: "},
    // A message text longer than a body holds (typed, pasted or loaded) is cut when stored.
    ErrorEntry{-12018, kSorry, kNotice, "The external editor did not end well; the text is unchanged."},
    ErrorEntry{-12017, kWarning, kNotice, "The message text was cut to 24,999 characters."},
    ErrorEntry{-12016, kSorry, kNotice, "Illegal DDE Execute Syntax"},
    ErrorEntry{-12015, kSorry, kNotice, "Sender has disabled message forwarding"},
    ErrorEntry{-12014, kSorry, kNotice, "Sender has disabled message replying"},
    ErrorEntry{-12013, kSorry, kNotice, "Unable to load KEYWATCH.EXE"},
    ErrorEntry{-12012, kSorry, kNotice, "No file name was specified."},
    ErrorEntry{-12010, kSorry, kQuestion, "This object will overwrite the clipboard."},
    ErrorEntry{-12009, kSorry, kNotice, "Please select which edit windows you want"},
    ErrorEntry{-12007, kSorry, kNotice, "No names selected"},
    ErrorEntry{-12006, kSorry, kQuestion, "Names not saved, free anyway?"},
    ErrorEntry{-12005, kSorry, kNotice, "Cannot have simultaneous outgoing messages"},
    ErrorEntry{-12004, kSorry, kNotice, "Cannot accept hotkey, bad sequence."},
    ErrorEntry{-12003, kSorry, kNotice, "Windows clipboard is empty"},
    ErrorEntry{-12002, kSorry, kNotice, "That object does not exist"},
    ErrorEntry{-12001, kSorry, kNotice, "No one is logged in, cannot send a message."},
    ErrorEntry{-12000, kSorry, kSystemNotice, "Talvo is already loaded"},
    // A login name that would have to be cut to fit (the session tries the next source).
    ErrorEntry{-11048, kSorry, kNoticeName, "Login name longer than 23 characters: "},
    ErrorEntry{-11047, kSorry, kNotice, "Unable to determine login name."},
    ErrorEntry{-11042, kSorry, kNoticeName, "Mailing list already exists"},
    ErrorEntry{-11041, kWarning, kQuestionName, "Can't find attachment, continue ?"},
    ErrorEntry{-11040, kSorry, kNotice, "Illegal date format."},
    ErrorEntry{-11039, kSorry, kNotice, "Mailing list is not defined"},
    ErrorEntry{-11038, kWarning, kNotice, "A mailing list can not have a route."},
    ErrorEntry{-11037, kSorry, kNotice, "Cannot build list in the current field."},
    ErrorEntry{-11036, kSorry, kNotice, "User in FROM field is not Logged in."},
    ErrorEntry{-11035, kSorry, kNotice, "No more messages to view."},
    ErrorEntry{-11034, kSorry, kNotice, "There are no attachments."},
    ErrorEntry{-11033, kWarning, kQuestion, "Cannot save attachments with draft, continue?"},
    ErrorEntry{-11032, kWarning, kQuestionName, "File exists, overwrite it ?"},
    ErrorEntry{-11031, kSorry, kNotice, "Attachment not in list."},
    ErrorEntry{-11030, kSorry, kNotice, "Attachment already in list."},
    ErrorEntry{-11028, kSorry, kNotice, "Unable to find help file."},
    ErrorEntry{-11027, kWarning, kQuestion, "Are you sure you want to delete ?"},
    ErrorEntry{-11026, kSorry, kNotice, "Passwords do not match."},
    ErrorEntry{-11025, kWarning, kQuestion, "File does not exist, Create it?"},
    ErrorEntry{-11024, kSorry, kNotice, "Adding name would create cycle."},
    ErrorEntry{-11019, kSorry, kNotice, "Incorrect username or password."},
    ErrorEntry{-11018, kSorry, kNotice, "Invalid number."},
    ErrorEntry{-11017, kSorry, kNotice, "No recipients specified."},
    ErrorEntry{-11015, kWarning, kNoticeName, "Bad mailing list file syntax in"},
    ErrorEntry{-11014, kWarning, kNoticeName, "Bad address book file syntax in"},
    ErrorEntry{-11013, kWarning, kNoticeName, "Bad mailing list file syntax in"},
    ErrorEntry{-11012, kWarning, kNoticeName, "Bad address book file syntax in"},
    ErrorEntry{-11011, kWarning, kNoticeName, "Bad auto login file syntax in"},
    ErrorEntry{-11010, kWarning, kNotice, nullptr},
    ErrorEntry{-11009, kSorry, kNoticeName, "Could not find file"},
    ErrorEntry{-11008, kSorry, kNotice, "Unable to find MAIL.INI."},
    ErrorEntry{-11006, kSorry, kNotice, "Dispatcher is not installed."},
    ErrorEntry{-11002, kSorry, kNotice, "Permission denied."},
    ErrorEntry{-11001, kSorry, kNotice, "An item must be selected."},
    ErrorEntry{-11000, kSorry, kNotice, "Option operates on only one item."},
    ErrorEntry{-10205, kSorry, kNotice, "Route nested too deeply."},
    ErrorEntry{-10203, kSorry, kNotice, "Route element too long."},
    ErrorEntry{-10202, kSorry, kNotice, "Illegal character in route."},
    ErrorEntry{-10201, kSorry, kNotice, "Unmatched quote in route."},
    ErrorEntry{-10200, kSorry, kNotice, "Route syntax error."},
    ErrorEntry{-10106, kWarning, kNoticeName, nullptr},
    ErrorEntry{-10105, kSorry, kNotice, "Not a valid name file."},
    ErrorEntry{-10104, kWarning, kNotice, "Mailing lists contain cycle."},
    ErrorEntry{-10103, kWarning, kQuestionName, "Name already exists. Replace ?"},
    ErrorEntry{-10102, kSorry, kNoticeName, "Name does not exist"},
    ErrorEntry{-10101, kSorry, kNoticeName, "Illegal name syntax"},
    ErrorEntry{-10002, kSorry, kNoticeName, "Unknown mailbox name: "},
    ErrorEntry{-10000, kSorry, kNotice, "Incompatable mailbox format."},
    ErrorEntry{-6070, kSorry, kNotice, ".. not accessible from root directory."},
    ErrorEntry{-6040, kSorry, kNoticeName, "Unable to access volume"},
    ErrorEntry{-6030, kSorry, kNoticeName, "Directory does not exist"},
    ErrorEntry{-6020, kSorry, kNoticeName, "Unable to delete directory"},
    ErrorEntry{-6010, kSorry, kNoticeName, "Unable to create directory"},
    ErrorEntry{-6000, kSorry, kNotice, "Unable to operate on directory."},
    ErrorEntry{-1270, kSorry, kNoticeName, "Path does not exist"},
    ErrorEntry{-1260, kSorry, kNoticeName, "File access violation"},
    ErrorEntry{-1250, kSorry, kNoticeName, "File access violation"},
    ErrorEntry{-1240, kSorry, kNoticeName, "File access violation"},
    ErrorEntry{-1220, kSorry, kNoticeName, "Could not find"},
    ErrorEntry{-1210, kSorry, kNotice, "Disk is full."},
    ErrorEntry{-1200, kSorry, kNoticeName, "Error opening file"},
    ErrorEntry{-500, kSorry, kNotice, "Not enough memory for requested operation."},
};

// Ascending order puts the most negative code first: -12019 stands before -12018. An entry in the
// wrong place stops the build, where otherwise the search could miss codes that are listed. Equal
// codes pass this check, since neither is less than the other, and the search would return the
// first of them; a new entry therefore needs a code that is not yet in the table.
static_assert(std::is_sorted(kErrorTable.begin(), kErrorTable.end(),
                             [](const ErrorEntry& a, const ErrorEntry& b) { return a.code < b.code; }));

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// frees nothing. Null is an ordinary answer: -10204 has no entry, and neither has -12011, which
// ReportError replaces with mailbox_last_error before it looks the code up.
const ErrorEntry* FindErrorEntry(int code) {
  // Finds the first entry whose code is not less than the wanted one, which need not be a match: a
  // search for -11005 passes -11006 and stops at -11002.
  auto found = std::lower_bound(kErrorTable.begin(), kErrorTable.end(), code,
                                [](const ErrorEntry& entry, int wanted) { return entry.code < wanted; });
  // The test for the end must come first. For a code above -500, such as 0, every entry is less,
  // so the search stops past the last one, where there is nothing to read. The second test turns a
  // near miss into null, and &*found makes a plain pointer of the array's iterator.
  return (found != kErrorTable.end() && found->code == code) ? &*found : nullptr;
}
