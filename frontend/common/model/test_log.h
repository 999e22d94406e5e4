#pragma once
// The program's test log: when the environment variable TABLARIUM_TEST_LOG names a file, the
// program writes a line there for each event a scenario waits on ("READY ...", "PAINT ...",
// "LOAD ...", "SELECT ...", "EXIT code N"), each prefixed with the milliseconds since the log
// opened. Scenarios wait for these lines instead of sleeping; in this mode anything animated
// holds still so frames are stable. Callable from any thread; each line is written and flushed
// as one unit.
#include "frontend/common/model/logger.h"

inline constexpr const char* kTestLogVariable = "TABLARIUM_TEST_LOG";

// Opens the file the variable names (replacing it); false when unset or not writable.
bool TestLog_Open();
bool TestLog_OpenPath(const char* utf8Path);
bool TestLog_Enabled();
// Milliseconds since the log opened: the clock of its lines' prefix.
double TestLog_Now();
void TestLog_Write(const char* format, ...) TABLARIUM_PRINTF(1, 2);
void TestLog_Close();
