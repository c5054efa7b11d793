// The string table.
#pragma once

#include "platform/kernel/win_types.h"

// The text of string resource `id`, or null when the table has none.
LPCSTR LoadResourceString(UINT id);
