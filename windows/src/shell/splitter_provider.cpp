/*
 * Exposes the composer splitter to UI Automation through a COM object that offers a range value,
 * and delivers it in reply to the window's request. splitter_uia_answer obtains the two looked-up
 * library functions from uia_core, creates a provider, passes it to the library and drops its own
 * reference. From then on the reference count alone decides how long the object lives. Getters
 * load shared height values, while SetValue only stores a request and posts a message, so no
 * provider method resizes a window itself.
 */
#include "windows/src/shell/splitter_provider.h"

#include <oleauto.h>
#include <uiautomationclient.h>

#include <atomic>

#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/splitter_math.h"

namespace shell {
namespace {

// uiautomationcore.dll has no import library here: its two provider-side calls are
// looked up once and kept (the library stays loaded).
using ReturnRawElementProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);

// The slider control type (not in the SDK headers at hand).
constexpr long SLIDER_CONTROL_TYPE = 50015;

// Yields null when the library has no such export, which is why both pointers are tested before
// use.
template <class F>
F proc(HMODULE dll, const char* name) {
  // Through the generic function pointer type, as GetProcAddress's answer has no real type.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(dll, name)));
}

struct UiaCore {
  ReturnRawElementProvider return_provider = nullptr;
  HostProviderFromHwnd host_provider = nullptr;
};

const UiaCore& uia_core() {
  // A function-local static is initialized once even when several threads arrive together. A
  // failed load is kept as well: both pointers stay null and later calls don't try again.
  static const UiaCore core = [] {
    UiaCore c;
    if (HMODULE dll = ::LoadLibraryW(L"uiautomationcore.dll")) {
      c.return_provider = proc<ReturnRawElementProvider>(dll, "UiaReturnRawElementProvider");
      c.host_provider = proc<HostProviderFromHwnd>(dll, "UiaHostProviderFromHwnd");
    }
    return c;
  }();
  return core;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // released through its interfaces, never deleted by them
class SplitterProvider final : public IRawElementProviderSimple, public IRangeValueProvider {
 public:
  explicit SplitterProvider(HWND splitter) : splitter_(splitter) {}

  // IUnknown (both interfaces share one identity)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The class inherits IUnknown twice, so a request for IUnknown has to go through the same base
    // each time. COM callers compare these pointers to tell whether two interfaces belong to one
    // object.
    if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (iid == IID_RANGE_VALUE_PROVIDER) {
      *out = static_cast<IRangeValueProvider*>(this);
    } else if (iid == IID_IMarshal) {
      // Returns at once because the marshaler's QueryInterface already counts the reference it
      // hands out; reaching the AddRef below would count it twice.
      return marshaler(out);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result of the atomic decrement is kept in a local. Only one thread can see 0, and
    // reading refs_ again could touch an object that another thread has already deleted.
    const ULONG left = --refs_;
    if (left == 0) {
      if (IUnknown* m = marshaler_.load()) m->Release();
      delete this;
    }
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (options == nullptr) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Success with a null result is how a provider says that it doesn't support a pattern.
    if (pattern != UIA_RangeValuePatternId) return S_OK;
    // The pattern gets an object of its own. Its count goes from 1 at construction to 2 in
    // QueryInterface and back to 1 at the Release, and if QueryInterface failed, that Release
    // would delete it.
    auto* fresh = new SplitterProvider(splitter_);
    const HRESULT hr = fresh->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    fresh->Release();  // the caller holds the only reference now
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    ::VariantInit(value);
    switch (property) {
      case UIA_ControlTypePropertyId:
        value->vt = VT_I4;
        value->lVal = SLIDER_CONTROL_TYPE;
        break;
      case UIA_NamePropertyId:
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(L"Resize message box");
        break;
      case UIA_IsKeyboardFocusablePropertyId:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_TRUE;
        break;
      case UIA_AutomationIdPropertyId:
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(L"ComposerSplitter");
        break;
      default:
        break;  // VT_EMPTY: the host window's provider answers
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const UiaCore& core = uia_core();
    if (core.host_provider == nullptr) return E_NOTIMPL;
    return core.host_provider(splitter_, out);
  }

  // IRangeValueProvider
  HRESULT STDMETHODCALLTYPE SetValue(double value) override {
    // The store comes before the post, so the handler of the message finds the new height. A value
    // of 72.5 is stored as 73 and -5 as 0; the composer's own limits aren't applied here. S_OK
    // means that the request was noted, not that the height has changed.
    PENDING_COMPOSER_HEIGHT.store(requested_height(value));
    (void)util::post_message(MAIN_WINDOW.load(), WM_APP_PUMP, 0, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Value(double* value) override {
    return put(value, static_cast<double>(COMPOSER_HEIGHT.load()));
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) override {
    if (read_only == nullptr) return E_POINTER;
    *read_only = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* value) override {
    return put(value, static_cast<double>(COMPOSER_MAX_HEIGHT.load()));
  }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* value) override { return put(value, COMPOSER_MIN); }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) override { return put(value, 40.0); }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) override { return put(value, 10.0); }

 private:
  // Private, so that an instance can't live on the stack or be deleted from outside; Release is
  // the way to end it.
  ~SplitterProvider() = default;

  static HRESULT put(double* out, double value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  // The free-threaded marshaler, made on first request, makes the object agile.
  HRESULT marshaler(void** out) {
    // Two threads may both find null and each make a marshaler. The exchange lets the first one
    // in, the other releases its own copy, and both then use the stored one.
    if (marshaler_ == nullptr) {
      IUnknown* made = nullptr;
      const HRESULT hr = ::CoCreateFreeThreadedMarshaler(static_cast<IRawElementProviderSimple*>(this), &made);
      if (FAILED(hr)) return hr;
      IUnknown* expected = nullptr;
      if (!marshaler_.compare_exchange_strong(expected, made)) made->Release();
    }
    return marshaler_.load()->QueryInterface(IID_IMarshal, out);
  }

  // Starts at 1 for the creator, who therefore owes one Release.
  std::atomic<ULONG> refs_{1};
  std::atomic<IUnknown*> marshaler_{nullptr};
  HWND splitter_;
};
#pragma GCC diagnostic pop

}  // namespace

IRawElementProviderSimple* new_splitter_provider(HWND splitter) {
  return new SplitterProvider(splitter);
}

LRESULT splitter_uia_answer(HWND splitter, WPARAM wparam, LPARAM lparam) {
  const UiaCore& core = uia_core();
  if (core.return_provider == nullptr) return 0;
  IRawElementProviderSimple* provider = new_splitter_provider(splitter);
  const LRESULT result = core.return_provider(splitter, wparam, lparam, provider);
  // Gives up the creator's reference; the provider lives on only if the call above led to further
  // references.
  provider->Release();
  return result;
}

}  // namespace shell
