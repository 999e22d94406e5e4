#pragma once
// The interface moved below its users; this path stays for code written against it.
#include "spreadsheet/core/i_index_manager.h"
