// The view that shows the Dart program: a child window.
#ifndef FLUTTER_WRAPPER_FLUTTER_VIEW_H_
#define FLUTTER_WRAPPER_FLUTTER_VIEW_H_

#include <flutter_windows.h>

namespace flutter {

// The id of a view; the one a view controller makes first is 0.
typedef int64_t FlutterViewId;

class FlutterView {
 public:
  explicit FlutterView(FlutterDesktopViewRef view) : view_(view) {}
  virtual ~FlutterView() = default;

  FlutterView(FlutterView const&) = delete;
  FlutterView& operator=(FlutterView const&) = delete;

  HWND GetNativeWindow() { return FlutterDesktopViewGetHWND(view_); }

  // The adapter the view is drawn with; null when there is none.
  IDXGIAdapter* GetGraphicsAdapter() { return FlutterDesktopViewGetGraphicsAdapter(view_); }

 private:
  FlutterDesktopViewRef view_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_FLUTTER_VIEW_H_
