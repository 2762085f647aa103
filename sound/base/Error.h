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

// The steps whose failure is reported with the system's reason (the texts are in
// Error.cpp).
enum class Step {
    OpenForReading,
    FindSize,
    Read,
    OpenForWriting,
    CreateBeside,
    Write,
    KeepPermissions,
    Replace,
};

// Throws "STEP: REASON" for the error code (errno's values; 0 counts as EIO).
[[noreturn]] void fail(Step step, int code);
// Throws "STEP: DETAIL" for failures the system does not describe.
[[noreturn]] void fail(Step step, const std::string& detail);
// fail(step, errno).
[[noreturn]] void failWithErrno(Step step);

} // namespace wav
