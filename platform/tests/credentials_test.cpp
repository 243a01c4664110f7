// The Credential Manager as the system uses it. On the simulated desktop each test has a store
// file of its own; under Wine the tests share Wine's Credential Manager, so every target name
// starts with the test's own prefix.
#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quillamore_desktop.h"

namespace {

// Checks writing, reading, deleting and enumerating credentials, with their error codes, through a
// fixture that gives each test a name prefix and a store file. The fixture's helpers turn the
// success flag and the last error into a single number, 0 for success, so that tests compare plain
// values. Tests that hold for any Credential Manager run everywhere; those about Windows limits or
// the store file skip themselves unless the desktop is simulated. The store path is set before the
// first credential call, because even the clean-up in SetUp goes to the store.
constexpr char kWindowsRule[] =
    "a limit of Windows that Wine's Credential Manager does not enforce";
constexpr char kStoreFile[] = "the simulated desktop's store file";

// Widens byte by byte with no decoding, so it is only right for ASCII, which is what the names
// here consist of. Narrow is its inverse under the same condition and turns a null pointer into an
// empty string.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// GoogleTest builds a new fixture object for each test, so the prefix, folder and store path are
// not shared between tests.
class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = std::string("quillamore-test.") + info->name() + "/";
    // A folder of this run's own: other runs of the suite may share the temporary folder.
    static const std::string run_token = std::to_string(std::random_device()());
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("credentials_") + run_token + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    store_ = (folder_ / "store").string();
    DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", store_.c_str());
    // The folder is new, but a shared Credential Manager may still hold what an aborted earlier
    // run left under this prefix.
    DeleteOwn();
  }
  void TearDown() override {
    // A test may have pointed the store elsewhere and stopped at a failed assertion before putting
    // it back, so both variables are reset before cleaning up.
    DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", store_.c_str());
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", nullptr);
    DeleteOwn();
    // Only after DeleteOwn, which still needs the path.
    DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", nullptr);
    // With the error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::wstring Name(const std::string& suffix) const { return Wide(prefix_ + suffix); }

  // Writes a generic credential; returns 0 or the error.
  DWORD Write(const std::wstring& target, const std::string& blob, DWORD persist = 2,
              LPCWSTR comment = L"test", DWORD flags = 0, DWORD type = CRED_TYPE_GENERIC) {
    // Zeroed, so the user name stays null and the attribute count 0, which
    // WrittenCredentialReadsBackWhole checks after reading back.
    CREDENTIALW c = {};
    c.Type = type;
    // The structure has no const members, although a write only reads through them; hence the
    // casts here and below.
    c.TargetName = const_cast<LPWSTR>(target.c_str());
    c.Comment = const_cast<LPWSTR>(comment);
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
    c.Persist = persist;
    // Clears the code of an earlier call so that it cannot be taken for the error of this one. The
    // other helpers do the same.
    SetLastError(0);
    return CredWriteW(&c, flags) ? 0 : GetLastError();
  }

  // Reads a credential's blob; returns 0 or the error.
  DWORD Read(const std::wstring& target, std::string* blob, DWORD type = CRED_TYPE_GENERIC) {
    PCREDENTIALW c = nullptr;
    SetLastError(0);
    if (!CredReadW(target.c_str(), type, 0, &c)) return GetLastError();
    // The copy is made before CredFree releases the memory, and by length, so zero bytes in the
    // blob survive. On failure *blob keeps its old value, which tests that reuse one string should
    // bear in mind.
    blob->assign(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize);
    CredFree(c);
    return 0;
  }

  DWORD Delete(const std::wstring& target) {
    SetLastError(0);
    return CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) ? 0 : GetLastError();
  }

  // The target names matching `filter`, or the error as a one-element set "error N".
  std::set<std::string> Enumerate(LPCWSTR filter) {
    DWORD count = 0;
    PCREDENTIALW* list = nullptr;
    SetLastError(0);
    if (!CredEnumerateW(filter, 0, &count, &list)) {
      // Finding nothing is an error too, so a filter without matches gives {"error 1168"}, the
      // number of ERROR_NOT_FOUND, and never an empty set.
      return {"error " + std::to_string(GetLastError())};
    }
    std::set<std::string> names;
    for (DWORD i = 0; i < count; ++i) names.insert(Narrow(list[i]->TargetName));
    // The list and the credentials it points to are one allocation, so a single call frees them
    // all; the names have been copied by then.
    CredFree(list);
    return names;
  }

  void DeleteOwn() {
    std::wstring filter = Wide(prefix_ + "*");
    for (const std::string& name : Enumerate(filter.c_str())) {
      // Skips the "error N" element that stands for no match. The test's own names start with
      // "quillamore-test.", so none of them is skipped by mistake.
      if (name.rfind("error", 0) != 0) Delete(Wide(name));
    }
  }

  std::string prefix_;
  std::filesystem::path folder_;
  std::string store_;
};

