// Writes the fuzzer's seed corpus: one small file of each kind lade accepts, repairs or
// refuses. Usage: ton_fuzz_corpus DIRECTORY
#include "WavBytes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// A 16-bit stereo RIFX file: every field big-endian.
Bytes rifxCanonical() {
    // Two frames, high byte first: 32767 and -32768, then 1 and -2. Read as little-endian, the
    // first word would be 0xFF7F, or -129, and the other three would change as well.
    return rifx(fmtBodyBe(1, 2, 44100, 16, 4), {0x7F, 0xFF, 0x80, 0x00, 0x00, 0x01, 0xFF, 0xFE});
}

// Sixteen bytes that serve several formats: four stereo 16-bit frames, eight mono ones or sixteen
// one-byte samples. The AIFF and AIFC seeds state that count themselves in comm (4 for stereo, 16
// for ulaw), so a word added here means changing those numbers too.
Bytes frames16() {
    return words16({0, -1, 32767, -32768, 1000, -1000, 12345, -23456});
}

// An extensible format block whose sub-format GUID is not one of the KSDATAFORMAT family.
Bytes foreignGuid() {
    Bytes fmt = fmtExtensible(1, 2, 44100, 16, 16);
    // The GUID ends the 40-byte format body, whose even length takes no pad byte. XOR with 0xFF
    // changes the last byte whatever its value, and the chunk's length stays right.
    fmt.back() ^= 0xFF;
    return fmt;
}

