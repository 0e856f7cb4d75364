#include "report/call_stack.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "report/call_stack_frame.h"

namespace results_reader {

namespace {

#if defined(__x86_64__)
const void* faultingInstruction(const ucontext_t& state) {
  return reinterpret_cast<const void*>(state.uc_mcontext.gregs[REG_RIP]);
}
#elif defined(__aarch64__)
const void* faultingInstruction(const ucontext_t& state) { return reinterpret_cast<const void*>(state.uc_mcontext.pc); }
#else
const void* faultingInstruction(const ucontext_t&) { return nullptr; }
#endif

std::string_view fileNameOf(std::string_view path) { return path.substr(path.find_last_of('/') + 1); }

// The process's mappings as the kernel lists them ("start-end perms offset dev inode path"),
// read at crash time with plain system calls: the loader's own records take its lock.
class Mappings {
public:
  void read() noexcept {
    length_ = 0;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (ssize_t n; length_ < sizeof text_ && (n = ::read(fd, text_ + length_, sizeof text_ - length_)) != 0;) {
      if (n > 0)
        length_ += static_cast<std::size_t>(n);
      else if (errno != EINTR)
        break;
    }
    close(fd);
  }

  // The file that holds `address` and where the file's first mapping starts; false for an
  // address in no file.
  bool find(std::uintptr_t address, std::string_view& file, std::uintptr_t& start) const noexcept {
    std::string_view path;
    for (std::string_view rest(text_, length_); !rest.empty();) {
      Line line = parse(rest);
      if (line.start <= address && address < line.end && !line.path.empty() && line.path[0] == '/') path = line.path;
    }
    if (path.empty()) return false;
    for (std::string_view rest(text_, length_); !rest.empty();) {
      Line line = parse(rest);
      if (line.path == path && line.fileOffset == 0) {
        file = fileNameOf(path);
        start = line.start;
        return true;
      }
    }
    return false;
  }

private:
  struct Line {
    std::uintptr_t start = 0, end = 0, fileOffset = 0;
    std::string_view path;
  };

  static std::uintptr_t hex(std::string_view& text) noexcept {
    std::uintptr_t value = 0;
    for (; !text.empty(); text.remove_prefix(1)) {
      char c = text[0];
      unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 16;
      if (digit == 16) break;
      value = value * 16 + digit;
    }
    return value;
  }
  static void skipField(std::string_view& text) noexcept {
    while (!text.empty() && text[0] != ' ') text.remove_prefix(1);
    while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  }

  // Takes the first line off `rest`.
  static Line parse(std::string_view& rest) noexcept {
    std::size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    Line line;
    line.start = hex(text);
    if (!text.empty()) text.remove_prefix(1);  // '-'
    line.end = hex(text);
    skipField(text);  // to the permissions
    skipField(text);  // to the offset
    line.fileOffset = hex(text);
    skipField(text);  // to the device
    skipField(text);  // to the inode
    skipField(text);  // to the path, if any
    line.path = text;
    return line;
  }

