// The registration functions that the executable exports by name, read from its ELF dynamic
// symbol table (Linux build; the Windows build's export table is checked in resources_test).
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the symbols the executable defines and exports; empty when it cannot be read.
std::set<std::string> ExportedNames(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shoff + size_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) {
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (section.sh_offset + section.sh_size > bytes.size() ||
        strings.sh_offset + strings.sh_size > bytes.size()) {
      continue;
    }
    for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
         offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof(symbol));
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) continue;
      const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
    }
  }
  return names;
}

// The exported name that carries `function`'s name and is not exactly it (a decorated name).
std::string DecoratedExport(const std::set<std::string>& names, const std::string& function) {
  for (const std::string& name : names) {
    if (name != function && name.find(function) != std::string::npos) return name;
  }
  return std::string();
}

TEST(ExportsTest, TheFourRegistrationFunctionsAreExportedByName) {
  std::set<std::string> names = ExportedNames(QUILLAMORE_EXECUTABLE);
  ASSERT_FALSE(names.empty()) << "cannot read " << QUILLAMORE_EXECUTABLE;
  // Plain names.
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