// Pairs of a file name without its extension and the whole content. Names must differ, since main
// would overwrite the earlier file of a repeated name.
std::vector<std::pair<std::string, Bytes>> seeds() {
    // Entries built from both fmt and data leave the samples alone and vary the chunks around
    // them, their order or their padding.
    const Bytes fmt = fmtChunk(1, 2, 44100, 16);
    const Bytes data = chunk("data", frames16());
    // Payloads follow their format: the 24 bytes of stereo_24 are four frames of six. Claimed
    // sizes may differ: truncated claims 1000 bytes and holds 16. ima_block is one 16-byte block:
    // two 4-byte channel headers, starting at 100 and -50 (0xFFCE), then four bytes a channel, so
    // 1 + 8 = 9 frames. In ms_block a seven-byte header with two samples, then four nibbles, give
    // six frames; the second block stops after five bytes, inside its header. aifc_ima4 states 1
    // because comm counts 34-byte packets there.
    return {
        {"canonical", riff(fmt + data)},
        {"list_before_fmt", riff(chunk("LIST", Bytes(12, 'i')) + fmt + data)},
        {"junk_between", riff(fmt + chunk("JUNK", Bytes(6, 0)) + data)},
        {"odd_chunk", riff(fmt + chunk("note", {1, 2, 3}) + data)},
        {"odd_chunk_no_pad", riff(fmt + chunk("note", {1, 2, 3}, false) + data)},
        {"fmt_18", riff(fmtChunk18(1, 2, 44100, 16) + data)},
        {"extensible_16", riff(fmtExtensible(1, 2, 48000, 16, 16) + data)},
        {"extensible_24_in_32", riff(fmtExtensible(1, 2, 96000, 32, 24) + data)},
        {"mono_8", riff(fmtChunk(1, 1, 8000, 8) + chunk("data", {0, 128, 255, 1, 7}))},
        {"stereo_8", riff(fmtChunk(1, 2, 8000, 8) + chunk("data", {0, 255, 128, 127}))},
        {"mono_16", riff(fmtChunk(1, 1, 22050, 16) + data)},
        {"mono_24", riff(fmtChunk(1, 1, 48000, 24) + chunk("data", Bytes(12, 0xFF)))},
        {"mono_32", riff(fmtChunk(1, 1, 48000, 32) + chunk("data", Bytes(12, 0x80)))},
        {"mono_float_32",
         riff(fmtChunk(3, 1, 44100, 32) +
              chunk("data", floatBytes({2.0f, std::numeric_limits<float>::quiet_NaN()})))},
        {"stereo_float_64", riff(fmtChunk(3, 2, 44100, 64) + chunk("data", Bytes(32, 0xBF)))},
        {"stereo_24", riff(fmtChunk(1, 2, 48000, 24) + chunk("data", Bytes(24, 0x80)))},
        {"stereo_32", riff(fmtChunk(1, 2, 48000, 32) + chunk("data", Bytes(32, 0x7F)))},
        {"float_32",
         riff(fmtChunk(3, 2, 44100, 32) + chunk("data", floatBytes({0.5f, -2.0f, 1.0f, 0.0f})))},
        {"float_64_mono",
         riff(fmtExtensible(3, 1, 44100, 64, 64) + chunk("data", Bytes(16, 0x3F)))},
        {"truncated", riff(fmt + chunkClaiming("data", 1000, frames16()))},
        {"streaming_size", riff(fmt + chunkClaiming("data", 0xFFFFFFFF, frames16()))},
        {"unfinished_header", riff(fmt + chunkClaiming("data", 0, frames16()), 36)},
        {"empty_data_then_list", riff(fmt + chunk("data", {}) + chunk("LIST", Bytes(4, 0)))},
        {"data_before_fmt", riff(data + fmt)},
        {"no_data", riff(fmt)},
        {"fmt_too_short", riff(chunk("fmt ", Bytes(12, 1)) + data)},
        {"six_channels", riff(fmtChunk(1, 6, 48000, 16) + chunk("data", Bytes(24, 1)))},
        {"eight_channels_masked",
         riff(fmtExtensible(1, 8, 48000, 16, 16) + chunk("data", Bytes(48, 3)))},
        {"pcm_12_in_16", riff(fmtChunk(1, 2, 44100, 12, 4) + data)},
        {"a_law", riff(fmtChunk(6, 1, 8000, 8) + data)},
        {"mu_law", riff(fmtChunk(7, 1, 8000, 8) + data)},
        {"ms_adpcm", riff(fmtChunk(2, 2, 22050, 4, 512) + data)},
        {"ima_adpcm", riff(fmtChunk(0x11, 1, 22050, 4, 256) + data)},
        {"mpeg", riff(fmtChunk(0x50, 2, 44100, 0, 1) + data)},
        {"mp3", riff(fmtChunk(0x55, 2, 44100, 0, 1) + data)},
        {"unknown_tag", riff(fmtChunk(0x1234, 2, 44100, 16) + data)},
        {"float_16", riff(fmtChunk(3, 2, 44100, 16) + data)},
        {"fmt_cut_off", riff(chunkClaiming("fmt ", 16, Bytes(10, 1)))},
        {"extensible_too_short", riff(fmtChunk18(0xFFFE, 2, 44100, 16) + data)},
        {"extensible_unknown_guid", riff(foreignGuid() + data)},
        {"block_align_wrong", riff(fmtChunk(1, 2, 44100, 16, 3) + data)},
        {"not_riff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"rf64", rf64(fmt, frames16())},
        {"bw64_truncated", rf64(fmt, frames16(), "BW64", 1u << 20)},
        {"wave64", wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) + chunk64("junk", {1, 2, 3}) +
                          chunk64("data", frames16()))},
        {"rate_zero", riff(fmtChunk(1, 2, 0, 16) + data)},
        {"ima_block",
         riff(fmtChunk(0x11, 2, 8000, 4, 16) + chunk("data", {100, 0, 10, 0, 0xCE, 0xFF, 0, 0, 0xF7,
                                                              0x80, 0x21, 0x43, 0, 0, 0, 0}))},
        {"ms_block",
         riff(fmtChunk(2, 1, 8000, 4, 9) +
              chunk("data", {1, 20, 0, 100, 0, 50, 0, 0x79, 0xC3, 5, 16, 0, 0xD4, 0xFE}))},
        {"rifx_16", rifxCanonical()},
        {"aiff_16", form("AIFF", comm(2, 4, 16, rate44100()) + ssnd(frames16(), 3))},
        {"aifc_sowt", form("AIFC", comm(2, 4, 16, rate44100(), "sowt") + ssnd(frames16()))},
        {"aifc_ima4", form("AIFC", comm(1, 1, 16, rate44100(), "ima4") + ssnd(Bytes(34, 0x17)))},
        {"aifc_ulaw", form("AIFC", comm(1, 16, 16, rate44100(), "ulaw") + ssnd(frames16()))},
        {"chunks_around_data",
         riff(chunk("LIST",
                    Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0}) +
              fmt + chunk("bext", Bytes(346, 0x20)) + data + chunk("cue ", Bytes(28, 1)) +
              chunk("smpl", Bytes(60, 0)) + chunk("odd!", {1, 2, 3}))},
        {"aiff_marks", form("AIFF", chunkBe("MARK", {0, 1, 0, 1, 0, 0, 0, 2, 1, 'x'}) +
                                        chunkBe("INST", Bytes(20, 1)) + chunkBe("NAME", {'n'}) +
                                        comm(2, 4, 16, rate44100()) + ssnd(frames16()))},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ton_fuzz_corpus DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Missing parents are created too, and an existing directory is accepted with its other files
    // left alone.
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds()) {
        // Binary mode keeps a 0x0A byte from becoming 0x0D 0x0A on Windows. The AIFF and Wave64
        // seeds get the .wav ending as well.
        std::ofstream out(dir / (name + ".wav"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failed open leaves the stream in its failed state, so this test catches that too. The
        // first failure ends the run, and files written before it stay.
        if (!out) {
            std::cerr << "cannot write " << (dir / name).string() << '\n';
            return 1;
        }
    }
    return 0;
}
