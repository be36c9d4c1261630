// Resources of a module: the compiled bundle that a program registers for its instance, and
// the loaders that look into it.
#pragma once

#include "platform/kernel/resource_types.h"
#include "platform/kernel/types.h"

namespace platform {

void RegisterResources(HINSTANCE instance, const res::Bundle* bundle);
const res::Bundle* ResourcesOf(HINSTANCE instance);

// Lookups by name, letter case ignored; nullptr when the bundle has no such resource.
const res::Menu* FindMenuResource(HINSTANCE instance, const char* name);
const res::AcceleratorTable* FindAcceleratorResource(HINSTANCE instance, const char* name);
const res::Dialog* FindDialogResource(HINSTANCE instance, const char* name);
const res::Icon* FindIconResource(HINSTANCE instance, const char* name);

}  // namespace platform

// Copies string `id` of the instance's string table into `buffer` (at most size - 1 bytes and
// a NUL). Returns the number of bytes copied, 0 when there is no such string.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);
