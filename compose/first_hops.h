// The first-hop check of a delivery: every first hop of the route tree is looked up with the
// Dispatcher; one it does not know is replaced by the alternate route it offers, with the
// hop's recipients hung below that route's end, or dropped when there is none.
#pragma once

// An unknown first hop whose alternate routes lead to further unknown hops is followed at
// most this many times; then it is dropped and logged as below.
constexpr int kAlternateRouteLimit = 8;
// The delivery log line when the limit is reached, after the hop's name.
constexpr const char* kTooManyAlternates = ": Too many alternate routes.";
// Alternate route texts longer than this are refused (the route text limit of the parser).
constexpr int kAlternateRouteTextLimit = 199;

// Runs the check over the tree begun by BeginRouteTree. Returns 0, or the shown code of an
// alternate route that fails to parse (-10204 for route errors, -500); the hops confirmed
// so far stay in the tree.
int CheckFirstHops();
