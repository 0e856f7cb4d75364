// A stand-in for the ObjectBox C library: the same function names, no database. By default
// every call succeeds, queries find nothing and a backlink read finds no ids. The
// environment steers it, through the settings of fake_settings.h (the tool itself reads none
// of them).
//
// A record line is the call's name, its handles as "kind#n", its other arguments as
// "key=value" (for a transaction's beginning and end "thread=n", the threads numbered in the
// order they first called), then "-> kind#n" for a handle it returned and " FAILED" for an injected
// failure. The calls that declare the model leave out the model, and the calls that only
// read an error or the version text are not recorded. A handle that was never handed out, or was already
// released, is recorded as "INVALID" so that a test sees a use after release or a double
// free without the tool crashing on it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_settings.h"
#include "store/objectbox/objectbox_api.h"

// The same source is built for Windows too, where only its crashes by a used-up stack and
// by SIGSEGV (an access violation there), and abort(), are used (tests/crashing_library):
// the other crashes are Linux's.
#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#define FAKE_STATIC_TLS
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
// In the static TLS block, which glibc keeps some room in for a library loaded with dlopen,
// not in the dynamic one: LeakSanitizer misreads the dynamic TLS of such a library under
// this glibc, and its tracer crashes at exit.
#define FAKE_STATIC_TLS __attribute__((tls_model("initial-exec")))
#endif

// Declared from the tool's own table, so a definition below that differs from it in any
// parameter or return type does not compile.
#define FAKE_DECLARE(ret, name, params) extern "C" FAKE_EXPORT ret name params;
OBX_FUNCTIONS(FAKE_DECLARE)
#undef FAKE_DECLARE

struct OBX_model {
  int errorCode = 0;
  std::string errorMessage;
  bool failed = false;
};

struct OBX_query_builder {
  int errorCode = 0;
  std::string errorMessage;
  int conditions = 0;
};

// A cursor walks the ResultDetail objects, whose ids are their positions from 1; 0 stands
// before the first, and one past the last after it.
struct OBX_cursor {
  obx_schema_id entity;
  std::size_t position = 0;
};

namespace {

using fake_objectbox::Setting;
using fake_objectbox::variableOf;

std::vector<std::string> splitAtComma(const char* text) {
  std::vector<std::string> pieces;
  if (text == nullptr || *text == '\0') return pieces;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, ',');) pieces.push_back(piece);
  return pieces;
}

