/*
 * Fills a list box with stored names: logins alone, or four address kinds, personal ones
 * alternating with public.
 */
#include "compose/envelope/name_choices.h"

#include "namesui/name_lists.h"

void AddLoginChoices(HWND list) { FillNameList(list, Logins); }

void AddAddressChoices(HWND list) {
  for (NameKind kind : {PersonalLists, PublicLists, PersonalAddressBook, PublicAddressBook}) FillNameList(list, kind);
}
