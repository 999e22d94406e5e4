#pragma once
// The Windows, Direct2D and DirectWrite headers, in one place for the window parts.
// WINVER/_WIN32_WINNT 0x0A00 (MinGW hides the per-monitor DPI functions below 0x0605) and
// WIDL_EXPLICIT_AGGREGATE_RETURNS (without it, COM methods that return a struct, such as
// ID2D1RenderTarget::GetSize, use the wrong convention and return garbage) come from the build.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#error "WIDL_EXPLICIT_AGGREGATE_RETURNS must be defined before d2d1.h"
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0A00
#error "_WIN32_WINNT must be 0x0A00"
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <windows.h>
