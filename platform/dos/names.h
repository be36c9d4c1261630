// DOS names of host files. A host name that is a valid 8.3 name is shown in upper case; any
// other name is shown under a short alias computed from the long name alone: up to four
// characters of its stem, a tilde, three hash characters and up to three characters of its
// extension ("Quarterly report.pdf" becomes "QUAR~BWA.PDF"). The alias is the same in every
// session and on every machine, so no table of aliases is kept.
#pragma once

#include <string>
#include <string_view>

namespace platform::dos {

// Room for an 8.3 name and its NUL.
constexpr int kDosNameSize = 13;

// A name of one to eight characters, optionally a full stop and one to three more, of the
// characters DOS allows in names (letters of either case, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~).
bool IsShortName(std::string_view name);
// The alias of a long host name.
std::string ShortAlias(std::string_view long_name);
// The name a DOS program sees for a host name: the short name upper-cased, or the alias.
std::string DosNameOf(std::string_view host_name);
// True when the DOS name given by a program names this host entry: the host name itself in
// any letter case, or the entry's DOS name.
bool NameMatches(std::string_view given, std::string_view host_name);
// DOS wildcard matching of a DOS name: name and extension are matched as the fields of eight
// and three characters, "*" fills the rest of its field with "?", and "?" matches any
// character or the end of the field. Letter case is ignored. "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view dos_name);
// True when the text may become a new host name: not empty, not "." or "..", and free of
// control characters, wildcards and path separators.
bool IsValidNewName(std::string_view name);
// The text upper-cased in the letters a to z only.
std::string UpperAscii(std::string_view text);

}  // namespace platform::dos