std::vector<unsigned char> fromHex(std::string_view hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

struct Config {
  std::string fail;
  int failAt = 0;  // 0: every call of that name
  int code = 0;
  std::string message;
  int status = 1;
  std::tuple<int, int, int> version{4, 0, 0};
  std::string versionText = "4.0.0";
  int objects = 0;
  // Root offset 8; vtable of 4 bytes (no fields) at 4; the table at 8 points back 4 bytes.
  std::vector<std::vector<unsigned char>> objectBytes{{8, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 0}};
  std::vector<unsigned char> related;
  std::vector<obx_id> backlinkIds;
  std::string recordPath;
  std::string crash;
  std::string crashWhen;
  std::vector<int> commits;  // before these obx_txn_read calls
  bool exhaustsMemory = false;
  bool hidesHeaders = false;

  Config() {
    auto env = [](Setting setting) -> const char* { return std::getenv(variableOf(setting)); };
    if (const char* f = env(Setting::fail)) {
      fail = f;
      if (auto at = fail.find('@'); at != std::string::npos) {
        failAt = std::atoi(fail.c_str() + at + 1);
        fail.resize(at);
      }
    }
    if (const char* c = env(Setting::code)) code = std::atoi(c);
    if (const char* m = env(Setting::message)) message = m;
    status = code != 0 ? code : 1;
    if (const char* s = env(Setting::status)) status = std::atoi(s);
    if (const char* v = env(Setting::version)) {
      versionText = v;
      int major = 0, minor = 0, patch = 0;
      std::sscanf(v, "%d.%d.%d", &major, &minor, &patch);
      version = {major, minor, patch};
    }
    if (const char* n = env(Setting::objects)) objects = std::atoi(n);
    if (const char* h = env(Setting::objectHex)) {
      objectBytes.clear();
      for (const std::string& hex : splitAtComma(h)) objectBytes.push_back(fromHex(hex));
      if (objectBytes.empty()) objectBytes.emplace_back();
    }
    related = objectBytes.front();
    if (const char* h = env(Setting::relatedHex)) related = fromHex(h);
    for (const std::string& id : splitAtComma(env(Setting::backlinkIds))) backlinkIds.push_back(std::stoull(id));
    if (const char* r = env(Setting::record)) recordPath = r;
    if (const char* c = env(Setting::crash)) crash = c;
    for (const std::string& call : splitAtComma(env(Setting::commits))) commits.push_back(std::stoi(call));
    if (const char* e = env(Setting::exhaustMemory)) exhaustsMemory = std::string_view(e) == "1";
    if (const char* w = env(Setting::crashWhen)) crashWhen = w;
    if (const char* h = env(Setting::unreadableHeaders)) hidesHeaders = std::string_view(h) == "1";
  }
};

[[noreturn]] void crash(const std::string& signal);

const Config& config() {
  static const Config* loaded = [] {
    const Config* made = new Config();
    if (made->fail == "exit") std::atexit([] { crash(config().crash); });
    return made;
  }();
  return *loaded;
}

void writeRecord(const std::string& line) {
  static std::FILE* file = config().recordPath.empty() ? nullptr : std::fopen(config().recordPath.c_str(), "a");
  if (file == nullptr) return;
  std::fputs(line.c_str(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

// Every handle handed out, by address. Released handles stay here, and their memory stays
// allocated, so that a later use is recognised rather than crashing.
struct Handle {
  std::string name;
  bool live = true;
};

std::map<const void*, Handle>& handles() {
  static auto* all = new std::map<const void*, Handle>();
  return *all;
}

template <class T>
T* handOut(T* object, const char* kind) {
  static auto* counters = new std::map<std::string, int>();
  handles()[object] = {std::string(kind) + "#" + std::to_string(++(*counters)[kind])};
  return object;
}

// The handle's name; records a null, unknown, released or mistyped handle as INVALID.
std::string checkHandle(const void* object, const char* kind, const char* caller, bool release) {
  if (object == nullptr) {
    writeRecord(std::string("INVALID ") + caller + " null " + kind);
    return "null";
  }
  auto found = handles().find(object);
  if (found == handles().end()) {
    writeRecord(std::string("INVALID ") + caller + " unknown " + kind);
    return "unknown";
  }
  Handle& handle = found->second;
  if (!handle.live || handle.name.rfind(std::string(kind) + "#", 0) != 0) {
    writeRecord(std::string("INVALID ") + caller + " " + handle.name + (handle.live ? "" : " released") + " as " +
                kind);
    return handle.name;
  }
  if (release) handle.live = false;
  return handle.name;
}

// Calls itself until the stack is used up, which the system reports as SIGSEGV: a gigabyte
// of frames is more than any stack holds.
[[gnu::noinline]] int useUpTheStack(volatile char* caller, long depth) {
  if (depth == 0) return 0;
  volatile char frame[1024];
  frame[0] = caller != nullptr ? caller[0] : 'x';
  return useUpTheStack(frame, depth - 1) + frame[1];  // no tail call
}

bool memoryExhausted = false;

#if defined(_WIN32)

void* unreadablePage() { return VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS); }
void hideHeaders() {}
void systemFault(const std::string& signal) {
  if (signal == "SIGSEGV") *static_cast<volatile int*>(unreadablePage()) = 1;
}
void exhaustMemory() {}

#else

void* unreadablePage() {
  static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page;
}

void hideHeaders() {
  static bool hidden = false;
  if (!config().hidesHeaders || std::exchange(hidden, true)) return;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&hideHeaders), &self) == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto hide = [&](std::uintptr_t at) { mprotect(reinterpret_cast<void*>(at & ~(page - 1)), page, PROT_NONE); };
  hide(reinterpret_cast<std::uintptr_t>(self.dli_fbase));
  hide(getauxval(AT_PHDR));  // the tool's program headers, just after its ELF header
}

// A system call that a seccomp filter of this process forbids, which the kernel answers
// with SIGSYS; one that nothing else here makes.
void makeAForbiddenSystemCall() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0)
    syscall(SYS_getppid);
}

