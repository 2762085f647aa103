// The texts of the failures that name a step and its cause, one table for all of them.
#include "base/Error.h"

#include <cerrno>
#include <system_error>

namespace wav {
namespace {

const char* textOf(Step step) {
    switch (step) {
    case Step::OpenForReading:
        return "cannot open for reading";
    case Step::FindSize:
        return "cannot find the file's size";
    case Step::Read:
        return "read failed";
    case Step::OpenForWriting:
        return "cannot open for writing";
    case Step::CreateBeside:
        return "cannot create a file in its directory";
    case Step::Write:
        return "write failed";
    case Step::KeepPermissions:
        return "cannot keep the file's permissions";
    case Step::Replace:
        return "cannot replace the file";
    }
    return "failed";
}

} // namespace

void fail(Step step, int code) {
    fail(step, std::generic_category().message(code != 0 ? code : EIO));
}

void fail(Step step, const std::string& detail) {
    throw Error(std::string(textOf(step)) + ": " + detail);
}

void failWithErrno(Step step) {
    fail(step, errno);
}

} // namespace wav
