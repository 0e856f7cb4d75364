#include "store/system/file_system.h"

namespace results_reader {

namespace {

const FileSystem* inUse = nullptr;

}  // namespace

const FileSystem& fileSystem() { return inUse != nullptr ? *inUse : systemFileSystem(); }

FileSystemReplaced::FileSystemReplaced(const FileSystem& replacement) : earlier_(inUse) { inUse = &replacement; }

FileSystemReplaced::~FileSystemReplaced() { inUse = earlier_; }

}  // namespace results_reader
