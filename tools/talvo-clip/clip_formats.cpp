/*
 * Translates between clipboard format numbers and names. Both directions share one table of
 * standard names and turn to the clipboard's registered names for numbers from 0xC000 on.
 */
#include "tools/talvo-clip/clip_formats.h"

#include <strings.h>

#include <cstdlib>

#include "platform/user/user.h"

namespace clip {
namespace {

struct Standard {
  UINT format;
  const char* name;
};
// The names the client's string table gives the standard formats.
constexpr Standard kStandard[] = {
    {1, "Text"}, {2, "Bitmap"},         {3, "Metafile"},         {4, "Symbolic link"},
    {5, "DIF"},  {129, "Private Text"}, {130, "Private Bitmap"}, {131, "Private Metafile"},
};

}  // namespace

std::string FormatName(UINT format) {
  for (const Standard& s : kStandard)
    if (s.format == format) return s.name;
  // Stays empty for an unregistered number, so the caller gets "".
  char name[256] = {};
  if (format >= 0xC000 && GetClipboardFormatName(format, name, sizeof name) > 0) return name;
  return "";
}

UINT ParseFormat(const std::string& word, bool register_new) {
  if (word.empty()) return 0;
  char* end = nullptr;
  unsigned long number = std::strtoul(word.c_str(), &end, 0);
  // Only a word that is wholly a number counts as one; "3D" goes on to the name lookup. Base 0
  // also accepts hexadecimal, so "0x81" gives 129, Private Text.
  if (*end == '\0') {
    if (number == 0 || number > 0xFFFF) return 0;
    // Numbers from 0xC000 on are given by registering a name.
    if (number >= 0xC000 && FormatName(static_cast<UINT>(number)).empty()) return 0;
    return static_cast<UINT>(number);
  }
  for (const Standard& s : kStandard)
    if (strcasecmp(s.name, word.c_str()) == 0) return s.format;
  if (register_new) return RegisterClipboardFormat(word.c_str());
  // Zero both starts and ends the enumeration, which covers only formats now on the clipboard.
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    if (format >= 0xC000 && strcasecmp(FormatName(format).c_str(), word.c_str()) == 0) return format;
  return 0;
}

bool IsBitmap(UINT format) { return format == CF_BITMAP || format == CF_DSPBITMAP; }

}  // namespace clip
