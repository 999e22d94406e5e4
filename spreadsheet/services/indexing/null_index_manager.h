#pragma once
// The no-op manager moved beside its interface; this path stays for code written against it.
#include "spreadsheet/core/null_index_manager.h"
