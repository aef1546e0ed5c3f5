// In UI-test mode only, the driver opens a document by its repository-relative path
// with WM_COPYDATA (dwData TEST_OPEN_DOCUMENT, the path as UTF-8), as the item list
// and the sidebar do for a user.
#pragma once

#include <windows.h>

class App;

namespace docs {

inline constexpr ULONG_PTR TEST_OPEN_DOCUMENT = 0x53434f44;  // "SCOD"

// True when the message was a test request and was carried out.
bool on_test_copy_data(App& app, const COPYDATASTRUCT* data);

}  // namespace docs
