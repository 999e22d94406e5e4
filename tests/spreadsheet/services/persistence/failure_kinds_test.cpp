// Engine failures reach a Result and the C interface with their kind, not as internal errors,
// and with the message they always had.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/formula/formula_parser.h"
#include "spreadsheet/services/persistence/compression_handler.h"
#include "spreadsheet/services/persistence/package_manifest.h"
#include "spreadsheet/services/persistence/persistence_text.h"

namespace tablarium {
namespace {

// Each row runs one failing call and checks what describeException makes of the exception it
// throws. A new kind of failure needs only a new row.
TEST(FailureKinds, EngineFailuresCarryTheirKindAndMessage) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    ErrorCode code;
    // Only the beginning of the message is compared, so a row can leave out a varying tail:
    // "Invalid JSON in manifest: " stops before the parser's own detail.
    std::string textStart;
  };
  const Case cases[] = {
      {"formula's first token", [] { FormulaParser().parse("=#"); }, ErrorCode::InvalidFormula,
       "Unexpected character: #"},
      {"unterminated string", [] { FormulaParser().parse("=\"abc"); }, ErrorCode::InvalidFormula,
       "Unterminated string"},
      {"Base64", [] { decodeBase64("@@@@"); }, ErrorCode::InvalidFormat, "Invalid Base64 data"},
      {"manifest JSON", [] { parseManifest("{"); }, ErrorCode::InvalidFormat,
       "Invalid JSON in manifest: "},
      {"manifest without count", [] { parseManifest("{}"); }, ErrorCode::InvalidFormat,
       "Missing required field 'sheetCount' in manifest"},
      {"negative sheet count", [] { parseManifest(R"({"sheetCount":-1})"); },
       ErrorCode::InvalidFormat, "Invalid sheetCount in manifest: sheetCount is negative"},
      {"compression level", [] { CompressionHandler().setCompressionLevel(10); },
       ErrorCode::InvalidValue, "Compression level must be between 0 and 9"},
      {"value of a failed Result", [] { (void)Result<int>::err("gone").value(); },
       ErrorCode::InvalidOperation, "Attempt to get value from failed Result: "},
  };
  // The exception is kept in an exception_ptr, so the checks run after the handler has ended and
  // one catch serves whatever type a row throws.
  for (const Case& c : cases) {
    std::exception_ptr caught;
    try {
      c.fail();
    } catch (...) {
      caught = std::current_exception();
    }
    // A call that throws nothing leaves the pointer null. The assertion then ends the test and
    // names the row, before describeException would be handed a null pointer.
    ASSERT_TRUE(caught) << c.what;
    const ExceptionReport report = describeException(caught);
    EXPECT_EQ(report.code, c.code) << c.what << ": " << report.text;
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(report.text.rfind(c.textStart, 0), 0u) << c.what << ": " << report.text;
  }
}

}  // namespace
}  // namespace tablarium
