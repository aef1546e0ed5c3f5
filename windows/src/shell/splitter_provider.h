// The composer splitter as UI Automation sees it: a slider whose range value is the
// composer's height in pixels at 96 dpi. The provider is agile: UI Automation calls
// it on its own threads, so it reads only the process-wide height values and hands
// a new height to the window thread through PENDING_COMPOSER_HEIGHT and WM_APP_PUMP.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

namespace shell {

// IRangeValueProvider as the platform publishes it (the SDK headers at hand lack it):
// {36DC7AEF-33E6-4691-AFE1-2BE7274B3D33}, methods in the interface's slot order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM interfaces are released, never deleted
MIDL_INTERFACE("36dc7aef-33e6-4691-afe1-2be7274b3d33")
IRangeValueProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * read_only) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};
#pragma GCC diagnostic pop
inline constexpr IID IID_RANGE_VALUE_PROVIDER = {
    0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};

// A new provider for the splitter window, its reference count 1.
[[nodiscard]] IRawElementProviderSimple* new_splitter_provider(HWND splitter);

// The answer to WM_GETOBJECT with UiaRootObjectId: UiaReturnRawElementProvider with a
// new provider (0 when uiautomationcore.dll can't be used).
[[nodiscard]] LRESULT splitter_uia_answer(HWND splitter, WPARAM wparam, LPARAM lparam);

}  // namespace shell
