// What the class and its writer and reader share: the calling thread's failure text and
// the guard that turns every failure into false, the formats of saves, the encodings of
// loads, kopf, and the checks of the kept chunks.
#pragma once

#include <sound/Ton.h>

#include "base/Error.h"
#include "base/Format.h"
#include "codec/Downmix.h"
#include "container/Writer.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace wav::facade {

// The line getFehler() returns.
std::string& failureText();

// Runs one operation: any failure becomes false and the line getFehler() returns, after
// the name of the file (or the call).
template <class Operation> bool reported(const std::string& name, Operation operation) {
    const std::string prefix = name.empty() ? "" : name + ": ";
    try {
        if (name.empty())
            throw Error("the file name is empty");
        operation();
        return true;
    } catch (const Error& e) {
        failureText() = prefix + e.what();
    } catch (const std::bad_alloc&) {
        failureText() = prefix + "not enough memory";
    } catch (const std::exception& e) {
        failureText() = prefix + "unexpected failure: " + e.what();
    } catch (...) {
        failureText() = prefix + "unexpected failure";
    }
    return false;
}

// A save's format, as its container stores it, and the container's writer. Throws Error
// for an encoding, container, channel count or rate that cannot be saved.
struct SavePlan {
    Format format;
    std::unique_ptr<ContainerWriter> container;
};
SavePlan planOf(const Ton::Dateiformat& datei, long rate);
// Whether a save writes the header kopf holds (16-bit stereo WAV), and putting it there.
bool canonical(const Ton::Dateiformat& datei);
void publishCanonical(long rate, std::uint64_t frames);

// A loaded format's encoding.
Ton::Kodierung kodierungOf(const Format& format);

// The routing of a load: the chosen channels (refusing one the file does not have), or the
// file's own, mixed down past two.
Routing routingOf(const Format& format, bool gewaehlt, int links, int rechts);
// Throws Error for an id that is not four printable characters or names a chunk a save
// writes itself.
void requireKeepable(const std::vector<Ton::Chunk>& chunks);

} // namespace wav::facade
