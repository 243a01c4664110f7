// Desktop control through the desktop test controls: the simulated desktop of the Linux build, or
// the real one of the Windows build, where the monitor set cannot be changed.
#include "desktop_control.h"

#include <flatbuffers/flexbuffers.h>

#include <algorithm>
#include <limits>
#include <sstream>

#include "quillamore_desktop.h"
#include "wire_text.h"

namespace engine {
namespace {

std::string Narrow(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::string RectJson(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// "main": the top-level window that holds the view; "presentation": the presenter's window.
HWND FindNamedWindow(const std::string& name, HWND view) {
  if (name == "main") {
    HWND root = GetAncestor(view, GA_ROOT);
    return root != view ? root : nullptr;
  }
  if (name == "presentation") {
    for (const DesktopWindowInfo& info : DesktopTopLevelWindows()) {
      if (info.class_name == L"VELTHORNE_EXTERNAL_DISPLAY") return info.hwnd;
    }
  }
  return nullptr;
}

// A number of a request as an integer within [low, high]. JSON numbers with a fraction or an
// exponent arrive as floats, and converting one beyond the 64-bit range would be undefined, so a
// float is held within the range first (NaN counts as 0) and then rounded toward zero.
int64_t IntegerIn(const flexbuffers::Reference& value, int64_t low, int64_t high) {
  if (value.IsFloat()) {
    double real = value.AsDouble();
    if (real != real) real = 0;
    if (real <= static_cast<double>(low)) return low;
    if (real >= static_cast<double>(high)) return high;
    return static_cast<int64_t>(real);
  }
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t number = value.IsUInt() && value.AsUInt64() > kMax ? kMax : value.AsInt64();
  return std::clamp(number, low, high);
}

// A flag of a request: true or false, or a number, true unless zero. flexbuffers' own AsBool
// converts a float to an unsigned integer, which is undefined for a negative or huge one.
bool FlagOf(const flexbuffers::Reference& value) {
  return value.IsFloat() ? value.AsDouble() != 0 : value.AsBool();
}

int64_t LongOf(const flexbuffers::Reference& value) {
  return IntegerIn(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
}

bool SetMonitors(const flexbuffers::Reference& list, std::string* error) {
  if (!list.IsVector()) {
    *error = "monitors must be a list";
    return false;
  }
  std::vector<DesktopMonitor> monitors;
  flexbuffers::Vector items = list.AsVector();
  for (size_t i = 0; i < items.size(); ++i) {
    flexbuffers::Map item = items[i].AsMap();
    flexbuffers::Reference rect = item["rect"];
    if (!items[i].IsMap() || !rect.IsVector() || rect.AsVector().size() != 4) {
      *error = "each monitor needs a rect [left, top, right, bottom]";
      return false;
    }
    flexbuffers::Vector r = rect.AsVector();
    constexpr int64_t kMaxDpi = std::numeric_limits<UINT>::max();
    DesktopMonitor monitor = {
        {static_cast<LONG>(LongOf(r[0])), static_cast<LONG>(LongOf(r[1])),
         static_cast<LONG>(LongOf(r[2])), static_cast<LONG>(LongOf(r[3]))},
        FlagOf(item["primary"]),
        item["dpi"].IsNull() ? 96u : static_cast<UINT>(IntegerIn(item["dpi"], 0, kMaxDpi))};
    monitors.push_back(monitor);
  }
  if (!DesktopSetMonitors(monitors)) {
    *error = "this desktop's monitors cannot be changed";
    return false;
  }
  return true;
}

bool PressKey(const flexbuffers::Map& key, HWND view, std::string* error) {
  HWND target = FindNamedWindow(key["window"].AsString().str(), view);
  if (target == nullptr) {
    *error = "no such window";
    return false;
  }
  WPARAM vk = static_cast<WPARAM>(IntegerIn(key["vk"], 0, std::numeric_limits<int64_t>::max()));
  PostMessageW(target, WM_KEYDOWN, vk, 1);
  PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  return true;
}

bool Capture(const flexbuffers::Map& capture, HWND view, std::string* error) {
  HWND target = FindNamedWindow(capture["window"].AsString().str(), view);
  std::string path = capture["path"].AsString().str();
  if (target == nullptr || path.empty()) {
    *error = target == nullptr ? "no such window" : "capture needs a path";
    return false;
  }
  // Paint what is due first, so the picture shows the latest state.
  UpdateWindow(target);
  if (!DesktopCaptureWindow(target, path)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string WindowsJson() {
  std::ostringstream out;
  out << "[";
  bool first = true;
  for (const DesktopWindowInfo& info : DesktopTopLevelWindows()) {
    out << (first ? "" : ",") << R"({"class":)" << JsonQuote(Narrow(info.class_name))
        << R"(,"title":)" << JsonQuote(Narrow(info.title)) << R"(,"rect":)" << RectJson(info.rect)
        << R"(,"visible":)" << (info.visible ? "true" : "false") << "}";
    first = false;
  }
  out << "]";
  return out.str();
}

}  // namespace

std::string HandleDesktopRequest(const std::vector<uint8_t>& request, HWND view) {
  flexbuffers::Map object = flexbuffers::GetRoot(request).AsMap();
  std::string head = R"({"op":"desktop","id":)" +
                     std::to_string(IntegerIn(object["id"], std::numeric_limits<int64_t>::min(),
                                              std::numeric_limits<int64_t>::max()));
  std::string error;
  bool ok;
  std::string extra;
  if (!object["monitors"].IsNull()) {
    ok = SetMonitors(object["monitors"], &error);
  } else if (object["key"].IsMap()) {
    ok = PressKey(object["key"].AsMap(), view, &error);
  } else if (object["capture"].IsMap()) {
    ok = Capture(object["capture"].AsMap(), view, &error);
  } else if (FlagOf(object["windows"])) {
    ok = true;
    extra = R"(,"windows":)" + WindowsJson();
  } else {
    ok = false;
    error = "unknown desktop request";
  }
  if (!ok) extra = R"(,"error":)" + JsonQuote(error);
  return head + R"(,"ok":)" + (ok ? "true" : "false") + extra + "}";
}

}  // namespace engine
