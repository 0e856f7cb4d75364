// Opens a store as the tool does (read-only, the tool's model and size limit, reader slots
// held by transactions alone), with one of the library's checks on open, and prints one line:
// how long the opening took, in milliseconds, and the refusal's code and text where the
// library refused the store. For measuring what each check catches on damaged copies, and
// what it costs on a large store.
//
//   validate-on-open DIRECTORY CHECK [RUNS]
//
// CHECK: none; pages:LIMIT:FLAGS (obx_opt_validate_on_open_pages, 5.3.2); kv
// (obx_opt_validate_on_open_kv, 5.3.2); pages+kv:LIMIT:FLAGS, both; legacy:LIMIT:LEAF
// (obx_opt_validate_on_open, 0.18.1, LEAF 0 or 1). A check the library lacks prints
// "missing". RUNS openings in one process are timed, the store closed after each (default 1);
// the median is printed. A store of an older model, which the read-only opening refuses for
// its schema, is opened for writing, as the tool opens its copy of one: give it a copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "store/format/model.h"
#include "store/objectbox/objectbox_api.h"
#include "store/objectbox/objectbox_error.h"
#include "store/objectbox_provider.h"

using namespace results_reader;

namespace {

// The read-only opening's refusal of a store whose stored model lacks some of the tool's
// entities or properties.
constexpr int schemaUpdateNeeded = 10001;

using ValidatePages = void(OBX_store_options*, std::size_t, std::uint32_t);
using ValidateKv = void(OBX_store_options*, std::uint32_t);
using ValidateLegacy = void(OBX_store_options*, std::size_t, bool);

template <class Function>
Function* symbol(const char* name) {
  return reinterpret_cast<Function*>(obxSymbol(name));
}

// Sets the check on the options; false where the library lacks it.
bool setCheck(OBX_store_options* options, const std::string& check) {
  unsigned long long limit = 0, flags = 0;
  if (check == "none") return true;
  if (check == "kv") {
    ValidateKv* kv = symbol<ValidateKv>("obx_opt_validate_on_open_kv");
    if (kv == nullptr) return false;
    kv(options, 0);
    return true;
  }
  if (std::sscanf(check.c_str(), "pages+kv:%llu:%llu", &limit, &flags) == 2) {
    ValidatePages* pages = symbol<ValidatePages>("obx_opt_validate_on_open_pages");
    ValidateKv* kv = symbol<ValidateKv>("obx_opt_validate_on_open_kv");
    if (pages == nullptr || kv == nullptr) return false;
    pages(options, limit, static_cast<std::uint32_t>(flags));
    kv(options, 0);
    return true;
  }
  if (std::sscanf(check.c_str(), "pages:%llu:%llu", &limit, &flags) == 2) {
    ValidatePages* pages = symbol<ValidatePages>("obx_opt_validate_on_open_pages");
    if (pages == nullptr) return false;
    pages(options, limit, static_cast<std::uint32_t>(flags));
    return true;
  }
  if (std::sscanf(check.c_str(), "legacy:%llu:%llu", &limit, &flags) == 2) {
    ValidateLegacy* legacy = symbol<ValidateLegacy>("obx_opt_validate_on_open");
    if (legacy == nullptr) return false;
    legacy(options, limit, flags != 0);
    return true;
  }
  std::printf("unknown check %s\n", check.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: validate-on-open DIRECTORY CHECK [RUNS]\n");
    return 2;
  }
  const std::string directory = argv[1], check = argv[2];
  const int runs = argc > 3 ? std::stoi(argv[3]) : 1;
  try {
    const ObxApi& api = obx();
    std::vector<double> times;
    bool forWriting = false;
    for (int run = 0; run < runs; ++run) {
      OBX_store_options* options = checkHandle(api.obx_opt(), "obx_opt");
      checkStatus(api.obx_opt_model(options, declareModel(getObjectBoxModel())));
      checkStatus(api.obx_opt_directory(options, directory.c_str()));
      api.obx_opt_max_db_size_in_kb(options, ObjectBox::maxDatabaseSizeInKb);
      if (!forWriting) {
        api.obx_opt_read_only(options, true);
        api.obx_opt_no_reader_thread_locals(options, true);
      }
      if (!setCheck(options, check)) {
        api.obx_opt_free(options);
        std::printf("missing\n");
        return 0;
      }
      const auto start = std::chrono::steady_clock::now();
      OBX_store* store = api.obx_store_open(options);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (store == nullptr) {
        const NativeError refusal = lastNativeError();
        if (refusal.code == schemaUpdateNeeded && !forWriting) {
          forWriting = true;
          times.pop_back();
          --run;
          continue;
        }
        std::printf("%.3f refused %d %s\n", times.back(), refusal.code, refusal.message.c_str());
        return 0;
      }
      api.obx_store_close(store);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f opened\n", times[times.size() / 2]);
  } catch (const std::exception& failure) {
    std::printf("failed: %s\n", failure.what());
  }
  return 0;
}
