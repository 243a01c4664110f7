// Makes and owns an engine and the view that shows it.
#ifndef FLUTTER_WRAPPER_FLUTTER_VIEW_CONTROLLER_H_
#define FLUTTER_WRAPPER_FLUTTER_VIEW_CONTROLLER_H_

#include <flutter_windows.h>
#include <windows.h>

#include <memory>
#include <optional>

#include "dart_project.h"
#include "flutter_engine.h"
#include "flutter_view.h"

namespace flutter {

class FlutterViewController {
 public:
  // A view of `width` × `height` physical pixels. When the view cannot be made, "Failed to create
  // view controller." is written to standard error and view() is null.
  explicit FlutterViewController(int width, int height, const DartProject& project);
  virtual ~FlutterViewController();

  FlutterViewController(FlutterViewController const&) = delete;
  FlutterViewController& operator=(FlutterViewController const&) = delete;

  FlutterViewId view_id() const;
  FlutterEngine* engine() const { return engine_.get(); }
  FlutterView* view() const { return view_.get(); }

  // Redraws the view at once.
  void ForceRedraw();

  // Offers a message of the view's top-level window to the engine; its answer when the engine
  // consumed it.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  std::shared_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
  FlutterDesktopViewControllerRef controller_ = nullptr;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_FLUTTER_VIEW_CONTROLLER_H_
