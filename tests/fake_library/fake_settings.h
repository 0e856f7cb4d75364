#pragma once
// The settings of the stand-in library (fake_objectbox.cpp): the environment variables that
// steer it. The stand-in reads each through its entry here, and its tests start every run
// with all of them unset but the run's own, so none can be read that a run does not clear.
//
//   FAKE_OBX_FAIL         name of the call to fail; "name@N" fails only its Nth call
//   FAKE_OBX_CODE         error code the failed call leaves behind (default 0)
//   FAKE_OBX_MESSAGE      error message the failed call leaves behind (default empty)
//   FAKE_OBX_STATUS       status a failed call returns (default the code, or 1 without one)
//   FAKE_OBX_VERSION      version the library claims (default 4.0.0)
//   FAKE_OBX_OBJECTS      how many objects each query visit hands out, and how many
//                         ResultDetail objects a cursor walks, under the ids 1 to N (default 0)
//   FAKE_OBX_OBJECT_HEX   the bytes of the objects a visit or a walk hands out, in turn,
//                         separated by "," (default a FlatBuffers table without fields); a
//                         walk's objects hold the id they are walked under, where they hold one
//   FAKE_OBX_RELATED_HEX  the bytes of each object a cursor reads (default a visit's first)
//   FAKE_OBX_BACKLINK_IDS the ids of every backlink read, separated by "," (default none)
//   FAKE_OBX_RECORD       file that gets one line per call
//   FAKE_OBX_CRASH        the failing call crashes instead, by a real fault that raises the
//                         signal named: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT (abort()),
//                         SIGTRAP or SIGSYS; or STACK_OVERFLOW, a SIGSEGV on a stack that is
//                         used up; or it throws: THROW a std::runtime_error, BAD_ALLOC a
//                         std::bad_alloc. Any of them after THREAD_ comes on a thread of the
//                         library's own, which the call waits for. UNREADABLE_BYTES: the
//                         failing call that hands out an object's bytes succeeds, with bytes
//                         that cannot be read, so that the tool's own code faults on them.
//                         With FAKE_OBX_FAIL=exit the crash comes in the library's own code
//                         at process exit.
//   FAKE_OBX_CRASH_WHEN   a file: the failing call succeeds, and the crash comes later, on a
//                         thread of the library's own, once that file exists
//   FAKE_OBX_UNREADABLE_HEADERS  when "1", the crash, or the handing out of UNREADABLE_BYTES,
//                         makes the pages of the tool's and the stand-in's ELF headers
//                         unreadable first, so that a crash handler that reads them to name
//                         the frames crashes in turn (run with LD_BIND_NOW=1, so that the
//                         loader need not read them to bind a call)
//   FAKE_OBX_COMMITS      the obx_txn_read calls, by number and separated by ",", before each of
//                         which another process commits: the lock file that obx_store_open
//                         writes into the store's folder then publishes one more transaction
//   FAKE_OBX_EXHAUST_MEMORY  when "1", the failing call that returns a status uses up the
//                         process's memory before it returns, so that the tool's report of
//                         the failure cannot be made
//

#define FAKE_OBX_SETTINGS(X)                          \
  X(fail, "FAKE_OBX_FAIL")                            \
  X(code, "FAKE_OBX_CODE")                            \
  X(message, "FAKE_OBX_MESSAGE")                      \
  X(status, "FAKE_OBX_STATUS")                        \
  X(version, "FAKE_OBX_VERSION")                      \
  X(objects, "FAKE_OBX_OBJECTS")                      \
  X(objectHex, "FAKE_OBX_OBJECT_HEX")                 \
  X(relatedHex, "FAKE_OBX_RELATED_HEX")               \
  X(backlinkIds, "FAKE_OBX_BACKLINK_IDS")             \
  X(record, "FAKE_OBX_RECORD")                        \
  X(crash, "FAKE_OBX_CRASH")                          \
  X(crashWhen, "FAKE_OBX_CRASH_WHEN")                 \
  X(unreadableHeaders, "FAKE_OBX_UNREADABLE_HEADERS") \
  X(commits, "FAKE_OBX_COMMITS")                      \
  X(exhaustMemory, "FAKE_OBX_EXHAUST_MEMORY")

namespace fake_objectbox {

enum class Setting {
#define FAKE_OBX_ENUMERATOR(name, variable) name,
  FAKE_OBX_SETTINGS(FAKE_OBX_ENUMERATOR)
#undef FAKE_OBX_ENUMERATOR
};

// By setting, in the order of the list.
inline constexpr const char* settingVariables[] = {
#define FAKE_OBX_VARIABLE(name, variable) variable,
    FAKE_OBX_SETTINGS(FAKE_OBX_VARIABLE)
#undef FAKE_OBX_VARIABLE
};

constexpr const char* variableOf(Setting setting) { return settingVariables[static_cast<int>(setting)]; }

}  // namespace fake_objectbox