  char text_[128 * 1024];
  std::size_t length_ = 0;
};

Mappings mappings;  // static: too large for the signal stack
bool mappingsRead = false;

// The mappings as they are when a crash is reported: read once, as a report is made once.
const Mappings& crashMappings() noexcept {
  if (!mappingsRead) {
    mappings.read();
    mappingsRead = true;
  }
  return mappings;
}

// The name of the function that holds `address` in the dynamic symbol table of the ELF
// module loaded at `start`, read from the loaded image alone (the loader's lookup takes its
// lock); null when the table has none. The tool is linked with its functions exported, so
// they are there, under their mangled names.
const char* dynamicSymbolName(std::uintptr_t start, std::uintptr_t address) noexcept {
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(start);
  if (std::string_view(reinterpret_cast<const char*>(header->e_ident), 4) != ELFMAG) return nullptr;
  const auto* segments = reinterpret_cast<const Elf64_Phdr*>(start + header->e_phoff);
  std::uintptr_t bias = header->e_type == ET_DYN ? start : 0;
  const Elf64_Dyn* dynamic = nullptr;
  for (int i = 0; i < header->e_phnum; ++i)
    if (segments[i].p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const Elf64_Dyn*>(bias + segments[i].p_vaddr);
  if (dynamic == nullptr) return nullptr;
  // The loader relocates these entries in place where the section is writable; elsewhere
  // they are still relative to the module.
  auto at = [&](std::uintptr_t value) { return value < bias ? value + bias : value; };
  const Elf64_Sym* symbols = nullptr;
  const char* names = nullptr;
  const std::uint32_t* hash = nullptr;
  const std::uint32_t* gnuHash = nullptr;
  for (const Elf64_Dyn* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const Elf64_Sym*>(at(entry->d_un.d_ptr));
    if (entry->d_tag == DT_STRTAB) names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr));
    if (entry->d_tag == DT_HASH) hash = reinterpret_cast<const std::uint32_t*>(at(entry->d_un.d_ptr));
    if (entry->d_tag == DT_GNU_HASH) gnuHash = reinterpret_cast<const std::uint32_t*>(at(entry->d_un.d_ptr));
  }
  if (symbols == nullptr || names == nullptr) return nullptr;
  // The table's length: the hash table's chain count, or past the last chain of the GNU one.
  std::size_t count = 0;
  if (hash != nullptr) {
    count = hash[1];
  } else if (gnuHash != nullptr) {
    const std::uint32_t buckets = gnuHash[0], first = gnuHash[1], bloomWords = gnuHash[2];
    const auto* bucket = gnuHash + 4 + 2 * bloomWords;  // 64-bit bloom words
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i) last = bucket[i] > last ? bucket[i] : last;
    if (last >= first)
      while ((chain[last - first] & 1) == 0) ++last;
    count = last + 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Elf64_Sym& symbol = symbols[i];
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
    const std::uintptr_t begin = bias + symbol.st_value;
    if (begin <= address && address < begin + symbol.st_size) return names + symbol.st_name;
  }
  return nullptr;
}

}  // namespace

CallStack CallStack::capture(std::size_t skip) {
  CallStack stack;
  std::array<void*, maxFrames> raw{};
  int n = backtrace(raw.data(), static_cast<int>(raw.size()));
  for (int i = static_cast<int>(skip) + 1; i < n; ++i) stack.frames_[stack.count_++] = raw[i];
  return stack;
}

CallStack CallStack::ofCrash(const void* machineState) noexcept {
  // The unwinder goes from the handler through the signal's frame into the crashed code;
  // the frames up to the faulting instruction are the handler's own.
  const void* fault = faultingInstruction(*static_cast<const ucontext_t*>(machineState));
  std::array<void*, maxFrames> raw{};
  int n = backtrace(raw.data(), static_cast<int>(raw.size()));
  int first = 0;
  while (first < n && raw[first] != fault) ++first;
  CallStack stack;
  if (first == n) {  // not met: the faulting instruction alone, then all that was found
    first = 0;
    stack.frames_[stack.count_++] = const_cast<void*>(fault);
  }
  for (int i = first; i < n && stack.count_ < maxFrames; ++i) stack.frames_[stack.count_++] = raw[i];
  return stack;
}

CallStack CallStack::ofFaultingInstruction(const void* machineState) noexcept {
  CallStack stack;
  stack.frames_[stack.count_++] = const_cast<void*>(faultingInstruction(*static_cast<const ucontext_t*>(machineState)));
  return stack;
}

void CallStack::prepareForCrash() noexcept {
  // The first backtrace loads the unwinder, which allocates.
  void* frame[1];
  backtrace(frame, 1);
}

bool inOneModule(const void* a, const void* b) noexcept {
  std::string_view file;
  std::uintptr_t startOfA = 0, startOfB = 0;
  return crashMappings().find(reinterpret_cast<std::uintptr_t>(a), file, startOfA) &&
         crashMappings().find(reinterpret_cast<std::uintptr_t>(b), file, startOfB) && startOfA == startOfB;
}

FrameName nameFrame(void* address) {
  FrameName name;
  name.offset = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  if (dladdr(address, &info) == 0) return name;
  if (info.dli_fname != nullptr) {
    name.module = fileNameOf(info.dli_fname);
    name.offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  if (info.dli_sname != nullptr) name.function = demangled(info.dli_sname);
  return name;
}

CrashFrameName nameFrameForCrash(void* address) noexcept {
  CrashFrameName name;
  const auto raw = reinterpret_cast<std::uintptr_t>(address);
  name.offset = raw;
  std::uintptr_t start = 0;
  if (!crashMappings().find(raw, name.module, start)) return name;
  name.offset = raw - start;
  if (const char* function = dynamicSymbolName(start, raw)) name.function = function;
  return name;
}

}  // namespace results_reader
