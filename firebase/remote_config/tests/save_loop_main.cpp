// Saves generation after generation of one store, from FIRST_GENERATION on: one save for each
// byte that it reads from its standard input, printing "saved N" after each save returned. It ends
// at the end of its input. The crash-safety test asks for saves and kills it in the middle of them.
//   remote_config_save_loop remote_config STORE_PATH FIRST_GENERATION   the Remote Config store
//   remote_config_save_loop heartbeat APP_ID FIRST_GENERATION   the app's heartbeat file
//   remote_config_save_loop credentials APP_NAME FIRST_GENERATION   an app's user data
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "crash_store.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/log.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "internal/config_store.h"

namespace {

// Makes the save of generation N; false when a save failed.
std::function<bool(uint64_t)> SaverFor(const std::string& store, const std::string& name) {
  if (store == "remote_config") {
    auto file = std::make_shared<firebase::remote_config::internal::ConfigFile>(name);
    return [file](uint64_t n) { return file->Save(firebase_test::CrashStoreGeneration(n)); };
  }
  if (store == "heartbeat") {
    auto storage = std::make_shared<firebase::HeartbeatStorage>(
        name, std::make_shared<firebase::Logger>(&firebase::ProcessLogger()));
    return [storage](uint64_t n) { return storage->Write(firebase_test::CrashHeartbeats(n)); };
  }
  if (store == "credentials") {
    auto backend = std::make_shared<firebase::secure::UserSecureWindowsInternal>(
        "auth", "com.velthorne.quillamore.crash");
    return [backend, name](uint64_t n) {
      backend->SaveUserData(name, firebase_test::CrashUserData(n));
      return true;  // a failed write is logged; the test sees it as a lost save
    };
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::function<bool(uint64_t)> save = argc == 4 ? SaverFor(argv[1], argv[2]) : nullptr;
  if (!save) {
    std::fprintf(stderr, "usage: %s remote_config|heartbeat|credentials NAME FIRST_GENERATION\n",
                 argv[0]);
    return 2;
  }
  for (uint64_t generation = std::strtoull(argv[3], nullptr, 10); std::getchar() != EOF;
       ++generation) {
    if (!save(generation)) return 1;
    std::printf("saved %llu\n", static_cast<unsigned long long>(generation));
    std::fflush(stdout);
  }
  return 0;
}