TEST_F(CredentialsTest, WrittenCredentialReadsBackWhole) {
  // The length is given because the blob starts with a zero byte, at which a plain string literal
  // would end: three escaped bytes and four letters make 7.
  std::string blob("\x00\x01\xFFpart", 7);
  ASSERT_EQ(Write(Name("a"), blob, CRED_PERSIST_LOCAL_MACHINE, L"a comment"), 0u);
  PCREDENTIALW c = nullptr;
  ASSERT_TRUE(CredReadW(Name("a").c_str(), CRED_TYPE_GENERIC, 0, &c));
  EXPECT_EQ(c->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(Narrow(c->TargetName), prefix_ + "a");
  EXPECT_EQ(Narrow(c->Comment), "a comment");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize),
            blob);
  EXPECT_EQ(c->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(c->AttributeCount, 0u);
  // A user name that was never given must come back as null, not as an empty string.
  EXPECT_EQ(c->UserName, nullptr);
  // A file time counts units of 100 nanoseconds from 1601, and its low half overflows after about
  // seven minutes, so any real time has a nonzero high half.
  EXPECT_NE(c->LastWritten.dwHighDateTime, 0u);
  CredFree(c);
}

TEST_F(CredentialsTest, NamesCompareWithoutCaseAndAWriteReplaces) {
  ASSERT_EQ(Write(Name("case"), "long value"), 0u);
  std::string blob;
  ASSERT_EQ(Read(Wide(prefix_ + "CASE"), &blob), 0u);
  EXPECT_EQ(blob, "long value");
  // The replacement is shorter than the first value, so a write that kept the old length or tail
  // would show up in the next read.
  ASSERT_EQ(Write(Wide(prefix_ + "CASE"), "short"), 0u);
  ASSERT_EQ(Read(Name("case"), &blob), 0u);
  EXPECT_EQ(blob, "short");
  // The set compares names with case, so a second credential stored as "CASE" would make this 2.
  EXPECT_EQ(Enumerate(Name("case").c_str()).size(), 1u);
  // A preserving write keeps the blob of the credential it replaces.
  ASSERT_EQ(Write(Name("case"), "ignored", 2, L"new", CRED_PRESERVE_CREDENTIAL_BLOB), 0u);
  ASSERT_EQ(Read(Name("case"), &blob), 0u);
  EXPECT_EQ(blob, "short");
}

