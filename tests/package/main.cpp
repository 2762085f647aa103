// A project that uses the installed package: save a frame to memory and load it back.
#include <sound/Ton.h>

#include <vector>

int main() {
    Ton ton(1);
    ton.set(0, 1.0, -1.0);
    std::vector<unsigned char> datei;
    Ton geladen;
    const bool ok = ton.speicherBytes(datei) && geladen.ladeBytes(datei.data(), datei.size());
    return ok && geladen.getLinks(0) == 1.0 && geladen.getRechts(0) == -1.0 ? 0 : 1;
}
