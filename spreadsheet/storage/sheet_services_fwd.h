#pragma once
// The services every sheet owns, under the names the sheet uses, declared only: sheet.h and its
// users need no more than this. sheet_services.h has the definitions. Swapping in the real
// column-index manager changes the adapter's alias here and its definition there.
namespace tablarium {

class ConditionalFormattingManager;
class ValidationEngine;
class IndexManagerStandIn;

using SheetIndexManagerAdapter = IndexManagerStandIn;
using SheetConditionalFormatting = ConditionalFormattingManager;
using SheetValidationEngine = ValidationEngine;

}  // namespace tablarium
