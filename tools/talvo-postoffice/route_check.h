// The route texts the post office's admin tool accepts: those the mail client's own route
// parser accepts, so that no route is set that would fail every message sent along it.
#pragma once

#include <string>

// True when the client would accept `text` as a route; else `problem` says why, in the
// client's own words.
bool CheckRouteText(const std::string& text, std::string* problem);
