#pragma once
// The table window's mouse and keyboard messages: each goes through the input routing
// (model/input_routing.h) to the scrollbars, the in-cell editor or the grid's handlers
// (model/grid_input.h), and the window then does what their results ask: repaint, cursor,
// scrollbars, focus, clipboard, the editor. Interface thread only.
#include "frontend/common/model/text_edit.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/table_control.h"

// The window's DIP scale and client size in DIP.
float TableWindow_DipScale(HWND window);
D2D1_SIZE_F TableWindow_ClientDip(HWND window);
// A mouse message's point in DIP.
D2D1_POINT_2F TableWindow_PointDip(HWND window, LPARAM lParam);

// Handles a mouse or keyboard message; false for any other message.
bool TableInput_OnMessage(TableControl* control, UINT message, WPARAM wParam, LPARAM lParam);
// The state the input routing decides by, for a point in DIP.
InputRouteState TableInput_RouteState(TableControl* control, float x, float y);
// Closes the in-cell editor, saving its text with accept; nothing when it is closed.
void TableInput_CloseEditor(TableControl* control, bool accept);
// Logs "INPUT <kind> at=<ms> waited=<ms>" where the handling of an input starts: at is the test
// log's clock when the input was made, waited how long it sat in the queue (0 for a message that
// is sent rather than queued). Nothing without a test log.
void TableInput_LogInput(const char* kind, bool queued);
// The text fields' key for a virtual key (Ctrl picks the clipboard and select-all letters).
EditKey TableInput_EditKey(WPARAM key, bool ctrl);
