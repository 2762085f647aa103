// Fuzz target: whatever the bytes, loading either refuses them or yields a sound that
// saves and loads again to the same frames.
#include <sound/Ton.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Saving to 16 bits truncates, so a value in range comes back at most one step lower.
bool withinOneStep(double original, double reloaded) {
    if (!(original >= -1.0 && original <= 1.0))
        return true;
    return reloaded <= original + 1e-12 && original - reloaded <= 1.0 / 32767.5 + 1e-12;
}

// Whether a WAV file's chunk c carries the kept chunk: as it was, or an AIFF file's ID3  as
// id3 .
bool carries(const Ton::Chunk& kept, const Ton::Chunk& c) {
    const bool id3 = kept.form != Ton::Behaelter::Wav && kept.id == "ID3 " && c.id == "id3 ";
    return (kept.id == c.id || id3) && kept.bytes == c.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ton ton;
    if (!ton.ladeBytes(data, size)) {
        require(!Ton::getFehler().empty());
        return 0;
    }
    require(ton.getSizeAkt() >= 0 && ton.getSizeAkt() <= ton.getSizeMax());
    // No codec makes more than two frames of a byte (4-bit ADPCM, mono), besides the two
    // samples a Microsoft ADPCM block header holds.
    require(static_cast<std::size_t>(ton.getSizeAkt()) <= 2 * size + 2);

    // A buffer that already has capacity loads the same frames and keeps the rest.
    Ton mitPlatz(ton.getSizeAkt() + 3);
    mitPlatz.set(ton.getSizeAkt() + 2, 0.25, -0.25);
    require(mitPlatz.ladeBytes(data, size));
    require(mitPlatz.getSizeAkt() == ton.getSizeAkt());
    require(mitPlatz.getLinks(ton.getSizeAkt() + 2) == 0.25);

    std::vector<unsigned char> gespeichert;
    require(ton.speicherBytes(gespeichert));
    Ton wieder;
    require(wieder.ladeBytes(gespeichert.data(), gespeichert.size()));
    require(wieder.getSizeAkt() == ton.getSizeAkt());
    // The frames, and after them the kept chunks: every one in WAV's form as it was, and of
    // an AIFF file's own those WAV has a form for (ID3  as id3 ; COMT and the like stay
    // out), in their order and each with its pad byte.
    const std::vector<Ton::Chunk>& kept = ton.getChunks();
    std::size_t anhang = 0;
    std::size_t k = 0;
    for (const Ton::Chunk& c : wieder.getChunks()) {
        require(c.form == Ton::Behaelter::Wav);
        anhang += 8 + c.bytes.size() + c.bytes.size() % 2;
        for (; k < kept.size() && !carries(kept[k], c); ++k)
            require(kept[k].form != Ton::Behaelter::Wav);
        require(k < kept.size());
        ++k;
    }
    for (; k < kept.size(); ++k)
        require(kept[k].form != Ton::Behaelter::Wav);
    require(gespeichert.size() == 44 + 4 * static_cast<std::size_t>(ton.getSizeAkt()) + anhang);
    for (long i = 0; i < ton.getSizeAkt(); ++i) {
        const double l = ton.getLinks(i);
        const double r = ton.getRechts(i);
        require(sameBits(l, mitPlatz.getLinks(i)) && sameBits(r, mitPlatz.getRechts(i)));
        require(withinOneStep(l, wieder.getLinks(i)) && withinOneStep(r, wieder.getRechts(i)));
    }
    // The saved words are a fixed point: saving the reloaded sound gives the same bytes.
    std::vector<unsigned char> nochmal;
    require(wieder.speicherBytes(nochmal));
    require(nochmal == gespeichert);
    return 0;
}
