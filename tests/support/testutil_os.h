// The few calls of the test support that differ between systems, all in
// testutil_os.cpp; everything else in the support is standard C++.
#pragma once
#include <string>

namespace bft {

// Full path of the running test program; "" when unknown.
std::string self_path();

// The separator between folders in the PATH variable.
char path_list_separator();


// An exclusive lock on the file at path (created when missing), held while
// the object lives and released by the system when the process ends.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }

private:
    void* handle_ = nullptr;  // the open file, as the system names it
    bool held_ = false;
};

}  // namespace bft