TEST_F(CredentialsTest, ErrorCodesOfRefusedCalls) {
  ASSERT_EQ(Write(Name("present"), "x"), 0u);
  PCREDENTIALW c = nullptr;
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  // Starts with type 0 for the "write type 0" case; the "write type 99" case changes it when it
  // runs, so these two must stay in this order.
  CREDENTIALW bad_type = {};
  bad_type.TargetName = const_cast<LPWSTR>(L"quillamore-test.bad");
  bad_type.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // Each call returns TRUE on success, as the API does. Write returns 0 on success, so the "write
  // flags" case compares it with 0 to fit in. The calls that use the name "present" show that the
  // type or the flags are refused, not the name.
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"read missing", [&] { return CredReadW(Name("missing").c_str(), 1, 0, &c); },
       ERROR_NOT_FOUND},
      {"read other type", [&] { return CredReadW(Name("present").c_str(), 2, 0, &c); },
       ERROR_NOT_FOUND},
      {"delete missing", [&] { return CredDeleteW(Name("missing").c_str(), 1, 0); },
       ERROR_NOT_FOUND},
      {"enumerate no match",
       [&] { return CredEnumerateW(Name("none*").c_str(), 0, &count, &list); }, ERROR_NOT_FOUND},
      {"read flags", [&] { return CredReadW(Name("present").c_str(), 1, 1, &c); },
       ERROR_INVALID_FLAGS},
      {"delete flags", [&] { return CredDeleteW(Name("present").c_str(), 1, 1); },
       ERROR_INVALID_FLAGS},
      {"enumerate flags", [&] { return CredEnumerateW(nullptr, 1, &count, &list); },
       ERROR_INVALID_FLAGS},
      {"write flags", [&] { return Write(Name("w"), "x", 2, L"c", 2) == 0; }, ERROR_INVALID_FLAGS},
      {"write null", [&] { return CredWriteW(nullptr, 0); }, ERROR_INVALID_PARAMETER},
      {"write type 0", [&] { return CredWriteW(&bad_type, 0); }, ERROR_INVALID_PARAMETER},
      {"write type 99",
       [&] {
         bad_type.Type = 99;
         return CredWriteW(&bad_type, 0);
       },
       ERROR_INVALID_PARAMETER},
      {"read null name", [&] { return CredReadW(nullptr, 1, 0, &c); }, ERROR_INVALID_PARAMETER},
      {"read type 0", [&] { return CredReadW(Name("present").c_str(), 0, 0, &c); },
       ERROR_INVALID_PARAMETER},
      {"delete null name", [&] { return CredDeleteW(nullptr, 1, 0); }, ERROR_INVALID_PARAMETER},
  };
  for (Case& test : cases) {
    // Reset for each case, so that a call which fails without setting an error is noticed instead
    // of passing with the previous case's code.
    SetLastError(0);
    EXPECT_FALSE(test.call()) << test.what;
    EXPECT_EQ(GetLastError(), test.error) << test.what;
  }
  std::string blob;
  EXPECT_EQ(Read(Name("present"), &blob), 0u) << "refused calls changed nothing";
}

TEST_F(CredentialsTest, EnumerationFilters) {
  // "a" is also the start of "ab", which tells an exact filter from a prefix filter: "a" must find
  // one name, "a*" two.
  for (const char* suffix : {"a", "b", "ab"}) ASSERT_EQ(Write(Name(suffix), "x"), 0u);
  // Continues the test's name without the slash, so it lies outside the prefix and must not turn
  // up under prefix_ + "*".
  ASSERT_EQ(Write(Wide("quillamore-test.EnumerationFiltersX"), "x"), 0u);
  std::string a = prefix_ + "a", b = prefix_ + "b", ab = prefix_ + "ab";
  std::string upper_prefix = prefix_;
  // toupper is only defined for values of unsigned char and EOF, so a possibly negative char is
  // converted first.
  for (char& ch : upper_prefix) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  struct Case {
    // The expected names keep the spelling they were written with, even where the filter is in
    // upper case.
    std::string filter;
    std::set<std::string> names;
  } cases[] = {
      {prefix_ + "*", {a, b, ab}},      {upper_prefix + "*", {a, b, ab}},  // without regard to case
      {prefix_ + "a*", {a, ab}},        {prefix_ + "a", {a}},              // no "*": the exact name
      {upper_prefix + "AB", {ab}},      {prefix_, {"error 1168"}},         // a prefix needs its "*"
      {prefix_ + "z*", {"error 1168"}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Enumerate(Wide(test.filter).c_str()), test.names) << test.filter;
  }
  for (LPCWSTR everything : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(L"*")}) {
    // A shared Credential Manager can hold other credentials as well, so only the presence of the
    // test's own names is checked, not the whole set.
    std::set<std::string> all = Enumerate(everything);
    for (const std::string& name : {a, b, ab, std::string("quillamore-test.EnumerationFiltersX")}) {
      EXPECT_EQ(all.count(name), 1u) << name;
    }
  }
  // Outside the prefix, so DeleteOwn in TearDown would not remove it.
  Delete(Wide("quillamore-test.EnumerationFiltersX"));
}

