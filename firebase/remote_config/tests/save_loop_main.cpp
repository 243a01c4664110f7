// Saves generation after generation of a store to the path given, printing "saved N" after each
// save, until it is killed. The crash-safety test kills it in the middle of saves.
#include <cstdio>
#include <string>

#include "crash_store.h"
#include "internal/config_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STORE_PATH\n", argv[0]);
    return 2;
  }
  firebase::remote_config::internal::ConfigFile file(argv[1]);
  for (uint64_t generation = 0;; ++generation) {
    if (!file.Save(firebase_test::CrashStoreGeneration(generation))) return 1;
    std::printf("saved %llu\n", static_cast<unsigned long long>(generation));
    std::fflush(stdout);
  }
}
