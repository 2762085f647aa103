// How every layer reports a failure: an Error whose message is the reason, which lade and
// speicher turn into getFehler(). Texts that name a system error are composed here alone.
#pragma once

#include <stdexcept>
#include <string>

namespace wav {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The steps whose failure is reported with the system's reason.
enum class Step {
    OpenForReading,  // "cannot open for reading"
    FindSize,        // "cannot find the file's size"
    Read,            // "read failed"
    OpenForWriting,  // "cannot open for writing"
    CreateBeside,    // "cannot create a file in its directory"
    Write,           // "write failed"
    KeepPermissions, // "cannot keep the file's permissions"
    Replace,         // "cannot replace the file"
};

// Throws "STEP: REASON" for the error code (errno's values; 0 counts as EIO).
[[noreturn]] void fail(Step step, int code);
// Throws "STEP: DETAIL" for failures the system does not describe.
[[noreturn]] void fail(Step step, const std::string& detail);
// fail(step, errno).
[[noreturn]] void failWithErrno(Step step);

} // namespace wav
