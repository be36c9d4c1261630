// Identifiers of the sample script.
#pragma once
#define IDM_OPEN 100
#define IDM_LAST (IDM_OPEN + 9)
#define ID_NAME WM_USER+1
#define ID_STYLE ES_MULTILINE|ES_AUTOVSCROLL