// The faults that come of the system's memory and calls: SIGSEGV on a page that may not be
// touched, SIGBUS on a page mapped past the end of its file (as in a store cut short), SIGSYS.
void systemFault(const std::string& signal) {
  if (signal == "SIGSEGV") *static_cast<volatile int*>(unreadablePage()) = 1;
  if (signal == "SIGBUS") {
    std::FILE* empty = std::tmpfile();
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0);
    if (page != MAP_FAILED) (void)*static_cast<volatile char*>(page);
  }
  if (signal == "SIGSYS") makeAForbiddenSystemCall();
}

// Limits the address space to about what is in use and takes what is left, so that every
// later allocation fails. The stack that the caller's report will need is grown first, as
// its growth is limited too.
void exhaustMemory() {
  volatile char stack[512 * 1024];
  for (std::size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
  unsigned long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  setrlimit(RLIMIT_AS, &limit);
  static void* volatile taken;  // kept, or the allocations are left out as unused
  for (std::size_t size = std::size_t{1} << 30; size > 0; size /= 2)
    for (void* block; (block = std::malloc(size)) != nullptr;) taken = block;
  (void)taken;
  memoryExhausted = true;
}

#endif

// Real faults, as a damaged store gives them, rather than raise(): the tool must report
// them from where they happen. Not checked by the undefined-behaviour sanitizer, which
// would report the division first.
[[noreturn]] __attribute__((no_sanitize("undefined"))) void crash(const std::string& signal) {
  if (signal.rfind("THREAD_", 0) == 0) std::thread([&] { crash(signal.substr(7)); }).join();
  hideHeaders();
  systemFault(signal);
  if (signal == "SIGFPE") {
    volatile int dividend = 7, zero = 0;  // both unknown, or the division is folded away
    volatile int quotient = dividend / zero;
    (void)quotient;
  }
  if (signal == "SIGILL") __builtin_trap();
  if (signal == "SIGTRAP") {
#if defined(__x86_64__)
    __asm__ volatile("int3");
#else
    __builtin_trap();  // brk, which is SIGTRAP on arm64
#endif
  }
  if (signal == "THROW") throw std::runtime_error("thrown by the stand-in library");
  if (signal == "BAD_ALLOC") throw std::bad_alloc();
  if (signal == "STACK_OVERFLOW") useUpTheStack(nullptr, 1L << 20);
  std::abort();
}

// A thread of the library's own that crashes once the file FAKE_OBX_CRASH_WHEN exists.
void crashLater() {
  std::thread([] {
    for (;;) {
      if (std::FILE* there = std::fopen(config().crashWhen.c_str(), "r")) {
        std::fclose(there);
        crash(config().crash);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
}

// The library keeps its last error per thread.
thread_local FAKE_STATIC_TLS int lastCode = 0;
thread_local FAKE_STATIC_TLS std::string lastMessage;

// The tool reads a large export's lists on several threads, and the stand-in's state (the
// handles, the call counts, the record) is shared by all of them: a call holds this from
// its start to the writing of its record, so that the record shows the calls one by one.
std::recursive_mutex& callLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

// One call: decides whether it fails, builds its record line and writes it when the call ends.
class Call {
public:
  explicit Call(const char* name) : lock_(callLock()), name_(name), line_(name) {
    static auto* counts = new std::map<std::string, int>();
    const int count = ++(*counts)[name];
    fails_ = config().fail == name && (config().failAt == 0 || config().failAt == count);
    static auto* threads = new std::map<std::thread::id, int>();
    thread_ = threads->try_emplace(std::this_thread::get_id(), static_cast<int>(threads->size()) + 1).first->second;
    if (!fails_ || config().crash.empty() || config().crash == "UNREADABLE_BYTES") return;
    if (config().crashWhen.empty()) crash(config().crash);
    crashLater();
    fails_ = false;
  }
  ~Call() {
    if (memoryExhausted) return;  // nothing more can be recorded
    if (fails_) line_ += " FAILED";
    writeRecord(line_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool fails() const { return fails_; }

  // Records the handle and checks that it is one handed out as `kind` and not yet released.
  Call& handle(const void* object, const char* kind, bool release = false) {
    line_ += " " + checkHandle(object, kind, name_, release);
    return *this;
  }
  // Checks a handle without recording it.
  Call& quietHandle(const void* object, const char* kind) {
    checkHandle(object, kind, name_, false);
    return *this;
  }
  template <class T>
  Call& arg(const char* key, const T& value) {
    std::ostringstream text;
    text << " " << key << "=" << value;
    line_ += text.str();
    return *this;
  }
  Call& text(const char* key, const char* value) {
    line_ += std::string(" ") + key + "=" + (value != nullptr ? value : "null");
    return *this;
  }
  // Records which thread calls, by the order in which threads first called the stand-in:
  // the thread that loads the library is 1.
  Call& thread() { return arg("thread", thread_); }
  Call& note(const std::string& text) {
    line_ += " " + text;
    return *this;
  }
  // What a call that hands out a handle returns: null, leaving the injected error behind,
  // when it is to fail; otherwise the object that `make` makes, handed out as `kind`.
  template <class T, class Make>
  T* handOutOr(const char* kind, Make make) {
    T* object = nullptr;
    if (fails_)
      setLastError();
    else
      object = handOut(make(), kind);
    line_ += std::string(" -> ") + (object != nullptr ? handles()[object].name : "null");
    return object;
  }
  // The same for the handles that the stand-in keeps no state for.
  template <class T>
  T* opaqueOr(const char* kind) {
    return handOutOr<T>(kind, [] { return reinterpret_cast<T*>(new char[1]); });
  }
  // What a call that returns a status returns.
  obx_err status() const {
    if (!fails_) return 0;
    setLastError();
    if (config().exhaustsMemory) exhaustMemory();
    return config().status;
  }

private:
  // The failed call's error, left behind as the thread's last error.
  static void setLastError() {
    lastCode = config().code;
    lastMessage = config().message;
  }

  std::lock_guard<std::recursive_mutex> lock_;  // first: held until the record is written
  const char* name_;
  std::string line_;
  bool fails_ = false;
  int thread_ = 0;
};

// A model call after a failed one returns the model's first error again, as the library does.
obx_err modelStep(Call& call, OBX_model* model) {
  if (model == nullptr) return config().status;
  if (call.fails() && !model->failed) {
    model->failed = true;
    model->errorCode = config().code;
    model->errorMessage = config().message;
  }
  return model->failed ? config().status : 0;
}

obx_err release(const char* name, const void* object, const char* kind) {
  if (memoryExhausted) return 0;  // the tool releases its handles as its failure goes up
  Call call(name);
  call.handle(object, kind, true);
  return 0;
}

OBX_model* modelOf(OBX_model* model) { return handles().count(model) != 0 ? model : nullptr; }

struct IdArray {
  OBX_id_array array{};
  std::vector<obx_id> ids;
};

}  // namespace

// Version and errors

bool obx_version_is_at_least(int major, int minor, int patch) {
  Call call("obx_version_is_at_least");
  call.note(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
  return config().version >= std::tuple{major, minor, patch};
}

const char* obx_version_string() { return config().versionText.c_str(); }

obx_err obx_last_error_code() { return lastCode; }

const char* obx_last_error_message() { return lastMessage.c_str(); }

// Model

OBX_model* obx_model() {
  Call call("obx_model");
  return call.handOutOr<OBX_model>("model", [] { return new OBX_model(); });
}

obx_err obx_model_free(OBX_model* model) { return release("obx_model_free", model, "model"); }

obx_err obx_model_error_code(OBX_model* model) {
  const std::lock_guard<std::recursive_mutex> lock(callLock());
  checkHandle(model, "model", "obx_model_error_code", false);
  model = modelOf(model);
  return model != nullptr ? model->errorCode : 0;
}

const char* obx_model_error_message(OBX_model* model) {
  const std::lock_guard<std::recursive_mutex> lock(callLock());
  checkHandle(model, "model", "obx_model_error_message", false);
  model = modelOf(model);
  return model != nullptr ? model->errorMessage.c_str() : "";
}

obx_err obx_model_entity(OBX_model* model, const char* name, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_entity");
  call.quietHandle(model, "model").text("name", name).arg("id", id).arg("uid", uid);
  return modelStep(call, modelOf(model));
}

obx_err obx_model_property(OBX_model* model, const char* name, int type, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_property");
  call.quietHandle(model, "model").text("name", name).arg("type", type).arg("id", id).arg("uid", uid);
  return modelStep(call, modelOf(model));
}

obx_err obx_model_property_relation(OBX_model* model, const char* target, obx_schema_id indexId, obx_uid indexUid) {
  Call call("obx_model_property_relation");
  call.quietHandle(model, "model").text("target", target).arg("index_id", indexId).arg("index_uid", indexUid);
  return modelStep(call, modelOf(model));
}

obx_err obx_model_property_flags(OBX_model* model, std::uint32_t flags) {
  Call call("obx_model_property_flags");
  call.quietHandle(model, "model").arg("flags", flags);
  return modelStep(call, modelOf(model));
}

obx_err obx_model_entity_last_property_id(OBX_model* model, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_entity_last_property_id");
  call.quietHandle(model, "model").arg("id", id).arg("uid", uid);
  return modelStep(call, modelOf(model));
}

void obx_model_last_entity_id(OBX_model* model, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_last_entity_id");
  call.quietHandle(model, "model").arg("id", id).arg("uid", uid);
  modelStep(call, modelOf(model));
}

void obx_model_last_index_id(OBX_model* model, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_last_index_id");
  call.quietHandle(model, "model").arg("id", id).arg("uid", uid);
  modelStep(call, modelOf(model));
}

void obx_model_last_relation_id(OBX_model* model, obx_schema_id id, obx_uid uid) {
  Call call("obx_model_last_relation_id");
  call.quietHandle(model, "model").arg("id", id).arg("uid", uid);
  modelStep(call, modelOf(model));
}

// Store

OBX_store_options* obx_opt() {
  Call call("obx_opt");
  return call.opaqueOr<OBX_store_options>("options");
}

obx_err obx_opt_model(OBX_store_options* options, OBX_model* model) {
  Call call("obx_opt_model");
  call.handle(options, "options").handle(model, "model", true);  // taken even on failure
  return call.status();
}

namespace {

std::string& storeDirectory() {
  static auto* directory = new std::string("objectbox");
  return *directory;
}

// The lock file as the library lays it out on Linux x86-64: its mark, its layout, the number
// of the last transaction published to readers, then the count of reader slots ever taken,
// and the table of 126 slots after the header's 128 bytes, the first slot the calling
// thread's.
void publishTransaction(std::uint64_t number) {
  std::vector<unsigned char> file(128 + 126 * 64);
  const std::uint32_t mark = 0xBEEFC0DE, layout = 0x2C2F6002, slotsTaken = 1, process = getpid();
  std::memcpy(file.data(), &mark, 4);
  std::memcpy(file.data() + 4, &layout, 4);
  std::memcpy(file.data() + 8, &number, 8);
  std::memcpy(file.data() + 16, &slotsTaken, 4);
  std::memcpy(file.data() + 128 + 8, &process, 4);
  if (std::FILE* lockFile = std::fopen((storeDirectory() + "/lock.mdb").c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), lockFile);
    std::fclose(lockFile);
  }
}

}  // namespace

obx_err obx_opt_directory(OBX_store_options* options, const char* dir) {
  Call call("obx_opt_directory");
  call.handle(options, "options").text("dir", dir);
  if (dir != nullptr) storeDirectory() = dir;
  return call.status();
}

void obx_opt_max_db_size_in_kb(OBX_store_options* options, std::uint64_t sizeInKb) {
  Call call("obx_opt_max_db_size_in_kb");
  call.handle(options, "options").arg("size_in_kb", sizeInKb);
}

void obx_opt_read_only(OBX_store_options* options, bool value) {
  Call call("obx_opt_read_only");
  call.handle(options, "options").arg("value", value ? "true" : "false");
}

void obx_opt_no_reader_thread_locals(OBX_store_options* options, bool value) {
  Call call("obx_opt_no_reader_thread_locals");
  call.handle(options, "options").arg("value", value ? "true" : "false");
}

void obx_opt_free(OBX_store_options* options) { release("obx_opt_free", options, "options"); }

OBX_store* obx_store_open(OBX_store_options* options) {
  Call call("obx_store_open");
  call.handle(options, "options", true);  // taken even on failure
  OBX_store* store = call.opaqueOr<OBX_store>("store");
  if (store != nullptr) publishTransaction(1);
  return store;
}

obx_err obx_store_close(OBX_store* store) { return release("obx_store_close", store, "store"); }

OBX_box* obx_box(OBX_store* store, obx_schema_id entityId) {
  Call call("obx_box");
  call.handle(store, "store").arg("entity", entityId);
  return call.opaqueOr<OBX_box>("box");
}

// Queries

OBX_query_builder* obx_query_builder(OBX_store* store, obx_schema_id entityId) {
  Call call("obx_query_builder");
  call.handle(store, "store").arg("entity", entityId);
  return call.handOutOr<OBX_query_builder>("query_builder", [] { return new OBX_query_builder(); });
}

obx_err obx_qb_error_code(OBX_query_builder* builder) {
  const std::lock_guard<std::recursive_mutex> lock(callLock());
  checkHandle(builder, "query_builder", "obx_qb_error_code", false);
  return handles().count(builder) != 0 ? builder->errorCode : 0;
}

const char* obx_qb_error_message(OBX_query_builder* builder) {
  const std::lock_guard<std::recursive_mutex> lock(callLock());
  checkHandle(builder, "query_builder", "obx_qb_error_message", false);
  return handles().count(builder) != 0 ? builder->errorMessage.c_str() : "";
}

namespace {
// A failed condition is 0 and leaves its error with the builder, not as the last error.
obx_qb_cond condition(Call& call, OBX_query_builder* builder) {
  if (handles().count(builder) == 0) return 0;
  if (call.fails()) {
    builder->errorCode = config().code;
    builder->errorMessage = config().message;
    return 0;
  }
  return ++builder->conditions;
}
}  // namespace

obx_qb_cond obx_qb_equals_int(OBX_query_builder* builder, obx_schema_id propertyId, std::int64_t value) {
  Call call("obx_qb_equals_int");
  call.handle(builder, "query_builder").arg("property", propertyId).arg("value", value);
  return condition(call, builder);
}

OBX_query* obx_query(OBX_query_builder* builder) {
  Call call("obx_query");
  call.handle(builder, "query_builder");
  return call.opaqueOr<OBX_query>("query");
}

obx_err obx_qb_close(OBX_query_builder* builder) { return release("obx_qb_close", builder, "query_builder"); }

obx_err obx_query_visit(OBX_query* query, obx_data_visitor* visitor, void* userData) {
  Call call("obx_query_visit");
  call.handle(query, "query");
  if (obx_err failed = call.status()) return failed;
  int visited = 0;
  for (int i = 0; i < config().objects; ++i) {
    // A copy of its own, gone after the call: the bytes are valid during the call only.
    std::vector<unsigned char> bytes = config().objectBytes[static_cast<std::size_t>(i) % config().objectBytes.size()];
    ++visited;
    if (!visitor(bytes.data(), bytes.size(), userData)) break;
  }
  call.arg("visited", visited);
  return 0;
}

obx_err obx_query_close(OBX_query* query) { return release("obx_query_close", query, "query"); }

// Relations

OBX_txn* obx_txn_read(OBX_store* store) {
  Call call("obx_txn_read");
  call.handle(store, "store").thread();
  static int calls = 0;
  static std::uint64_t published = 1;
  if (std::find(config().commits.begin(), config().commits.end(), ++calls) != config().commits.end()) {
    publishTransaction(++published);
    call.note("after a commit");
  }
  return call.opaqueOr<OBX_txn>("txn");
}

obx_err obx_txn_close(OBX_txn* txn) {
  if (memoryExhausted) return 0;  // as `release` does
  Call call("obx_txn_close");
  call.handle(txn, "txn", true).thread();
  return 0;
}

OBX_id_array* obx_box_get_backlink_ids(OBX_box* box, obx_schema_id propertyId, obx_id id) {
  Call call("obx_box_get_backlink_ids");
  call.handle(box, "box").arg("property", propertyId).arg("id", id);
  return call.handOutOr<OBX_id_array>("id_array", [] {
    auto* ids = new IdArray();
    ids->ids = config().backlinkIds;
    ids->array = {ids->ids.data(), ids->ids.size()};
    return &ids->array;
  });
}

OBX_cursor* obx_cursor(OBX_txn* txn, obx_schema_id entityId) {
  Call call("obx_cursor");
  call.handle(txn, "txn").arg("entity", entityId);
  return call.handOutOr<OBX_cursor>("cursor", [entityId] { return new OBX_cursor{entityId}; });
}

obx_err obx_cursor_close(OBX_cursor* cursor) { return release("obx_cursor_close", cursor, "cursor"); }

obx_err obx_cursor_get(OBX_cursor* cursor, obx_id id, const void** data, std::size_t* size) {
  Call call("obx_cursor_get");
  call.handle(cursor, "cursor").arg("id", id);
  if (obx_err failed = call.status()) return failed;
  if (data == nullptr || size == nullptr) {
    writeRecord("INVALID obx_cursor_get null data or size");
    return config().status;
  }
  *data = config().related.data();
  *size = config().related.size();
  return 0;
}

namespace {

// How many objects the cursor walks: the ResultDetail objects, and none of another entity.
std::size_t walkedObjects(const OBX_cursor* cursor) {
  return handles().count(cursor) != 0 && cursor->entity == 3 ? static_cast<std::size_t>(config().objects) : 0;
}

// The bytes of the object at `position` (from 1): those given for it, in a place of their
// own, so that each object lies at one place for the whole run, as the library's do. Where
// they hold an id (a FlatBuffers table whose first field has 8 bytes), it is the position's.
const std::vector<unsigned char>& walkedObject(std::size_t position) {
  static std::mutex guard;
  static std::map<std::size_t, std::vector<unsigned char>> objects;
  std::lock_guard lock(guard);
  const auto [found, made] = objects.try_emplace(position);
  std::vector<unsigned char>& bytes = found->second;
  if (!made) return bytes;
  bytes = config().objectBytes[(position - 1) % config().objectBytes.size()];
  const auto load = [&](std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    if (at <= bytes.size() && width <= bytes.size() - at) std::memcpy(&value, bytes.data() + at, width);
    return value;
  };
  const std::size_t table = load(0, 4);
  const std::size_t vtable = table - static_cast<std::int32_t>(load(table, 4));
  const std::size_t idField = load(vtable, 2) >= 6 ? load(vtable + 4, 2) : 0;
  const std::uint64_t id = position;
  if (bytes.size() >= 4 && idField != 0 && table + idField <= bytes.size() && bytes.size() - table - idField >= 8)
    std::memcpy(bytes.data() + table + idField, &id, 8);
  return bytes;
}

// The object at the cursor's position, or 404 where there is none.
obx_err objectAt(Call& call, OBX_cursor* cursor, const void** data, std::size_t* size) {
  if (call.fails() && config().crash == "UNREADABLE_BYTES") {
    hideHeaders();
    *data = unreadablePage();
    *size = 64;
    return 0;
  }
  if (obx_err failed = call.status()) return failed;
  if (cursor->position == 0 || cursor->position > walkedObjects(cursor)) {
    call.note("not found");
    return results_reader::obxNotFound;
  }
  const std::vector<unsigned char>& bytes = walkedObject(cursor->position);
  *data = bytes.data();
  *size = bytes.size();
  return 0;
}

}  // namespace

obx_err obx_cursor_first(OBX_cursor* cursor, const void** data, std::size_t* size) {
  Call call("obx_cursor_first");
  call.handle(cursor, "cursor");
  if (handles().count(cursor) != 0) cursor->position = 1;
  return objectAt(call, cursor, data, size);
}

obx_err obx_cursor_next(OBX_cursor* cursor, const void** data, std::size_t* size) {
  Call call("obx_cursor_next");
  call.handle(cursor, "cursor");
  if (handles().count(cursor) != 0) cursor->position = std::min(cursor->position + 1, walkedObjects(cursor) + 1);
  return objectAt(call, cursor, data, size);
}

obx_err obx_cursor_current(OBX_cursor* cursor, const void** data, std::size_t* size) {
  Call call("obx_cursor_current");
  call.handle(cursor, "cursor");
  return objectAt(call, cursor, data, size);
}

// An absent id leaves the cursor at the next higher one, as the library's does mostly.
obx_err obx_cursor_seek(OBX_cursor* cursor, obx_id id) {
  Call call("obx_cursor_seek");
  call.handle(cursor, "cursor").arg("id", id);
  if (obx_err failed = call.status()) return failed;
  if (handles().count(cursor) == 0) return results_reader::obxNotFound;
  const std::size_t objects = walkedObjects(cursor);
  cursor->position = static_cast<std::size_t>(std::clamp<obx_id>(id, 1, objects + 1));
  if (id >= 1 && id <= objects) return 0;
  call.note("not found");
  return results_reader::obxNotFound;
}

void obx_id_array_free(OBX_id_array* ids) { release("obx_id_array_free", ids, "id_array"); }

// Refers to every function of the tool's table, so that the link fails (it runs with
// --no-undefined) when one of them has no definition here. Not exported.
extern const results_reader::ObxApi fakeEveryFunction;
const results_reader::ObxApi fakeEveryFunction = {
#define FAKE_REFER(ret, name, params) &name,
    OBX_FUNCTIONS(FAKE_REFER)
#undef FAKE_REFER
};
