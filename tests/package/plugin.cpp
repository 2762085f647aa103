// A shared object that uses Ton, as a plugin or a language extension would.
#include <sound/Ton.h>

extern "C" long ton_plugin_frames(const void* daten, unsigned long laenge) {
    Ton ton;
    return ton.ladeBytes(daten, laenge) ? ton.getSizeAkt() : -1;
}