// The limits Windows sets on what it stores. Wine stores larger blobs and comments, empty names
// and unknown persistence, and fails names longer than its registry keys allow with 1168.
TEST_F(CredentialsTest, WindowsLimitsOnWrittenCredentials) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kWindowsRule;
  // Each case: what is written, the error of the write, and the error of reading it back.
  struct Case {
    const char* what;
    std::wstring target;
    size_t blob_size;
    std::wstring comment;
    DWORD persist;
    DWORD error;
    // Tells the two refusals apart: after an oversized blob the name is valid but nothing was
    // stored, so reading gives 1168, ERROR_NOT_FOUND; a name that is itself too long or empty is
    // refused by the read as well, with 87, ERROR_INVALID_PARAMETER.
    DWORD read_error;
  } cases[] = {
      {"largest blob", Name("blob"), CRED_MAX_CREDENTIAL_BLOB_SIZE, L"c", 2, 0, 0},
      {"blob too large", Name("blob+"), CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, L"c", 2, 87, 1168},
      {"longest comment", Name("comment"), 1, std::wstring(CRED_MAX_STRING_LENGTH, L'c'), 2, 0, 0},
      {"comment too long", Name("comment+"), 1, std::wstring(CRED_MAX_STRING_LENGTH + 1, L'c'), 2,
       87, 1168},
      {"longest name",
       Name("") + std::wstring(CRED_MAX_GENERIC_TARGET_NAME_LENGTH - prefix_.size(), L'n'), 1, L"c",
       2, 0, 0},
      {"name too long",
       Name("") + std::wstring(CRED_MAX_GENERIC_TARGET_NAME_LENGTH - prefix_.size() + 1, L'n'), 1,
       L"c", 2, 87, 87},
      {"empty name", L"", 1, L"c", 2, 87, 87},
      {"persistence 0", Name("p0"), 1, L"c", 0, 87, 1168},
      {"persistence 4", Name("p4"), 1, L"c", 4, 87, 1168},
      {"session", Name("session"), 1, L"c", CRED_PERSIST_SESSION, 0, 0},
      {"enterprise", Name("enterprise"), 1, L"c", CRED_PERSIST_ENTERPRISE, 0, 0},
  };
  // The limits are tested from both sides. Name("") is just the prefix, so adding the maximum less
  // prefix_.size() letters gives a name of exactly the greatest length, and one letter more goes
  // over it.
  for (const Case& test : cases) {
    EXPECT_EQ(
        Write(test.target, std::string(test.blob_size, 'b'), test.persist, test.comment.c_str()),
        test.error)
        << test.what;
    std::string blob;
    EXPECT_EQ(Read(test.target, &blob), test.read_error) << test.what;
  }
  // Wine writes through null result pointers; Windows refuses them.
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  SetLastError(0);
  // The credential "blob" was stored by the first case above, so the null result pointer is the
  // only reason left to refuse this read.
  EXPECT_FALSE(CredReadW(Name("blob").c_str(), 1, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(CredEnumerateW(nullptr, 0, nullptr, &list));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(CredEnumerateW(nullptr, 0, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// --- The simulated desktop's store file ---------------------------------------------------------

TEST_F(CredentialsTest, StoreFileHoldsPersistedCredentialsOnly) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kStoreFile;
  // The two writes differ in persistence, so the file check below depends on that alone and not on
  // whether the write worked.
  ASSERT_EQ(Write(Name("machine"), "m", CRED_PERSIST_LOCAL_MACHINE), 0u);
  ASSERT_EQ(Write(Name("session"), "s", CRED_PERSIST_SESSION), 0u);
  std::string saved;
  {
    std::ifstream in(store_, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file holds names as UTF-16 with the low byte first, so each ASCII character is followed by
  // a zero byte: "ab" is searched for as the bytes 61 00 62 00.
  auto holds = [&saved](const std::string& text) {
    std::string utf16;
    for (char ch : text) utf16 += std::string(1, ch) + std::string(1, '\0');
    return saved.find(utf16) != std::string::npos;
  };
  EXPECT_TRUE(holds(prefix_ + "machine"));
  EXPECT_FALSE(holds(prefix_ + "session"));
  // Turning the persisted credential into a session one takes it out of the file.
  ASSERT_EQ(Write(Name("machine"), "m", CRED_PERSIST_SESSION), 0u);
  // The file is read again from the start, since the second write may have replaced it as a whole.
  std::ifstream in(store_, std::ios::binary);
  saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_FALSE(holds(prefix_ + "machine"));
  std::string blob;
  // Gone from the file but not from the system: a session credential can still be read.
  EXPECT_EQ(Read(Name("machine"), &blob), 0u);
}

TEST_F(CredentialsTest, DamagedStoreKeepsTheCredentialsBeforeTheDamage) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kStoreFile;
  ASSERT_EQ(Write(Name("first"), "1"), 0u);
  ASSERT_EQ(Write(Name("second"), "2"), 0u);
  // Cut the file in the middle of the second credential, as a failing disk might.
  std::string whole;
  {
    std::ifstream in(store_, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Five bytes off the end reach into the last record, which is that of the second credential, and
  // leave the first one whole.
  std::string cut = whole.substr(0, whole.size() - 5);
  // The temporary stream is closed at the end of this statement, so the shortened file is complete
  // on disk before the next read.
  std::ofstream(store_, std::ios::binary | std::ios::trunc) << cut;

  // A replacement that a stopped process left half-written changes nothing.
  std::ofstream(store_ + ".tmp", std::ios::binary) << whole.substr(0, 12);

  std::string blob;
  // Expects the first credential to come from the damaged file, and the second to count as not
  // found instead of making the whole read fail.
  EXPECT_EQ(Read(Name("first"), &blob), 0u);
  EXPECT_EQ(blob, "1");
  EXPECT_EQ(Read(Name("second"), &blob), static_cast<DWORD>(ERROR_NOT_FOUND));
  // The next change keeps the readable credentials and sets the damaged file aside untouched.
  ASSERT_EQ(Write(Name("third"), "3"), 0u);
  EXPECT_EQ(Read(Name("first"), &blob), 0u);
  EXPECT_EQ(Read(Name("third"), &blob), 0u);
  std::ifstream aside(store_ + ".damaged", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
  // Compared byte for byte: the file set aside must be the damaged one, not a repaired or
  // rewritten copy.
  EXPECT_EQ(kept, cut);
}

TEST_F(CredentialsTest, FailedWriteLeavesTheStoreAsItWas) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kStoreFile;
  ASSERT_EQ(Write(Name("kept"), "k"), 0u);
  // The replacement file cannot be created: the write fails and nothing is lost.
  std::filesystem::create_directory(store_ + ".tmp");
  // The directory now standing at the ".tmp" path blocks the replacement file. Deleting needs a
  // new store file just as writing does, so it must fail too.
  EXPECT_NE(Write(Name("new"), "n"), 0u);
  EXPECT_NE(Delete(Name("kept")), 0u);
  std::string blob;
  // The failed delete must not have taken effect in memory either, nor the failed write for "new".
  EXPECT_EQ(Read(Name("kept"), &blob), 0u);
  EXPECT_EQ(Read(Name("new"), &blob), static_cast<DWORD>(ERROR_NOT_FOUND));
  // With the obstacle gone the same write succeeds, so an earlier failure leaves no lasting state
  // behind.
  std::filesystem::remove(store_ + ".tmp");
  EXPECT_EQ(Write(Name("new"), "n"), 0u);
}

TEST_F(CredentialsTest, StoreDefaultsToTheLocalApplicationDataFolder) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kStoreFile;
  // The explicit path takes precedence and must be cleared for the default to apply.
  DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", nullptr);
  // Neither "appdata" nor "nested" exists, so the write has to create the whole chain of folders.
  // They lie inside folder_ and are removed with it.
  std::string app_data = (folder_ / "appdata" / "nested").string();
  DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", app_data.c_str());
  EXPECT_EQ(Write(Name("default"), "d"), 0u);
  EXPECT_TRUE(std::filesystem::exists(app_data + "/quillamore_credentials"));
  // Deleted while the variables still lead to this store; TearDown switches back to store_ before
  // it cleans up and would not find the credential there.
  EXPECT_EQ(Delete(Name("default")), 0u);
  DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", nullptr);
}

}  // namespace
