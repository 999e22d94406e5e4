#include "spreadsheet/core/cell_value.h"
