// Styles shared by the client's dialog templates. The screen is a terminal: one character
// cell is 4 dialog units wide and 8 high, so the templates place everything on that grid.
#define IDC_STATIC -1

// A modal dialog, and a modeless one, which must show itself when it is created.
#define MODAL_STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
#define MODELESS_STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE

// List boxes scroll and take the focus by Tab; LBS_NOTIFY and the border are their defaults.
#define LIST_STYLE WS_VSCROLL | WS_TABSTOP
#define SORTED_LIST_STYLE LBS_SORT | WS_VSCROLL | WS_TABSTOP

// One-line fields scroll sideways; text windows are multi-line with a vertical scroll bar.
#define FIELD_STYLE ES_AUTOHSCROLL
#define PASSWORD_STYLE ES_AUTOHSCROLL | ES_PASSWORD
#define TEXT_WINDOW_STYLE ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL
