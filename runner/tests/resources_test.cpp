// The resources compiled into quillamore.exe (Windows build only), read back through Win32 from
// the executable beside this test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "quillamore_version.h"

namespace {

// The project's version as UTF-16 text.
#define QUILLAMORE_WIDE_TEXT(text) L##text
// The extra level expands the argument before L is pasted on. Pasting directly would form the
// single token LQUILLAMORE_VERSION_TEXT instead of a wide literal.
#define QUILLAMORE_WIDE(text) QUILLAMORE_WIDE_TEXT(text)
constexpr const wchar_t* kVersion = QUILLAMORE_WIDE(QUILLAMORE_VERSION_TEXT);

// A null module handle yields the path of the running test. Cutting after the last backslash keeps
// the folder: C:\out\t.exe becomes C:\out\quillamore.exe.
std::wstring ExecutablePath() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.rfind(L'\\') + 1) + L"quillamore.exe";
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading as a data file runs none of the executable's code and resolves none of its imports;
    // the second flag still lays it out so that resources can be found.
    module_ = LoadLibraryExW(ExecutablePath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open quillamore.exe: " << GetLastError();
  }
  void TearDown() override { FreeLibrary(module_); }

  // The raw bytes of one resource; empty when it is missing.
  std::string Resource(LPCWSTR type, int id) {
    // MAKEINTRESOURCEW carries the number in a pointer argument, which is how Win32 tells a
    // numeric id from a name.
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    // The locked pointer refers to the loaded module and needs no release; the copy returned below
    // stays valid after TearDown frees the module.
    const char* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, IconGroup101HoldsEveryRequiredSizeIn32Bits) {
  std::string group = Resource(RT_GROUP_ICON, 101);
  ASSERT_GE(group.size(), 6u);
  // Reads a little-endian 16-bit value: bytes 0x20, 0x00 give 32. The casts to uint8_t keep bytes
  // of 0x80 and above from being sign-extended.
  auto word = [&group](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(group[at]) |
                                 static_cast<uint8_t>(group[at + 1]) << 8);
  };
  // A directory header (reserved, type 1, count), then 14-byte entries: width and height (0 for
  // 256), colours, reserved, planes, bit count, byte size, resource id.
  EXPECT_EQ(word(2), 1u);
  unsigned count = word(4);
  // The exact size also bounds the loop's reads. Nine entries, for example, need 6 + 14 * 9 = 132
  // bytes.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    size_t entry = 6 + 14 * i;
    unsigned width = static_cast<uint8_t>(group[entry]);
    unsigned height = static_cast<uint8_t>(group[entry + 1]);
    EXPECT_EQ(width, height);
    EXPECT_EQ(word(entry + 6), 32u) << "entry " << i;
    sizes.push_back(width == 0 ? 256 : width);
  }
  // Sorting makes the order of the icon's entries irrelevant, while duplicates still count: 256
  // has to occur exactly twice.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 96, 128, 256, 256}));
}

TEST_F(ResourcesTest, ManifestDeclaresPerMonitorV2AsInvokerAndTheSupportedSystems) {
  // Id 1 is the one under which Windows looks for an executable's own manifest. A missing resource
  // gives an empty string, which fails the checks below.
  std::string manifest = Resource(RT_MANIFEST, 1);
  EXPECT_THAT(manifest, ::testing::HasSubstr(">PerMonitorV2</dpiAwareness>"));
  EXPECT_THAT(manifest, ::testing::HasSubstr(R"(level="asInvoker" uiAccess="false")"));
  for (const char* system : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // 7
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // 8
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // 8.1
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // 10 and 11
    EXPECT_THAT(manifest, ::testing::HasSubstr(system));
  }
}

TEST_F(ResourcesTest, VersionResourceInUsEnglishCodePage1252) {
  std::wstring path = ExecutablePath();
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // MAKELONG takes the low word first, so the major number lands in the upper half. Version 2.5.7
  // would give 0x00020005 here and 0x00070000 for the low part, whose lower word must be 0.
  const DWORD high = MAKELONG(QUILLAMORE_VERSION_MINOR, QUILLAMORE_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, QUILLAMORE_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);

  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  // The pair is language, then code page. Written as hexadecimal digits, 0x0409 and 1252 (0x04e4)
  // form the block name 040904e4 queried below.
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 1252);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileVersion", kVersion},       {L"ProductVersion", kVersion},
      {L"ProductName", L"Quillamore"},  {L"FileDescription", L"Quillamore"},
      {L"InternalName", L"Quillamore"}, {L"OriginalFilename", L"quillamore.exe"},
  };
  for (const auto& [name, expected] : strings) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &length)) << name;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), expected) << name;
  }
}

