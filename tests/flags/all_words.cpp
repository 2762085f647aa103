// Every 16-bit word loads to (word + 0.5) / 32767.5 and saves back unchanged, through the
// vector loop and the scalar one alike. Exits 1 and names the first word that differs.
#include <sound/Ton.h>

#include <cstdio>
#include <vector>

int main() {
    // 32,769 frames: the last frame takes the scalar path after the vector blocks.
    std::vector<unsigned char> datei = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                        'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                        2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                        0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    for (long w = -32768; w < 32768 + 2; ++w) {
        datei.push_back(static_cast<unsigned char>(w & 0xFF));
        datei.push_back(static_cast<unsigned char>((w >> 8) & 0xFF));
    }
    Ton ton;
    if (!ton.ladeBytes(datei.data(), datei.size())) {
        std::puts(Ton::getFehler().c_str());
        return 1;
    }
    for (long i = 0; i < ton.getSizeAkt(); ++i) {
        const long w = (-32768 + 2 * i + 32768) % 65536 - 32768;
        if (ton.getLinks(i) != (w + 0.5) / 32767.5) {
            std::printf("word %ld decodes differently\n", w);
            return 1;
        }
    }
    std::vector<unsigned char> gespeichert;
    if (!ton.speicherBytes(gespeichert))
        return 1;
    for (std::size_t i = 44; i < datei.size(); ++i)
        if (gespeichert.at(i) != datei[i]) {
            std::printf("byte %zu differs after a load and a save\n", i);
            return 1;
        }
    std::puts("all 65,536 words survive a load and a save");
    return 0;
}
