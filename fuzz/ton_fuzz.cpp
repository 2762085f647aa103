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
    // The frames, and after them the kept chunks a WAV file can carry (AIFF's own, such as
    // COMT, stay out; ID3  becomes id3 ), in their order and each with its pad byte.
    std::size_t anhang = 0;
    std::size_t k = 0;
    for (const Ton::Chunk& c : wieder.getChunks()) {
        anhang += 8 + c.bytes.size() + c.bytes.size() % 2;
        while (k < ton.getChunks().size() &&
               !((ton.getChunks()[k].id == c.id ||
                  (ton.getChunks()[k].id == "ID3 " && c.id == "id3 ")) &&
                 ton.getChunks()[k].bytes == c.bytes))
            ++k;
        require(k < ton.getChunks().size());
        ++k;
    }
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