// The export table of a 64-bit PE file: its module name and exported names. Empty when the file
// cannot be read as one.
struct PeExports {
  std::string module_name;
  std::set<std::string> names;
};

// Follows the headers from the DOS header to the NT headers, the section table and the export
// directory, testing that each lies within the file before copying it out. Copying with memcpy
// avoids reading structures at unaligned addresses.
PeExports ReadExports(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PeExports exports;
  auto fits = [&bytes](size_t offset, size_t size) { return offset + size <= bytes.size(); };
  IMAGE_DOS_HEADER dos;
  if (!fits(0, sizeof(dos))) return exports;
  std::memcpy(&dos, bytes.data(), sizeof(dos));
  IMAGE_NT_HEADERS64 nt;
  if (!fits(dos.e_lfanew, sizeof(nt))) return exports;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof(nt));
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return exports;
  }
  // The section table follows the optional header, whose length is taken from the file header
  // rather than from the structure's size.
  size_t section_table = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                         nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  if (!fits(section_table, sections.size() * sizeof(IMAGE_SECTION_HEADER))) return exports;
  std::memcpy(sections.data(), bytes.data() + section_table,
              sections.size() * sizeof(IMAGE_SECTION_HEADER));
  // File offset of a relative virtual address; 0 when no section holds it.
  auto offsetOf = [&sections](DWORD rva) -> size_t {
    for (const IMAGE_SECTION_HEADER& section : sections) {
      // A section's size in memory and in the file can differ, so the larger one sets the range.
      // With VirtualAddress 0x3000 and PointerToRawData 0x1800, address 0x3010 maps to offset
      // 0x1810.
      if (rva >= section.VirtualAddress &&
          rva <
              section.VirtualAddress + std::max(section.Misc.VirtualSize, section.SizeOfRawData)) {
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    // Zero can stand for "not found" because offset 0 holds the DOS header.
    return 0;
  };
  auto text = [&](DWORD rva) {
    size_t at = offsetOf(rva);
    // An address outside the file gives an empty string, and the length search below stops at the
    // end of the file.
    if (at == 0 || at >= bytes.size()) return std::string();
    return std::string(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
  };
  const IMAGE_DATA_DIRECTORY& directory =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  size_t at = offsetOf(directory.VirtualAddress);
  IMAGE_EXPORT_DIRECTORY table;
  // A directory address of zero means that the image exports nothing by this table.
  if (directory.VirtualAddress == 0 || at == 0 || !fits(at, sizeof(table))) return exports;
  std::memcpy(&table, bytes.data() + at, sizeof(table));
  exports.module_name = text(table.Name);
  size_t names = offsetOf(table.AddressOfNames);
  // AddressOfNames leads to an array of 4-byte addresses, each pointing to a name, hence two
  // translations per name.
  for (DWORD i = 0; i < table.NumberOfNames && names != 0 && fits(names + 4 * i, 4); ++i) {
    DWORD rva;
    std::memcpy(&rva, bytes.data() + names + 4 * i, 4);
    exports.names.insert(text(rva));
  }
  return exports;
}

// The exported name that carries `function`'s name and is not exactly it (a decorated name).
std::string DecoratedExport(const std::set<std::string>& names, const std::string& function) {
  // The set is sorted, so with several matches the first in sort order is returned; with none, the
  // empty result fails the callers' substring checks.
  for (const std::string& name : names) {
    if (name != function && name.find(function) != std::string::npos) return name;
  }
  return std::string();
}

TEST(ExportsTest, TheFourRegistrationFunctionsAreExportedByName) {
  PeExports exports = ReadExports(ExecutablePath());
  // An unreadable file leaves this name empty, so the test fails here even though the checks for
  // absent names below would pass on an empty set.
  EXPECT_EQ(exports.module_name, "quillamore.exe");
  const std::set<std::string>& names = exports.names;
  EXPECT_THAT(names, ::testing::Contains("FirebaseAuthPluginCApiRegisterWithRegistrar"));
  EXPECT_THAT(names, ::testing::Contains("FirebaseRemoteConfigPluginCApiRegisterWithRegistrar"));
  // Decorated names that encode the parameter types.
  EXPECT_THAT(names,
              ::testing::Not(::testing::Contains("FirebaseCorePluginCApiRegisterWithRegistrar")));
  EXPECT_THAT(DecoratedExport(names, "FirebaseCorePluginCApiRegisterWithRegistrar"),
              ::testing::HasSubstr("FlutterDesktopPluginRegistrar"));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("RegisterFlutterFirebasePlugin")));
  EXPECT_THAT(DecoratedExport(names, "RegisterFlutterFirebasePlugin"),
              ::testing::HasSubstr("FlutterFirebasePlugin"));
}

}  // namespace
