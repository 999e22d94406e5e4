#pragma once
// Files and environment values named in UTF-8 on both targets (a char* path is not UTF-8 to the
// Windows C runtime).
#include <cstdio>
#include <string>

std::FILE* OpenForAppend(const char* utf8Path);
std::FILE* OpenForWrite(const char* utf8Path);
// The variable's value in UTF-8; empty when it is not set.
std::string GetEnvironmentUtf8(const char* name);
