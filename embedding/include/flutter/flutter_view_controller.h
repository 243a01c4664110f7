#pragma once

#include <flutter_windows.h>

#include <memory>
#include <optional>

#include "flutter/engine_project.h"
#include "flutter/flutter_engine.h"
#include "flutter/plugin_registrar_windows.h"

namespace flutter {

// Makes and owns the engine and its view. When either cannot be made it has neither, and
// "Failed to create view controller." is written to standard error.
class FlutterViewController {
 public:
  FlutterViewController(int width, int height, const EngineProject& project);
  ~FlutterViewController();

  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  FlutterEngine* engine() { return engine_.get(); }
  FlutterView* view() { return view_.get(); }

  // The engine's answer to a top-level window message, when it consumed it.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  std::unique_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
  FlutterDesktopViewControllerRef controller_ = nullptr;
};

}  // namespace flutter
