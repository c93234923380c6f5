// A stand-in for the WebView2 runtime's client library: it exports the entry point the program
// calls and refuses to make an environment, as a broken runtime would. Tests register it the way
// the real runtime registers itself.
#include <windows.h>

#include <WebView2.h>

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool, int, PCWSTR, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (done != nullptr) done->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
    return S_OK;
}
