/*
 * Lets a plug-in reach the native window: the registrar's view handle is wrapped once at
 * construction and lent out as a pointer.
 */
#pragma once

#include "flutter/plugin_registrar.h"

namespace flutter {

class FlutterView {
 public:
  explicit FlutterView(FlutterDesktopViewRef view) : view_(view) {}
  HWND GetNativeWindow() const { return FlutterDesktopViewGetHWND(view_); }

 private:
  FlutterDesktopViewRef view_;
};

// The Windows flavour of a registrar: adds the view.
class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar)
      : PluginRegistrar(registrar),
        view_(std::make_unique<FlutterView>(FlutterDesktopPluginRegistrarGetView(registrar))) {}

  FlutterView* GetView() { return view_.get(); }

 private:
  // Destroyed before the base class part, which holds the plug-ins, so a plug-in's destructor must
  // not use it.
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter
