#pragma once
// The services every sheet owns, under the names the sheet uses, declared only: sheet.h and its
// users need no more than this. sheet_services.h has the definitions.
namespace tablarium {

class ConditionalFormattingManager;
class ValidationEngine;
class AsyncIndexManagerAdapter;

using SheetIndexManagerAdapter = AsyncIndexManagerAdapter;
using SheetConditionalFormatting = ConditionalFormattingManager;
using SheetValidationEngine = ValidationEngine;

}  // namespace tablarium
